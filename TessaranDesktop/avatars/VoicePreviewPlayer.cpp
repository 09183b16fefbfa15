/*
 * Keeps at most one playback alive and publishes the address it belongs to. toggle stops the
 * current one, makes the next through the factory and gives it callbacks stamped with
 * m_generation. Their reports are queued to onEnded and onFailed, which drop a number that is no
 * longer current.
 */
#include "avatars/VoicePreviewPlayer.h"

#include "client/MediaNetwork.h"

#include <QPointer>

QString VoicePreviewPlayer::failureLine()
{
    return QStringLiteral("这段音频取不回来,可能已经过期;去「管理 / 加素材」里重录一段");
}

VoicePreviewPlayer::VoicePreviewPlayer(VoicePlaybackFactory factory, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
{
}

VoicePreviewPlayer::~VoicePreviewPlayer()
{
    ++m_generation;
    m_playback.reset();
}

void VoicePreviewPlayer::toggle(const QString &url)
{
    // Read before stop(), which clears m_playingURL; asked afterwards it would be false and a
    // second press would restart the sample.
    const bool wasPlaying = isPlaying(url);
    stop();
    if (wasPlaying)
        return;
    const auto playable = playableURL(url);
    if (!playable)
        return;
    const quint64 generation = ++m_generation;
    // Reports are handled on a later turn: the playback that reports is
    // never destroyed inside its own report.
    QPointer<VoicePreviewPlayer> self(this);
    VoicePlayback::Events events;
    events.ended = [self, generation] {
        QMetaObject::invokeMethod(
            self, [self, generation] { if (self) self->onEnded(generation); }, Qt::QueuedConnection);
    };
    events.failed = [self, generation] {
        QMetaObject::invokeMethod(
            self, [self, generation] { if (self) self->onFailed(generation); }, Qt::QueuedConnection);
    };
    m_playback = m_factory(*playable, std::move(events));
    if (!m_playback)
        return;
    m_playingURL = url;
    Q_EMIT playingURLChanged();
    // An old failure line is cleared only once a new playback exists; an address that cannot be
    // played leaves it showing.
    if (m_errorText) {
        m_errorText.reset();
        Q_EMIT errorTextChanged();
    }
    m_playback->play();
}

void VoicePreviewPlayer::stop()
{
    ++m_generation;
    m_playback.reset();
    m_playingURL.reset();
    Q_EMIT playingURLChanged();
}

bool VoicePreviewPlayer::isPlaying(const QString &url) const
{
    return m_playingURL && *m_playingURL == url;
}

std::optional<QUrl> VoicePreviewPlayer::playableURL(const QString &text)
{
    return webURL(text);
}

void VoicePreviewPlayer::onEnded(quint64 generation)
{
    if (generation != m_generation)
        return;
    stop();
}

void VoicePreviewPlayer::onFailed(quint64 generation)
{
    if (generation != m_generation)
        return;
    stop();
    m_errorText = failureLine();
    Q_EMIT errorTextChanged();
}
