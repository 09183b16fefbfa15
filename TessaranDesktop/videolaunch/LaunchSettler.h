#pragma once

#include "client/CancelToken.h"
#include "videolaunch/UnsettledCreates.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/TaskRecords.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class ChargeLedger;
class EvidencePacer;
class QSettings;
struct HistoryRow;

// The launch store's task creations of unknown outcome: those on the wire
// and those whose answer was lost, kept in the user's ledger of charged
// requests (kind "video.create", keyed by copy id) and looked for in the task
// list (of their batch, when they have one) by the one evidence pacing. Only
// evidence that a creation was made settles it: a task whose status names
// its copy, in the creation's own batch or not ended in failure, whatever
// account the list gives it; or a copy history read, begun after the loss,
// that lists the copy as used. Nothing settles a creation as not made: past
// the settle window the row is unverified, and the user may release it,
// knowingly. Held by VideoLaunchStore; a verdict goes to its row through the
// store's setSubmitState.
class LaunchSettler final
{
    Q_DISABLE_COPY_MOVE(LaunchSettler)

public:
    static inline const QString ledgerKind = QStringLiteral("video.create");

    LaunchSettler(VideoLaunchStore &store, VideoLaunchStore::StepKey key);
    ~LaunchSettler();

    // See VideoLaunchStore::keepUnsettledIn.
    void keepIn(ChargeLedger *ledger, QSettings *earlier);
    QList<quint64> copyIds() const;
    // The state of a row whose copy has a lost creation (not on the wire):
    // checking, or unverified once its settle window passed; else none.
    std::optional<VideoLaunchStore::SubmitState> heldState(quint64 copyId) const;

    // A creation about to go out: kept (unsettled) and on the wire once the
    // ledger has it on disk.
    QCoro::Task<void> sendOut(UnsettledCreate create);
    bool isOnWire(quint64 copyId) const;
    // The creation's answer was lost now (message: its text): checked afresh.
    void lost(quint64 copyId, const QString &message);
    // A clear answer, evidence or the user's release: forgotten.
    void forget(quint64 copyId);
    // Forgets the lost creations whose copy a history read, begun at
    // readStartMs (elapsed) after the loss, lists as used (a task holds it),
    // and those of copies it does not list once they are older than the
    // store's unsettledKeepMs (another user's).
    void prune(const QList<HistoryRow> &history, qint64 readStartMs);
    // Reads for the lost creations whose copy is a row.
    void start();
    // The store's pacing changed (tests).
    void tuningChanged();
    // The store goes (a sign-out): creations still on the wire have lost
    // their answer now, and the next period settles them.
    void loseCreationsOnWire();

private:
    class CreateReads;

    void makePacer();
    std::optional<UnsettledCreate> createOf(quint64 copyId) const;
    void phaseChanged(const QString &key);
    // One read for evidence of the creations of those copies.
    QCoro::Task<void> readFor(QStringList keys);
    // One read of a batch's task list (every task with batch 0), newest
    // first, settling the creations of that batch it finds made.
    QCoro::Task<void> readBatch(quint64 batchId, QList<UnsettledCreate> creates);
    // Reads the status of each listed task that may be one of creates' and
    // whose copy is not known yet, most likely ones first, up to the round's
    // bound.
    QCoro::Task<void> learnCopies(QList<TaskListItem> tasks, QList<UnsettledCreate> creates);
    // The task that shows the creation was made, if the list holds one.
    std::optional<QString> madeTask(const UnsettledCreate &create, const QList<TaskListItem> &tasks) const;

    VideoLaunchStore &m_store;
    const VideoLaunchStore::StepKey m_key;
    // The user's ledger (the program's), or this store's own until given.
    std::unique_ptr<ChargeLedger> m_ownLedger;
    ChargeLedger *m_ledger = nullptr;
    std::unique_ptr<EvidencePacer> m_pacer;
    // What createOf read of the ledger in use, kept until the ledger changes
    // that entry: a round of reads asks for every creation more than once,
    // and reading an entry's data each time grew each round's turns with
    // the number of creations.
    std::unique_ptr<CreateReads> m_createReads;
    // When each creation's answer was lost here (elapsed); earlier periods'
    // losses are before any read of this store.
    QHash<quint64, qint64> m_lostMs;
    // Creations this store sent.
    QSet<quint64> m_sent;
    // Status reads left in the current round.
    int m_statusBudget = 0;
    // The copy each task read here names, by task id; only known copies.
    QHash<QString, quint64> m_taskCopies;
};
