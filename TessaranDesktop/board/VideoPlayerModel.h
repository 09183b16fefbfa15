#pragma once

#include "board/VideoPlayTarget.h"
#include "client/Clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The media player behind a preview, as the model sees it. The ui layer wraps
// QMediaPlayer; tests drive a fake. The backend reports what its item does
// through the model's applyItemStatus.
class PlaybackBackend
{
public:
    virtual ~PlaybackBackend() = default;
    // Starts loading url; playback does not start yet.
    virtual void load(const QUrl &url) = 0;
    virtual void play() = 0;
    // Pauses and drops the source, so that loading and playback end.
    virtual void stopAndClear() = 0;
};

// The load of one preview: loading, then ready (playing) or failed with its
// user text. Main thread only.
class VideoPlayerModel : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kLoadTimeoutMs = 15000;

    struct Phase
    {
        enum class Kind { Loading, Ready, Failed };
        Kind kind = Kind::Loading;
        QString text;   // Failed: the user text

        static Phase loading() { return {}; }
        static Phase ready() { return {Kind::Ready, {}}; }
        static Phase failed(const QString &text) { return {Kind::Failed, text}; }
        bool operator==(const Phase &) const = default;
    };

    enum class ItemStatus { Unknown, ReadyToPlay, Failed };

    // Starts loading url through backend (kept) and the load time-out on
    // clock. The black-hole test address is never handed to the backend: the
    // model waits for its time-out.
    VideoPlayerModel(const QUrl &url, std::unique_ptr<PlaybackBackend> backend, Clock &clock,
                     const std::optional<QUrl> &blackHole = blackHoleVideoURL());
    ~VideoPlayerModel() override;

    const Phase &phase() const { return m_phase; }
    PlaybackBackend &backend() const { return *m_backend; }

    // What the item reports; failure is the kind of a failed load.
    void applyItemStatus(ItemStatus status, std::optional<PlaybackFailure> failure = std::nullopt);

    // Ends the time-out, pauses and empties the player. Called when the sheet
    // goes; later item reports change nothing.
    void stop();

Q_SIGNALS:
    void phaseChanged();
    // The first failure the phase changes to, once, after phaseChanged (a
    // receiver may destroy the model); a later failure text is shown but not
    // reported. Closing reports nothing.
    void failed(const QString &text);

private:
    void setPhase(const Phase &phase);
    void cancelTimeout();

    std::unique_ptr<PlaybackBackend> m_backend;
    Clock &m_clock;
    Phase m_phase;
    std::optional<Clock::TimerId> m_timeout;
    bool m_stopped = false;
    bool m_reported = false;
};
