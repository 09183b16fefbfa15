#pragma once

#include "outputs/FileDownloader.h"

#include <QThread>

#include <memory>

// Downloads over HTTP on a thread of its own, with its own network manager
// under the media rules (no "Authorization", at most a few redirects, none
// from https to http, 60 s idle time-out). The body streams into a QSaveFile
// beside the destination, committed only after a 2xx answer whose length
// matches its Content-Length; any other end (an error status, a transport
// failure, a short body, a write error, a cancellation) discards it and
// leaves no file. Compressed answers are refused up front
// ("Accept-Encoding: identity") so the announced length is the length
// written. A destination that already holds a file with content is reported
// complete without a request.
class HTTPFileDownloader final : public FileDownloader
{
public:
    HTTPFileDownloader();
    // Aborts every transfer (their callers resume with the cancellation) and
    // stops the thread.
    ~HTTPFileDownloader() override;
    Q_DISABLE_COPY_MOVE(HTTPFileDownloader)

    QCoro::Task<void> download(QUrl url, QString destination, Progress onProgress,
                               CancelToken cancel = CancelToken()) override;

    struct Transfer;
    class Worker;

private:
    QThread m_thread;
    Worker *m_worker = nullptr;
    quint64 m_nextId = 0;
    // Set (main thread) when the destructor has run.
    std::shared_ptr<bool> m_gone = std::make_shared<bool>(false);
};
