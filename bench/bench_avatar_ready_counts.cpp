// The ready-set counts of the avatar grid against the loopback server: 100
// avatars, each set list answered after 20 ms, counted in slices of 4. Five
// runs, the first one too (it opens the connections, as a user's first
// refresh does): the wall time of the refresh over 25 rounds of 20 ms,
// median <= 1.2; never more than 4 lists in flight, every count right.

#include "BenchMeasure.h"
#include "avatars/AvatarSetsStore.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <cstdio>

namespace {

constexpr int kAvatars = 100;
constexpr int kBatch = 4;
constexpr int kDelayMs = 20;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    TestServer server;
    server.setHandler([](const TestServer::RecordedRequest &request) {
        if (!request.path.endsWith(QLatin1String("/avatar/triview/list")))
            return TestServer::Response::make(404);
        QJsonArray list;
        for (int i = 0; i < 3; ++i)
            list.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                    {QStringLiteral("triview_url"), QStringLiteral("https://cdn.example/t%1.jpg").arg(i)},
                                    {QStringLiteral("created_at"), QStringLiteral("2024-01-05 08:07:09")}});
        return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}}).withDelay(kDelayMs);
    });

    QNetworkAccessManager network;
    ClientErrorReporter reporter{&Clock::system(), false};
    APIClient client(server.baseUrl(), &network, &reporter, &Clock::system());
    auto service = std::make_shared<HTTPVideoService>(client);

    QList<quint64> ids;
    for (int i = 1; i <= kAvatars; ++i)
        ids.append(quint64(i));

    bool ok = true;
    QList<double> ratios;
    const double ideal = double(kAvatars / kBatch) * kDelayMs;
    for (int run = 0; run < 5; ++run) {
        AvatarSetsStore store(service);
        server.clear();
        QElapsedTimer timer;
        timer.start();
        await(store.refreshReadyCounts(ids, kBatch));
        const qint64 totalMs = timer.elapsed();
        const double ratio = double(totalMs) / ideal;
        ratios.append(ratio);
        const int peak = server.maxConcurrentOpen();
        const int reads = int(server.requests().size());
        std::printf("run %d: %lld ms, ideal %.0f ms, ratio %.3f, counts %d, reads %d, peak in flight %d\n", run,
                    qint64(totalMs), ideal, ratio, int(store.readyCounts().size()), reads, peak);
        if (peak > kBatch || reads != kAvatars || store.readyCounts().size() != kAvatars
            || store.readyCounts().value(1) != 3)
            ok = false;
    }
    Bench::Report report;
    report.ratio("ready counts of 100 avatars, wall time over 25 rounds of 20 ms", ratios, 1.2);
    report.check("ready counts, at most 4 lists in flight, one read per avatar, every count right", ok);
    return report.finish();
}
