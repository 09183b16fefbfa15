// The batch preferences read against the loopback server: 200 accounts whose
// generation preferences are each answered after 20 ms, every account with a
// digital human of its own (no account-default read), on the wall clock; five
// loads, the first one too (it opens the connections). Targets: the read of
// the accounts keeps exactly 4 requests in flight and ends within 1.25 times
// the ideal of 50 rounds of 20 ms (median of the loads, the worst printed).

#include "accounts/TPAccount.h"
#include "BenchMeasure.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "persona/BatchPrefsStore.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kAccounts = 200;
constexpr int kDelayMs = 20;
constexpr int kRounds = kAccounts / BatchPrefsStore::concurrency;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QList<TPAccount> accounts;
    for (int i = 1; i <= kAccounts; ++i) {
        TPAccount account;
        account.id = quint64(i);
        account.nickname = QStringLiteral("号%1").arg(i);
        account.status = 3;
        accounts.append(account);
    }
    const QString prefsPath = QStringLiteral("/api/v1/video/genPrefs");
    TestServer server;
    server.setHandler([&prefsPath](const TestServer::RecordedRequest &request) {
        if (request.path == prefsPath) {
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), 7}, {QStringLiteral("face_asset_id"), 0},
                                                    {QStringLiteral("voice_asset_id"), 0}, {QStringLiteral("ref_mode"), QString()},
                                                    {QStringLiteral("ref_asset_id"), 0}, {QStringLiteral("scene_id"), 0},
                                                    {QStringLiteral("scene_type"), QString()}})
                .withDelay(kDelayMs);
        }
        if (request.path.endsWith(QLatin1String("/avatar/list")))
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), QJsonArray{}}});
        if (request.path.endsWith(QLatin1String("/reference/history")))
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{}}});
        return TestServer::envelope(QJsonObject{{QStringLiteral("preset"), QJsonArray{}}, {QStringLiteral("user"), QJsonArray{}}});
    });

    QNetworkAccessManager network;
    ClientErrorReporter reporter{&Clock::system(), false};
    APIClient client(server.baseUrl(), &network, &reporter, &Clock::system());
    auto video = std::make_shared<HTTPVideoService>(client);

    Bench::Report report;
    bool ok = true;
    QList<double> ratios;
    for (int run = 0; run < 5; ++run) {
        BatchPrefsStore store(accounts, video);
        server.clear();
        QElapsedTimer timer;
        qint64 readsStart = -1;
        qint64 readsEnd = -1;
        QObject::connect(&store, &BatchPrefsStore::changed, &store, [&] {
            // The avatar list is published first, the account maps after the reads.
            if (readsStart < 0 && store.readyAvatars().isEmpty())
                readsStart = timer.elapsed();
            if (readsEnd < 0 && server.requestsTo(prefsPath).size() == kAccounts && store.eligibleAccounts().isEmpty()
                && !store.skippedAccounts().isEmpty() && server.openCount() == 0)
                readsEnd = timer.elapsed();
        });
        timer.start();
        await(store.load());
        const qint64 total = timer.elapsed();
        const qint64 reads = (readsEnd < 0 ? total : readsEnd) - std::max<qint64>(0, readsStart);
        const double ideal = double(kRounds * kDelayMs);
        const double ratio = double(reads) / ideal;
        ratios.append(ratio);
        const int peak = server.maxConcurrentOpen();
        std::printf("run %d: reads %lld ms, load %lld ms, ideal %.0f ms, ratio %.3f, peak in flight %d\n", run, qint64(reads),
                    qint64(total), ideal, ratio, peak);
        if (peak != BatchPrefsStore::concurrency || server.requestsTo(prefsPath).size() != kAccounts)
            ok = false;
    }
    report.check("4 reads in flight and every account read, in every load", ok);
    report.ratio("read time over the ideal", ratios, 1.25);
    return report.finish();
}
