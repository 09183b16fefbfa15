// Task creations whose answer was lost: kept, checked in the task list and
// settled by what it shows of their own task.

#include "videolaunch/VideoLaunchStore.h"

#include "client/FetchAllPages.h"
#include "client/Spawn.h"
#include "videoservice/VideoService.h"

#include <QMap>
#include <QSettings>

#include <algorithm>

namespace {

// One page of the task list at a time: the next only when it was full.
constexpr int kSettleWindowPages = 1;

// The service pointer is taken by value, so the coroutine keeps the service alive while it waits.
// Cancellation is rethrown and stops the whole read; another failure becomes nullopt, which the
// caller takes as "list unknown", not as an empty list.
QCoro::Task<std::optional<QList<TaskListItem>>> readTaskPage(std::shared_ptr<VideoService> video, quint64 batchId,
                                                             int page, int pageSize, CancelToken cancel)
{
    try {
        co_return co_await video->listBatchTasks(page, pageSize, batchId, cancel);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        co_return std::nullopt;
    }
}

} // namespace

// Merges two sources: a creation already in memory wins over a stored one for the same copy, and
// the merged set is then written back. With null settings, creations are held in memory alone.
void VideoLaunchStore::keepUnsettledIn(QSettings *settings)
{
    m_unsettledSettings = settings;
    if (!settings)
        return;
    const QHash<quint64, UnsettledCreate> stored = UnsettledCreates::read(*settings);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!m_unsettled.contains(it.key()))
            m_unsettled.insert(it.key(), it.value());
    }
    // Ours (made before the settings came) are kept there too.
    for (const UnsettledCreate &create : std::as_const(m_unsettled))
        UnsettledCreates::write(*settings, create);
}

void VideoLaunchStore::keepUnsettled(const UnsettledCreate &create)
{
    m_unsettled.insert(create.copyId, create);
    if (m_unsettledSettings)
        UnsettledCreates::write(*m_unsettledSettings, create);
}

void VideoLaunchStore::forgetUnsettled(quint64 copyId)
{
    if (!m_unsettled.remove(copyId))
        return;
    if (m_unsettledSettings)
        UnsettledCreates::remove(*m_unsettledSettings, copyId);
}

// Drops entries that need no more checking: the history shows the copy used by a task, or it no
// longer lists the copy and the loss is at least unsettledKeepMs old. A copy listed as unused
// keeps its entry whatever its age.
void VideoLaunchStore::pruneUnsettled(const QList<HistoryRow> &history, const QDateTime &readAt)
{
    QHash<quint64, quint64> usedBy;
    usedBy.reserve(history.size());
    for (const HistoryRow &copy : history)
        usedBy.insert(copy.id, copy.usedTaskId);
    const QDateTime now = m_clock->now();
    QList<quint64> gone;
    for (const UnsettledCreate &create : std::as_const(m_unsettled)) {
        // A creation for this copy is being sent right now, so its entry is left alone.
        if (m_onWire.contains(create.copyId))
            continue;
        const auto listed = usedBy.constFind(create.copyId);
        // A listing older than the loss proves nothing about the lost creation, hence the
        // comparison with readAt.
        const bool used = listed != usedBy.constEnd() && *listed != 0 && create.lostAt <= readAt;
        const bool stale = listed == usedBy.constEnd() && create.lostAt.msecsTo(now) >= unsettledKeepMs;
        if (used || stale)
            gone.append(create.copyId);
    }
    // Removal waits until the loop above has ended, because it changes the hash being iterated.
    for (const quint64 copyId : std::as_const(gone))
        forgetUnsettled(copyId);
}

// Follows the rows, so an entry whose copy has no row is not checked. Two rows of one copy yield a
// single entry.
QList<UnsettledCreate> VideoLaunchStore::dueUnsettled() const
{
    QList<UnsettledCreate> due;
    for (const Row &row : std::as_const(m_rows)) {
        const auto lost = m_unsettled.constFind(row.copyId);
        if (lost != m_unsettled.constEnd() && !m_onWire.contains(row.copyId)
            && std::none_of(due.cbegin(), due.cend(), [&](const UnsettledCreate &c) { return c.copyId == row.copyId; }))
            due.append(*lost);
    }
    return due;
}

// The flag keeps a second loop from running beside the first; a creation lost meanwhile is picked
// up by the running loop's next round.
void VideoLaunchStore::startSettling()
{
    if (m_settling || dueUnsettled().isEmpty())
        return;
    m_settling = true;
    spawn(runSettling(), "VideoLaunchStore.settle");
}

QCoro::Task<void> VideoLaunchStore::runSettling()
{
    const auto alive = m_lifetime.guard();
    for (;;) {
        const QList<UnsettledCreate> due = dueUnsettled();
        if (due.isEmpty())
            break;
        // Grouped by batch, so creations of the same batch share one read of its task list per
        // round.
        QMap<quint64, QList<UnsettledCreate>> byBatch;
        for (const UnsettledCreate &create : due)
            byBatch[create.batchId].append(create);
        for (auto it = byBatch.cbegin(); it != byBatch.cend(); ++it) {
            // Taken before the read: a task's absence is judged by when the reading began, not by
            // when it ended.
            const QDateTime readStart = m_clock->now();
            co_await settleBatch(it.key(), it.value(), readStart);
            if (!alive)
                co_return;
        }
        // The next read: after the interval, or when the first settle window
        // ends, if sooner.
        qint64 wait = settleIntervalMs;
        const QDateTime now = m_clock->now();
        for (const UnsettledCreate &create : dueUnsettled()) {
            // With an interval of 10 s and a window ending in 4 s, the wait is 4 s. Windows
            // already over are ignored, else the wait would drop to zero or below.
            const qint64 toWindowEnd = now.msecsTo(create.lostAt.addMSecs(settleWindowMs));
            if (toWindowEnd > 0)
                wait = std::min(wait, toWindowEnd);
        }
        const bool woke = co_await sleepFor(wait, m_lifetime.token(), m_clock);
        if (!alive || !woke)
            co_return;
    }
    m_settling = false;
}

// Matches tasks to lost creations in two steps: learn which copy each candidate task was made
// from, then settle what that proves. Whatever stays unproven is kept for the next round.
QCoro::Task<void> VideoLaunchStore::settleBatch(quint64 batchId, QList<UnsettledCreate> creates, QDateTime readStart)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<VideoService> video = m_video;
    PageFetch<TaskListItem> fetch = [video, batchId](int page, int pageSize, CancelToken cancel) {
        return readTaskPage(video, batchId, page, pageSize, cancel);
    };
    std::optional<QList<TaskListItem>> tasks;
    try {
        tasks = co_await fetchAllPages<TaskListItem>(settlePageSize, kSettleWindowPages, settlePageCap, std::move(fetch),
                                                     m_lifetime.token());
    } catch (...) {
        co_return; // cancelled
    }
    if (!alive || !tasks)
        co_return; // a failed read settles nothing
    // A list as long as the cap may go on beyond it: it shows no absence.
    const bool wholeList = tasks->size() < settlePageSize * settlePageCap;

    // The copy each candidate task (one of these accounts) was made from.
    QSet<quint64> accounts;
    for (const UnsettledCreate &create : std::as_const(creates))
        accounts.insert(create.tpaId);
    bool statusesRead = true;
    for (const TaskListItem &task : std::as_const(*tasks)) {
        // A task's copy is remembered once read, so later rounds ask for the status of unknown
        // tasks only.
        if (!accounts.contains(task.tpaId) || task.taskId.isEmpty() || m_taskCopies.contains(task.taskId))
            continue;
        try {
            const TaskStatus status = co_await m_video->fetchTaskStatus(task.taskId, m_lifetime.token());
            if (!alive)
                co_return;
            m_taskCopies.insert(task.taskId, status.oralTextId);
        } catch (...) {
            if (!alive)
                co_return;
            // One unread status might belong to the missing task. It blocks the verdict "failed"
            // below, but a match found elsewhere still counts.
            statusesRead = false;
        }
    }

    for (const UnsettledCreate &create : std::as_const(creates)) {
        // Still the same lost creation (not forgotten or sent again meanwhile).
        const auto current = m_unsettled.constFind(create.copyId);
        // The awaits above gave other code time to change the entry, so the copy passed in is
        // compared with the stored one.
        if (current == m_unsettled.constEnd() || *current != create || m_onWire.contains(create.copyId))
            continue;
        const auto made = std::find_if(tasks->cbegin(), tasks->cend(), [&](const TaskListItem &task) {
            return task.tpaId == create.tpaId && !task.taskId.isEmpty()
                && m_taskCopies.value(task.taskId, 0) == create.copyId;
        });
        if (made != tasks->cend()) {
            forgetUnsettled(create.copyId);
            writeSubmit(create.copyId, SubmitState::done(made->taskId));
        } else if (wholeList && statusesRead && create.lostAt.msecsTo(readStart) >= settleWindowMs) {
            // Failure needs a complete list, every candidate's status and a read begun at least
            // settleWindowMs after the loss, since a task may show up late.
            forgetUnsettled(create.copyId);
            writeSubmit(create.copyId, SubmitState::failed(create.message));
        }
    }
}
