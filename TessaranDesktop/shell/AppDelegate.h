#pragma once

#include "client/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;
class WindowCloseCoordinator;

// The application's launch, reopen and termination handling. Main thread
// only.
class AppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDelegate)

public:
    static constexpr qint64 secondAttachDelayMs = 500;

    struct LaunchSteps
    {
        std::function<void()> startWatchdog;   // the hang watchdog
        std::function<void()> startUpdater;    // the self-updater; its result is not used
        // Makes the close coordinator (outside the scripted mode).
        std::function<std::unique_ptr<WindowCloseCoordinator>()> makeCloseCoordinator;

        // The process's watchdog, updater and a coordinator on the shared settings.
        static LaunchSteps standard();
    };

    AppDelegate(bool scriptedMode, LaunchSteps steps, Clock *clock, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Starts the watchdog, then the updater, then (outside the scripted mode)
    // installs the close coordinator on the main window: on the next turn of
    // the event loop and once more 0.5 s later.
    void applicationDidFinishLaunching();

    // A reopen of the running program. When the window is hidden in the tray
    // (or minimised) it is brought back through the coordinator and the
    // answer is false; otherwise true: the caller brings the window forward.
    bool handleReopen();

    // Ends every open sheet (stacked ones one after the other).
    static void endAllSheets();

    WindowCloseCoordinator *closeCoordinator() const { return m_closeCoordinator.get(); }

    // The first top-level window that can be the main window.
    static QWidget *firstMainWindowCandidate();

private:
    void installCloseCoordinator();
    void attachCloseCoordinator();

    bool m_scriptedMode;
    LaunchSteps m_steps;
    Clock *m_clock;
    std::unique_ptr<WindowCloseCoordinator> m_closeCoordinator;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
