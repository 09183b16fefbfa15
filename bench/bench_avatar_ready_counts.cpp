// The ready-set counts of the avatar grid against the loopback server: 100
// avatars, each set list answered after 20 ms, counted in slices of 4. The
// refresh must end within 1.2 times 25 rounds of 20 ms and never have more
// than 4 lists in flight.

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

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kAvatars = 100;
constexpr int kBatch = 4;
constexpr int kDelayMs = 20;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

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
    ClientErrorReporter reporter;
    APIClient client(server.baseUrl(), &network, &reporter);
    auto service = std::make_shared<HTTPVideoService>(client);

    QList<quint64> ids;
    for (int i = 1; i <= kAvatars; ++i)
        ids.append(quint64(i));

    // Warm-up: opens the connections, as a running program has them open.
    {
        AvatarSetsStore warm(service);
        await(warm.refreshReadyCounts(ids.mid(0, kBatch), kBatch));
    }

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
    const double ratio = median(ratios);
    std::printf("median ratio %.3f (limit 1.2)\n", ratio);
    if (ratio > 1.2)
        ok = false;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
