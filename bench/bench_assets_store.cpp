// The assets store against the loopback server, wall time, five runs of each
// (the first one too: it opens the connections, as a user's first load
// does), judged by the median:
//  - The video history: 20 full pages of 50 tasks, 300 of them settled, whose
//    status reads are each answered after 20 ms. The load must end within
//    1.25 times the ideal (the 20 page reads one after another, then 75
//    rounds of 20 ms, 4 reads at a time) and never have more than 4 reads in
//    flight. Mapping 1,000 task items to rows must take under 10 ms in every
//    run.
//  - The per-account refresh of 200 accounts, each request answered after
//    20 ms: within 1.25 times 50 rounds of 40 ms (two reads per account, one
//    after the other, 4 accounts at a time).

#include "BenchMeasure.h"
#include "assets/AssetsStore.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "copywriting/HTTPCopywritingService.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <cstdio>

namespace {

constexpr int kPages = 20;
constexpr int kPageSize = 50;
constexpr int kSettled = 300;
constexpr int kDelayMs = 20;
constexpr int kAccounts = 200;

QJsonObject taskJson(int n, bool settled)
{
    return QJsonObject{{QStringLiteral("task_id"), QString::number(100000 + n)},
                       {QStringLiteral("title"), QStringLiteral("任务%1").arg(n)},
                       {QStringLiteral("status"), settled ? QStringLiteral("settled") : QStringLiteral("generating")},
                       {QStringLiteral("created_at"), QStringLiteral("2024-01-05 08:07:09")},
                       {QStringLiteral("cost_pre_charged"), 100},
                       {QStringLiteral("tpa_id"), n % 7},
                       {QStringLiteral("nickname"), QStringLiteral("号%1").arg(n % 7)}};
}

QString queryValue(const TestServer::RecordedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(name);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    bool settledTasks = true;
    TestServer server;
    server.setHandler([&settledTasks](const TestServer::RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/task/list"))) {
            const int index = queryValue(request, QStringLiteral("index")).toInt();
            QJsonArray list;
            for (int i = (index - 1) * kPageSize; i < index * kPageSize && index <= kPages; ++i)
                list.append(taskJson(i, settledTasks && i % 10 < 3)); // 300 of 1,000
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}});
        }
        if (request.path.endsWith(QLatin1String("/task/status")))
            return TestServer::envelope(QJsonObject{{QStringLiteral("cost_settled"), 120}}).withDelay(kDelayMs);
        if (request.path.endsWith(QLatin1String("/avatar/account-default")))
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), 5}}).withDelay(kDelayMs);
        if (request.path.endsWith(QLatin1String("/genPrefs")))
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), 5},
                                                    {QStringLiteral("face_asset_id"), 1},
                                                    {QStringLiteral("voice_asset_id"), 1},
                                                    {QStringLiteral("ref_mode"), QStringLiteral("scene")},
                                                    {QStringLiteral("ref_asset_id"), 0},
                                                    {QStringLiteral("scene_id"), 3},
                                                    {QStringLiteral("scene_type"), QStringLiteral("user")}})
                .withDelay(kDelayMs);
        return TestServer::Response::make(404);
    });

    QNetworkAccessManager network;
    ClientErrorReporter reporter{&Clock::system(), false};
    APIClient client(server.baseUrl(), &network, &reporter, &Clock::system());
    auto video = std::make_shared<HTTPVideoService>(client);
    auto copy = std::make_shared<HTTPCopywritingService>(client, &Clock::system());

    bool ok = true;
    QList<double> historyRatios;
    for (int run = 0; run < 5; ++run) {
        // The load (the first run's opens the connections), then the pages
        // alone: the same answers without settled tasks.
        settledTasks = true;
        AssetsStore store(video, nullptr, copy, &Clock::system());
        server.clear();
        QElapsedTimer timer;
        timer.start();
        await(store.loadVideos());
        const qint64 totalMs = timer.elapsed();
        const int peak = server.maxConcurrentOpen();
        const int reads = int(server.requestsTo(QStringLiteral("/api/v1/video/task/status")).size());

        settledTasks = false;
        AssetsStore pagesOnly(video, nullptr, copy, &Clock::system());
        timer.restart();
        await(pagesOnly.loadVideos());
        const qint64 pagesMs = timer.elapsed();

        const double ideal = double(pagesMs) + (kSettled / AssetsStore::kReadWidth) * kDelayMs;
        const double ratio = double(totalMs) / ideal;
        historyRatios.append(ratio);
        std::printf("history run %d: pages %lld ms, load %lld ms, ideal %.0f ms, ratio %.3f, rows %d, status reads %d, "
                    "peak in flight %d\n",
                    run, qint64(pagesMs), qint64(totalMs), ideal, ratio, int(store.videos().size()), reads, peak);
        if (peak > AssetsStore::kReadWidth || reads != kSettled || store.videos().size() != kPages * kPageSize)
            ok = false;
    }

    // Mapping 1,000 items to rows.
    QList<double> mapTimes;
    {
        QList<TaskListItem> items;
        for (int i = 0; i < kPages * kPageSize; ++i)
            items.append(TaskListItem::fromJson(taskJson(i, i % 10 < 3)));
        AssetsStore store(video, nullptr, copy, &Clock::system());
        QList<double> times;
        for (int run = 0; run < 9; ++run) {
            QElapsedTimer timer;
            timer.start();
            const QList<VideoHistoryRow> rows = store.makeVideoRows(items);
            times.append(double(timer.nsecsElapsed()) / 1e6);
            if (rows.size() != items.size())
                ok = false;
        }
        mapTimes = times;
    }

    // The per-account refresh.
    QList<TPAccount> accounts;
    for (int i = 1; i <= kAccounts; ++i) {
        TPAccount account;
        account.id = quint64(i);
        accounts.append(account);
    }
    QList<double> accountRatios;
    for (int run = 0; run < 5; ++run) {
        AssetsStore store(video, nullptr, copy, &Clock::system());
        store.setAccounts(accounts);
        server.clear();
        QElapsedTimer timer;
        timer.start();
        await(store.refreshAccountMaterials());
        const qint64 totalMs = timer.elapsed();
        const double ideal = (kAccounts / AssetsStore::kReadWidth) * 2.0 * kDelayMs;
        const double ratio = double(totalMs) / ideal;
        accountRatios.append(ratio);
        const int peak = server.maxConcurrentOpen();
        std::printf("accounts run %d: %lld ms, ideal %.0f ms, ratio %.3f, prefs %d, peak in flight %d\n", run,
                    qint64(totalMs), ideal, ratio, int(store.accountPrefs().size()), peak);
        if (peak > AssetsStore::kReadWidth || store.accountPrefs().size() != kAccounts)
            ok = false;
    }

    Bench::Report report;
    report.ratio("video history of 1,000 tasks, wall time over the ideal", historyRatios, 1.25);
    report.time("mapping 1,000 task items to rows", mapTimes, 10);
    report.ratio("per-account refresh of 200 accounts, wall time over the ideal", accountRatios, 1.25);
    report.check("at most 4 reads in flight, every read made, every row and account right", ok);
    return report.finish();
}
