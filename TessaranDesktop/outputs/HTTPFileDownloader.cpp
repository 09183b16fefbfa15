#include "outputs/HTTPFileDownloader.h"

#include "client/APIError.h"
#include "client/MediaNetwork.h"
#include "outputs/DownloadNaming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QSaveFile>
#include <QCoro/QCoroFuture>

#include <unordered_map>

namespace {

// How one transfer ended, as the worker saw it.
struct Outcome
{
    enum class Kind { Complete, Cancelled, Http, Network, TimedOut, Write };
    Kind kind = Kind::Complete;
    int status = 0;
};

} // namespace

// Shared by the caller (main thread) and the worker. The worker only
// fulfils the promise; `ended` and `onProgress` are touched on the main
// thread alone.
struct HTTPFileDownloader::Transfer
{
    QPromise<Outcome> promise;
    FileDownloader::Progress onProgress;
    bool ended = false;
};

class HTTPFileDownloader::Worker final : public QObject
{
public:
    void start(quint64 id, QUrl url, QString destination, std::shared_ptr<Transfer> transfer);
    void abort(quint64 id);
    void abortAll();

private:
    struct Job
    {
        QNetworkReply *reply = nullptr;
        std::unique_ptr<QSaveFile> file;
        std::shared_ptr<Transfer> transfer;
        qint64 received = 0;
        double lastReported = -1.0;
        bool aborted = false;
        bool writeFailed = false;
    };

    QNetworkAccessManager &network();
    void onReadyRead(quint64 id);
    void onProgress(quint64 id, qint64 received, qint64 total);
    void onFinished(quint64 id);
    static void settle(const std::shared_ptr<Transfer> &transfer, Outcome outcome);

    QNetworkAccessManager *m_network = nullptr;
    std::unordered_map<quint64, Job> m_jobs;
};

QNetworkAccessManager &HTTPFileDownloader::Worker::network()
{
    if (!m_network)
        m_network = newMediaNetworkManager(this);
    return *m_network;
}

void HTTPFileDownloader::Worker::settle(const std::shared_ptr<Transfer> &transfer, Outcome outcome)
{
    transfer->promise.addResult(outcome);
    transfer->promise.finish();
}

void HTTPFileDownloader::Worker::start(quint64 id, QUrl url, QString destination, std::shared_ptr<Transfer> transfer)
{
    if (!QDir().mkpath(QFileInfo(destination).absolutePath())) {
        settle(transfer, {Outcome::Kind::Write});
        return;
    }
    auto file = std::make_unique<QSaveFile>(destination);
    file->setDirectWriteFallback(false);
    if (!file->open(QIODevice::WriteOnly)) {
        settle(transfer, {Outcome::Kind::Write});
        return;
    }
    QNetworkRequest request = mediaRequest(url);
    // Qt asks for compressed answers by default and then hides their
    // Content-Length; the length check below needs the bytes as sent.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = network().get(request);
    Job job;
    job.reply = reply;
    job.file = std::move(file);
    job.transfer = std::move(transfer);
    m_jobs.emplace(id, std::move(job));
    connect(reply, &QNetworkReply::readyRead, this, [this, id] { onReadyRead(id); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, id](qint64 received, qint64 total) { onProgress(id, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); });
}

void HTTPFileDownloader::Worker::abort(quint64 id)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    it->second.aborted = true;
    it->second.reply->abort(); // finishes the job through onFinished
}

void HTTPFileDownloader::Worker::abortAll()
{
    std::vector<quint64> ids;
    for (const auto &[id, job] : m_jobs)
        ids.push_back(id);
    for (const quint64 id : ids)
        abort(id);
    // A reply that did not finish on abort still releases its caller.
    for (auto &[id, job] : m_jobs) {
        job.reply->disconnect(this);
        job.reply->deleteLater();
        job.file->cancelWriting();
        job.file.reset();
        settle(job.transfer, {Outcome::Kind::Cancelled});
    }
    m_jobs.clear();
    delete m_network;
    m_network = nullptr;
}

void HTTPFileDownloader::Worker::onReadyRead(quint64 id)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    const QByteArray chunk = job.reply->readAll();
    if (job.writeFailed || chunk.isEmpty())
        return;
    if (job.file->write(chunk) != chunk.size()) {
        job.writeFailed = true;
        job.reply->abort();
        return;
    }
    job.received += chunk.size();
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
        job.file->cancelWriting();
        job.file.reset(); // removes the temporary file
        settle(job.transfer, outcome);
    };
    if (job.aborted)
        return fail({Outcome::Kind::Cancelled});
    if (job.writeFailed)
        return fail({Outcome::Kind::Write});
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return fail({Outcome::Kind::Http, status.toInt()});
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return fail({Outcome::Kind::TimedOut}); // not aborted by us: the idle time-out
    if (reply->error() != QNetworkReply::NoError || !status.isValid())
        return fail({Outcome::Kind::Network});
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != job.received)
        return fail({Outcome::Kind::Network}); // the body broke off
    if (!job.file->commit()) {
        job.file.reset();
        settle(job.transfer, {Outcome::Kind::Write});
        return;
    }
    settle(job.transfer, {Outcome::Kind::Complete});
}

HTTPFileDownloader::HTTPFileDownloader()
{
    m_thread.setObjectName(QStringLiteral("downloads"));
    m_worker = new Worker;
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

HTTPFileDownloader::~HTTPFileDownloader()
{
    *m_gone = true;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->abortAll(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<void> HTTPFileDownloader::download(QUrl url, QString destination, Progress onProgress,
                                               CancelToken cancel)
{
    if (cancel.isCancelled())
        throw APIError::cancelled();
    if (DownloadNaming::fileHasContent(destination)) {
        if (onProgress)
            onProgress(1.0);
        co_return;
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->onProgress = std::move(onProgress);
    transfer->promise.start();
    QFuture<Outcome> future = transfer->promise.future();

    const quint64 id = ++m_nextId;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, id, url, destination, transfer] { worker->start(id, url, destination, transfer); },
        Qt::QueuedConnection);
    const CancelToken::CallbackId onCancel = cancel.onCancel([worker, id, gone = m_gone] {
        if (*gone)
            return; // the destructor aborted everything
        QMetaObject::invokeMethod(worker, [worker, id] { worker->abort(id); }, Qt::QueuedConnection);
    });

    // Nothing of this object is touched after the await: the caller may have
    // let it go meanwhile (its destructor aborts the transfer first).
    const Outcome outcome = co_await future;
    cancel.removeOnCancel(onCancel);
    transfer->ended = true;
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
