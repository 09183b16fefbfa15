#pragma once

// What every benchmark measures with, all on the wall clock, as a user feels
// it (never a thread's CPU time):
// - `TurnMeter`: a 1 ms timer on the main thread; the longest gap between two
//   of its ticks is the longest the window went without answering.
// - `idleLoopGap`: the same ticker over an idle event loop of this run, the
//   machine's own noise; a per-turn figure is judged as the difference.
// - `runUntilStill`: the event loop run, a meter's ticks counted, until
//   nothing but those ticks has been due for a while: every turn a change
//   brings after its frame, up to the last.
// - `Report`: prints each figure as the median and the worst of its runs
//   beside its target, and gives the exit status (1 when any target missed).
//   A per-turn figure (a turn's wall time, a longest turn over idle) is
//   judged by its worst run: a user meets every run, and a miss in any run
//   is a miss.
// Every run counts, the first one too: a user pays first-time costs.
// A figure the user meets once per session (a first paint, a first open, the
// first download) is judged on its first run in a fresh process, each run in
// its own process (`runFirstUse`, `Report::firstUse`), by the worst of those
// processes; the median of the repeats in one process is printed beside it.
// The loops below also delete what was deleted later (deleteLater), as the
// program's event loop does: without it a closed panel or a replaced view
// would live on, its idle work running into later figures.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>

namespace Bench {

// One pass of the event loop as the program's own makes it: the events due
// (waiting up to maxWaitMs for one), then the objects deleted later.
inline void loopOnce(int maxWaitMs = 5)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, maxWaitMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TurnMeter final : public QObject
{
public:
    TurnMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        connect(&m_ticker, &QTimer::timeout, this, [this] { tick(); });
    }

    void start()
    {
        m_longestNs = 0;
        m_gaps.clear();
        m_since.start();
        m_ticker.start();
    }

    // The longest gap, the one up to now included (ms).
    double stop()
    {
        tick();
        m_ticker.stop();
        return longestMs();
    }

    bool isRunning() const { return m_ticker.isActive(); }
    // The timer whose ticks the meter counts (its events are the meter's own).
    const QObject *ticker() const { return &m_ticker; }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    int turnsOver(double ms) const
    {
        return int(std::count_if(m_gaps.cbegin(), m_gaps.cend(), [ms](double gap) { return gap > ms; }));
    }

private:
    void tick()
    {
        const qint64 gap = m_since.nsecsElapsed();
        m_since.restart();
        m_longestNs = std::max(m_longestNs, gap);
        if (gap > 2000000)
            m_gaps.append(double(gap) / 1e6);
        // With TESSARAN_BENCH_SLOW_EVENTS=<ms> set, a turn longer than that
        // is printed with its end, beside the slow events it held.
        static const int slowMs = qEnvironmentVariableIntValue("TESSARAN_BENCH_SLOW_EVENTS");
        if (slowMs > 0 && gap >= qint64(slowMs) * 1000000) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "long turn: %.1f ms, ended at %.6f s\n", double(gap) / 1e6,
                         double(now.tv_sec) + double(now.tv_nsec) / 1e9);
        }
    }

    QTimer m_ticker;
    QElapsedTimer m_since;
    qint64 m_longestNs = 0;
    QList<double> m_gaps; // only those over 2 ms
};

// Runs the event loop until `done` holds or `timeoutMs` passed; whether it held.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        loopOnce();
    }
    return true;
}

// Runs the event loop for `ms` with a meter running: the longest gap of an
// idle loop on this machine now.
inline double idleLoopGap(int ms = 500)
{
    TurnMeter meter;
    meter.start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        loopOnce();
    return meter.stop();
}

// Runs the event loop until it is still: until no object but `meter`'s ticker
// has been sent an event (a timer, a posted call, a repaint, the window
// system's) for `quietMs`, at most `capMs`. The meter, started at the moment
// that counts (a frame on screen), thus takes every turn of the work that
// moment left due, however many turns it spreads over. Returns the wall time
// from the call to the last of those events (ms), or -1 when the loop was not
// still within `capMs`.
inline double runUntilStill(const TurnMeter &meter, int quietMs = 200, int capMs = 3000)
{
    class Activity final : public QObject
    {
    public:
        explicit Activity(const QObject *ignored)
            : m_ignored(ignored)
        {
            m_since.start();
        }
        bool eventFilter(QObject *watched, QEvent *) override
        {
            if (watched != m_ignored)
                m_lastNs = m_since.nsecsElapsed();
            return false;
        }
        double msSince() const { return double(m_since.nsecsElapsed() - m_lastNs) / 1e6; }
        double lastMs() const { return double(m_lastNs) / 1e6; }
        qint64 elapsedMs() const { return m_since.elapsed(); }

    private:
        const QObject *m_ignored;
        QElapsedTimer m_since;
        qint64 m_lastNs = 0;
    };
    Activity activity(meter.ticker());
    QCoreApplication::instance()->installEventFilter(&activity);
    bool still = false;
    while (!(still = activity.msSince() >= quietMs) && activity.elapsedMs() < capMs)
        loopOnce();
    QCoreApplication::instance()->removeEventFilter(&activity);
    return still ? activity.lastMs() : -1;
}

// Runs the event loop for `ms` (answers arriving, layouts settling).
inline void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        loopOnce();
}

// The wall time of `action` (ms).
template<class F>
double wallMs(F &&action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    return double(timer.nsecsElapsed()) / 1e6;
}

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

inline double worst(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

// Each run's longest turn less the same run's idle-loop gap (none: 0).
inline QList<double> overIdle(const QList<double> &longest, const QList<double> &idle)
{
    QList<double> over;
    for (qsizetype i = 0; i < longest.size(); ++i)
        over.append(longest.at(i) - idle.value(i));
    return over;
}

// The machine's one-minute load average (0 when it cannot be read).
inline double loadAverage()
{
    double load = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

// Prints the machine's load beside the figures ("at the start", "at the
// end"): a figure taken on a busy machine is seen as such.
inline void printLoad(const char *when)
{
    std::printf("load average %s: %.2f\n", when, loadAverage());
    std::fflush(stdout);
}

// The sizes named on the command line (the positive numbers among the
// arguments), or the defaults when none is.
inline QList<int> sizesOrDefaults(int argc, char *argv[], const QList<int> &defaults)
{
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (const int n = std::atoi(argv[i]); n > 0)
            sizes.append(n);
    }
    return sizes.isEmpty() ? defaults : sizes;
}

// First use. The benchmark runs itself again, `firstUseProcesses` times one
// after the other (5; TESSARAN_BENCH_FIRST_USE_PROCESSES changes it), each a
// fresh process with TESSARAN_BENCH_FIRST_USE set: such a run makes one
// round of everything (`repeats` gives 1) and prints the first run of each
// first-use figure; the benchmark judges those cold figures by the worst of
// them: every fresh process must meet the target, as every user's first use
// must.
inline bool isFirstUseRun()
{
    return qEnvironmentVariableIsSet("TESSARAN_BENCH_FIRST_USE");
}

// How many rounds a loop makes: `n`, or one in a first-use run.
inline int repeats(int n)
{
    return isFirstUseRun() ? 1 : n;
}

inline int firstUseProcesses()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TESSARAN_BENCH_FIRST_USE_PROCESSES", &ok);
    return ok && n > 0 ? n : 5;
}

namespace first_use_detail {

inline bool &gathered()
{
    static bool done = false;
    return done;
}

inline QHash<QByteArray, QList<double>> &figures()
{
    static QHash<QByteArray, QList<double>> cold;
    return cold;
}

} // namespace first_use_detail

// Runs the fresh processes and keeps their first-use figures (once; nothing
// in a first-use run). Call it right after the application object, before
// the benchmark's own rounds, so each fresh process meets a quiet parent.
inline void runFirstUse()
{
    if (isFirstUseRun() || first_use_detail::gathered())
        return;
    first_use_detail::gathered() = true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARAN_BENCH_FIRST_USE"), QStringLiteral("1"));
    static const QByteArray prefix = "first-use\t";
    for (int i = 0; i < firstUseProcesses(); ++i) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
        if (!child.waitForFinished(600000)) {
            child.kill();
            child.waitForFinished();
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith(prefix))
                continue;
            const qsizetype tab = line.lastIndexOf('\t');
            first_use_detail::figures()[line.mid(prefix.size(), tab - prefix.size())].append(
                line.mid(tab + 1).toDouble());
        }
    }
}

class Report
{
public:
    // A figure met once per session (a wall time in ms, or a ratio when
    // `unit` is empty): judged on the first runs of fresh processes (see
    // `runFirstUse`); `samples`, the rounds of this process, are printed
    // beside it, the first of them being this process's own first use.
    void firstUse(const char *label, const QList<double> &samples, double target, const char *unit = "ms")
    {
        if (isFirstUseRun()) {
            if (!samples.isEmpty())
                std::printf("first-use\t%s\t%.4f\n", label, samples.first());
            std::fflush(stdout);
            return;
        }
        runFirstUse();
        const QList<double> cold = first_use_detail::figures().value(label);
        const double judged = worst(cold);
        const bool met = cold.size() == firstUseProcesses() && judged <= target;
        const int decimals = *unit ? 1 : 2;
        const char *space = *unit ? " " : "";
        std::printf("%s: first use in %lld fresh processes %.*f%s%s judged (median %.*f, worst %.*f); "
                    "repeats in one process median %.*f, worst %.*f (target <= %g%s%s cold): %s\n",
                    label, qlonglong(cold.size()), decimals, judged, space, unit, decimals, median(cold), decimals,
                    worst(cold), decimals, median(samples), decimals, worst(samples), target, space, unit,
                    met ? "met" : "MISSED");
        note(met);
    }

    // A per-turn figure: the longest gap of each run beside that run's idle
    // gap; judged as the worst of the differences.
    void turn(const char *label, const QList<double> &longest, const QList<double> &idle, double targetMs)
    {
        const QList<double> over = overIdle(longest, idle);
        const double judged = worst(over);
        const bool met = !longest.isEmpty() && judged <= targetMs;
        std::printf("%s: longest turn median %.1f ms, worst %.1f ms; idle loop median %.1f ms, worst %.1f ms; "
                    "over idle median %.1f ms, worst %.1f ms (target <= %g ms over idle in every run, %lld runs): %s\n",
                    label, median(longest), worst(longest), median(idle), worst(idle), median(over), judged, targetMs,
                    qlonglong(longest.size()), met ? "met" : "MISSED");
        note(met);
    }

    // A wall time the user waits for (ms), a turn or more, judged by its
    // worst run.
    void time(const char *label, const QList<double> &samples, double targetMs)
    {
        const double judged = worst(samples);
        const bool met = !samples.isEmpty() && judged <= targetMs;
        std::printf("%s: median %.1f ms, worst %.1f ms (target <= %g ms in every run, %lld runs): %s\n", label,
                    median(samples), judged, targetMs, qlonglong(samples.size()), met ? "met" : "MISSED");
        note(met);
    }

    // A ratio of pairs (a launch against its anchor's launch of the same
    // round), judged by its median; the worst pair printed beside it.
    void pairedRatio(const char *label, const QList<double> &samples, double target)
    {
        const double judged = median(samples);
        const bool met = !samples.isEmpty() && judged <= target;
        std::printf("%s: median %.2f judged, worst pair %.2f (target <= %g as the median of %lld pairs): %s\n", label,
                    judged, worst(samples), target, qlonglong(samples.size()), met ? "met" : "MISSED");
        note(met);
    }

    // A ratio or other plain number, judged by its median.
    void ratio(const char *label, const QList<double> &samples, double target)
    {
        const double judged = median(samples);
        const bool met = !samples.isEmpty() && judged <= target;
        std::printf("%s: median %.2f, worst %.2f (target <= %g, %lld runs): %s\n", label, judged, worst(samples), target,
                    qlonglong(samples.size()), met ? "met" : "MISSED");
        note(met);
    }

    // A condition that must hold (a count, a correctness check).
    void check(const char *label, bool holds)
    {
        std::printf("%s: %s\n", label, holds ? "met" : "MISSED");
        note(holds);
    }

    // A figure shown for reference, not judged.
    void info(const char *label, const QList<double> &samples, const char *unit = "ms")
    {
        std::printf("%s: median %.1f %s, worst %.1f %s (%lld runs)\n", label, median(samples), unit, worst(samples),
                    unit, qlonglong(samples.size()));
    }

    bool allMet() const { return m_missed == 0; }

    // The closing line and the exit status.
    int finish() const
    {
        std::printf("%s\n", m_missed == 0 ? "PASS: every target met" : "FAIL: some targets missed");
        std::fflush(stdout);
        return m_missed == 0 ? 0 : 1;
    }

private:
    void note(bool met)
    {
        if (!met)
            ++m_missed;
        std::fflush(stdout);
    }

    int m_missed = 0;
};

} // namespace Bench
