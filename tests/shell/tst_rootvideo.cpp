/*
 * Follows the video section through a real root view, comparing what the root, the section's
 * widgets and the launch store say about the same state. The root holds the video tab and the
 * shown VideoView has one too, so the tests change it on one side and read it on the other.
 * Section widgets are taken from sectionContent after the section changes, while the stores are
 * reached through the root. Loads and submits finish through the event loop and are waited for;
 * tab and section changes made by a direct call are checked at once.
 */
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "board/VideoBoardStore.h"
#include "client/IdentifierRole.h"
#include "copywriting/CopywritingView.h"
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
#include "video/LaunchRowsModel.h"
#include "video/VideoLaunchView.h"
#include "video/VideoView.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QAbstractButton>
#include <QLabel>

// The video section inside the signed-in window on the scripted back-end:
// Ctrl+4 shows it on the launch tab with the sample rows; a submit lands on
// the board tab; the review and make-video routes cross to and from the
// copywriting section.
class TestRootVideo : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RootTestEnvironment> env;
    // Root views are built on this object, so a test's view must be gone before cleanup resets it;
    // a local unique_ptr sees to that.
    std::unique_ptr<AppState> appState;

    RootDependencies dependencies()
    {
        // The entries are factories, so no service is made here: that happens when one of them is
        // called.
        RootDependencies d = env->dependencies();
        d.accountsService = [] { return MockAccountsService::create(MockAccountsService::Options::on(&Clock::system())); };
        d.payService = [] { return std::make_shared<MockPayService>(&Clock::system(), 0); };
        d.userProfileService = [] {
            return std::make_shared<MockUserProfileService>(MockUserProfileService::sampleName(), &Clock::system(), 0);
        };
        d.copywritingService = [] { return MockCopywritingService::create(&Clock::system()); };
        d.linkInfoService = [] { return std::make_shared<MockLinkInfoService>(); };
        d.videoService = [] { return MockVideoService::create(MockVideoService::Options::on(&Clock::system())); };
        return d;
    }

    std::unique_ptr<RootView> makeRoot()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->resize(1300, 820);
        root->show();
        root->activateWindow();
        // Qt matches window shortcuts only in the active window, so the wait comes before a test
        // sends Ctrl and a digit.
        QTest::qWaitForWindowActive(root.get());
        return root;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<RootTestEnvironment>(&Clock::system(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &Clock::system());
        QTRY_VERIFY(appState->isReady());
    }

    void cleanup()
    {
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        appState.reset();
        env.reset();
    }

    void launchAndSubmitLandsOnTheBoard()
    {
        auto root = makeRoot();
        // The root knows the tab before the video section has been shown.
        QCOMPARE(root->videoTab(), VideoView::Tab::Launch);
        QTest::keyClick(root.get(), Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(root->selection(), AppSection::Video);
        // The cast gives null if another section is on screen, so the check below also proves
        // which one is shown.
        auto *section = qobject_cast<VideoView *>(root->sectionContent());
        QVERIFY(section);
        QCOMPARE(section->tab(), VideoView::Tab::Launch);
        VideoLaunchView *launch = section->launchView();
        QVERIFY(launch);
        // Both halves are needed: "not loading" alone would accept an empty list, and rows alone
        // would accept a load still running.
        QTRY_VERIFY_WITH_TIMEOUT(!root->videoLaunch().rows().isEmpty() && !root->videoLaunch().loading(), tessaranTryTimeoutMs);
        // The sample rows: accounts 1 and 2 ready, account 3 without a reference.
        QTRY_VERIFY_WITH_TIMEOUT(root->videoLaunch().includedCount() >= 1, tessaranTryTimeoutMs);
        const LaunchRowsModel *model = launch->rowsModel();
        QVERIFY(model->rowCount() >= 3);
        // The row is found by its status text, so its place in the list doesn't matter.
        bool missing = false;
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data(LaunchRowsModel::StatusTextRole).toString() == QStringLiteral("缺参考"))
                missing = true;
        }
        QVERIFY(missing);

        auto *submit = findByName<QAbstractButton>(launch, QStringLiteral("video.submit"));
        // click() does nothing on a disabled button, and the wait for the board tab would then
        // just run out.
        QVERIFY(submit && submit->isEnabled());
        submit->click();
        QTRY_COMPARE_WITH_TIMEOUT(root->videoTab(), VideoView::Tab::Board, tessaranTryTimeoutMs);
        // The section must agree as soon as the root's tab has changed, so there is no second
        // wait.
        QCOMPARE(section->tab(), VideoView::Tab::Board);
        QVERIFY(root->videoLaunch().submittedBatchId() != 0);

        // Leaving for another section and back keeps the tab.
        QTest::keyClick(root.get(), Qt::Key_1, Qt::ControlModifier);
        QTest::keyClick(root.get(), Qt::Key_4, Qt::ControlModifier);
        // Fetched again, because the widget may not be the same one after a visit to another
        // section.
        section = qobject_cast<VideoView *>(root->sectionContent());
        QVERIFY(section);
        QCOMPARE(section->tab(), VideoView::Tab::Board);

        // The submitted copies are used by their tasks now: back on the
        // launch tab they are not offered again.
        section->setTab(VideoView::Tab::Launch);
        // Of the three or more rows before the submit one is left, and it can't be submitted: the
        // included count is 0 and the footer starts with 0.
        QTRY_VERIFY_WITH_TIMEOUT(root->videoLaunch().rows().size() == 1 && !root->videoLaunch().loading(), tessaranTryTimeoutMs);
        QCOMPARE(root->videoLaunch().includedCount(), 0);
        auto *counts = findByName<QLabel>(section->launchView(), QStringLiteral("video.footer.counts"));
        QVERIFY(counts);
        // The label may follow the store a little later, hence the wait. Only the start is
        // compared, which leaves the rest of the text free.
        QTRY_VERIFY(counts->text().startsWith(QStringLiteral("<b>0 条可提交</b>")));
    }

    // Output is set before the section is shown, so the new view has to take it from the root.
    // Then both directions are tried: Launch from the root to the section, Board from the section
    // to the root. Board is what the root holds when the section is left, so the Launch seen at
    // the end can only come from the copywriting route.
    void reviewAndMakeVideoRoutes()
    {
        auto root = makeRoot();
        root->setVideoTab(VideoView::Tab::Output);
        root->setSelection(AppSection::Video);
        auto *section = qobject_cast<VideoView *>(root->sectionContent());
        QVERIFY(section);
        QCOMPARE(section->tab(), VideoView::Tab::Output);
        root->setVideoTab(VideoView::Tab::Launch);
        QCOMPARE(section->tab(), VideoView::Tab::Launch);
        QTRY_VERIFY_WITH_TIMEOUT(!root->videoLaunch().loading(), tessaranTryTimeoutMs);
        section->setTab(VideoView::Tab::Board);
        QCOMPARE(root->videoTab(), VideoView::Tab::Board);
        root->setSelection(AppSection::Copywriting);
        auto *copy = qobject_cast<CopywritingView *>(root->sectionContent());
        QVERIFY(copy);
        // The copywriting section's make-video action: the launch tab.
        copy->reviewLaunchVideo();
        QCOMPARE(root->selection(), AppSection::Video);
        QCOMPARE(root->videoTab(), VideoView::Tab::Launch);
        section = qobject_cast<VideoView *>(root->sectionContent());
        QVERIFY(section);
        QCOMPARE(section->tab(), VideoView::Tab::Launch);
    }

    void goReviewSelectsCopywriting()
    {
        auto root = makeRoot();
        root->setSelection(AppSection::Video);
        auto *section = qobject_cast<VideoView *>(root->sectionContent());
        QVERIFY(section);
        QTRY_VERIFY_WITH_TIMEOUT(!root->videoLaunch().loading(), tessaranTryTimeoutMs);
        // The empty state's button leads to the review desk.
        VideoLaunchView *launch = section->launchView();
        QVERIFY(launch);
        // click() needs no mouse position, so the button can be pressed whether or not the empty
        // state is on screen.
        QAbstractButton *review = launch->findChild<QAbstractButton *>(QStringLiteral("video.launch.empty.review"));
        QVERIFY(review);
        review->click();
        QCOMPARE(root->selection(), AppSection::Copywriting);
    }

    // The root view is destroyed right after the video section is shown, with no wait for its
    // load; signOut is not called.
    void signOutWhileTheLaunchTabLoads()
    {
        auto root = makeRoot();
        root->setSelection(AppSection::Video);
        QVERIFY(qobject_cast<VideoView *>(root->sectionContent()));
        root.reset();
        // Lets events that are already queued be delivered with the view gone, before the tasks
        // are waited for.
        QCoreApplication::processEvents();
        QVERIFY(Settle::waitForSpawnedTasks(10000));
    }
};

TESSARAN_TEST_MAIN(TestRootVideo)
#include "tst_rootvideo.moc"
