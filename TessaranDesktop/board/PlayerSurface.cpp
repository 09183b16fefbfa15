/*
 * Moves decoded frames from a shared media player to a widget that paints them, and gives the
 * preview model and the on-screen controls two separate handles on that player. The backend passes
 * load, play and clear down to the player and turns its status and error events into ready or
 * failed reports for the sink. The control bar listens to a different set of events (state,
 * duration, position), so neither overwrites the other's handlers. Both clear their own handlers
 * when destroyed, because shared ownership can keep the player alive after either is gone.
 */
#include "board/PlayerSurface.h"

#include "client/DSColor.h"
#include "client/MediaEngine.h"
#include "ui/PlainLabel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

PlayerSurface::PlayerSurface(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("player.surface"));
    setContextMenuPolicy(Qt::NoContextMenu);
    // Qt doesn't erase the background before painting an opaque widget, so paintEvent must cover
    // the whole rectangle itself, even when there is no frame yet.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlayerSurface::showFrame(const QImage &frame)
{
    // Only the newest frame is kept, and update() merely schedules a paint: when several frames
    // arrive before it runs, just the last one is drawn.
    m_frame = frame;
    update();
}

void PlayerSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), DSColor::black());
    if (m_frame.isNull())
        return;
    // The largest size of the frame's shape that fits, centred over the black fill. A 1920x1080
    // frame in an 800x600 widget becomes 800x450 with its top at 75, leaving a black band of 75
    // above and below.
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
    // The player stays null when there is no engine or it makes none. The other methods test for
    // that and do nothing, so no report is ever sent.
    if (MediaEngine *engine = mediaEngine())
        m_player = engine->makePlayer(true);
    if (!m_player)
        return;
    // A guarded pointer, since the surface belongs to the widget tree and may be destroyed while
    // the player still delivers frames.
    QPointer<PlayerSurface> shown(surface);
    m_player->events.frameShown = [shown](const QImage &frame) {
        if (shown)
            shown->showFrame(frame);
    };
    m_player->events.statusChanged = [this](MediaPlayerHandle::Status status) {
        switch (status) {
        // Both states count as ready, so one video can report ReadyToPlay more than once and the
        // sink has to accept the repeat.
        case MediaPlayerHandle::Status::loaded:
        case MediaPlayerHandle::Status::buffered:
            report(VideoPlayerModel::ItemStatus::ReadyToPlay);
            break;
        case MediaPlayerHandle::Status::invalidMedia:
            report(VideoPlayerModel::ItemStatus::Failed, PlaybackFailure::Other);
            break;
        case MediaPlayerHandle::Status::endOfMedia:
            // Stay on the last frame (the surface keeps it): nothing
            // loops or advances.
            if (m_player->state() == MediaPlayerHandle::State::playing)
                m_player->pause();
            break;
        case MediaPlayerHandle::Status::other:
            break;
        }
    };
    m_player->events.errorOccurred = [this](MediaPlayerHandle::Error error) {
        // An event that carries no error must not fail the item. Network errors keep their own
        // reason; the rest are reported as Other.
        if (error == MediaPlayerHandle::Error::none)
            return;
        report(VideoPlayerModel::ItemStatus::Failed,
               error == MediaPlayerHandle::Error::network ? PlaybackFailure::Network : PlaybackFailure::Other);
    };
}

QtPlaybackBackend::~QtPlaybackBackend()
{
    // The sink goes first, then the handlers, and only then does the player stop: events raised by
    // stopping would otherwise run lambdas that capture this object during its destruction.
    m_sink = nullptr;
    if (!m_player)
        return;
    m_player->events.frameShown = nullptr;
    m_player->events.statusChanged = nullptr;
    m_player->events.errorOccurred = nullptr;
    m_player->stop();
}

void QtPlaybackBackend::load(const QUrl &url)
{
    // Without the media module the item never gets ready: the model's
    // loading deadline fails it.
    if (m_player)
        m_player->setSource(url);
}

void QtPlaybackBackend::play()
{
    if (m_player)
        m_player->play();
}

void QtPlaybackBackend::stopAndClear()
{
    if (!m_player)
        return;
    // The player itself is kept, so a later load can reuse it; the empty URL replaces the source
    // it had.
    m_player->pause();
    m_player->setSource(QUrl());
}

void QtPlaybackBackend::report(VideoPlayerModel::ItemStatus status, std::optional<PlaybackFailure> failure)
{
    // Reports that come before setSink are dropped, not queued, so the sink has to be in place
    // before load.
    if (m_sink)
        m_sink(status, failure);
}

namespace {

QString clockText(qint64 ms)
{
    // Whole seconds, rounded down, with negatives shown as zero. 65400 ms gives 65 s and "1:05";
    // minutes are not split into hours, so 3600000 ms gives "60:00".
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The player must not be null: it is used here and in the handlers without a check.
PlayerControlBar::PlayerControlBar(std::shared_ptr<MediaPlayerHandle> player, QWidget *parent)
    : QWidget(parent)
    , m_player(std::move(player))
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
    // The player's volume runs from 0 to 1 and the slider's from 0 to 100, so 0.35 shows as 35. It
    // is set before valueChanged is connected, so taking over the current volume doesn't write it
    // back.
    m_volume->setValue(qRound(m_player->volume() * 100));
    m_volume->setFixedWidth(70);
    setTextColor(m_time, DSColor::white());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->addWidget(m_playPause);
    row->addWidget(m_position, 1);
    row->addWidget(m_time);
    row->addWidget(m_volume);

    connect(m_playPause, &QPushButton::clicked, this, [this] {
        if (m_player->state() == MediaPlayerHandle::State::playing)
            m_player->pause();
        else
            m_player->play();
    });
    // Cleared by the destructor: the player may outlive the bar.
    m_player->events.stateChanged = [this](MediaPlayerHandle::State) { syncPlaying(); };
    m_player->events.durationChanged = [this](qint64 duration) {
        m_position->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
    };
    m_player->events.positionChanged = [this](qint64 position) {
        // While the user holds the handle, playback must not pull it away; the time text still
        // follows the player. Slider values are int, hence the cap at INT_MAX.
        if (!m_position->isSliderDown())
            m_position->setValue(int(std::min<qint64>(position, INT_MAX)));
        m_time->setText(clockText(position) + QStringLiteral(" / ") + clockText(m_player->duration()));
    };
    // sliderMoved comes from dragging, not from setValue, so the position updates above don't seek
    // the player back to where it already is.
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) { m_player->setPosition(value); });
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) { m_player->setVolume(value / 100.0); });
    // The player may already be running when the bar is built, and stateChanged tells only of
    // later changes.
    syncPlaying();
}

PlayerControlBar::~PlayerControlBar()
{
    m_player->events.stateChanged = nullptr;
    m_player->events.durationChanged = nullptr;
    m_player->events.positionChanged = nullptr;
}

void PlayerControlBar::syncPlaying()
{
    const bool playing = m_player->state() == MediaPlayerHandle::State::playing;
    m_playPause->setText(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_playPause->setAccessibleName(m_playPause->text());
}
