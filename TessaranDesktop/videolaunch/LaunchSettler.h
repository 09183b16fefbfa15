#pragma once

#include "videolaunch/UnsettledCreates.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/TaskRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class QSettings;
struct HistoryRow;

// The launch store's task creations of unknown outcome: those whose answer
// was lost and those on the wire, kept (in the settings when given) and
// checked in the task list (of their batch, when they have one), where only
// evidence about the creation itself settles them. A task of the creation's
// account that names its copy and was made after it was sent makes the row
// done: one in the creation's own batch, or one that has not ended (a copy
// is offered again only once its earlier tasks have ended). An earlier
// attempt of the copy is no evidence: ended well before the send it is
// passed over, ended around it it keeps the verdict open. Absence is shown
// only by a whole read, begun a settle window after the loss, of the tasks
// made since the send, in which the copy of every task that may be the
// creation's is known; a task whose copy is unknown keeps the verdict open
// and is read again. Reads go newest first and stop at tasks older than the
// send, at a pace that slows down; a creation still open past a bound is
// left unverified for the user to release. Held by VideoLaunchStore; a
// verdict goes to its row through the store's setSubmitState.
class LaunchSettler final
{
    Q_DISABLE_COPY_MOVE(LaunchSettler)

public:
    explicit LaunchSettler(VideoLaunchStore &store);
    ~LaunchSettler();

    // See VideoLaunchStore::keepUnsettledIn.
    void keepIn(QSettings *settings);
    QList<quint64> copyIds() const { return m_unsettled.keys(); }
    // The state of a row whose copy has a lost creation (not on the wire):
    // checking, or unverified once checking gave up; else none.
    std::optional<VideoLaunchStore::SubmitState> heldState(quint64 copyId) const;

    // A creation about to go out: kept (unsettled) and on the wire.
    void sendOut(const UnsettledCreate &create);
    // The creation's answer came (or was lost): it is off the wire.
    void answered(quint64 copyId) { m_onWire.remove(copyId); }
    bool isOnWire(quint64 copyId) const { return m_onWire.contains(copyId); }
    void keep(const UnsettledCreate &create);
    void forget(quint64 copyId);
    // Forgets the lost creations whose copy a history read begun after the
    // loss lists as used (a task holds it), and those of copies it does not
    // list once they are older than the store's unsettledKeepMs.
    void prune(const QList<HistoryRow> &history, const QDateTime &readAt);
    // Starts checking the task list unless that runs or nothing is due.
    void start();
    // The period ends: creations still on the wire have lost their answer
    // now, and the next period settles them.
    void loseCreationsOnWire();

private:
    // What the task list says of one creation.
    enum class Finding { made, open, absent };
    // The tasks a read found, newest first, and whether it read all made
    // since the sends it was for.
    struct TaskRead
    {
        QList<TaskListItem> tasks;
        bool whole = false;
    };

    // The lost creations (not on the wire, not given up) whose copy is a row.
    QList<UnsettledCreate> dueCreates() const;
    QCoro::Task<void> run();
    // One read of a batch's task list (every task with batch 0), newest
    // first, settling the creations it can.
    QCoro::Task<void> settleBatch(quint64 batchId, QList<UnsettledCreate> creates, QDateTime readStart);
    // Pages newest first until the end of the list or a page reaching tasks
    // made before stopBefore (none: to the end), at most the page cap; none
    // when a page fails.
    QCoro::Task<std::optional<TaskRead>> readTasksSince(quint64 batchId, std::optional<QDateTime> stopBefore);
    // The task may be the creation's: of its account, and not an attempt
    // that ended well before it was sent (as far as its time tells).
    bool mayBeOf(const TaskListItem &task, const UnsettledCreate &create) const;
    Finding find(const UnsettledCreate &create, const QList<TaskListItem> &tasks, QString *taskId) const;
    // Checking gives up on the creations past the bound: their rows are
    // unverified and no more reads are made for them.
    void giveUpOverdue(const QDateTime &now);
    // When checking the creation began in this store.
    QDateTime checkSince(const UnsettledCreate &create);

    VideoLaunchStore &m_store;
    // Creations whose outcome is unknown, by copy id: lost answers and
    // those on the wire (m_onWire). Only the task list settles them.
    QHash<quint64, UnsettledCreate> m_unsettled;
    QSet<quint64> m_onWire;
    // Lost creations whose checking gave up in this store.
    QSet<quint64> m_givenUp;
    // When this store began checking each lost creation, by copy id.
    QHash<quint64, QDateTime> m_checkSince;
    QSettings *m_settings = nullptr;
    bool m_settling = false;
    // The copy each task read here names, by task id; only known copies.
    QHash<QString, quint64> m_taskCopies;
};
