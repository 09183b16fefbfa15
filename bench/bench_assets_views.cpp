// The assets section's views against the loopback server, on the wall
// clock, every run counted (the first too), median and worst reported:
//  - The video history with 1,000 rows: the model reset and the first paint
//    of the list, target 50 ms on its first run in fresh processes
//    (BenchMeasure.h; five runs in this one beside it); a status filter change (model
//    reset and repaint), target 5 ms (ten changes).
//  - The scene gallery with 50 cards whose 1080x1920 JPEG thumbnails come
//    from the loopback server, in five runs, each with a new gallery and a
//    new picture cache: the longest turn of the main thread (the longest gap
//    of a 1 ms ticker) while the cards appear and their thumbnails load,
//    decode and show (those near the screen, then the rest after a scroll to
//    the end), judged over the same run's idle-loop gap, target 16 ms over
//    idle; then a standardizing poll that changes one scene: its longest
//    turn, target 16 ms over idle, and every other card untouched (the same
//    thumbnail, no new load).

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "assets/AssetsStore.h"
#include "assets/SceneCardGrid.h"
#include "assets/SceneGridView.h"
#include "assets/VideoHistoryView.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "ui/PictureCache.h"
#include "ui/SceneThumb.h"
#include "client/Spawn.h"
#include "ui/ThumbImage.h"
#include "copywriting/HTTPCopywritingService.h"
#include "support/FakeClock.h"
#include "support/TestServer.h"
#include "videoservice/HTTPVideoService.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QListView>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QUrlQuery>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

constexpr int kTasks = 1000;
constexpr int kScenes = 50;

QString queryValue(const TestServer::RecordedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(name);
}

QJsonObject taskJson(int n)
{
    static const char *statuses[] = {"generating", "awaiting_composite", "failed", "cancelled", "settle_pending"};
    return QJsonObject{{QStringLiteral("task_id"), QString::number(100000 + n)},
                       {QStringLiteral("title"), QStringLiteral("任务%1").arg(n)},
                       {QStringLiteral("status"), QString::fromLatin1(statuses[n % 5])},
                       {QStringLiteral("created_at"), QStringLiteral("2024-01-05 08:07:09")},
                       {QStringLiteral("cost_pre_charged"), 12500},
                       {QStringLiteral("tpa_id"), n % 7},
                       {QStringLiteral("nickname"), QStringLiteral("号%1").arg(n % 7)}};
}

// A photo-like 1080x1920 image (smooth shading, a little grain), about the
// size of a real scene picture once encoded.
QByteArray sceneJpeg()
{
    QImage image(1080, 1920, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29) - 4;
            line[x] = qRgb(qBound(0, 120 + x / 12 + grain, 255), qBound(0, 90 + y / 16 + grain, 255),
                           qBound(0, 200 - y / 14 + grain, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Records the longest single event delivery of the main thread, on the wall
// clock (shown for reference: what the longest turn was made of); with
// BENCH_TRACE=<ms> set, prints every event that took that long.
class TimingApp final : public BenchApplication
{
public:
    using BenchApplication::BenchApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only the main thread's events (others run on their own threads).
        if (!recording || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const int type = event->type();
        const QByteArray cls = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ms = timer.elapsed();
        if (ms > longestMs) {
            longestMs = ms;
            longestWhat = cls + " event " + QByteArray::number(type);
        }
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && ms >= qEnvironmentVariableIntValue("BENCH_TRACE"))
            std::printf("  %lld ms: %s event %d\n", static_cast<long long>(ms), cls.constData(), type);
        return result;
    }
    bool recording = false;
    qint64 longestMs = 0;
    QByteArray longestWhat;
};

} // namespace

int main(int argc, char *argv[])
{
    TimingApp app(argc, argv);
    Bench::runFirstUse();
    // The server answers from its own thread, so that its work is not
    // counted as the views' stall.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    TestServer *serverPtr = nullptr;
    QMetaObject::invokeMethod(&serverContext, [&] { serverPtr = new TestServer; }, Qt::BlockingQueuedConnection);
    TestServer &server = *serverPtr;
    const QByteArray jpeg = sceneJpeg();
    const QUrl base = server.baseUrl();
    auto urlOf = [base](const QString &path) { return QUrl(base.toString() + path); };
    // The scene whose standardization the poll finds under way (-1: none).
    auto standardizing = std::make_shared<std::atomic<int>>(-1);
    auto handler = [jpeg, urlOf, standardizing](const TestServer::RecordedRequest &r) {
        if (r.path == QStringLiteral("/api/v1/video/task/list")) {
            const int index = queryValue(r, QStringLiteral("index")).toInt();
            const int size = queryValue(r, QStringLiteral("size")).toInt();
            QJsonArray page;
            for (int i = (index - 1) * size; i < std::min(kTasks, index * size); ++i)
                page.append(taskJson(i));
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), page}});
        }
        if (r.path == QStringLiteral("/api/v1/video/scene/list")) {
            QJsonArray user;
            for (int i = 0; i < kScenes; ++i)
                user.append(QJsonObject{{QStringLiteral("id"), 500 + i},
                                        {QStringLiteral("name"), QStringLiteral("场景%1").arg(i)},
                                        {QStringLiteral("url"), urlOf(QStringLiteral("/s%1.jpg").arg(i)).toString()},
                                        {QStringLiteral("standardize_status"), i == standardizing->load() ? 1 : 2}});
            return TestServer::envelope(QJsonObject{{QStringLiteral("preset"), QJsonArray()}, {QStringLiteral("user"), user}});
        }
        if (r.path.endsWith(QStringLiteral(".jpg")))
            return TestServer::Response::make(200, jpeg, "image/jpeg");
        return TestServer::Response::make(500);
    };
    QMetaObject::invokeMethod(&serverContext, [&] { server.setHandler(handler); }, Qt::BlockingQueuedConnection);
    QNetworkAccessManager nam;
    FakeClock clock;
    ClientErrorReporter reporter(&clock, false);
    APIClient client(server.baseUrl(), &nam, &reporter, &Clock::system());
    client.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
    auto video = std::make_shared<HTTPVideoService>(client);
    auto copy = std::make_shared<HTTPCopywritingService>(client, &Clock::system());
    clock.setNow(QDateTime(QDate(2024, 1, 5), QTime(12, 0)));
    AssetsStore store(video, nullptr, copy, &clock);

    // History: rows arrive while the view is on screen.
    VideoHistoryView history(&store);
    history.resize(1100, 760);
    history.show();
    Bench::settle(100);
    {
        bool done = false;
        auto load = [&]() -> QCoro::Task<void> {
            co_await store.loadVideos();
            done = true;
        };
        spawn(load(), "bench.loadVideos");
        Bench::runUntil([&] { return done; }, 60000);
    }
    if (history.model()->rowCount() != kTasks) {
        std::printf("FAIL: %d rows\n", history.model()->rowCount());
        return 1;
    }
    // The rows are in; a reset and its first frame on screen, as the event
    // loop makes it, five times.
    QList<double> resetAndPaint;
    for (int run = 0; run < Bench::repeats(5); ++run)
        resetAndPaint.append(Bench::msToFrame(history, [&] { history.model()->reload(); }));
    QList<double> filterChange;
    for (int round = 0; round < 10; ++round) {
        const VideoStatusFilter filter = round % 2 ? VideoStatusFilter::all : VideoStatusFilter::failed;
        filterChange.append(Bench::wallMs([&] {
            store.setStatusFilter(filter);
            history.list()->viewport()->repaint();
        }));
    }
    history.hide();

    std::printf("scene image: %lld bytes\n", static_cast<long long>(jpeg.size()));
    // The gallery goes into a window already on screen, as in the program (a
    // new window's first exposure is the window's cost, not the gallery's).
    QWidget window;
    window.resize(1100, 800);
    window.show();
    Bench::runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);

    constexpr int kRuns = 5;
    constexpr int kPolled = 7;
    QList<double> idle, longest, pollLongest, longestEvent;
    bool allLoaded = true;
    bool pollTouchedOnlyItsCard = true;
    int fewestLoaded = kScenes;
    int fewestUntouched = kScenes - 1;
    for (int run = 0; run < kRuns; ++run) {
        // The scenes as they were before the last run's poll.
        standardizing->store(-1);
        {
            bool done = false;
            auto reload = [&]() -> QCoro::Task<void> {
                co_await store.loadScenes(0);
                done = true;
            };
            spawn(reload(), "bench.scenes");
            Bench::runUntil([&] { return done; }, 60000);
        }
        PictureCache pictures(Clock::system(), false);
        pictures.provideTo(&window);
        idle.append(Bench::idleLoopGap(500));

        Bench::TurnMeter meter;
        app.recording = true;
        app.longestMs = 0;
        meter.start();
        auto gallery = std::make_unique<SceneGridView>(&store, PickSceneFile{}, false, &window, std::nullopt);
        gallery->resize(1100, 800);
        gallery->show();
        SceneCardGrid *grid = gallery->grid();
        // Thumbnails made (those of the cards near the screen) and loaded.
        auto counts = [&] {
            std::pair<int, int> madeAndLoaded{0, 0};
            for (int i = 0; i < kScenes; ++i) {
                const SceneThumb *thumb = grid->thumb(i);
                if (!thumb)
                    continue;
                ++madeAndLoaded.first;
                if (thumb->image()->state() == ThumbImage::State::Loaded)
                    ++madeAndLoaded.second;
            }
            return madeAndLoaded;
        };
        auto madeAreLoaded = [&] {
            const auto [made, loadedNow] = counts();
            return made > 0 && loadedNow == made;
        };
        Bench::runUntil(madeAreLoaded, 60000);
        // The rest come with a scroll to the end.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        Bench::runUntil(madeAreLoaded, 60000);
        longest.append(meter.stop());
        const int loaded = counts().second;
        fewestLoaded = std::min(fewestLoaded, loaded);
        allLoaded = allLoaded && loaded == kScenes;

        // A poll that finds one scene standardizing: only its card changes.
        QList<QPointer<SceneThumb>> before;
        for (int i = 0; i < kScenes; ++i)
            before.append(grid->thumb(i));
        meter.start();
        standardizing->store(kPolled);
        {
            bool done = false;
            auto poll = [&]() -> QCoro::Task<void> {
                co_await store.loadScenes(0);
                done = true;
            };
            spawn(poll(), "bench.scenepoll");
            Bench::runUntil([&] { return done; }, 60000);
            Bench::settle(50);
        }
        pollLongest.append(meter.stop());
        app.recording = false;
        longestEvent.append(double(app.longestMs));
        int untouched = 0;
        bool polledRemade = false;
        for (int i = 0; i < kScenes; ++i) {
            if (i == kPolled)
                polledRemade = before.at(i).isNull() || grid->thumb(i) != before.at(i).data();
            else if (!before.at(i).isNull() && grid->thumb(i) == before.at(i).data())
                ++untouched;
        }
        fewestUntouched = std::min(fewestUntouched, untouched);
        pollTouchedOnlyItsCard = pollTouchedOnlyItsCard && untouched == kScenes - 1 && polledRemade;
        gallery.reset();
    }

    Bench::Report report;
    report.firstUse("history: reset and first paint of 1,000 rows", resetAndPaint, 50);
    report.time("history: status filter change", filterChange, 5);
    report.turn("gallery: thumbnails of 50 scenes load and show", longest, idle, 16);
    report.turn("gallery: a poll changing one scene", pollLongest, idle, 16);
    report.info("gallery: longest single event", longestEvent);
    std::printf("gallery: longest single event of the last run: %s\n", app.longestWhat.constData());
    std::printf("gallery: fewest thumbnails loaded in a run %d of %d; fewest other cards untouched by the poll %d of %d\n",
                fewestLoaded, kScenes, fewestUntouched, kScenes - 1);
    report.check("gallery: every thumbnail loaded in every run", allLoaded);
    report.check("gallery: the poll changed only its card, which shows its cover", pollTouchedOnlyItsCard);
    QMetaObject::invokeMethod(&serverContext, [&] { delete serverPtr; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return report.finish();
}
