/*
 * Exercises the assets section in a whole root window, and once inside the gate that swaps the
 * window for the login page. dependencies() supplies scripted services and a counting factory for
 * the assets store, so the tests can tell when the store is made and that it is kept. The video
 * service and the assets store share the test's fake clock, and the other scripted services that
 * take a clock run on the system one. init creates the clock before its users, and cleanup
 * releases it after them, once spawned tasks have finished.
 */
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "assets/AssetsStore.h"
#include "assets/AssetsView.h"
#include "assets/VideoHistoryModel.h"
#include "avatars/AvatarGridView.h"
#include "client/APIClient.h"
#include "client/KeychainTokenStore.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockLoginService.h"
#include "scripted/MockPayService.h"
#include "scripted/MockUserProfileService.h"
#include "scripted/MockVideoService.h"
#include "shell/AppState.h"
#include "shell/GateView.h"
#include "shell/RootView.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QDialog>
#include <QSignalSpy>

// The assets section inside the signed-in window on the scripted back-end:
// Ctrl+5 shows it with the period's store, the accounts are handed over
// before its refresh, and its callbacks reach the recharge sheet and the
// video section.
class TestRootAssets : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    RetiredClocks retiredClocks;
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    // Counts calls of the assets store factory: 0 until the section is first shown, then 1 however
    // often it is revisited.
    int assetsStores = 0;

    RootDependencies dependencies()
    {
        RootDependencies d = env->dependencies();
        d.accountsService = [] { return MockAccountsService::create(MockAccountsService::Options::on(&Clock::system())); };
        d.payService = [] { return std::make_shared<MockPayService>(&Clock::system(), 0); };
        d.userProfileService = [] {
            return std::make_shared<MockUserProfileService>(MockUserProfileService::sampleName(), &Clock::system(), 0);
        };
        d.copywritingService = [] { return MockCopywritingService::create(&Clock::system()); };
        d.linkInfoService = [] { return std::make_shared<MockLinkInfoService>(); };
        // Captured as a plain pointer, so services built from these dependencies rely on the clock
        // outliving them; cleanup gives it up last for that reason.
        FakeClock *fake = clock.get();
        d.videoService = [fake] {
            MockVideoService::Options options;
            options.clock = fake;
            return MockVideoService::create(options);
        };
        // The factory is handed the video and copywriting services by its caller and passes them
        // on, rather than making its own. It captures the test object only to count.
        d.assetsStore = [this, fake](std::shared_ptr<VideoService> video,
                                     std::shared_ptr<CopywritingService> copywriting) {
            ++assetsStores;
            return std::make_shared<AssetsStore>(std::move(video), nullptr, std::move(copywriting), fake);
        };
        return d;
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        env = std::make_unique<RootTestEnvironment>(clock.get(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, clock.get());
        QTRY_VERIFY(appState->isReady());
        assetsStores = 0;
    }

    void cleanup()
    {
        // Spawned tasks may still use the app state or the environment, so they get up to ten
        // seconds to finish before either is reset.
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        appState.reset();
        env.reset();
        retiredClocks.retire(std::move(clock));
    }

    void ctrl5ShowsSectionWithAccounts()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        // Made on the section's first visit.
        QCOMPARE(assetsStores, 0);
        root->resize(1200, 780);
        root->show();
        root->activateWindow();
        QTest::qWaitForWindowActive(root.get());
        QTRY_VERIFY(root->accountsStore().loaded());
        QTRY_VERIFY(!root->accountsStore().allAccounts().isEmpty());
        // Attached only after the first load has finished, so any signal it records means the
        // accounts changed again.
        QSignalSpy reloads(&root->accountsStore(), &AccountsStore::accountsChanged);

        QTest::keyClick(root.get(), Qt::Key_5, Qt::ControlModifier);
        QCOMPARE(root->selection(), AppSection::Assets);
        QVERIFY(qobject_cast<AssetsView *>(root->sectionContent()));
        // Checked without waiting: the store has to exist as soon as the key press has been
        // handled.
        QCOMPARE(assetsStores, 1);
        // Loaded already: handed over without a second load, then refreshed.
        QTRY_COMPARE(root->assetsStore().accounts(), root->accountsStore().allAccounts());
        // Waiting for a loaded tab also gives an unwanted second load of the accounts time to show
        // up before the spy is read.
        QTRY_VERIFY(root->assetsStore().loadedTabs().contains(AssetsTab::scene));
        QCOMPARE(reloads.count(), 0);

        // Leaving and coming back keeps the store and its tab.
        root->assetsStore().setTab(AssetsTab::scene);
        QTest::keyClick(root.get(), Qt::Key_1, Qt::ControlModifier);
        QTest::keyClick(root.get(), Qt::Key_5, Qt::ControlModifier);
        QCOMPARE(root->assetsStore().tab(), AssetsTab::scene);
        QCOMPARE(assetsStores, 1);
    }

    void accountsLoadedFirstWhenNeeded()
    {
        // Shown before the start-up load of the accounts answered: the
        // section loads them itself and hands them over.
        auto root = std::make_unique<RootView>(*appState, dependencies());
        // Guards the set-up: had the accounts already loaded, this test would only repeat the path
        // of the one above.
        QVERIFY(!root->accountsStore().loaded());
        root->setSelection(AppSection::Assets);
        root->show();
        QTRY_VERIFY_WITH_TIMEOUT(!root->assetsStore().accounts().isEmpty(), tessaranTryTimeoutMs);
        QCOMPARE(root->assetsStore().accounts(), root->accountsStore().allAccounts());
    }

    void settleOpensRecharge_data()
    {
        QTest::addColumn<std::optional<qint64>>("shortage");
        QTest::addColumn<qint64>("needed");
        // A known shortage of 1200 must arrive as a need of 1200 tokens; an unknown one, in the
        // next row, must arrive as 0 and still open the sheet.
        QTest::newRow("shortage") << std::optional<qint64>(1200) << qint64(1200);
        QTest::newRow("unknown") << std::optional<qint64>() << qint64(0);
    }
    void settleOpensRecharge()
    {
        QFETCH(std::optional<qint64>, shortage);
        QFETCH(qint64, needed);
        auto root = std::make_unique<RootView>(*appState, dependencies());
        VideoHistoryRow row;
        row.taskId = QStringLiteral("t9");
        row.status = QStringLiteral("settle_pending");
        row.shortageTokens = shortage;
        // Called directly with a hand-made row, so the test needs no history entry on screen.
        root->openSettleRecharge(row);
        QVERIFY(root->rechargeStore());
        const std::optional<RechargeGapContext> gap = root->rechargeStore()->gap();
        // The gap is optional and is dereferenced below, so the test ends here if there is none.
        QVERIFY(gap);
        QCOMPARE(gap->source, RechargeGapContext::Source::settleRetry);
        QCOMPARE(gap->needTokens, needed);
        // The balance may not have been read yet, in which case the gap has to carry 0.
        QCOMPARE(gap->balance, env->balance.tokens().value_or(0));
        QCOMPARE(gap->itemCount, 0);
        root->closeRecharge();
    }

    // The back-end refuses the token while the avatar materials sheet is
    // open; the sheet is dismissed before the window's deferred teardown
    // runs, and that teardown deletes the grid with the sheet still its child.
    void tokenRefusedUnderTheMaterialsSheet()
    {
        // A QPointer turns null when its object is deleted, which is how the test sees the
        // teardown happen. It is declared before the gate because the gate's factory writes to it
        // by reference.
        QPointer<RootView> root;
        const RootDependencies deps = dependencies();
        GateView gate(
            *appState, std::make_shared<MockLoginService>(MockLoginService::Flags{true, false}),
            [&root, deps](AppState &state, QWidget *parent) -> QWidget * {
                root = new RootView(state, deps, parent);
                return root;
            },
            APIClient::shared(), clock.get());
        gate.resize(1200, 780);
        gate.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gate));
        QVERIFY(root);
        root->setSelection(AppSection::Assets);
        root->assetsStore().setTab(AssetsTab::avatar);
        QAbstractButton *manage = nullptr;
        // The button is looked up anew on each try, because the cards appear only after the
        // avatars have loaded, and it must be visible as well as present before it is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(
            (manage = root->findChild<QAbstractButton *>(QStringLiteral("avatar.card.0.manage"))) && manage->isVisible(),
            10000);
        manage->click();
        auto *grid = root->findChild<AvatarGridView *>();
        QVERIFY(grid);
        // Watched on its own, so that the sheet being closed and the sheet being deleted can be
        // told apart.
        const QPointer<QDialog> sheet = grid->sheet();
        QVERIFY(sheet);

        // The refusal signs out on the next turn; the window is torn down on
        // a later one.
        KeychainTokenStore::clear();
        // The handler is called directly on the next line, so it must have been set by now.
        QVERIFY(APIClient::shared().onUnauthorized);
        APIClient::shared().onUnauthorized(QString());
        // Delivers only the calls queued for the app state. Running the whole event loop here
        // could also carry out the window's deferred deletion, and the moment under test would be
        // gone.
        QCoreApplication::sendPostedEvents(appState.get(), QEvent::MetaCall);
        QCOMPARE(gate.page(), GateView::Page::Login);
        // The login page is already showing while the old window still exists; the sheet has to be
        // dismissed in exactly this gap.
        QVERIFY(root);
        QTest::keyClick(sheet, Qt::Key_Escape);
        // The grid has let go of the sheet, but the object is still alive, as the next check
        // shows, so the teardown meets both.
        QVERIFY(!grid->sheet());
        QVERIFY(sheet);
        // Deferred deletions are now run for all objects, so the window goes and the sheet with
        // it. Reaching the checks below shows that this order of deletion does not crash.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!root);
        QVERIFY(!sheet);
    }

    void historyActionGoesToVideo()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->setSelection(AppSection::Assets);
        VideoHistoryRow row;
        row.taskId = QStringLiteral("t1");
        row.status = QStringLiteral("generating");
        // The section is compared straight after the call, so the switch to video must happen
        // within it and not on a later turn.
        root->handleVideoHistoryAction(row, VideoHistoryAction::board);
        QCOMPARE(root->selection(), AppSection::Video);
    }
};

TESSARAN_TEST_MAIN(TestRootAssets)
#include "tst_rootassets.moc"
