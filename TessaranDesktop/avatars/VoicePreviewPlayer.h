#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// One sample playing, as the voice preview player sees it. Made per sample;
// it reports through the callbacks it was made with, on the main thread, and
// reports a failure at most once. Destroying it stops playback.
class VoicePlayback
{
public:
    struct Events
    {
        std::function<void()> ended;
        std::function<void()> failed;
    };

    virtual ~VoicePlayback() = default;
    virtual void play() = 0;
};

using VoicePlaybackFactory = std::function<std::unique_ptr<VoicePlayback>(const QUrl &url, VoicePlayback::Events events)>;

// Plays one voice sample at a time, as a toggle. Main thread only.
//
// A new playback is made for every sample; what a replaced playback reports
// is ignored. A sample that ends returns to idle; one that fails returns to
// idle with the failure line in errorText, which stays until the next sample
// starts. Only http and https addresses are played.
class VoicePreviewPlayer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VoicePreviewPlayer)

public:
    static QString failureLine();

    explicit VoicePreviewPlayer(VoicePlaybackFactory factory, QObject *parent = nullptr);
    ~VoicePreviewPlayer() override;

    // The address of the sample playing, exactly as passed to toggle.
    const std::optional<QString> &playingURL() const { return m_playingURL; }
    const std::optional<QString> &errorText() const { return m_errorText; }

    // Stops url when it is the one playing; otherwise stops what plays and
    // starts url when it is playable.
    void toggle(const QString &url);
    // Stops whatever plays; playingURL is published (none) even when idle.
    void stop();
    bool isPlaying(const QString &url) const;

    // The address text stands for when it may be played (http or https, see
    // webURL); none otherwise.
    static std::optional<QUrl> playableURL(const QString &text);

Q_SIGNALS:
    void playingURLChanged();
    void errorTextChanged();

private:
    void onEnded(quint64 generation);
    void onFailed(quint64 generation);

    VoicePlaybackFactory m_factory;
    std::optional<QString> m_playingURL;
    std::optional<QString> m_errorText;
    std::unique_ptr<VoicePlayback> m_playback;
    // The sample a playback's reports must name to count.
    quint64 m_generation = 0;
};
