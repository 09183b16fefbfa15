#pragma once

#include "BenchDisplay.h"
#include "BenchMeasure.h"
#include "client/OnWorker.h"
#include "shell/ProgramSetup.h"
#include "ui/WindowFrameWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include <xcb/xcb.h>

// The application every widget benchmark runs in: set up as the program sets
// up its own (ProgramSetup, after the application object, and the worker
// pools giving the main thread precedence), its windows shown on a private X
// server (BenchDisplay.h) unless QT_QPA_PLATFORM names a platform; the first
// line printed says which. With TESSARAN_BENCH_WORKERS_AT_MAIN_PRIORITY=1
// set, the workers keep the main thread's priority (as in a test program):
// what their lower priority gains, measured.
class BenchApplication : public QApplication
{
public:
    BenchApplication(int &argc, char **argv)
        : QApplication(beforeApplication(argc), argv)
    {
        ProgramSetup::afterApplication();
        const bool level = qEnvironmentVariableIntValue("TESSARAN_BENCH_WORKERS_AT_MAIN_PRIORITY") == 1;
        setWorkersYieldToMainThread(!level);
        std::printf("worker threads: %s\n", level ? "at the main thread's priority" : "yielding to the main thread");
        std::fflush(stdout);
    }

    // With TESSARAN_BENCH_SLOW_EVENTS=<ms> set, every event whose handling
    // (outermost, its nested events included) takes longer is printed to the
    // error output with its receiver: what a long turn was made of.
    bool notify(QObject *receiver, QEvent *event) override
    {
        static const int slowMs = qEnvironmentVariableIntValue("TESSARAN_BENCH_SLOW_EVENTS");
        if (slowMs <= 0 || m_depth > 0)
            return QApplication::notify(receiver, event);
        // Taken before: the receiver may be gone after. Spelled out only for
        // a slow event, so that watching costs the events little.
        const char *const className = receiver->metaObject()->className();
        const QString objectName = receiver->objectName();
        const int type = int(event->type());
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (timer.elapsed() >= slowMs)
            std::fprintf(stderr, "slow event: %.1f ms (CPU %.1f ms) %s %s event %d, ended at %.6f s\n",
                         double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpuBefore, className,
                         qPrintable(objectName), type, monotonicSeconds());
        return handled;
    }

private:
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    static double monotonicSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }

    int m_depth = 0;

    static int &beforeApplication(int &argc)
    {
        const QString platform = Bench::useDisplay(false);
        std::printf("platform: %s\n", qPrintable(platform));
        std::fflush(stdout);
        return argc;
    }
};

namespace Bench {

// The window system has taken everything sent to it so far: on X, a round
// trip to the server (it handles requests in order, so a frame put before it
// is on screen when the answer comes); nothing to wait for elsewhere.
inline void windowSystemCaughtUp()
{
    if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t *connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

// The moment a window's next frame is on screen, as the program's own event
// loop makes it: the window's repaint that flushed it ended (the kit's
// `WindowFrameWatch`, as the start-up trace sees the first frame), then the
// window system took it. Its clock starts when it is made (or restarted);
// the window may be named later, as when the timed work makes it.
class FrameWatch
{
public:
    FrameWatch()
    {
        m_since.start();
        QObject::connect(&m_watch, &WindowFrameWatch::frameShown, &m_watch, [this] { frameOut(); });
    }
    explicit FrameWatch(QWidget &window)
        : FrameWatch()
    {
        watch(window);
    }

    void watch(QWidget &window) { m_watch.setWindow(&window); }
    // Called the moment the frame is on screen, before the event loop runs
    // on.
    std::function<void()> onFrame;
    // Starts the clock again and waits for a frame after now.
    void restart()
    {
        m_frameMs = -1;
        m_since.restart();
        m_watch.setActive(true);
    }

    // The wall time from the start of the clock to the frame on screen (ms),
    // -1 while none came.
    double frameMs() const { return m_frameMs; }

    // Runs the event loop until the frame is on screen; frameMs then (-1 when
    // no frame came within `timeoutMs`).
    double waitMs(int timeoutMs = 10000)
    {
        runUntil([this] { return m_frameMs >= 0; }, timeoutMs);
        return m_frameMs;
    }

private:
    void frameOut()
    {
        windowSystemCaughtUp();
        m_frameMs = double(m_since.nsecsElapsed()) / 1e6;
        m_watch.setActive(false);
        if (onFrame)
            onFrame();
    }

    WindowFrameWatch m_watch;
    QElapsedTimer m_since;
    double m_frameMs = -1;
};

// The window's next frame after a change, as the screen gets it: the event
// loop run as the program's own until the window's repaint of what the change
// did is on screen.
inline void nextFrame(QWidget &window)
{
    FrameWatch(window).waitMs();
}

// The wall time (ms) of `action` and the window's next frame on screen after
// it (-1: no frame came).
template<class F>
double msToFrame(QWidget &window, F &&action)
{
    FrameWatch watch(window);
    action();
    return watch.waitMs();
}

// Whether a widget it watches (or any widget, installed on the application)
// got a paint event since `painted` was last cleared.
class PaintProbe final : public QObject
{
public:
    bool painted = false;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted = true;
        return false;
    }
};

// A window already on screen that a screen is built into, as the signed-in
// window takes the sign-in screen's place or a section's: shown and painted
// before a benchmark's clock starts, so its frame memory was touched by its
// earlier frames, as the signed-in window's was.
class HostWindow
{
public:
    explicit HostWindow(QSize size)
        : m_column(new QVBoxLayout(&window))
    {
        m_column->setContentsMargins(0, 0, 0, 0);
        window.resize(size);
        FrameWatch first(window);
        window.show();
        first.waitMs();
        settle(100);
    }

    // Fills the window with `screen` (made as its child); the event loop
    // lays it out and paints it.
    void add(QWidget *screen)
    {
        m_column->addWidget(screen);
        screen->show();
    }

    // Adds `screen` and waits for the window's next frame on screen.
    void place(QWidget *screen)
    {
        add(screen);
        nextFrame(window);
    }

    // After the screen is gone: the window's frame without it, settled.
    void cleared()
    {
        nextFrame(window);
        settle(50);
    }

    QWidget window;

private:
    QVBoxLayout *m_column;
};

} // namespace Bench
