#include "videolaunch/LaunchSettler.h"

#include "client/DateFormat.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingRecords.h"
#include "videoservice/VideoService.h"

#include <QMap>
#include <QSettings>

#include <algorithm>

namespace {

using SubmitState = VideoLaunchStore::SubmitState;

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

// An attempt that ended without a video: an earlier task of a copy offered
// again has ended so.
bool endedInFailure(const TaskListItem &task)
{
    return task.status == QLatin1String("failed") || task.status == QLatin1String("cancelled");
}

// The task is listed as one of the creation's own batch (an item that names
// no batch is taken as the list's).
bool inOwnBatch(const TaskListItem &task, const UnsettledCreate &create)
{
    return create.batchId != 0 && (task.batchId == create.batchId || task.batchId == 0);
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
    const QDateTime now = m_store.clock()->now();
    const QHash<quint64, UnsettledCreate> stored = UnsettledCreates::read(*settings);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (m_unsettled.contains(it.key()))
            continue;
        UnsettledCreate create = it.value();
        // A time ahead of the clock (a clock set back, an entry written
        // elsewhere) tells nothing: the loss counts as now, the send time
        // as unknown.
        if (create.lostAt > now)
            create.lostAt = now;
        if (create.sentAt.isValid() && create.sentAt > create.lostAt)
            create.sentAt = QDateTime();
        m_unsettled.insert(it.key(), create);
    }
    // Ours (made before the settings came) are kept there too.
    for (const UnsettledCreate &create : std::as_const(m_unsettled))
        UnsettledCreates::write(*settings, create);
}

void LaunchSettler::keep(const UnsettledCreate &create)
{
    m_unsettled.insert(create.copyId, create);
    // A new creation of the copy is checked afresh.
    m_givenUp.remove(create.copyId);
    m_checkSince.remove(create.copyId);
    if (m_settings)
        UnsettledCreates::write(*m_settings, create);
}

void LaunchSettler::forget(quint64 copyId)
{
    m_givenUp.remove(copyId);
    m_checkSince.remove(copyId);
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
    const QDateTime now = m_store.clock()->now();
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
    QSet<quint64> taken;
    for (const VideoLaunchStore::Row &row : m_store.rows()) {
        const auto lost = m_unsettled.constFind(row.copyId);
        if (lost == m_unsettled.constEnd() || m_onWire.contains(row.copyId) || m_givenUp.contains(row.copyId)
            || taken.contains(row.copyId))
            continue;
        taken.insert(row.copyId);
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

QDateTime LaunchSettler::checkSince(const UnsettledCreate &create)
{
    const auto since = m_checkSince.constFind(create.copyId);
    if (since != m_checkSince.constEnd())
        return *since;
    const QDateTime now = m_store.clock()->now();
    m_checkSince.insert(create.copyId, now);
    return now;
}

void LaunchSettler::giveUpOverdue(const QDateTime &now)
{
    for (const UnsettledCreate &create : dueCreates()) {
        if (checkSince(create).msecsTo(now) < m_store.settleGiveUpMs)
            continue;
        m_givenUp.insert(create.copyId);
        m_store.setSubmitState(create.copyId, SubmitState::unverified(create.message));
    }
}

QCoro::Task<void> LaunchSettler::run()
{
    const auto alive = m_store.lifetimeGuard();
    qint64 interval = m_store.settleIntervalMs;
    for (;;) {
        const QList<UnsettledCreate> due = dueCreates();
        if (due.isEmpty())
            break;
        // A creation new to the checking starts the pace afresh.
        for (const UnsettledCreate &create : due) {
            if (!m_checkSince.contains(create.copyId)) {
                checkSince(create);
                interval = m_store.settleIntervalMs;
            }
        }
        QMap<quint64, QList<UnsettledCreate>> byBatch;
        for (const UnsettledCreate &create : due)
            byBatch[create.batchId].append(create);
        for (auto it = byBatch.cbegin(); it != byBatch.cend(); ++it) {
            const QDateTime readStart = m_store.clock()->now();
            co_await settleBatch(it.key(), it.value(), readStart);
            if (!alive)
                co_return;
        }
        const QDateTime now = m_store.clock()->now();
        giveUpOverdue(now);
        const QList<UnsettledCreate> open = dueCreates();
        if (open.isEmpty())
            break;
        // The next read: after the interval, or when a settle window or a
        // creation's checking time ends, if sooner.
        qint64 wait = interval;
        for (const UnsettledCreate &create : open) {
            const qint64 toWindowEnd = now.msecsTo(create.lostAt.addMSecs(m_store.settleWindowMs));
            if (toWindowEnd > 0)
                wait = std::min(wait, toWindowEnd);
            const qint64 toGiveUp = now.msecsTo(checkSince(create).addMSecs(m_store.settleGiveUpMs));
            if (toGiveUp > 0)
                wait = std::min(wait, toGiveUp);
        }
        interval = std::min(interval * 2, std::max(m_store.settleIntervalMaxMs, m_store.settleIntervalMs));
        const bool woke = co_await sleepFor(wait, m_store.lifetimeToken(), m_store.clock());
        if (!alive || !woke)
            co_return;
    }
    m_settling = false;
}

QCoro::Task<std::optional<LaunchSettler::TaskRead>> LaunchSettler::readTasksSince(quint64 batchId,
                                                                                  std::optional<QDateTime> stopBefore)
{
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    const CancelToken token = m_store.lifetimeToken();
    const int pageSize = VideoLaunchStore::settlePageSize;
    TaskRead read;
    for (int page = 1; page <= VideoLaunchStore::settlePageCap; ++page) {
        const std::optional<QList<TaskListItem>> items = co_await readTaskPage(video, batchId, page, pageSize, token);
        if (!alive || !items)
            co_return std::nullopt;
        read.tasks += *items;
        // The list is newest first: past a task made before the sends,
        // every task is older.
        const bool reachedOlder = stopBefore && std::any_of(items->cbegin(), items->cend(), [&](const TaskListItem &task) {
            const std::optional<QDateTime> created = parseServerDate(task.createdAt);
            return created && *created < *stopBefore;
        });
        if (items->size() < pageSize || reachedOlder) {
            read.whole = true;
            break;
        }
    }
    co_return read;
}

bool LaunchSettler::mayBeOf(const TaskListItem &task, const UnsettledCreate &create) const
{
    if (task.tpaId != create.tpaId || task.taskId.isEmpty())
        return false;
    // An attempt that ended well before the send is an earlier one. Only an
    // ended one is passed over by its time: a clock off by more than the
    // margin must not hide this creation's own task.
    if (inOwnBatch(task, create) || !endedInFailure(task) || !create.sentAt.isValid())
        return true;
    const std::optional<QDateTime> created = parseServerDate(task.createdAt);
    return !created || *created >= create.sentAt.addMSecs(-m_store.settleSkewMs);
}

LaunchSettler::Finding LaunchSettler::find(const UnsettledCreate &create, const QList<TaskListItem> &tasks,
                                           QString *taskId) const
{
    bool unknown = false;
    for (const TaskListItem &task : tasks) {
        if (!mayBeOf(task, create))
            continue;
        const quint64 copy = m_taskCopies.value(task.taskId, 0);
        if (copy == 0) {
            // Its copy is not known: it may be this creation's.
            unknown = true;
            continue;
        }
        if (copy != create.copyId)
            continue;
        // A task of the copy is the creation's when it is in the creation's
        // own batch, or has not ended: a copy is offered again only once its
        // earlier tasks have ended, so a live one was made after it was sent.
        if (inOwnBatch(task, create) || !endedInFailure(task)) {
            *taskId = task.taskId;
            return Finding::made;
        }
        // An ended attempt from around the send: this one ended already, or
        // an earlier one. Neither shows whether this creation was made.
        unknown = true;
    }
    return unknown ? Finding::open : Finding::absent;
}

QCoro::Task<void> LaunchSettler::settleBatch(quint64 batchId, QList<UnsettledCreate> creates, QDateTime readStart)
{
    const auto alive = m_store.lifetimeGuard();
    // The read may stop at tasks made before the earliest send (less the
    // skew); a send time not known reads to the end.
    std::optional<QDateTime> stopBefore;
    for (const UnsettledCreate &create : std::as_const(creates)) {
        if (!create.sentAt.isValid()) {
            stopBefore.reset();
            break;
        }
        const QDateTime from = create.sentAt.addMSecs(-m_store.settleSkewMs);
        stopBefore = stopBefore ? std::min(*stopBefore, from) : from;
    }
    std::optional<TaskRead> read;
    try {
        read = co_await readTasksSince(batchId, stopBefore);
    } catch (...) {
        co_return; // cancelled
    }
    if (!alive || !read)
        co_return; // a failed read settles nothing

    // The copy of each task that may be a creation's, read once it is known.
    for (const TaskListItem &task : std::as_const(read->tasks)) {
        if (m_taskCopies.contains(task.taskId)
            || std::none_of(creates.cbegin(), creates.cend(), [&](const UnsettledCreate &c) { return mayBeOf(task, c); }))
            continue;
        try {
            const TaskStatus status = co_await m_store.video()->fetchTaskStatus(task.taskId, m_store.lifetimeToken());
            if (!alive)
                co_return;
            // Absent (or sent as text) it is not known: read again next time.
            if (status.oralTextId != 0)
                m_taskCopies.insert(task.taskId, status.oralTextId);
        } catch (...) {
            if (!alive)
                co_return;
        }
    }

    for (const UnsettledCreate &create : std::as_const(creates)) {
        // Still the same lost creation (not forgotten or sent again meanwhile).
        const auto current = m_unsettled.constFind(create.copyId);
        if (current == m_unsettled.constEnd() || *current != create || m_onWire.contains(create.copyId))
            continue;
        QString taskId;
        const Finding finding = find(create, read->tasks, &taskId);
        if (finding == Finding::made) {
            forget(create.copyId);
            m_store.setSubmitState(create.copyId, SubmitState::done(taskId));
        } else if (finding == Finding::absent && read->whole
                   && create.lostAt.msecsTo(readStart) >= m_store.settleWindowMs) {
            forget(create.copyId);
            m_store.setSubmitState(create.copyId, SubmitState::failed(create.message));
        }
    }
}

std::optional<VideoLaunchStore::SubmitState> LaunchSettler::heldState(quint64 copyId) const
{
    const auto lost = m_unsettled.constFind(copyId);
    if (lost == m_unsettled.constEnd() || m_onWire.contains(copyId))
        return std::nullopt;
    return m_givenUp.contains(copyId) ? SubmitState::unverified(lost->message) : SubmitState::checking(lost->message);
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
    const QDateTime now = m_store.clock()->now();
    for (const quint64 copyId : std::as_const(m_onWire)) {
        if (const auto it = m_unsettled.find(copyId); it != m_unsettled.end()) {
            it->lostAt = now;
            if (m_settings)
                UnsettledCreates::write(*m_settings, *it);
        }
    }
}
