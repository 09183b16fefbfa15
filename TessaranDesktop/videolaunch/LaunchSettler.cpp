#include "videolaunch/LaunchSettler.h"

#include "client/FetchAllPages.h"
#include "client/Spawn.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/VideoService.h"

#include <QMap>
#include <QSettings>

#include <algorithm>

namespace {

// One page of the task list at a time: the next only when it was full.
constexpr int kSettleWindowPages = 1;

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

LaunchSettler::LaunchSettler(VideoLaunchStore &store)
    : m_store(store)
{
}

LaunchSettler::~LaunchSettler() = default;

void LaunchSettler::keepIn(QSettings *settings)
{
    m_settings = settings;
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

void LaunchSettler::keep(const UnsettledCreate &create)
{
    m_unsettled.insert(create.copyId, create);
    if (m_settings)
        UnsettledCreates::write(*m_settings, create);
}

void LaunchSettler::forget(quint64 copyId)
{
    if (!m_unsettled.remove(copyId))
        return;
    if (m_settings)
        UnsettledCreates::remove(*m_settings, copyId);
}

void LaunchSettler::prune(const QList<HistoryRow> &history, const QDateTime &readAt)
{
    // A copy listed twice (pages that shifted) is used when either says so.
    QHash<quint64, quint64> usedBy;
    usedBy.reserve(history.size());
    for (const HistoryRow &copy : history) {
        quint64 &used = usedBy[copy.id];
        used = used != 0 ? used : copy.usedTaskId;
    }
    const QDateTime now = m_store.m_clock->now();
    QList<quint64> gone;
    for (const UnsettledCreate &create : std::as_const(m_unsettled)) {
        if (m_onWire.contains(create.copyId))
            continue;
        const auto listed = usedBy.constFind(create.copyId);
        const bool used = listed != usedBy.constEnd() && *listed != 0 && create.lostAt <= readAt;
        const bool stale = listed == usedBy.constEnd() && create.lostAt.msecsTo(now) >= m_store.unsettledKeepMs;
        if (used || stale)
            gone.append(create.copyId);
    }
    for (const quint64 copyId : std::as_const(gone))
        forget(copyId);
}

QList<UnsettledCreate> LaunchSettler::dueCreates() const
{
    QList<UnsettledCreate> due;
    for (const VideoLaunchStore::Row &row : std::as_const(m_store.m_rows)) {
        const auto lost = m_unsettled.constFind(row.copyId);
        if (lost != m_unsettled.constEnd() && !m_onWire.contains(row.copyId)
            && std::none_of(due.cbegin(), due.cend(), [&](const UnsettledCreate &c) { return c.copyId == row.copyId; }))
            due.append(*lost);
    }
    return due;
}

void LaunchSettler::start()
{
    if (m_settling || dueCreates().isEmpty())
        return;
    m_settling = true;
    spawn(run(), "VideoLaunchStore.settle");
}

QCoro::Task<void> LaunchSettler::run()
{
    const auto alive = m_store.m_lifetime.guard();
    for (;;) {
        const QList<UnsettledCreate> due = dueCreates();
        if (due.isEmpty())
            break;
        QMap<quint64, QList<UnsettledCreate>> byBatch;
        for (const UnsettledCreate &create : due)
            byBatch[create.batchId].append(create);
        for (auto it = byBatch.cbegin(); it != byBatch.cend(); ++it) {
            const QDateTime readStart = m_store.m_clock->now();
            co_await settleBatch(it.key(), it.value(), readStart);
            if (!alive)
                co_return;
        }
        // The next read: after the interval, or when the first settle window
        // ends, if sooner.
        qint64 wait = m_store.settleIntervalMs;
        const QDateTime now = m_store.m_clock->now();
        for (const UnsettledCreate &create : dueCreates()) {
            const qint64 toWindowEnd = now.msecsTo(create.lostAt.addMSecs(m_store.settleWindowMs));
            if (toWindowEnd > 0)
                wait = std::min(wait, toWindowEnd);
        }
        const bool woke = co_await sleepFor(wait, m_store.m_lifetime.token(), m_store.m_clock);
        if (!alive || !woke)
            co_return;
    }
    m_settling = false;
}

QCoro::Task<void> LaunchSettler::settleBatch(quint64 batchId, QList<UnsettledCreate> creates, QDateTime readStart)
{
    const auto alive = m_store.m_lifetime.guard();
    const std::shared_ptr<VideoService> video = m_store.m_video;
    PageFetch<TaskListItem> fetch = [video, batchId](int page, int pageSize, CancelToken cancel) {
        return readTaskPage(video, batchId, page, pageSize, cancel);
    };
    const int pageSize = VideoLaunchStore::settlePageSize;
    const int pageCap = VideoLaunchStore::settlePageCap;
    std::optional<QList<TaskListItem>> tasks;
    try {
        tasks = co_await fetchAllPages<TaskListItem>(pageSize, kSettleWindowPages, pageCap, std::move(fetch),
                                                     m_store.m_lifetime.token());
    } catch (...) {
        co_return; // cancelled
    }
    if (!alive || !tasks)
        co_return; // a failed read settles nothing
    // A list as long as the cap may go on beyond it: it shows no absence.
    const bool wholeList = tasks->size() < pageSize * pageCap;

    // The copy each candidate task (one of these accounts) was made from.
    QSet<quint64> accounts;
    for (const UnsettledCreate &create : std::as_const(creates))
        accounts.insert(create.tpaId);
    bool statusesRead = true;
    for (const TaskListItem &task : std::as_const(*tasks)) {
        if (!accounts.contains(task.tpaId) || task.taskId.isEmpty() || m_taskCopies.contains(task.taskId))
            continue;
        try {
            const TaskStatus status = co_await m_store.m_video->fetchTaskStatus(task.taskId, m_store.m_lifetime.token());
            if (!alive)
                co_return;
            m_taskCopies.insert(task.taskId, status.oralTextId);
        } catch (...) {
            if (!alive)
                co_return;
            statusesRead = false;
        }
    }

    for (const UnsettledCreate &create : std::as_const(creates)) {
        // Still the same lost creation (not forgotten or sent again meanwhile).
        const auto current = m_unsettled.constFind(create.copyId);
        if (current == m_unsettled.constEnd() || *current != create || m_onWire.contains(create.copyId))
            continue;
        const auto made = std::find_if(tasks->cbegin(), tasks->cend(), [&](const TaskListItem &task) {
            return task.tpaId == create.tpaId && !task.taskId.isEmpty()
                && m_taskCopies.value(task.taskId, 0) == create.copyId;
        });
        if (made != tasks->cend()) {
            forget(create.copyId);
            m_store.writeSubmit(create.copyId, VideoLaunchStore::SubmitState::done(made->taskId));
        } else if (wholeList && statusesRead && create.lostAt.msecsTo(readStart) >= m_store.settleWindowMs) {
            forget(create.copyId);
            m_store.writeSubmit(create.copyId, VideoLaunchStore::SubmitState::failed(create.message));
        }
    }
}

std::optional<QString> LaunchSettler::checkingMessage(quint64 copyId) const
{
    const auto lost = m_unsettled.constFind(copyId);
    if (lost == m_unsettled.constEnd() || m_onWire.contains(copyId))
        return std::nullopt;
    return lost->message;
}

void LaunchSettler::sendOut(const UnsettledCreate &create)
{
    keep(create);
    m_onWire.insert(create.copyId);
}

void LaunchSettler::loseCreationsOnWire()
{
    // Creations cancelled on the wire (a sign-out) may still be made by the
    // back-end: their answer is lost now, and the next period settles them.
    if (m_onWire.isEmpty())
        return;
    const QDateTime now = m_store.m_clock->now();
    for (const quint64 copyId : std::as_const(m_onWire)) {
        if (const auto it = m_unsettled.find(copyId); it != m_unsettled.end()) {
            it->lostAt = now;
            if (m_settings)
                UnsettledCreates::write(*m_settings, *it);
        }
    }
}
