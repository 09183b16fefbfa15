#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

// A finished recording: the file and its whole seconds.
struct RecordedTake
{
    QUrl url;
    qint64 seconds = 0;

    bool operator==(const RecordedTake &) const = default;
};

// The recording could not be started.
class AudioRecorderError final : public std::exception
{
public:
    enum class Kind { cannotStart };

    static AudioRecorderError cannotStart() { return AudioRecorderError(Kind::cannotStart); }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override { return "the recording could not be started"; }
    bool operator==(const AudioRecorderError &other) const { return m_kind == other.m_kind; }

private:
    explicit AudioRecorderError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind m_kind;
};

// The voice recorder of the avatar materials sheet. Main thread. start
// throws AudioRecorderError (or the platform's error); a start while
// recording replaces the running take. stop answers the take, or none when
// nothing was recording or the file could not be finished.
class AudioRecorder
{
public:
    virtual ~AudioRecorder() = default;

    // Whether microphone permission must be granted before start.
    virtual bool needsSystemMicAuthorization() const = 0;
    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<std::optional<RecordedTake>> stop() = 0;
};

// The scripted recorder: start writes a 12-second silent sample ("rec"),
// stop hands it back as 12 seconds whatever time passed.
class StubAudioRecorder final : public AudioRecorder
{
public:
    // folder: where the sample goes; the private temporary folder when empty.
    explicit StubAudioRecorder(QString folder = QString());

    bool needsSystemMicAuthorization() const override { return false; }
    QCoro::Task<void> start() override;
    QCoro::Task<std::optional<RecordedTake>> stop() override;

private:
    QString m_folder;
    std::optional<QUrl> m_pending;
};

// Whole seconds of a length in milliseconds, halves away from zero, never
// negative.
qint64 wholeSecondsOfMs(qint64 ms);
