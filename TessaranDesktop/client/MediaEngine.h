#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// The program's access to Qt Multimedia, which sits in a module of its own
// (tessaran_media, client/media/) that mediaEngine() opens on the first use:
// a program that plays, records and lists no sound never loads Qt Multimedia
// and its sound libraries. The handles wrap Qt's objects one to one; their
// events are Qt's signals, delivered on the thread that made the handle.

// A QMediaPlayer with its own QAudioOutput (and, when made for video, its own
// video sink whose frames it hands over as images).
class MediaPlayerHandle
{
public:
    enum class State { stopped, playing, paused };
    enum class Status { other, loaded, buffered, endOfMedia, invalidMedia };
    enum class Error { none, network, other };

    // Set by the handle's users, each the ones it listens to; a user that
    // goes before the handle clears its own.
    struct Events
    {
        std::function<void(Status)> statusChanged;
        std::function<void(Error)> errorOccurred;
        std::function<void(State)> stateChanged;
        std::function<void(qint64 ms)> durationChanged;
        std::function<void(qint64 ms)> positionChanged;
        std::function<void(const QImage &)> frameShown; // video only: each valid frame
    };

    virtual ~MediaPlayerHandle() = default;
    Events events;

    virtual void setSource(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
};

// A QMediaRecorder on a capture session with the default audio input,
// writing MPEG-4 audio with AAC at high, constant quality.
class MediaRecorderHandle
{
public:
    enum class State { stopped, recording, paused };

    virtual ~MediaRecorderHandle() = default;
    // Called on every error the recorder reports.
    std::function<void()> errorOccurred;

    virtual void record(const QUrl &location, int sampleRate, int channelCount) = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    virtual qint64 duration() const = 0;
    virtual QUrl actualLocation() const = 0;
};

class MediaEngine
{
public:
    virtual ~MediaEngine() = default;
    virtual std::unique_ptr<MediaPlayerHandle> makePlayer(bool withVideo) = 0;
    virtual std::unique_ptr<MediaRecorderHandle> makeRecorder() = 0;
    // The number of audio inputs the system lists.
    virtual qsizetype audioInputCount() = 0;
};

// The engine of the loaded module; none when the module is missing.
MediaEngine *mediaEngine();
