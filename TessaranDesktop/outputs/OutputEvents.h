#pragma once

#include "outputs/OutputItem.h"
#include "videoservice/TaskRecords.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class BalanceCenter;
class BannerPoster;

// The events each cycle of the outputs store announces: new finished
// videos, refunded failures and finished batches through the banner poster,
// and the spend signal of new videos to the balance centre. It keeps what
// earlier cycles saw (failed tasks announced, the batches' task states);
// nothing is announced in the store's first cycle. Held by OutputStore.
class OutputEvents final
{
    Q_DISABLE_COPY_MOVE(OutputEvents)

public:
    static constexpr bool notifyOnNewItems = true;

    explicit OutputEvents(BalanceCenter &balance);
    ~OutputEvents();

    // Where banners go (none: nowhere).
    void setBannerPoster(std::shared_ptr<BannerPoster> poster);

    // One cycle's events: items is the list just published, newIds the task
    // ids new to it, tasks the task list read; loadedOnce is false in the
    // first cycle.
    void announce(const QList<OutputItem> &items, const QStringList &newIds, const QList<TaskListItem> &tasks,
                  bool loadedOnce);

private:
    void announceComposites(const QList<OutputItem> &items, const QStringList &newIds, bool loadedOnce);
    void detectFailedTasks(const QList<TaskListItem> &tasks, bool loadedOnce);
    void trackBatches(const QList<TaskListItem> &tasks);
    void signalSpend(const QStringList &newIds, bool loadedOnce);

    std::shared_ptr<BannerPoster> m_banners;
    QPointer<BalanceCenter> m_balance;
    QSet<QString> m_seenFailedTaskIds;
    QMap<quint64, QHash<QString, QString>> m_batchTaskStatus;
    QMap<quint64, QSet<QString>> m_batchProducedTaskIds;
    QMap<quint64, QString> m_batchNames;
    QSet<quint64> m_activeBatchIds;
    QSet<quint64> m_notifiedBatchIds;
};
