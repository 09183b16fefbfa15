/*
 * Simulates a download without a network: the constructor fixes the delay, payload and clock, then
 * download() walks through set progress steps, sleeping on that clock, and makes one whole write,
 * throwing APIError::cancelled when a check finds the token cancelled.
 */
#include "outputs/StubFileDownloader.h"

#include "client/APIError.h"
#include "client/DurableFile.h"

QByteArray StubFileDownloader::defaultPayload()
{
    return QByteArrayLiteral("tessaran-stub-video");
}

StubFileDownloader::StubFileDownloader(Clock *clock, qint64 stepDelayMs, QByteArray payload)
    : m_stepDelayMs(stepDelayMs)
    , m_payload(std::move(payload))
    , m_clock(Clock::required(clock, "StubFileDownloader"))
{
}

QCoro::Task<void> StubFileDownloader::download(QUrl, QString destination, Progress onProgress, CancelToken cancel)
{
    // Copies: the steps below outlive any suspension of this object's caller.
    const qint64 stepDelayMs = m_stepDelayMs;
    const QByteArray payload = m_payload;
    Clock *const clock = m_clock;
    for (const double fraction : {0.35, 0.7}) {
        if (cancel.isCancelled())
            throw APIError::cancelled();
        if (onProgress)
            onProgress(fraction);
        // With a delay of 0 or less nothing here suspends, so the whole download runs within the
        // call.
        if (stepDelayMs > 0) {
            const bool slept = co_await sleepFor(stepDelayMs, cancel, clock);
            if (!slept)
                throw APIError::cancelled();
        }
    }
    if (cancel.isCancelled())
        throw APIError::cancelled();
    if (!DurableFile::writeWhole(destination, payload))
        throw DownloadWriteError();
    if (onProgress)
        onProgress(1.0);
}
