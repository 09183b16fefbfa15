/*
 * Plays one URL through a player from the media engine and turns its status and error events into
 * a single final report. m_failed and m_ended latch the outcome: once either is set, neither
 * callback runs again. Without a player the constructor reports nothing, and the failure comes
 * from play() instead.
 */
#include "avatars/QtVoicePlayback.h"

#include "client/MediaEngine.h"

QtVoicePlayback::QtVoicePlayback(const QUrl &url, Events events)
    : m_events(std::move(events))
{
    if (MediaEngine *engine = mediaEngine())
        m_player = engine->makePlayer(false);
    if (!m_player)
        return;
    m_player->events.statusChanged = [this](MediaPlayerHandle::Status status) {
        if (status == MediaPlayerHandle::Status::invalidMedia) {
            fail();
        } else if (status == MediaPlayerHandle::Status::endOfMedia && !m_failed && !m_ended) {
            m_ended = true;
            if (m_events.ended)
                m_events.ended();
        }
    };
    m_player->events.errorOccurred = [this](MediaPlayerHandle::Error error) {
        if (error != MediaPlayerHandle::Error::none)
            fail();
    };
    // Set after the handlers, so a status or error raised while the source loads still reaches
    // them.
    m_player->setSource(url);
}

QtVoicePlayback::~QtVoicePlayback()
{
    if (m_player) {
        // Cleared before stop(), so an event raised by stopping cannot call into an object being
        // destroyed.
        m_player->events = {};
        m_player->stop();
    }
}

void QtVoicePlayback::play()
{
    if (m_player)
        m_player->play();
    else
        fail();
}

void QtVoicePlayback::fail()
{
    if (m_failed || m_ended)
        return;
    m_failed = true;
    if (m_events.failed)
        m_events.failed();
}

std::unique_ptr<VoicePreviewPlayer> makeVoicePreviewPlayer(QObject *parent)
{
    return std::make_unique<VoicePreviewPlayer>(
        [](const QUrl &url, VoicePlayback::Events events) -> std::unique_ptr<VoicePlayback> {
            return std::make_unique<QtVoicePlayback>(url, std::move(events));
        },
        parent);
}
