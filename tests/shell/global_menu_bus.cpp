// The global-menu question asked on a helper thread at start-up, against a
// private session bus (run under dbus-run-session): each case runs this
// program again as a child that makes its application object, asks, and
// tells whether menu bars stay in their windows.

#include "shell/GlobalMenuProbe.h"
#include "support/SelfAsChild.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>

namespace {

constexpr char childVariable[] = "TESSARAN_GLOBAL_MENU_CHILD";

// The child: "absent" asks a bus without the registrar, "present" one where
// another connection owns its name, "no-bus" asks with no bus to reach, and
// "unapplied" lets the probe go without using its answer. It prints
// "in-window=<0|1>" (Qt::AA_DontUseNativeMenuBar) and, once a window's menu
// bar is made, "menu-bar-native=<0|1>".
int runChild(const QByteArray &mode, int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (mode == "present") {
        QDBusConnection owner = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("registrar"));
        if (!owner.isConnected() || !owner.registerService(QString::fromLatin1(GlobalMenuProbe::registrarService)))
            return 2;
    }
    {
        GlobalMenuProbe probe;
        if (mode != "unapplied")
            probe.apply();
    }
    std::printf("in-window=%d\n", QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar) ? 1 : 0);
    QMainWindow window;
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
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QString::fromLatin1(GlobalMenuProbe::registrarService)));
    }

    void menuBarFollowsTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("no registrar: the menu bar stays in the window") << QByteArray("absent") << true;
        QTest::newRow("registrar on the bus: Qt decides, as without the probe") << QByteArray("present") << false;
        QTest::newRow("no bus to reach: in the window") << QByteArray("no-bus") << true;
        QTest::newRow("answer never used: nothing changes") << QByteArray("unapplied") << false;
    }

    void menuBarFollowsTheDesktop()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, inWindow);
        const ChildEnd end = runAsChild(mode);
        QVERIFY2(end.ended, "the child crashed or did not end within a minute");
        QVERIFY2(end.exitCode == 0, end.err.constData());
        QVERIFY2(!end.err.contains("Sanitizer"), end.err.constData());
        QVERIFY2(end.out.contains(inWindow ? "in-window=1" : "in-window=0"), end.out.constData());
        // A menu bar kept in its window is never the desktop's.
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
