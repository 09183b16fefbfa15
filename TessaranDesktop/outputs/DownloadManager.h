#pragma once

#include "client/CancelToken.h"
#include "client/Lifetime.h"
#include "outputs/DownloadState.h"
#include "outputs/FileDownloader.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>

// Downloads finished videos, at most maxConcurrent at a time, and keeps one
// DownloadState per task id. The outputs store owns it; output screens pause
// and resume by task id. Main thread only.
//
// The queue is served oldest first, skipping task ids whose cancelled run
// has not wound down yet, so one task id never has two transfers. Every
// start raises the task id's generation; progress, finish and cancellation
// of an older run are dropped. Pausing aborts the transfer (the bytes
// received are given up; resuming starts over); a job resumed before its
// paused transfer has wound down waits in the queue as queued. Destroying
// the manager stops its downloader (FileDownloader::shutdown): every
// transfer is aborted and its run has ended before the destructor returns.
class DownloadManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadManager)

public:
    struct Job
    {
        QString taskId;
        QUrl url;
        QString destination; // the file's absolute path
        // The download folder the destination must lie in; empty: no check.
        QString root;

        bool operator==(const Job &) const = default;
    };

    explicit DownloadManager(std::shared_ptr<FileDownloader> downloader, int maxConcurrent = 2,
                             QObject *parent = nullptr);
    ~DownloadManager() override;

    const QHash<QString, DownloadState> &states() const { return m_states; }
    // The state of a task id; none when the manager never saw it.
    std::optional<DownloadState> state(const QString &taskId) const;
    int maxConcurrent() const { return m_maxConcurrent; }
    int runningCount() const { return int(m_running.size()); }
    QList<Job> pending() const { return m_pending; }
    std::optional<Job> lastJob(const QString &taskId) const;
    int generation(const QString &taskId) const { return m_generation.value(taskId); }

    // Queues a download unless the task id is downloading, queued or done;
    // a destination that already holds a file with content is done at once.
    void enqueue(Job job);
    void pause(const QString &taskId);
    void resume(const QString &taskId);

    // The user text of a failed download.
    static QString errorMessage(const std::exception_ptr &error);

Q_SIGNALS:
    // The state of one task id changed; statesChanged follows.
    void stateChanged(const QString &taskId);
    void statesChanged();

private:
    void setState(const QString &taskId, const DownloadState &state);
    void removePending(const QString &taskId);
    void pump();
    void start(const Job &job);
    QCoro::Task<void> run(Job job, int generation, CancelToken cancel);
    void applyProgress(const QString &taskId, int generation, double fraction);
    void finish(const QString &taskId, int generation, const DownloadState &state);
    void handleCancellation(const QString &taskId, int generation);

    Lifetime m_lifetime; // first: ended before anything else goes
    std::shared_ptr<FileDownloader> m_downloader;
    int m_maxConcurrent;
    QHash<QString, DownloadState> m_states;
    QHash<QString, CancelToken> m_running;
    QList<Job> m_pending;
    QHash<QString, Job> m_jobs;
    QHash<QString, int> m_generation;
};
