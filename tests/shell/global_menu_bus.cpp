// The window's menu bar on a desktop with and without a global menu (its
// registrar on the session bus), against a private session bus (run under
// dbus-run-session): each case runs this program again as a child that makes
// its application object and the program's window, and tells whether the
// window's menu bar is the desktop's.

#include "shell/MainWindow.h"
#include "support/SelfAsChild.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QMenuBar>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>

namespace {

constexpr char childVariable[] = "TESSARAN_GLOBAL_MENU_CHILD";

// The name a desktop's global menu owns on the session bus.
const QString registrarService = QStringLiteral("com.canonical.AppMenu.Registrar");

// The child: "absent" runs on a bus without the registrar, "present" on one
// where another connection owns its name, "no-bus" with no bus to reach. It
// prints "menu-bar-native=<0|1>" once the program's window is made.
int runChild(const QByteArray &mode, int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (mode == "present") {
        QDBusConnection owner = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("registrar"));
        if (!owner.isConnected() || !owner.registerService(registrarService))
            return 2;
    }
    MainWindow window;
    std::printf("menu-bar-native=%d\n", window.menuBar()->isNativeMenuBar() ? 1 : 0);
    std::fflush(stdout);
    if (mode == "present")
        QDBusConnection::disconnectFromBus(QStringLiteral("registrar"));
    return 0;
}

ChildEnd runAsChild(const QByteArray &mode)
{
    QProcessEnvironment extra;
    if (mode == "no-bus")
        extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") + QDir::tempPath() + QStringLiteral("/no-such-bus"));
    return runSelfAsChild(childVariable, mode, extra);
}

} // namespace

class GlobalMenuBusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(registrarService));
    }

    void menuBarFollowsTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("no registrar: the menu bar stays in the window") << QByteArray("absent") << true;
        QTest::newRow("registrar on the bus: Qt decides") << QByteArray("present") << false;
        QTest::newRow("no bus to reach: in the window") << QByteArray("no-bus") << true;
    }

    void menuBarFollowsTheDesktop()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, inWindow);
        const ChildEnd end = runAsChild(mode);
        QVERIFY2(end.ended, "the child crashed or did not end within a minute");
        QVERIFY2(end.exitCode == 0, end.err.constData());
        QVERIFY2(!end.err.contains("Sanitizer"), end.err.constData());
        QVERIFY2(end.out.contains("menu-bar-native="), end.out.constData());
        // Without a desktop menu to take it, the menu bar is the window's.
        if (inWindow)
            QVERIFY2(end.out.contains("menu-bar-native=0"), end.out.constData());
    }
};

static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(GlobalMenuBusTest)

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv(childVariable);
    if (!mode.isEmpty())
        return runChild(mode, argc, argv);
    return runTests(argc, argv);
}

#include "global_menu_bus.moc"
