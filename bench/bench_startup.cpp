// Start-up as a user meets it: the client's own executable (TessaranDesktop,
// built in this build with these flags) beside the smallest Qt Widgets
// program that shows text as the client does (bench/minimal_window: a window
// of the client's default size with the sign-in page's first line of text,
// built as the page builds it, linking Qt Widgets only, same flags).
//
// Figures, each program launched as a new process:
// - first frame: from the launch of the process to its first frame shown
//   (the window exposed, painted and flushed), as the program itself reports
//   it through the opt-in start-up diagnostic (TESSARAN_STARTUP_TRACE,
//   shell/StartupTrace) on stderr; the client also reports when its window
//   was shown, so the time from there to the first frame is printed too;
// - resident memory (VmRSS, read from /proc by this program) at the login
//   screen, 1 s after the first frame, and signed in, 10 s after the scripted
//   sign-in: the client runs with "-uiTestMockLogin", whose QR sign-in the
//   scripted back-end completes by itself on its third poll. The minimal
//   window's memory is read at the same moments after its own first frame.
// The first frames are taken twice: back to back (the client and the
// minimal window, each launched as soon as the one before it showed its
// first frame and was ended, as launches follow one another when a user
// restarts; the rounds take the programs in each order in turn, so none
// always goes first or follows the same one), then spaced (each program runs on to its
// signed-in memory reading, over 11 s, before the next starts; the client
// first, since the minimal window's memory is read at the client's moments).
// Every run counts, the first one too (no warm-up launch: first-time costs
// count). Each program runs in a throw-away home, on a screen as a user's
// desktop gives one: the display this program is given, or else a private X
// server with a private session bus (BenchDisplay.h, the one the widget
// benchmarks use); offscreen only when no X server can be started (then
// neither program does a display server's work, and the client's own work
// weighs more in the ratio).
// Targets: first frame within 1.5 times the minimal window's of the same
// round, back to back and spaced alike, judged by the median of the rounds'
// ratios, the worst pair printed beside it; memory signed in within 2 times
// the minimal window's (the median judged).
// The memory at the login screen is printed beside them.
//
// A change to the start-up is weighed against another build of the client
// (`--versus <executable>`, for instance this build's client copied aside
// before the change): that client takes its turn in every round beside the
// two, and each of its first frames is compared with the client's of the
// same round, as the difference of the pair and how many pairs each won
// (a multiple of 6 rounds takes the three in every order equally often).
// Its figures are printed, not judged.
//
// What each start-up helper gains (`--helpers <rounds>`, instead of the
// figures above): the helpers are what the client does before and around its
// first frame only to bring it sooner (shell/StartupHelpers.h). Each round
// launches the client back to back as it ships and once with each helper
// switched off (TESSARAN_STARTUP_HELPERS_OFF, read by the client alone),
// taking the launches in each order in turn (a multiple of 24 rounds takes
// the four in every order equally often), each a fresh process in a fresh
// home as above. A helper's gain in a round is the first frame without it
// less the first frame with every helper on; printed as the median and the
// worst (the smallest) gain over the rounds, and the rounds it won, from the
// launch and from the window shown. Printed, not judged.
//
//   bench_startup [runs] [--versus <executable>] [--back-to-back <rounds>]
//   bench_startup --helpers <rounds>
//   (5 runs by default, each spaced and back to back; the back-to-back
//   rounds, a second each, may be more)

#include "BenchDisplay.h"
#include "BenchMeasure.h"
#include "shell/StartupHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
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

    // The time since the launch at which the program reported `event`, if it
    // has so far.
    std::optional<double> eventTime(const QByteArray &event) const
    {
        const auto it = m_events.constFind(event);
        return it == m_events.cend() ? std::nullopt : std::optional<double>(*it);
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
    double shownToFrameMs = -1; // from the window shown to its first frame (client only)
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
    // Every helper on unless a launch switches one off.
    env.remove(QString::fromLatin1(StartupHelpers::offVariable));
    return env;
}

// One of the programs launched: a client build or the minimal window.
struct Program
{
    QString name;
    QString executable;
    bool client = true;
    // The start-up helpers switched off in this program's launches.
    QString helpersOff = {};

    QStringList arguments() const { return client ? QStringList{QStringLiteral("-uiTestMockLogin")} : QStringList(); }
};

// The time from the window shown to the first frame, when the program told
// both.
double shownToFrame(Launch &launch, double firstFrameMs)
{
    const std::optional<double> shown = launch.eventTime("window-shown");
    return shown ? firstFrameMs - *shown : -1;
}

std::optional<Figures> runClient(const Program &program, const QProcessEnvironment &env)
{
    Launch client(program.executable, program.arguments(), env);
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
    figures.shownToFrameMs = shownToFrame(client, *firstFrame);
    figures.loginKb = double(*login);
    figures.signedInKb = double(*signedInKb);
    figures.signedInAtMs = *signedIn - *firstFrame;
    return figures;
}

// The minimal window, its memory read at the client's moments.
std::optional<Figures> runMinimal(const Program &program, const QProcessEnvironment &env, double signedInAtMs)
{
    Launch minimal(program.executable, program.arguments(), env);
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
std::optional<Figures> firstFrameOnly(const Program &program, QProcessEnvironment env)
{
    if (!program.helpersOff.isEmpty())
        env.insert(QString::fromLatin1(StartupHelpers::offVariable), program.helpersOff);
    Launch launch(program.executable, program.arguments(), env);
    const std::optional<double> frame = launch.started() ? launch.waitFor("first-frame") : std::nullopt;
    if (!frame) {
        std::fprintf(stderr, "no first frame: %s\n", launch.account().constData());
        return std::nullopt;
    }
    Figures figures;
    figures.firstFrameMs = *frame;
    figures.shownToFrameMs = shownToFrame(launch, *frame);
    return figures;
}

// The order of round `round`: the orders of the programs in turn (for two,
// each round starts with the other one), so every program goes first, and
// before and after each other one, as often as the others over a whole
// cycle of rounds (2 rounds for two programs, 6 for three).
QList<qsizetype> roundOrder(int round, qsizetype programs)
{
    QList<qsizetype> order;
    for (qsizetype k = 0; k < programs; ++k)
        order.append(k);
    qsizetype orders = 1;
    for (qsizetype k = 2; k <= programs; ++k)
        orders *= k;
    for (qsizetype step = 0; step < round % orders; ++step)
        std::next_permutation(order.begin(), order.end());
    return order;
}

QList<double> ratios(const QList<double> &a, const QList<double> &b)
{
    QList<double> out;
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
        out.append(a.at(i) / b.at(i));
    return out;
}

QList<double> differences(const QList<double> &a, const QList<double> &b)
{
    QList<double> out;
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
        out.append(a.at(i) - b.at(i));
    return out;
}

QList<double> inMiB(const QList<double> &kb)
{
    QList<double> out;
    for (double value : kb)
        out.append(value / 1024.0);
    return out;
}

QList<double> known(const QList<double> &values)
{
    QList<double> out;
    for (double value : values) {
        if (value >= 0)
            out.append(value);
    }
    return out;
}

// The pairs of one section: the client's first frame against the other
// build's of the same round.
void printPairs(const char *section, const QList<double> &client, const QList<double> &other)
{
    const QList<double> diff = differences(client, other);
    const auto earlier = std::count_if(diff.cbegin(), diff.cend(), [](double d) { return d < 0; });
    const auto later = std::count_if(diff.cbegin(), diff.cend(), [](double d) { return d > 0; });
    std::printf("first frame %s, client - other build: median %+.1f ms, mean %+.1f ms, range %+.1f to %+.1f ms; "
                "the client earlier in %lld of %lld pairs, later in %lld\n",
                section, Bench::median(diff), std::accumulate(diff.cbegin(), diff.cend(), 0.0) / std::max<qsizetype>(1, diff.size()),
                diff.isEmpty() ? 0.0 : *std::min_element(diff.cbegin(), diff.cend()), Bench::worst(diff),
                qlonglong(earlier), qlonglong(diff.size()), qlonglong(later));
}

// The first frames of `programs` launched back to back over `rounds` rounds,
// each launched as soon as the one before it showed its first frame and was
// ended, the rounds taking the programs in each order in turn: for each
// program its first frames and the times from its window shown to them; none
// when a launch did not report its first frame.
struct BackToBack
{
    QList<QList<double>> frames;
    QList<QList<double>> shown;
};

std::optional<BackToBack> launchBackToBack(const QList<Program> &programs, int rounds, const QProcessEnvironment &base,
                                           const QTemporaryDir &homes, const char *homeTag)
{
    BackToBack out{QList<QList<double>>(programs.size()), QList<QList<double>>(programs.size())};
    for (int run = 0; run < rounds; ++run) {
        for (const qsizetype at : roundOrder(run, programs.size())) {
            const Program &program = programs.at(at);
            const std::optional<Figures> figures = firstFrameOnly(
                program, launchEnvironment(base, homes.filePath(QStringLiteral("%1-%2-%3")
                                                                     .arg(program.name, QLatin1String(homeTag))
                                                                     .arg(run))));
            if (!figures) {
                std::fprintf(stderr, "back-to-back round %d: %s did not report its first frame\n", run + 1,
                             qPrintable(program.name));
                return std::nullopt;
            }
            out.frames[at].append(figures->firstFrameMs);
            out.shown[at].append(figures->shownToFrameMs);
        }
    }
    return out;
}

// The client as it ships, then once with each start-up helper off, launched
// back to back in `rounds` rounds; prints each helper's gain.
int weighHelpers(int rounds, const QProcessEnvironment &base, const QTemporaryDir &homes)
{
    QList<Program> programs{{QStringLiteral("client"), QStringLiteral(TESSARAN_CLIENT_EXECUTABLE), true}};
    for (const StartupHelpers::Helper helper : StartupHelpers::all) {
        const QString name = QString::fromLatin1(StartupHelpers::name(helper));
        programs.append({QStringLiteral("without-") + name, QStringLiteral(TESSARAN_CLIENT_EXECUTABLE), true, name});
    }
    std::printf("%d rounds back to back, each the client and the client without each start-up helper in turn\n",
                rounds);
    std::fflush(stdout);
    const std::optional<BackToBack> launched = launchBackToBack(programs, rounds, base, homes, "helpers");
    if (!launched)
        return 1;
    const QList<QList<double>> &frames = launched->frames;
    const QList<QList<double>> &shown = launched->shown;
    Bench::Report report;
    report.info("first frame, client", frames.at(0));
    report.info("first frame, client, after its window was shown", known(shown.at(0)));
    const auto printGain = [](const QString &what, const QList<double> &gains) {
        const auto won = std::count_if(gains.cbegin(), gains.cend(), [](double gain) { return gain > 0; });
        std::printf("%s: median %+.1f ms, worst %+.1f ms, best %+.1f ms; earlier with it in %lld of %lld rounds\n",
                    qPrintable(what), Bench::median(gains),
                    gains.isEmpty() ? 0.0 : *std::min_element(gains.cbegin(), gains.cend()), Bench::worst(gains),
                    qlonglong(won), qlonglong(gains.size()));
    };
    for (qsizetype at = 1; at < programs.size(); ++at) {
        const QString name = programs.at(at).helpersOff;
        report.info(qPrintable(QStringLiteral("first frame, client without ") + name), frames.at(at));
        printGain(QStringLiteral("gain of ") + name + QStringLiteral(", first frame from the launch"),
                  differences(frames.at(at), frames.at(0)));
        if (!known(shown.at(at)).isEmpty() && !known(shown.at(0)).isEmpty())
            printGain(QStringLiteral("gain of ") + name + QStringLiteral(", first frame after the window was shown"),
                      differences(shown.at(at), shown.at(0)));
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    int rounds = 0;
    int helperRounds = 0;
    QString versus;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--versus") && i + 1 < args.size())
            versus = args.at(++i);
        else if (args.at(i) == QLatin1String("--helpers") && i + 1 < args.size())
            helperRounds = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--back-to-back") && i + 1 < args.size())
            rounds = std::max(1, args.at(++i).toInt());
        else
            runs = std::max(1, args.at(i).toInt());
    }
    if (rounds == 0)
        rounds = runs;

    const QString platform = Bench::useDisplay(true);
    const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    if (helperRounds > 0) {
        std::printf("platform: %s; ", qPrintable(platform));
        QTemporaryDir helperHomes(QDir::tempPath() + QStringLiteral("/bench-startup-XXXXXX"));
        return weighHelpers(helperRounds, base, helperHomes);
    }
    QList<Program> programs{{QStringLiteral("client"), QStringLiteral(TESSARAN_CLIENT_EXECUTABLE), true},
                            {QStringLiteral("minimal"), QStringLiteral(TESSARAN_MINIMAL_WINDOW_EXECUTABLE), false}};
    constexpr qsizetype clientAt = 0, minimalAt = 1, versusAt = 2;
    if (!versus.isEmpty())
        programs.append({QStringLiteral("versus"), versus, true});
    std::printf("platform: %s; %d rounds back to back, then %d spaced, each the client, the minimal window%s\n",
                qPrintable(platform), rounds, runs, versus.isEmpty() ? "" : qPrintable(QStringLiteral(" and ") + versus));
    std::fflush(stdout);

    QTemporaryDir homes(QDir::tempPath() + QStringLiteral("/bench-startup-XXXXXX"));
    // Back to back: each program launched as soon as the one before it
    // showed its first frame and was ended; the rounds take the programs in
    // each order in turn.
    const std::optional<BackToBack> launched = launchBackToBack(programs, rounds, base, homes, "next");
    if (!launched)
        return 1;
    const QList<QList<double>> &backToBack = launched->frames;
    const QList<QList<double>> &shownBackToBack = launched->shown;

    // Spaced: each program runs on to its signed-in memory reading (over 11 s)
    // before the next one starts.
    QList<double> clientFrame, minimalFrame, versusFrame, clientShown, versusShown, clientLogin, minimalLogin,
        clientSignedIn, minimalSignedIn, signInAt;
    for (int run = 0; run < runs; ++run) {
        const std::optional<Figures> client = runClient(
            programs.at(clientAt), launchEnvironment(base, homes.filePath(QStringLiteral("client-%1").arg(run))));
        if (!client) {
            std::fprintf(stderr, "run %d: the client did not report its first frame and sign-in\n", run + 1);
            return 1;
        }
        const std::optional<Figures> minimal =
            runMinimal(programs.at(minimalAt), launchEnvironment(base, homes.filePath(QStringLiteral("minimal-%1").arg(run))),
                       client->signedInAtMs);
        if (!minimal) {
            std::fprintf(stderr, "run %d: the minimal window did not report its first frame\n", run + 1);
            return 1;
        }
        if (programs.size() > versusAt) {
            const std::optional<Figures> other = runClient(
                programs.at(versusAt), launchEnvironment(base, homes.filePath(QStringLiteral("versus-%1").arg(run))));
            if (!other) {
                std::fprintf(stderr, "run %d: the other build did not report its first frame and sign-in\n", run + 1);
                return 1;
            }
            versusFrame.append(other->firstFrameMs);
            versusShown.append(other->shownToFrameMs);
        }
        clientFrame.append(client->firstFrameMs);
        clientShown.append(client->shownToFrameMs);
        minimalFrame.append(minimal->firstFrameMs);
        clientLogin.append(client->loginKb);
        minimalLogin.append(minimal->loginKb);
        clientSignedIn.append(client->signedInKb);
        minimalSignedIn.append(minimal->signedInKb);
        signInAt.append(client->signedInAtMs);
    }

    Bench::Report report;
    report.info("first frame back to back, client", backToBack.at(clientAt));
    if (!known(shownBackToBack.at(clientAt)).isEmpty())
        report.info("first frame back to back, client, after its window was shown", known(shownBackToBack.at(clientAt)));
    report.info("first frame back to back, minimal window", backToBack.at(minimalAt));
    report.pairedRatio("first frame back to back, client / minimal window",
                 ratios(backToBack.at(clientAt), backToBack.at(minimalAt)), 1.5);
    report.info("first frame spaced, client", clientFrame);
    if (!known(clientShown).isEmpty())
        report.info("first frame spaced, client, after its window was shown", known(clientShown));
    report.info("first frame spaced, minimal window", minimalFrame);
    report.pairedRatio("first frame spaced, client / minimal window", ratios(clientFrame, minimalFrame), 1.5);
    report.info("memory at the login screen, client", inMiB(clientLogin), "MiB");
    report.info("memory at the login screen, minimal window", inMiB(minimalLogin), "MiB");
    report.info("memory at the login screen, client / minimal window", ratios(clientLogin, minimalLogin), "x");
    report.info("scripted sign-in, after the first frame", signInAt);
    report.info("memory signed in (10 s after), client", inMiB(clientSignedIn), "MiB");
    report.info("memory signed in (10 s after), minimal window", inMiB(minimalSignedIn), "MiB");
    report.ratio("memory signed in, client / minimal window", ratios(clientSignedIn, minimalSignedIn), 2.0);
    if (programs.size() > versusAt) {
        report.info("first frame back to back, other build", backToBack.at(versusAt));
        report.info("first frame spaced, other build", versusFrame);
        printPairs("back to back", backToBack.at(clientAt), backToBack.at(versusAt));
        printPairs("spaced", clientFrame, versusFrame);
        if (!known(shownBackToBack.at(versusAt)).isEmpty()) {
            printPairs("back to back, after the window was shown", shownBackToBack.at(clientAt),
                       shownBackToBack.at(versusAt));
            printPairs("spaced, after the window was shown", clientShown, versusShown);
        }
    }
    return report.finish();
}
