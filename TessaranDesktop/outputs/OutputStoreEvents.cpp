// The events each cycle announces: new finished videos, refunded failures
// and finished batches, and the spend signal of new videos.

#include "outputs/OutputStore.h"

#include "credits/BalanceCenter.h"
#include "notifications/BannerPoster.h"

namespace {

bool isFinishedTaskStatus(const QString &status)
{
    // Any other status, an empty or unknown one included, counts as still running and keeps its
    // batch open.
    return status == QLatin1String("settled") || status == QLatin1String("failed")
        || status == QLatin1String("cancelled");
}

} // namespace

void OutputStore::announceComposites(const QStringList &newIds)
{
    // Before the first load the whole list would count as new, so nothing is announced then.
    if (!m_loadedOnce || !notifyOnNewItems || !m_banners)
        return;
    for (const QString &id : newIds) {
        if (const OutputItem *item = findItem(id))
            m_banners->compositeDone(item->title);
    }
}

void OutputStore::detectFailedTasks(const QList<TaskListItem> &tasks)
{
    QList<const TaskListItem *> fresh;
    for (const TaskListItem &task : tasks) {
        // A failure without refunded tokens is skipped without being marked as seen, so it can
        // still be announced in a later cycle once the refund appears.
        if (task.status != QLatin1String("failed") || task.refundedTokens <= 0 || task.taskId.isEmpty())
            continue;
        if (m_seenFailedTaskIds.contains(task.taskId))
            continue;
        fresh.append(&task);
    }
    if (m_loadedOnce && notifyOnNewItems && m_banners) {
        for (const TaskListItem *task : std::as_const(fresh))
            m_banners->taskFailed(task->title);
    }
    // Marking happens even when no banner was posted, so failures found in the first load are not
    // announced afterwards.
    for (const TaskListItem *task : std::as_const(fresh))
        m_seenFailedTaskIds.insert(task->taskId);
}

void OutputStore::trackBatches(const QList<TaskListItem> &tasks)
{
    for (const TaskListItem &task : tasks) {
        if (task.batchId == 0 || task.taskId.isEmpty())
            continue;
        // A newer status replaces the older one, and a task that drops out of the list keeps its
        // last known status.
        m_batchTaskStatus[task.batchId].insert(task.taskId, task.status);
        const QString name = task.batchName.trimmed();
        // A blank name does not overwrite one learned earlier.
        if (!name.isEmpty())
            m_batchNames.insert(task.batchId, name);
        // A set, so a task listed again in later cycles is still counted once.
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
        // A batch that was already finished when first seen was never active here, and it is
        // passed over without a banner.
        if (!m_activeBatchIds.contains(batchId))
            continue;
        // The batch stays in the active set, and its statuses are rebuilt when its tasks are
        // listed again; without this check it would be announced once more.
        if (m_notifiedBatchIds.contains(batchId))
            continue;
        m_notifiedBatchIds.insert(batchId);
        if (notifyOnNewItems && m_banners) {
            // With two settled videos and one failed task this gives 2; with no video at all the
            // banner gets no number rather than 0.
            const int produced = int(m_batchProducedTaskIds.value(batchId).size());
            m_banners->batchDone(m_batchNames.value(batchId),
                                 produced > 0 ? std::optional<int>(produced) : std::nullopt);
        }
        m_batchTaskStatus.remove(batchId);
        m_batchProducedTaskIds.remove(batchId);
        m_batchNames.remove(batchId);
    }
}

void OutputStore::signalSpend(const QStringList &newIds)
{
    // Videos found by the first load are not reported as spend. Later, three new ids make one
    // record carrying the number 3, not three records.
    if (!m_loadedOnce || newIds.isEmpty())
        return;
    if (!m_balance)
        return;
    m_balance->recordSpend(QStringLiteral("结算成片 ") + QString::number(newIds.size())
                         + QStringLiteral(" 条(task/list 轮询发现)"));
}
