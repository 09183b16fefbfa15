// Start-up as a user meets it: the client's own executable (TessaranDesktop,
// built in this build with these flags) beside the smallest Qt Widgets
// program (bench/minimal_window: an empty window of the client's default
// size, linking Qt Widgets only, same flags).
//
// Figures, each program launched as a new process:
// - first frame: from the launch of the process to its first frame shown
//   (the window exposed, painted and flushed), as the program itself reports
//   it through the opt-in start-up diagnostic (TESSARAN_STARTUP_TRACE,
//   shell/StartupTrace) on stderr;
// - resident memory (VmRSS, read from /proc by this program) at the login
//   screen, 1 s after the first frame, and signed in, 10 s after the scripted
//   sign-in: the client runs with "-uiTestMockLogin", whose QR sign-in the
//   scripted back-end completes by itself on its third poll. The minimal
//   window's memory is read at the same moments after its own first frame.
// The first frames are taken twice: back to back (the client, then the
// minimal window, each launched as soon as the one before it showed its first
// frame and was ended, as launches follow one another when a user restarts),
// then spaced (each program runs on to its signed-in memory reading, over
// 11 s, before the next starts). Every run counts, the first one too (no
// warm-up launch: first-time costs count). Each program runs in a throw-away
// home, on a screen as a user's desktop gives one: the display this program
// is given, or else a private X server with a private session bus
// (BenchDisplay.h, the one the widget benchmarks use); offscreen only when no
// X server can be started (then neither program does a display server's work,
// and the client's own work weighs more in the ratio).
// Targets (per run, judged by the median of the runs): first frame within
// 1.5 times the minimal window's, back to back and spaced alike; memory
// signed in within 2 times the minimal window's. The memory at the login
// screen is printed beside them.
//
//   bench_startup [runs]     (5 by default)

#include "BenchDisplay.h"
#include "BenchMeasure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

constexpr int loginScreenReadMs = 1000; // after the first frame
constexpr int signedInReadMs = 10000;   // after the sign-in
constexpr int eventTimeoutMs = 60000;

// One launched program: its trace lines with the time each arrived, and its
// resident memory on request.
class Launch
{
public:
    Launch(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // waitForReadyRead waits on the trace's channel.
        m_process.setReadChannel(QProcess::StandardError);
        m_since.start();
        m_process.start(program, arguments);
    }

    ~Launch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }

    // The time since the launch at which the program reported `event`
    // (waiting up to the timeout); none when it did not.
    std::optional<double> waitFor(const QByteArray &event)
    {
        while (!m_events.contains(event)) {
            if (m_since.elapsed() > eventTimeoutMs || !readFor(100))
                return std::nullopt;
        }
        return m_events.value(event);
    }

    // Keeps reading the program's output until `ms` after the launch.
    bool waitUntil(double ms)
    {
        while (m_since.nsecsElapsed() / 1e6 < ms) {
            if (!readFor(int(std::max(1.0, ms - m_since.nsecsElapsed() / 1e6))))
                return false;
        }
        return true;
    }

    double sinceLaunchMs() const { return double(m_since.nsecsElapsed()) / 1e6; }

    // Why an event did not come, for the benchmark's error output: how the
    // program ended (or that it still runs) and the last lines it wrote.
    QByteArray account() const
    {
        QByteArray text = m_process.program().toLocal8Bit() + ": ";
        if (m_process.state() != QProcess::NotRunning)
            text += "still running after " + QByteArray::number(qRound(sinceLaunchMs())) + " ms";
        else if (m_process.exitStatus() == QProcess::CrashExit)
            text += "ended by a signal after " + QByteArray::number(qRound(sinceLaunchMs())) + " ms";
        else
            text += "exited with " + QByteArray::number(m_process.exitCode()) + " after "
                + QByteArray::number(qRound(sinceLaunchMs())) + " ms";
        for (const QByteArray &line : m_lastLines)
            text += "\n    " + line;
        return text;
    }

    // VmRSS of the running program, in KiB; none once it has ended.
    std::optional<qint64> residentKb()
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (m_process.state() != QProcess::Running || !status.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return std::nullopt;
    }

private:
    // Reads what the program wrote within `ms`; false once it has ended.
    bool readFor(int ms)
    {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(ms);
        const double now = sinceLaunchMs();
        m_pending += m_process.readAllStandardError();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            static const QByteArray prefix = "startup-trace: ";
            if (line.startsWith(prefix) && !m_events.contains(line.mid(prefix.size())))
                m_events.insert(line.mid(prefix.size()), now);
            else if (!line.startsWith(prefix)) {
                m_lastLines.append(line.left(300));
                if (m_lastLines.size() > 8)
                    m_lastLines.removeFirst();
            }
        }
        return m_process.state() != QProcess::NotRunning;
    }

    QProcess m_process;
    QElapsedTimer m_since;
    QByteArray m_pending;
    QHash<QByteArray, double> m_events;
    QList<QByteArray> m_lastLines;
};

struct Figures
{
    double firstFrameMs = 0;
    double loginKb = 0;
    double signedInKb = 0;
    double signedInAtMs = 0; // the sign-in, after the first frame (client only)
};

// A fresh environment for one launch: its own home, XDG folders and private
// runtime folder (the single-instance socket), the trace switched on.
QProcessEnvironment launchEnvironment(const QProcessEnvironment &base, const QString &home)
{
    QProcessEnvironment env = base;
    QDir(home).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("TESSARAN_STARTUP_TRACE"), QStringLiteral("1"));
    return env;
}

std::optional<Figures> runClient(const QProcessEnvironment &env)
{
    Launch client(QStringLiteral(TESSARAN_CLIENT_EXECUTABLE), {QStringLiteral("-uiTestMockLogin")}, env);
    const auto failed = [&client]() -> std::optional<Figures> {
        std::fprintf(stderr, "%s\n", client.account().constData());
        return std::nullopt;
    };
    if (!client.started())
        return failed();
    Figures figures;
    const std::optional<double> firstFrame = client.waitFor("first-frame");
    if (!firstFrame || !client.waitUntil(*firstFrame + loginScreenReadMs))
        return failed();
    const std::optional<qint64> login = client.residentKb();
    const std::optional<double> signedIn = client.waitFor("signed-in");
    if (!login || !signedIn || *signedIn < *firstFrame + loginScreenReadMs) {
        std::fprintf(stderr, "the client did not show its login screen for %d ms before the sign-in\n",
                     loginScreenReadMs);
        return failed();
    }
    if (!client.waitUntil(*signedIn + signedInReadMs))
        return failed();
    const std::optional<qint64> signedInKb = client.residentKb();
    if (!signedInKb)
        return failed();
    figures.firstFrameMs = *firstFrame;
    figures.loginKb = double(*login);
    figures.signedInKb = double(*signedInKb);
    figures.signedInAtMs = *signedIn - *firstFrame;
    return figures;
}

// The minimal window, its memory read at the client's moments.
std::optional<Figures> runMinimal(const QProcessEnvironment &env, double signedInAtMs)
{
    Launch minimal(QStringLiteral(TESSARAN_MINIMAL_WINDOW_EXECUTABLE), {}, env);
    const auto failed = [&minimal]() -> std::optional<Figures> {
        std::fprintf(stderr, "%s\n", minimal.account().constData());
        return std::nullopt;
    };
    if (!minimal.started())
        return failed();
    Figures figures;
    const std::optional<double> firstFrame = minimal.waitFor("first-frame");
    if (!firstFrame || !minimal.waitUntil(*firstFrame + loginScreenReadMs))
        return failed();
    const std::optional<qint64> login = minimal.residentKb();
    if (!login || !minimal.waitUntil(*firstFrame + signedInAtMs + signedInReadMs))
        return failed();
    const std::optional<qint64> signedInKb = minimal.residentKb();
    if (!signedInKb)
        return failed();
    figures.firstFrameMs = *firstFrame;
    figures.loginKb = double(*login);
    figures.signedInKb = double(*signedInKb);
    return figures;
}

// The time to the program's first frame; the program is ended right after.
std::optional<double> firstFrameOnly(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &env)
{
    Launch launch(program, arguments, env);
    const std::optional<double> frame = launch.started() ? launch.waitFor("first-frame") : std::nullopt;
    if (!frame)
        std::fprintf(stderr, "no first frame: %s\n", launch.account().constData());
    return frame;
}

QList<double> ratios(const QList<double> &a, const QList<double> &b)
{
    QList<double> out;
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
        out.append(a.at(i) / b.at(i));
    return out;
}

QList<double> inMiB(const QList<double> &kb)
{
    QList<double> out;
    for (double value : kb)
        out.append(value / 1024.0);
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    const QString platform = Bench::useDisplay(true);
    const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    std::printf("platform: %s; %d runs back to back, then %d spaced, each the client then the minimal window\n",
                qPrintable(platform), runs, runs);
    std::fflush(stdout);

    QTemporaryDir homes(QDir::tempPath() + QStringLiteral("/bench-startup-XXXXXX"));
    // Back to back: each program launched as soon as the one before it
    // showed its first frame and was ended.
    QList<double> clientBackToBack, minimalBackToBack;
    for (int run = 0; run < runs; ++run) {
        const std::optional<double> client =
            firstFrameOnly(QStringLiteral(TESSARAN_CLIENT_EXECUTABLE), {QStringLiteral("-uiTestMockLogin")},
                           launchEnvironment(base, homes.filePath(QStringLiteral("client-next-%1").arg(run))));
        const std::optional<double> minimal =
            firstFrameOnly(QStringLiteral(TESSARAN_MINIMAL_WINDOW_EXECUTABLE), {},
                           launchEnvironment(base, homes.filePath(QStringLiteral("minimal-next-%1").arg(run))));
        if (!client || !minimal) {
            std::fprintf(stderr, "back-to-back run %d: a program did not report its first frame\n", run + 1);
            return 1;
        }
        clientBackToBack.append(*client);
        minimalBackToBack.append(*minimal);
    }

    // Spaced: each program runs on to its signed-in memory reading (over 11 s)
    // before the next one starts.
    QList<double> clientFrame, minimalFrame, clientLogin, minimalLogin, clientSignedIn, minimalSignedIn, signInAt;
    for (int run = 0; run < runs; ++run) {
        const std::optional<Figures> client =
            runClient(launchEnvironment(base, homes.filePath(QStringLiteral("client-%1").arg(run))));
        if (!client) {
            std::fprintf(stderr, "run %d: the client did not report its first frame and sign-in\n", run + 1);
            return 1;
        }
        const std::optional<Figures> minimal = runMinimal(
            launchEnvironment(base, homes.filePath(QStringLiteral("minimal-%1").arg(run))), client->signedInAtMs);
        if (!minimal) {
            std::fprintf(stderr, "run %d: the minimal window did not report its first frame\n", run + 1);
            return 1;
        }
        clientFrame.append(client->firstFrameMs);
        minimalFrame.append(minimal->firstFrameMs);
        clientLogin.append(client->loginKb);
        minimalLogin.append(minimal->loginKb);
        clientSignedIn.append(client->signedInKb);
        minimalSignedIn.append(minimal->signedInKb);
        signInAt.append(client->signedInAtMs);
    }

    Bench::Report report;
    report.info("first frame back to back, client", clientBackToBack);
    report.info("first frame back to back, minimal window", minimalBackToBack);
    report.ratio("first frame back to back, client / minimal window", ratios(clientBackToBack, minimalBackToBack),
                 1.5);
    report.info("first frame spaced, client", clientFrame);
    report.info("first frame spaced, minimal window", minimalFrame);
    report.ratio("first frame spaced, client / minimal window", ratios(clientFrame, minimalFrame), 1.5);
    report.info("memory at the login screen, client", inMiB(clientLogin), "MiB");
    report.info("memory at the login screen, minimal window", inMiB(minimalLogin), "MiB");
    report.info("memory at the login screen, client / minimal window", ratios(clientLogin, minimalLogin), "x");
    report.info("scripted sign-in, after the first frame", signInAt);
    report.info("memory signed in (10 s after), client", inMiB(clientSignedIn), "MiB");
    report.info("memory signed in (10 s after), minimal window", inMiB(minimalSignedIn), "MiB");
    report.ratio("memory signed in, client / minimal window", ratios(clientSignedIn, minimalSignedIn), 2.0);
    return report.finish();
}
