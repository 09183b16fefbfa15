/*
 * Polls the board's task list and the selected task's status, publishes what it reads, and hands
 * the user's actions to BoardActions. The list loop runs through readTasks into setTasks, and the
 * status loop through readStatus into setDetail; readStatus also passes the answer to the actions,
 * which look there for the outcome of a lost request. Selection, batch or a newer read can change
 * during a co_await, so a result is checked against a cancel token, a generation, an order ticket
 * or the captured id before it is published. Code that goes on to use members after a co_await
 * tests the lifetime guard first, since the store may be gone by then. m_running must be true
 * before either loop is started.
 */
#include "board/VideoBoardStore.h"

#include "board/BoardActions.h"
#include "board/BoardNavigation.h"
#include "client/APIError.h"
#include "client/FetchAllPages.h"
#include "client/Graphemes.h"
#include "client/OnWorker.h"
#include "client/PublishValue.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videoservice/VideoService.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kMaxBatchNameScalars = 32;
// A read of more rows than two pages lets them go on a worker.
constexpr qsizetype kRowsFreedAtOnce = 100;

// Decides when polling ends: readStatus turns this into keep = false. A status outside these
// three, "composing" or an unfamiliar one, goes on being polled.
bool isEndState(const QString &status)
{
    return statusIn(status, {"settled", "failed", "cancelled"});
}

// An exception_ptr rather than a throw, so an answer that arrived but does not add up takes the
// same path as a request that failed.
std::exception_ptr decodeFailure()
{
    return std::make_exception_ptr(APIError::decode());
}

} // namespace

// Measures the trimmed text, so callers must also send the trimmed text, as commitRename does.
std::optional<QString> batchNameError(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("批次名不能为空");
    // Counts scalars, not QString's UTF-16 units: an emoji stored as a surrogate pair counts once.
    // 32 scalars pass, 33 are refused.
    if (scalarCount(trimmed) > kMaxBatchNameScalars)
        return QStringLiteral("批次名不能超过 ") + QString::number(kMaxBatchNameScalars) + QStringLiteral(" 个字");
    return std::nullopt;
}

// The balance is kept as a plain pointer and not owned, so it must outlive the store. m_actions is
// the last member declared: it is built when the others exist and destroyed before them, which
// matters because it is given a reference to this store.
VideoBoardStore::VideoBoardStore(std::shared_ptr<VideoService> video, Clock *clock, BalanceCenter &balance,
                                 ChargeLedger &ledger, QObject *parent)
    : QObject(parent)
    , m_video(std::move(video))
    , m_clock(Clock::required(clock, "VideoBoardStore"))
    , m_balance(&balance)
    , m_actions(std::make_unique<BoardActions>(*this, StepKey(), ledger))
{
}

VideoBoardStore::~VideoBoardStore()
{
    // Ended before the cancels below, so a coroutine they wake already finds its guard false and
    // leaves the members alone.
    m_lifetime.end();
    if (m_listLoop)
        m_listLoop->cancel();
    if (m_statusLoop)
        m_statusLoop->cancel();
    m_selectionToken.cancel();
}

// ---- published state ----

VideoBoardStore::TasksCompared VideoBoardStore::compareTasks(const QList<TaskListItem> &held,
                                                             const QList<TaskListItem> &read)
{
    // Static and working on its arguments alone, so readTasks can run it on a worker. With A, B, C
    // held, a read of A, B, C where B differs gives sameOrder and changedRows {1}; a read of B, A,
    // C gives sameOrder false and no changed rows.
    TasksCompared compared;
    compared.estimateFits = compositeAllEstimate(read).has_value();
    // The sizes are compared first because std::equal is given no end for the held rows and would
    // run past a shorter list.
    compared.sameOrder = read.size() == held.size()
        && std::equal(read.cbegin(), read.cend(), held.cbegin(),
                      [](const TaskListItem &a, const TaskListItem &b) { return a.taskId == b.taskId; });
    if (compared.sameOrder) {
        for (qsizetype i = 0; i < read.size(); ++i) {
            if (!(read.at(i) == held.at(i)))
                compared.changedRows.append(i);
        }
    }
    return compared;
}

const BoardTally &VideoBoardStore::tally() const
{
    // Computed on first use and kept until the tasks, the selection or the detail is set again.
    // The returned reference points into that cache, so it should not be held across such a
    // change.
    if (!m_tally)
        m_tally = tallyBoard(facts());
    return *m_tally;
}

void VideoBoardStore::setTasks(QList<TaskListItem> tasks, const TasksCompared *known)
{
    // The same tasks in the same order: only the rows that differ are
    // replaced (the others go on sharing their texts with what the views
    // copied), and a read that finds what is held changes nothing.
    TasksCompared compared;
    // Without a comparison from the worker the rows are compared here, on the calling thread. A
    // given one must describe m_tasks as it is now, since its row numbers are used as indexes into
    // it.
    if (!known) {
        compared = compareTasks(m_tasks, tasks);
        known = &compared;
    }
    if (!known->sameOrder) {
        m_tasks = std::move(tasks);
        // The tally and the change record are updated before the signal, so a slot that asks for
        // either sees the new list.
        m_tally.reset();
        m_lastTasksChange = {m_lastTasksChange.number + 1, std::nullopt};
        Q_EMIT tasksChanged();
        return;
    }
    if (known->changedRows.isEmpty())
        return;
    // Copied: the read's list is shared with its reader, and taking a row
    // from it would copy all its rows first.
    for (const qsizetype i : known->changedRows)
        m_tasks[i] = tasks.at(i);
    m_tally.reset();
    m_lastTasksChange = {m_lastTasksChange.number + 1, known->changedRows};
    Q_EMIT tasksChanged();
}

void VideoBoardStore::setSelectedTaskId(std::optional<QString> taskId)
{
    // Dropped before the write, so a slot that asks for the tally on the signal does not get one
    // counted for the previous selection.
    m_tally.reset();
    writeValue(this, &VideoBoardStore::selectedTaskIdChanged, m_selectedTaskId, std::move(taskId));
}

void VideoBoardStore::setDetail(std::optional<TaskStatus> detail)
{
    m_tally.reset();
    writeValue(this, &VideoBoardStore::detailChanged, m_detail, std::move(detail));
}

void VideoBoardStore::setActionError(std::optional<QString> text)
{
    writeValue(this, &VideoBoardStore::actionErrorChanged, m_actionError, std::move(text));
}

void VideoBoardStore::dismissActionError()
{
    setActionError(std::nullopt);
    setLastFailedAction(std::nullopt);
}

void VideoBoardStore::setSyncError(std::optional<QString> text)
{
    writeValue(this, &VideoBoardStore::syncErrorChanged, m_syncError, std::move(text));
}

void VideoBoardStore::setNotice(std::optional<QString> text)
{
    writeValue(this, &VideoBoardStore::noticeChanged, m_notice, std::move(text));
}

void VideoBoardStore::setFocusSegIndex(qint64 segIndex)
{
    writeValue(this, &VideoBoardStore::focusSegIndexChanged, m_focusSegIndex, segIndex);
}

void VideoBoardStore::setBatches(QList<BatchItem> batches)
{
    writeValue(this, &VideoBoardStore::batchesChanged, m_batches, std::move(batches));
}

void VideoBoardStore::setSelectedBatchId(quint64 batchId)
{
    writeValue(this, &VideoBoardStore::selectedBatchIdChanged, m_selectedBatchId, batchId);
}

void VideoBoardStore::setRenamingBatchId(std::optional<quint64> batchId)
{
    writeValue(this, &VideoBoardStore::renamingBatchIdChanged, m_renamingBatchId, batchId);
}

void VideoBoardStore::setBusy(bool busy)
{
    writeValue(this, &VideoBoardStore::busyChanged, m_busy, busy);
}

void VideoBoardStore::setComposingStalled(bool stalled)
{
    writeValue(this, &VideoBoardStore::composingStalledChanged, m_composingStalled, stalled);
}

void VideoBoardStore::setLastFailedAction(std::optional<FailedAction> action)
{
    writeValue(this, &VideoBoardStore::lastFailedActionChanged, m_lastFailedAction, std::move(action));
}

// ---- loops ----

void VideoBoardStore::start()
{
    if (m_running)
        return;
    // Set before the loops start: restartStatusLoop starts nothing, and runListLoop ends at once,
    // while this is false.
    m_running = true;
    startListLoop();
    // Reads at once when a task is selected. With no selection it starts nothing, and the list
    // loop's first read selects a task and starts the status loop itself.
    restartStatusLoop(false, true);
    spawn(loadBatches(), "VideoBoardStore.loadBatches");
}

void VideoBoardStore::stop()
{
    m_running = false;
    // The cancelled token is what ends the old loop if start() follows quickly, as m_running is
    // then true again. Resetting it lets startListLoop begin a new one.
    if (m_listLoop) {
        m_listLoop->cancel();
        m_listLoop.reset();
    }
    ++m_statusGeneration;
    if (m_statusLoop) {
        m_statusLoop->cancel();
        m_statusLoop.reset();
    }
}

void VideoBoardStore::screenShown()
{
    ++m_screens;
    start();
}

void VideoBoardStore::screenGone()
{
    // An extra call at zero is ignored and does not stop loops that start() began directly, as
    // start() and stop() leave the count alone.
    if (m_screens > 0 && --m_screens == 0)
        stop();
}

void VideoBoardStore::startListLoop()
{
    if (m_listLoop)
        return;
    // The loop and m_listLoop hold copies of one token, which is how stop() reaches the coroutine.
    // An engaged m_listLoop also means that a loop exists.
    const CancelToken token;
    m_listLoop = token;
    spawn(runListLoop(token), "VideoBoardStore.listLoop");
}

QCoro::Task<void> VideoBoardStore::runListLoop(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    while (true) {
        // The guard is tested first so that m_running, a member, is not read after the store has
        // gone.
        if (!alive || token.isCancelled() || !m_running)
            co_return;
        co_await refreshTasksWith(token);
        if (!alive || token.isCancelled())
            co_return;
        // The interval is read anew for each sleep, so a changed setting counts from the next one.
        // The floor of 1 ms keeps a zero or negative setting from spinning. A failed read ends up
        // here too and is tried again after the usual pause.
        co_await sleepFor(std::max<qint64>(m_listIntervalMs, 1), token, m_clock);
        if (!alive)
            co_return;
    }
}

// Ends the present status loop in every case and starts another only while running, with polling
// wanted and a task selected. afterFetch says that the caller has just read the status, so the new
// loop sleeps before its first read instead of repeating it.
void VideoBoardStore::restartStatusLoop(bool afterFetch, bool keepPolling)
{
    // Raised even when no loop follows, so that a loop still suspended finds its number outdated
    // and quits.
    const quint64 generation = ++m_statusGeneration;
    if (m_statusLoop) {
        m_statusLoop->cancel();
        m_statusLoop.reset();
    }
    if (!m_running || !keepPolling || !m_selectedTaskId)
        return;
    const CancelToken token;
    m_statusLoop = token;
    spawn(runStatusLoop(generation, *m_selectedTaskId, afterFetch, token), "VideoBoardStore.statusLoop");
}

QCoro::Task<void> VideoBoardStore::runStatusLoop(quint64 generation, QString taskId, bool afterFetch,
                                                 CancelToken token)
{
    const auto alive = m_lifetime.guard();
    if (!alive || token.isCancelled() || !m_running || m_statusGeneration != generation)
        co_return;
    // Stays true when the caller did the first read: a loop is started only if that read said to
    // go on.
    bool keep = true;
    if (!afterFetch) {
        const StatusRead read = co_await readStatus(taskId, token);
        if (!alive)
            co_return;
        keep = read.keep;
    }
    while (true) {
        if (token.isCancelled() || m_statusGeneration != generation)
            co_return;
        // Reached only with the generation still current, so the token reset here is this loop's
        // own and not that of a successor.
        if (!keep) {
            m_statusLoop.reset();
            co_return;
        }
        co_await sleepFor(std::max<qint64>(m_statusIntervalMs, 1), token, m_clock);
        if (!alive || token.isCancelled() || !m_running || m_statusGeneration != generation)
            co_return;
        const StatusRead read = co_await readStatus(taskId, token);
        if (!alive)
            co_return;
        keep = read.keep;
    }
}

// ---- loading ----

QCoro::Task<void> VideoBoardStore::loadBatches()
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<VideoService> video = m_video;
    // Taken before the request goes out, so reads rank by when they began. A slow answer from an
    // earlier read cannot replace the list of a later one.
    const NewestWins::Ticket ticket = m_batchesOrder.start();
    QList<BatchItem> batches;
    bool ok = true;
    ++m_batchReads;
    try {
        QList<BatchItem> answer = co_await video->listBatches(1, kBatchListSize, m_lifetime.token());
        // The first page alone, never more than asked for.
        batches = boundPage(std::move(answer), int(kBatchListSize)).items;
    } catch (...) {
        ok = false;
    }
    if (!alive)
        co_return;
    // Counted down before the newest check, so an overtaken read is no longer counted as pending;
    // commitRename relies on this number.
    --m_batchReads;
    if (!m_batchesOrder.isNewest(ticket))
        co_return;
    // A failed read keeps the batches held and sets no error text, but still signals. Slots must
    // not take batchesChanged as proof that the list differs.
    if (ok)
        setBatches(std::move(batches));
    else
        Q_EMIT batchesChanged();
}

QCoro::Task<void> VideoBoardStore::refreshTasks()
{
    // Uses the lifetime token, so unlike the list loop's reads this one is not cancelled by
    // stop().
    return refreshTasksWith(m_lifetime.token());
}

QCoro::Task<void> VideoBoardStore::refreshTasksWith(CancelToken token)
{
    std::optional<QList<TaskListItem>> read = co_await readTasks(std::move(token));
    // The rows read that the board did not take (all but those that
    // changed) are a long list's worth of texts to free: not in the
    // window's turn.
    if (read)
        letGoOnWorker(std::move(*read), kRowsFreedAtOnce);
}

// Gathers the pages, compares them with the rows held on a worker, then publishes and, if nothing
// is selected, selects the first task. A failure on one page drops the pages before it, so a
// partial list is never published.
QCoro::Task<std::optional<QList<TaskListItem>>> VideoBoardStore::readTasks(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<VideoService> video = m_video;
    // Captured once: the pages are asked for with this id, and after the waits it is compared with
    // the selection to find rows of a batch the user has left.
    const quint64 batchId = m_selectedBatchId;
    const int pageSize = std::max(1, m_pageSize);
    const NewestWins::Ticket ticket = m_listOrder.start();
    QList<TaskListItem> items;
    QSet<QString> seen;
    std::exception_ptr error;
    try {
        for (int page = 1; page <= kMaxTaskPages; ++page) {
            QList<TaskListItem> answer = co_await video->listBatchTasks(page, pageSize, batchId, token);
            if (!alive)
                co_return std::nullopt;
            const BoundedPage<TaskListItem> kept = boundPage(std::move(answer), pageSize);
            // Rows that shifted between page reads come once.
            for (const TaskListItem &item : kept.items) {
                // If a new task pushes the last row of page 1 to the top of page 2 between the two
                // requests, that row arrives twice. The first copy is kept, which keeps task ids
                // unique in the list.
                if (!seen.contains(item.taskId)) {
                    seen.insert(item.taskId);
                    items.append(item);
                }
            }
            if (!kept.leadsOn)
                break;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // A cancelled read leaves here without an error text, so leaving the board does not raise a
    // sync banner.
    if (!alive || isCancellation(error))
        co_return std::nullopt;
    // Made for another batch: stale.
    if (batchId != m_selectedBatchId)
        co_return std::nullopt;
    // What the rows read change is worked out on a worker: a long list
    // compared row by row would hold the window's turn (a millisecond a
    // thousand tasks). The comparison holds for the rows held only if they
    // are still the same list when it comes back.
    std::optional<TasksCompared> compared;
    if (!error) {
        // This copy shares its storage with m_tasks, and that makes the pointer test below
        // reliable. While it is held, a write to m_tasks must move to new storage, and the old
        // address cannot be reused. Equal addresses and sizes therefore mean unchanged rows;
        // otherwise the comparison is dropped and setTasks makes its own.
        QList<TaskListItem> held = m_tasks;
        // The ids seen go with it: a thousand of them are a thousand texts
        // to free.
        auto compare = [held, items, seen = std::exchange(seen, {})]() mutable {
            TasksCompared found = compareTasks(held, items);
            // Let go here, before the caller resumes: a hold left on the rows
            // held would make their next change copy them all.
            held = QList<TaskListItem>();
            items = QList<TaskListItem>();
            seen = QSet<QString>();
            return found;
        };
        TasksCompared found = co_await runOnWorker(std::move(compare));
        if (!alive)
            co_return std::nullopt;
        // Tested again because the batch can also change while the worker compares.
        if (batchId != m_selectedBatchId)
            co_return std::nullopt;
        // The rows must add up: a batch estimate that overflows fails the read.
        if (!found.estimateFits)
            error = decodeFailure();
        else if (m_tasks.constData() == held.constData() && m_tasks.size() == held.size())
            compared = std::move(found);
        // Let go before the rows held change, which would copy them all.
        held = QList<TaskListItem>();
    }
    // Overtaken by a newer read: that one publishes, these rows are only returned.
    if (!m_listOrder.isNewest(ticket))
        co_return error ? std::nullopt : std::optional<QList<TaskListItem>>(items);
    // Only the newest read gets this far, so the failure of an overtaken read is not shown. The
    // rows held stay on the board.
    if (error) {
        setSyncError(apiErrorText(error));
        co_return std::nullopt;
    }
    setTasks(items, compared ? &*compared : nullptr);
    setSyncError(std::nullopt);

    // Also how pickBatch gets its selection: resetForBatch clears it, and the first row published
    // here fills it.
    if (!m_selectedTaskId && !m_tasks.isEmpty()) {
        const QString first = m_tasks.first().taskId;
        markSelected(first);
        const StatusRead read = co_await readStatus(first, token);
        if (!alive)
            co_return std::nullopt;
        // The user may have chosen another task during the read, and that choice starts its own
        // polling.
        if (m_selectedTaskId == first)
            restartStatusLoop(true, read.keep);
    }
    co_return items;
}

QCoro::Task<bool> VideoBoardStore::loadStatus(QString taskId)
{
    const auto alive = m_lifetime.guard();
    const StatusRead read = co_await readStatus(taskId, m_lifetime.token());
    if (!alive)
        co_return false;
    co_return read.keep;
}

// Reads one status and publishes it if the task is still selected. Failures come back in the
// result instead of being thrown, and cancellation is marked apart from failure so that callers
// can tell "superseded" from "try again".
QCoro::Task<VideoBoardStore::StatusRead> VideoBoardStore::readStatus(QString taskId, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<VideoService> video = m_video;
    StatusRead read;
    TaskStatus answer;
    try {
        answer = co_await video->fetchTaskStatus(taskId, token);
    } catch (...) {
        read.error = std::current_exception();
    }
    if (!alive || isCancellation(read.error)) {
        read.cancelled = true;
        read.error = nullptr;
        co_return read;
    }
    // The ledger must add up: a regeneration count that overflows fails the read.
    if (!read.error && !ledgerOf(answer))
        read.error = decodeFailure();
    // Worked out after the wait, because the selection may have moved while the request was out.
    const bool current = m_selectedTaskId == taskId;
    if (read.error) {
        if (current)
            setSyncError(apiErrorText(read.error));
        // A failure does not end polling: the loop sleeps and tries again.
        read.keep = true;
        co_return read;
    }
    read.answer = answer;
    if (!current) {
        read.keep = false;
        // What it shows may settle a lost answer of this task.
        m_actions->sawStatus(taskId, answer);
        co_return read;
    }
    // The detail is set first because keepFocusInRange reads the segments from m_detail. The
    // actions see the answer last, once the board's own state matches it.
    setDetail(answer);
    setSyncError(std::nullopt);
    trackComposing(answer.status);
    keepFocusInRange();
    read.keep = !isEndState(answer.status);
    m_actions->sawStatus(taskId, answer);
    co_return read;
}

// Times from the first read that showed "composing" for this selection, not from when the server
// began. First seen at 10:00:00, it is not stalled at 10:23:59 (1439 s) and is stalled at 10:24:00
// (1440 s). Another status clears the start, so a later composite is timed afresh.
void VideoBoardStore::trackComposing(const QString &status)
{
    if (status != QLatin1String("composing")) {
        m_composingSince.reset();
        if (m_composingStalled)
            setComposingStalled(false);
        return;
    }
    const QDateTime now = m_clock->now();
    if (!m_composingSince)
        m_composingSince = now;
    const bool stalled = m_composingSince->secsTo(now) >= kStallSeconds;
    if (stalled != m_composingStalled)
        setComposingStalled(stalled);
}

// With focus on segment 3 and an answer holding 0, 1 and 2, focus goes to the first one in the
// answer. An answer without segments leaves the focus as it is.
void VideoBoardStore::keepFocusInRange()
{
    if (!m_detail || m_detail->segments.isEmpty())
        return;
    const QList<SegStatus> &segments = m_detail->segments;
    const bool present = std::any_of(segments.cbegin(), segments.cend(),
                                     [&](const SegStatus &s) { return s.segIndex == m_focusSegIndex; });
    if (!present)
        setFocusSegIndex(segments.first().segIndex);
}

// ---- selection ----

CancelToken VideoBoardStore::newSelectionToken()
{
    m_selectionToken.cancel();
    m_selectionToken = CancelToken();
    return m_selectionToken;
}

// Clears what belonged to the previous task: detail, focus, texts, the kept failed action and the
// composing timer. It leaves the status loop alone, so the caller must restart it; until then a
// poll of the old task finds itself not current and publishes nothing. Marking the selected task
// again changes nothing.
void VideoBoardStore::markSelected(const QString &taskId)
{
    if (m_selectedTaskId == taskId)
        return;
    // A read made for the previous selection is no longer wanted.
    newSelectionToken();
    setSelectedTaskId(taskId);
    setDetail(std::nullopt);
    setFocusSegIndex(0);
    setActionError(std::nullopt);
    setSyncError(std::nullopt);
    setNotice(std::nullopt);
    setLastFailedAction(std::nullopt);
    m_composingSince.reset();
    setComposingStalled(false);
}

QCoro::Task<void> VideoBoardStore::selectTask(QString taskId)
{
    const auto alive = m_lifetime.guard();
    markSelected(taskId);
    // Selecting the same task again also supersedes the read in flight.
    const CancelToken token = newSelectionToken();
    const StatusRead read = co_await readStatus(taskId, token);
    // A cancelled read means a later selection or the store's end took over, so starting a loop
    // here would compete with it. A failed read does go on, as its keep is true and the loop will
    // retry.
    if (!alive || read.cancelled)
        co_return;
    if (m_selectedTaskId == taskId)
        restartStatusLoop(true, read.keep);
}

// Leaves m_tasks alone, so the old batch's rows stay until a read of the new batch is published. A
// list read still out for the old batch is refused by its captured id.
void VideoBoardStore::resetForBatch(quint64 batchId)
{
    if (batchId == m_selectedBatchId)
        return;
    newSelectionToken();
    setSelectedBatchId(batchId);
    setRenamingBatchId(std::nullopt);
    setSelectedTaskId(std::nullopt);
    setDetail(std::nullopt);
    // The old batch's status loop has nothing left to poll.
    restartStatusLoop(false, false);
}

QCoro::Task<void> VideoBoardStore::pickBatch(quint64 batchId)
{
    const auto alive = m_lifetime.guard();
    resetForBatch(batchId);
    co_await refreshTasks();
    if (!alive)
        co_return;
}

QCoro::Task<void> VideoBoardStore::selectBatch(quint64 batchId)
{
    const auto alive = m_lifetime.guard();
    resetForBatch(batchId);
    co_await loadBatches();
    if (!alive)
        co_return;
    // The first task of this batch's own read, also when a newer read (the
    // list loop's) overtook it: the published rows may still be the
    // previous batch's.
    const std::optional<QList<TaskListItem>> rows = co_await readTasks(m_lifetime.token());
    if (!alive || !rows || rows->isEmpty() || m_selectedBatchId != batchId)
        co_return;
    const QString first = rows->first().taskId;
    // Often nothing is left to do, since readTasks selects the first row itself when nothing was
    // selected. This covers an overtaken read and a batch already open at another task.
    if (m_selectedTaskId != first)
        co_await selectTask(first);
}

void VideoBoardStore::moveSelection(int delta)
{
    if (m_tasks.isEmpty())
        return;
    // Also the starting point when nothing is selected or the selected task has left the list, so
    // a step of +1 then lands on the second row.
    qsizetype index = 0;
    if (m_selectedTaskId) {
        for (qsizetype i = 0; i < m_tasks.size(); ++i) {
            if (m_tasks.at(i).taskId == *m_selectedTaskId) {
                index = i;
                break;
            }
        }
    }
    // Stops at the ends instead of wrapping: in a list of 5, from row 3 a step of +4 gives 7, held
    // to 4. On the last row a further step down finds the same task and returns below.
    const qsizetype target = std::clamp<qsizetype>(index + delta, 0, m_tasks.size() - 1);
    const QString taskId = m_tasks.at(target).taskId;
    if (m_selectedTaskId == taskId)
        return;
    markSelected(taskId);
    // The new loop reads at once, so moving through the rows needs no separate read while the
    // board is running.
    if (m_running) {
        restartStatusLoop(false, true);
    } else {
        // One read, cancelled by the next selection.
        spawn(readOnce(taskId, m_selectionToken), "VideoBoardStore.moveSelection");
    }
}

QCoro::Task<void> VideoBoardStore::readOnce(QString taskId, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    co_await readStatus(taskId, token);
    if (!alive)
        co_return;
}

void VideoBoardStore::moveFocus(int delta)
{
    // Without segments there is nothing to step through, so focus falls back to 0, the value
    // markSelected also gives it.
    if (!m_detail || m_detail->segments.isEmpty()) {
        setFocusSegIndex(0);
        return;
    }
    // In the order the cards show them.
    const QList<SegStatus> segments = sortedSegments(m_detail);
    qsizetype position = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (segments.at(i).segIndex == m_focusSegIndex) {
            position = i;
            break;
        }
    }
    // Steps by place, not by index: if the cards show segments 0, 1 and 4, a step of +1 from 1
    // gives 4. A focus not among them counts as the first place.
    const qsizetype target = std::clamp<qsizetype>(position + delta, 0, segments.size() - 1);
    setFocusSegIndex(segments.at(target).segIndex);
}

QCoro::Task<void> VideoBoardStore::commitRename(quint64 batchId, QString name)
{
    // Id 0 is never sent to the server; it is also the selection's initial value.
    if (batchId == 0)
        co_return;
    // A refused or failed name leaves the renaming state open, so the user can correct it; only a
    // stored name closes it, further down.
    if (const std::optional<QString> refusal = batchNameError(name)) {
        setActionError(*refusal);
        co_return;
    }
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<VideoService> video = m_video;
    BatchNaming stored;
    std::exception_ptr error;
    try {
        stored = co_await video->renameBatch(batchId, name.trimmed(), m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive || isCancellation(error))
        co_return;
    if (error) {
        setActionError(apiErrorText(error));
        co_return;
    }
    // Patches the held row with the name the server stored, which need not equal what was typed. A
    // batch that is not in the list is skipped without a signal.
    for (BatchItem &batch : m_batches) {
        if (batch.id == stored.id) {
            batch.name = stored.name;
            Q_EMIT batchesChanged();
            break;
        }
    }
    setRenamingBatchId(std::nullopt);
    // A batch read sent before the rename was stored may answer with the old
    // name after it: a read of our own, sent now, overtakes it.
    if (m_batchReads > 0)
        co_await loadBatches();
}

// Actions

bool VideoBoardStore::beginAction(const StepKey &)
{
    // Test and set need no lock because the store is used on the main thread only. An action that
    // got true must reach endAction, or later actions stay refused.
    if (m_busy)
        return false;
    setBusy(true);
    return true;
}

void VideoBoardStore::endAction(const StepKey &)
{
    setBusy(false);
}

// The key and the id are taken by value because a coroutine outlives the call: a reference could
// dangle once it suspends.
QCoro::Task<std::optional<TaskStatus>> VideoBoardStore::rereadStatus(StepKey, QString taskId)
{
    const auto alive = m_lifetime.guard();
    const StatusRead read = co_await readStatus(taskId, m_lifetime.token());
    if (!alive)
        co_return std::nullopt;
    co_return read.answer;
}

void VideoBoardStore::keepFailedAction(const StepKey &, FailedAction action)
{
    // An empty text leaves the banner as it is. This must come before the move below, which takes
    // the text out of action.
    if (!action.errorText.isEmpty())
        setActionError(action.errorText);
    setLastFailedAction(std::move(action));
}

std::optional<VideoBoardStore::FailedAction> VideoBoardStore::takeFailedAction(const StepKey &)
{
    // Copied out before the clear, so the caller can run the body after the store has forgotten
    // it. A second call returns none.
    std::optional<FailedAction> kept = m_lastFailedAction;
    setLastFailedAction(std::nullopt);
    return kept;
}

QCoro::Task<void> VideoBoardStore::perform(QString taskId, bool expectsComposing, Body body)
{
    // Returns the actions' task directly, as do the forwarders below, so no coroutine of the
    // store's own is involved and no guard is needed here.
    return m_actions->perform(std::move(taskId), expectsComposing, std::move(body));
}

QCoro::Task<void> VideoBoardStore::retryLastAction()
{
    return m_actions->retryLastAction();
}

QCoro::Task<void> VideoBoardStore::regenerate(qint64 segIndex)
{
    return m_actions->regenerate(segIndex);
}

QCoro::Task<void> VideoBoardStore::setSegmentDiscarded(qint64 segIndex, bool discarded)
{
    return m_actions->setSegmentDiscarded(segIndex, discarded);
}

QCoro::Task<void> VideoBoardStore::compositeSelected()
{
    return m_actions->compositeSelected();
}

QCoro::Task<void> VideoBoardStore::compositeAll()
{
    return m_actions->compositeAll();
}

QCoro::Task<std::optional<qint64>> VideoBoardStore::cancelSelected()
{
    return m_actions->cancelSelected();
}

QCoro::Task<std::optional<RerunOutcome>> VideoBoardStore::rerunSelected()
{
    return m_actions->rerunSelected();
}

QCoro::Task<void> VideoBoardStore::sendAgain(UnsettledSend send)
{
    return m_actions->sendAgain(std::move(send));
}

void VideoBoardStore::setEvidenceTuning(const EvidencePacer::Tuning &tuning)
{
    m_actions->setEvidenceTuning(tuning);
}

QList<UnsettledSend> VideoBoardStore::unsettledSends() const
{
    return m_actions->unsettledSends();
}

QList<UnsettledSend> VideoBoardStore::unsettledSendsOf(const QString &taskId) const
{
    QList<UnsettledSend> sends = unsettledSends();
    // Filters a copy of the list; the requests the actions keep are not touched.
    sends.removeIf([&taskId](const UnsettledSend &send) { return send.taskId != taskId; });
    return sends;
}

std::optional<UnsettledSend> VideoBoardStore::unsettledSend(UnsettledSend::Kind kind, const QString &taskId,
                                                            qint64 segIndex) const
{
    // The state given here is only a filler, as sameRequest ignores it. It ignores the segment too
    // unless the kind is Regenerate, so the default 0 serves for a rerun or a composite, while a
    // regeneration needs its real segment.
    const UnsettledSend wanted{kind, taskId, segIndex, UnsettledSend::State::Checking};
    for (const UnsettledSend &send : unsettledSends()) {
        if (send.sameRequest(wanted))
            return send;
    }
    return std::nullopt;
}
