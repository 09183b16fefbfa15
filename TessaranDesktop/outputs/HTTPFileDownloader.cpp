#include "outputs/HTTPFileDownloader.h"

#include "client/APIError.h"
#include "client/Clock.h"
#include "client/DurableFile.h"
#include "client/MediaNetwork.h"
#include "outputs/DownloadNaming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

// How one transfer ended, as the worker saw it.
struct Outcome
{
    enum class Kind { Complete, Cancelled, Http, Network, TimedOut, Write };
    Kind kind = Kind::Complete;
    int status = 0;
};

// Why the caller's side asked a transfer to stop.
enum class StopReason { Cancelled, TooSlow };

// Progress reaches the caller's thread at most once a frame per transfer.
constexpr qint64 kProgressIntervalMs = 16;

// The body is read in pieces of this size into one buffer per worker: small
// enough to stay in the processor's cache between the read and the write
// (1 MiB pieces made a pair of loopback downloads 2-3 times slower).
constexpr qint64 kReadChunkBytes = qint64(64) * 1024;

qint64 systemFreeSpace(const QString &folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace

// The caller's side of the minimum-rate check of one transfer (main thread).
struct HTTPFileDownloader::RateWatch
{
    Clock::TimerId timer = 0;
    qint64 mark = 0; // bytes received at the last check
    std::function<void(qint64 spanMs)> check;
};

// Shared by the caller (main thread) and the worker. The worker counts the
// bytes and records how the transfer ended (`settled`, under `lock`), then
// posts a wake-up to the main thread; the rest is touched on the main thread
// alone. The caller is resumed by that wake-up, or by shutdown() on the main
// thread once the worker has been joined, whichever comes first: no
// continuation waits for an event-loop turn that may never come.
struct HTTPFileDownloader::Transfer
{
    std::atomic<qint64> received{0};
    std::mutex lock;
    std::optional<Outcome> settled;

    FileDownloader::Progress onProgress;
    bool ended = false;
    std::optional<Outcome> outcome; // as delivered to the caller
    std::coroutine_handle<> waiter;

    // Hands the caller the worker's outcome, or `otherwise` when the worker
    // recorded none, and resumes it if it waits. The first delivery counts.
    void deliver(std::optional<Outcome> otherwise)
    {
        if (outcome)
            return;
        {
            const std::lock_guard<std::mutex> held(lock);
            outcome = settled ? settled : otherwise;
        }
        if (outcome && waiter)
            std::exchange(waiter, {}).resume();
    }

    // What the caller awaits.
    struct Arrival
    {
        Transfer &transfer;
        bool await_ready() const noexcept { return transfer.outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { transfer.waiter = handle; }
        Outcome await_resume() const { return *transfer.outcome; }
    };
};

class HTTPFileDownloader::Worker final : public QObject
{
public:
    explicit Worker(Limits limits)
        : m_limits(std::move(limits))
    {
    }

    void start(quint64 id, QUrl url, QString destination, std::shared_ptr<Transfer> transfer);
    void stop(quint64 id, StopReason reason);
    void abortAll();

private:
    struct Job
    {
        QNetworkReply *reply = nullptr;
        std::unique_ptr<DurableFile::Writer> file;
        std::shared_ptr<Transfer> transfer;
        QString folder;
        qint64 received = 0;
        double lastReported = -1.0;
        QElapsedTimer sinceReport;
        std::optional<Outcome> failure; // set when the worker or caller stopped it
    };

    QNetworkAccessManager &network();
    qint64 freeSpace(const QString &folder) const;
    void onHeaders(quint64 id);
    void onReadyRead(quint64 id);
    void onProgress(quint64 id, qint64 received, qint64 total);
    void onFinished(quint64 id);
    void failJob(Job &job, Outcome outcome);
    static bool endIsKnown(QNetworkReply *reply, qint64 received);
    static void settle(const std::shared_ptr<Transfer> &transfer, Outcome outcome);

    Limits m_limits;
    QNetworkAccessManager *m_network = nullptr;
    std::unordered_map<quint64, Job> m_jobs;
    QByteArray m_buffer;
};

QNetworkAccessManager &HTTPFileDownloader::Worker::network()
{
    if (!m_network)
        m_network = newMediaNetworkManager(this);
    return *m_network;
}

qint64 HTTPFileDownloader::Worker::freeSpace(const QString &folder) const
{
    return m_limits.freeSpace ? m_limits.freeSpace(folder) : systemFreeSpace(folder);
}

void HTTPFileDownloader::Worker::settle(const std::shared_ptr<Transfer> &transfer, Outcome outcome)
{
    {
        const std::lock_guard<std::mutex> held(transfer->lock);
        if (transfer->settled)
            return;
        transfer->settled = outcome;
    }
    // The application object outlives the worker threads (they are joined
    // at the downloader's shutdown).
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [transfer] { transfer->deliver(std::nullopt); }, Qt::QueuedConnection);
}

void HTTPFileDownloader::Worker::start(quint64 id, QUrl url, QString destination, std::shared_ptr<Transfer> transfer)
{
    // A destination that holds a file already is complete without a request
    // (looked at here: a file-system call can wait behind another transfer's
    // flush, and the caller's thread must not).
    if (DownloadNaming::fileHasContent(destination)) {
        settle(transfer, {Outcome::Kind::Complete});
        return;
    }
    const QString folder = QFileInfo(destination).absolutePath();
    if (!DurableFile::makeFolder(folder, DurableFile::Access::shared)) {
        settle(transfer, {Outcome::Kind::Write});
        return;
    }
    const qint64 free = freeSpace(folder);
    if (free >= 0 && free < m_limits.minFreeBytes) {
        settle(transfer, {Outcome::Kind::Write});
        return;
    }
    // Every piece is written through to the file as it comes, so a disk
    // that refuses one fails the transfer there and then.
    auto file = std::make_unique<DurableFile::Writer>(destination);
    if (!file->open()) {
        settle(transfer, {Outcome::Kind::Write});
        return;
    }
    QNetworkRequest request = mediaRequest(url);
    // Qt asks for compressed answers by default and then hides their
    // Content-Length; the length check below needs the bytes as sent.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = network().get(request);
    // Bounded: the socket is not read further while the file writer is behind.
    reply->setReadBufferSize(m_limits.readBufferBytes);
    Job job;
    job.reply = reply;
    job.file = std::move(file);
    job.transfer = std::move(transfer);
    job.folder = folder;
    m_jobs.emplace(id, std::move(job));
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] { onHeaders(id); });
    connect(reply, &QNetworkReply::readyRead, this, [this, id] { onReadyRead(id); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, id](qint64 received, qint64 total) { onProgress(id, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); });
}

void HTTPFileDownloader::Worker::failJob(Job &job, Outcome outcome)
{
    if (job.failure)
        return;
    job.failure = outcome;
    job.reply->abort(); // finishes the job through onFinished
}

void HTTPFileDownloader::Worker::stop(quint64 id, StopReason reason)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    failJob(it->second, {reason == StopReason::TooSlow ? Outcome::Kind::Network : Outcome::Kind::Cancelled});
}

void HTTPFileDownloader::Worker::abortAll()
{
    std::vector<quint64> ids;
    for (const auto &[id, job] : m_jobs)
        ids.push_back(id);
    for (const quint64 id : ids)
        stop(id, StopReason::Cancelled);
    // A reply that did not finish on abort still releases its caller.
    for (auto &[id, job] : m_jobs) {
        job.reply->disconnect(this);
        job.reply->deleteLater();
        job.file.reset(); // removes the file beside the destination
        settle(job.transfer, {Outcome::Kind::Cancelled});
    }
    m_jobs.clear();
    delete m_network;
    m_network = nullptr;
}

void HTTPFileDownloader::Worker::onHeaders(quint64 id)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    const QVariant status = job.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299)
        return; // a redirect's or an error's headers
    bool ok = false;
    const qint64 announced = job.reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (!ok)
        return;
    if (announced > m_limits.maxBytes)
        return failJob(job, {Outcome::Kind::Network});
    const qint64 free = freeSpace(job.folder);
    if (free >= 0 && free < announced)
        failJob(job, {Outcome::Kind::Write});
}

void HTTPFileDownloader::Worker::onReadyRead(quint64 id)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    if (job.failure)
        return;
    if (m_buffer.size() != kReadChunkBytes)
        m_buffer.resize(kReadChunkBytes);
    while (!job.failure) {
        const qint64 n = job.reply->read(m_buffer.data(), m_buffer.size());
        if (n <= 0)
            return;
        job.received += n;
        job.transfer->received.store(job.received, std::memory_order_relaxed);
        if (job.received > m_limits.maxBytes)
            return failJob(job, {Outcome::Kind::Network});
        if (!job.file->write(QByteArrayView(m_buffer.constData(), n)))
            return failJob(job, {Outcome::Kind::Write});
    }
}

void HTTPFileDownloader::Worker::onProgress(quint64 id, qint64 received, qint64 total)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end() || total < 1)
        return;
    Job &job = it->second;
    const double fraction = std::min(1.0, double(received) / double(total));
    if (fraction < 1.0 && fraction - job.lastReported < 0.01)
        return;
    // At most one report a frame: a fast transfer does not flood the
    // caller's event loop (each report re-renders a card there).
    if (fraction < 1.0 && job.sinceReport.isValid() && job.sinceReport.elapsed() < kProgressIntervalMs)
        return;
    job.sinceReport.start();
    job.lastReported = fraction;
    // The application object outlives every transfer; the report is dropped
    // once the caller has moved on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [transfer = job.transfer, fraction] {
            if (!transfer->ended && transfer->onProgress)
                transfer->onProgress(fraction);
        },
        Qt::QueuedConnection);
}

bool HTTPFileDownloader::Worker::endIsKnown(QNetworkReply *reply, qint64 received)
{
    bool ok = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok)
        return announced == received;
    // Qt reports a chunked body that breaks off as an error; one without
    // an error ended with its last chunk. An HTTP/2 stream ends explicitly.
    return reply->rawHeader("Transfer-Encoding").toLower().contains("chunked")
           || reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
}

void HTTPFileDownloader::Worker::onFinished(quint64 id)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    // Whatever is still buffered belongs to the body.
    onReadyRead(id);
    Job job = std::move(it->second);
    m_jobs.erase(it);
    QNetworkReply *reply = job.reply;
    reply->deleteLater();

    const auto fail = [&](Outcome outcome) {
        job.file.reset(); // removes the file beside the destination
        settle(job.transfer, outcome);
    };
    if (job.failure)
        return fail(*job.failure);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return fail({Outcome::Kind::Http, status.toInt()});
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return fail({Outcome::Kind::TimedOut}); // not aborted by us: the idle time-out
    if (reply->error() != QNetworkReply::NoError || !status.isValid())
        return fail({Outcome::Kind::Network});
    if (!endIsKnown(reply, job.received))
        return fail({Outcome::Kind::Network}); // broken off, or its end cannot be told
    // Synced to disk and renamed here, on this transfer's own thread.
    if (!job.file->commit()) {
        job.file.reset();
        settle(job.transfer, {Outcome::Kind::Write});
        return;
    }
    settle(job.transfer, {Outcome::Kind::Complete});
}

DownloadLimits DownloadLimits::fromSettings(const QSettings &settings)
{
    DownloadLimits limits;
    bool ok = false;
    const qint64 cap = settings.value(maxBytesKey).toLongLong(&ok);
    if (ok && cap > 0)
        limits.maxBytes = std::clamp(cap, limits.minFreeBytes, maxSettableBytes);
    return limits;
}

HTTPFileDownloader::HTTPFileDownloader(Clock *clock, Limits limits)
    : m_limits(std::move(limits))
    , m_clock(Clock::required(clock, "HTTPFileDownloader"))
{
}

HTTPFileDownloader::~HTTPFileDownloader()
{
    shutdown();
}

void HTTPFileDownloader::shutdown()
{
    if (*m_gone)
        return;
    *m_gone = true;
    for (const auto &slot : std::as_const(m_workers)) {
        Worker *worker = slot->worker;
        QMetaObject::invokeMethod(worker, [worker] { worker->abortAll(); }, Qt::BlockingQueuedConnection);
        slot->thread->quit();
    }
    for (const auto &slot : std::as_const(m_workers))
        slot->thread->wait();
    // Every worker has ended, so how each transfer ended is known here. The
    // callers resume now, in this call; what they run may let this object
    // go, so nothing of it is touched after the first of them.
    const QList<std::weak_ptr<Transfer>> transfers = std::exchange(m_transfers, {});
    for (const std::weak_ptr<Transfer> &weak : transfers) {
        if (const std::shared_ptr<Transfer> transfer = weak.lock())
            transfer->deliver(Outcome{Outcome::Kind::Cancelled});
    }
}

int HTTPFileDownloader::runningWorkerCount() const
{
    return int(std::count_if(m_workers.cbegin(), m_workers.cend(),
                             [](const std::shared_ptr<WorkerSlot> &slot) { return slot->thread->isRunning(); }));
}

qint64 HTTPFileDownloader::receivedBytes() const
{
    qint64 total = 0;
    for (const std::weak_ptr<Transfer> &weak : m_transfers) {
        if (const std::shared_ptr<Transfer> transfer = weak.lock(); transfer && !transfer->ended)
            total += transfer->received.load(std::memory_order_relaxed);
    }
    return total;
}

HTTPFileDownloader::WorkerSlot &HTTPFileDownloader::pickWorker()
{
    std::shared_ptr<WorkerSlot> best;
    for (const auto &slot : std::as_const(m_workers)) {
        if (!best || *slot->active < *best->active)
            best = slot;
    }
    if (best && (*best->active == 0 || m_workers.size() >= kMaxWorkers))
        return *best;
    auto slot = std::make_shared<WorkerSlot>();
    slot->thread = std::make_unique<QThread>();
    slot->thread->setObjectName(QStringLiteral("downloads"));
    slot->worker = new Worker(m_limits);
    slot->worker->moveToThread(slot->thread.get());
    QObject::connect(slot->thread.get(), &QThread::finished, slot->worker, &QObject::deleteLater);
    slot->active = std::make_shared<int>(0);
    slot->thread->start();
    m_workers.append(slot);
    return *slot;
}

QCoro::Task<void> HTTPFileDownloader::download(QUrl url, QString destination, Progress onProgress,
                                               CancelToken cancel)
{
    if (*m_gone || cancel.isCancelled())
        throw APIError::cancelled();
    auto transfer = std::make_shared<Transfer>();
    transfer->onProgress = std::move(onProgress);
    m_transfers.removeIf([](const std::weak_ptr<Transfer> &weak) { return weak.expired(); });
    m_transfers.append(transfer);

    const quint64 id = ++m_nextId;
    WorkerSlot &slot = pickWorker();
    Worker *worker = slot.worker;
    const std::shared_ptr<int> active = slot.active;
    ++*active;
    QMetaObject::invokeMethod(
        worker, [worker, id, url, destination, transfer] { worker->start(id, url, destination, transfer); },
        Qt::QueuedConnection);
    const std::shared_ptr<bool> gone = m_gone;
    const auto stop = [worker, id, gone](StopReason reason) {
        if (*gone)
            return; // the destructor aborted everything
        QMetaObject::invokeMethod(worker, [worker, id, reason] { worker->stop(id, reason); }, Qt::QueuedConnection);
    };
    const CancelToken::CallbackId onCancel = cancel.onCancel([stop] { stop(StopReason::Cancelled); });

    // The rate watch: the grace period must bring the minimum rate's worth
    // of bytes, and so must every window after it.
    Clock *clock = m_clock;
    const qint64 minRate = m_limits.minBytesPerSecond;
    const qint64 window = std::max<qint64>(1, m_limits.rateWindowMs);
    const qint64 grace = std::max<qint64>(1, m_limits.graceMs);
    auto watch = std::make_shared<RateWatch>();
    if (minRate > 0) {
        // Runs from the watch itself (it is alive while this runs).
        watch->check = [self = watch.get(), weak = std::weak_ptr<RateWatch>(watch), transfer, clock, window, minRate,
                        stop](qint64 span) {
            self->timer = 0;
            if (transfer->ended)
                return;
            const qint64 received = transfer->received.load(std::memory_order_relaxed);
            if (received - self->mark < minRate * span / 1000) {
                stop(StopReason::TooSlow);
                return;
            }
            self->mark = received;
            self->timer = clock->schedule(window, [weak, window] {
                if (const auto w = weak.lock())
                    w->check(window);
            });
        };
        const std::weak_ptr<RateWatch> weak = watch;
        watch->timer = clock->schedule(grace, [weak, grace] {
            if (const auto w = weak.lock())
                w->check(grace);
        });
    }

    // Nothing of this object is touched after the await: the caller may have
    // let it go meanwhile (its shutdown resumes this first). The clock
    // outlives every transfer.
    Transfer::Arrival arrival{*transfer};
    const Outcome outcome = co_await arrival;
    cancel.removeOnCancel(onCancel);
    transfer->ended = true;
    --*active;
    if (watch->timer)
        clock->cancel(watch->timer);
    switch (outcome.kind) {
    case Outcome::Kind::Complete:
        if (transfer->onProgress)
            transfer->onProgress(1.0);
        co_return;
    case Outcome::Kind::Cancelled:
        throw APIError::cancelled();
    case Outcome::Kind::Http:
        throw APIError::http(outcome.status);
    case Outcome::Kind::TimedOut:
        throw APIError::network(QString(), QNetworkReply::OperationCanceledError, true);
    case Outcome::Kind::Network:
        throw APIError::network(QString());
    case Outcome::Kind::Write:
        throw DownloadWriteError();
    }
}
