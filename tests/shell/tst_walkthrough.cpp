#include "WindowClicks.h"
#include "accountsui/AccountRowsModel.h"
#include "accountsui/AccountsView.h"
#include "assets/AssetsStore.h"
#include "client/APIClient.h"
#include "dashboard/DashboardStore.h"
#include "assets/AssetsView.h"
#include "avatars/AvatarGridView.h"
#include "board/BoardView.h"
#include "board/VideoBoardStore.h"
#include "client/KeychainTokenStore.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingView.h"
#include "dashboard/DashboardView.h"
#include "notifications/NotifyPanelHost.h"
#include "notifications/NotifyPanelView.h"
#include "notifications/NotifyStore.h"
#include "outputs/OutputStore.h"
#include "outputs/OutputView.h"
#include "scripted/MockLoginService.h"
#include "shell/AppState.h"
#include "shell/GateView.h"
#include "shell/RootView.h"
#include "shell/SettingsEntry.h"
#include "shell/SettingsView.h"
#include "shell/SidebarView.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "video/VideoView.h"
#include "accounts/AccountsStore.h"
#include "credits/BalanceCenter.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QLabel>

// One signed-in period on the scripted back-end, walked section by section
// the way a user would: sign in by the scripted QR login, the sidebar and
// the bell, then Ctrl+1…5 with each section's content, the recharge, bill
// and settings sheets, and sign-out. The program runs as the client does
// under "-uiTestMockLogin" (see main below), optionally with every scripted
// call delayed ("-uiTestMockDelayMs").
class TestWalkthrough : public QObject
{
    Q_OBJECT

private:
    static QWidget *visibleNamed(QWidget *root, const QString &name)
    {
        for (QWidget *w : root->findChildren<QWidget *>(name)) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }

    static void press(RootView *root, Qt::Key key)
    {
        QTest::keyClick(root, key, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }

    static constexpr int wait = 15000;

private Q_SLOTS:
    void walkThroughEverySection()
    {
        KeychainTokenStore::clear();
        AppState appState(QStringList{QStringLiteral("-uiTestMockLogin")}, &Clock::system());
        QTRY_VERIFY(appState.isReady());
        QVERIFY(!appState.isLoggedIn());

        QPointer<RootView> root;
        auto gate = std::make_unique<GateView>(
            appState, std::make_shared<MockLoginService>(MockLoginService::Flags{}),
            [&root](AppState &state, QWidget *parent) -> QWidget * {
                root = new RootView(state, RootDependencies::production(), parent);
                return root;
            },
            APIClient::shared(), &Clock::system());
        gate->resize(1280, 820);
        gate->show();
        QVERIFY(QTest::qWaitForWindowExposed(gate.get()));

        // Sign-in: the scripted login confirms on its own.
        QTRY_VERIFY_WITH_TIMEOUT(appState.isLoggedIn(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(root, wait);
        QCOMPARE(gate->page(), GateView::Page::SignedIn);
        root->activateWindow();

        // Sidebar: the roster count, the balance and the unread badge.
        QTRY_COMPARE_WITH_TIMEOUT(findByName(root, QStringLiteral("sidebar.accounts"))->accessibleDescription(),
                                  QStringLiteral("5"), wait);
        QTRY_COMPARE_WITH_TIMEOUT(findByName<QLabel>(root, QStringLiteral("sidebar.balance"))->text(),
                                  QStringLiteral("5,000"), wait);
        SidebarBellRow *bell = root->sidebar()->bellRow();
        QTRY_COMPARE_WITH_TIMEOUT(bell->accessibleDescription(), QStringLiteral("2"), wait);

        // The home dashboard, with its figures once the first run ends.
        QCOMPARE(root->selection(), AppSection::Dashboard);
        QVERIFY(qobject_cast<DashboardView *>(root->sectionContent()));
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), wait);

        // The bell: seven notifications, then read them all.
        clickAt(root, centreOf(bell, root));
        QVERIFY(root->notify().isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(root->notify().phase(), NotifyPhase::content(), wait);
        NotifyPanelView *panel = root->notifyHost()->panel();
        QVERIFY(panel);
        QCOMPARE(panel->rowCount(), 7);
        QTest::mouseClick(findByName(panel, QStringLiteral("notify.readAll")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(bell->accessibleDescription(), QString(), wait);
        clickAt(root, centreOf(bell, root));
        QVERIFY(!root->notify().isOpen());

        // Ctrl+2: the roster.
        press(root, Qt::Key_2);
        QCOMPARE(root->selection(), AppSection::Accounts);
        auto *accounts = qobject_cast<AccountsView *>(root->sectionContent());
        QVERIFY(accounts);
        QTRY_COMPARE_WITH_TIMEOUT(accounts->rowsModel()->rowCount(), 5, wait);

        // Ctrl+3: the copywriting section, through its four pages.
        press(root, Qt::Key_3);
        QCOMPARE(root->selection(), AppSection::Copywriting);
        auto *copy = qobject_cast<CopywritingView *>(root->sectionContent());
        QVERIFY(copy);
        QTRY_VERIFY_WITH_TIMEOUT(visibleNamed(copy, QStringLiteral("copy.page.launch")), wait);
        for (const char *page : {"review", "history", "square", "launch"}) {
            QWidget *tab = visibleNamed(copy, QStringLiteral("copy.tab.") + QLatin1String(page));
            QVERIFY2(tab, page);
            QTest::mouseClick(tab, Qt::LeftButton);
            QTRY_VERIFY2_WITH_TIMEOUT(visibleNamed(copy, QStringLiteral("copy.page.") + QLatin1String(page)), page,
                                      wait);
        }

        // Ctrl+4: the video section; the board lists the sample batch's
        // tasks and the outputs tab its videos.
        press(root, Qt::Key_4);
        QCOMPARE(root->selection(), AppSection::Video);
        root->setVideoTab(VideoView::Tab::Board);
        auto *video = qobject_cast<VideoView *>(root->sectionContent());
        QVERIFY(video);
        QTRY_VERIFY_WITH_TIMEOUT(video->findChild<BoardView *>(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!root->videoBoard().tasks().isEmpty(), wait);
        // The sample batch 9001, picked as from the batch picker.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(root->videoBoard().batches().cbegin(), root->videoBoard().batches().cend(),
                                             [](const BatchItem &b) { return b.id == 9001; }),
                                 wait);
        spawn(root->videoBoard().selectBatch(9001), "walkthrough.selectBatch");
        QTRY_COMPARE_WITH_TIMEOUT(root->videoBoard().selectedBatchId(), quint64(9001), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!root->videoBoard().tasks().isEmpty(), wait);
        QVERIFY(visibleNamed(video, QStringLiteral("board.task.0")) || video->findChild<QWidget *>(QStringLiteral("board.tasks")));
        root->setVideoTab(VideoView::Tab::Output);
        QTRY_VERIFY_WITH_TIMEOUT(video->findChild<OutputView *>(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!root->outputs().items().isEmpty(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(visibleNamed(video, QStringLiteral("output.card.0")), wait);

        // Ctrl+5: the assets section: the avatar grid with the invite panel
        // beside it.
        press(root, Qt::Key_5);
        QCOMPARE(root->selection(), AppSection::Assets);
        auto *assets = qobject_cast<AssetsView *>(root->sectionContent());
        QVERIFY(assets);
        QTest::mouseClick(findByName(assets, QStringLiteral("assets.tab.avatar")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(assets->findChild<AvatarGridView *>(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(visibleNamed(assets, QStringLiteral("invite.column")), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!root->assetsStore().avatars().isEmpty(), wait);

        // Ctrl+1 again: the dashboard.
        press(root, Qt::Key_1);
        QCOMPARE(root->selection(), AppSection::Dashboard);
        QVERIFY(qobject_cast<DashboardView *>(root->sectionContent()));

        // Recharge, bill and settings sheets.
        root->openRecharge(std::nullopt);
        QVERIFY(root->rechargeSheet());
        QTRY_VERIFY_WITH_TIMEOUT(root->rechargeSheet()->isVisible(), wait);
        root->closeRecharge();
        QTRY_VERIFY(!root->rechargeSheet());
        root->openBill();
        QVERIFY(root->billSheet());
        root->billSheet()->close();
        QTRY_VERIFY(!root->billSheet());
        SettingsEntry *entry = root->sidebar()->settingsEntry();
        entry->click();
        QPointer<SettingsView> settings = entry->sheet();
        QVERIFY(settings);

        // Sign-out from the settings sheet: back to the login page, the
        // period's root view and its work gone.
        findByName<QAbstractButton>(settings, QStringLiteral("settings.logout"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!appState.isLoggedIn(), wait);
        QTRY_VERIFY(!root);
        QCOMPARE(gate->page(), GateView::Page::Login);

        // A second period in the same process: the login signs in again and
        // a new root view starts afresh on the dashboard with the launch tab;
        // the balance centre, which let the first period's balance and
        // payment service go, reads this period's balance through its own.
        QTRY_VERIFY_WITH_TIMEOUT(appState.isLoggedIn(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(root, wait);
        QCOMPARE(root->selection(), AppSection::Dashboard);
        QCOMPARE(root->videoTab(), VideoView::Tab::Launch);
        QTRY_VERIFY_WITH_TIMEOUT(BalanceCenter::shared().loaded(), wait);
        QCOMPARE(BalanceCenter::shared().service(), root->payService());
        QTRY_COMPARE_WITH_TIMEOUT(findByName(root, QStringLiteral("sidebar.accounts"))->accessibleDescription(),
                                  QStringLiteral("5"), wait);
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), wait);
        root->signOut();
        QTRY_VERIFY_WITH_TIMEOUT(!appState.isLoggedIn(), wait);
        QTRY_VERIFY(!root);
        gate.reset();
        QTRY_COMPARE_WITH_TIMEOUT(liveSpawnedTasks(), 0, wait);
    }
};

// As the client under "-uiTestMockLogin"; TESSARAN_WALKTHROUGH_DELAY_MS
// adds "-uiTestMockDelayMs".
int main(int argc, char *argv[])
{
    QTEST_SET_MAIN_SOURCE_PATH
    return TestMain::runWithLaunchFlags<TestWalkthrough>(
        argc, argv, QList<QByteArray>{"-uiTestMockLogin"} + TestMain::mockDelayFlags("TESSARAN_WALKTHROUGH_DELAY_MS"));
}

#include "tst_walkthrough.moc"
