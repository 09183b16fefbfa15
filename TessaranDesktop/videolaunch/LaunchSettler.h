#pragma once

#include "videolaunch/UnsettledCreates.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class QSettings;
class VideoLaunchStore;
struct HistoryRow;

// The launch store's task creations of unknown outcome: those whose answer
// was lost and those on the wire, kept (in the settings when given) and
// checked in the task list of their batch, where only their own task
// settles them: found, the row is done; absent from a whole list read begun
// a settle window after the loss, it failed. Held by VideoLaunchStore, whose
// rows it writes.
class LaunchSettler final
{
    Q_DISABLE_COPY_MOVE(LaunchSettler)

public:
    explicit LaunchSettler(VideoLaunchStore &store);
    ~LaunchSettler();

    // See VideoLaunchStore::keepUnsettledIn.
    void keepIn(QSettings *settings);
    QList<quint64> copyIds() const { return m_unsettled.keys(); }
    // The text of the copy's lost creation while it waits to be settled
    // (not on the wire), else none.
    std::optional<QString> checkingMessage(quint64 copyId) const;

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
    // The lost creations (not on the wire) whose copy is a row.
    QList<UnsettledCreate> dueCreates() const;
    QCoro::Task<void> run();
    // One read of a batch's task list (every task with batch 0): a task of
    // the creation's account whose status names its copy makes the row done;
    // none in a whole list read begun after the settle window, failed.
    QCoro::Task<void> settleBatch(quint64 batchId, QList<UnsettledCreate> creates, QDateTime readStart);

    VideoLaunchStore &m_store;
    // Creations whose outcome is unknown, by copy id: lost answers and
    // those on the wire (m_onWire). Only the task list settles them.
    QHash<quint64, UnsettledCreate> m_unsettled;
    QSet<quint64> m_onWire;
    QSettings *m_settings = nullptr;
    bool m_settling = false;
    // The copy each task read here was made from, by task id.
    QHash<QString, quint64> m_taskCopies;
};
