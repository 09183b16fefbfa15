// The task board's list poll, on the private X server (BenchApplication.h),
// against the loopback server (on a thread of its own, so serving is not the
// window's work) through the HTTP video service, all on the wall clock, five
// runs (median and worst; the first run counts too). Each run shows a board
// of 50 tasks and one of 1,000 (50 a page; 1,000 is the board's cap of 20
// pages) in a window already on screen, each with a store of its own:
// - the first listing: the board is made (which starts its polling) and
//   shown, its first page held by the server until the empty board is on
//   screen and still; from the page's release to the first frame on screen
//   after the rows were published, shown; its longest main-thread turn until
//   the window is still (the first task selected, its status read waiting):
//   at most 16 ms over the same run's idle loop;
// - then the first task's status: from its release to the window still,
//   the longest turn at most 16 ms over idle (the detail pane's first
//   filling, not the list's; the same at every size);
// - five polls that change nothing, each from the list loop's wake-up until
//   the window is still: every turn at most 16 ms over idle, and flat in the
//   number of tasks (each run's median at 1,000 at most 2 ms above its
//   median at 50, judged by the worst run); such a poll publishes nothing;
// - a poll that changes one task (a row on screen gets one more segment
//   done, its status line one more line): its longest turn at most 16 ms
//   over idle and flat in the number of tasks (each run's turn over idle at
//   1,000 at most 2 ms above that at 50, judged by the worst run); the row
//   shows it, told as that row alone (no reset, no other row), the order
//   and the selection kept;
// - then a status poll of the selected task (running, six segments) that
//   finishes one of its segments, from the status loop's wake-up until the
//   window is still: its longest turn at most 16 ms over idle; the detail
//   pane shows it with the cards it had.
// The loops' waits run on a fake clock the benchmark moves on to the loop's
// wake-up, from a turn of its own, as the wake-up of a real wait comes; the
// selected task's status loop is kept asleep until its own poll (the list
// loop then sleeps far past it). Exits 1 when a target is missed.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "board/BoardBatchColumn.h"
#include "board/BoardSegmentCard.h"
#include "board/BoardTaskList.h"
#include "board/BoardTexts.h"
#include "board/BoardView.h"
#include "board/VideoBoardStore.h"
#include "client/APIClient.h"
#include "client/ChargeLedger.h"
#include "client/ClientErrorReporter.h"
#include "credits/BalanceCenter.h"
#include "support/FakeClock.h"
#include "support/TestServer.h"
#include "ui/Chip.h"
#include "videoservice/HTTPVideoService.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kRuns = 5;
constexpr int kQuietPolls = 5;
constexpr double kTurnTargetMs = 16.0;
constexpr double kFlatTargetMs = 2.0;
// The row a changing poll changes: generating, on screen, not the selected
// one.
constexpr int kChangedRow = 4;

const QString kTasksPath = QStringLiteral("/api/v1/video/task/list");
const QString kStatusPath = QStringLiteral("/api/v1/video/task/status");
const QString kBatchesPath = QStringLiteral("/api/v1/video/batch/list");

// Tasks of a batch at every stage, as a long-running batch has them.
QJsonObject taskRow(int i, qint64 extraDone = 0)
{
    static const char *const statuses[] = {"generating", "awaiting_composite", "settled", "pending",
                                           "generating", "failed", "composing", "generating"};
    const QString status = QString::fromLatin1(statuses[i % 8]);
    const qint64 total = 4 + i % 5;
    qint64 done = status == QLatin1String("generating") ? (i % total) : total;
    if (status == QLatin1String("pending") || status == QLatin1String("failed"))
        done = 0;
    return QJsonObject{{QStringLiteral("id"), i + 1},
                       {QStringLiteral("task_id"), QString::number(700000 + i)},
                       {QStringLiteral("title"), QStringLiteral("春季新品口播第%1条 · 门店探访").arg(i + 1)},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("total_count"), total},
                       {QStringLiteral("done_count"), std::min(total, done + extraDone)},
                       {QStringLiteral("estimated_seconds"), 30 + i % 40},
                       {QStringLiteral("created_at"), QStringLiteral("2024-05-01 10:00:00")},
                       {QStringLiteral("eta_min"), 3},
                       {QStringLiteral("cost_pre_charged"), 300},
                       {QStringLiteral("error_msg"), status == QLatin1String("failed") ? QStringLiteral("素材无法识别") : QString()},
                       {QStringLiteral("refunded_tokens"), status == QLatin1String("failed") ? 300 : 0},
                       {QStringLiteral("tpa_id"), 1 + i % 40},
                       {QStringLiteral("nickname"), QStringLiteral("测试账号 %1").arg(1 + i % 40)},
                       {QStringLiteral("batch_id"), 7},
                       {QStringLiteral("batch_name"), QStringLiteral("五月批次")}};
}

constexpr int kSegments = 6;

// The selected task's status, running: its first `done` segments finished,
// the rest waiting (no segment is drawn moving, so the window comes to
// rest).
QJsonObject selectedStatus(int done)
{
    QJsonArray segments;
    for (int s = 0; s < kSegments; ++s) {
        const bool finished = s < done;
        segments.append(QJsonObject{{QStringLiteral("seg_index"), s},
                                    {QStringLiteral("status"), finished ? QStringLiteral("succeeded") : QStringLiteral("pending")},
                                    {QStringLiteral("regen_count"), 0}, {QStringLiteral("discarded"), false},
                                    {QStringLiteral("duration_sec"), finished ? 6 : 0},
                                    {QStringLiteral("line"), QStringLiteral("第%1段口播:今天带大家逛逛门店的新品区").arg(s + 1)}});
    }
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("generating")},
                       {QStringLiteral("segments"), segments}};
}
constexpr int kDoneBefore = 3;

QString queryValue(const TestServer::RecordedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(name, QUrl::FullyDecoded);
}

// What one board of one size measured in one run.
struct SizeRun
{
    double idle = 0;
    double firstFrameMs = -1;
    double firstTurn = 0;
    double detailTurn = 0;
    QList<double> quietTurns;
    double changeTurn = 0;
    double changeFrameMs = -1;
    bool quietPublishedNothing = true;
    bool changeShown = false;
    bool changeOneRow = false;
    double statusTurn = 0;
    bool statusShown = false;
    bool statusCardsKept = false;
};

// The list loop's wake-up, on a turn of its own (as a real wait's timer
// comes), and the poll it starts, to the loop's next wait; then every turn
// until the window is still. The longest turn of it all (ms).
double pollOnce(FakeClock &clock, VideoBoardStore &store, const std::function<bool()> &shown = {})
{
    Bench::TurnMeter meter;
    const qint64 wakeAt = clock.elapsedMs() + store.listIntervalMs();
    meter.start();
    bool woken = false;
    QTimer::singleShot(0, &meter, [&] {
        clock.advance(store.listIntervalMs());
        woken = true;
    });
    // Polled again: the loop waits for its next wake-up past this one.
    const auto sleepingAgain = [&] { return woken && clock.nextDeadlineMs() > wakeAt; };
    Bench::runUntil([&] { return sleepingAgain() && (!shown || shown()); }, 30000);
    Bench::runUntilStill(meter);
    return meter.stop();
}

// The loopback back-end, on a thread of its own: what it serves is touched
// there only (onServer).
struct Backend
{
    std::function<void(const std::function<void()> &)> onServer;
    TestServer *server = nullptr;
    QJsonArray rows;
    QJsonObject status; // the selected task's
    // Task list reads, status reads wait for releaseHeld().
    bool holdTasks = false;
    bool holdStatus = false;
};

SizeRun measureSize(int n, Backend &backend, std::shared_ptr<HTTPVideoService> service, Bench::HostWindow &host)
{
    SizeRun run;
    TestServer &server = *backend.server;
    QJsonArray &rows = backend.rows;
    const auto &onServer = backend.onServer;
    onServer([&] {
        rows = QJsonArray();
        for (int i = 0; i < n; ++i)
            rows.append(taskRow(i));
        backend.status = selectedStatus(kDoneBefore);
        server.clear();
        backend.holdTasks = true;
        backend.holdStatus = true;
    });
    FakeClock clock;
    BalanceCenter balance(&clock);
    // No charged request of unknown outcome: a ledger kept in memory.
    ChargeLedger ledger{QString()};
    VideoBoardStore store(service, &clock, balance, ledger);
    // Only the list loop's wake-ups are measured.
    store.setStatusIntervalMs(24LL * 3600 * 1000);

    BoardView::Context context;
    context.store = &store;
    context.payService = [] { return std::shared_ptr<PayService>(); };
    context.pickExportURL = [](const QString &) { return std::optional<QUrl>(); };
    context.player = [](const VideoPlayTarget &, QWidget *parent) { return new QDialog(parent); };
    context.clock = &clock;
    context.scriptedMode = false;

    run.idle = Bench::idleLoopGap(300);

    // The board is made (its polling starts) and shown, empty: its first
    // page waits on the server.
    auto *view = new BoardView(context);
    host.place(view);
    int held = 0;
    Bench::runUntil([&] {
        onServer([&] { held = server.heldCount(); });
        return held > 0;
    }, 30000);
    {
        Bench::TurnMeter settling;
        settling.start();
        Bench::runUntilStill(settling);
    }

    // The first listing: the page answered, the rest read, the rows shown
    // and the first task selected (its status read waits on the server).
    Bench::TurnMeter meter;
    Bench::FrameWatch watch(host.window);
    QElapsedTimer since;
    bool listed = false;
    QObject::connect(&store, &VideoBoardStore::tasksChanged, view, [&] {
        if (!listed && store.tasks().size() == n) {
            listed = true;
            watch.restart();
        }
    });
    watch.onFrame = [&] {
        if (listed && run.firstFrameMs < 0)
            run.firstFrameMs = double(since.nsecsElapsed()) / 1e6;
    };
    meter.start();
    since.start();
    onServer([&] {
        backend.holdTasks = false;
        server.releaseHeld();
    });
    Bench::runUntil([&] {
        onServer([&] { held = server.heldCount(); });
        return run.firstFrameMs >= 0 && held > 0;
    }, 30000);
    Bench::runUntilStill(meter);
    run.firstTurn = meter.stop();
    watch.onFrame = {};

    // The first task's status answered and shown.
    Bench::TurnMeter detailMeter;
    detailMeter.start();
    onServer([&] {
        backend.holdStatus = false;
        server.releaseHeld();
    });
    Bench::runUntil([&] { return store.detail().has_value(); }, 30000);
    Bench::runUntilStill(detailMeter);
    run.detailTurn = detailMeter.stop();

    BoardTaskModel *model = view->batchColumn()->taskList()->taskModel();

    // Polls that change nothing.
    for (int k = 0; k < kQuietPolls; ++k) {
        QSignalSpy published(&store, &VideoBoardStore::tasksChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy rowsChanged(model, &QAbstractItemModel::dataChanged);
        run.quietTurns.append(pollOnce(clock, store));
        run.quietPublishedNothing =
            run.quietPublishedNothing && published.isEmpty() && reset.isEmpty() && rowsChanged.isEmpty();
    }

    // A poll that changes one task: one more segment of a row on screen done.
    onServer([&] { rows.replace(kChangedRow, taskRow(kChangedRow, 1)); });
    const TaskListItem expected = TaskListItem::fromJson(taskRow(kChangedRow, 1));
    Bench::FrameWatch changeWatch(host.window);
    QElapsedTimer pollSince;
    bool changed = false;
    // The frame that shows the row changed, from the loop's wake-up.
    QObject::connect(&store, &VideoBoardStore::tasksChanged, view, [&] {
        if (!changed && model->taskAt(kChangedRow) && *model->taskAt(kChangedRow) == expected) {
            changed = true;
            changeWatch.restart();
        }
    });
    changeWatch.onFrame = [&] {
        if (changed && run.changeFrameMs < 0)
            run.changeFrameMs = double(pollSince.nsecsElapsed()) / 1e6;
    };
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy rowsChanged(model, &QAbstractItemModel::dataChanged);
    // The order by task id: a copy of the rows held would make the store
    // copy them all when it changes one.
    QStringList before;
    for (const TaskListItem &task : store.tasks())
        before.append(task.taskId);
    const std::optional<QString> selected = store.selectedTaskId();
    pollSince.start();
    run.changeTurn = pollOnce(clock, store, [&] { return run.changeFrameMs >= 0; });
    run.changeShown = changed && reset.isEmpty();
    const QList<TaskListItem> after = store.tasks();
    bool sameOrder = after.size() == before.size();
    for (qsizetype i = 0; sameOrder && i < after.size(); ++i)
        sameOrder = after.at(i).taskId == before.at(i);
    run.changeOneRow = rowsChanged.size() == 1
        && rowsChanged.at(0).at(0).value<QModelIndex>().row() == kChangedRow
        && rowsChanged.at(0).at(1).value<QModelIndex>().row() == kChangedRow && sameOrder
        && store.selectedTaskId() == selected;

    // A status poll of the selected task that finishes one more segment.
    // The list loop's next wait reaches far past the status loop's.
    {
        const qint64 interval = store.listIntervalMs();
        store.setListIntervalMs(1000LL * 24 * 3600 * 365);
        const qint64 wakeAt = clock.elapsedMs() + interval;
        QTimer::singleShot(0, view, [&] { clock.advance(interval); });
        Bench::runUntil([&] { return clock.nextDeadlineMs() > wakeAt; }, 30000);
        Bench::TurnMeter settling;
        settling.start();
        Bench::runUntilStill(settling);
    }
    onServer([&] { backend.status = selectedStatus(kDoneBefore + 1); });
    const QList<BoardSegmentCard *> cardsBefore = view->findChildren<BoardSegmentCard *>();
    const QString finished = QStringLiteral("board.seg.%1.badge").arg(kDoneBefore);
    const auto finishedShown = [&] {
        const std::optional<TaskStatus> detail = store.detail();
        return detail && detail->segments.size() == kSegments
            && detail->segments.at(kDoneBefore).status == QLatin1String("succeeded");
    };
    {
        Bench::TurnMeter meter;
        const qint64 wakeAt = clock.nextDeadlineMs();
        meter.start();
        QTimer::singleShot(0, &meter, [&] { clock.advance(wakeAt - clock.elapsedMs()); });
        Bench::runUntil([&] { return clock.nextDeadlineMs() > wakeAt && finishedShown(); }, 30000);
        Bench::runUntilStill(meter);
        run.statusTurn = meter.stop();
    }
    auto *badge = view->findChild<Chip *>(finished);
    run.statusShown = finishedShown() && badge && badge->text() == segmentStatusText(store.detail()->segments.at(kDoneBefore));
    run.statusCardsKept = cardsBefore.size() == kSegments && view->findChildren<BoardSegmentCard *>() == cardsBefore;

    delete view;
    host.cleared();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::printLoad("at the start");

    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    Backend backend;
    backend.onServer = [&serverContext](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&serverContext, work, Qt::BlockingQueuedConnection);
    };
    const auto &onServer = backend.onServer;
    onServer([&backend] { backend.server = new TestServer(); });
    TestServer *serverPtr = backend.server;
    TestServer &server = *serverPtr;
    onServer([&] {
        server.setHandler([&](const TestServer::RecordedRequest &request) {
            if (request.path == kTasksPath) {
                const qsizetype index = queryValue(request, QStringLiteral("index")).toInt();
                const qsizetype size = queryValue(request, QStringLiteral("size")).toInt();
                QJsonArray page;
                for (qsizetype i = (index - 1) * size; i < std::min(backend.rows.size(), index * size); ++i)
                    page.append(backend.rows.at(i));
                TestServer::Response response = TestServer::envelope(QJsonObject{{QStringLiteral("list"), page}});
                if (backend.holdTasks)
                    response.asHeld();
                return response;
            }
            if (request.path == kStatusPath) {
                TestServer::Response response = TestServer::envelope(backend.status);
                if (backend.holdStatus)
                    response.asHeld();
                return response;
            }
            if (request.path == kBatchesPath)
                return TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray()}});
            return TestServer::Response::make(404);
        });
    });

    QNetworkAccessManager network;
    ClientErrorReporter reporter{&Clock::system(), false};
    APIClient client(server.baseUrl(), &network, &reporter, &Clock::system());
    auto service = std::make_shared<HTTPVideoService>(client);
    Bench::HostWindow host(QSize(1200, 800));

    const QList<int> sizes = Bench::sizesOrDefaults(argc, argv, {50, 1000});
    QHash<int, QList<SizeRun>> measured;
    for (int run = 0; run < kRuns; ++run) {
        for (const int n : sizes) {
            measured[n].append(measureSize(n, backend, service, host));
            const SizeRun &last = measured[n].constLast();
            std::printf("run %d, %d tasks: first listing %.1f ms to the frame, longest turn %.1f ms (idle %.1f); "
                        "first status %.1f ms; quiet polls longest %.1f ms; one change %.1f ms, frame %.1f ms; "
                        "status poll finishing a segment %.1f ms\n",
                        run, n, last.firstFrameMs, last.firstTurn, last.idle, last.detailTurn,
                        Bench::worst(last.quietTurns), last.changeTurn, last.changeFrameMs, last.statusTurn);
            std::fflush(stdout);
        }
    }

    Bench::printLoad("at the end");
    Bench::Report report;
    bool quietNothing = true;
    bool changeShown = true;
    bool changeOneRow = true;
    bool statusShown = true;
    bool statusCardsKept = true;
    for (const int n : sizes) {
        QList<double> idle, firstFrame, firstTurn, detailTurn, quietTurn, quietIdle, changeTurn, changeFrame, statusTurn;
        for (const SizeRun &r : measured.value(n)) {
            idle.append(r.idle);
            firstFrame.append(r.firstFrameMs);
            firstTurn.append(r.firstTurn);
            detailTurn.append(r.detailTurn);
            for (const double turn : r.quietTurns) {
                quietTurn.append(turn);
                quietIdle.append(r.idle);
            }
            changeTurn.append(r.changeTurn);
            changeFrame.append(r.changeFrameMs);
            quietNothing = quietNothing && r.quietPublishedNothing;
            changeShown = changeShown && r.changeShown;
            changeOneRow = changeOneRow && r.changeOneRow;
            statusTurn.append(r.statusTurn);
            statusShown = statusShown && r.statusShown;
            statusCardsKept = statusCardsKept && r.statusCardsKept;
        }
        const auto label = [n](const char *what) {
            return QStringLiteral("board of %1 tasks: %2").arg(n).arg(QString::fromUtf8(what)).toUtf8();
        };
        report.info(label("first listing to the frame").constData(), firstFrame);
        report.turn(label("first listing").constData(), firstTurn, idle, kTurnTargetMs);
        report.turn(label("first task's status shown").constData(), detailTurn, idle, kTurnTargetMs);
        report.turn(label("poll that changes nothing").constData(), quietTurn, quietIdle, kTurnTargetMs);
        report.turn(label("poll that changes one task").constData(), changeTurn, idle, kTurnTargetMs);
        report.info(label("poll that changes one task, to the frame").constData(), changeFrame);
        report.turn(label("status poll that finishes one segment of the selected task").constData(), statusTurn, idle,
                    kTurnTargetMs);
    }
    if (sizes.size() >= 2) {
        // Per run: the median quiet poll over idle at the largest size less
        // that at the smallest.
        const int small = sizes.first();
        const int large = sizes.last();
        QList<double> flatness;
        for (int run = 0; run < kRuns; ++run) {
            const SizeRun &a = measured.value(small).at(run);
            const SizeRun &b = measured.value(large).at(run);
            QList<double> overA, overB;
            for (const double turn : a.quietTurns)
                overA.append(turn - a.idle);
            for (const double turn : b.quietTurns)
                overB.append(turn - b.idle);
            flatness.append(Bench::median(overB) - Bench::median(overA));
        }
        const QByteArray label =
            QStringLiteral("poll that changes nothing at %1 tasks above the one at %2 (flat in n)").arg(large).arg(small).toUtf8();
        report.time(label.constData(), flatness, kFlatTargetMs);
        // Per run: the poll that changes one task, over idle, at the largest
        // size less that at the smallest.
        QList<double> changeFlatness;
        for (int run = 0; run < kRuns; ++run) {
            const SizeRun &a = measured.value(small).at(run);
            const SizeRun &b = measured.value(large).at(run);
            changeFlatness.append((b.changeTurn - b.idle) - (a.changeTurn - a.idle));
        }
        const QByteArray changeLabel =
            QStringLiteral("poll that changes one task at %1 tasks above the one at %2 (flat in n)").arg(large).arg(small).toUtf8();
        report.time(changeLabel.constData(), changeFlatness, kFlatTargetMs);
    }
    report.check("polls that change nothing publish nothing (no list change, no model reset, no row change)",
                 quietNothing);
    report.check("a poll that changes one task shows it without resetting the list", changeShown);
    report.check("a poll that changes one task tells that row alone, the order and the selection kept", changeOneRow);
    report.check("a status poll that finishes one segment shows it", statusShown);
    report.check("a status poll that finishes one segment keeps the cards it had", statusCardsKept);

    onServer([serverPtr] { delete serverPtr; });
    serverThread.quit();
    serverThread.wait();
    return report.finish();
}
