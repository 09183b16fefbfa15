#pragma once

#include "avatars/AvatarFlowSection.h"
#include "client/Lifetime.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AssetsStore;
class AudioRecorder;
class DotButton;
class LabelButton;
class MicrophoneAccess;
class QHBoxLayout;
class QLabel;
class TriviewFilePicker;
class VoicePreviewPlayer;

// The help text of the voice section.
QString voiceHelpText();

// The voice block of the materials sheet ("asheet.section.voice"): the
// avatar's voices as chips that play and stop them, "录一段" (while it
// records "停止并上传 · 已录 N 秒") and "选文件上传", each take or file handed
// to the assets store's one upload flow. It asks for the microphone first
// when the recorder needs it; tick() counts the recording's seconds. It tells
// the sheet its messages, the uploads it starts and when the sheet should
// refresh, and is refreshed by the sheet with the rest. Recordings it made
// are deleted once their submission ends or they are discarded.
class AvatarVoiceSection final : public AvatarFlowSection
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarVoiceSection)

public:
    // Recording messages.
    static QString startFailedText();
    static QString refusedText();
    static QString deniedText();
    static QString emptyTakeText();
    // A stopped take the store refused because another upload runs.
    static QString takeRefusedText();
    static QString unreadableFileText();

    // duration: the length in seconds of a picked file, none when unreadable.
    // It reads the file and runs on a worker thread (client/OnWorker.h), a
    // copy of it per file: it touches nothing of the main thread.
    AvatarVoiceSection(AssetsStore *store, quint64 avatarId, TriviewFilePicker *picker,
                       std::shared_ptr<AudioRecorder> recorder, std::shared_ptr<MicrophoneAccess> microphone,
                       std::unique_ptr<VoicePreviewPlayer> player,
                       std::function<std::optional<qint64>(const QUrl &)> duration, QWidget *parent = nullptr);
    ~AvatarVoiceSection() override;

    VoicePreviewPlayer *player() const { return m_player.get(); }
    bool isRecording() const { return m_recording; }
    // A stopped take is being finished and not yet handed to the store.
    bool isFinishingTake() const { return m_finishing; }
    // Recording or finishing: the take goes to the flow next.
    bool holdsTake() const { return m_recording || m_finishing; }
    // A picked file's length is being read (off the main thread).
    bool isReadingFile() const { return m_readingFile; }
    int recordingElapsed() const { return m_elapsed; }

    // Actions.
    void toggleRecording();
    // Asks the picker for a voice file: one over the upload limit is refused
    // by its size, before anything reads it; the length of another is read
    // on a worker, and the file goes to the store's flow when it comes back
    // (nothing when the section went meanwhile).
    void pickFile();
    // One second of the recording's count.
    void tick();
    // Stops a running recording and drops its take.
    void discardRecording();
    // The sheet goes: work the section started no longer touches it, and a
    // running recording is dropped.
    void end();

    void refresh();

private:
    bool flowBusy() const;
    QCoro::Task<void> beginRecording();
    QCoro::Task<void> stopAndSubmit();
    QCoro::Task<void> readAndSubmit(QUrl file);

    Lifetime m_lifetime;
    QPointer<AssetsStore> m_store;
    quint64 m_avatarId;
    TriviewFilePicker *m_picker;
    std::shared_ptr<AudioRecorder> m_recorder;
    std::shared_ptr<MicrophoneAccess> m_microphone;
    std::unique_ptr<VoicePreviewPlayer> m_player;
    std::function<std::optional<qint64>(const QUrl &)> m_duration;

    int m_elapsed = 0;
    bool m_recording = false;
    bool m_starting = false;
    bool m_finishing = false;
    bool m_readingFile = false;

    QHBoxLayout *m_rows = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_error = nullptr;
    DotButton *m_record = nullptr;
    LabelButton *m_file = nullptr;
};
