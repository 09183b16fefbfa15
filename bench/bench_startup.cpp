// Start-up of the client beside an empty Qt Widgets window: the time from
// launching the process to its first painted window, and the resident memory
// once it has settled. Each program is launched several times, alternating;
// the medians are compared with the targets (first paint within 1.5 times
// the empty window's, memory within 2 times).
//
//   bench_startup [runs]            parent: launches both and prints figures
//   bench_startup --child empty     one empty 1200 x 780 window
//   bench_startup --child client    the client on the scripted back-end

#include "BuildConfig.h"
#include "shell/AppState.h"
#include "shell/ProgramSetup.h"
#include "shell/SingleInstance.h"
#include "shell/TessaranApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int settleMs = 1000;

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Reports the first paint of any window, then the memory after settling.
class FirstPaint final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_painted && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_painted = true;
            // Once this paint cycle has been flushed.
            QTimer::singleShot(0, this, [] {
                std::fputs("painted\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(settleMs, [] {
                    std::fprintf(stdout, "rss_kb=%lld\n", residentKilobytes());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            });
        }
        return false;
    }

private:
    bool m_painted = false;
};

int runChild(int argc, char *argv[], const QString &which)
{
    // As the program's entry does.
    if (which == QLatin1String("client"))
        ProgramSetup::beforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TessaranDesktop"));
    QApplication::setOrganizationName(QStringLiteral("cc.vusk"));
    FirstPaint probe;
    app.installEventFilter(&probe);
    if (which == QLatin1String("empty")) {
        QWidget window;
        window.resize(1200, 780);
        window.show();
        return app.exec();
    }
    // The rest of what the program's entry does before its window shows,
    // the single-instance check included (on a socket of this run's own).
    ProgramSetup::afterApplication();
    QApplication::setApplicationDisplayName(QString::fromUtf8(BuildConfig::displayName));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::marketingVersion));
    QApplication::setQuitOnLastWindowClosed(false);
    SingleInstance instance(QDir::home().filePath(QStringLiteral("bench.instance")));
    if (instance.notifyRunningInstance())
        return 1;
    TessaranApp shell([](AppState &, QWidget *parent) { return new QWidget(parent); });
    instance.listen();
    shell.start();
    return app.exec();
}

struct Sample
{
    double paintMs = 0;
    qint64 rssKb = 0;
};

std::optional<Sample> launch(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    Sample sample;
    bool painted = false;
    QByteArray buffer;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (!process.canReadLine())
            process.waitForReadyRead(100);
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line == "painted" && !painted) {
                painted = true;
                sample.paintMs = timer.nsecsElapsed() / 1e6;
            } else if (line.startsWith("rss_kb=")) {
                sample.rssKb = line.mid(7).toLongLong();
            }
        }
        if (timer.elapsed() > 60000) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        if (process.state() == QProcess::NotRunning && !process.canReadLine())
            break;
    }
    process.waitForFinished();
    if (!painted || sample.rssKb <= 0)
        return std::nullopt;
    return sample;
}

template<class T>
T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int runParent(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    const QString self = QCoreApplication::applicationFilePath();

    // Children run in a throw-away home, so nothing of the user's is read or
    // written; the display is the one this program has (offscreen without).
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY"))
        && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString platform = env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("(desktop default)"));

    QList<double> emptyPaint, clientPaint;
    QList<qint64> emptyRss, clientRss;
    // One warm-up launch each, not counted (disk cache, font cache).
    launch(self, {QStringLiteral("--child"), QStringLiteral("empty")}, env);
    launch(self, {QStringLiteral("--child"), QStringLiteral("client"), QStringLiteral("-uiTestMockLogin")}, env);
    for (int i = 0; i < runs; ++i) {
        const auto empty = launch(self, {QStringLiteral("--child"), QStringLiteral("empty")}, env);
        const auto client =
            launch(self, {QStringLiteral("--child"), QStringLiteral("client"), QStringLiteral("-uiTestMockLogin")}, env);
        if (!empty || !client) {
            std::fprintf(stderr, "run %d failed: a child did not paint or report its memory\n", i + 1);
            return 1;
        }
        emptyPaint.append(empty->paintMs);
        emptyRss.append(empty->rssKb);
        clientPaint.append(client->paintMs);
        clientRss.append(client->rssKb);
    }

    const double emptyMs = median(emptyPaint);
    const double clientMs = median(clientPaint);
    const qint64 emptyKb = median(emptyRss);
    const qint64 clientKb = median(clientRss);
    const double paintRatio = clientMs / emptyMs;
    const double rssRatio = double(clientKb) / double(emptyKb);
    std::printf("platform: %s, runs: %d (medians)\n", qPrintable(platform), runs);
    std::printf("%-28s %12s %14s\n", "", "first paint", "resident");
    std::printf("%-28s %9.1f ms %11lld KB\n", "empty Qt Widgets window", emptyMs, emptyKb);
    std::printf("%-28s %9.1f ms %11lld KB\n", "client (-uiTestMockLogin)", clientMs, clientKb);
    std::printf("%-28s %11.2fx %13.2fx\n", "ratio", paintRatio, rssRatio);
    std::printf("%-28s %11s %14s\n", "target", "<= 1.50x", "<= 2.00x");
    std::printf("%-28s %12s %14s\n", "result", paintRatio <= 1.5 ? "met" : "missed", rssRatio <= 2.0 ? "met" : "missed");
    return paintRatio <= 1.5 && rssRatio <= 2.0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    return runParent(argc, argv);
}
