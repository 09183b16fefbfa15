#pragma once

// The screen the benchmarks show their windows on, as a user's desktop gives
// one: a private X server (Xvfb, 1920 x 1080, 24 bits) with a private session
// bus, so the window system's flush is in every turn that paints. Both are
// started once for the benchmark, before its application object, and are
// ended with it: at its exit, or by the kernel when it dies (each helper is
// told to end when its parent does). What the benchmark launches (its own
// first-use runs, the programs the start-up benchmark times) inherits the
// display through the environment and starts none of its own. Offscreen only
// where no X server can be started.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

namespace display_detail {

// The helpers started by this process, ended at its exit.
class Helpers
{
public:
    ~Helpers()
    {
        for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
    }
    void add(pid_t pid) { m_pids.push_back(pid); }

private:
    std::vector<pid_t> m_pids;
};

inline Helpers &helpers()
{
    static Helpers started;
    return started;
}

// Starts `args` (looked up on PATH) with its standard output into a pipe, its
// error output discarded, and returns the first line it prints within 10 s
// (empty when it did not start or print one).
inline std::string startHelper(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return {};
    }
    helpers().add(pid);
    std::string line;
    pollfd ready{out[0], POLLIN, 0};
    for (int waited = 0; waited < 10000 && line.find('\n') == std::string::npos; waited += 100) {
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n > 0)
            line.append(buffer, size_t(n));
    }
    ::close(out[0]);
    const size_t end = line.find('\n');
    return end == std::string::npos ? std::string() : line.substr(0, end);
}

} // namespace display_detail

// Sets this process's environment up for a display, before the application
// object: a platform already named (QT_QPA_PLATFORM) is kept, and so is the
// desktop's display where `keepDesktop` (DISPLAY, WAYLAND_DISPLAY); otherwise
// a private X server and session bus are started. Returns what the windows
// are shown on, for the benchmark to print.
inline QString useDisplay(bool keepDesktop)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
        return platform == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("TESSARAN_BENCH_DISPLAY")
                   ? qEnvironmentVariable("TESSARAN_BENCH_DISPLAY")
                   : platform;
    }
    if (keepDesktop && (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        return QStringLiteral("the desktop's");
    // -displayfd: the server picks a free display and prints its number.
    // -noreset: by default the server starts over when its last client
    // leaves, and a program connecting meanwhile is refused (the start-up
    // benchmark ends each program before it launches the next).
    const std::string number = display_detail::startHelper(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    if (number.empty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return QStringLiteral("offscreen (no X server could be started)");
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QString described = QStringLiteral("xcb on a private X server (Xvfb 1920x1080)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const std::string bus =
            display_detail::startHelper({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        if (!bus.empty()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus));
            described += QStringLiteral(", with a private session bus");
        }
    }
    // Runs this benchmark launches name the same screen as it.
    qputenv("TESSARAN_BENCH_DISPLAY", described.toUtf8());
    return described;
}

} // namespace Bench
