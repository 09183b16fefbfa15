/*
 * Checks the assets section as a user meets it: tab counts, the header's filter menus and
 * subtitle, the batch-create button and the copy list. Each test builds a view over the fixture's
 * store, acts through child widgets found by object name or through the store itself, and reads
 * the result back from the widgets and the request log. Showing the view starts a full refresh, so
 * tests that count requests leave it unshown. Answers are delayed where a loading state has to be
 * observed.
 */
#include "AssetsBackend.h"

#include "assets/AssetsView.h"
#include "assets/SceneGridView.h"
#include "assets/VideoHistoryView.h"
#include "ui/Chip.h"
#include "client/Spawn.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace AssetsTest;

namespace {

// Builds one copy row, leaving out the keys that have no value. A row counts as confirmed by the
// presence of confirmed_at, not by a flag.
QJsonObject copyRow(qint64 id, const QString &title, bool confirmed, const QString &nickname)
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("text"), QStringLiteral("正文")}};
    if (!title.isEmpty())
        o.insert(QStringLiteral("title"), title);
    if (confirmed)
        o.insert(QStringLiteral("confirmed_at"), QStringLiteral("2024-01-01 08:00:00"));
    if (!nickname.isEmpty())
        o.insert(QStringLiteral("nickname"), nickname);
    return o;
}

// Reads the count from the tab button's countText property. The tab name has to match an existing
// button, since the lookup result is used directly.
QString countOf(AssetsView &view, const QString &tab)
{
    return view.findChild<QAbstractButton *>(QStringLiteral("assets.tab.") + tab)->property("countText").toString();
}

// Finds the action by object name among the menu's children, and gives null when the menu has none
// of that name. This works without opening the menu.
QAction *menuAction(QToolButton *button, const QString &name)
{
    return button->menu()->findChild<QAction *>(name);
}

} // namespace

// The assets section: counts, tabs, filters, batch-create and the copy list.
class TestAssetsView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsAfterLoadAndFailedTab()
    {
        Fixture f;
        f.backend.copyRows = std::nullopt; // the copy tab fails
        f.backend.userScenes = QJsonArray{sceneJson(1), sceneJson(2)};
        // Keeps the refresh running long enough for the polling check below to see loading()
        // become true.
        f.backend.delayMs = 150;
        AssetsView view(f.store.get(), false);
        // Building the view loads nothing, so each count starts as a dash.
        for (const QString &tab : {QStringLiteral("avatar"), QStringLiteral("copy"), QStringLiteral("video"),
                                   QStringLiteral("scene")})
            QCOMPARE(countOf(view, tab), QStringLiteral("—"));
        view.resize(1000, 600);
        view.show(); // the section appears: one full refresh
        // Wait for the start before the end: loading() is also false before the refresh begins,
        // and a wait for the end alone could pass at once.
        QTRY_VERIFY(f.store->loading());
        QTRY_VERIFY(!f.store->loading());
        // "0" means loaded and empty, a dash means not loaded. The avatar tab succeeded with no
        // rows, while the copy tab failed and keeps its dash.
        QCOMPARE(countOf(view, QStringLiteral("scene")), QStringLiteral("2"));
        QCOMPARE(countOf(view, QStringLiteral("avatar")), QStringLiteral("0"));
        QCOMPARE(countOf(view, QStringLiteral("copy")), QStringLiteral("—"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("content.assets"))->text(), QStringLiteral("数字资产"));
    }

    // Shown on the scene tab, the section still runs its full refresh: every
    // tab is read and counted, not only the gallery's scenes.
    void openingOnSceneTabRefreshesEveryTab()
    {
        Fixture f;
        f.backend.userScenes = QJsonArray{sceneJson(1)};
        f.backend.delayMs = 50;
        // Set before the view exists, so the scene gallery is the content from the first moment it
        // is shown.
        f.store->setTab(AssetsTab::scene);
        AssetsView view(f.store.get(), false);
        view.resize(1000, 600);
        view.show();
        QVERIFY(view.findChild<SceneGridView *>());
        // A gallery loading just its own scenes would also make the store busy; bulkRound() tells
        // the full refresh apart from that.
        QTRY_VERIFY(f.store->bulkRound());
        QTRY_VERIFY(!f.store->loading());
        QCOMPARE(f.store->loadedTabs(),
                 (QSet<AssetsTab>{AssetsTab::avatar, AssetsTab::copy, AssetsTab::video, AssetsTab::scene}));
        for (const QString &tab : {QStringLiteral("avatar"), QStringLiteral("copy"), QStringLiteral("video")})
            QVERIFY2(countOf(view, tab) != QStringLiteral("—"), qPrintable(tab));
        QCOMPARE(countOf(view, QStringLiteral("scene")), QStringLiteral("1"));
    }

    // "&" in a nickname shows as "&" in the account menu and on its button,
    // and marks no shortcut.
    void ampersandsShowAsTyped()
    {
        Fixture f;
        // The second name holds a double ampersand, which Qt would draw as a single one if the
        // text were passed on unescaped.
        f.store->setAccounts(accounts({{5, QStringLiteral("A&B")}, {6, QStringLiteral("甲&&乙")}}));
        AssetsView view(f.store.get(), false);
        view.resize(1000, 600);
        QToolButton *account = view.accountFilterButton();
        QAction *item = menuAction(account, QStringLiteral("assets.filter.account.5"));
        QVERIFY(item);
        // Compares what Qt would draw and not the raw text, in which a literal "&" has to be
        // doubled to be shown.
        QCOMPARE(shownWithMnemonics(item->text()), QStringLiteral("A&B"));
        QCOMPARE(item->iconText(), QStringLiteral("A&B"));
        QCOMPARE(shownWithMnemonics(menuAction(account, QStringLiteral("assets.filter.account.6"))->text()),
                 QStringLiteral("甲&&乙"));
        item->trigger();
        // Triggering the item changes the filter and the button text asynchronously, so both are
        // polled for.
        QTRY_COMPARE(f.store->accountFilter(), std::optional<quint64>(5));
        QTRY_COMPARE(shownWithMnemonics(account->text()), f.store->accountFilterLabel());
        QVERIFY(f.store->accountFilterLabel().contains(QStringLiteral("A&B")));
        QCOMPARE(account->accessibleDescription(), f.store->accountFilterLabel());
        // A button takes a shortcut from a single "&" in its text. An unescaped "A&B" would have
        // claimed Alt+B.
        QVERIFY(account->shortcut().isEmpty());
        Settle::runPending();
    }

    void tabsLoadNothingAndFiltersShow()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}, {2, QStringLiteral("小李")}}));
        // Everything is loaded before the view is built and the log is then cleared, so any
        // request counted later was caused by a click in this test.
        awaitTask(f.store->refreshAll());
        AssetsView view(f.store.get(), false);
        view.resize(1000, 600);
        f.api->server.clear();
        QToolButton *account = view.accountFilterButton();
        QToolButton *status = view.statusFilterButton();

        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("assets.tab.copy")), Qt::LeftButton);
        QCOMPARE(f.store->tab(), AssetsTab::copy);
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("assets.copy")));
        // isHidden() rather than isVisible(): the window is not shown, so isVisible() would be
        // false for the visible filter too.
        QVERIFY(!account->isHidden());
        QVERIFY(status->isHidden());
        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("assets.tab.video")), Qt::LeftButton);
        QVERIFY(qobject_cast<VideoHistoryView *>(view.tabContent()));
        QVERIFY(!status->isHidden());
        QCOMPARE(status->accessibleDescription(), QStringLiteral("全部状态"));
        // The status filter acts on rows already loaded. Together with the tab clicks it must
        // leave the request count at zero.
        menuAction(status, QStringLiteral("vh.filter.status.settlePending"))->trigger();
        QCOMPARE(f.store->statusFilter(), VideoStatusFilter::settlePending);
        QCOMPARE(status->accessibleDescription(), QStringLiteral("待充值"));
        QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("assets.tab.avatar")), Qt::LeftButton);
        // Lets queued work run first, so that a zero count does not merely mean the requests had
        // not been sent yet.
        Settle::runPending();
        QCOMPARE(f.api->server.requestCount(), 0);

        // Account menu: all, then one item per account.
        QCOMPARE(account->menu()->actions().size(), 3);
        QVERIFY(menuAction(account, QStringLiteral("assets.filter.account.all")));
        QCOMPARE(menuAction(account, QStringLiteral("assets.filter.account.2"))->text(), QStringLiteral("小李"));
        QCOMPARE(account->accessibleDescription(), f.store->accountFilterLabel());
        // The same account twice reloads the copy tab once; "all" while all reloads nothing.
        menuAction(account, QStringLiteral("assets.filter.account.all"))->trigger();
        // Choosing "all" while it is already active must not reload. Pending work is run before
        // the count for the same reason as above.
        Settle::runPending();
        QCOMPARE(f.count(kCopy), 0);
        menuAction(account, QStringLiteral("assets.filter.account.1"))->trigger();
        menuAction(account, QStringLiteral("assets.filter.account.1"))->trigger();
        QTRY_COMPARE(f.count(kCopy), 1);
        // The reload is over: nothing runs that could ask again.
        QVERIFY(Settle::waitForSpawnedTasks());
        QTRY_COMPARE(f.api->server.openCount(), 0);
        QCOMPARE(f.count(kCopy), 1);
        QCOMPARE(f.store->accountFilter(), std::optional<quint64>(1));

        // On the scene tab the account menu goes and the subtitle comes.
        f.store->setTab(AssetsTab::scene);
        // The tab was changed on the store, not by a click, and the header has already followed
        // when setTab returns.
        QVERIFY(account->isHidden());
        auto *subtitle = view.findChild<QLabel *>(QStringLiteral("assets.header.subtitle"));
        QVERIFY(!subtitle->isHidden());
        QCOMPARE(subtitle->toolTip(), QStringLiteral("场景 = 数字人「在哪说」的背景图 · 恒出竖版"));
        QVERIFY(qobject_cast<SceneGridView *>(view.tabContent()));
    }

    void narrowSceneHeader()
    {
        Fixture f;
        f.store->setTab(AssetsTab::scene);
        AssetsView view(f.store.get(), false);
        auto *subtitle = view.findChild<QLabel *>(QStringLiteral("assets.header.subtitle"));
        const QString full = QStringLiteral("场景 = 数字人「在哪说」的背景图 · 恒出竖版");
        view.resize(1400, 600);
        view.show();
        // The header text depends on the real width, so the window has to be on screen before its
        // text is checked.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(subtitle->text(), full);
        view.resize(780, 600);
        // 0x2026 is the ellipsis character. The shortening follows the resize, hence the polling;
        // the tooltip and the accessible description keep the full sentence for a user who sees
        // the cut one.
        QTRY_VERIFY(subtitle->text().endsWith(QChar(0x2026)));
        QCOMPARE(subtitle->toolTip(), full);
        QCOMPARE(subtitle->accessibleDescription(), full);
        // Other tabs keep their header whatever the width.
        f.store->setTab(AssetsTab::copy);
        QVERIFY(subtitle->isHidden());
    }

    // The button leads to the avatar tab and asks for focus there. The request is a counter and
    // not a flag, so a second click with the tab already open still registers: the tick goes from
    // 1 to 2.
    void batchCreate()
    {
        Fixture f;
        AssetsView view(f.store.get(), false);
        f.store->setTab(AssetsTab::scene);
        auto *button = view.findChild<QAbstractButton *>(QStringLiteral("assets.batchCreate"));
        QCOMPARE(button->text(), QStringLiteral("+ 批量建数字人"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(f.store->tab(), AssetsTab::avatar);
        QCOMPARE(f.store->inviteFocusTick(), 1);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(f.store->tab(), AssetsTab::avatar);
        QCOMPARE(f.store->inviteFocusTick(), 2);
    }

    void copyList()
    {
        Fixture f;
        // The first title looks like markup to prove that it is shown literally. The second row
        // has no title, confirmation or nickname and exercises the fallbacks.
        f.backend.copyRows = QJsonArray{copyRow(1, QStringLiteral("<b>标题</b>"), true, QStringLiteral("小王")),
                                        copyRow(2, QString(), false, QString())};
        // Differs from the two rows on purpose, so the tab's count shows which of the two numbers
        // it uses.
        f.backend.copyCount = 9;
        f.backend.delayMs = 200;
        f.store->setTab(AssetsTab::copy);
        AssetsView view(f.store.get(), false);
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY(f.store->loading());
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("assets.copy.empty"))->text(), QStringLiteral("载入中…"));
        QTRY_VERIFY(!f.store->loading());
        QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("assets.copy.row.1")));
        auto *title = view.findChild<QLabel *>(QStringLiteral("assets.copy.row.1.title"));
        QCOMPARE(title->text(), QStringLiteral("<b>标题</b>"));
        // QLabel's default format detects markup by itself and would have rendered the title in
        // bold.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(view.findChild<Chip *>(QStringLiteral("assets.copy.row.1.confirmed"))->text(), QStringLiteral("已确定"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("assets.copy.row.2.title"))->text(), QStringLiteral("未命名"));
        QVERIFY(!view.findChild<Chip *>(QStringLiteral("assets.copy.row.2.confirmed")));
        // The nickname label exists even without a nickname and is empty, whereas the confirmed
        // chip is not created at all.
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("assets.copy.row.2.nickname"))->text(), QString());
        QCOMPARE(countOf(view, QStringLiteral("copy")), QStringLiteral("9")); // the reported total

        // The same label serves both states: it read "loading" during the first load and now has
        // to say that there are no copies.
        f.backend.copyRows = QJsonArray();
        f.backend.delayMs = 0;
        awaitTask(f.store->loadCopyRows());
        QTRY_COMPARE(view.findChild<QLabel *>(QStringLiteral("assets.copy.empty"))->text(), QStringLiteral("还没有文案资产"));
    }

    void preparesBeforeRefreshAndLeavesCleanly()
    {
        Fixture f;
        f.backend.delayMs = 300;
        int prepared = 0;
        // The lambda holds references, which suits it because the body reaches co_return without
        // suspending. That statement is also what makes it a coroutine.
        auto prepare = [&prepared, &f]() -> QCoro::Task<void> {
            ++prepared;
            f.store->setAccounts(accounts({{5, QStringLiteral("五")}}));
            co_return;
        };
        // On the heap, so that the test can destroy the view in the middle of the refresh.
        auto *view = new AssetsView(f.store.get(), false, nullptr, prepare);
        view->show();
        QTRY_VERIFY(f.store->loading());
        // By the time the store is loading, the preparation has run exactly once and its account
        // is already in place.
        QCOMPARE(prepared, 1);
        QCOMPARE(f.store->accounts().size(), 1);
        // Leaving stops the refresh; the view goes while requests are out.
        delete view;
        // The store stops loading as soon as the view is deleted, although the server still holds
        // the answers back for 300 ms.
        QVERIFY(!f.store->loading());
        QTRY_COMPARE(liveSpawnedTasks(), 0);
        Settle::runPending();
        // Answers to the abandoned refresh must not mark a tab as loaded, otherwise its count
        // would show data from a round that was cut off.
        QVERIFY(f.store->loadedTabs().isEmpty());
    }
};

TESSARAN_TEST_MAIN(TestAssetsView)
#include "tst_assetsview.moc"
