// The trending square's card grid, offscreen, its covers (1080 x 1920 JPEG
// pictures served by a loopback server on its own thread) loaded, then its
// window's edge dragged through 300 widths, one a frame: 150 wider, 150
// narrower again, the grid painted at each. Five runs, each with a new grid
// and a new picture cache, all on the wall clock:
// - the longest turn of the main thread while the edge is dragged and the
//   covers wanted larger arrive, and through the grid's smooth repaint once
//   the width holds (the longest gap of a 1 ms ticker), judged over the same
//   run's idle-loop gap, target 16 ms over idle;
// - the main thread's time for the 300 widths (resize and paint), shown;
// - the pictures kept: at most one per address, within the cache's budget;
// - the resident memory gained over the drag, shown.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "SquareBench.h"
#include "ui/PictureCache.h"
#include "client/Spawn.h"
#include "square/SquareCardGrid.h"
#include "support/ResidentPeak.h"

#include <QApplication>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

constexpr int kPages = 5;
constexpr int kPageSize = 20;
constexpr int kWidths = 300;
constexpr int kStartWidth = 1200;
constexpr int kStep = 2;
constexpr int kHeight = 800;

struct Run
{
    double longest = 0;
    double resizing = 0;
    double worstWidth = 0;
    double growthMiB = 0;
    int kept = 0;
    bool smoothAfter = false;
    int addresses = 0;
    qint64 pixelBytes = 0;
    bool complete = false;
};

Run resizeRun(const QUrl &base, QWidget &window)
{
    Run run;
    const std::unique_ptr<SquareStore> store = SquareBench::bootedStore(base, kPages, kPageSize);
    Bench::runUntil([&] { return !store->cards().isEmpty(); }, 5000);

    // The covers on screen loaded first.
    PictureCache covers(Clock::system(), false);
    auto grid = std::make_unique<SquareCardGrid>(store.get(), &Clock::system(), false, &covers, &window);
    grid->resize(kStartWidth, kHeight);
    grid->show();
    grid->viewport()->repaint();
    if (!Bench::runUntil([&] { return covers.busy() == 0 && covers.waiting() == 0 && covers.count() > 0; }, 20000))
        return run;
    grid->viewport()->repaint();
    Bench::settle(100);

    // The edge dragged, one width a frame; the meter sees every turn.
    Bench::TurnMeter meter;
    ResidentPeak resident;
    int step = 0;
    QTimer dragger;
    dragger.setInterval(16);
    QObject::connect(&dragger, &QTimer::timeout, [&] {
        const int width = step < kWidths / 2 ? kStartWidth + (step + 1) * kStep
                                             : kStartWidth + (kWidths - step - 1) * kStep;
        const double ms = Bench::wallMs([&] {
            grid->resize(width, kHeight);
            grid->viewport()->repaint();
        });
        run.resizing += ms;
        run.worstWidth = std::max(run.worstWidth, ms);
        if (++step == kWidths)
            dragger.stop();
    });
    meter.start();
    dragger.start();
    Bench::runUntil([&] { return step == kWidths; }, 60000);
    Bench::runUntil([&] { return covers.busy() == 0 && covers.waiting() == 0; }, 20000);
    // The grid painted with the covers that arrived, in a turn of its own
    // as the program's paints come: not in the turn of the last width.
    Bench::loopOnce();
    grid->viewport()->repaint();
    // Past the grid's smooth repaint once the width holds, which is judged too.
    Bench::settle(SquareCardGrid::kResizeSettleMs + 100);
    run.longest = meter.stop();
    run.smoothAfter = !grid->isLiveResizing() && grid->cardDelegate()->smoothCovers();
    run.growthMiB = double(resident.growth()) / (1024 * 1024);

    QSet<QString> addresses;
    for (const QUrl &url : covers.requested())
        addresses.insert(url.toString(QUrl::FullyEncoded));
    run.addresses = int(addresses.size());
    run.kept = covers.count();
    run.pixelBytes = covers.pixelBytes();
    run.complete = step == kWidths;
    grid.reset();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);

    // The loopback server on its own thread, so that serving is not counted
    // as main-thread work.
    const SquareBench::CoverServer server(SquareBench::portraitJpeg());
    const QUrl base = server.baseUrl();

    // The grid goes into a window already on screen, as in the program.
    QWidget window;
    window.resize(kStartWidth + kWidths * kStep, kHeight);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    constexpr int kRuns = 5;
    QList<double> longest, idle, resizing, worstWidth, growth, kept;
    bool complete = true;
    bool onePerAddress = true;
    bool smoothAfter = true;
    bool withinBudget = true;
    for (int i = 0; i < kRuns; ++i) {
        idle.append(Bench::idleLoopGap(500));
        const Run run = resizeRun(base, window);
        longest.append(run.longest);
        resizing.append(run.resizing);
        worstWidth.append(run.worstWidth);
        growth.append(run.growthMiB);
        kept.append(run.kept);
        complete = complete && run.complete;
        smoothAfter = smoothAfter && run.smoothAfter;
        onePerAddress = onePerAddress && run.kept <= run.addresses;
        withinBudget = withinBudget && run.pixelBytes <= PictureCache::kMaxPixelBytes;
    }

    Bench::Report report;
    report.turn("dragging the window's edge through 300 widths, covers loaded", longest, idle, 16);
    report.info("main-thread time of the 300 widths (resize and paint)", resizing);
    report.info("slowest width (resize and paint)", worstWidth);
    report.info("resident memory gained while dragging", growth, "MiB");
    report.info("pictures kept after the drag", kept, "pictures");
    report.check("every run loaded its covers and dragged through every width", complete);
    report.check("at most one picture kept per address", onePerAddress);
    report.check("covers painted smoothly again once the width held", smoothAfter);
    report.check("pictures kept within the cache's budget", withinBudget);

    return report.finish();
}
