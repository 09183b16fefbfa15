#pragma once

#include "client/CancelToken.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>

// The launch store's reference preparations: a row's new reference video
// made from a share link or a benchmark video, followed by polling its
// status. Each preparation has its own token, cancelled with the store's
// (sign-out), by "取消准备" and by a newer preparation of the same row. A
// cancelled preparation writes nothing more: an answer that arrives after
// the cancellation is dropped, and it shows no failure. Held by
// VideoLaunchStore; it shows a preparation in its row through the store's
// setRefState and pointAtReference.
class LaunchPreparations final
{
    Q_DISABLE_COPY_MOVE(LaunchPreparations)

public:
    LaunchPreparations(VideoLaunchStore &store, VideoLaunchStore::StepKey key);
    ~LaunchPreparations();

    const QHash<quint64, int> &generations() const { return m_prepareGeneration; }
    QList<quint64> runningCopyIds() const { return m_prepareTasks.keys(); }
    bool isRunning(quint64 copyId) const { return m_prepareTasks.contains(copyId); }

    // See VideoLaunchStore.
    void prepareFromLink(quint64 copyId, const QString &link);
    void prepareFromBench(quint64 copyId, const QString &awemeId, const QString &title, const QString &coverURL);
    void cancelAll();

private:
    enum class Source { link, bench };
    struct Input
    {
        Source source = Source::link;
        QString text; // link or aweme id, trimmed
        QString title;
        QString coverURL;
    };

    void start(quint64 copyId, const Input &input);
    QCoro::Task<void> run(quint64 copyId, int generation, Input input, CancelToken token,
                          CancelToken::CallbackId link);
    QCoro::Task<void> steps(quint64 copyId, Input input, CancelToken token);
    QCoro::Task<void> pollReference(quint64 copyId, quint64 referenceId, CancelToken token);
    // After a preparation's await: true when it ends here (cancelled, or
    // failed, which the row then shows).
    bool stops(quint64 copyId, const CancelToken &token, const std::exception_ptr &failure);

    VideoLaunchStore &m_store;
    const VideoLaunchStore::StepKey m_key;
    QHash<quint64, CancelToken> m_prepareTasks;
    QHash<quint64, int> m_prepareGeneration;
};
