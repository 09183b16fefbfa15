#include "avatars/QtVoicePlayback.h"

QtVoicePlayback::QtVoicePlayback(const QUrl &url, Events events)
    : m_events(std::move(events))
{
    m_player.setAudioOutput(&m_audio);
    QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                     [this](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::InvalidMedia) {
                             fail();
                         } else if (status == QMediaPlayer::EndOfMedia && !m_failed && !m_ended) {
                             m_ended = true;
                             if (m_events.ended)
                                 m_events.ended();
                         }
                     });
    QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                     [this](QMediaPlayer::Error error, const QString &) {
                         if (error != QMediaPlayer::NoError)
                             fail();
                     });
    m_player.setSource(url);
}

QtVoicePlayback::~QtVoicePlayback()
{
    QObject::disconnect(&m_player, nullptr, &m_player, nullptr);
    m_player.stop();
}

void QtVoicePlayback::play()
{
    m_player.play();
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
