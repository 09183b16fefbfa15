/*
 * Runs a whole signed-in root view and reads what its notification parts do: the bell and its
 * badge, the panel's phase and rows, and the section or sheet a row's action leads to. init builds
 * the clock, the environment, the app state and a service; the root view gets that service from a
 * factory which reads the notifications member, so a test with its own fake puts it there before
 * calling showRoot. Plain checks mark what must hold as soon as a call returns, waiting ones what
 * comes through the event loop. The view is local to its test and so is gone before cleanup takes
 * the shared objects down.
 */
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "credits/BillStore.h"
#include "credits/RechargeStore.h"
#include "notifications/FakeNotificationService.h"
#include "notifications/NotifyPanelHost.h"
#include "notifications/NotifyPanelView.h"
#include "notifications/NotifyRowView.h"
#include "notifications/NotifyStore.h"
#include "notifications/NotifyWidgets.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockNotificationService.h"
#include "scripted/MockPayService.h"
#include "scripted/MockUserProfileService.h"
#include "shell/AppState.h"
#include "shell/RootView.h"
#include "shell/SidebarView.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include "WindowClicks.h"

#include <QDialog>
#include <QScrollArea>
#include <QLabel>


// The bell, the notification panel over the root and the routes out of it,
// on the scripted back-end.
class TestRootNotify : public QObject
{
    Q_OBJECT

private:
    // The environment, the app state and the scripted service get this clock as a raw pointer, so
    // it has to outlive all three.
    std::unique_ptr<FakeClock> clock;
    RetiredClocks retiredClocks;
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    // Held by the base type so that a test can put the fake in the place of the scripted service.
    std::shared_ptr<NotificationServing> notifications;

    RootDependencies dependencies()
    {
        RootDependencies d = env->dependencies();
        d.accountsService = [] { return MockAccountsService::create(MockAccountsService::Options::on(&Clock::system())); };
        d.payService = [] { return std::make_shared<MockPayService>(&Clock::system(), 0); };
        d.userProfileService = [] {
            return std::make_shared<MockUserProfileService>(MockUserProfileService::sampleName(), &Clock::system(), 0);
        };
        // Reads the member when the factory is called, not when it is set, so the service in place
        // at that moment is the one handed out.
        d.notificationService = [this] { return notifications; };
        return d;
    }

    std::unique_ptr<RootView> showRoot()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->resize(1200, 780);
        root->show();
        root->activateWindow();
        // The clicks go to positions in the window, so it is given time to appear first. If it
        // doesn't, a warning is logged and the test goes on.
        if (!QTest::qWaitForWindowExposed(root.get()))
            qWarning("the root view's window was not exposed");
        return root;
    }

    static SidebarBellRow *bell(RootView *root) { return root->sidebar()->bellRow(); }

    // Opens the panel with the bell and waits for the scripted first page.
    static void openPanel(RootView *root)
    {
        clickAt(root, centreOf(bell(root), root));
        // The click itself opens the panel, so this is checked without a wait; the page arrives
        // later.
        QVERIFY(root->notify().isOpen());
        QTRY_COMPARE(root->notify().phase(), NotifyPhase::content());
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        env = std::make_unique<RootTestEnvironment>(clock.get(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, clock.get());
        QTRY_VERIFY(appState->isReady());
        notifications = std::make_shared<MockNotificationService>(clock.get(), 0);
    }

    void cleanup()
    {
        // Tasks still running may use the service, the app state or the clock, so they get up to
        // ten seconds to end before those are released.
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        // Released in the reverse order of init, with the clock last because the others were given
        // it.
        notifications.reset();
        appState.reset();
        env.reset();
        retiredClocks.retire(std::move(clock));
    }

    // Polling is on as soon as the view is shown, without a press on the bell. The badge is read
    // through the row's accessible description.
    void bellShowsTheScriptedUnreadCount()
    {
        auto root = showRoot();
        QVERIFY(root->notify().isPolling());
        QTRY_COMPARE(bell(root.get())->accessibleDescription(), QStringLiteral("2"));
        QCOMPARE(bell(root.get())->objectName(), QStringLiteral("sidebar.notify"));
        QVERIFY(!bell(root.get())->isOpen());
    }

    // The fake holds a request until the test answers it, which lets the badge be seen before any
    // count is known: it is then an empty string. An answer of 100 shows as "99+".
    void badgeCapsAt99()
    {
        auto fake = std::make_shared<FakeNotificationService>();
        notifications = fake;
        auto root = showRoot();
        QTRY_VERIFY(fake->pending(QStringLiteral("unreadCount")));
        QCOMPARE(bell(root.get())->accessibleDescription(), QString());
        FakeNotificationService::answerCount(fake->pending(QStringLiteral("unreadCount")), 100);
        QTRY_COMPARE(bell(root.get())->accessibleDescription(), QStringLiteral("99+"));
        // Destroying the view must also end requests that are still out, so the fake may have none
        // pending once the tasks have settled.
        root.reset();
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        QCOMPARE(fake->pendingCount(), 0);
    }

    void scriptedPanel()
    {
        auto root = showRoot();
        // Waits for the 2 first, so that the empty badge after the read-all click is a real change
        // and not a count that never came.
        QTRY_COMPARE(bell(root.get())->accessibleDescription(), QStringLiteral("2"));
        openPanel(root.get());
        QVERIFY(bell(root.get())->isOpen());
        NotifyPanelView *panel = root->notifyHost()->panel();
        QVERIFY(panel);
        QCOMPARE(panel->rowCount(), 7);
        for (quint64 id = 1; id <= 7; ++id)
            QVERIFY(panel->row(id));
        // The higher id stands above the lower one.
        QVERIFY(panel->row(7)->y() < panel->row(1)->y());
        QCOMPARE(panel->row(7)->timeText(), QStringLiteral("3 分钟前"));
        // Several widgets may carry this name, so the one visible within the panel is picked.
        QWidget *end = nullptr;
        for (QWidget *w : panel->findChildren<QWidget *>(QStringLiteral("notify.end")))
            if (w->isVisibleTo(panel))
                end = w;
        QVERIFY(end);
        QCOMPARE(end->accessibleDescription(), QStringLiteral("到底了"));
        // The geometry is relative to the panel's parent, so this fixes the offset inside it and
        // not a place on the screen.
        QCOMPARE(panel->geometry().left(), 224);
        // Read all clears the badge; the unread filter is then empty.
        QTest::mouseClick(findByName(panel, QStringLiteral("notify.readAll")), Qt::LeftButton);
        QTRY_COMPARE(bell(root.get())->accessibleDescription(), QString());
        // The filter is clicked only in the content phase, so the empty phase that follows comes
        // from the filter.
        QTRY_COMPARE(root->notify().phase(), NotifyPhase::content());
        QTest::mouseClick(findByName(panel, QStringLiteral("notify.filter.unread")), Qt::LeftButton);
        QTRY_COMPARE(root->notify().phase(), NotifyPhase::empty());
        QCOMPARE(findByName<QLabel>(panel, QStringLiteral("notify.empty.title"))->text(), QStringLiteral("没有未读的了"));
    }

    // While the panel is open its host takes a press aimed at another sidebar row: the press
    // closes the panel and the row's section is not selected.
    void bellTogglesAndSidebarPressOnlyCloses()
    {
        auto root = showRoot();
        openPanel(root.get());
        const AppSection before = root->selection();
        auto *accounts = findByName(root.get(), QStringLiteral("sidebar.accounts"));
        QWidget *target = clickAt(root.get(), centreOf(accounts, root.get()));
        QCOMPARE(target, root->notifyHost());
        QVERIFY(!root->notify().isOpen());
        QCOMPARE(root->selection(), before);
        // The bell shows the panel closed before it is pressed again.
        QTRY_VERIFY(!bell(root.get())->isOpen());
        // The bell opens and, pressed again, closes.
        clickAt(root.get(), centreOf(bell(root.get()), root.get()));
        QVERIFY(root->notify().isOpen());
        clickAt(root.get(), centreOf(bell(root.get()), root.get()));
        QVERIFY(!root->notify().isOpen());
        QTRY_VERIFY(!bell(root.get())->isOpen());
    }

    // No event loop runs between signOut and the checks, so the panel, the polling and the login
    // must all have ended when signOut returns.
    void signOutWithThePanelOpen()
    {
        auto root = showRoot();
        openPanel(root.get());
        root->signOut();
        QVERIFY(!root->notify().isOpen());
        QVERIFY(!root->notify().isPolling());
        QVERIFY(!appState->isLoggedIn());
    }

    void routes_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("recharge") << "recharge";
        QTest::newRow("bill") << "bill";
        QTest::newRow("downloads") << "downloads";
        QTest::newRow("renew") << "renew";
    }

    void routes()
    {
        QFETCH(QString, link);
        auto root = showRoot();
        // The renew route looks for account 3, which it can find only among loaded accounts.
        QTRY_VERIFY(root->accountsStore().loaded());
        openPanel(root.get());
        // The scripted rows: 3 recharge, 6 bill, 7 downloads, 1 renew account 3.
        const quint64 id = link == QStringLiteral("recharge") ? 3 : link == QStringLiteral("bill") ? 6
                         : link == QStringLiteral("downloads")                                  ? 7
                                                                                                : 1;
        // The row may lie below the shown part: scroll to it as a person does.
        NotifyPanelView *panel = root->notifyHost()->panel();
        NotifyRowView *row = panel->row(id);
        QVERIFY(row);
        panel->list()->ensureWidgetVisible(row);
        // The button's name holds the row's id: for the recharge link the id is 3 and the name is
        // notify.row.3.action.
        auto *action = findByName<NotifyButton>(row, QStringLiteral("notify.row.%1.action").arg(id));
        QVERIFY(action);
        QTRY_VERIFY(action->isVisible());
        QTest::mouseClick(action, Qt::LeftButton);
        QVERIFY(!root->notify().isOpen());
        if (link == QStringLiteral("recharge")) {
            // The two sheets are told apart by their stores: the route must make the one and not
            // the other.
            QVERIFY(root->rechargeStore());
            QVERIFY(!root->billStore());
        } else if (link == QStringLiteral("bill")) {
            QVERIFY(root->billStore());
            QVERIFY(!root->rechargeStore());
        } else if (link == QStringLiteral("downloads")) {
            QCOMPARE(root->selection(), AppSection::Video);
            QCOMPARE(root->videoTab(), VideoView::Tab::Output);
        } else {
            QCOMPARE(root->selection(), AppSection::Accounts);
            QVERIFY(root->accountsStore().manageTarget().has_value());
            // This 3 is the account's id; the row that leads to it has id 1.
            QCOMPARE(root->accountsStore().manageTarget()->id, quint64(3));
        }
        // Runs for every link, whether or not it opened a sheet, so the bill sheet is tested for
        // null first.
        root->closeRecharge();
        if (root->billSheet())
            root->billSheet()->reject();
    }

    // Calls the route handler without the panel. Id 0 and an id that no account has both leave the
    // manage target empty, and the section still changes. The accounts are loaded first, so the
    // lookup doesn't miss just because the list is still empty.
    void renewWithoutAKnownAccountOnlySwitches()
    {
        auto root = showRoot();
        QTRY_VERIFY(root->accountsStore().loaded());
        root->handleNotifyRoute(NotifyRoute::renew(0));
        QCOMPARE(root->selection(), AppSection::Accounts);
        QVERIFY(!root->accountsStore().manageTarget().has_value());
        root->handleNotifyRoute(NotifyRoute::renew(987654));
        QVERIFY(!root->accountsStore().manageTarget().has_value());
    }

    void batchBoard()
    {
        notifications = std::make_shared<FakeNotificationService>();
        // The member keeps the fake alive, so this pointer is still good after the view has gone.
        auto *fake = static_cast<FakeNotificationService *>(notifications.get());
        auto root = showRoot();
        clickAt(root.get(), centreOf(bell(root.get()), root.get()));
        QTRY_VERIFY(fake->pending(QStringLiteral("list")));
        // An empty page brings the panel to its empty phase, and that phase's button leads to the
        // board tab.
        FakeNotificationService::answerPage(fake->pending(QStringLiteral("list")), {}, 0);
        QTRY_COMPARE(root->notify().phase(), NotifyPhase::empty());
        QTest::mouseClick(findByName(root->notifyHost()->panel(), QStringLiteral("notify.empty.action")), Qt::LeftButton);
        QVERIFY(!root->notify().isOpen());
        QCOMPARE(root->selection(), AppSection::Video);
        QCOMPARE(root->videoTab(), VideoView::Tab::Board);
        root.reset();
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        QCOMPARE(fake->pendingCount(), 0);
    }

    // The view goes right after the click, with no wait for the first page. The test passes when
    // the tasks left behind end in time.
    void destroyedWithThePanelOpen()
    {
        auto root = showRoot();
        clickAt(root.get(), centreOf(bell(root.get()), root.get()));
        root.reset();
        QVERIFY(Settle::waitForSpawnedTasks(10000));
    }
};

TESSARAN_TEST_MAIN(TestRootNotify)
#include "tst_rootnotify.moc"
