// The program as a user starts it, on each platform a Linux desktop gives it:
// offscreen, an X server (Xvfb) and a Wayland compositor (Weston, headless),
// at a scale of 1 and of 2. Each case starts a display server of its own and
// runs this program again as a child that runs the program itself
// (Program::run, as main() does) on the scripted back-end: the child paints
// the sign-in screen, is signed in by the scripted back-end, opens the
// add-account sheet (whose search field takes the keyboard: on a compositor
// without a keyboard that once ended the program) and checks it is a dialog
// of its window, closes it, opens the settings sheet, quits with the quit
// command the sheet carries (Ctrl+Q's), and ends as the program ends (the
// leak check included). A platform whose server cannot start here is
// skipped, and says so.
#include "shell/Program.h"
#include "shell/ProgramSetup.h"
#include "support/PrivateDisplay.h"
#include "support/SelfAsChild.h"
#include "support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr char childVariable[] = "TESSARAN_STARTUP_CHECK_CHILD";

void say(const char *milestone)
{
    std::printf("%s\n", milestone);
    std::fflush(stdout);
}

// Whether `widget` is the widget named `name` or lies inside it.
bool within(const QObject *object, const char *name)
{
    for (; object; object = object->parent()) {
        if (object->objectName() == QLatin1String(name))
            return true;
    }
    return false;
}

bool exposedWindow(const QWidget *widget)
{
    const QWindow *handle = widget->window()->windowHandle();
    return handle && handle->isExposed();
}

// The child's user: it watches the program's widgets as they are painted
// and shown, and does what a user would once each step is on screen.
class StartupDriver final : public QObject
{
public:
    StartupDriver()
        : QObject(qApp)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && exposedWindow(widget)) {
            if (!m_signInPainted && within(widget, "login.view")) {
                m_signInPainted = true;
                say("sign-in painted");
            } else if (m_addOpened && !m_addPainted && within(widget, "addsheet")) {
                m_addPainted = true;
                say("add-account sheet painted");
                QPointer<QWidget> sheet(widget->window());
                QTimer::singleShot(0, this, [this, sheet] {
                    if (isADialogOfItsWindow(sheet))
                        closeAndOpenSettings(sheet);
                });
            } else if (m_sheetOpened && !m_sheetPainted && within(widget, "settings.sheet")) {
                m_sheetPainted = true;
                say("sheet painted");
                QPointer<QWidget> sheet(widget->window());
                QTimer::singleShot(0, this, [sheet] { quitFrom(sheet); });
            }
        } else if (event->type() == QEvent::Show && !m_signedIn
                   && widget->objectName() == QLatin1String("sidebar.accounts")) {
            m_signedIn = true;
            say("signed in");
            clickSoon(widget);
        } else if (event->type() == QEvent::Show && m_signedIn && !m_addOpened
                   && widget->objectName() == QLatin1String("accounts.add")) {
            m_addOpened = true;
            clickSoon(widget);
        }
        return false;
    }

private:
    void clickSoon(QWidget *widget)
    {
        QPointer<QWidget> target(widget);
        QTimer::singleShot(0, this, [target] {
            if (target)
                QTest::mouseClick(target, Qt::LeftButton);
        });
    }

    // The sheet is a transient of its window, for the window system to keep
    // it over the window; where the program draws the window's frame itself
    // (on Wayland, Qt's frame, with a minimise and a maximise button), the
    // sheet has none.
    static bool isADialogOfItsWindow(QWidget *sheet)
    {
        const QWindow *native = sheet ? sheet->windowHandle() : nullptr;
        const QWindow *host = native ? native->transientParent() : nullptr;
        if (!host || !sheet->parentWidget() || host != sheet->parentWidget()->window()->windowHandle()) {
            say("the sheet is no transient of its window");
            QCoreApplication::exit(3);
            return false;
        }
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && !host->frameMargins().isNull()
            && !native->frameMargins().isNull()) {
            say("the sheet has a frame the program draws");
            QCoreApplication::exit(3);
            return false;
        }
        say("the sheet is a dialog of its window");
        return true;
    }

    void closeAndOpenSettings(QWidget *sheet)
    {
        auto *dialog = qobject_cast<QDialog *>(sheet);
        if (!dialog) {
            say("the add-account sheet is no dialog");
            QCoreApplication::exit(3);
            return;
        }
        QWidget *settings = dialog->parentWidget()->window()->findChild<QWidget *>(QStringLiteral("sidebar.settings"));
        say("add-account sheet closed");
        dialog->reject();
        if (!settings) {
            say("no settings entry");
            QCoreApplication::exit(3);
            return;
        }
        m_sheetOpened = true;
        clickSoon(settings);
    }

    // The program's quit command as the sheet carries it, as its key would
    // run it. (Whether the key reaches it depends on the window being
    // active, which a compositor without a keyboard never makes it: the
    // key's path is tst_app_delegate's.)
    static void quitFrom(QWidget *sheet)
    {
        const QList<QAction *> actions = sheet ? sheet->actions() : QList<QAction *>();
        const auto quit = std::find_if(actions.cbegin(), actions.cend(), [](const QAction *action) {
            return action->objectName() == QLatin1String("menu.quit");
        });
        if (quit == actions.cend()) {
            say("the sheet carries no quit command");
            QCoreApplication::exit(3);
            return;
        }
        say("quit from the sheet");
        (*quit)->trigger();
    }

    bool m_signInPainted = false;
    bool m_signedIn = false;
    bool m_addOpened = false;
    bool m_addPainted = false;
    bool m_sheetOpened = false;
    bool m_sheetPainted = false;
};

[[noreturn]] void runChild(int argc, char *argv[])
{
    // The driver is made with the program's application object.
    qAddPreRoutine([] { new StartupDriver; });
    std::vector<char *> args(argv, argv + argc);
    QByteArray scripted("-uiTestMockLogin");
    args.push_back(scripted.data());
    int count = int(args.size());
    args.push_back(nullptr);
    const int code = Program::run(count, args.data());
    std::printf("ended %d\n", code);
    ProgramSetup::endProcess(code);
}

} // namespace

class StartupCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsSignsInAndQuits_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("scale");
        QTest::newRow("offscreen") << QStringLiteral("offscreen") << 1;
        QTest::newRow("xcb") << QStringLiteral("xcb") << 1;
        QTest::newRow("xcb-scale2") << QStringLiteral("xcb") << 2;
        QTest::newRow("wayland") << QStringLiteral("wayland") << 1;
        QTest::newRow("wayland-scale2") << QStringLiteral("wayland") << 2;
    }

    void startsSignsInAndQuits()
    {
        QFETCH(QString, platform);
        QFETCH(int, scale);
        const PrivateDisplay display(platform, scale);
        if (!display.isRunning())
            QSKIP(qPrintable(QStringLiteral("no %1 display here: %2").arg(platform, display.whyNot())));
        QProcessEnvironment environment = display.environment();
        // The program's own start-up diagnostic, on its error output.
        environment.insert(QStringLiteral("TESSARAN_STARTUP_TRACE"), QStringLiteral("1"));
        // The scripted sign-in takes a few seconds; a busy machine may take
        // a good deal longer to start a sanitized program.
        const ChildEnd end = runSelfAsChild(childVariable, "run", environment, 240000);
        const QByteArray told = "output:\n" + end.out + "\nerrors:\n" + end.err.right(6000);
        QVERIFY2(end.ended, told.constData());
        QVERIFY2(!end.err.contains("Sanitizer") && !end.err.contains("runtime error"), told.constData());
        QVERIFY2(end.exitCode == 0, told.constData());
        // Each step in its order, and the program's own account of them.
        const QList<QByteArray> steps{"sign-in painted",
                                     "signed in",
                                     "add-account sheet painted",
                                     "the sheet is a dialog of its window",
                                     "add-account sheet closed",
                                     "sheet painted",
                                     "quit from the sheet",
                                     "ended 0"};
        qsizetype at = 0;
        for (const QByteArray &step : steps) {
            const QByteArray line = step + '\n';
            at = end.out.indexOf(line, at);
            const QByteArray missing = step + " missing or out of order; " + told;
            QVERIFY2(at >= 0, missing.constData());
        }
        QVERIFY2(end.err.contains("startup-trace: window-shown\n"), told.constData());
        QVERIFY2(end.err.contains("startup-trace: first-frame\n"), told.constData());
        QVERIFY2(end.err.contains("startup-trace: signed-in\n"), told.constData());
    }
};

static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(StartupCheckTest)

int main(int argc, char *argv[])
{
    if (!qgetenv(childVariable).isEmpty())
        runChild(argc, argv);
    return runTests(argc, argv);
}

#include "tst_startup_check.moc"
