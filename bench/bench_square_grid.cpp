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
#include "SquareBench.h"
#include "ui/PictureCache.h"
#include "client/Spawn.h"
#include "square/SquareCardGrid.h"
#include "square/SquareCardModel.h"
#include "square/SquareStore.h"

#include <QApplication>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPages = 25;
constexpr int kPageSize = 20;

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
    const std::unique_ptr<SquareStore> store = SquareBench::bootedStore(base, kPages, kPageSize);
    while (store->cards().size() < (kPages - 1) * kPageSize)
        spawn(store->loadMore(), "bench.loadMore");

    // First paint.
    PictureCache covers(false);
    std::unique_ptr<SquareCardGrid> grid;
    run.firstPaint = Bench::wallMs([&] {
        grid = std::make_unique<SquareCardGrid>(store.get(), &covers, &window);
        grid->resize(1200, 800);
        grid->show();
        grid->viewport()->repaint();
    });
    const QList<int> firstRows = grid->paintedRows();

    // A page appended to the shown grid, then painted.
    run.append = Bench::wallMs([&] {
        spawn(store->loadMore(), "bench.loadMore");
        grid->viewport()->repaint();
    });
    if (store->cards().size() != kPages * kPageSize || grid->cardModel()->rowCount() != kPages * kPageSize)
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
        paintedCovers.insert(covers.keyOf(store->cards().at(row).coverURL));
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
    const SquareBench::CoverServer server(SquareBench::portraitJpeg());
    const QUrl base = server.baseUrl();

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

    return report.finish();
}
