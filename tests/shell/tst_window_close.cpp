/*
 * Closes a main window under each stored close behaviour, with and without a system tray, and
 * checks what the coordinator makes of it. Nearly every case builds a Setup, whose coordinator
 * gets a scripted question, a counting terminate and a switchable tray answer, so no dialog opens
 * and the process does not quit. A case sets the preference or queues an answer, closes the
 * window, then reads the counters, visibility, stored setting and status item. The last test
 * drives the real message box instead.
 */
#include "shell/SettingsPrefs.h"
#include "shell/WindowCloseCoordinator.h"
#include "support/SettingsSandbox.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// A window whose own close handling is watched, behind the coordinator.
class Window final : public QMainWindow
{
public:
    // Counts closes that get past the coordinator's event filter; it stays 0 while the filter
    // holds them back.
    int closeEvents = 0;
    int resizes = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closeEvents;
        QMainWindow::closeEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        ++resizes;
        QMainWindow::resizeEvent(event);
    }
};

// Member order matters: prefs is built on *settings, and the coordinator's callbacks use the
// members above it, so the coordinator is built last and destroyed first.
struct Setup
{
    SettingsSandbox sandbox;
    std::unique_ptr<QSettings> settings = sandbox.settings();
    SettingsPrefs prefs{*settings, false};
    QList<WindowCloseBehavior> answers; // what the question answers, in order
    int asked = 0;
    int terminations = 0;
    bool tray = true;
    Window window;
    WindowCloseCoordinator coordinator{prefs, [this](QWidget *) {
                                           ++asked;
                                           // With nothing queued the answer is Ask, so a case that
                                           // leaves answers empty plays an undecided user.
                                           return answers.isEmpty() ? WindowCloseBehavior::Ask : answers.takeFirst();
                                       }};

    Setup()
    {
        coordinator.setTerminate([this] { ++terminations; });
        // Reads tray at each call, so a case can still switch it off after construction.
        coordinator.setTrayAvailable([this] { return tray; });
        window.resize(400, 300);
        window.show();
        coordinator.attach(&window);
    }

    // The close button.
    bool close() { return window.close(); }
};

} // namespace

class WindowCloseTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepInMenuBarHidesWithoutAsking();
    void quitTerminatesWithoutClosing();
    void askRemembersTheAnswer_data();
    void askRemembersTheAnswer();
    void askAnsweredWithAskStoresNothing();
    void statusMenu();
    void showMainWindowLeavesTheTray();
    void eachEntryMakesANewStatusItem();
    void withoutATrayTheWindowIsMinimised();
    void attachIsIdempotent();
    void otherEventsReachTheWindow();
    void defaultQuestionNeedsAChoice_data();
    void defaultQuestionNeedsAChoice();
};

void WindowCloseTest::keepInMenuBarHidesWithoutAsking()
{
    Setup s;
    s.prefs.setWindowClose(WindowCloseBehavior::KeepInMenuBar);
    QVERIFY(!s.close());
    QCOMPARE(s.asked, 0);
    QCOMPARE(s.terminations, 0);
    QVERIFY(!s.window.isVisible());
    QCOMPARE(s.window.closeEvents, 0); // the window itself never saw a close
    QVERIFY(s.coordinator.statusItem());
    QCOMPARE(s.coordinator.statusItem()->toolTip(), QStringLiteral("Quellit企业版 · 任务在云端跑"));
    QVERIFY(!s.coordinator.statusItem()->icon().isNull());
}

void WindowCloseTest::quitTerminatesWithoutClosing()
{
    Setup s;
    s.prefs.setWindowClose(WindowCloseBehavior::Quit);
    QVERIFY(!s.close());
    QCOMPARE(s.terminations, 1);
    QCOMPARE(s.asked, 0);
    // Still visible because terminate is only a counter here; the Quit path does not hide the
    // window itself.
    QVERIFY(s.window.isVisible());
    QVERIFY(!s.coordinator.statusItem());
}

void WindowCloseTest::askRemembersTheAnswer_data()
{
    QTest::addColumn<WindowCloseBehavior>("answer");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("quits");
    QTest::newRow("keep in the menu bar") << WindowCloseBehavior::KeepInMenuBar << QStringLiteral("keepInMenuBar") << false;
    QTest::newRow("quit") << WindowCloseBehavior::Quit << QStringLiteral("quit") << true;
}

void WindowCloseTest::askRemembersTheAnswer()
{
    QFETCH(WindowCloseBehavior, answer);
    QFETCH(QString, stored);
    QFETCH(bool, quits);
    Setup s;
    // A fresh sandbox reads as Ask; otherwise the question would not be put at all.
    QCOMPARE(s.prefs.windowClose(), WindowCloseBehavior::Ask);
    s.answers = {answer};
    QVERIFY(!s.close());
    QCOMPARE(s.asked, 1);
    // The raw text is checked besides the typed getter, so a changed spelling that still
    // round-trips fails here.
    QCOMPARE(s.settings->value(SettingsPrefs::windowCloseKey).toString(), stored);
    QCOMPARE(s.prefs.windowClose(), answer);
    QCOMPARE(s.terminations, quits ? 1 : 0);
    QCOMPARE(s.window.isVisible(), quits);

    // Later closes follow the answer without asking.
    s.window.show();
    // The queue is empty by now, so a second question would raise asked to 2. In the quit row each
    // close terminates once, 1 + 1 = 2; in the keep row the count stays 0.
    QVERIFY(!s.close());
    QCOMPARE(s.asked, 1);
    QCOMPARE(s.terminations, quits ? 2 : 0);
}

void WindowCloseTest::askAnsweredWithAskStoresNothing()
{
    Setup s;
    QVERIFY(!s.close()); // the presenter answers "ask"
    QCOMPARE(s.asked, 1);
    // An undecided answer acts as KeepInMenuBar for this close only: the window hides and the item
    // appears, but no key is written, so the next close asks again.
    QVERIFY(!s.window.isVisible());
    QVERIFY(s.coordinator.statusItem());
    QVERIFY(!s.settings->contains(SettingsPrefs::windowCloseKey));
    s.coordinator.showMainWindow();
    QVERIFY(!s.close());
    QCOMPARE(s.asked, 2);
}

void WindowCloseTest::statusMenu()
{
    Setup s;
    s.prefs.setWindowClose(WindowCloseBehavior::KeepInMenuBar);
    s.close();
    // The item exists only after a close has put the window in the tray, so the close above must
    // come first.
    QMenu *menu = s.coordinator.statusItem()->contextMenu();
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("显示主窗口"));
    QVERIFY(actions.at(0)->shortcut().isEmpty());
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(actions.at(2)->text(), QStringLiteral("退出Quellit企业版"));
    QCOMPARE(actions.at(2)->shortcut(), QKeySequence(QKeySequence::Quit));
    actions.at(2)->trigger();
    QCOMPARE(s.terminations, 1);
}

void WindowCloseTest::showMainWindowLeavesTheTray()
{
    Setup s;
    s.prefs.setWindowClose(WindowCloseBehavior::KeepInMenuBar);
    s.close();
    QMenu *menu = s.coordinator.statusItem()->contextMenu();
    menu->actions().at(0)->trigger(); // "显示主窗口"
    QVERIFY(s.window.isVisible());
    QVERIFY(!s.coordinator.statusItem());
    // No event loop runs here, so pending deleteLater() calls are carried out by hand while the
    // Setup is still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WindowCloseTest::eachEntryMakesANewStatusItem()
{
    Setup s;
    s.prefs.setWindowClose(WindowCloseBehavior::KeepInMenuBar);
    s.close();
    // A QPointer turns null when its object is destroyed, which tells a deleted item from one the
    // coordinator has merely let go.
    QPointer<QSystemTrayIcon> first = s.coordinator.statusItem();
    s.coordinator.showMainWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    s.close();
    QVERIFY(s.coordinator.statusItem());
    // A second close while hidden does not add another item.
    QSystemTrayIcon *second = s.coordinator.statusItem();
    s.coordinator.handleCloseRequest();
    QCOMPARE(s.coordinator.statusItem(), second);
}

void WindowCloseTest::withoutATrayTheWindowIsMinimised()
{
    Setup s;
    s.tray = false;
    s.prefs.setWindowClose(WindowCloseBehavior::KeepInMenuBar);
    QVERIFY(!s.close());
    // Qt counts a minimised window as visible, so both checks hold together; a hidden window could
    // not be reached without a status item.
    QVERIFY(s.window.isVisible());
    QVERIFY(s.window.isMinimized());
    QVERIFY(!s.coordinator.statusItem());
    s.coordinator.showMainWindow();
    QVERIFY(!s.window.isMinimized());
}

void WindowCloseTest::attachIsIdempotent()
{
    Setup s;
    // Setup has already attached this window; if the repeat made the close be handled twice,
    // terminations would be 2.
    s.coordinator.attach(&s.window);
    s.prefs.setWindowClose(WindowCloseBehavior::Quit);
    s.close();
    QCOMPARE(s.terminations, 1); // one filter, one answer
    QCOMPARE(s.coordinator.window(), &s.window);
}

void WindowCloseTest::otherEventsReachTheWindow()
{
    Setup s;
    // Showing the window may already have delivered resizes, so the test compares with a starting
    // count, and waits because the new event can arrive later.
    const int before = s.window.resizes;
    s.window.resize(500, 350);
    QTRY_VERIFY(s.window.resizes > before);
}

void WindowCloseTest::defaultQuestionNeedsAChoice_data()
{
    // An index into box->buttons(): 0 is keep, 1 is quit, the same order in which the texts are
    // compared at the end.
    QTest::addColumn<int>("button");
    QTest::addColumn<WindowCloseBehavior>("answer");
    QTest::newRow("keep") << 0 << WindowCloseBehavior::KeepInMenuBar;
    QTest::newRow("quit") << 1 << WindowCloseBehavior::Quit;
}

void WindowCloseTest::defaultQuestionNeedsAChoice()
{
    QFETCH(int, button);
    QFETCH(WindowCloseBehavior, answer);
    QWidget window;
    window.show();
    QStringList seen;
    bool stillOpenAfterEscape = false;
    bool stillOpenAfterClose = false;
    // Queued before the question is asked, because that call blocks until a button is chosen; the
    // timer fires inside the box's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen << box->text() << box->informativeText();
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *b : buttons)
            seen << b->text();
        QTest::keyClick(box, Qt::Key_Escape);
        // Kept in flags and verified after the call returns, since a failing QVERIFY here would
        // leave only the lambda, with the box still open.
        stillOpenAfterEscape = box->isVisible();
        box->close();
        stillOpenAfterClose = box->isVisible();
        buttons.at(button)->click();
    });
    QCOMPARE(WindowCloseCoordinator::askWindowCloseChoice(&window), answer);
    QVERIFY(stillOpenAfterEscape);
    QVERIFY(stillOpenAfterClose);
    QCOMPARE(seen, (QStringList{QStringLiteral("关掉窗口后要怎样?"),
                                QStringLiteral("保留在菜单栏:任务跑完弹系统通知,点菜单栏图标随时回来。\n退出程序:任务继续在云端跑,下次打开可查看结果。\n\n选择会记住,以后可以在设置里改。"),
                                QStringLiteral("保留在菜单栏"), QStringLiteral("退出程序")}));
}

// The moc include after this is needed because the Q_OBJECT class is defined in a source file, not
// a header.
TESSARAN_TEST_MAIN(WindowCloseTest)
#include "tst_window_close.moc"
