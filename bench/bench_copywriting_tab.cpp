// The copywriting section with 500 accounts, on the private X server
// (BenchApplication.h), all on the wall clock, five runs (median and worst;
// the first run counts too):
// - the view built in a window already on screen (as it opens after the
//   sign-in or on a section switch), laid out and the window's next frame on
//   screen, as the event loop makes it: under 100 ms on its first build in
//   fresh processes (BenchMeasure.h);
// - a chip click (the selection written, what it set off painted): under
//   16 ms, every one of 40 clicks a run.
// Exits 1 when a target is missed.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "CopywritingBench.h"
#include "client/ChargeLedger.h"
#include "copywriting/AccountChips.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingView.h"
#include "review/ReviewStore.h"
#include "scripted/MockCopywritingService.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRuns = 5;
constexpr int kAccounts = 500;
constexpr double kBuildLimitMs = 100;
constexpr double kClickLimitMs = 16.0;

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::runFirstUse();
    CopywritingBenchStores around(benchAccounts(kAccounts, true));
    auto copy = MockCopywritingService::create(&Clock::system());
    ChargeLedger ledger{QString()};
    CopyBatchStore batch(copy, around.center, ledger, &around.clock);
    ReviewStore review(copy, ledger);
    CopyLaunchState launch;

    const CopywritingView::Stores stores = around.viewStores(&batch, &review, &launch);

    Bench::Report report;
    QList<double> builds;
    QList<double> clicks;
    Bench::HostWindow host(QSize(1280, 800));
    bool painted = true;
    for (int run = 0; run < Bench::repeats(kRuns); ++run) {
        std::unique_ptr<CopywritingView> view;
        Bench::PaintProbe probe;
        builds.append(Bench::msToFrame(host.window, [&] {
            view = std::make_unique<CopywritingView>(stores, &around.clock, std::nullopt,
                                                     &host.window);
            view->installEventFilter(&probe);
            host.add(view.get());
        }));
        painted = painted && probe.painted && view->size() == host.window.size();
        auto *chips = view->findChild<AccountChipsView *>(QStringLiteral("copy.chips"));
        for (int i = 0; i < 40; ++i) {
            const int row = (i * 37 + run) % kAccounts;
            const QPoint at = chips->chipRect(row).center();
            clicks.append(Bench::wallMs([&] {
                QMouseEvent release(QEvent::MouseButtonRelease, at, chips->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(chips, &release);
                // The updates the click posted (the chip, the texts that
                // follow the selection) are painted.
                QCoreApplication::processEvents();
            }));
        }
        view.reset();
        host.cleared();
    }

    report.check("the view filled the window and was painted in every round", painted);
    report.firstUse("copywriting tab: build, layout and first paint with 500 accounts", builds, kBuildLimitMs);
    report.time("copywriting tab: chip click, every click", clicks, kClickLimitMs);
    std::printf("copywriting tab: accounts selected at the end %lld\n",
                static_cast<long long>(launch.selected().size()));
    return report.finish();
}
