#pragma once

#include "videolaunch/VideoLaunchStore.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

class LaunchSettler;

// The launch store's balance reads and batch submit: the submittable rows
// go as one batch, 4 task creations at a time, each kept as unsettled while
// on the wire; a lost answer leaves its row being checked until evidence
// settles it or the user releases it (the settler). Held by VideoLaunchStore, which picks the
// rows (beginSubmit), takes each creation's outcome (setSubmitState) and
// closes the batch (finishSubmit).
class LaunchSubmitter final
{
    Q_DISABLE_COPY_MOVE(LaunchSubmitter)

public:
    // settler: the store's, which keeps the creations of unknown outcome.
    LaunchSubmitter(VideoLaunchStore &store, VideoLaunchStore::StepKey key, LaunchSettler &settler);
    ~LaunchSubmitter();

    // See VideoLaunchStore.
    QCoro::Task<void> refreshBalance();
    QCoro::Task<bool> refreshLiveBalance();
    QCoro::Task<void> submit(std::optional<int> limit);
    QCoro::Task<void> submitAffordable(int limit);

private:
    QCoro::Task<quint64> openSubmitBatch(QList<quint64> copyIds);
    QCoro::Task<void> submitOne(quint64 copyId, quint64 batchId);

    VideoLaunchStore &m_store;
    const VideoLaunchStore::StepKey m_key;
    LaunchSettler &m_settler;
};
