#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

class VideoLaunchStore;

// The launch store's balance reads and batch submit: the submittable rows
// go as one batch, 4 task creations at a time, each kept as unsettled while
// on the wire; a lost answer leaves its row being checked until the task
// list settles it (LaunchSettler). Held by VideoLaunchStore, whose rows and
// published state it writes.
class LaunchSubmitter final
{
    Q_DISABLE_COPY_MOVE(LaunchSubmitter)

public:
    explicit LaunchSubmitter(VideoLaunchStore &store);
    ~LaunchSubmitter();

    // See VideoLaunchStore.
    QCoro::Task<void> refreshBalance();
    QCoro::Task<bool> refreshLiveBalance();
    QCoro::Task<void> submit(std::optional<int> limit);
    QCoro::Task<void> submitAffordable(int limit);
    void settleLostSubmit(quint64 copyId, bool outcomeRecorded);

private:
    QCoro::Task<quint64> openSubmitBatch(QList<quint64> copyIds);
    QCoro::Task<void> submitOne(quint64 copyId, quint64 batchId);

    VideoLaunchStore &m_store;
};
