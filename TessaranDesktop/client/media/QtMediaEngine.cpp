// The loadable module over Qt Multimedia (client/MediaEngine.h): the program
// opens it on its first use of sound or video. It links Qt only.

#include "client/MediaEngine.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class QtPlayerHandle final : public MediaPlayerHandle
{
public:
    explicit QtPlayerHandle(bool withVideo)
    {
        m_player.setAudioOutput(&m_audio);
        if (withVideo) {
            m_sink = std::make_unique<QVideoSink>();
            m_player.setVideoSink(m_sink.get());
            QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_sink.get(),
                             [this](const QVideoFrame &frame) {
                                 if (frame.isValid() && events.frameShown)
                                     events.frameShown(frame.toImage());
                             });
        }
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (events.statusChanged)
                                 events.statusChanged(statusOf(status));
                         });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error error, const QString &) {
                             if (events.errorOccurred)
                                 events.errorOccurred(error == QMediaPlayer::NoError        ? Error::none
                                                      : error == QMediaPlayer::NetworkError ? Error::network
                                                                                            : Error::other);
                         });
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
                         [this](QMediaPlayer::PlaybackState) {
                             if (events.stateChanged)
                                 events.stateChanged(state());
                         });
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player, [this](qint64 ms) {
            if (events.durationChanged)
                events.durationChanged(ms);
        });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player, [this](qint64 ms) {
            if (events.positionChanged)
                events.positionChanged(ms);
        });
    }

    ~QtPlayerHandle() override
    {
        QObject::disconnect(&m_player, nullptr, &m_player, nullptr);
        if (m_sink)
            QObject::disconnect(m_sink.get(), nullptr, m_sink.get(), nullptr);
        m_player.stop();
    }

    void setSource(const QUrl &url) override { m_player.setSource(url); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    qint64 duration() const override { return m_player.duration(); }
    float volume() const override { return m_audio.volume(); }
    void setVolume(float volume) override { m_audio.setVolume(volume); }

    State state() const override
    {
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return State::playing;
        case QMediaPlayer::PausedState:
            return State::paused;
        case QMediaPlayer::StoppedState:
            break;
        }
        return State::stopped;
    }

private:
    static Status statusOf(QMediaPlayer::MediaStatus status)
    {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
            return Status::loaded;
        case QMediaPlayer::BufferedMedia:
            return Status::buffered;
        case QMediaPlayer::EndOfMedia:
            return Status::endOfMedia;
        case QMediaPlayer::InvalidMedia:
            return Status::invalidMedia;
        default:
            return Status::other;
        }
    }

    // The sink goes after the player that draws into it.
    std::unique_ptr<QVideoSink> m_sink;
    QMediaPlayer m_player;
    QAudioOutput m_audio;
};

class QtRecorderHandle final : public MediaRecorderHandle
{
public:
    QtRecorderHandle()
    {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, &m_recorder,
                         [this](QMediaRecorder::Error error, const QString &) {
                             if (error != QMediaRecorder::NoError && errorOccurred)
                                 errorOccurred();
                         });
    }

    ~QtRecorderHandle() override
    {
        QObject::disconnect(&m_recorder, nullptr, &m_recorder, nullptr);
        if (m_recorder.recorderState() != QMediaRecorder::StoppedState)
            m_recorder.stop();
    }

    void record(const QUrl &location, int sampleRate, int channelCount) override
    {
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(sampleRate);
        m_recorder.setAudioChannelCount(channelCount);
        m_recorder.setQuality(QMediaRecorder::HighQuality);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        m_recorder.setOutputLocation(location);
        m_recorder.record();
    }

    void stop() override { m_recorder.stop(); }
    qint64 duration() const override { return m_recorder.duration(); }
    QUrl actualLocation() const override { return m_recorder.actualLocation(); }

    State state() const override
    {
        switch (m_recorder.recorderState()) {
        case QMediaRecorder::RecordingState:
            return State::recording;
        case QMediaRecorder::PausedState:
            return State::paused;
        case QMediaRecorder::StoppedState:
            break;
        }
        return State::stopped;
    }

private:
    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
};

class QtMediaEngine final : public MediaEngine
{
public:
    std::unique_ptr<MediaPlayerHandle> makePlayer(bool withVideo) override
    {
        return std::make_unique<QtPlayerHandle>(withVideo);
    }
    std::unique_ptr<MediaRecorderHandle> makeRecorder() override { return std::make_unique<QtRecorderHandle>(); }
    qsizetype audioInputCount() override { return QMediaDevices::audioInputs().size(); }
};

} // namespace

extern "C" __attribute__((visibility("default"))) MediaEngine *tessaranMediaEngine();

MediaEngine *tessaranMediaEngine()
{
    static QtMediaEngine engine;
    return &engine;
}
