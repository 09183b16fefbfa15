// The trending square's card grid far down, on the private X server
// (BenchApplication.h), at 1,000 and at 10,000 cards (or the sizes given:
// bench_square_grid 10000), the covers 1080 x 1920 JPEG pictures served by a
// loopback server (on its own thread), in five runs a size, each with a new
// grid and a new picture cache (every cover loaded and decoded again), all on
// the wall clock:
// - the first paint of the grid (all but the last page loaded), its frame on
//   screen as the event loop makes it: target 100 ms on its first run in
//   fresh processes (BenchMeasure.h);
// - a page of 20 appended to the shown grid and painted: target 8 ms in every
//   run, and flat in the number of cards (the median at 10,000 at most 2 ms
//   above the one at 1,000);
// - scrolling through the last 500 cards, 120 px a frame with the whole
//   viewport painted each frame, while the covers arrive: the longest turn
//   of the main thread (the longest gap of a 1 ms ticker), judged over the
//   same run's idle-loop gap, target 16 ms over idle in every run, and flat
//   in the number of cards (the median at 10,000 at most 4 ms above the one
//   at 1,000);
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
#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kPageSize = 20;
constexpr int kScrolledCards = 500;
constexpr int kRuns = 5;
constexpr double kAppendTargetMs = 8;
constexpr double kScrollTargetMs = 16;
constexpr double kAppendFlatMs = 2;
constexpr double kScrollFlatMs = 4;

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

struct Figures
{
    QList<double> firstPaints, appends, longest, idle, turnsOver, strays;
    bool complete = true;
    bool requestedAny = true;
};

Run scrollRun(const QUrl &base, QWidget &window, int cards)
{
    Run run;
    const int pages = cards / kPageSize;
    const std::unique_ptr<SquareStore> store = SquareBench::bootedStore(base, pages, kPageSize);
    while (store->cards().size() < (pages - 1) * kPageSize)
        spawn(store->loadMore(), "bench.loadMore");

    // First paint.
    PictureCache covers(Clock::system(), false);
    std::unique_ptr<SquareCardGrid> grid;
    run.firstPaint = Bench::msToFrame(window, [&] {
        grid = std::make_unique<SquareCardGrid>(store.get(), &Clock::system(), false, &covers, &window);
        grid->resize(1200, 800);
        grid->show();
    });
    const QList<int> firstRows = grid->paintedRows();

    // A page appended to the shown grid, then painted.
    run.append = Bench::wallMs([&] {
        spawn(store->loadMore(), "bench.loadMore");
        grid->viewport()->repaint();
    });
    if (store->cards().size() != pages * kPageSize || grid->cardModel()->rowCount() != pages * kPageSize)
        return run;

    // Far down: the last cards, reached (the covers of the cards passed on
    // the way are not this run's), then scrolled through, 120 px a frame,
    // while covers arrive; the meter sees every turn of it, until the last
    // covers arrived.
    QScrollBar *bar = grid->verticalScrollBar();
    const int from = std::max(0, cards - kScrolledCards);
    bar->setValue(std::max(0, grid->cardRect(from).top() + bar->value() - grid->cardRect(0).top()));
    grid->viewport()->repaint();
    QSet<int> painted(firstRows.cbegin(), firstRows.cend());
    for (const int row : grid->paintedRows())
        painted.insert(row);
    Bench::runUntil([&] { return covers.busy() == 0 && covers.waiting() == 0; }, 10000);
    Bench::settle(100);
    Bench::TurnMeter meter;
    bool scrolled = false;
    QTimer scroller;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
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
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (const int n = std::atoi(argv[i]); n >= 2 * kPageSize)
            sizes.append(n / kPageSize * kPageSize);
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000};

    // The loopback server on its own thread, so that serving is not counted
    // as main-thread work.
    const SquareBench::CoverServer server(SquareBench::portraitJpeg());
    const QUrl base = server.baseUrl();

    // The grid goes into a window already on screen, as in the program (a
    // new window's first exposure is the window's cost, not the grid's).
    QWidget window;
    window.resize(1200, 800);
    {
        Bench::FrameWatch first(window);
        window.show();
        first.waitMs();
    }

    // The sizes take turns, so both meet the same moments of the machine.
    QHash<int, Figures> figures;
    for (int i = 0; i < Bench::repeats(kRuns); ++i) {
        for (const int cards : std::as_const(sizes)) {
            Figures &f = figures[cards];
            f.idle.append(Bench::idleLoopGap(500));
            const Run run = scrollRun(base, window, cards);
            f.firstPaints.append(run.firstPaint);
            f.appends.append(run.append);
            f.longest.append(run.longest);
            f.turnsOver.append(run.turnsOverFrame);
            f.strays.append(run.strays);
            f.complete = f.complete && run.complete;
            f.requestedAny = f.requestedAny && run.requested > 0;
        }
    }

    Bench::Report report;
    for (const int cards : std::as_const(sizes)) {
        const Figures &f = figures[cards];
        const QByteArray n = QByteArray::number(cards);
        const QByteArray shown = QByteArray::number(cards - kPageSize);
        if (cards == sizes.first())
            report.firstUse(QByteArray("first paint of " + shown + " cards").constData(), f.firstPaints, 100);
        else
            report.time(QByteArray("first paint of " + shown + " cards").constData(), f.firstPaints, 100);
        report.time(QByteArray("page of 20 appended to " + shown + " and painted").constData(), f.appends,
                    kAppendTargetMs);
        report.turn(QByteArray("scrolling the last 500 of " + n + " cards while their covers arrive").constData(),
                    f.longest, f.idle, kScrollTargetMs);
        report.info(QByteArray("turns over 16 ms while scrolling, " + n + " cards").constData(), f.turnsOver, "turns");
        report.check(QByteArray("every run scrolled to the end and asked for covers, " + n + " cards").constData(),
                     f.complete && f.requestedAny);
        report.check(QByteArray("covers asked for cards never painted: none, " + n + " cards").constData(),
                     Bench::worst(f.strays) == 0);
    }
    if (sizes.size() > 1) {
        const Figures &few = figures[sizes.first()];
        const Figures &many = figures[sizes.last()];
        const QByteArray pair = QByteArray::number(sizes.last()) + " above " + QByteArray::number(sizes.first());
        QList<double> fewOver, manyOver;
        for (qsizetype i = 0; i < few.longest.size(); ++i)
            fewOver.append(few.longest.at(i) - few.idle.at(i));
        for (qsizetype i = 0; i < many.longest.size(); ++i)
            manyOver.append(many.longest.at(i) - many.idle.at(i));
        report.time(QByteArray("append at " + pair + " (flat in cards; medians, ms)").constData(),
                    {Bench::median(many.appends) - Bench::median(few.appends)}, kAppendFlatMs);
        report.time(QByteArray("scroll turn at " + pair + " (flat in cards; medians over idle, ms)").constData(),
                    {Bench::median(manyOver) - Bench::median(fewOver)}, kScrollFlatMs);
    }
    return report.finish();
}
