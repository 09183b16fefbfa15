#pragma once

#include "board/BoardFacts.h"
#include "board/BoardNavigation.h"
#include "board/UnsettledSend.h"
#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/EvidencePacer.h"
#include "client/Lifetime.h"
#include "client/NewestWins.h"
#include "videoservice/TaskRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class BalanceCenter;
class BoardActions;
class ChargeLedger;
class VideoService;

// The result of rerunning a failed task.
struct RerunOutcome
{
    enum class Kind { Started, Relaunch };
    Kind kind = Kind::Started;
    QString taskId;      // Started: the new task, already selected
    bool resplit = false; // Started: the storyboard was split again
    RelaunchHint hint;    // Relaunch: what a new launch can start from

    static RerunOutcome started(const QString &taskId, bool resplit) { return {Kind::Started, taskId, resplit, {}}; }
    static RerunOutcome relaunch(const RelaunchHint &hint) { return {Kind::Relaunch, {}, false, hint}; }
    bool operator==(const RerunOutcome &) const = default;
};

// A refusal text for a batch name, or none: the trimmed name must not be
// empty and may have at most 32 Unicode scalars.
std::optional<QString> batchNameError(const QString &name);

// The store behind the video task board: the user's batches, the tasks of the
// selected batch, the live status of the selected task, the selection, the
// board's texts and the actions on a task. While started (the board is on
// screen) it reloads the task list every 5 s and the selected task's status
// every 2 s until the task ends. Lives for the signed-in period; main thread
// only.
//
// Tokens: each polling loop's reads and sleeps carry that loop's token, so
// stop(), a newer selection or the store's end cancel the read in flight; a
// read ended by cancellation changes nothing. The actions (run by the store's
// BoardActions through its action steps), their follow-up reads and the
// retry carry the store's lifetime token: they outlive the board view.
class VideoBoardStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoBoardStore)

public:
    using Body = std::function<QCoro::Task<void>(CancelToken)>;

    // The last failed action, for the retry button. body repeats exactly the
    // request that failed. Only a clear failure is kept: a charged request
    // whose answer was lost is unsettled instead, and only the user's
    // confirmed act sends it again.
    struct FailedAction
    {
        QString taskId;
        bool expectsComposing = false;
        Body body;
        // A charged request (a regeneration, a composite): what a lost
        // answer leaves unsettled.
        std::optional<UnsettledSend> charged;
        QString errorText; // what the failure showed
    };

    // The selected batch's tasks: pages of pageSize (50), at most 20 (1,000
    // tasks kept); the batch list: its first page of 50. A page keeps at most
    // what was asked for, and one longer than asked is the last.
    static constexpr int kMaxTaskPages = 20;
    static constexpr qint64 kBatchListSize = 50;
    static constexpr qint64 kStallSeconds = 1440;

    // clock: the period's (none stops the program). balance: where
    // regeneration spends are recorded (the period's). ledger: the charged
    // requests of unknown outcome (the program's, outliving the period).
    VideoBoardStore(std::shared_ptr<VideoService> video, Clock *clock, BalanceCenter &balance, ChargeLedger &ledger,
                    QObject *parent = nullptr);
    ~VideoBoardStore() override;

    // Where regeneration spends are recorded; priced confirms read it.
    BalanceCenter &balanceCenter() const { return *m_balance; }
    Clock *clock() const { return m_clock; }

    // ---- published state ----
    QList<TaskListItem> tasks() const { return m_tasks; }
    // The last change of the task list: its number (one more each change)
    // and, when rows were changed in place, which; none when the list was
    // replaced (tasks came, went or moved).
    struct TasksChange
    {
        quint64 number = 0;
        std::optional<QList<qsizetype>> rows;
    };
    const TasksChange &lastTasksChange() const { return m_lastTasksChange; }
    std::optional<QString> selectedTaskId() const { return m_selectedTaskId; }
    std::optional<TaskStatus> detail() const { return m_detail; }
    std::optional<QString> actionError() const { return m_actionError; }
    std::optional<QString> syncError() const { return m_syncError; }
    std::optional<QString> notice() const { return m_notice; }
    qint64 focusSegIndex() const { return m_focusSegIndex; }
    QList<BatchItem> batches() const { return m_batches; }
    quint64 selectedBatchId() const { return m_selectedBatchId; }
    std::optional<quint64> renamingBatchId() const { return m_renamingBatchId; }
    bool busy() const { return m_busy; }
    bool composingStalled() const { return m_composingStalled; }
    std::optional<QDateTime> composingSince() const { return m_composingSince; }
    bool hasFailedAction() const { return m_lastFailedAction.has_value(); }
    // Charged requests whose answer was lost, in this period or an earlier
    // one, as the ledger keeps them: each stays until a read of its task
    // shows it was made (see UnsettledSend). Their action does nothing
    // meanwhile; past the settle window only sendAgain() sends.
    QList<UnsettledSend> unsettledSends() const;
    QList<UnsettledSend> unsettledSendsOf(const QString &taskId) const;
    std::optional<UnsettledSend> unsettledSend(UnsettledSend::Kind kind, const QString &taskId,
                                               qint64 segIndex = 0) const;

    // Assigned by the board views: focus, renaming state, dismissed banners.
    void setFocusSegIndex(qint64 segIndex);
    void setRenamingBatchId(std::optional<quint64> batchId);
    void setActionError(std::optional<QString> text);
    void setSyncError(std::optional<QString> text);
    void setNotice(std::optional<QString> text);
    // The error banner's "知道了": the error and the kept failed action go.
    void dismissActionError();

    // ---- settings (tests shorten them) ----
    qint64 statusIntervalMs() const { return m_statusIntervalMs; }
    void setStatusIntervalMs(qint64 ms) { m_statusIntervalMs = ms; }
    qint64 listIntervalMs() const { return m_listIntervalMs; }
    void setListIntervalMs(qint64 ms) { m_listIntervalMs = ms; }
    int pageSize() const { return m_pageSize; }
    void setPageSize(int size) { m_pageSize = size; }

    // ---- loops ----
    bool running() const { return m_running; }
    bool isListLoopRunning() const { return m_listLoop.has_value(); }
    bool isStatusLoopRunning() const { return m_statusLoop.has_value(); }
    quint64 statusGeneration() const { return m_statusGeneration; }

    // The board came on screen: starts the list loop, the status loop and
    // one batch-list read. Nothing when already running.
    void start();
    // The board left the screen: both loops end, their reads are cancelled.
    void stop();
    // Board screens holding the loops: the first shown starts them (start()),
    // the last one gone stops them, so a board built before its predecessor
    // is deleted keeps polling.
    void screenShown();
    void screenGone();
    int screens() const { return m_screens; }
    // Turns false when the store goes (for work awaiting its calls); the
    // token is then cancelled.
    Lifetime::Guard lifetimeGuard() const { return m_lifetime.guard(); }
    const CancelToken &lifetimeToken() const { return m_lifetime.token(); }
    const std::shared_ptr<VideoService> &video() const { return m_video; }

    // ---- loading and selection ----
    QCoro::Task<void> loadBatches();
    // Reloads every page of the selected batch's tasks (50 a page, up to 20
    // pages); selects the first task when none is selected.
    QCoro::Task<void> refreshTasks();
    QCoro::Task<void> selectTask(QString taskId);
    // The batch picker's choice.
    QCoro::Task<void> pickBatch(quint64 batchId);
    // Opens the board at a batch from another screen, at its first task.
    QCoro::Task<void> selectBatch(quint64 batchId);
    QCoro::Task<void> commitRename(quint64 batchId, QString name);
    void moveSelection(int delta);
    void moveFocus(int delta);
    // Reads a task's status; returns whether it should go on being polled.
    QCoro::Task<bool> loadStatus(QString taskId);
    void markSelected(const QString &taskId);
    void restartStatusLoop(bool afterFetch, bool keepPolling);

    // ---- actions: at most one at a time (busy) ----
    QCoro::Task<void> perform(QString taskId, bool expectsComposing, Body body);
    QCoro::Task<void> retryLastAction();
    QCoro::Task<void> regenerate(qint64 segIndex);
    QCoro::Task<void> setSegmentDiscarded(qint64 segIndex, bool discarded);
    QCoro::Task<void> compositeSelected();
    QCoro::Task<void> compositeAll();
    // The tokens refunded, or none.
    QCoro::Task<std::optional<qint64>> cancelSelected();
    QCoro::Task<std::optional<RerunOutcome>> rerunSelected();
    // The user's confirmed sending again of an unsettled request past its
    // settle window (UnsettledSend::State::Unknown); nothing otherwise. A
    // rerun sent again never hands the copy back to the launch tab.
    QCoro::Task<void> sendAgain(UnsettledSend send);

    // How long a lost answer is looked for before the board says it could
    // not be checked (on the clock's elapsed time, never its wall time).
    static constexpr qint64 kSettleWindowMs = 60000;
    // The pacing of the reads for evidence (the layout check shortens it).
    void setEvidenceTuning(const EvidencePacer::Tuning &tuning);

    // ---- the actions' steps (BoardActions) ----
    // The key to these steps: only the store makes one, and it hands it to
    // its actions. Views, which hold the store, have none.
    class StepKey
    {
        friend class VideoBoardStore;
        StepKey() = default;
    };
    // An action begins: refused (false) while another is in flight, else
    // the board is busy until endAction().
    bool beginAction(const StepKey &);
    void endAction(const StepKey &);
    // Reads the task's status after an action, on the store's lifetime
    // token, and shows it when the task is selected. The answer; none when
    // the read failed or was cancelled.
    QCoro::Task<std::optional<TaskStatus>> rereadStatus(StepKey, QString taskId);
    // A failed action is kept for the retry and its error shown.
    void keepFailedAction(const StepKey &, FailedAction action);
    // The kept failed action, which is no longer kept (its error stays).
    std::optional<FailedAction> takeFailedAction(const StepKey &);

    // ---- derived facts ----
    BoardFacts facts() const { return BoardFacts{m_tasks, m_selectedTaskId, m_detail}; }
    QList<SegStatus> activeSegments() const { return facts().activeSegments(); }
    qint64 succeededCount() const { return facts().succeededCount(); }
    std::optional<TaskListItem> selectedTask() const { return facts().selectedTask(); }
    std::optional<SegStatus> segment(qint64 segIndex) const { return facts().segmentAt(segIndex); }
    std::optional<SegStatus> focusedSegment() const { return segment(m_focusSegIndex); }
    bool canCancel() const { return facts().canCancel(); }
    bool isSettlePending() const { return facts().isSettlePending(); }
    bool selectedCompositeReady() const { return facts().selectedCompositeReady(); }
    bool isCompositeReady(const TaskListItem &row) const { return facts().isCompositeReady(row); }
    QStringList compositeReadyTaskIds() const { return facts().compositeReadyTaskIds(); }
    qint64 composingCount() const { return facts().composingCount(); }
    CompositeSummary compositeSummary() const { return facts().compositeSummary(); }
    qint64 runningSegmentCount(const TaskListItem &row) const { return facts().runningSegmentCount(row); }
    std::optional<LedgerFigures> ledger() const { return facts().ledger(); }
    // The list's counts, taken once for each change of the list, the
    // selection or the selected task's status.
    const BoardTally &tally() const;

Q_SIGNALS:
    // The list differs from what it was: a read that finds the same rows
    // tells nothing, and one that finds the same tasks in the same order
    // replaces only the rows that changed (views compare their own copy).
    void tasksChanged();
    void selectedTaskIdChanged();
    void detailChanged();
    void actionErrorChanged();
    void syncErrorChanged();
    void noticeChanged();
    void focusSegIndexChanged();
    void batchesChanged();
    void selectedBatchIdChanged();
    void renamingBatchIdChanged();
    void busyChanged();
    void composingStalledChanged();
    void lastFailedActionChanged();
    void unsettledSendsChanged();

private:
    // One status read: the answer for the task (also when no longer
    // selected), or the failure.
    struct StatusRead
    {
        bool keep = true;
        bool cancelled = false;
        std::optional<TaskStatus> answer;
        std::exception_ptr error;
    };

    void startListLoop();
    QCoro::Task<void> runListLoop(CancelToken token);
    QCoro::Task<void> runStatusLoop(quint64 generation, QString taskId, bool afterFetch, CancelToken token);
    QCoro::Task<void> refreshTasksWith(CancelToken token);
    // Every page of the selected batch's tasks, published when newest. The
    // rows read (also when overtaken), or none when the read failed, was
    // cancelled or the batch changed.
    QCoro::Task<std::optional<QList<TaskListItem>>> readTasks(CancelToken token);
    QCoro::Task<StatusRead> readStatus(QString taskId, CancelToken token);
    QCoro::Task<void> readOnce(QString taskId, CancelToken token);
    void trackComposing(const QString &status);
    void keepFocusInRange();
    void resetForBatch(quint64 batchId);
    CancelToken newSelectionToken();


    // A read's rows against the rows held, worked out on a worker.
    struct TasksCompared
    {
        bool estimateFits = true; // the batch estimate adds up
        bool sameOrder = false;   // the same tasks in the same order
        QList<qsizetype> changedRows; // with the same order: the rows that differ
    };
    static TasksCompared compareTasks(const QList<TaskListItem> &held, const QList<TaskListItem> &read);
    // Takes the rows read; `known` (when given) says how they differ from
    // the rows held, which are then not compared again.
    void setTasks(QList<TaskListItem> tasks, const TasksCompared *known = nullptr);
    void setSelectedTaskId(std::optional<QString> taskId);
    void setDetail(std::optional<TaskStatus> detail);
    void setBatches(QList<BatchItem> batches);
    void setSelectedBatchId(quint64 batchId);
    void setBusy(bool busy);
    void setComposingStalled(bool stalled);
    void setLastFailedAction(std::optional<FailedAction> action);

    Lifetime m_lifetime;
    std::shared_ptr<VideoService> m_video;
    Clock *m_clock;
    BalanceCenter *m_balance;

    QList<TaskListItem> m_tasks;
    TasksChange m_lastTasksChange;
    mutable std::optional<BoardTally> m_tally;
    std::optional<QString> m_selectedTaskId;
    std::optional<TaskStatus> m_detail;
    std::optional<QString> m_actionError;
    std::optional<QString> m_syncError;
    std::optional<QString> m_notice;
    qint64 m_focusSegIndex = 0;
    QList<BatchItem> m_batches;
    quint64 m_selectedBatchId = 0;
    std::optional<quint64> m_renamingBatchId;
    bool m_busy = false;
    bool m_composingStalled = false;
    std::optional<QDateTime> m_composingSince;
    std::optional<FailedAction> m_lastFailedAction;

    qint64 m_statusIntervalMs = 2000;
    qint64 m_listIntervalMs = 5000;
    int m_pageSize = 50;

    std::optional<CancelToken> m_listLoop;
    std::optional<CancelToken> m_statusLoop;
    CancelToken m_selectionToken;
    quint64 m_statusGeneration = 0;
    bool m_running = false;
    int m_screens = 0;
    NewestWins m_listOrder;
    NewestWins m_batchesOrder;
    int m_batchReads = 0; // batch list reads awaiting their answer
    // The actions on the selected task.
    std::unique_ptr<BoardActions> m_actions;
};
