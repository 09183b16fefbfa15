#pragma once

#include <QString>

// The download state of one finished video, keyed by its task id. A task
// id the download manager never saw has no state at all (not downloaded).
class DownloadState
{
public:
    enum class Kind { Downloading, Paused, Done, Failed, Idle, Queued };

    // Idle.
    DownloadState() = default;

    // Running; the fraction received so far, kept within 0...1.
    static DownloadState downloading(double fraction);
    // Stopped by the user at fraction (0 when paused while queued).
    static DownloadState paused(double fraction);
    // On disk at path.
    static DownloadState done(QString path);
    // The last attempt failed with this user text.
    static DownloadState failed(QString message);
    // Nothing in progress.
    static DownloadState idle();
    // Waiting for a free slot.
    static DownloadState queued();

    Kind kind() const { return m_kind; }
    bool isDownloading() const { return m_kind == Kind::Downloading; }
    bool isPaused() const { return m_kind == Kind::Paused; }
    bool isDone() const { return m_kind == Kind::Done; }
    bool isFailed() const { return m_kind == Kind::Failed; }
    bool isIdle() const { return m_kind == Kind::Idle; }
    bool isQueued() const { return m_kind == Kind::Queued; }

    // Downloading and Paused.
    double fraction() const { return m_fraction; }
    // Done: the path.
    const QString &path() const { return m_text; }
    // Failed: the user text.
    const QString &message() const { return m_text; }

    bool operator==(const DownloadState &) const = default;

private:
    DownloadState(Kind kind, double fraction, QString text)
        : m_kind(kind)
        , m_fraction(fraction)
        , m_text(std::move(text))
    {
    }

    Kind m_kind = Kind::Idle;
    double m_fraction = 0;
    QString m_text;
};

// For test output: "downloading(0.35)", "done(/path)", "idle", ...
QString describe(const DownloadState &state);
