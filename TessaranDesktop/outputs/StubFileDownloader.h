#pragma once

#include "client/Clock.h"
#include "outputs/FileDownloader.h"

#include <QByteArray>

// The scripted downloader: reports 0.35 and 0.7 a step apart, then writes
// its payload ("tessaran-stub-video") to the destination whole, replacing
// any file there, and reports 1.0; a full disk fails it with
// DownloadWriteError and leaves the file as it was. The address is not used.
class StubFileDownloader final : public FileDownloader
{
public:
    static constexpr qint64 defaultStepDelayMs = 60;
    static QByteArray defaultPayload();

    explicit StubFileDownloader(Clock *clock, qint64 stepDelayMs = defaultStepDelayMs,
                                QByteArray payload = defaultPayload());

    QCoro::Task<void> download(QUrl url, QString destination, Progress onProgress,
                               CancelToken cancel = CancelToken()) override;

private:
    qint64 m_stepDelayMs;
    QByteArray m_payload;
    Clock *m_clock;
};
