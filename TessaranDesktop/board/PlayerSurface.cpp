#include "board/PlayerSurface.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVideoFrame>
#include <QPushButton>
#include <QSlider>

PlayerSurface::PlayerSurface(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("player.surface"));
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (!frame.isValid())
            return;
        m_frame = frame.toImage();
        update();
    });
}

void PlayerSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

void PlayerSurface::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

void PlayerSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    // No full screen from the preview.
    event->accept();
}

QtPlaybackBackend::QtPlaybackBackend(PlayerSurface *surface)
{
    m_player.setAudioOutput(&m_audio);
    m_player.setVideoSink(surface->videoSink());
    QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                     [this](QMediaPlayer::MediaStatus status) {
                         switch (status) {
                         case QMediaPlayer::LoadedMedia:
                         case QMediaPlayer::BufferedMedia:
                             report(VideoPlayerModel::ItemStatus::ReadyToPlay);
                             break;
                         case QMediaPlayer::InvalidMedia:
                             report(VideoPlayerModel::ItemStatus::Failed, PlaybackFailure::Other);
                             break;
                         case QMediaPlayer::EndOfMedia:
                             // Stay on the last frame (the surface keeps it): nothing
                             // loops or advances.
                             if (m_player.playbackState() == QMediaPlayer::PlayingState)
                                 m_player.pause();
                             break;
                         default:
                             break;
                         }
                     });
    QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                     [this](QMediaPlayer::Error error, const QString &) {
                         if (error == QMediaPlayer::NoError)
                             return;
                         report(VideoPlayerModel::ItemStatus::Failed, error == QMediaPlayer::NetworkError
                                                                          ? PlaybackFailure::Network
                                                                          : PlaybackFailure::Other);
                     });
}

QtPlaybackBackend::~QtPlaybackBackend()
{
    m_sink = nullptr;
    QObject::disconnect(&m_player, nullptr, &m_player, nullptr);
    m_player.stop();
}

void QtPlaybackBackend::load(const QUrl &url)
{
    m_player.setSource(url);
}

void QtPlaybackBackend::play()
{
    m_player.play();
}

void QtPlaybackBackend::stopAndClear()
{
    m_player.pause();
    m_player.setSource(QUrl());
}

void QtPlaybackBackend::report(VideoPlayerModel::ItemStatus status, std::optional<PlaybackFailure> failure)
{
    if (m_sink)
        m_sink(status, failure);
}

namespace {

QString clockText(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

PlayerControlBar::PlayerControlBar(QMediaPlayer &player, QAudioOutput &audio, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_playPause(new QPushButton(this))
    , m_position(new QSlider(Qt::Horizontal, this))
    , m_volume(new QSlider(Qt::Horizontal, this))
    , m_time(new QLabel(this))
{
    setObjectName(QStringLiteral("player.controls"));
    m_playPause->setObjectName(QStringLiteral("player.playPause"));
    m_position->setObjectName(QStringLiteral("player.position"));
    m_volume->setObjectName(QStringLiteral("player.volume"));
    m_volume->setRange(0, 100);
    m_volume->setValue(qRound(audio.volume() * 100));
    m_volume->setFixedWidth(70);
    m_time->setStyleSheet(QStringLiteral("color: white;"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->addWidget(m_playPause);
    row->addWidget(m_position, 1);
    row->addWidget(m_time);
    row->addWidget(m_volume);

    connect(m_playPause, &QPushButton::clicked, this, [this] {
        if (m_player.playbackState() == QMediaPlayer::PlayingState)
            m_player.pause();
        else
            m_player.play();
    });
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &PlayerControlBar::syncPlaying);
    connect(&m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 duration) { m_position->setRange(0, int(std::min<qint64>(duration, INT_MAX))); });
    connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!m_position->isSliderDown())
            m_position->setValue(int(std::min<qint64>(position, INT_MAX)));
        m_time->setText(clockText(position) + QStringLiteral(" / ") + clockText(m_player.duration()));
    });
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) { m_player.setPosition(value); });
    connect(m_volume, &QSlider::valueChanged, this, [&audio](int value) { audio.setVolume(value / 100.0); });
    syncPlaying();
}

void PlayerControlBar::syncPlaying()
{
    const bool playing = m_player.playbackState() == QMediaPlayer::PlayingState;
    m_playPause->setText(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_playPause->setAccessibleName(m_playPause->text());
}
