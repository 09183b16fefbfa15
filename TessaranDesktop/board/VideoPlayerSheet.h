#pragma once

#include "board/VideoPlayTarget.h"
#include "board/VideoPlayerModel.h"
#include "ui/Sheet.h"

#include <QDialog>

#include <functional>
#include <memory>

class PlayerControlBar;
class PlayerSurface;
class QHBoxLayout;
class QLabel;
class QWidget;

// The one video preview sheet: loads the target's video, shows loading,
// plays when ready, fails after 15 s or on a player error with one short
// text, and reports its first failure once (failed, after the sheet shows
// it: its owner may delete the sheet there). Closing (the button, Escape or
// the opener deleting it) stops the player.
class VideoPlayerSheet : public Sheet
{
    Q_OBJECT

public:
    static constexpr int kWidth = 420;
    static constexpr int kVideoHeight = 520;

    // With backend none, the sheet plays through QMediaPlayer.
    VideoPlayerSheet(const VideoPlayTarget &target, Clock &clock, QWidget *parent = nullptr,
                     std::unique_ptr<PlaybackBackend> backend = nullptr);
    ~VideoPlayerSheet() override;

    const VideoPlayTarget &target() const { return m_target; }
    VideoPlayerModel &model() { return *m_model; }

Q_SIGNALS:
    // The first failure, once, after the sheet shows it (VideoPlayerModel's).
    void failed(const QString &text);

protected:
    void done(int result) override;
    void hideEvent(QHideEvent *event) override;

private:
    QHBoxLayout *buildHeader(const VideoPlayTarget &target);
    void buildLoadingLayer(QWidget *area);
    void buildErrorLayer(QWidget *area);
    void applyPhase();

    VideoPlayTarget m_target;
    PlayerSurface *m_surface = nullptr;
    PlayerControlBar *m_controls = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    std::unique_ptr<VideoPlayerModel> m_model;
};
