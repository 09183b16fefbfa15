/*
 * Compares each cycle's lists with what earlier cycles left behind and turns the differences into
 * banners and a spend signal. announce() runs four steps in turn: new videos, refunded failures,
 * batches, spend. The first cycle still fills the memory of failures and batches, so that what was
 * already there is not taken for news later. Batches need no first-cycle flag, since one must have
 * been seen running in an earlier call before its end counts.
 */
#include "outputs/OutputEvents.h"

#include "credits/BalanceCenter.h"
#include "notifications/BannerPoster.h"

#include <algorithm>

namespace {

// Any other status, an empty or unknown one included, counts as still running and holds back the
// batch's banner.
bool isFinishedTaskStatus(const QString &status)
{
    return status == QLatin1String("settled") || status == QLatin1String("failed")
        || status == QLatin1String("cancelled");
}

} // namespace

OutputEvents::OutputEvents(BalanceCenter &balance)
    : m_balance(&balance)
{
}

OutputEvents::~OutputEvents() = default;

void OutputEvents::setBannerPoster(std::shared_ptr<BannerPoster> poster)
{
    m_banners = std::move(poster);
}

void OutputEvents::announce(const QList<OutputItem> &items, const QStringList &newIds,
                            const QList<TaskListItem> &tasks, bool loadedOnce)
{
    announceComposites(items, newIds, loadedOnce);
    detectFailedTasks(tasks, loadedOnce);
    trackBatches(tasks);
    signalSpend(newIds, loadedOnce);
}

void OutputEvents::announceComposites(const QList<OutputItem> &items, const QStringList &newIds, bool loadedOnce)
{
    if (!loadedOnce || !notifyOnNewItems || !m_banners)
        return;
    for (const QString &id : newIds) {
        const auto item = std::find_if(items.cbegin(), items.cend(),
                                       [&id](const OutputItem &listed) { return listed.taskId == id; });
        if (item != items.cend())
            m_banners->compositeDone(item->title);
    }
}

void OutputEvents::detectFailedTasks(const QList<TaskListItem> &tasks, bool loadedOnce)
{
    QList<const TaskListItem *> fresh;
    for (const TaskListItem &task : tasks) {
        // A failure without a refund is passed over but not remembered, so it can still be
        // announced in a later cycle once the refund appears.
        if (task.status != QLatin1String("failed") || task.refundedTokens <= 0 || task.taskId.isEmpty())
            continue;
        if (m_seenFailedTaskIds.contains(task.taskId))
            continue;
        fresh.append(&task);
    }
    if (loadedOnce && notifyOnNewItems && m_banners) {
        for (const TaskListItem *task : std::as_const(fresh))
            m_banners->taskFailed(task->title);
    }
    // Ids are recorded even when no banner went out; otherwise failures from the first cycle would
    // be announced in the second.
    for (const TaskListItem *task : std::as_const(fresh))
        m_seenFailedTaskIds.insert(task->taskId);
}

void OutputEvents::trackBatches(const QList<TaskListItem> &tasks)
{
    for (const TaskListItem &task : tasks) {
        if (task.batchId == 0 || task.taskId.isEmpty())
            continue;
        // Statuses accumulate over cycles: a task absent from this list keeps the last status read
        // for it.
        m_batchTaskStatus[task.batchId].insert(task.taskId, task.status);
        const QString name = task.batchName.trimmed();
        // A blank name does not overwrite one learned earlier.
        if (!name.isEmpty())
            m_batchNames.insert(task.batchId, name);
        if (task.status == QLatin1String("settled") && !task.compositeURL.isEmpty())
            m_batchProducedTaskIds[task.batchId].insert(task.taskId);
    }
    // Ascending batch ids (QMap order); the map changes inside the loop.
    const QList<quint64> batchIds = m_batchTaskStatus.keys();
    for (const quint64 batchId : batchIds) {
        const QHash<QString, QString> statuses = m_batchTaskStatus.value(batchId);
        if (statuses.isEmpty())
            continue;
        const bool running = std::any_of(statuses.cbegin(), statuses.cend(),
                                         [](const QString &status) { return !isFinishedTaskStatus(status); });
        if (running) {
            m_activeBatchIds.insert(batchId);
            continue;
        }
        // A batch already finished when first seen is not announced.
        if (!m_activeBatchIds.contains(batchId))
            continue;
        if (m_notifiedBatchIds.contains(batchId))
            continue;
        // This mark outlasts the maps cleared below. If the finished tasks are still listed next
        // cycle they fill the maps again, and the mark stops a second banner.
        m_notifiedBatchIds.insert(batchId);
        if (notifyOnNewItems && m_banners) {
            // With three videos and two failures the count is 3; with failures alone no count is
            // passed.
            const int produced = int(m_batchProducedTaskIds.value(batchId).size());
            m_banners->batchDone(m_batchNames.value(batchId),
                                 produced > 0 ? std::optional<int>(produced) : std::nullopt);
        }
        m_batchTaskStatus.remove(batchId);
        m_batchProducedTaskIds.remove(batchId);
        m_batchNames.remove(batchId);
    }
}

void OutputEvents::signalSpend(const QStringList &newIds, bool loadedOnce)
{
    if (!loadedOnce || newIds.isEmpty())
        return;
    if (!m_balance)
        return;
    // One signal covers the whole cycle, carrying the number of new ids, and it does not depend on
    // a banner poster being set.
    m_balance->recordSpend(QStringLiteral("结算成片 ") + QString::number(newIds.size())
                           + QStringLiteral(" 条(task/list 轮询发现)"));
}
