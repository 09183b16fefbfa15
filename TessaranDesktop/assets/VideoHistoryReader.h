#pragma once

#include "assets/AssetsRecords.h"
#include "assets/AssetsStore.h"
#include "client/CancelToken.h"
#include "client/Limiter.h"
#include "client/NewestWins.h"
#include "videoservice/TaskRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The assets store's video task history: the task list read page by page
// (at most maxPages pages of pageSize, 20 of 50: at most 1,000 tasks kept;
// a short page and one longer than asked is the last, and one of tasks read
// before ends the read without its rows; a read that ended before the
// list's announced total is published as cut), each settling or settled
// task's status record read once (at most 4 at a time; a record read while
// settled is kept while the history lists its task), and the history rows
// made from both. Overlapping loads publish newest-started first. Held by
// AssetsStore, which publishes the rows (publishVideos) or the failure
// (reportError).
class VideoHistoryReader final
{
    Q_DISABLE_COPY_MOVE(VideoHistoryReader)

public:
    VideoHistoryReader(AssetsStore &store, AssetsStore::StepKey key);
    ~VideoHistoryReader();

    const QHash<QString, TaskStatus> &statusCache() const { return m_statusCache; }
    // See AssetsStore::makeVideoRows and AssetsStore::createdAtText.
    QList<VideoHistoryRow> makeVideoRows(const QList<TaskListItem> &items,
                                         const QHash<QString, TaskStatus> &loadOnly) const;
    QString createdAtText(const std::optional<QDateTime> &date, const QString &raw) const;

    // Reads the history and publishes it as the store's videos.
    QCoro::Task<void> load(CancelToken token);
    // The status records of these tasks; failed reads are left out.
    QCoro::Task<QHash<QString, TaskStatus>> statuses(QStringList taskIds, CancelToken token);

private:
    AssetsStore &m_store;
    const AssetsStore::StepKey m_key;
    QHash<QString, TaskStatus> m_statusCache; // records of listed tasks read while settled
    NewestWins m_order;
    Limiter m_statusReads;
};
