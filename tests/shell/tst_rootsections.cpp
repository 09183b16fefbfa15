#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "assets/AssetsStore.h"
#include "board/VideoBoardStore.h"
#include "client/Spawn.h"
#include "dashboard/DashboardStore.h"
#include "review/HistoryStore.h"
#include "shell/AppState.h"
#include "shell/RootView.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QTest>

Q_DECLARE_METATYPE(AppSection)

// The stores of the sections that are not on screen at sign-in: the root
// view makes each on the section's first visit, with the period's services,
// keeps it for the rest of the period, and can go while a first visit's
// loads are still out.
class TestRootSections : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    // How often each factory was called.
    int linkInfoServices = 0;
    int squareServices = 0;
    int assetsStores = 0;
    int historyStores = 0;

    RootDependencies dependencies()
    {
        RootDependencies d = env->scriptedDependencies();
        const auto count = [](int &counter, auto factory) {
            return [&counter, factory](auto... services) {
                ++counter;
                return factory(services...);
            };
        };
        d.linkInfoService = count(linkInfoServices, d.linkInfoService);
        d.squareService = count(squareServices, d.squareService);
        d.assetsStore = count(assetsStores, d.assetsStore);
        d.historyStore = count(historyStores, [ledger = d.chargeLedger] {
            return std::make_unique<HistoryStore>(MockCopywritingService::create(&Clock::system()), *ledger, nullptr,
                                                  HistoryStore::kDefaultPageSize);
        });
        return d;
    }

    std::unique_ptr<RootView> makeRoot()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies());
        root->resize(1300, 820);
        root->show();
        root->activateWindow();
        QTest::qWaitForWindowActive(root.get());
        return root;
    }

    void visit(RootView &root, AppSection section)
    {
        const int key = int(AppSections::all().indexOf(section));
        QTest::keyClick(&root, Qt::Key(Qt::Key_1 + key), Qt::ControlModifier);
        QCOMPARE(root.selection(), section);
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<RootTestEnvironment>(&Clock::system(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &Clock::system());
        QTRY_VERIFY(appState->isReady());
        linkInfoServices = squareServices = assetsStores = historyStores = 0;
    }

    void cleanup()
    {
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        appState.reset();
        env.reset();
    }

    // The signed-in window on the dashboard makes none of them; each
    // section's first visit makes its stores once, and they load what the
    // section shows; later visits find the same stores with their state.
    void sectionStoresAreMadeOnTheirFirstVisit()
    {
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        QCOMPARE(linkInfoServices, 0);
        QCOMPARE(squareServices, 0);
        QCOMPARE(assetsStores, 0);
        QCOMPARE(historyStores, 0);

        visit(*root, AppSection::Copywriting);
        QCOMPARE(linkInfoServices, 1);
        QCOMPARE(squareServices, 1);
        QCOMPARE(historyStores, 1);
        QCOMPARE(assetsStores, 0);
        HistoryStore *history = &root->history();

        visit(*root, AppSection::Assets);
        QCOMPARE(assetsStores, 1);
        QTRY_COMPARE_WITH_TIMEOUT(root->assetsStore().accounts(), root->accountsStore().allAccounts(), tessaranTryTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!root->assetsStore().avatars().isEmpty(), tessaranTryTimeoutMs);
        root->assetsStore().setTab(AssetsTab::scene);

        visit(*root, AppSection::Video);
        QTRY_VERIFY_WITH_TIMEOUT(!root->videoLaunch().rows().isEmpty() && !root->videoLaunch().loading(), tessaranTryTimeoutMs);
        VideoLaunchStore *launch = &root->videoLaunch();

        visit(*root, AppSection::Dashboard);
        visit(*root, AppSection::Copywriting);
        visit(*root, AppSection::Assets);
        visit(*root, AppSection::Video);
        QCOMPARE(linkInfoServices, 1);
        QCOMPARE(squareServices, 1);
        QCOMPARE(historyStores, 1);
        QCOMPARE(assetsStores, 1);
        QCOMPARE(&root->history(), history);
        QCOMPARE(&root->videoLaunch(), launch);
        QCOMPARE(root->assetsStore().tab(), AssetsTab::scene);
    }

    // A route into a section not visited yet (the notification panel's
    // batch board) makes the store it shows, which loads the tasks.
    void aRouteMakesTheStoreItReaches()
    {
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), tessaranTryTimeoutMs);
        root->openBatchBoard();
        QCOMPARE(root->selection(), AppSection::Video);
        QCOMPARE(root->videoTab(), VideoView::Tab::Board);
        QTRY_VERIFY_WITH_TIMEOUT(!root->videoBoard().tasks().isEmpty(), tessaranTryTimeoutMs);
    }

    void destroyedWhileAFirstVisitLoads_data()
    {
        QTest::addColumn<AppSection>("section");
        QTest::newRow("accounts") << AppSection::Accounts;
        QTest::newRow("copywriting") << AppSection::Copywriting;
        QTest::newRow("video") << AppSection::Video;
        QTest::newRow("assets") << AppSection::Assets;
    }

    // The window goes on the turn of a section's first visit, its new
    // stores' first loads still out: they end quietly.
    void destroyedWhileAFirstVisitLoads()
    {
        QFETCH(AppSection, section);
        auto root = makeRoot();
        QTRY_VERIFY_WITH_TIMEOUT(root->accountsStore().loaded(), tessaranTryTimeoutMs);
        visit(*root, section);
        root.reset();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }
};

TESSARAN_TEST_MAIN(TestRootSections)
#include "tst_rootsections.moc"
