/*
 * Records without a microphone: start writes a 12-second silent WAV and keeps its URL in
 * m_pending, and stop hands that over once, so a stop with no start before it yields none.
 */
#include "avatars/AudioRecorder.h"

#include "avatars/SampleMediaFiles.h"
#include "client/PrivateTempDir.h"

StubAudioRecorder::StubAudioRecorder(QString folder)
    : m_folder(std::move(folder))
{
}

QCoro::Task<void> StubAudioRecorder::start()
{
    const QString folder = m_folder.isEmpty() ? privateTempFolder().value_or(QString()) : m_folder;
    const auto sample = makeSampleWAVFileIn(folder, 12, QStringLiteral("rec"));
    if (!sample)
        throw AudioRecorderError::cannotStart();
    m_pending = sample;
    co_return;
}

QCoro::Task<std::optional<RecordedTake>> StubAudioRecorder::stop()
{
    if (!m_pending)
        co_return std::nullopt;
    const RecordedTake take{*m_pending, 12};
    m_pending.reset();
    co_return take;
}

qint64 wholeSecondsOfMs(qint64 ms)
{
    if (ms <= 0)
        return 0;
    // Rounds half up: 1499 gives 1 and 1500 gives 2, while 499 gives 0.
    return (ms + 500) / 1000;
}
