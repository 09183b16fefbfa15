#pragma once

#include "outputs/FileDownloader.h"

#include <QList>
#include <QThread>

#include <functional>
#include <memory>

class Clock;
class QSettings;

// The bounds of the HTTP downloader's transfers.
struct DownloadLimits
{
    // An announced or received body larger than this fails (network).
    qint64 maxBytes = qint64(4) * 1024 * 1024 * 1024;
    // After graceMs, a transfer that received less than
    // minBytesPerSecond on average over the last rateWindowMs fails
    // (network) and frees its slot.
    qint64 minBytesPerSecond = 2048;
    qint64 graceMs = 60000;
    qint64 rateWindowMs = 30000;
    // The reply's read buffer. Small enough that the pieces Qt reads the
    // socket into are reused from the heap rather than mapped and unmapped
    // afresh: with megabytes here a session's first download spends much of
    // its system time faulting new pages in. The kernel's socket buffer
    // still keeps the connection going while the file is written.
    qint64 readBufferBytes = qint64(256) * 1024;
    // Free bytes in a folder (QStorageInfo when empty); a download
    // needs at least minFreeBytes before it starts and the announced
    // length once it is known, else it fails as a write error.
    std::function<qint64(const QString &folder)> freeSpace;
    qint64 minFreeBytes = qint64(1) * 1024 * 1024;

    // The size cap from the settings key maxBytesKey (a positive
    // number of bytes), the defaults otherwise. The setting is clamped to
    // minFreeBytes ... maxSettableBytes: a cap of 2^63 - 1 would be no cap
    // at all, and one below what the free space check asks of a folder
    // would refuse every video.
    static DownloadLimits fromSettings(const QSettings &settings);
    inline static const QString maxBytesKey = QStringLiteral("video.output.maxDownloadBytes");
    static constexpr qint64 maxSettableBytes = qint64(64) * 1024 * 1024 * 1024;
};

// Downloads over HTTP, each transfer on a worker thread of its own (a small
// pool, the least busy worker taking the next transfer) with the worker's own
// network manager under the media rules (no "Authorization", at most a few
// redirects, none from https to http, 60 s idle time-out).
//
// The reply's read buffer is bounded: the network layer stops reading the
// socket while the file writer is behind, so memory stays flat however fast
// the host sends. The body streams into a file beside the destination
// (DurableFile::Writer), every piece written through and checked as it
// comes, so a full disk fails the transfer (a write error) at the piece it
// refused; the file is synced to disk and renamed only after a 2xx answer
// whose end is known: the Content-Length matched, a chunked body ended with
// its last chunk, or an HTTP/2 stream ended. A body that ends when the connection
// closes can never be told from a broken one and fails as a network error.
// Any other end (an error status, a transport failure, a short body, an
// answer over the size cap, a transfer slower than the minimum rate, a write
// error, a cancellation) discards the file and leaves nothing. Compressed
// answers are refused up front ("Accept-Encoding: identity") so the
// announced length is the length written. A destination that already holds
// a file with content is reported complete without a request.
class HTTPFileDownloader final : public FileDownloader
{
public:
    using Limits = DownloadLimits;

    // The rate watch runs on clock (required), which must outlive every
    // transfer, even one that winds down after this object.
    explicit HTTPFileDownloader(Clock *clock, Limits limits = Limits());
    // Shuts down (see shutdown()).
    ~HTTPFileDownloader() override;
    Q_DISABLE_COPY_MOVE(HTTPFileDownloader)

    QCoro::Task<void> download(QUrl url, QString destination, Progress onProgress,
                               CancelToken cancel = CancelToken()) override;
    // Aborts every transfer on its worker (the temporary files go), quits
    // and joins the threads (their network managers go with them), then
    // resumes every caller still waiting, on this thread, with the outcome
    // its transfer reached (a cancellation unless it had ended already).
    void shutdown() override;

    const Limits &limits() const { return m_limits; }
    // Worker threads started so far, and those of them still running (tests).
    int workerCount() const { return int(m_workers.size()); }
    int runningWorkerCount() const;
    // Bytes the transfers under way have received so far: what the rate
    // watch reads (tests).
    qint64 receivedBytes() const;

    static constexpr int kMaxWorkers = 4;

    struct Transfer;
    struct RateWatch;
    class Worker;

private:
    struct WorkerSlot
    {
        std::unique_ptr<QThread> thread;
        Worker *worker = nullptr;
        std::shared_ptr<int> active;
    };
    WorkerSlot &pickWorker();

    Limits m_limits;
    Clock *m_clock;
    QList<std::shared_ptr<WorkerSlot>> m_workers;
    // The transfers started and not yet ended (some entries may have expired).
    QList<std::weak_ptr<Transfer>> m_transfers;
    quint64 m_nextId = 0;
    // Set (main thread) when shutdown() has begun.
    std::shared_ptr<bool> m_gone = std::make_shared<bool>(false);
};
