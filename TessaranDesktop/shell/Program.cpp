#include "shell/Program.h"

#include "avatars/QtAudioRecorder.h"
#include "client/KeychainTokenStore.h"
#include "shell/AppIdentity.h"
#include "shell/AppState.h"
#include "shell/FontWarmUp.h"
#include "shell/GlobalMenuProbe.h"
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

int Program::run(int argc, char *argv[])
{
    ProgramSetup::beforeApplication();
    QApplication app(argc, argv);
    // Whether the desktop has a global menu is asked on a helper thread while
    // the program starts (see GlobalMenuProbe.h); the answer is used before
    // the window's menu bar is made.
    GlobalMenuProbe globalMenu;
    ProgramSetup::afterApplication();
    // The font database is read on a helper thread while the window is made
    // (see FontWarmUp.h); the helper is done before the application object
    // goes.
    const FontDatabaseWarmUp fontDatabase;
    applyApplicationIdentity();
    // The window may hide in the tray; the program ends only when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::defaultName());
    if (instance.notifyRunningInstance())
        return 0;
    // Later launches are listened for before the window is made: this needs
    // no fonts, so it runs while the font configuration is still being read
    // (see FontWarmUp.h). Their requests wait for the event loop, by when the
    // window is there to answer them.
    instance.listen();
    // Voice takes a quit or a crash of an earlier run left behind.
    removeLeftoverVoiceTakes();

    globalMenu.apply();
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

