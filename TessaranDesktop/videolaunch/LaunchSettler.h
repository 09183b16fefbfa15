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

#include <optional>

class QSettings;
struct HistoryRow;

// The launch store's task creations of unknown outcome: those whose answer
// was lost and those on the wire, kept (in the settings when given) and
// looked for in the task list (of their batch, when they have one). Only
// evidence that a creation was made settles it: a task whose status names
// its copy, in the creation's own batch or not ended in failure, whatever
// account the list gives it; or a copy history read, begun after the loss,
// that lists the copy as used. Nothing settles a creation as not made: past
// the settle window (elapsed time) the row is unverified, and the user may
// release it, knowingly. Reads go on, slowing, for a bounded time; evidence
// found later still makes the row done. Held by VideoLaunchStore; a verdict
// goes to its row through the store's setSubmitState.
class LaunchSettler final
{
    Q_DISABLE_COPY_MOVE(LaunchSettler)

public:
    LaunchSettler(VideoLaunchStore &store, VideoLaunchStore::StepKey key);
    ~LaunchSettler();

    // See VideoLaunchStore::keepUnsettledIn.
    void keepIn(QSettings *settings);
    QList<quint64> copyIds() const { return m_unsettled.keys(); }
    // The state of a row whose copy has a lost creation (not on the wire):
    // checking, or unverified once its settle window passed; else none.
    std::optional<VideoLaunchStore::SubmitState> heldState(quint64 copyId) const;

    // A creation about to go out: kept (unsettled) and on the wire.
    void sendOut(const UnsettledCreate &create);
    // The creation's answer came (or was lost): it is off the wire.
    void answered(quint64 copyId) { m_onWire.remove(copyId); }
    bool isOnWire(quint64 copyId) const { return m_onWire.contains(copyId); }
    // A creation whose answer was lost now: checked afresh.
    void keep(const UnsettledCreate &create);
    void forget(quint64 copyId);
    // Forgets the lost creations whose copy a history read, begun at
    // readStartMs (elapsed) after the loss, lists as used (a task holds it),
    // and those of copies it does not list once they are older than the
    // store's unsettledKeepMs (another user's).
    void prune(const QList<HistoryRow> &history, qint64 readStartMs);
    // Starts looking in the task list unless that runs or nothing is due.
    void start();
    // The period ends: creations still on the wire have lost their answer
    // now, and the next period settles them.
    void loseCreationsOnWire();

private:
    // This store's checking of one lost creation, on the elapsed clock.
    struct Checking
    {
        qint64 lostMs = 0;  // when the answer was lost here (earlier periods: before any read)
        qint64 sinceMs = -1; // when the reads for it began; -1: not yet
        bool unverified = false;
    };

    // The lost creations (not on the wire, still read for) whose copy is a row.
    QList<UnsettledCreate> dueCreates() const;
    QCoro::Task<void> run();
    // One read of a batch's task list (every task with batch 0), newest
    // first, settling the creations of that batch it finds made.
    QCoro::Task<void> readBatch(quint64 batchId, QList<UnsettledCreate> creates);
    // Reads the status of each listed task that may be one of creates' and
    // whose copy is not known yet, most likely ones first, up to the round's
    // bound.
    QCoro::Task<void> learnCopies(QList<TaskListItem> tasks, QList<UnsettledCreate> creates);
    // The task that shows the creation was made, if the list holds one.
    std::optional<QString> madeTask(const UnsettledCreate &create, const QList<TaskListItem> &tasks) const;
    // Rows whose creation's window passed without evidence turn unverified.
    void markUnverified(qint64 nowMs);

    VideoLaunchStore &m_store;
    const VideoLaunchStore::StepKey m_key;
    // Creations whose outcome is unknown, by copy id: lost answers and
    // those on the wire (m_onWire). Only evidence settles them.
    QHash<quint64, UnsettledCreate> m_unsettled;
    QSet<quint64> m_onWire;
    QHash<quint64, Checking> m_checking;
    QSettings *m_settings = nullptr;
    bool m_settling = false;
    // The reads' pause under way, if any: a creation lost meanwhile ends it
    // (keep()), so its reads, and its window, start when it was lost.
    std::optional<CancelToken> m_pause;
    // Status reads left in the current round.
    int m_statusBudget = 0;
    // The copy each task read here names, by task id; only known copies.
    QHash<QString, quint64> m_taskCopies;
};
