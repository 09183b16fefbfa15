// The launch tab (the video section's batch launch table) at an operator's
// scale: 200 and 2,000 rows (or the sizes given: bench_launch_rows 5000), on
// the private X server (BenchApplication.h), all on the wall clock: a 1 ms
// ticker's longest gap on the main thread from the action to the moment the
// window is still (every turn the action brought, up to the last), beside
// the same run's idle-loop gap. The rows come from a copy history read in
// pages of 100 (each answered after 5 ms) over the scripted video back-end,
// 40 accounts, each with a digital human and a ready reference video.
// Five runs per size, each on a new store and tab in a window already on
// screen (the sizes taking turns):
//  - a tick: six clicks on rows' include boxes (unticking three, ticking them
//    again); the longest turn, and the first tick's frame on screen;
//  - select-all: two clicks on the header's box (clearing every row, ticking
//    them all again); the longest turn;
//  - a reload of the shown rows (the copy history read again, every
//    account's materials filled in); the longest turn;
//  - a submit of 40 rows from the footer (the balance read, the batch, the
//    40 task creations and their answers); the longest turn.
// Targets: every turn at most 16 ms over the idle gap in every run at every
// size, and the tick, select-all and submit flat in the number of rows: each
// one's median over idle at the largest size at most 4 ms above the one at
// the smallest (the medians of the runs of each size compared once, as the
// accounts list's). The reload's growth is shown, not judged for flatness:
// its longest turn holds the store's building of every row (a copy's spoken
// length and pre-charge are measured again only when its text changed,
// bench_video_launch), which grows with the rows by nature. Exits 1 on a
// miss.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "StubCopywritingService.h"
#include "client/CancelToken.h"
#include "client/Spawn.h"
#include "credits/BalanceCenter.h"
#include "scripted/MockCopyUse.h"
#include "scripted/MockPayService.h"
#include "scripted/MockVideoService.h"
#include "support/TestUtils.h"
#include "video/LaunchRowsModel.h"
#include "video/LaunchTable.h"
#include "video/VideoLaunchView.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 5;
constexpr int kAccounts = 40;
constexpr int kSubmitRows = 40;
constexpr qint64 kPageDelayMs = 5;
constexpr double kTurnTargetMs = 16;
constexpr double kFlatMs = 4;
constexpr int kStillQuietMs = 200;
constexpr int kStillCapMs = 120000;

// A copy history of confirmed, unused copies, read in pages after a short
// wait, as the network answers; everything else answers at once, empty.
class HistoryCopywriting final : public StubCopywritingService
{
public:
    explicit HistoryCopywriting(int copies)
    {
        for (int i = 1; i <= copies; ++i) {
            HistoryRow row;
            row.id = quint64(i);
            row.tpaId = quint64(1 + i % kAccounts);
            row.title = i % 3 == 0 ? QString() : QStringLiteral("第 %1 条:面试官最爱问的五个问题,这条标题稍长一些").arg(i);
            row.text = QStringLiteral("大家好,今天聊聊第%1个话题。很多人问我怎么准备面试,其实关键就三点:"
                                      "第一,把自己的经历讲成故事;第二,提前了解公司;第三,准备好反问的问题。"
                                      "记住这三点,你的面试一定会顺利很多!")
                           .arg(i);
            row.confirmedAt = QStringLiteral("2024-05-01 10:00:00");
            row.nickname = QStringLiteral("运营账号 %1").arg(row.tpaId);
            row.type = 2;
            m_rows.append(row);
        }
    }

    // The launch store reads the whole history, unnarrowed, with its total.
    QCoro::Task<FilteredHistory> listFiltered(quint64, int index, int size, QList<qint64>, int, QString,
                                              CancelToken cancel = CancelToken()) override
    {
        co_await sleepFor(kPageDelayMs, cancel, &Clock::system());
        const qsizetype from = qsizetype(std::max(index - 1, 0)) * size;
        FilteredHistory page;
        page.rows = from >= m_rows.size() ? QList<HistoryRow>() : m_rows.mid(from, size);
        page.total = m_rows.size();
        co_return page;
    }

private:
    QList<HistoryRow> m_rows;
};

struct Figures
{
    QList<double> idle;
    QList<double> tick;
    QList<double> tickFrame;
    QList<double> selectAll;
    QList<double> reload;
    QList<double> submit;
    bool shown = true;
    bool ticked = true;
    bool selected = true;
    bool reloaded = true;
    bool submitted = true;
};

// The longest turn from `action` until the window is still.
double turnsOf(const std::function<void()> &action)
{
    Bench::TurnMeter meter;
    meter.start();
    action();
    Bench::runUntilStill(meter, kStillQuietMs, kStillCapMs);
    return meter.stop();
}

int includedCount(const VideoLaunchStore &store)
{
    return int(std::count_if(store.rows().cbegin(), store.rows().cend(),
                             [](const VideoLaunchStore::Row &row) { return row.included; }));
}

void runOnce(Bench::HostWindow &host, int rows, Figures &figures)
{
    MockVideoService::Options options = MockVideoService::Options::on(&Clock::system());
    options.copyUse = std::make_shared<MockCopyUse>();
    auto video = MockVideoService::create(options);
    // Every account: digital human 11 with its face and voice, reference
    // video 9001 (ready).
    for (int tpa = 1; tpa <= kAccounts; ++tpa) {
        GenPrefs prefs;
        prefs.avatarId = 11;
        prefs.faceAssetId = 101;
        prefs.voiceAssetId = 201;
        prefs.refMode = QStringLiteral("video");
        prefs.refAssetId = 9001;
        await(video->saveGenPrefs(quint64(tpa), prefs));
    }
    auto copywriting = std::make_shared<HistoryCopywriting>(rows);
    BalanceCenter center(&Clock::system());
    auto store = std::make_unique<VideoLaunchStore>(video, copywriting, &Clock::system(), center);
    auto pay = std::make_shared<MockPayService>(&Clock::system(), 0);

    VideoLaunchView::Context context;
    context.store = store.get();
    context.clock = &Clock::system();
    context.payService = [pay] { return std::static_pointer_cast<PayService>(pay); };
    context.pickers.video = video;
    context.pickers.scriptedMode = true;
    auto *view = new VideoLaunchView(context);
    host.place(view);
    await(store->reload({}));
    Bench::nextFrame(host.window);
    Bench::settle(200);
    LaunchTable *table = view->table();
    auto *selectAll = view->findChild<QAbstractButton *>(QStringLiteral("video.selectall"));
    auto *submit = view->findChild<QAbstractButton *>(QStringLiteral("video.submit"));
    if (int(store->rows().size()) != rows || includedCount(*store) != rows || !selectAll || !submit
        || !table->isVisible()) {
        figures.shown = false;
        delete view;
        host.cleared();
        return;
    }

    // Ticks: rows 1, 2, 3 unticked, then ticked again, each a click on its
    // include box as the user makes it.
    double tick = 0;
    for (int k = 0; k < 6; ++k) {
        const QModelIndex index = table->model()->index(1 + k % 3, LaunchRowsModel::IncludeColumn);
        const QPoint at = table->visualRect(index).center();
        Bench::FrameWatch frame(host.window);
        tick = std::max(tick, turnsOf([&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at); }));
        if (k == 0)
            figures.tickFrame.append(frame.frameMs());
    }
    figures.tick.append(tick);
    figures.ticked = figures.ticked && includedCount(*store) == rows;

    // Select-all: every row cleared, then every row ticked again.
    double select = turnsOf([&] { QTest::mouseClick(selectAll, Qt::LeftButton); });
    figures.selected = figures.selected && includedCount(*store) == 0;
    select = std::max(select, turnsOf([&] { QTest::mouseClick(selectAll, Qt::LeftButton); }));
    figures.selected = figures.selected && includedCount(*store) == rows;
    figures.selectAll.append(select);

    // A reload of the rows on show.
    figures.reload.append(turnsOf([&] { spawn(store->reload({}), "bench.reload"); }));
    figures.reloaded = figures.reloaded && !store->loading() && int(store->rows().size()) == rows
        && includedCount(*store) == rows;

    // A submit of 40 rows: every row cleared, 40 ticked (not measured),
    // then the footer's button.
    QTest::mouseClick(selectAll, Qt::LeftButton);
    for (int i = 0; i < kSubmitRows; ++i)
        store->toggleIncluded(store->rows().at(i * (rows / kSubmitRows)).copyId);
    Bench::settle(200);
    figures.submit.append(turnsOf([&] { QTest::mouseClick(submit, Qt::LeftButton); }));
    const int done = int(std::count_if(store->rows().cbegin(), store->rows().cend(),
                                       [](const VideoLaunchStore::Row &row) { return row.submit.isDone(); }));
    figures.submitted = figures.submitted && !store->submitting() && done == kSubmitRows;

    delete view;
    host.cleared();
    store.reset();
    Bench::settle(100);
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    const QList<int> sizes = Bench::sizesOrDefaults(argc, argv, {200, 2000});
    Bench::printLoad("at the start");
    Bench::Report report;
    Bench::HostWindow host(QSize(1280, 800));
    QHash<int, Figures> measured;
    for (int run = 0; run < kRuns; ++run) {
        for (const int rows : sizes) {
            Figures &f = measured[rows];
            runOnce(host, rows, f);
            Bench::settle(300);
            f.idle.append(Bench::idleLoopGap(500));
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("run %d at %d rows: tick %.1f (frame %.1f), select-all %.1f, reload %.1f, submit %.1f, "
                            "idle %.1f ms\n",
                            run, rows, f.tick.value(run), f.tickFrame.value(run), f.selectAll.value(run),
                            f.reload.value(run), f.submit.value(run), f.idle.value(run));
            std::fflush(stdout);
        }
    }

    Bench::printLoad("at the end");
    for (const int rows : sizes) {
        const Figures &f = measured[rows];
        const QByteArray n = QByteArray::number(rows);
        report.check(QByteArray("tab shown with " + n + " rows, every one ticked").constData(), f.shown);
        report.check(QByteArray("ticks, select-all, reload and submit did their work (" + n + " rows)").constData(),
                     f.ticked && f.selected && f.reloaded && f.submitted);
        report.info(QByteArray("tick to its frame on screen, " + n + " rows").constData(), f.tickFrame);
        report.turn(QByteArray("tick, " + n + " rows").constData(), f.tick, f.idle, kTurnTargetMs);
        report.turn(QByteArray("select-all, " + n + " rows").constData(), f.selectAll, f.idle, kTurnTargetMs);
        report.turn(QByteArray("reload, " + n + " rows").constData(), f.reload, f.idle, kTurnTargetMs);
        report.turn(QByteArray("submit of 40 rows, " + n + " rows").constData(), f.submit, f.idle, kTurnTargetMs);
    }
    if (sizes.size() >= 2) {
        const int small = *std::min_element(sizes.cbegin(), sizes.cend());
        const int large = *std::max_element(sizes.cbegin(), sizes.cend());
        const Figures &a = measured[small];
        const Figures &b = measured[large];
        // The median over idle at the largest size less the one at the
        // smallest.
        const auto above = [&](QList<double> Figures::*figure) {
            return QList<double>{Bench::median(Bench::overIdle(b.*figure, b.idle))
                                 - Bench::median(Bench::overIdle(a.*figure, a.idle))};
        };
        const QByteArray pair = QByteArray::number(large) + " rows above " + QByteArray::number(small);
        report.time(QByteArray("tick at " + pair + " (flat in n; over idle)").constData(), above(&Figures::tick), kFlatMs);
        report.time(QByteArray("select-all at " + pair + " (flat in n; over idle)").constData(),
                    above(&Figures::selectAll), kFlatMs);
        // A reload builds every row in one turn (the store's own arithmetic
        // for each copy, bench_video_launch): shown, judged only by its turn.
        report.info(QByteArray("reload at " + pair + " (over idle)").constData(), above(&Figures::reload));
        report.time(QByteArray("submit at " + pair + " (flat in n; over idle)").constData(), above(&Figures::submit),
                    kFlatMs);
    }
    return report.finish();
}
