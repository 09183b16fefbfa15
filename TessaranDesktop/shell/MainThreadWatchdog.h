#pragma once

#include "client/Clock.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThread;

// Notices when the main thread stops serving its event loop for `threshold`
// seconds or more and appends one line per such stall to the hang log. Its
// own thread runs a timer every `interval`; each tick posts at most one ping
// to the main thread, whose only work is to read the clock and post the
// answer back. The watchdog thread never touches widgets.
class MainThreadWatchdog final
{
public:
    static constexpr double defaultThresholdSeconds = 3.0;
    static constexpr qint64 defaultIntervalMs = 500;
    static constexpr qint64 logSizeLimit = 262144;
    static constexpr int maxHangsPerMinute = 6;

    using Sink = std::function<void(const QString &line)>;

    // The process-wide watchdog, writing to defaultLogPath().
    static MainThreadWatchdog &shared();

    // "diag/hang.log" in the application data folder; empty when that folder
    // is unknown (every line is then dropped).
    static QString defaultLogPath();

    // logPath empty: no log location. The clock only reads the time (from
    // both threads), so the system clock is the one for a started watchdog.
    MainThreadWatchdog(QString logPath, Clock *clock,
                                double thresholdSeconds = defaultThresholdSeconds,
                                qint64 intervalMs = defaultIntervalMs);
    ~MainThreadWatchdog();
    Q_DISABLE_COPY_MOVE(MainThreadWatchdog)

    // Begins watching; any thread; calls after the first do nothing.
    void start();
    bool isStarted() const { return m_started.load(); }

    // The raw value of the section on screen (main thread), read under a lock
    // when a hang is written.
    void setSection(const QString &section);

    // Where written lines go; by default appendToLog on the log path.
    void setSink(Sink sink) { m_sink = std::move(sink); }

    // The stall rules. They run on the watchdog thread; tests call them
    // directly on a watchdog that was not started.
    // A timer tick at now: true when a ping is to be posted (none outstanding).
    bool tick(const QDateTime &now);
    // The main thread answered the ping sent at `sent` at `received`.
    void handlePong(const QDateTime &sent, const QDateTime &received);

    // "[<UTC time>Z] hang <seconds with one decimal>s section=<name or ?>\n".
    static QString hangLine(const QDateTime &received, double seconds, const std::optional<QString> &section);
    // Appends the line's UTF-8 bytes to the file (the user's own: 0600, its
    // folder 0700), deleting the file first when it is larger than
    // logSizeLimit; every failure (a full disk) loses the whole line, never
    // part of it, and is said in the log.
    static void appendToLog(const QString &path, const QString &line);

private:
    void onTimer(QObject *worker);
    void postPing(const QDateTime &sent, QObject *worker);
    void shutdown();

    QString m_logPath;
    Clock *m_clock;
    const double m_threshold;
    const qint64 m_intervalMs;
    Sink m_sink;

    std::atomic<bool> m_started{false};
    // Written by start (any thread) and read by the shutdown, both under
    // the lock; the watchdog thread never reads them.
    QMutex m_threadLock;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread, owns the timer
    // Set by m_thread as it finishes, read by the shutdown after its wait.
    std::shared_ptr<std::atomic<bool>> m_threadEnded;
    std::shared_ptr<std::atomic<bool>> m_alive;

    // Watchdog thread only.
    std::optional<QDateTime> m_pingSentAt;
    QList<QDateTime> m_recent;
    int m_ticksDuringHang = 0;

    mutable QMutex m_sectionLock;
    std::optional<QString> m_section;
};
