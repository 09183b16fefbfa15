#include "support/PrivateDisplay.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A server that has not come up within this has hung: it counts as one that
// did not start. A server up in time does not wait for it.
constexpr int kStartLimitMs = 60000;

// A Unix socket's path holds at most 107 bytes.
constexpr int kSocketPathLimit = 107;

QString runtimeRoot()
{
    // The test's own runtime folder: short and private (tests/CMakeLists.txt).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QStringLiteral("/tmp") : runtime;
}

} // namespace

PrivateDisplay::PrivateDisplay(const QString &platform, int scale)
{
    if (platform == QLatin1String("offscreen")) {
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (scale != 1)
            m_environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        m_running = true;
    } else if (platform == QLatin1String("xcb")) {
        startXvfb(scale);
    } else if (platform == QLatin1String("wayland")) {
        startWeston(scale);
    } else {
        fail(QStringLiteral("no display server for the platform ") + platform);
    }
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(10000)) {
            m_server->kill();
            m_server->waitForFinished(10000);
        }
    }
}

void PrivateDisplay::fail(const QString &why)
{
    m_running = false;
    m_whyNot = why;
}

void PrivateDisplay::startXvfb(int scale)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return fail(QStringLiteral("Xvfb is not installed"));
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(QProcess::nullDevice());
    // -displayfd: the server picks a free display and prints its number once
    // it takes connections. -noreset: it does not start over as its last
    // client leaves.
    m_server->start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_server->waitForStarted(kStartLimitMs))
        return fail(QStringLiteral("Xvfb did not start: ") + m_server->errorString());
    QByteArray number;
    while (!number.contains('\n')) {
        if (!m_server->waitForReadyRead(kStartLimitMs))
            return fail(QStringLiteral("Xvfb ended or printed no display number"));
        number += m_server->readAllStandardOutput();
    }
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
    if (scale != 1)
        m_environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    m_running = true;
}

void PrivateDisplay::startWeston(int scale)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (program.isEmpty())
        return fail(QStringLiteral("weston is not installed"));
    // The compositor's runtime folder, private to this user as it requires.
    m_runtime = std::make_unique<QTemporaryDir>(runtimeRoot() + QStringLiteral("/w-XXXXXX"));
    if (!m_runtime->isValid())
        return fail(QStringLiteral("no runtime folder for weston"));
    const QString socketName = QStringLiteral("wayland-0");
    const QString socket = m_runtime->filePath(socketName);
    if (socket.toLocal8Bit().size() >= kSocketPathLimit)
        return fail(QStringLiteral("the runtime folder's path is too long for a socket: ") + socket);
    m_server = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_server->setProcessEnvironment(environment);
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(QProcess::nullDevice());
    m_server->start(program, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socketName,
                              QStringLiteral("--idle-time=0"), QStringLiteral("--no-config"),
                              QStringLiteral("--width=1920"), QStringLiteral("--height=1080"),
                              QStringLiteral("--scale=") + QString::number(scale)});
    if (!m_server->waitForStarted(kStartLimitMs))
        return fail(QStringLiteral("weston did not start: ") + m_server->errorString());
    // It listens once its socket is there; a client that connects before the
    // compositor serves is answered when it does.
    for (int waited = 0; !QFileInfo(socket).exists(); waited += 20) {
        if (m_server->waitForFinished(20))
            return fail(QStringLiteral("weston ended at start with %1").arg(m_server->exitCode()));
        if (waited > kStartLimitMs)
            return fail(QStringLiteral("weston made no socket"));
    }
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // A path: the child keeps its own runtime folder.
    m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    m_running = true;
}
