// The account list load against the loopback server: 200 accounts whose
// subscription-status reads are each answered after 20 ms, on the wall clock.
// Seven loads, the first one too (it opens the connections, as a program's
// first load does). Targets: the load ends within 1.25 times the ideal (the
// list read plus 20 rounds of 20 ms, 10 reads at a time; median of the loads,
// the worst printed), never more than 10 reads in flight, every status read.

#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "BenchMeasure.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>

#include <cstdio>

namespace {

constexpr int kAccounts = 200;
constexpr int kStatusDelayMs = 20;
constexpr int kRounds = kAccounts / AccountsStore::statusReadLimit;

QJsonObject accountJson(int id)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("nickname"), QStringLiteral("号%1").arg(id)},
                       {QStringLiteral("fans_count"), id * 10},
                       {QStringLiteral("status"), 3},
                       {QStringLiteral("video_count"), 4},
                       {QStringLiteral("vip_expiry_time"), 1735660800000LL},
                       {QStringLiteral("is_vip"), true}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QJsonArray list;
    for (int i = 1; i <= kAccounts; ++i)
        list.append(accountJson(i));
    const QJsonObject page{{QStringLiteral("total"), kAccounts}, {QStringLiteral("list"), list}};

    TestServer server;
    server.setHandler([&page](const TestServer::RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/subscriptionStatus"))) {
            return TestServer::envelope(QJsonObject{{QStringLiteral("status"), 1},
                                                    {QStringLiteral("expires_at"), QStringLiteral("2025-01-01")}})
                .withDelay(kStatusDelayMs);
        }
        return TestServer::envelope(page);
    });

    QNetworkAccessManager network;
    ClientErrorReporter reporter{&Clock::system(), false};
    APIClient client(server.baseUrl(), &network, &reporter, &Clock::system());
    auto service = std::make_shared<HTTPAccountsService>(client);

    Bench::Report report;
    bool readsHeld = true;
    QList<double> ratios;
    for (int run = 0; run < 7; ++run) {
        AccountsStore store(service, &Clock::system(), QStringList());
        server.clear();
        QElapsedTimer timer;
        qint64 listMs = -1;
        QObject::connect(&store, &AccountsStore::accountsChanged, &store, [&] {
            if (listMs < 0)
                listMs = timer.elapsed();
        });
        timer.start();
        await(store.load());
        const qint64 totalMs = timer.elapsed();
        const double ideal = double(listMs) + kRounds * kStatusDelayMs;
        const double ratio = double(totalMs) / ideal;
        ratios.append(ratio);
        const int peak = server.maxConcurrentOpen();
        std::printf("run %d: list %lld ms, load %lld ms, ideal %.0f ms, ratio %.3f, statuses %d, peak in flight %d\n", run,
                    qint64(listMs), qint64(totalMs), ideal, ratio, int(store.subStatus().size()), peak);
        if (peak > AccountsStore::statusReadLimit || store.subStatus().size() != kAccounts)
            readsHeld = false;
    }
    report.check("every status read, at most 10 in flight, in every load", readsHeld);
    report.ratio("load time over the ideal", ratios, 1.25);
    return report.finish();
}
