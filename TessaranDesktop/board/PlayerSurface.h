#pragma once

#include "board/VideoPlayerModel.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QImage>
#include <QVideoSink>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;

// The video of a preview: frames from its own video sink, drawn whole
// (letterboxed) on black; no context menu, no full screen. A plain widget
// rather than QVideoWidget, whose native video window leaks its backing
// store when destroyed.
class PlayerSurface : public QWidget
{
    Q_OBJECT

public:
    explicit PlayerSurface(QWidget *parent = nullptr);

    QVideoSink *videoSink() { return &m_sink; }
    bool hasFrame() const { return !m_frame.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QVideoSink m_sink;
    QImage m_frame;
};

// QMediaPlayer with its audio output as the preview model's backend.
class QtPlaybackBackend final : public PlaybackBackend
{
public:
    using Sink = std::function<void(VideoPlayerModel::ItemStatus, std::optional<PlaybackFailure>)>;

    explicit QtPlaybackBackend(PlayerSurface *surface);
    ~QtPlaybackBackend() override;

    // Where the item's reports go (the model's applyItemStatus).
    void setSink(Sink sink) { m_sink = std::move(sink); }
    QMediaPlayer &player() { return m_player; }
    QAudioOutput &audio() { return m_audio; }

    void load(const QUrl &url) override;
    void play() override;
    void stopAndClear() override;

private:
    void report(VideoPlayerModel::ItemStatus status, std::optional<PlaybackFailure> failure = std::nullopt);

    QMediaPlayer m_player;
    QAudioOutput m_audio;
    Sink m_sink;
};

// Play/pause, position and volume under a ready video.
class PlayerControlBar : public QWidget
{
    Q_OBJECT

public:
    PlayerControlBar(QMediaPlayer &player, QAudioOutput &audio, QWidget *parent = nullptr);

private:
    void syncPlaying();

    QMediaPlayer &m_player;
    QPushButton *m_playPause;
    QSlider *m_position;
    QSlider *m_volume;
    QLabel *m_time;
};
