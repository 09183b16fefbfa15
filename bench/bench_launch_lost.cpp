// A big submit whose every answer is lost, on the launch store over the
// loopback server, with the user's ledger of charged requests on a file of
// its own while another thread keeps the disk busy (writes and syncs a file
// beside it without pause).
//
// For 400, 1,000 and 2,000 rows, three runs each on a new store and a new
// ledger: every task creation answers 504 after 2 ms, so every row turns
// "being checked" and its creation is kept as of unknown outcome. Judged:
// the longest main-thread turn of the submit over the same run's idle-loop
// gap, by the worst run, at most 16 ms at every size; and the submit's
// main-thread cost per row flat in the number of rows (2,000 rows' median
// per row at most twice 400 rows'). The ledger's file writes (one write and
// one sync for the changes of a turn) and the wall time are shown.

#include "BenchMeasure.h"
#include "client/APIClient.h"
#include "client/ChargeLedger.h"
#include "client/ClientErrorReporter.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "support/FakeClock.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/HTTPVideoService.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kRuns = 3;
constexpr double kTurnTargetMs = 16;
constexpr double kFlatFactor = 2.0;

// A copy long enough to be sent (about 50 spoken characters, 7 s), whatever
// its number.
QJsonObject copyJson(int id)
{
    return QJsonObject{{"id", id},
                       {"text", QStringLiteral("大家好,这是第%1条口播文案,讲一个有趣的故事给大家听听吧。"
                                               "故事不长,但每一个细节都值得我们认真对待,一起来看看")
                                    .arg(id)},
                       {"tpa_id", 1 + id % 40}, {"used_task_id", 0}, {"confirmed_at", "2024-05-01 10:00:00"}};
}

int queryInt(const TestServer::RecordedRequest &request, const char *key)
{
    const QList<QByteArray> items = request.rawQuery.split('&');
    for (const QByteArray &item : items) {
        if (item.startsWith(QByteArray(key).append('=')))
            return item.mid(int(qstrlen(key)) + 1).toInt();
    }
    return 0;
}

TestServer::Response answer(const TestServer::RecordedRequest &request, int rows)
{
    const QString &path = request.path;
    const QJsonObject body = request.jsonBody().toObject();
    if (path.endsWith(QLatin1String("/getOralTextList"))) {
        const int index = body.value("index").toInt();
        const int size = body.value("size").toInt();
        QJsonArray list;
        for (int i = (index - 1) * size; i < std::min(rows, index * size); ++i)
            list.append(copyJson(i + 1));
        return TestServer::envelope(QJsonObject{{"list", list}, {"count", rows}, {"index", index}, {"size", size}});
    }
    if (path.endsWith(QLatin1String("/getUserGoldToken")))
        return TestServer::envelope(QJsonObject{{"amount", 1000000000}});
    if (path.endsWith(QLatin1String("/genPrefs")) && request.method == "GET") {
        const int tpaId = queryInt(request, "tpa_id");
        return TestServer::envelope(QJsonObject{{"avatar_id", 11}, {"face_asset_id", 21}, {"voice_asset_id", 31},
                                                {"ref_mode", "video"}, {"ref_asset_id", 700 + tpaId}, {"scene_id", 0},
                                                {"scene_type", ""}});
    }
    if (path.endsWith(QLatin1String("/reference/status")))
        return TestServer::envelope(QJsonObject{{"id", queryInt(request, "id")}, {"status", 1}});
    if (path.endsWith(QLatin1String("/reference/history")))
        return TestServer::envelope(QJsonObject{{"list", QJsonArray()}});
    if (path.endsWith(QLatin1String("/avatar/list")))
        return TestServer::envelope(QJsonObject{{"avatars", QJsonArray{QJsonObject{{"id", 11}}}}});
    if (path.endsWith(QLatin1String("/avatar/detail")))
        return TestServer::envelope(QJsonObject{{"avatar", QJsonObject{{"id", 11}}},
                                                {"voices", QJsonArray{QJsonObject{{"id", 31}, {"is_default", true}}}}});
    if (path.endsWith(QLatin1String("/video/batch")))
        return TestServer::envelope(QJsonObject{{"batch_id", 5}, {"name", "b"}});
    if (path.endsWith(QLatin1String("/task/create")))
        return TestServer::Response::make(504).withDelay(2);
    // The settle reads find nothing: the task list is empty.
    if (path.contains(QLatin1String("/task/")))
        return TestServer::envelope(QJsonObject{{"list", QJsonArray()}, {"total", 0}});
    return TestServer::Response::make(404);
}

// Writes and syncs a file without pause while it lives.
class BusyDisk
{
public:
    explicit BusyDisk(const QString &path)
        : m_thread([this, path] {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return;
            const QByteArray block(256 * 1024, 'x');
            while (!m_stop.load()) {
                file.write(block);
                file.flush();
                ::fdatasync(file.handle());
                if (file.size() > 64 * 1024 * 1024)
                    file.resize(0);
            }
        })
    {
    }
    ~BusyDisk()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct SizeFigures
{
    QList<double> turn, idle, wall, cpuPerRow;
    bool allChecking = true;
};

void run(int rows, APIClient &client, FakeClock &clock, TestServer &server, SizeFigures &figures)
{
    QTemporaryDir dir;
    BusyDisk busy(dir.filePath(QStringLiteral("busy.bin")));
    auto video = std::make_shared<HTTPVideoService>(client);
    auto copywriting = std::make_shared<HTTPCopywritingService>(client, &Clock::system());
    BalanceCenter center(&clock);
    ChargeLedger ledger(dir.filePath(QStringLiteral("charged-requests.jsonl")));
    await(ledger.loaded());
    VideoLaunchStore store(video, copywriting, &clock, center);
    store.keepUnsettledIn(&ledger);
    server.setHandler([rows](const TestServer::RecordedRequest &request) { return answer(request, rows); });
    await(store.reload({}));
    figures.idle.append(Bench::idleLoopGap(300));

    Bench::TurnMeter meter;
    meter.start();
    const double cpuBefore = threadCpuMs();
    figures.wall.append(Bench::wallMs([&] { await(store.submit()); }));
    Bench::runUntilStill(meter);
    figures.cpuPerRow.append((threadCpuMs() - cpuBefore) / rows);
    figures.turn.append(meter.stop());
    int checking = 0;
    for (const VideoLaunchStore::Row &row : store.rows())
        checking += row.submit.isChecking() || row.submit.isUnverified() ? 1 : 0;
    await(ledger.flushed());
    QFile journal(ledger.path());
    const int lines = journal.open(QIODevice::ReadOnly) ? int(journal.readAll().count('\n')) : -1;
    std::printf("%d rows: %d being checked, ledger holds %d, its file %d lines\n", rows, checking, ledger.size(), lines);
    figures.allChecking = figures.allChecking && checking == rows && ledger.size() == rows;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Bench::printLoad("at the start");
    Bench::Report report;
    const QList<int> sizes = Bench::sizesOrDefaults(argc, argv, {400, 1000, 2000});

    TestServer server;
    // The clock measures the requests' deadlines: it outlives the network
    // manager and its replies.
    FakeClock clock;
    QNetworkAccessManager network;
    ClientErrorReporter reporter(&clock, false);
    APIClient client(server.baseUrl(), &network, &reporter, &clock);
    QHash<int, SizeFigures> bySize;
    for (const int rows : sizes) {
        for (int i = 0; i < Bench::repeats(kRuns); ++i)
            run(rows, client, clock, server, bySize[rows]);
    }
    Bench::printLoad("at the end");
    for (const int rows : sizes) {
        const SizeFigures &f = bySize.value(rows);
        const QByteArray label = QByteArrayLiteral("longest turn over idle, submit of ") + QByteArray::number(rows)
            + QByteArrayLiteral(" rows, every answer lost, disk busy");
        report.turn(label.constData(), f.turn, f.idle, kTurnTargetMs);
        report.info(QByteArray(QByteArrayLiteral("submit wall time, ") + QByteArray::number(rows) + " rows").constData(),
                    f.wall);
        report.info(QByteArray(QByteArrayLiteral("main-thread CPU per row, ") + QByteArray::number(rows) + " rows").constData(),
                    f.cpuPerRow);
        report.check(QByteArray(QByteArrayLiteral("every row kept as of unknown outcome, ") + QByteArray::number(rows)).constData(),
                     f.allChecking);
    }
    if (sizes.size() >= 2) {
        const double small = Bench::median(bySize.value(sizes.first()).cpuPerRow);
        const double large = Bench::median(bySize.value(sizes.last()).cpuPerRow);
        std::printf("CPU per row: %.3f ms at %d rows, %.3f ms at %d rows\n", small, sizes.first(), large, sizes.last());
        report.check("main-thread CPU per row flat in the rows (largest within twice the smallest)",
                     large <= kFlatFactor * std::max(small, 0.001));
    }
    return report.finish();
}
