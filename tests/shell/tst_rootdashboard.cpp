/*
 * Checks the dashboard in both directions: figures going from the account list through
 * DashboardStore to the view and the sidebar, and signals from the view going back to sections and
 * sheets. makeRoot() shows a window built on dependencies(), and view() looks up the dashboard it
 * shows at that moment. The timed services run on the system clock, so results are waited for in
 * real time with the QTRY macros. Tests that count runs or compare figures first wait until the
 * store is loaded and has nothing in flight, since the opening run would otherwise mix with the
 * one they cause.
 */
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "accounts/RenewConfirmLayer.h"
#include "board/VideoBoardStore.h"
#include "client/Spawn.h"
#include "credits/BillView.h"
#include "dashboard/DashboardBuilder.h"
#include "dashboard/DashboardStore.h"
#include "dashboard/DashboardView.h"
#include "dashboard/TaskCounts.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockPayService.h"
#include "scripted/MockUserProfileService.h"
#include "scripted/MockVideoService.h"
#include "shell/AppState.h"
#include "shell/FirstRunView.h"
#include "shell/RootView.h"
#include "shell/SidebarView.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "video/VideoView.h"
#include "videoservice/TaskRecords.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>

// The home dashboard inside the signed-in window on the scripted back-end:
// it opens there, loads once the account list is in, rebuilds after a
// spend, and each of its controls reaches its place.
class TestRootDashboard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;

    // emptyAccounts reaches the accounts service alone; the other services answer the same either
    // way, so the number of accounts is all that sets the first-run test apart.
    RootDependencies dependencies(bool emptyAccounts = false)
    {
        RootDependencies d = env->dependencies();
        d.accountsService = [emptyAccounts] {
            MockAccountsService::Options options;
            options.clock = &Clock::system();
            options.empty = emptyAccounts;
            return MockAccountsService::create(options);
        };
        d.payService = [] { return std::make_shared<MockPayService>(&Clock::system(), 0); };
        d.userProfileService = [] {
            return std::make_shared<MockUserProfileService>(MockUserProfileService::sampleName(), &Clock::system(), 0);
        };
        d.copywritingService = [] { return MockCopywritingService::create(&Clock::system()); };
        d.linkInfoService = [] { return std::make_shared<MockLinkInfoService>(); };
        d.videoService = [] { return MockVideoService::create(MockVideoService::Options::on(&Clock::system())); };
        return d;
    }

    // The root refers to *appState, which must therefore be ready before this call and outlive the
    // result. Tests keep the result in a local, so it ends before cleanup() resets the state.
    std::unique_ptr<RootView> makeRoot(bool emptyAccounts = false)
    {
        auto root = std::make_unique<RootView>(*appState, dependencies(emptyAccounts));
        root->resize(1300, 820);
        root->show();
        root->activateWindow();
        QTest::qWaitForWindowActive(root.get());
        return root;
    }

    // Null whenever another section or the first-run page is showing, which several tests use as
    // their check. Call it again after a change of section instead of keeping the pointer, as the
    // view left behind is deleted.
    static DashboardView *view(RootView &root)
    {
        return qobject_cast<DashboardView *>(root.sectionContent());
    }

private Q_SLOTS:
    void init()
    {
        // The system clock is passed straight in, so there is no clock for cleanup() to hand on.
        env = std::make_unique<RootTestEnvironment>(&Clock::system(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &Clock::system());
        QTRY_VERIFY(appState->isReady());
    }

    void cleanup()
    {
        // Runs before the resets, because a task still under way may reach the state or the
        // environment.
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        appState.reset();
        env.reset();
    }

    void opensOnTheDashboardAndLoadsAfterTheAccounts()
    {
        auto root = makeRoot();
        QCOMPARE(root->selection(), AppSection::Dashboard);
        QVERIFY(view(*root));
        // A plain compare, although makeRoot() has already run the event loop while it waited for
        // the window: the phase must still be loading at this point.
        QCOMPARE(view(*root)->state().phase, DashboardPhase::loading);
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        // Waited for separately from the store, since the view draws in a later turn than the one
        // in which the store changes.
        QTRY_COMPARE(view(*root)->state().phase, DashboardPhase::ready);
        // The first run read the published list.
        const int accounts = int(root->accountsStore().allAccounts().size());
        QVERIFY(accounts > 0);
        // Ties the text to the size of the list, so a run made before the accounts were in would
        // be caught. With 12 accounts the text has to be "12 个账号".
        QCOMPARE(root->dashboardStore().snapshot().accountsText, QString::number(accounts) + QStringLiteral(" 个账号"));
        QCOMPARE(view(*root)->state().snapshot, root->dashboardStore().snapshot());
        // The scripted back-end's figures, batches, settlement and stuck accounts.
        const DashboardSnapshot &s = root->dashboardStore().snapshot();
        // The caption ruled out is the one that says the fetch failed and asks for a retry; a
        // failed card would still have a caption, so its wording is tested.
        QVERIFY(s.videoCard.caption != QStringLiteral("拉取失败,请重试"));
        QVERIFY(!s.batches.isEmpty());
        // Only the fixed opening is compared, as the rest of the line depends on the scripted
        // figures.
        QVERIFY(s.settle.text.startsWith(QStringLiteral("今日对账:自动退回")));
        QVERIFY(!s.stuck.isEmpty());
        // Finding the first row as a widget shows that the snapshot's stuck accounts were really
        // built into the view.
        QVERIFY(root->findChild<QWidget *>(QStringLiteral("dash.stuck.0")));
        QVERIFY(root->dashboardStore().todaySpentTokens().has_value());
        QVERIFY(view(*root)->state().tokenCard);
        QVERIFY(root->findChild<QWidget *>(QStringLiteral("dash.card.token")));
        // The sidebar's badges and usage line come from the store.
        const SidebarCounts counts = root->sidebar()->counts();
        // An absent count is not the same as zero: both sides must have a value or both must lack
        // one. Only then are the numbers compared.
        QCOMPARE(counts.copyPending.has_value(), root->dashboardStore().copyPendingCount().has_value());
        if (const auto copies = root->dashboardStore().copyPendingCount())
            QCOMPARE(*counts.copyPending, qint64(*copies));
        if (const auto videos = root->dashboardStore().videoActiveCount())
            QCOMPARE(*counts.videoRunning, qint64(*videos));
        QLabel *usage = root->findChild<QLabel *>(QStringLiteral("sidebar.usage"));
        QVERIFY(usage);
        // The expected line is built from the store's spending and the balance centre's tokens by
        // a free function, so this tests that the sidebar uses the right sources. With no line to
        // show, the label has to be hidden.
        const auto line = todayUsageLine(root->dashboardStore().todaySpentTokens(), env->balance.tokens());
        QCOMPARE(usage->isVisibleTo(root.get()), line.has_value());
        if (line) {
            QCOMPARE(usage->text(), *line);
            // With no breakdown to give, the expected tooltip is an empty string.
            QCOMPARE(usage->toolTip(), DashboardBuilder::spendBreakdownText(
                                           root->dashboardStore().todayGrossSpentTokens(),
                                           root->dashboardStore().todayRefundedTokens(),
                                           root->dashboardStore().todaySpentTokens())
                                           .value_or(QString()));
        }
    }

    // A composite finishes on the board: the sidebar's video count and the
    // board tab's badge count the same running tasks at once, without
    // waiting for another reason to read the dashboard again.
    void sidebarAndBoardCountTheSameTasks()
    {
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        // The opening run has to be over; if it ended later, it could move the sidebar's count by
        // itself and hide whether the board caused the change.
        QTRY_VERIFY(!root->dashboardStore().inFlight());
        VideoBoardStore &board = root->videoBoard();
        // Chosen before Ctrl+4, so the video section opens straight on the board.
        root->setVideoTab(VideoView::Tab::Board);
        QTest::keyClick(root.get(), Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(root->selection(), AppSection::Video);
        QTRY_VERIFY_WITH_TIMEOUT(!board.tasks().isEmpty(), tessaranTryTimeoutMs);
        QCOMPARE(board.selectedBatchId(), quint64(0));
        // The sidebar gets its number through the dashboard and the board from its own list. They
        // must agree before the composite, or the later comparison would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(root->sidebar()->counts().videoRunning,
                                  std::optional<qint64>(countActiveTasks(board.tasks())), tessaranTryTimeoutMs);
        QString ready;
        // There is no break, so the last task awaiting its composite is taken. The check after the
        // loop makes sure there was one.
        for (const TaskListItem &task : board.tasks()) {
            if (task.status == QStringLiteral("awaiting_composite"))
                ready = task.taskId;
        }
        QVERIFY(!ready.isEmpty());
        awaitTask(board.selectTask(ready));
        QTRY_VERIFY(board.selectedCompositeReady());
        // Taken before the composite starts. A task awaiting its composite counts as active and a
        // settled one does not, so 4 active tasks must become 3.
        const int before = countActiveTasks(board.tasks());
        awaitTask(board.compositeSelected());
        // Looks the task up by id in the present list on each call, since the list can change
        // while it is waited on. A task that is not found counts as not settled.
        const auto settled = [&]() {
            for (const TaskListItem &task : board.tasks()) {
                if (task.taskId == ready)
                    return task.status == QStringLiteral("settled");
            }
            return false;
        };
        // Read once the composite request has returned, so only spends recorded after that point
        // would change it.
        const int spends = env->balance.spendRevision();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), tessaranTryTimeoutMs);
        const int active = countActiveTasks(board.tasks());
        QCOMPARE(active, before - 1);
        QTRY_COMPARE_WITH_TIMEOUT(root->sidebar()->counts().videoRunning, std::optional<qint64>(active), tessaranTryTimeoutMs);
        // Not by way of a spend: the dashboard read again because the board's
        // count moved.
        QCOMPARE(env->balance.spendRevision(), spends);
        auto *badge = root->findChild<QLabel *>(QStringLiteral("video.tab.board.badge"));
        QVERIFY(badge);
        // The badge is empty at zero and shows the plain number from one up, so 3 active tasks
        // give "3".
        QCOMPARE(badge->text(), active >= 1 ? QString::number(active) : QString());
    }

    void aSpendRebuildsOnce()
    {
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        QTRY_VERIFY(!root->dashboardStore().inFlight());
        // Attached only after the opening run, whose own changes would otherwise be counted.
        QSignalSpy loading(&root->dashboardStore(), &DashboardStore::loadingChanged);
        env->balance.recordSpend(QStringLiteral("test"));
        // One run changes loading twice, once when it starts and once when it ends. Two signals
        // therefore mean one run, and a second run would bring the count to 4.
        QTRY_COMPARE_WITH_TIMEOUT(loading.count(), 2, tessaranTryTimeoutMs);
        // The spend's work is over: its balance read and the dashboard run it
        // asked for have ended, and no other run was started.
        QTRY_VERIFY_WITH_TIMEOUT(!Settle::spawnedTaskRunning(QStringLiteral("RootView.spendRefresh"))
                                     && !Settle::spawnedTaskRunning(QStringLiteral("DashboardStore.refresh")),
                                 20000);
        // Counted again after both tasks have ended, because the first check could pass just
        // before an extra run began.
        QCOMPARE(loading.count(), 2);
        QVERIFY(!root->dashboardStore().inFlight());
    }

    // Several stores change in one turn (a balance read answering twice
    // here): the view is drawn once, in the next turn, from the latest of
    // them; a root gone with that drawing queued draws nothing.
    void changesOfOneTurnDrawOnceFromTheLatest()
    {
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        QTRY_COMPARE(view(*root)->state().phase, DashboardPhase::ready);
        QTRY_VERIFY(!root->dashboardStore().inFlight());
        // Lets a drawing that is already queued happen now, so that the state kept as "before" is
        // a settled one.
        QCoreApplication::processEvents();
        const DashboardView::State before = view(*root)->state();
        // Builds the token card for a given balance with the store's present spending figures, so
        // the balance is the only thing that differs between the cards compared.
        const auto expected = [&root](qint64 tokens) {
            return DashboardBuilder::makeTokenCardMetric(tokens, root->dashboardStore().todaySpentTokens(),
                                                         root->dashboardStore().todayRefundedTokens(),
                                                         root->dashboardStore().todayGrossSpentTokens());
        };
        // If the card already matched, the check after the redraw would pass without any redraw.
        QVERIFY(before.tokenCard != expected(222222));

        env->balance.setTokens(111111);
        env->balance.setTokens(222222);
        // The event loop has not run since the two balance changes, so an unchanged state shows
        // that drawing is queued and not done on the spot.
        QCOMPARE(view(*root)->state(), before);
        QCoreApplication::processEvents();
        // One pass of the event loop is enough, and the card shows 222222; the 111111 set before
        // it is overtaken.
        QCOMPARE(view(*root)->state().tokenCard, expected(222222));

        // Queues one more drawing and then destroys the root with it still pending. The events
        // processed next would run it against a deleted object if it were not dropped with the
        // root.
        env->balance.setTokens(333333);
        root.reset();
        QCoreApplication::processEvents();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }

    void ctrl1ComesBack()
    {
        auto root = makeRoot();
        QTest::keyClick(root.get(), Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(root->selection(), AppSection::Copywriting);
        // Another section's content is showing, so the cast in view() gives null. The dashboard
        // that Ctrl+1 brings back is a new view, and it has to reach the ready phase as well.
        QVERIFY(!view(*root));
        QTest::keyClick(root.get(), Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(root->selection(), AppSection::Dashboard);
        QVERIFY(view(*root));
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        QTRY_COMPARE(view(*root)->state().phase, DashboardPhase::ready);
    }

    void firstRunWithoutAccounts()
    {
        auto root = makeRoot(true);
        // Waited for, because the page can only be chosen after the accounts service has answered
        // that there are none.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<FirstRunView *>(root->sectionContent()), tessaranTryTimeoutMs);
        QVERIFY(!view(*root));
    }

    void callbacksReachTheirPlaces()
    {
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        QTRY_VERIFY(!root->accountsStore().allAccounts().isEmpty());
        const TPAccount first = root->accountsStore().allAccounts().first();
        // Goes back to the dashboard before each press, since the press before may have left it
        // and deleted its view. Afterwards either the view is gone or it shows no local notice. A
        // QVERIFY that fails in here returns from the lambda only, so the compare after call()
        // still runs.
        const auto call = [&root](const std::function<void(DashboardView &)> &press) {
            root->setSelection(AppSection::Dashboard);
            QCoreApplication::processEvents();
            QVERIFY(view(*root));
            press(*view(*root));
            QVERIFY(!view(*root) || !view(*root)->localNotice());
        };
        // The view's signals are emitted directly, so these steps test what the root does with
        // them and not the buttons that send them.
        call([](auto &c) { Q_EMIT c.boardRequested(); });
        QCOMPARE(root->selection(), AppSection::Video);
        QCOMPARE(root->videoTab(), VideoView::Tab::Board);
        call([](auto &c) { Q_EMIT c.outputsRequested(); });
        QCOMPARE(root->videoTab(), VideoView::Tab::Output);
        call([](auto &c) { Q_EMIT c.reviewRequested(); });
        QCOMPARE(root->selection(), AppSection::Copywriting);
        // Leads to the same section as the step before. The check has meaning only because call()
        // returned to the dashboard in between.
        call([](auto &c) { Q_EMIT c.newBatchRequested(); });
        QCOMPARE(root->selection(), AppSection::Copywriting);
        call([first](auto &c) { Q_EMIT c.accountsRequested(first.id); });
        QCOMPARE(root->selection(), AppSection::Accounts);
        call([first](auto &c) { Q_EMIT c.assetsRequested(first.id); });
        QCOMPARE(root->selection(), AppSection::Assets);
        call([first](auto &c) { Q_EMIT c.prefsRequested(first.id); });
        QCOMPARE(root->selection(), AppSection::Accounts);
        // The signal carries just an id, yet the manage target has to equal the whole account from
        // the list.
        QCOMPARE(root->accountsStore().manageTarget(), std::optional<TPAccount>(first));
        // An unknown id clears the manage target.
        call([](auto &c) { Q_EMIT c.prefsRequested(987654321); });
        QVERIFY(!root->accountsStore().manageTarget());
        call([](auto &c) { Q_EMIT c.billRequested(); });
        QTRY_VERIFY(root->billSheet());
        // Closes the bill sheet before the next step opens another sheet over the same window.
        root->billSheet()->reject();
        call([](auto &c) { Q_EMIT c.rechargeRequested(); });
        QTRY_VERIFY(root->rechargeSheet());
        root->closeRecharge();
        QTRY_VERIFY(!root->rechargeSheet());
    }

    void renewOpensTheConfirmCard()
    {
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        const quint64 id = root->accountsStore().allAccounts().first().id;
        // The layer exists from the start and is merely hidden, so it can be looked up before the
        // request.
        auto *layer = view(*root)->findChild<RenewConfirmLayer *>();
        QVERIFY(layer);
        QVERIFY(!layer->isVisible());
        Q_EMIT view(*root)->renewRequested(id);
        // The store must hold the confirmation as soon as the signal returns, while the layer may
        // take until a later turn to appear and is waited for.
        QVERIFY(root->accountsStore().renewConfirm());
        QCOMPARE(root->accountsStore().renewConfirm()->scope, RenewConfirm::Scope::dashboard);
        QTRY_VERIFY(layer->isVisible());
    }

    void viewGoesWhileTheRunGoesOn()
    {
        auto root = makeRoot();
        // Waits until a run has begun, so that Ctrl+2 takes the view away in the middle of it.
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loading(), tessaranTryTimeoutMs);
        QTest::keyClick(root.get(), Qt::Key_2, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // The run finishes with no dashboard on screen, which shows that it belongs to the store
        // and not to the view. The view made on return then becomes ready from the store.
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        QTest::keyClick(root.get(), Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(view(*root)->state().phase, DashboardPhase::ready);
    }

    void rootGoesMidRun()
    {
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loading(), tessaranTryTimeoutMs);
        // Destroys the store while its run is under way. The tasks it started must still come to
        // an end, or the count below never reaches zero.
        root.reset();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }
};

TESSARAN_TEST_MAIN(TestRootDashboard)
#include "tst_rootdashboard.moc"
