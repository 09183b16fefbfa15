// The trending square's card grid, on the private X server (BenchApplication.h), with 500 cards whose covers are
// 1080 x 1920 JPEG pictures served by a loopback server (on its own thread),
// in five runs, each with a new grid and a new picture cache (every cover
// loaded and decoded again), all on the wall clock:
// - the first paint of the grid (480 cards loaded), target 100 ms on its
//   first run in fresh processes (BenchMeasure.h);
// - a page of 20 appended to the shown grid and painted, target 8 ms;
// - scrolling through all 500 cards, 120 px a frame with the whole viewport
//   painted each frame, while the covers arrive: the longest turn of the
//   main thread (the longest gap of a 1 ms ticker), judged over the same
//   run's idle-loop gap, target 16 ms over idle;
// - covers are asked only for cards that were painted (none for others).

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "client/PictureCache.h"
#include "client/Spawn.h"
#include "square/SquareCardGrid.h"
#include "square/SquareCardModel.h"
#include "square/SquareStore.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QBuffer>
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
#include <memory>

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

QCoro::Task<QList<SquareTagGroup>> noTags(CancelToken)
{
    co_return QList<SquareTagGroup>{};
}

QCoro::Task<QString> noPreview(QString, CancelToken)
{
    co_return QString();
}

struct Run
{
    double firstPaint = 0;
    double append = 0;
    double longest = 0;
    int turnsOverFrame = 0;
    int strays = 0;
    int requested = 0;
    bool complete = false;
};

Run scrollRun(const QUrl &base, QWidget &window)
{
    Run run;
    SquareStore store(noTags, [base](SquareQuery q, CancelToken c) { return pageFrom(base, std::move(q), std::move(c)); },
                      [](const TPAccount &) { return SquareStore::AccountTags{}; }, noPreview);
    TPAccount account;
    account.id = 1;
    spawn(store.boot({account}), "bench.boot");
    while (store.cards().size() < (kPages - 1) * kPageSize)
        spawn(store.loadMore(), "bench.loadMore");

    // First paint.
    PictureCache covers(false);
    std::unique_ptr<SquareCardGrid> grid;
    run.firstPaint = Bench::wallMs([&] {
        grid = std::make_unique<SquareCardGrid>(&store, &covers, &window);
        grid->resize(1200, 800);
        grid->show();
        grid->viewport()->repaint();
    });
    const QList<int> firstRows = grid->paintedRows();

    // A page appended to the shown grid, then painted.
    run.append = Bench::wallMs([&] {
        spawn(store.loadMore(), "bench.loadMore");
        grid->viewport()->repaint();
    });
    if (store.cards().size() != kPages * kPageSize || grid->cardModel()->rowCount() != kPages * kPageSize)
        return run;

    // Scroll through everything, 120 px a frame, while covers arrive, then
    // let the last covers arrive; the meter sees every turn of it.
    QSet<int> painted(firstRows.cbegin(), firstRows.cend());
    Bench::TurnMeter meter;
    bool scrolled = false;
    QTimer scroller;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        QScrollBar *bar = grid->verticalScrollBar();
        bar->setValue(bar->value() + 120);
        grid->viewport()->repaint();
        for (const int row : grid->paintedRows())
            painted.insert(row);
        if (bar->value() >= bar->maximum()) {
            scroller.stop();
            scrolled = true;
        }
    });
    meter.start();
    scroller.start();
    Bench::runUntil([&] { return scrolled; }, 120000);
    Bench::runUntil([&] { return covers.busy() == 0 && covers.waiting() == 0; }, 10000);
    Bench::settle(100);
    run.longest = meter.stop();
    run.turnsOverFrame = meter.turnsOver(16);

    // Covers asked only for painted cards.
    QSet<QString> paintedCovers;
    for (const int row : painted)
        paintedCovers.insert(covers.keyOf(store.cards().at(row).coverURL));
    for (const QUrl &url : covers.requested()) {
        if (!paintedCovers.contains(url.toString(QUrl::FullyEncoded)))
            ++run.strays;
    }
    run.requested = int(covers.requested().size());
    run.complete = scrolled;
    grid.reset();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::runFirstUse();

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

    // The grid goes into a window already on screen, as in the program (a
    // new window's first exposure is the window's cost, not the grid's).
    QWidget window;
    window.resize(1200, 800);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    constexpr int kRuns = 5;
    QList<double> firstPaints, appends, longest, idle, turnsOver, strays;
    bool complete = true;
    bool requestedAny = true;
    for (int i = 0; i < Bench::repeats(kRuns); ++i) {
        idle.append(Bench::idleLoopGap(500));
        const Run run = scrollRun(base, window);
        firstPaints.append(run.firstPaint);
        appends.append(run.append);
        longest.append(run.longest);
        turnsOver.append(run.turnsOverFrame);
        strays.append(run.strays);
        complete = complete && run.complete;
        requestedAny = requestedAny && run.requested > 0;
    }

    Bench::Report report;
    report.firstUse("first paint of 480 cards", firstPaints, 100);
    report.time("page of 20 appended and painted", appends, 8);
    report.turn("scrolling 500 cards while their covers arrive", longest, idle, 16);
    report.info("turns over 16 ms while scrolling", turnsOver, "turns");
    report.check("every run scrolled to the end and asked for covers", complete && requestedAny);
    report.check("covers asked for cards never painted: none", Bench::worst(strays) == 0);

    QMetaObject::invokeMethod(&serverContext, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return report.finish();
}
