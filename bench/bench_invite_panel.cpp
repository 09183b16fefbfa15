// The invite panel beside the avatar grid, on the wall clock (see
// BenchMeasure.h), five runs of each figure, median and worst, the first
// run's first-time costs included:
// - its first showing with 300 pending codes (rows arrive while it is on
//   screen): at most 100 ms on its first run in fresh processes
//   (BenchMeasure.h); the same at 1,200 codes within the linear
//   budget (400 ms);
// - a poll whose answer changes one code's status, applied and repainted as
//   the window repaints (from the poll until the window is still): its
//   longest turn at most 8 ms over the same run's idle-loop gap (its time to
//   the frame on screen shown beside it), and no row built again for a code
//   already shown.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "client/Spawn.h"
#include "invites/InvitePanel.h"
#include "invites/InviteStore.h"

#include <QApplication>

namespace {

constexpr int kRows = 300;
constexpr int kManyRows = 1200;
constexpr double kShowLimitMs = 100.0;
constexpr double kManyShowLimitMs = 400.0;
constexpr double kPollLimitMs = 8.0;
constexpr int kRuns = 5;

// Answers at once: the store's calls run to their end without suspending.
// Every list answer moves one code a step along.
class ImmediateInvites final : public InviteService
{
public:
    QList<InviteItem> rows;
    int step = 0;

    explicit ImmediateInvites(int count)
    {
        for (int i = 0; i < count; ++i) {
            InviteItem item;
            item.token = QStringLiteral("benchtoken") + QStringLiteral("%1").arg(i, 22, 10, QLatin1Char('0'));
            item.label = i % 3 == 0 ? QString() : QStringLiteral("出镜人 ") + QString::number(i);
            item.status = i % 2 == 0 ? 1 : 2;
            item.avatarStatus = i % 2 == 0 ? -1 : i % 5;
            item.bound = i % 4 == 1;
            rows.append(item);
        }
    }

    QCoro::Task<QList<InviteItem>> create(qint64, quint64, QStringList, CancelToken) override { co_return {}; }
    QCoro::Task<InviteListPayload> list(bool, CancelToken) override
    {
        InviteItem &moved = rows[(step * 37) % rows.size()];
        moved.status = 2;
        moved.avatarStatus = (moved.avatarStatus + 2) % 5;
        ++step;
        InviteListPayload payload;
        payload.list = rows;
        payload.count = rows.size();
        co_return payload;
    }
    QCoro::Task<void> revoke(QString, CancelToken) override { co_return; }
    QCoro::Task<InviteCodePayload> reveal(QString, CancelToken) override { co_return InviteCodePayload(); }
};

// One panel's figures: its first showing, and each poll's wall time, longest
// turn and the idle gap before it.
struct Figures
{
    double shown = 0;
    QList<double> poll, pollTurn, pollIdle;
    int rowsBuilt = 0;
    bool loaded = false;
};

// A window with the panel beside the grid's place; the codes arrive while
// the panel shows (as entering the section loads them). With polls, that
// many polls each find one code further along.
Figures measure(int count, int polls)
{
    auto service = std::make_shared<ImmediateInvites>(count);
    auto store = std::make_shared<InviteStore>(service, &Clock::system());
    Figures figures;
    {
        QWidget window;
        window.resize(1200, 900);
        auto *panel = new InvitePanel(store, {}, &Clock::system(), &window);
        panel->setGeometry(800, 0, InvitePanel::panelWidth, 900);

        figures.shown = Bench::msToFrame(window, [&] { window.show(); });
        figures.loaded = store->rows().size() == count && panel->rowsBuilt() == count;

        for (int i = 0; i < polls; ++i) {
            figures.pollIdle.append(Bench::idleLoopGap(200));
            Bench::TurnMeter meter;
            meter.start();
            // To the frame on screen, as the window repaints what changed.
            figures.poll.append(Bench::msToFrame(window, [&] { spawn(store->refresh(true), "bench.poll"); }));
            Bench::runUntilStill(meter);
            figures.pollTurn.append(meter.stop());
        }
        figures.rowsBuilt = panel->rowsBuilt();
        store->stopPolling();
    }
    QCoreApplication::processEvents();
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::runFirstUse();

    QList<double> shown;
    QList<double> manyShown;
    Figures polled;
    bool loaded = true;
    for (int run = 0; run < Bench::repeats(kRuns); ++run) {
        const Figures some = measure(kRows, run == 0 ? kRuns : 0);
        const Figures many = measure(kManyRows, 0);
        shown.append(some.shown);
        manyShown.append(many.shown);
        loaded = loaded && some.loaded && many.loaded;
        if (run == 0)
            polled = some;
    }

    Bench::Report report;
    report.check("every code loaded and its row taken in", loaded);
    report.firstUse("first showing with 300 pending codes", shown, kShowLimitMs);
    report.time("first showing with 1,200 pending codes", manyShown, kManyShowLimitMs);
    report.info("poll changing one status, to the frame", polled.poll);
    report.turn("longest turn, poll changing one status", polled.pollTurn, polled.pollIdle, kPollLimitMs);
    std::printf("rows built: %d for %d codes over %d loads\n", polled.rowsBuilt, kRows, kRuns + 1);
    report.check("no row built again for a code already shown", polled.rowsBuilt == kRows);
    return report.finish();
}
