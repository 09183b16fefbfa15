#pragma once

#include "board/UnsettledSend.h"
#include "board/VideoBoardStore.h"
#include "client/EvidencePacer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ChargeLedger;

// The task board store's actions on the selected task: regenerate a segment
// (with its spend), discard and restore, composite one and all, cancel,
// rerun, and the retry of the last failed one. Each captures the task id
// when it starts and keeps it for its request and follow-ups; the store's
// busy flag refuses every action while one is in flight, so nothing is sent
// twice by a second click.
//
// A charged request (rerun, regeneration, composite) is written to the
// ledger before it goes; a clear answer (done, refused, never sent) settles
// it, a lost one (a cancellation too) keeps it, as an earlier period's are:
// the task is read at once, then at the pace of the board's EvidencePacer,
// every status read testing its own evidence (sawStatus()). Its action does
// nothing meanwhile; past the settle window only sendAgain(), the user's
// confirmed act, sends it again. Held by VideoBoardStore; it runs each action
// between the store's beginAction() and endAction(), reads the task again
// through rereadStatus() and keeps a clear failure with keepFailedAction().
class BoardActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoardActions)

public:
    using Body = VideoBoardStore::Body;
    using FailedAction = VideoBoardStore::FailedAction;

    BoardActions(VideoBoardStore &store, VideoBoardStore::StepKey key, ChargeLedger &ledger);
    ~BoardActions() override;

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
    void setEvidenceTuning(const EvidencePacer::Tuning &tuning);

private:
    enum class Performed { Refused, Done, Unsettled, Failed };

    // again: the user's sending again of that unsettled request.
    QCoro::Task<Performed> performAction(FailedAction action, bool again);
    QCoro::Task<std::optional<RerunOutcome>> rerun(QString taskId, TaskStatus failed, bool again);
    // A regeneration, or a composite (then reloads the list).
    QCoro::Task<void> sendCharged(UnsettledSend charged, bool again);

    struct Sending
    {
        bool go = false;                    // written: to be sent
        std::optional<LedgerEntry> earlier; // the sending it is sent again over
    };
    // Writes the request to the ledger before it goes (a regeneration with
    // its segment's count as read at sending, read first when not shown).
    QCoro::Task<Sending> recordSending(UnsettledSend send, QJsonObject data);
    // Lost and not settled by the read right after: read for by the pacing.
    void keepChecking(const UnsettledSend &send);
    bool isUnsettled(const UnsettledSend &send) const;
    // The board's entries in the ledger, and those lost (read for).
    QList<std::pair<UnsettledSend, LedgerEntry>> heldEntries(bool lostOnly) const;
    void takeUpLedger();
    QCoro::Task<void> readEvidence(QStringList ids);
    // A rerun of this task, or of a task of this copy, may be running.
    bool rerunMayRun(const QString &taskId, quint64 copyId) const;
    void recordRegenSpend(const QString &taskId, qint64 segIndex);

    VideoBoardStore &m_store;
    const VideoBoardStore::StepKey m_key;
    ChargeLedger &m_ledger;
    std::unique_ptr<EvidencePacer> m_pacer;
};
