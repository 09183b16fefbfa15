#pragma once

#include "board/VideoPlayerModel.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class MediaPlayerHandle;

class QLabel;
class QPushButton;
class QSlider;

// The video of a preview: the frames of its player's video sink, drawn
// whole (letterboxed) on black; no context menu, no full screen. A plain
// widget rather than QVideoWidget, whose native video window leaks its
// backing store when destroyed.
class PlayerSurface : public QWidget
{
    Q_OBJECT

public:
    explicit PlayerSurface(QWidget *parent = nullptr);

    // The frame on screen until the next.
    void showFrame(const QImage &frame);
    bool hasFrame() const { return !m_frame.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QImage m_frame;
};

// QMediaPlayer with its audio output and video sink (client/MediaEngine.h)
// as the preview model's backend. Without the media module the item fails.
class QtPlaybackBackend final : public PlaybackBackend
{
public:
    using Sink = std::function<void(VideoPlayerModel::ItemStatus, std::optional<PlaybackFailure>)>;

    explicit QtPlaybackBackend(PlayerSurface *surface);
    ~QtPlaybackBackend() override;

    // Where the item's reports go (the model's applyItemStatus).
    void setSink(Sink sink) { m_sink = std::move(sink); }
    // The player, shared with the controls; none without the media module.
    const std::shared_ptr<MediaPlayerHandle> &player() const { return m_player; }

    void load(const QUrl &url) override;
    void play() override;
    void stopAndClear() override;

private:
    void report(VideoPlayerModel::ItemStatus status, std::optional<PlaybackFailure> failure = std::nullopt);

    std::shared_ptr<MediaPlayerHandle> m_player;
    Sink m_sink;
};

// Play/pause, position and volume under a ready video.
class PlayerControlBar : public QWidget
{
    Q_OBJECT

public:
    PlayerControlBar(std::shared_ptr<MediaPlayerHandle> player, QWidget *parent = nullptr);
    ~PlayerControlBar() override;

private:
    void syncPlaying();

    std::shared_ptr<MediaPlayerHandle> m_player;
    QPushButton *m_playPause;
    QSlider *m_position;
    QSlider *m_volume;
    QLabel *m_time;
};
