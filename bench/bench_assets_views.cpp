// The assets section's views against the loopback server.
//  - The video history with 1,000 rows: the model reset and the first paint
//    of the list under 50 ms; a status filter change (model reset and
//    repaint) under 5 ms.
//  - The scene gallery with 50 cards whose 1080x1920 JPEG thumbnails come
//    from the loopback server: the longest stall of the main thread while
//    the cards appear and their thumbnails load, decode and show (those
//    near the screen, then the rest after a scroll to the end), at most
//    16 ms; then a standardizing poll that changes one scene: at most 16 ms,
//    and every other card untouched (the same thumbnail, no new load).

#include "BenchApplication.h"
#include "assets/AssetsStore.h"
#include "assets/SceneCardGrid.h"
#include "assets/SceneGridView.h"
#include "assets/VideoHistoryView.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "client/PictureCache.h"
#include "client/SceneThumb.h"
#include "client/Spawn.h"
#include "client/ThumbImage.h"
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
#include <QTimer>
#include <QUrlQuery>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <atomic>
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

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Records the longest single event delivery (diagnostics).
class TimingApp final : public BenchApplication
{
public:
    using BenchApplication::BenchApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        QElapsedTimer timer;
        timer.start();
        const int type = event->type();
        const QByteArray cls = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ms = timer.elapsed();
        if (recording && ms > longestMs) {
            longestMs = ms;
            longestWhat = cls + " event " + QByteArray::number(type);
        }
        if (recording && ms >= 16 && qEnvironmentVariableIsSet("BENCH_TRACE"))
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
    APIClient client(server.baseUrl(), &nam, &reporter);
    client.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
    auto video = std::make_shared<HTTPVideoService>(client);
    auto copy = std::make_shared<HTTPCopywritingService>(client);
    AssetsStore store(video, nullptr, copy, [] { return QDateTime(QDate(2024, 1, 5), QTime(12, 0)); }, &clock);

    // History: rows arrive while the view is on screen.
    VideoHistoryView history(&store, {}, {});
    history.resize(1100, 760);
    history.show();
    settle(100);
    double resetAndPaint = 0;
    {
        bool done = false;
        auto load = [&]() -> QCoro::Task<void> {
            co_await store.loadVideos();
            done = true;
        };
        spawn(load(), "bench.loadVideos");
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The rows are in; time a fresh reset and its first paint.
        QElapsedTimer timer;
        timer.start();
        history.model()->reload();
        history.list()->viewport()->repaint();
        resetAndPaint = double(timer.nsecsElapsed()) / 1e6;
    }
    if (history.model()->rowCount() != kTasks) {
        std::printf("FAIL: %d rows\n", history.model()->rowCount());
        return 1;
    }
    double filterChange = 1e9;
    for (int round = 0; round < 10; ++round) {
        const VideoStatusFilter filter = round % 2 ? VideoStatusFilter::all : VideoStatusFilter::failed;
        QElapsedTimer timer;
        timer.start();
        store.setStatusFilter(filter);
        history.list()->viewport()->repaint();
        filterChange = std::min(filterChange, double(timer.nsecsElapsed()) / 1e6);
    }
    history.hide();

    std::printf("scene image: %lld bytes\n", static_cast<long long>(jpeg.size()));
    // Scene gallery: the longest gap between ticks of a 1 ms timer while
    // the thumbnails load.
    // The gallery goes into a window already on screen, as in the program (a
    // new window's first exposure is the window's cost, not the gallery's).
    QWidget window;
    PictureCache pictures(false);
    pictures.provideTo(&window);
    window.resize(1100, 800);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    SceneGridView gallery(&store, {}, &window, std::nullopt, false);
    gallery.resize(1100, 800);
    qint64 longest = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 gap = tick.restart();
        if (gap >= 16 && qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::printf("gap %lld ms\n", static_cast<long long>(gap));
        longest = std::max(longest, gap);
    });
    app.recording = true;
    gallery.show();
    tick.start();
    probe.start();
    QElapsedTimer wait;
    wait.start();
    SceneCardGrid *grid = gallery.grid();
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
    auto waitForMade = [&] {
        while (wait.elapsed() < 60000) {
            const auto [made, loadedNow] = counts();
            if (made > 0 && loadedNow == made)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    waitForMade();
    // The rest come with a scroll to the end.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    waitForMade();
    const int loaded = counts().second;

    // A poll that finds one scene standardizing: only its card changes.
    QList<QPointer<SceneThumb>> before;
    for (int i = 0; i < kScenes; ++i)
        before.append(grid->thumb(i));
    const qint64 longestBeforePoll = longest;
    longest = 0;
    tick.restart();
    constexpr int kPolled = 7;
    standardizing->store(kPolled);
    {
        bool done = false;
        auto poll = [&]() -> QCoro::Task<void> {
            co_await store.loadScenes(0);
            done = true;
        };
        spawn(poll(), "bench.scenepoll");
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle(50);
    }
    probe.stop();
    const qint64 pollLongest = longest;
    longest = longestBeforePoll;
    int untouched = 0;
    bool polledRemade = false;
    for (int i = 0; i < kScenes; ++i) {
        if (i == kPolled)
            polledRemade = before.at(i).isNull() || grid->thumb(i) != before.at(i).data();
        else if (!before.at(i).isNull() && grid->thumb(i) == before.at(i).data())
            ++untouched;
    }

    std::printf("history: reset and first paint of %d rows %.2f ms (limit 50 ms); filter change %.2f ms (limit 5 ms)\n",
                kTasks, resetAndPaint, filterChange);
    std::printf("longest single event: %lld ms (%s)\n", static_cast<long long>(app.longestMs), app.longestWhat.constData());
    std::printf("gallery: %d of %d thumbnails loaded; longest main-thread stall %lld ms (limit 16 ms)\n", loaded, kScenes,
                static_cast<long long>(longest));
    std::printf("gallery poll changing one scene: longest main-thread stall %lld ms (limit 16 ms); %d of %d other "
                "cards untouched; changed card shows its cover: %s\n",
                static_cast<long long>(pollLongest), untouched, kScenes - 1, polledRemade ? "yes" : "no");
    const bool ok = resetAndPaint < 50 && filterChange < 5 && loaded == kScenes && longest <= 16 && pollLongest <= 16
        && untouched == kScenes - 1 && polledRemade;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    QMetaObject::invokeMethod(&serverContext, [&] { delete serverPtr; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return ok ? 0 : 1;
}
