// The avatar grid, offscreen, with 500 avatars whose covers are 720 x 720
// JPEG pictures served by a loopback server on its own thread:
// - the first paint of the grid (500 avatars in the store), limit 100 ms;
// - covers are asked only for tiles that were made (rows in view);
// - scrolling while 50 covers arrive: no turn of the main thread's event
//   loop over 16 ms of its own CPU time (wall time is printed too).

#include "BenchApplication.h"
#include "assets/AssetsStore.h"
#include "avatars/AvatarGridView.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarTileView.h"
#include "avatars/VoicePreviewPlayer.h"
#include "client/Spawn.h"
#include "copywriting/HTTPCopywritingService.h"
#include "support/LoopbackAPI.h"
#include "support/TestServer.h"
#include "videoservice/HTTPVideoService.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kAvatars = 500;
constexpr int kCoversWanted = 50;

QByteArray squareJpeg()
{
    QImage image(720, 720, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 720, 720);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(200, 120, 60));
    p.fillRect(image.rect(), gradient);
    for (int i = 0; i < 30; ++i)
        p.fillRect(QRect((i * 97) % 640, (i * 191) % 640, 60, 80), QColor((i * 37) % 255, (i * 53) % 255, 128));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(image);
    return bytes;
}

// The sets back-end answering every list on a later turn, with no sets.
class EmptySets final : public AvatarSetsServing
{
public:
    QCoro::Task<QList<TriviewSet>> listSets(quint64, CancelToken = CancelToken()) override
    {
        co_await yieldToEventLoop();
        co_return QList<TriviewSet>();
    }
    QCoro::Task<quint64> setDefaultSet(quint64 id, CancelToken = CancelToken()) override
    {
        co_await yieldToEventLoop();
        co_return id;
    }
    QCoro::Task<quint64> deleteSet(quint64, CancelToken = CancelToken()) override
    {
        co_await yieldToEventLoop();
        co_return quint64(0);
    }
};

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);

    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    TestServer *covers = nullptr;
    const QByteArray jpeg = squareJpeg();
    QMetaObject::invokeMethod(
        &serverContext,
        [&covers, &jpeg] {
            covers = new TestServer();
            covers->setHandler([jpeg](const TestServer::RecordedRequest &) {
                return TestServer::Response::make(200, jpeg, "image/jpeg");
            });
        },
        Qt::BlockingQueuedConnection);
    const QString coverBase = covers->baseUrl().toString();

    LoopbackAPI api(QStringLiteral("tok"));
    QJsonArray list;
    for (int i = 1; i <= kAvatars; ++i) {
        list.append(QJsonObject{{QStringLiteral("id"), i},
                                {QStringLiteral("name"), QStringLiteral("数字人 %1").arg(i)},
                                {QStringLiteral("status"), qint64(i % 7 == 0 ? 2 : 4)},
                                {QStringLiteral("voice_url"), QStringLiteral("https://cdn.example/v%1.m4a").arg(i)},
                                {QStringLiteral("triview_url"), QString(coverBase + QStringLiteral("/cover/%1.jpg").arg(i))}});
    }
    api.server.setHandler([list](const TestServer::RecordedRequest &r) {
        if (r.path == QStringLiteral("/api/v1/video/avatar/list"))
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), list}});
        return TestServer::Response::make(404);
    });
    auto video = std::make_shared<HTTPVideoService>(api.client);
    auto copy = std::make_shared<HTTPCopywritingService>(api.client);
    AssetsStore store(video, nullptr, copy, [] { return QDateTime::currentDateTime(); });
    spawn(store.load(AssetsTab::avatar), "bench.load");
    QElapsedTimer wait;
    wait.start();
    while (store.avatars().size() < kAvatars && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (store.avatars().size() != kAvatars) {
        std::printf("FAIL: %d avatars\n", int(store.avatars().size()));
        return 1;
    }

    auto sets = std::make_shared<AvatarSetsStore>(std::make_shared<EmptySets>());
    auto player = std::make_unique<VoicePreviewPlayer>([](const QUrl &, VoicePlayback::Events) {
        return std::unique_ptr<VoicePlayback>();
    });
    auto noSheet = [](QWidget *, AssetsStore *, std::shared_ptr<AvatarSetsStore>, quint64,
                      AvatarAssetsSheet::Focus) -> QDialog * { return nullptr; };

    // The grid goes into a window already on screen, as in the program (a
    // new window's first exposure is the window's cost, not the grid's).
    QWidget window;
    window.resize(1200, 800);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // First paint.
    QElapsedTimer timer;
    timer.start();
    const qint64 firstCpuStart = threadCpuNs();
    AvatarGridView grid(&store, {}, &window, std::move(player), sets, noSheet);
    grid.resize(1200, 800);
    grid.show();
    QCoreApplication::sendPostedEvents();
    grid.repaint();
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    const double firstPaintCpu = double(threadCpuNs() - firstCpuStart) / 1e6;
    const int firstTiles = grid.madeTileCount();

    // Scroll while covers arrive; a 1 ms timer measures the longest turn.
    QSet<quint64> made;
    auto noteMade = [&] {
        for (int i = 0; i < kAvatars; ++i) {
            if (AvatarTileView *tile = grid.tile(i))
                made.insert(tile->tile().id);
        }
    };
    noteMade();
    auto served = [&] {
        int count = 0;
        QMetaObject::invokeMethod(
            &serverContext, [&count, covers] { count = covers->requestCount(); }, Qt::BlockingQueuedConnection);
        return count;
    };
    qint64 longestNs = 0;
    qint64 longestCpuNs = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(1);
    qint64 lastCpu = threadCpuNs();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 gap = tick.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longestNs = std::max(longestNs, gap);
        longestCpuNs = std::max(longestCpuNs, cpu - lastCpu);
        tick.restart();
        lastCpu = cpu;
    });
    qint64 longestStepNs = 0;
    qint64 longestPaintNs = 0;
    QTimer scroller;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        QScrollBar *bar = grid.scrollArea()->verticalScrollBar();
        if (served() >= kCoversWanted || bar->value() >= bar->maximum()) {
            scroller.stop();
            QTimer::singleShot(1500, &app, &QCoreApplication::quit);
            return;
        }
        const qint64 stepStart = threadCpuNs();
        bar->setValue(bar->value() + 60);
        const qint64 afterScroll = threadCpuNs();
        grid.repaint();
        longestStepNs = std::max(longestStepNs, threadCpuNs() - stepStart);
        longestPaintNs = std::max(longestPaintNs, threadCpuNs() - afterScroll);
        noteMade();
    });
    tick.start();
    lastCpu = threadCpuNs();
    probe.start();
    scroller.start();
    app.exec();
    probe.stop();
    noteMade();

    QList<TestServer::RecordedRequest> requests;
    QMetaObject::invokeMethod(
        &serverContext, [&requests, covers] { requests = covers->requests(); }, Qt::BlockingQueuedConnection);
    int strays = 0;
    for (const auto &request : requests) {
        const quint64 id = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toULongLong();
        if (!made.contains(id))
            ++strays;
    }
    const double longestCpu = double(longestCpuNs) / 1e6;
    std::printf("first paint of the grid with %d avatars: %.2f ms of main-thread CPU (limit 100 ms), %.2f ms of wall "
                "time, %d tiles made\n",
                kAvatars, firstPaintCpu, firstPaint, firstTiles);
    std::printf("covers requested %d for %d tiles made, %d for avatars never shown (limit 0)\n", int(requests.size()),
                int(made.size()), strays);
    std::printf("longest event-loop turn while %d covers arrived: %.2f ms of main-thread CPU (limit 16 ms), %.2f ms of "
                "wall time\n",
                int(requests.size()), longestCpu, double(longestNs) / 1e6);
    std::printf("longest scroll step (scroll, make tiles, paint): %.2f ms of main-thread CPU, of which painting %.2f ms\n",
                double(longestStepNs) / 1e6, double(longestPaintNs) / 1e6);
    const bool ok = firstPaintCpu < 100 && longestCpu <= 16 && strays == 0 && requests.size() >= kCoversWanted;
    std::printf("%s\n", ok ? "PASS" : "FAIL");

    QMetaObject::invokeMethod(&serverContext, [covers] { delete covers; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return ok ? 0 : 1;
}
