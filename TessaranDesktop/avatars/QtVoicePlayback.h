#pragma once

#include "avatars/VoicePreviewPlayer.h"

#include <memory>

class MediaPlayerHandle;

// A voice sample played by QMediaPlayer with its own audio output (through
// the media module, client/MediaEngine.h). The end of the media reports
// ended; an error or invalid media reports failed, once; without the media
// module, playing reports failed.
class QtVoicePlayback final : public VoicePlayback
{
public:
    QtVoicePlayback(const QUrl &url, Events events);
    ~QtVoicePlayback() override;

    void play() override;

private:
    void fail();

    Events m_events;
    std::unique_ptr<MediaPlayerHandle> m_player;
    bool m_failed = false;
    bool m_ended = false;
};

// A voice preview player that plays through QtVoicePlayback.
std::unique_ptr<VoicePreviewPlayer> makeVoicePreviewPlayer(QObject *parent = nullptr);
