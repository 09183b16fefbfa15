#pragma once

#include "board/UnsettledSend.h"
#include "board/VideoBoardStore.h"
#include "client/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The task board store's actions on the selected task: regenerate a segment
// (with its spend), discard and restore, composite one and all, cancel,
// rerun, and the retry of the last failed one. Each captures the task id
// when it starts and keeps it for its request and follow-ups; the store's
// busy flag refuses every action while one is in flight, so nothing is sent
// twice by a second click.
//
// A charged request (rerun, regeneration, composite) whose answer is lost is
// unsettled: kept by task (and segment) until a read of the task shows it was
// made, which the store reports through sawStatus() whoever read it. Its
// action does nothing meanwhile. The task is read right away, then on the
// store's clock (elapsed time) at slowing intervals for half an hour; past
// the settle window it is Unknown and only sendAgain(), the user's confirmed
// act, sends it again. Held by VideoBoardStore; it runs each action between
// the store's beginAction() and endAction(), reads the task again through
// rereadStatus() and keeps a clear failure for the retry with
// keepFailedAction().
class BoardActions final
{
    Q_DISABLE_COPY_MOVE(BoardActions)

public:
    using Body = VideoBoardStore::Body;
    using FailedAction = VideoBoardStore::FailedAction;

    // After a loss the task is read at these times (ms on the clock's elapsed
    // time), then no more; the window ends at the store's kSettleWindowMs.
    static constexpr qint64 kEvidenceReadsAtMs[] = {2000,   5000,   10000,  20000,   30000,   45000,   60000,  90000,
                                                    150000, 270000, 510000, 810000, 1110000, 1410000, 1710000};

    BoardActions(VideoBoardStore &store, VideoBoardStore::StepKey key);
    ~BoardActions();

    // See VideoBoardStore.
    QCoro::Task<void> perform(QString taskId, bool expectsComposing, Body body);
    QCoro::Task<void> retryLastAction();
    QCoro::Task<void> regenerate(qint64 segIndex);
    QCoro::Task<void> setSegmentDiscarded(qint64 segIndex, bool discarded);
    QCoro::Task<void> compositeSelected();
    QCoro::Task<void> compositeAll();
    QCoro::Task<std::optional<qint64>> cancelSelected();
    QCoro::Task<std::optional<RerunOutcome>> rerunSelected();
    QCoro::Task<void> sendAgain(UnsettledSend send);

    QList<UnsettledSend> unsettledSends() const;
    // A status read of the task answered: the unsettled requests it shows
    // made are settled (a regeneration records its spend).
    void sawStatus(const QString &taskId, const TaskStatus &read);

private:
    enum class Performed { Refused, Done, Unsettled, Failed };

    // One unsettled request and what its evidence is measured against.
    struct Lost
    {
        UnsettledSend send;
        quint64 id = 0;         // this loss; a new loss of the request replaces it
        qint64 lostAtMs = 0;    // on the clock's elapsed time
        std::optional<qint64> regenCount; // a regeneration: the segment's count at sending
        std::optional<qint64> regenCost;  // and the task's regeneration total
        quint64 copyId = 0;     // a rerun: the copy of the failed task
        CancelToken reads;      // its evidence reads, cancelled once settled
    };

    // again: the user's sending again of that unsettled request.
    QCoro::Task<Performed> performAction(FailedAction action, bool again);
    QCoro::Task<std::optional<RerunOutcome>> rerun(QString taskId, TaskStatus failed, bool again);
    QCoro::Task<void> sendRegeneration(UnsettledSend charged, bool again);
    // Then reloads the list.
    QCoro::Task<void> sendComposite(UnsettledSend charged, bool again);

    const Lost *findLost(const UnsettledSend &send) const;
    // The request's answer was lost: kept as Checking from now (a lost
    // sending again keeps the first loss's evidence baseline). Its id.
    quint64 keepLost(const UnsettledSend &send, std::optional<qint64> regenCount, std::optional<qint64> regenCost,
                     quint64 copyId);
    // Settled: made, or answered when sent again. A regeneration that was
    // made records its spend.
    void settle(const UnsettledSend &send, bool recordSpend);
    // Reads the task at the times above while the loss is kept.
    void readForEvidence(quint64 id);
    QCoro::Task<void> runEvidenceReads(quint64 id, CancelToken reads);
    void endWindowIfDue(quint64 id);
    // A rerun of this task, or of a task of this copy, may be running.
    bool rerunMayRun(const QString &taskId, quint64 copyId) const;
    void recordRegenSpend(const QString &taskId, qint64 segIndex);

    VideoBoardStore &m_store;
    const VideoBoardStore::StepKey m_key;
    QList<Lost> m_lost;
    quint64 m_nextLostId = 0;
};
