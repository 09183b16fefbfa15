#include "videolaunch/LaunchSettler.h"

#include "client/FetchAllPages.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingRecords.h"
#include "videoservice/VideoService.h"

#include <QMap>
#include <QSettings>

#include <algorithm>
#include <limits>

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

// A task of the copy is the creation's when it is in the creation's own
// batch, or has not ended in failure: a copy is offered again only once its
// earlier tasks have failed, so a live one was made by this creation (or
// holds the copy for someone else, which is no second charge either). An
// ended one outside the batch may be an earlier attempt: it tells nothing.
bool showsCreation(const TaskListItem &task, const UnsettledCreate &create)
{
    return !task.taskId.isEmpty() && (inOwnBatch(task, create) || !endedInFailure(task));
}

} // namespace

LaunchSettler::LaunchSettler(VideoLaunchStore &store, VideoLaunchStore::StepKey key)
    : m_store(store)
    , m_key(key)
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
        // A loss time ahead of the clock (a clock set back, an entry written
        // elsewhere) counts as now for the week it is kept.
        if (create.lostAt > now)
            create.lostAt = now;
        m_unsettled.insert(it.key(), create);
        // Lost in an earlier period: before any read this store makes.
        m_checking.insert(it.key(), Checking{std::numeric_limits<qint64>::min()});
    }
    // Ours (made before the settings came) are kept there too.
    for (const UnsettledCreate &create : std::as_const(m_unsettled))
        UnsettledCreates::write(*settings, create);
}

void LaunchSettler::keep(const UnsettledCreate &create)
{
    m_unsettled.insert(create.copyId, create);
    // A new creation of the copy is checked afresh.
    m_checking.insert(create.copyId, Checking{m_store.clock()->elapsedMs()});
    if (m_settings)
        UnsettledCreates::write(*m_settings, create);
    // Reads for it start now, not after the pause under way.
    if (m_pause)
        m_pause->cancel();
}

void LaunchSettler::forget(quint64 copyId)
{
    m_checking.remove(copyId);
    if (!m_unsettled.remove(copyId))
        return;
    if (m_settings)
        UnsettledCreates::remove(*m_settings, copyId);
}

void LaunchSettler::prune(const QList<HistoryRow> &history, qint64 readStartMs)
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
        const bool used = listed != usedBy.constEnd() && *listed != 0
            && m_checking.value(create.copyId).lostMs < readStartMs;
        const bool stale = listed == usedBy.constEnd()
            && create.lostAt.msecsTo(now) >= m_store.tuning().unsettledKeepMs;
        if (used || stale)
            gone.append(create.copyId);
    }
    for (const quint64 copyId : std::as_const(gone))
        forget(copyId);
}

QList<UnsettledCreate> LaunchSettler::dueCreates() const
{
    const qint64 now = m_store.clock()->elapsedMs();
    QList<UnsettledCreate> due;
    QSet<quint64> taken;
    for (const VideoLaunchStore::Row &row : m_store.rows()) {
        const auto lost = m_unsettled.constFind(row.copyId);
        if (lost == m_unsettled.constEnd() || m_onWire.contains(row.copyId) || taken.contains(row.copyId))
            continue;
        const Checking checking = m_checking.value(row.copyId);
        if (checking.sinceMs >= 0 && now - checking.sinceMs >= m_store.tuning().settleReadForMs)
            continue; // read for long enough in this store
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

void LaunchSettler::markUnverified(qint64 nowMs)
{
    for (auto it = m_checking.begin(); it != m_checking.end(); ++it) {
        Checking &checking = it.value();
        if (checking.unverified || checking.sinceMs < 0 || nowMs - checking.sinceMs < m_store.tuning().settleWindowMs
            || m_onWire.contains(it.key()))
            continue;
        const auto lost = m_unsettled.constFind(it.key());
        if (lost == m_unsettled.constEnd())
            continue;
        checking.unverified = true;
        m_store.setSubmitState(m_key, it.key(), SubmitState::unverified(lost->message));
    }
}

QCoro::Task<void> LaunchSettler::run()
{
    const auto alive = m_store.lifetimeGuard();
    const VideoLaunchStore::Tuning &tuning = m_store.tuning();
    qint64 interval = tuning.settleIntervalMs;
    for (;;) {
        const QList<UnsettledCreate> due = dueCreates();
        if (due.isEmpty())
            break;
        // A creation new to the reads starts the pace afresh.
        const qint64 started = m_store.clock()->elapsedMs();
        for (const UnsettledCreate &create : due) {
            Checking &checking = m_checking[create.copyId];
            if (checking.sinceMs < 0) {
                checking.sinceMs = started;
                interval = tuning.settleIntervalMs;
            }
        }
        QMap<quint64, QList<UnsettledCreate>> byBatch;
        for (const UnsettledCreate &create : due)
            byBatch[create.batchId].append(create);
        m_statusBudget = tuning.settleStatusReads;
        for (auto it = byBatch.cbegin(); it != byBatch.cend(); ++it) {
            co_await readBatch(it.key(), it.value());
            if (!alive)
                co_return;
        }
        const qint64 now = m_store.clock()->elapsedMs();
        markUnverified(now);
        const QList<UnsettledCreate> open = dueCreates();
        if (open.isEmpty())
            break;
        // The next read: after the interval, or when a settle window or a
        // creation's reads end, if sooner.
        qint64 wait = interval;
        for (const UnsettledCreate &create : open) {
            const Checking checking = m_checking.value(create.copyId);
            if (checking.sinceMs < 0) {
                wait = 0; // lost while this round read: read for it at once
                break;
            }
            const qint64 toWindowEnd = checking.sinceMs + tuning.settleWindowMs - now;
            if (!checking.unverified && toWindowEnd > 0)
                wait = std::min(wait, toWindowEnd);
            const qint64 toReadsEnd = checking.sinceMs + tuning.settleReadForMs - now;
            if (toReadsEnd > 0)
                wait = std::min(wait, toReadsEnd);
        }
        interval = std::min(interval * 2, std::max(tuning.settleIntervalMaxMs, tuning.settleIntervalMs));
        const CancelToken life = m_store.lifetimeToken();
        const CancelToken pause;
        const auto linked = life.onCancel([pause] { pause.cancel(); });
        m_pause = pause;
        co_await sleepFor(wait, pause, m_store.clock());
        life.removeOnCancel(linked);
        if (!alive || life.isCancelled())
            co_return;
        m_pause.reset();
    }
    m_settling = false;
}

QCoro::Task<void> LaunchSettler::readBatch(quint64 batchId, QList<UnsettledCreate> creates)
{
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    const int pageSize = VideoLaunchStore::settlePageSize;
    QList<TaskListItem> tasks;
    for (int page = 1; page <= VideoLaunchStore::settlePageCap && !creates.isEmpty(); ++page) {
        std::optional<QList<TaskListItem>> items;
        try {
            items = co_await readTaskPage(video, batchId, page, pageSize, m_store.lifetimeToken());
        } catch (...) {
            co_return; // cancelled
        }
        if (!alive || !items)
            co_return; // a failed read shows nothing more
        // At most pageSize tasks a page (settlePageCap pages: 1,000 tasks).
        const BoundedPage<TaskListItem> kept = boundPage(std::move(*items), pageSize);
        items = kept.items;
        tasks += *items;
        co_await learnCopies(*items, creates);
        if (!alive)
            co_return;
        for (auto it = creates.begin(); it != creates.end();) {
            // Still the same lost creation (not forgotten or sent again meanwhile).
            const auto current = m_unsettled.constFind(it->copyId);
            if (current == m_unsettled.constEnd() || *current != *it || m_onWire.contains(it->copyId)) {
                it = creates.erase(it);
                continue;
            }
            if (const std::optional<QString> taskId = madeTask(*it, tasks)) {
                const quint64 copyId = it->copyId;
                it = creates.erase(it);
                forget(copyId);
                m_store.setSubmitState(m_key, copyId, SubmitState::done(*taskId));
                continue;
            }
            ++it;
        }
        if (!kept.leadsOn)
            break; // the end of the list, or a page longer than asked
    }
}

QCoro::Task<void> LaunchSettler::learnCopies(QList<TaskListItem> tasks, QList<UnsettledCreate> creates)
{
    const auto alive = m_store.lifetimeGuard();
    QSet<quint64> accounts;
    for (const UnsettledCreate &create : std::as_const(creates))
        accounts.insert(create.tpaId);
    // Tasks listed under a creation's account, or under none that reads,
    // first; any other may still be one (the list's account field is not
    // what decides), as far as the round's reads go.
    QList<QString> likely;
    QList<QString> others;
    QSet<QString> seen;
    for (const TaskListItem &task : std::as_const(tasks)) {
        if (m_taskCopies.contains(task.taskId) || seen.contains(task.taskId)
            || std::none_of(creates.cbegin(), creates.cend(),
                            [&](const UnsettledCreate &create) { return showsCreation(task, create); }))
            continue;
        seen.insert(task.taskId);
        (task.tpaId == 0 || accounts.contains(task.tpaId) ? likely : others).append(task.taskId);
    }
    const QList<QString> order = likely + others;
    for (const QString &taskId : order) {
        if (m_statusBudget <= 0)
            break;
        --m_statusBudget;
        try {
            const TaskStatus status = co_await m_store.video()->fetchTaskStatus(taskId, m_store.lifetimeToken());
            if (!alive)
                co_return;
            // Absent (or sent as text) it is not known: read again next time.
            if (status.oralTextId != 0)
                m_taskCopies.insert(taskId, status.oralTextId);
        } catch (...) {
            if (!alive || isCancellation(std::current_exception()))
                co_return;
        }
    }
}

std::optional<QString> LaunchSettler::madeTask(const UnsettledCreate &create, const QList<TaskListItem> &tasks) const
{
    for (const TaskListItem &task : tasks) {
        if (m_taskCopies.value(task.taskId, 0) == create.copyId && showsCreation(task, create))
            return task.taskId;
    }
    return std::nullopt;
}

std::optional<VideoLaunchStore::SubmitState> LaunchSettler::heldState(quint64 copyId) const
{
    const auto lost = m_unsettled.constFind(copyId);
    if (lost == m_unsettled.constEnd() || m_onWire.contains(copyId))
        return std::nullopt;
    return m_checking.value(copyId).unverified ? SubmitState::unverified(lost->message)
                                               : SubmitState::checking(lost->message);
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
