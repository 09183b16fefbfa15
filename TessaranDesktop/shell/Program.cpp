#include "shell/Program.h"

#include "avatars/QtAudioRecorder.h"
#include "client/OnWorker.h"
#include "client/KeychainTokenStore.h"
#include "shell/AppIdentity.h"
#include "shell/AppState.h"
#include "shell/MainWindow.h"
#include "shell/ProgramSetup.h"
#include "shell/RootView.h"
#include "shell/SingleInstance.h"
#include "shell/StartupTrace.h"
#include "shell/TessaranApp.h"

#include <QApplication>

#include <memory>

namespace {

// The signed-in side of the window.
QWidget *makeSignedInContent(AppState &appState, QWidget *parent)
{
    return new RootView(appState, RootDependencies::production(), parent);
}

} // namespace

// The start-up, in order. This is the one place it is written; the files of
// the steps point here.
//  1. The application object: the platform's connection (X11, Wayland or
//     offscreen).
//  2. ProgramSetup::afterApplication: the application font drawn unhinted
//     and the program's style; the program's name and drawn icon; the
//     program ends only when asked (the window may hide in the tray).
//  3. The single instance: a program already running is asked to show its
//     window and this one ends; otherwise later launches are listened for.
//     Voice takes an earlier run left behind are removed.
//  4. TessaranApp: the state (test switches, the stored token), the main
//     window and its menu bar, fitted to the screen; on X11 at a ratio of 1
//     the window's native surface and backing store are made at that size
//     and a helper thread maps the store's memory (WindowSurface) while the
//     gate and the sign-in view are built; the application delegate.
//  5. TessaranApp::start: the first-paint watch; the surface's helper is
//     joined; the window is shown.
//  6. The event loop: the window's first frame, then the launch work, one
//     step a turn (LaunchWork): the themed icon, the updater's answers, the
//     delegate's watchdog, updater and close coordinator.
// The helpers (StartupHelpers: the window surface, the launch work after the
// first frame) stay only where the start-up benchmark (bench/bench_startup
// --helpers, each switched off in turn) shows the first frame earlier with
// them on the platforms it runs on. The global-menu question, the font
// configuration and the font database read ahead on helper threads did not,
// and are left to Qt on the main thread.
// At the end: the keychain's pending writes finish, the window and the
// signed-in period's stores go, the work they ended runs out
// (ProgramSetup::runEndedWork), the application object goes, and main()
// ends the process (ProgramSetup::endProcess).
int Program::run(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ProgramSetup::afterApplication();
    // The window's turns come before the work handed to the worker pools.
    setWorkersYieldToMainThread(true);
    applyApplicationIdentity();
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::defaultName());
    if (instance.notifyRunningInstance())
        return 0;
    // Later launches are listened for before the window is made. Their
    // requests wait for the event loop, by when the window is there to
    // answer them.
    instance.listen();
    // Voice takes a quit or a crash of an earlier run left behind.
    removeLeftoverVoiceTakes();

    auto shell = std::make_unique<TessaranApp>(&makeSignedInContent);
    QObject::connect(&instance, &SingleInstance::reopenRequested, shell.get(), &TessaranApp::reopen);
    // The opt-in start-up diagnostic (TESSARAN_STARTUP_TRACE).
    if (StartupTrace::enabled()) {
        StartupTrace::watchFirstFrame(&shell->mainWindow());
        QObject::connect(&shell->appState(), &AppState::loggedInChanged, shell.get(), [](bool loggedIn) {
            StartupTrace::write(loggedIn ? "signed-in" : "signed-out");
        });
    }
    shell->start();

    const int code = app.exec();
    KeychainTokenStore::instance().finishPendingJobs();
    // The window and the signed-in period's stores go while the application
    // object is still there, and the work they ended runs to its end.
    shell.reset();
    ProgramSetup::runEndedWork();
    return code;
}

