#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A display server of a test's own, for the children it runs on the
// platforms a Linux desktop gives the program: an X server (Xvfb) or a
// Wayland compositor (Weston on its headless back-end), each at a scale of
// its own. The platform "offscreen" needs no server. The server is ended by
// its process id when the object goes. A server that is not installed, or
// does not start, leaves the object not running with the reason, for the
// test to skip with (the machine has no such server; that is no fault of the
// program).
class PrivateDisplay final
{
public:
    // "offscreen", "xcb" or "wayland"; `scale` is the screen's device pixel
    // ratio (an X server's through QT_SCALE_FACTOR, the compositor's own
    // output scale).
    PrivateDisplay(const QString &platform, int scale = 1);
    ~PrivateDisplay();
    Q_DISABLE_COPY_MOVE(PrivateDisplay)

    bool isRunning() const { return m_running; }
    // Why the server is not running.
    QString whyNot() const { return m_whyNot; }
    // What a child adds to its environment to show its windows there.
    QProcessEnvironment environment() const { return m_environment; }

private:
    void startXvfb(int scale);
    void startWeston(int scale);
    void fail(const QString &why);

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QProcessEnvironment m_environment;
    bool m_running = false;
    QString m_whyNot;
};
