/*
 * Turns queued jobs into coroutine runs and folds what each run reports back into a state per
 * task. Jobs enter the queue through enqueue or resume, pump moves them into free slots, and each
 * run ends in finish or handleCancellation, which give the slot back and pump again. An entry in
 * m_running is a slot in use, and it stays after a pause until the cancelled run has ended.
 * Signals go out in the middle of these steps, so the tables are updated before setState wherever
 * a slot might call back in.
 */
#include "outputs/DownloadManager.h"

#include "client/APIError.h"
#include "client/Spawn.h"
#include "outputs/DownloadNaming.h"


namespace {

QString writeFailureText()
{
    return QStringLiteral("写入下载目录失败,请检查磁盘空间");
}

} // namespace

// A limit of 0 or less becomes 1; with it pump would never start a job.
DownloadManager::DownloadManager(std::shared_ptr<FileDownloader> downloader, int maxConcurrent, QObject *parent)
    : QObject(parent)
    , m_downloader(std::move(downloader))
    , m_maxConcurrent(qMax(1, maxConcurrent))
{
}

DownloadManager::~DownloadManager()
{
    // Ended before the cancels, so that a run they wake leaves at its alive check instead of
    // reaching finish or handleCancellation, whose pump would start the next job.
    m_lifetime.end();
    for (const CancelToken &token : std::as_const(m_running))
        token.cancel();
    // A run holds the downloader until its transfer has wound down, which
    // would come back on a later turn of the event loop, and at quit none
    // comes: the downloader stops here, and the runs have ended (seeing this
    // lifetime over) when it returns.
    if (const std::shared_ptr<FileDownloader> downloader = m_downloader)
        downloader->shutdown();
}

std::optional<DownloadState> DownloadManager::state(const QString &taskId) const
{
    const auto it = m_states.constFind(taskId);
    if (it == m_states.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<DownloadManager::Job> DownloadManager::lastJob(const QString &taskId) const
{
    const auto it = m_jobs.constFind(taskId);
    if (it == m_jobs.constEnd())
        return std::nullopt;
    return *it;
}

void DownloadManager::setState(const QString &taskId, const DownloadState &state)
{
    // An equal state emits nothing, so repeated progress with the same fraction stays silent.
    const auto it = m_states.constFind(taskId);
    if (it != m_states.constEnd() && *it == state)
        return;
    m_states.insert(taskId, state);
    Q_EMIT stateChanged(taskId);
    Q_EMIT statesChanged();
}

void DownloadManager::removePending(const QString &taskId)
{
    m_pending.removeIf([&](const Job &job) { return job.taskId == taskId; });
}

void DownloadManager::enqueue(Job job)
{
    // Paused, failed and idle tasks pass, so a new enqueue also restarts them.
    if (const auto current = state(job.taskId)) {
        if (current->isDownloading() || current->isQueued() || current->isDone())
            return;
    }
    const bool hasContent = DownloadNaming::fileHasContent(job.destination);
    // Replaces the earlier job even when the file is already there; resume takes its URL and
    // destination from this entry.
    m_jobs.insert(job.taskId, job);
    if (hasContent) {
        setState(job.taskId, DownloadState::done(job.destination));
        return;
    }
    removePending(job.taskId);
    m_pending.append(job);
    setState(job.taskId, DownloadState::queued());
    pump();
}

void DownloadManager::pump()
{
    // With a limit of 2, A still winding down and A, C in the queue, A is skipped and C starts. A
    // follows when its old run ends and pumps again.
    while (m_running.size() < m_maxConcurrent) {
        const auto next = std::find_if(m_pending.begin(), m_pending.end(),
                                       [&](const Job &job) { return !m_running.contains(job.taskId); });
        if (next == m_pending.end())
            return;
        // Copied first, because erase invalidates the iterator.
        const Job job = *next;
        m_pending.erase(next);
        start(job);
    }
}

void DownloadManager::start(const Job &job)
{
    const int generation = m_generation.value(job.taskId) + 1;
    m_generation.insert(job.taskId, generation);
    CancelToken token;
    // The slot is taken before the signal, so a pause called from a slot finds the token and a
    // nested pump counts this run.
    m_running.insert(job.taskId, token);
    setState(job.taskId, DownloadState::downloading(0));
    spawn(run(job, generation, token), "DownloadManager.run");
}

// The parameters are values because the coroutine outlives the caller's job and token.
QCoro::Task<void> DownloadManager::run(Job job, int generation, CancelToken cancel)
{
    const auto alive = m_lifetime.guard();
    // The downloader stays with this transfer until it has wound down.
    const std::shared_ptr<FileDownloader> downloader = m_downloader;
    std::exception_ptr error;
    // A destination outside the root throws inside the try, so it ends as a failed state with the
    // disk-write text.
    try {
        // The folder is made by the downloader, off this thread: a mkdir here
        // waits behind another transfer's flush and rename in that folder.
        if (!job.root.isEmpty() && !DownloadNaming::isInsideFolder(job.root, job.destination))
            throw DownloadWriteError();
        const QString taskId = job.taskId;
        QPointer<DownloadManager> self(this);
        FileDownloader::Progress progress = [self, alive, taskId, generation](double fraction) {
            if (alive && self)
                self->applyProgress(taskId, generation, fraction);
        };
        co_await downloader->download(job.url, job.destination, std::move(progress), cancel);
    } catch (...) {
        error = std::current_exception();
    }
    // The manager may be gone after the wait; no member may be touched before this check.
    if (!alive)
        co_return;
    // The token counts even without an error: a transfer that completes just after a pause stays
    // paused rather than turning done.
    if (cancel.isCancelled() || (error && isCancellation(error))) {
        handleCancellation(job.taskId, generation);
        co_return;
    }
    if (error) {
        finish(job.taskId, generation, DownloadState::failed(errorMessage(error)));
        co_return;
    }
    finish(job.taskId, generation, DownloadState::done(job.destination));
}

void DownloadManager::applyProgress(const QString &taskId, int generation, double fraction)
{
    if (m_generation.value(taskId) != generation)
        return;
    // After a pause at 0.4 a late report of 0.5 has the same generation; only the state check
    // keeps it from undoing the pause.
    const auto current = state(taskId);
    if (!current || !current->isDownloading())
        return;
    setState(taskId, DownloadState::downloading(fraction));
}

void DownloadManager::finish(const QString &taskId, int generation, const DownloadState &state)
{
    if (m_generation.value(taskId) != generation)
        return;
    // Freed before the signal, so a slot that enqueues a failed task again can start it at once.
    m_running.remove(taskId);
    setState(taskId, state);
    pump();
}

void DownloadManager::handleCancellation(const QString &taskId, int generation)
{
    if (m_generation.value(taskId) != generation)
        return;
    m_running.remove(taskId);
    const auto current = state(taskId);
    const bool waiting = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                     [&](const Job &job) { return job.taskId == taskId; });
    // A pause keeps its fraction; a file found complete meanwhile stays done;
    // a job resumed meanwhile waits in the queue as queued.
    if (!current || (!current->isPaused() && !current->isDone() && !waiting))
        setState(taskId, DownloadState::idle());
    pump();
}

void DownloadManager::pause(const QString &taskId)
{
    const auto current = state(taskId);
    if (!current)
        return;
    if (current->isDownloading()) {
        // Paused is set before the cancel, so handleCancellation finds it and keeps the fraction.
        // The slot is not free yet, hence no pump here.
        setState(taskId, DownloadState::paused(current->fraction()));
        const auto it = m_running.constFind(taskId);
        if (it != m_running.constEnd())
            it->cancel();
        return;
    }
    if (current->isQueued()) {
        removePending(taskId);
        setState(taskId, DownloadState::paused(0));
        pump();
    }
}

void DownloadManager::resume(const QString &taskId)
{
    const auto current = state(taskId);
    const auto job = lastJob(taskId);
    if (!current || !current->isPaused() || !job)
        return;
    // A resumed job joins the end of the queue, behind jobs already waiting.
    removePending(taskId);
    m_pending.append(*job);
    setState(taskId, DownloadState::queued());
    pump();
}

// Rethrows to pick the text by type, so error must not be null; run calls it only with an error
// set. Status 404 gives "下载失败(HTTP 404)".
QString DownloadManager::errorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        switch (e.kind()) {
        case APIError::Kind::Http:
            return QStringLiteral("下载失败(HTTP %1)").arg(e.status());
        case APIError::Kind::Business:
            return e.msg().isEmpty() ? QStringLiteral("下载失败,请重试") : e.msg();
        case APIError::Kind::Network:
            return e.description().isEmpty() ? QStringLiteral("网络异常,请重试") : e.description();
        case APIError::Kind::Decode:
        case APIError::Kind::Cancelled:
            return QStringLiteral("下载失败,请重试");
        }
    } catch (const DownloadWriteError &) {
        return writeFailureText();
    } catch (...) {
    }
    return QStringLiteral("下载失败,请重试");
}
