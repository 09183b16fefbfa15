#pragma once

#include "avatars/AudioRecorder.h"
#include "client/Clock.h"
#include "client/Lifetime.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MediaEngine;

// The microphone recorder (through the media module, client/MediaEngine.h):
// QMediaCaptureSession + QAudioInput +
// QMediaRecorder on the default (GStreamer) backend, MPEG-4 audio with AAC,
// 44,100 Hz, one channel asked for (the backend records two), high quality.
// Takes land in the private temporary folder as
// "vusk-voice-<UPPER-CASE UUID>.m4a".
//
// start resolves once the recorder reports the recording state and sound
// has arrived. A capture that reports an error, lacks the recording state
// after kStartTimeoutMs or is still silent kFirstSoundTimeoutMs later is
// dropped with its file and a fresh one started, kStartAttempts in all;
// then start throws cannotStart. stop reads the duration,
// stops and waits up to kStopTimeoutMs for the stopped state (the file's
// index is written last); without it the take is none. When the backend
// reported no duration, the finished file's length counts, read on a worker
// (a take's file is ours, but reading it costs the window's turn several
// milliseconds and a busy disk far more). A take that is
// not handed over (a dropped capture, a failed or timed-out stop, a recorder
// destroyed while recording or stopping) is removed.
class QtAudioRecorder final : public AudioRecorder
{
public:
    static constexpr qint64 kStartTimeoutMs = 3000;
    static constexpr qint64 kFirstSoundTimeoutMs = 3000;
    static constexpr int kStartAttempts = 3;
    static constexpr qint64 kStopTimeoutMs = 5000;

    // Reads the length of a finished take in whole seconds (on a worker).
    using LengthReader = std::function<std::optional<qint64>(const QUrl &)>;

    // folder: where takes go; the private temporary folder when empty.
    // engine: the media module's (mediaEngine()) when none; length:
    // audioDurationSeconds when none.
    explicit QtAudioRecorder(Clock *clock, QString folder = QString(), MediaEngine *engine = nullptr,
                             LengthReader length = nullptr);
    ~QtAudioRecorder() override;

    bool needsSystemMicAuthorization() const override { return true; }
    QCoro::Task<void> start() override;
    QCoro::Task<std::optional<RecordedTake>> stop() override;

private:
    struct Capture;

    Lifetime m_lifetime;
    QString m_folder;
    Clock *m_clock;
    MediaEngine *m_engine;
    LengthReader m_length;
    std::shared_ptr<Capture> m_capture;
};

// Removes the takes of earlier runs ("vusk-voice-<UUID>.m4a", plain files
// only, never through a link) from folder, the private temporary folder
// when empty; the number removed. The program calls it once at start, before
// any recording.
int removeLeftoverVoiceTakes(const QString &folder = QString());

// The recorder of the avatar materials sheet: the scripted StubAudioRecorder
// in the scripted mode (scriptedMode, the period's), else QtAudioRecorder.
std::unique_ptr<AudioRecorder> makeAudioRecorder(Clock *clock, bool scriptedMode);
