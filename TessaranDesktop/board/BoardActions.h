#pragma once

#include "board/VideoBoardStore.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

// The task board store's actions on the selected task: regenerate a segment
// (with its spend), discard and restore, composite one and all, cancel,
// rerun, and the retry of the last failed one. Each captures the task id
// when it starts and keeps it for its request and follow-ups; the store's
// busy flag refuses every action while one is in flight, so nothing is sent
// twice by a second click. A regeneration whose answer was lost is looked at
// before any new one of its segment, and records one spend whichever path
// settles it. Held by VideoBoardStore; it runs each action between the
// store's beginAction() and endAction(), reads the task again through
// rereadStatus() and keeps a failure for the retry with keepFailedAction().
class BoardActions final
{
    Q_DISABLE_COPY_MOVE(BoardActions)

public:
    using Body = VideoBoardStore::Body;
    using FailedAction = VideoBoardStore::FailedAction;
    using RegenSent = VideoBoardStore::RegenSent;

    explicit BoardActions(VideoBoardStore &store);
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

private:
    enum class Performed { Refused, Done, Failed };

    QCoro::Task<Performed> performAction(FailedAction action);
    QCoro::Task<void> lookThenRegenerate(FailedAction action);
    bool settleRegen(const QString &taskId, const RegenSent &sent);
    void settleRegenAsRun(const QString &taskId, const RegenSent &sent);
    // Whether the kept failed action is this sending of a regeneration.
    bool lastFailedIs(const RegenSent &sent) const;
    void forgetFailedAction(const RegenSent &sent);
    void recordRegenSpend(const QString &taskId, qint64 segIndex);
    static bool regenerationTookPlace(const std::optional<TaskStatus> &read, const RegenSent &sent);

    VideoBoardStore &m_store;
    // Regenerations whose answer was lost and whose outcome is not settled,
    // by task and segment: a new regeneration of that segment looks first.
    QHash<QString, FailedAction> m_lostRegens;
};
