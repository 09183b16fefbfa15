/*
 * Drives the copywriting section of a whole RootView with key presses, clicks and store calls.
 * Each test builds its root from dependencies(), where scripted services replace the environment's
 * own, and drops it before cleanup() takes down the AppState and the environment. Two clocks are
 * at work: the accounts, pay, profile and copywriting services run on the system clock, while
 * AppState, the environment and the video service get the FakeClock that the tests advance by
 * hand. The checks lean on one split: choices and batches belong to stores reached through the
 * root, so they outlast the section's view.
 */
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingView.h"
#include "review/ReviewStore.h"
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

#include "client/Spawn.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QPushButton>

// The copywriting section inside the signed-in window on the scripted
// back-end: its stores live with the root view, Ctrl+3 shows it, a batch
// started there lands on the review tab.
class TestRootCopywriting : public QObject
{
    Q_OBJECT

private:
    // env, appState and the video service are handed a bare pointer to this clock, so it is made
    // first in init() and given up last in cleanup().
    std::unique_ptr<FakeClock> clock;
    // Not renewed by init(): it stays with the test object through all tests and receives each
    // test's clock from cleanup().
    RetiredClocks retiredClocks;
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;

    RootDependencies dependencies()
    {
        // Starts from the environment's set and overrides only the service factories below;
        // whatever else it holds stays as it was.
        RootDependencies d = env->dependencies();
        d.accountsService = [] { return MockAccountsService::create(MockAccountsService::Options::on(&Clock::system())); };
        d.payService = [] { return std::make_shared<MockPayService>(&Clock::system(), 0); };
        d.userProfileService = [] {
            return std::make_shared<MockUserProfileService>(MockUserProfileService::sampleName(), &Clock::system(), 0);
        };
        d.copywritingService = [] { return MockCopywritingService::create(&Clock::system()); };
        d.linkInfoService = [] { return std::make_shared<MockLinkInfoService>(); };
        // The lambda copies the bare pointer and does not own the clock. The root that holds the
        // factory is local to a test, so it is gone before cleanup() moves the clock away.
        FakeClock *fake = clock.get();
        d.videoService = [fake] {
            MockVideoService::Options options;
            options.clock = fake;
            return MockVideoService::create(options);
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
    }

    void cleanup()
    {
        // Tasks still running may use the state and the environment, so they are waited for before
        // either is reset.
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        appState.reset();
        env.reset();
        retiredClocks.retire(std::move(clock));
    }

    void sectionStartsABatchAndKeepsChoices()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->resize(1200, 780);
        root->show();
        root->activateWindow();
        // Qt gives window shortcuts to the active window, so Ctrl+3 is pressed only after this
        // wait.
        QTest::qWaitForWindowActive(root.get());
        QTest::keyClick(root.get(), Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(root->selection(), AppSection::Copywriting);
        auto *view = qobject_cast<CopywritingView *>(root->sectionContent());
        QVERIFY(view);
        // Select-all works on the loaded roster; pressed earlier it could choose from an empty
        // list.
        QTRY_VERIFY(root->accountsStore().loaded());
        QVERIFY(!view->selectableAccounts().isEmpty());

        findByName<QAbstractButton>(view, QStringLiteral("copy.selectall"))->click();
        QCOMPARE(root->copyLaunch().selected().size(), view->selectableAccounts().size());
        findByName<QPushButton>(view, QStringLiteral("copy.mode.random"))->click();
        auto *start = findByName<QAbstractButton>(view, QStringLiteral("copy.start"));
        QVERIFY(start->isEnabled());
        start->click();
        // No waiting here: when click() returns, the tab has changed, the batch runs, and there is
        // one job per selected account and one review group per job.
        QCOMPARE(view->tab(), CopywritingView::Tab::review);
        QVERIFY(root->copyBatch().running());
        QCOMPARE(root->copyBatch().jobs().size(), root->copyLaunch().selected().size());
        QCOMPARE(root->review().groups().size(), root->copyBatch().jobs().size());
        // The lambda is asked again as the fake clock moves on; the test fails if the batch still
        // runs when advanceUntil() gives up.
        QVERIFY(clock->advanceUntil([&] { return !root->copyBatch().running(); }, 1000, 700000));
        // The badge counts what the desk holds.
        const auto badge = view->reviewBadgeCount();
        // The optional must hold a number by now, and zero is allowed. With 3 the label shows "3";
        // with 0 it has to be hidden and its text is not looked at.
        QVERIFY(badge);
        auto *label = findByName<QLabel>(view, QStringLiteral("copy.tab.review.badge"));
        QCOMPARE(label->isVisibleTo(view), *badge >= 1);
        if (*badge >= 1)
            QCOMPARE(label->text(), QString::number(*badge));

        // Leaving and coming back: the launch tab with the store's choices.
        QTest::keyClick(root.get(), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(root->selection(), AppSection::Accounts);
        QTest::keyClick(root.get(), Qt::Key_3, Qt::ControlModifier);
        // Fetched again, because leaving the section deletes the view the old pointer named.
        view = qobject_cast<CopywritingView *>(root->sectionContent());
        QVERIFY(view);
        // The new view opens on the launch tab although the old one was left on review, while the
        // mode and the selection come back from the store.
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);
        QCOMPARE(root->copyLaunch().mode(), BatchMath::CopyMode::random);
        QVERIFY(!root->copyLaunch().selected().isEmpty());
        // The review desk's video action leads to the video section.
        view->reviewLaunchVideo();
        QCOMPARE(root->selection(), AppSection::Video);
    }

    // Leaving the section deletes its view; the roster changing afterwards
    // (a reload, a search typed in the accounts section) touches nothing of it.
    void accountsChangeAfterLeavingTheSection()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->resize(1200, 780);
        root->show();
        root->setSelection(AppSection::Copywriting);
        QTRY_VERIFY(root->accountsStore().loaded());
        // A QPointer turns null when its object is destroyed, which is how the test sees the view
        // go.
        QPointer<CopywritingView> view = qobject_cast<CopywritingView *>(root->sectionContent());
        QVERIFY(view);
        root->setSelection(AppSection::Accounts);
        QTRY_VERIFY(!view);
        // Set up before the reload is spawned, so that a change signalled early is still counted.
        QSignalSpy changed(&root->accountsStore(), &AccountsStore::accountsChanged);
        spawn(root->accountsStore().load(), "test.reload");
        QTRY_VERIFY(!changed.isEmpty());
        root->accountsStore().setKeyword(QStringLiteral("a"));
        root->accountsStore().setKeyword(QString());
        // Moves the fake clock past the two quick keyword changes, so a debounce that waits on it
        // can run out.
        clock->advance(2000);
        // The reload and the debounced searches have run to their end.
        QTRY_VERIFY(!Settle::spawnedTaskRunning(QStringLiteral("test.reload"))
                    && !Settle::spawnedTaskRunning(QStringLiteral("AccountsStore.search")));
    }

    void signOutWhileSectionShown()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->setSelection(AppSection::Copywriting);
        QTRY_VERIFY(root->accountsStore().loaded());
        auto *view = qobject_cast<CopywritingView *>(root->sectionContent());
        QVERIFY(view);
        // Makes a selection first, so the root is destroyed while its section holds real choices.
        // The events processed afterwards would bring out a queued call into the deleted view.
        view->selectReadyAccounts();
        root.reset();
        QCoreApplication::processEvents();
    }
};

// Supplies the program's entry point. The moc output is included after it because a Q_OBJECT class
// declared in a .cpp file needs its generated code in the same unit.
TESSARAN_TEST_MAIN(TestRootCopywriting)
#include "tst_rootcopywriting.moc"
