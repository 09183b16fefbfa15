#include "avatars/QtAudioRecorder.h"
#include "client/DesignFont.h"
#include "client/KeychainTokenStore.h"
#include "shell/AppIdentity.h"
#include "shell/AppState.h"
#include "shell/FontWarmUp.h"
#include "shell/RootView.h"
#include "shell/SingleInstance.h"
#include "client/SheetEdge.h"
#include "shell/TessaranApp.h"

#include <QApplication>

namespace {

// The signed-in side of the window.
QWidget *makeSignedInContent(AppState &appState, QWidget *parent)
{
    return new RootView(appState, RootDependencies::production(), parent);
}

} // namespace

int main(int argc, char *argv[])
{
    // With TZ unset, the C library re-reads the zone (a stat of
    // /etc/localtime) on every local-time conversion; naming the system's
    // zone file once makes it read the file once. First, before any thread
    // starts: the environment is not safe to change later.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    startFontConfigurationWarmUp();
    QApplication app(argc, argv);
    useUnhintedApplicationFont();
    applyApplicationIdentity();
    // The window may hide in the tray; the program ends only when asked to.
    QApplication::setQuitOnLastWindowClosed(false);
    installSheetEdges(&app);

    SingleInstance instance(SingleInstance::defaultName());
    if (instance.notifyRunningInstance())
        return 0;
    // Voice takes a quit or a crash of an earlier run left behind.
    removeLeftoverVoiceTakes();

    TessaranApp shell(&makeSignedInContent);
    instance.listen();
    QObject::connect(&instance, &SingleInstance::reopenRequested, &shell, &TessaranApp::reopen);
    shell.start();

    const int code = app.exec();
    KeychainTokenStore::instance().finishPendingJobs();
    return code;
}
