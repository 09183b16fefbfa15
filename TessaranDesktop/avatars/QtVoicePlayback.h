#pragma once

#include "avatars/VoicePreviewPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <memory>

// A voice sample played by QMediaPlayer with its own audio output. The end
// of the media reports ended; an error or invalid media reports failed, once.
class QtVoicePlayback final : public VoicePlayback
{
public:
    QtVoicePlayback(const QUrl &url, Events events);
    ~QtVoicePlayback() override;

    void play() override;

private:
    void fail();

    Events m_events;
    QMediaPlayer m_player;
    QAudioOutput m_audio;
    bool m_failed = false;
    bool m_ended = false;
};

// A voice preview player that plays through QtVoicePlayback.
std::unique_ptr<VoicePreviewPlayer> makeVoicePreviewPlayer(QObject *parent = nullptr);
