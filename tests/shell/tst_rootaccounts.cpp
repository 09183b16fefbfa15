/*
 * Builds a whole root window over scripted services, drives it with a shortcut, button clicks and
 * store calls, and checks which section is selected and which sheet is open. For each test, init
 * makes a fake clock, then the environment and the app state that use it; cleanup takes them down
 * in reverse once spawned tasks have finished. dependencies() swaps the environment's services for
 * scripted ones and reads emptyRoster as it runs, so a test must set that flag before calling it.
 */
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "accountsui/AccountRowsModel.h"
#include "accountsui/AccountSheet.h"
#include "accountsui/AccountsView.h"
#include "accountsui/AddAccountSheet.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockPayService.h"
#include "scripted/MockUserProfileService.h"
#include "scripted/MockVideoService.h"
#include "shell/AppState.h"
#include "shell/RootView.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QLabel>

// The accounts section inside the signed-in window on the scripted back-end:
// Ctrl+2 shows the roster, the first-run button opens the add sheet, and the
// account sheet's hand-overs switch sections.
class TestRootAccounts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    // Takes over each test's clock in cleanup, where the environment and the app state are simply
    // reset.
    RetiredClocks retiredClocks;
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    bool emptyRoster = false;

    RootDependencies dependencies()
    {
        RootDependencies d = env->dependencies();
        // Copied so that the factory captures the value and not the test object; changing
        // emptyRoster after this call has no effect on dependencies already made.
        const bool empty = emptyRoster;
        d.accountsService = [empty] {
            MockAccountsService::Options options;
            // The scripted services run on real time, although the environment and the app state
            // have the fake clock, which no test here moves.
            options.clock = &Clock::system();
            options.empty = empty;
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

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        env = std::make_unique<RootTestEnvironment>(clock.get(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, clock.get());
        // The tests build the root view straight from this app state, so it has to be ready first.
        QTRY_VERIFY(appState->isReady());
        emptyRoster = false;
    }

    void cleanup()
    {
        // Gives spawned tasks up to ten seconds to finish before the objects they may still use
        // are destroyed.
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        appState.reset();
        env.reset();
        retiredClocks.retire(std::move(clock));
    }

    void ctrl2ShowsTheRosterAndHandsOver()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->resize(1300, 800);
        root->show();
        root->activateWindow();
        // Window shortcuts fire only in the active window, so the key press has to wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        QTest::keyClick(root.get(), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(root->selection(), AppSection::Accounts);
        auto *view = qobject_cast<AccountsView *>(root->sectionContent());
        QVERIFY(view);
        QTRY_VERIFY(view->rowsModel()->rowCount() > 0);
        QCOMPARE(view->rowsModel()->rowCount(), int(root->accountsStore().visibleAccounts().size()));
        auto *summary = findByName<QLabel>(view, "accounts.summary");
        // The summary counts accounts(), while the row count above is checked against
        // visibleAccounts(). With 3 accounts the text has to start with "3 个 · 齐活 ".
        QVERIFY(summary->text().startsWith(QString::number(root->accountsStore().accounts().size()) + QStringLiteral(" 个 · 齐活 ")));

        // "管理" on an account: the sheet; its write action goes to copywriting.
        const TPAccount first = root->accountsStore().accounts().first();
        // The sheet follows the store's manage target, so setting the target opens it without a
        // click on a row.
        root->accountsStore().setManageTarget(first);
        QTRY_VERIFY(view->accountSheet());
        findByName<QAbstractButton>(view->accountSheet(), "acct.sheet.action.write")->click();
        QTRY_COMPARE(root->selection(), AppSection::Copywriting);
        QTRY_VERIFY(!root->accountsStore().manageTarget());

        root->setSelection(AppSection::Accounts);
        // Fetched again after the section change, so the test does not rely on the earlier pointer
        // still being the one shown.
        view = qobject_cast<AccountsView *>(root->sectionContent());
        root->accountsStore().setManageTarget(first);
        QTRY_VERIFY(view->accountSheet());
        findByName<QAbstractButton>(view->accountSheet(), "acct.sheet.row.avatar")->click();
        QTRY_COMPARE(root->selection(), AppSection::Assets);

        root->setSelection(AppSection::Accounts);
        view = qobject_cast<AccountsView *>(root->sectionContent());
        // No target is set this time: the hand-over to assets leaves it in place, so coming back
        // opens the sheet again. The hand-over to copywriting above cleared it.
        QTRY_VERIFY(view->accountSheet());
        findByName<QAbstractButton>(view->accountSheet(), "acct.sheet.action.outputs")->click();
        QTRY_COMPARE(root->selection(), AppSection::Video);
    }

    void firstRunOpensTheAddSheet()
    {
        emptyRoster = true;
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->resize(1300, 800);
        root->show();
        // The count is optional. Comparing with a held 0 waits for a real answer, since an unset
        // count is not equal to it.
        QTRY_VERIFY(root->accountsStore().totalCount() == std::optional<qint64>(0));
        QTRY_VERIFY(findByName(root->sectionContent(), "firstrun.cta"));
        findByName<QAbstractButton>(root->sectionContent(), "firstrun.cta")->click();
        QCOMPARE(root->selection(), AppSection::Accounts);
        auto *view = qobject_cast<AccountsView *>(root->sectionContent());
        QVERIFY(view);
        QTRY_VERIFY(view->addSheet());
        QVERIFY(view->addSheet()->isVisible());
    }
};

TESSARAN_TEST_MAIN(TestRootAccounts)
#include "tst_rootaccounts.moc"
