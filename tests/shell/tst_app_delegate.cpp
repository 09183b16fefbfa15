/*
 * Drives the launch, window, sheet, quit and single-instance code of the shell. The launch cases
 * go through a Launch, whose step callbacks append their names to one list and whose FakeClock
 * holds the delegate's timed attempts to find a window; a case decides when an attempt runs by
 * moving that clock. The close coordinator is made inside a launch step, so it exists only after
 * applicationDidFinishLaunching(). The quit-key and sizing cases depend on the window system
 * instead, and wait for exposure, activation or a resize before they compare.
 */
#include "ui/Sheet.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindow.h"
#include "shell/SettingsPrefs.h"
#include "shell/SingleInstance.h"
#include "shell/WindowCloseCoordinator.h"
#include "support/FakeClock.h"
#include "support/SettingsSandbox.h"
#include "support/SocketFolder.h"
#include "support/TestMain.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The order of the members matters: settings comes from sandbox, prefs refers to *settings, and
// the delegate uses the clock and a coordinator built on prefs. The delegate is declared last, so
// it is destroyed first, while what it refers to still exists.
struct Launch
{
    SettingsSandbox sandbox;
    std::unique_ptr<QSettings> settings = sandbox.settings();
    SettingsPrefs prefs{*settings, false};
    FakeClock clock;
    QStringList steps;
    // Not owned: the delegate receives the coordinator itself. Stays null until the coordinator
    // step runs, which in scripted mode it does not.
    WindowCloseCoordinator *made = nullptr;
    std::unique_ptr<AppDelegate> delegate;

    explicit Launch(bool scripted)
    {
        AppDelegate::LaunchSteps launchSteps;
        // The callbacks capture this, so the Launch must stay at its address for as long as the
        // delegate may call them.
        launchSteps.startWatchdog = [this] { steps.append(QStringLiteral("watchdog")); };
        launchSteps.startUpdater = [this] { steps.append(QStringLiteral("updater")); };
        launchSteps.makeCloseCoordinator = [this] {
            steps.append(QStringLiteral("coordinator"));
            auto coordinator = std::make_unique<WindowCloseCoordinator>(prefs);
            // An empty terminate keeps the coordinator from ending the test process, and the fixed
            // answer about the tray makes the result independent of the desktop the test runs on.
            coordinator->setTerminate([] {});
            coordinator->setTrayAvailable([] { return true; });
            // Taken before the return hands the ownership over; afterwards this pointer is the
            // case's way to the coordinator.
            made = coordinator.get();
            return coordinator;
        };
        delegate = std::make_unique<AppDelegate>(scripted, std::move(launchSteps), &clock);
    }
};

} // namespace

// The delegate is never handed a window, it looks for one itself, so a main window left alive by
// one case could be picked up in the next. The windows here are locals and are gone when their
// case ends.
class AppDelegateTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void launchOrder();
    void scriptedModeHasNoCoordinator();
    void attachesOnTheNextTurn();
    void secondAttemptCatchesALateWindow();
    void noThirdAttempt();
    void reopenBringsBackAHiddenWindow();
    void terminationEndsStackedSheets();
    void quitKeyWorksOverSheets_data();
    void quitKeyWorksOverSheets();
    void secondLaunchAsksTheFirstToReopen();
    void staleSocketIsReplaced();
    void windowFitsTheScreen();
    void mainWindow();
};

// Comparing the whole list checks the order and also that no step runs twice. No window exists
// here, so the coordinator is made without waiting for one.
void AppDelegateTest::launchOrder()
{
    Launch l(false);
    l.delegate->applicationDidFinishLaunching();
    QCOMPARE(l.steps, (QStringList{QStringLiteral("watchdog"), QStringLiteral("updater"), QStringLiteral("coordinator")}));
    QVERIFY(l.delegate->closeCoordinator());
}

void AppDelegateTest::scriptedModeHasNoCoordinator()
{
    Launch l(true);
    QMainWindow window;
    window.show();
    l.delegate->applicationDidFinishLaunching();
    QCOMPARE(l.steps, (QStringList{QStringLiteral("watchdog"), QStringLiteral("updater")}));
    // Nothing waits on the clock: without a coordinator no attempt to attach is scheduled either.
    QCOMPARE(l.clock.pendingCount(), 0);
    QVERIFY(!l.delegate->closeCoordinator());
    // Even with its window hidden the delegate answers true, which leaves the reopening to the
    // platform.
    window.hide();
    QVERIFY(l.delegate->handleReopen());
}

void AppDelegateTest::attachesOnTheNextTurn()
{
    Launch l(false);
    QMainWindow window;
    window.show();
    l.delegate->applicationDidFinishLaunching();
    // The window is already there and visible, yet launching does not attach at once: the first
    // attempt is queued on the clock and runs with runDue().
    QVERIFY(!l.made->window());
    l.clock.runDue();
    QCOMPARE(l.made->window(), &window);
    // Passing the time of the second attempt must neither change the window nor leave another
    // attempt pending.
    l.clock.advance(AppDelegate::secondAttachDelayMs);
    QCOMPARE(l.made->window(), &window);
    QCOMPARE(l.clock.pendingCount(), 0);
}

void AppDelegateTest::secondAttemptCatchesALateWindow()
{
    Launch l(false);
    l.delegate->applicationDidFinishLaunching();
    l.clock.runDue();
    QVERIFY(!l.made->window());
    // Made after the first attempt found nothing, and never shown: a window need not be visible to
    // be attached.
    QMainWindow window;
    // One millisecond short of the delay nothing may happen; the next millisecond completes it,
    // which pins the delay exactly.
    l.clock.advance(AppDelegate::secondAttachDelayMs - 1);
    QVERIFY(!l.made->window());
    l.clock.advance(1);
    QCOMPARE(l.made->window(), &window);
}

void AppDelegateTest::noThirdAttempt()
{
    Launch l(false);
    l.delegate->applicationDidFinishLaunching();
    // Uses up both attempts while there is no window, so the one made next comes too late for
    // either.
    l.clock.advance(AppDelegate::secondAttachDelayMs);
    QMainWindow window;
    window.show();
    l.clock.advance(10000);
    QVERIFY(!l.made->window());
    // Without a coordinator on the window, reopening is the platform's.
    QVERIFY(l.delegate->handleReopen());
}

void AppDelegateTest::reopenBringsBackAHiddenWindow()
{
    Launch l(false);
    QMainWindow window;
    window.show();
    l.delegate->applicationDidFinishLaunching();
    l.clock.runDue();
    // Visible: nothing to restore.
    QVERIFY(l.delegate->handleReopen());
    // Set after the coordinator was made and attached, so the close below also shows that a
    // changed preference reaches a coordinator already in use.
    l.prefs.setWindowClose(WindowCloseBehavior::KeepInMenuBar);
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(l.made->statusItem());
    QVERIFY(!l.delegate->handleReopen());
    QVERIFY(window.isVisible());
    QVERIFY(!l.made->statusItem());
    // Objects given to deleteLater() wait for an event loop; this deletes them now, while the
    // window and the Launch still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void AppDelegateTest::terminationEndsStackedSheets()
{
    QMainWindow window;
    window.show();
    // Neither dialog is deleted on close, so both pointers stay good for the checks after the
    // sheets have ended. The second is a child of the first, which makes it the inner one of the
    // stack.
    auto *sheet = new QDialog(&window);
    sheet->setWindowModality(Qt::WindowModal);
    auto *stacked = new QDialog(sheet);
    stacked->setWindowModality(Qt::WindowModal);
    QSignalSpy sheetDone(sheet, &QDialog::finished);
    QSignalSpy stackedDone(stacked, &QDialog::finished);
    // The spies count how often a sheet finished but not which came first; this list keeps the
    // order across both.
    QList<QDialog *> order;
    connect(sheet, &QDialog::finished, this, [&] { order.append(sheet); });
    connect(stacked, &QDialog::finished, this, [&] { order.append(stacked); });
    sheet->open();
    stacked->open();
    AppDelegate::endAllSheets();
    QVERIFY(!sheet->isVisible());
    QVERIFY(!stacked->isVisible());
    QCOMPARE(order, (QList<QDialog *>{stacked, sheet}));
    AppDelegate::endAllSheets(); // nothing left
    // The second endAllSheets() met sheets that were already closed and must not finish them
    // again.
    QCOMPARE(sheetDone.size(), 1);
}

void AppDelegateTest::quitKeyWorksOverSheets_data()
{
    QTest::addColumn<int>("sheets");
    QTest::newRow("no sheet") << 0;
    QTest::newRow("one sheet") << 1;
    QTest::newRow("two stacked") << 2;
}

// Ctrl+Q as a user presses it: to the window that has the keyboard, through
// the window system's key path, with sheets blocking the menu bar. The
// program answers the quit command by ending every sheet, the innermost
// first, and then quitting.
void AppDelegateTest::quitKeyWorksOverSheets()
{
    QFETCH(int, sheets);
    MainWindow window(new QWidget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The key goes to the window with the keyboard focus, so the window has to be active before
    // anything is opened over it.
    window.activateWindow();
    QTRY_VERIFY(window.isActiveWindow());
    QList<QDialog *> opened;
    QList<QDialog *> ended;
    QWidget *parent = window.centralWidget();
    for (int i = 0; i < sheets; ++i) {
        auto *sheet = new Sheet(parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Widths of 400 and 340 for two sheets, so the inner one is narrower than the one it
        // covers.
        sheet->resize(400 - 60 * i, 300);
        connect(sheet, &QDialog::finished, this, [&ended, sheet] { ended.append(sheet); });
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTRY_VERIFY(sheet->isActiveWindow());
        // Prepending keeps the innermost sheet first. With two sheets the list is second, first,
        // which is the order in which they are expected to end and why it can be compared with
        // ended as it stands.
        opened.prepend(sheet);
        parent = sheet;
    }
    QSignalSpy quit(&window, &MainWindow::quitRequested);
    // Starts at -1 so that a quit command that never arrives differs from one that arrives with 0
    // sheets open, the expected count in the first row.
    int openWhenAsked = -1;
    connect(&window, &MainWindow::quitRequested, this, [&] {
        // Counted before the sheets are ended: the command must come through while they are all
        // still open, not after something else closed them.
        openWhenAsked = int(std::count_if(opened.cbegin(), opened.cend(), [](QDialog *d) { return d->isVisible(); }));
        AppDelegate::endAllSheets();
    });
    QWindow *keyboard = QGuiApplication::focusWindow();
    QVERIFY(keyboard);
    QCOMPARE(keyboard, sheets ? opened.first()->windowHandle() : window.windowHandle());
    QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.size(), 1);
    QCOMPARE(openWhenAsked, sheets);
    QCOMPARE(ended, opened);
    // The sheets delete themselves on close. The lists above hold their pointers, so the deletion
    // is carried out only after the comparisons.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void AppDelegateTest::secondLaunchAsksTheFirstToReopen()
{
    SocketFolder dir;
    const QString name = dir.filePath(QStringLiteral("instance"));
    SingleInstance first(name);
    // Nobody listens under this name yet, so the first launch finds no one to notify and may
    // become the listener itself.
    QVERIFY(!first.notifyRunningInstance());
    QVERIFY(first.listen());
    QSignalSpy reopen(&first, &SingleInstance::reopenRequested);
    SingleInstance second(name);
    QVERIFY(second.notifyRunningInstance());
    // The request reaches the first instance through the event loop, which wait() runs for up to a
    // minute.
    QVERIFY(reopen.wait(60000));
    QCOMPARE(reopen.size(), 1);
}

void AppDelegateTest::staleSocketIsReplaced()
{
    SocketFolder dir;
    const QString name = dir.filePath(QStringLiteral("instance"));
    {
        // A plain file takes the socket's path, as something left behind with no process to
        // answer. The block closes it before the instance tries the name: notifying must fail, and
        // listening must succeed although the path is taken.
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance first(name);
    QVERIFY(!first.notifyRunningInstance());
    QVERIFY(first.listen());
    QVERIFY(SingleInstance(name).notifyRunningInstance());
    QVERIFY(SingleInstance::defaultName().contains(QStringLiteral("cc.vusk.TessaranDesktop.uitest")));
}

// A screen too small for the asked content gets a window that fits its free
// area, never a content below the minimum.
void AppDelegateTest::windowFitsTheScreen()
{
    MainWindow window(new QWidget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // What the window system adds around the window; zero where it draws no frame.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize free = window.screen()->availableGeometry().size() - frame;
    // Larger than the free area in both directions, so both are cut down. With 1300 by 900 free
    // and a menu bar 25 high, 1700 by 1200 is asked for and 1300 by 875 comes out, provided the
    // minimum is no larger. Only the height gives room to the menu bar.
    const QSize asked(free.width() + 400, free.height() + 300);
    const QSize fitted = window.contentSizeOnScreen(asked);
    QCOMPARE(fitted, QSize(std::max(MainWindow::contentMinimum.width(), std::min(asked.width(), free.width())),
                           std::max(MainWindow::contentMinimum.height(),
                                    std::min(asked.height(), free.height() - window.menuBar()->sizeHint().height()))));
    window.fitContentSize(asked);
    QTRY_COMPARE(window.contentSize(), fitted);
    // What fits is kept as asked.
    QCOMPARE(window.contentSizeOnScreen(MainWindow::contentMinimum), MainWindow::contentMinimum);
}

void AppDelegateTest::mainWindow()
{
    auto *content = new QWidget;
    MainWindow window(content);
    QCOMPARE(window.windowTitle(), QStringLiteral("Quellit企业版"));
    // A new QWidget has no minimum of its own, so this one was put on the content by the window.
    QCOMPARE(content->minimumSize(), QSize(1080, 700));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.contentSize(), QSize(1200, 780));
    window.setContentSize(QSize(1080, 700));
    QTRY_COMPARE(window.contentSize(), QSize(1080, 700));
    QCOMPARE(AppDelegate::firstMainWindowCandidate(), &window);

    QSignalSpy check(&window, &MainWindow::checkForUpdatesRequested);
    QSignalSpy quit(&window, &MainWindow::quitRequested);
    QCOMPARE(window.checkForUpdatesAction()->text(), QStringLiteral("检查更新"));
    window.checkForUpdatesAction()->trigger();
    QCOMPARE(check.size(), 1);
    // The platform's keys for quitting, and Ctrl+Q where it binds none (the
    // offscreen platform binds none).
    const QList<QKeySequence> platformKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    for (const QKeySequence &key : platformKeys)
        QVERIFY(window.quitAction()->shortcuts().contains(key));
    if (platformKeys.isEmpty())
        QCOMPARE(window.quitAction()->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)});
    window.quitAction()->trigger();
    QCOMPARE(quit.size(), 1);

    // Without anything taking over its close request, closing ends it.
    QSignalSpy closed(&window, &MainWindow::closed);
    // Works here because no close coordinator is attached; with one, closing may merely hide the
    // window, as in reopenBringsBackAHiddenWindow().
    window.close();
    QCOMPARE(closed.size(), 1);
}

TESSARAN_TEST_MAIN(AppDelegateTest)
#include "tst_app_delegate.moc"
