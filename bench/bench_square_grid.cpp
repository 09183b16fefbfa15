// The trending square's card grid, offscreen, with 500 cards whose covers are
// 1080 x 1920 JPEG pictures served by a loopback server (on its own thread):
// - the first paint of the grid (480 cards loaded), limit 100 ms;
// - a page of 20 appended to the shown grid and painted, limit 8 ms;
// - scrolling through all 500 cards while the covers arrive: no turn of the
//   main thread's event loop over 16 ms of its own CPU time (wall time is
//   printed too; on a shared machine it includes time spent waiting);
// - covers are asked only for cards that were painted.

#include "BenchApplication.h"
#include "client/PictureCache.h"
#include "client/Spawn.h"
#include "square/SquareCardGrid.h"
#include "square/SquareCardModel.h"
#include "square/SquareStore.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kPages = 25;
constexpr int kPageSize = 20;

QByteArray portraitJpeg()
{
    QImage image(1080, 1920, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 1080, 1920);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(200, 120, 60));
    p.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        p.fillRect(QRect((i * 97) % 1000, (i * 191) % 1800, 80, 120), QColor((i * 37) % 255, (i * 53) % 255, 128));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(image);
    return bytes;
}

QCoro::Task<SquareCardPage> pageFrom(QUrl base, SquareQuery query, CancelToken)
{
    SquareCardPage page;
    for (int i = 0; i < kPageSize; ++i) {
        const qint64 n = (query.page - 1) * kPageSize + i;
        SquareCard card;
        card.itemId = QStringLiteral("74120000") + QString::number(n);
        card.title = QStringLiteral("面试官最爱问的五个问题,第 %1 条爆款视频的标题很长很长").arg(n);
        card.author = QStringLiteral("作者") + QString::number(n);
        card.coverURL = base.toString() + QStringLiteral("/cover/") + QString::number(n) + QStringLiteral(".jpg");
        card.duration = 46 + n;
        card.fansCnt = 12345 * n;
        card.playCount = 987654;
        card.diggCount = 4321;
        page.cards.append(card);
    }
    page.total = kPages * kPageSize;
    page.totalKind = QStringLiteral("exact");
    page.scanExhausted = true;
    co_return page;
}

// CPU time of the calling thread: what the main thread itself spent, apart
// from the time a loaded machine keeps it waiting.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QCoro::Task<QList<SquareTagGroup>> noTags(CancelToken)
{
    co_return QList<SquareTagGroup>{};
}

QCoro::Task<QString> noPreview(QString, CancelToken)
{
    co_return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);

    // The loopback server on its own thread, so that serving is not counted
    // as main-thread work.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    TestServer *server = nullptr;
    const QByteArray jpeg = portraitJpeg();
    QMetaObject::invokeMethod(
        &serverContext,
        [&server, &jpeg] {
            server = new TestServer();
            server->setHandler([jpeg](const TestServer::RecordedRequest &) {
                return TestServer::Response::make(200, jpeg, "image/jpeg");
            });
        },
        Qt::BlockingQueuedConnection);
    const QUrl base = server->baseUrl();

    SquareStore store(noTags, [base](SquareQuery q, CancelToken c) { return pageFrom(base, std::move(q), std::move(c)); },
                      [](const TPAccount &) { return SquareStore::AccountTags{}; }, noPreview);
    TPAccount account;
    account.id = 1;
    spawn(store.boot({account}), "bench.boot");
    while (store.cards().size() < (kPages - 1) * kPageSize)
        spawn(store.loadMore(), "bench.loadMore");

    // The grid goes into a window already on screen, as in the program (a
    // new window's first exposure is the window's cost, not the grid's).
    QWidget window;
    window.resize(1200, 800);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // First paint.
    PictureCache covers(false);
    QElapsedTimer timer;
    timer.start();
    SquareCardGrid grid(&store, &covers, &window);
    grid.resize(1200, 800);
    grid.show();
    grid.viewport()->repaint();
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    const QList<int> firstRows = grid.paintedRows();

    // A page appended to the shown grid, then painted.
    timer.restart();
    spawn(store.loadMore(), "bench.loadMore");
    grid.viewport()->repaint();
    const double append = double(timer.nsecsElapsed()) / 1e6;
    if (store.cards().size() != kPages * kPageSize || grid.cardModel()->rowCount() != kPages * kPageSize) {
        std::printf("FAIL: %d cards\n", int(store.cards().size()));
        return 1;
    }

    // Scroll through everything, 120 px a frame, while covers arrive; a
    // 1 ms timer measures the longest turn of the event loop.
    QSet<int> painted(firstRows.cbegin(), firstRows.cend());
    qint64 longestNs = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer probe;
    probe.setInterval(1);
    QList<double> stalls;
    qint64 lastCpu = threadCpuNs();
    qint64 longestCpuNs = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 gap = tick.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longestNs = std::max(longestNs, gap);
        if (cpu - lastCpu > 16000000 && qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::printf("turn %.2f ms of CPU at scroll %d, %d covers kept\n", double(cpu - lastCpu) / 1e6,
                        grid.verticalScrollBar()->value(), covers.count());
        longestCpuNs = std::max(longestCpuNs, cpu - lastCpu);
        if (gap > 16000000)
            stalls.append(double(gap) / 1e6);
        tick.restart();
        lastCpu = cpu;
    });
    qint64 longestStepNs = 0;
    QTimer scroller;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        QScrollBar *bar = grid.verticalScrollBar();
        const qint64 start = threadCpuNs();
        bar->setValue(bar->value() + 120);
        grid.viewport()->repaint();
        longestStepNs = std::max(longestStepNs, threadCpuNs() - start);
        for (const int row : grid.paintedRows())
            painted.insert(row);
        if (bar->value() >= bar->maximum()) {
            scroller.stop();
            // Let the last covers arrive.
            QTimer::singleShot(1500, &app, &QCoreApplication::quit);
        }
    });
    tick.restart();
    lastCpu = threadCpuNs();
    probe.start();
    scroller.start();
    app.exec();
    probe.stop();

    // Covers asked only for painted cards.
    QSet<QString> paintedCovers;
    for (const int row : painted)
        paintedCovers.insert(covers.keyOf(store.cards().at(row).coverURL));
    int strays = 0;
    for (const QUrl &url : covers.requested()) {
        if (!paintedCovers.contains(url.toString(QUrl::FullyEncoded)))
            ++strays;
    }

    const double longest = double(longestNs) / 1e6;
    std::printf("%d turns over 16 ms of wall time (a loaded machine stretches them); longest scroll step "
                "(scroll and paint) %.2f ms of main-thread CPU\n",
                int(stalls.size()), double(longestStepNs) / 1e6);
    std::printf("first paint of %d cards: %.2f ms (limit 100 ms)\n", (kPages - 1) * kPageSize, firstPaint);
    std::printf("page of %d appended and painted: %.2f ms (limit 8 ms)\n", kPageSize, append);
    const double longestCpu = double(longestCpuNs) / 1e6;
    std::printf("longest event-loop turn while scrolling %d cards: %.2f ms of main-thread CPU (limit 16 ms), "
                "%.2f ms of wall time\n",
                kPages * kPageSize, longestCpu, longest);
    std::printf("covers requested %d for %d painted cards, %d for cards never painted (limit 0); %d decoded pictures kept\n",
                int(covers.requested().size()), int(painted.size()), strays, covers.count());
    const bool ok = firstPaint < 100 && append < 8 && longestCpu < 16 && strays == 0 && !covers.requested().isEmpty();
    std::printf("%s\n", ok ? "PASS" : "FAIL");

    QMetaObject::invokeMethod(&serverContext, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return ok ? 0 : 1;
}
