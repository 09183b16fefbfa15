/*
 * Checks the three filter menus and the loading spinner of HistoryFilterBar against a real
 * HistoryStore on a loopback server. Control runs both ways: triggering a menu entry must change
 * the filter in the store, and a change in the store, such as new accounts, loaded rows or a
 * filter set directly, must show in the menus and button labels. Entries are found by object name,
 * which ends in the account id, the type label or a fixed word.
 */
#include "accounts/TPAccount.h"
#include "client/ChargeLedger.h"
#include "client/TextClipboard.h"
#include "copywriting/HTTPCopywritingService.h"
#include "review/HistoryFilterBar.h"
#include "review/HistoryStore.h"
#include "support/LoopbackAPI.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The store's constructor takes a clipboard, but nothing in these tests copies, so the text is
// dropped.
class NullClipboard final : public TextClipboard
{
public:
    void copy(const QString &) override {}
};

TPAccount account(quint64 id, QString nickname)
{
    TPAccount a;
    a.id = id;
    a.nickname = std::move(nickname);
    return a;
}

// Reads the menu afresh on each call and keeps the order of the actions, so a comparison checks
// order as well as content. A separator without a name would show up as an empty string.
QStringList entryIds(QToolButton *button)
{
    QStringList ids;
    for (QAction *action : button->menu()->actions())
        ids.append(action->objectName());
    return ids;
}

QAction *entry(QToolButton *button, const QString &id)
{
    for (QAction *action : button->menu()->actions()) {
        if (action->objectName() == id)
            return action;
    }
    // Logs the id that was looked up, so the output tells which entry was absent.
    qWarning() << "missing entry" << id;
    return nullptr;
}

} // namespace

class TestHistoryFilterBar : public QObject
{
    Q_OBJECT

private:
    // Outlives the store, which is handed this ledger in init; members are destroyed in reverse
    // order.
    ChargeLedger ledger{QString()};
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryFilterBar> bar;

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        store = std::make_unique<HistoryStore>(std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()),
                                               ledger, std::make_shared<NullClipboard>());
        bar = std::make_unique<HistoryFilterBar>(store.get());
    }

    void cleanup()
    {
        // The bar was built on a raw pointer to the store and has to go before it. The server goes
        // last, after pending events have run.
        bar.reset();
        store.reset();
        TestMain::drainEvents();
        api.reset();
    }

    void accountMenu()
    {
        QCOMPARE(bar->accountButton()->objectName(), QStringLiteral("hist.filter.account"));
        QCOMPARE(bar->accountButton()->accessibleDescription(), QStringLiteral("全部账号"));
        // The value; the kit's menu button paints its chevron.
        QCOMPARE(bar->accountButton()->text(), QStringLiteral("全部账号"));
        QCOMPARE(bar->accountButton()->value(), QStringLiteral("全部账号"));
        // The accounts arrive after the bar was built, so its menu has to be refreshed. The second
        // id, 1152921504606846979, lies above 2^53: passed through a double it would become
        // 1152921504606846976. Its empty nickname makes the entry fall back to 账号 and the id.
        store->setAccounts({account(1, QStringLiteral("一二三四五六七八九")), account((quint64(1) << 60) + 3, QString())});
        QCOMPARE(entryIds(bar->accountButton()),
                 (QStringList{QStringLiteral("hist.filter.account.all"), QStringLiteral("hist.filter.account.1"),
                              QStringLiteral("hist.filter.account.1152921504606846979")}));
        QCOMPARE(entry(bar->accountButton(), QStringLiteral("hist.filter.account.1"))->text(),
                 QStringLiteral("一二三四五六七八九")); // entries whole
        QCOMPARE(entry(bar->accountButton(), QStringLiteral("hist.filter.account.1152921504606846979"))->text(),
                 QStringLiteral("账号1152921504606846979"));
        entry(bar->accountButton(), QStringLiteral("hist.filter.account.1"))->trigger();
        QCOMPARE(store->accountFilter(), std::optional<quint64>(1));
        // The nickname has nine characters; the button shows eight and an ellipsis, while the menu
        // entry above keeps all nine.
        QCOMPARE(bar->accountButton()->accessibleDescription(), QStringLiteral("一二三四五六七八…"));
        entry(bar->accountButton(), QStringLiteral("hist.filter.account.1152921504606846979"))->trigger();
        QCOMPARE(store->accountFilter(), std::optional<quint64>((quint64(1) << 60) + 3));
        entry(bar->accountButton(), QStringLiteral("hist.filter.account.all"))->trigger();
        QVERIFY(!store->accountFilter());

        // An id no loaded account has: the label reads all, the filter holds.
        store->setAccountFilter(99);
        // An unknown id must not be dropped, since the account list can be set again later.
        QCOMPARE(bar->accountButton()->accessibleDescription(), QStringLiteral("全部账号"));
        QCOMPARE(store->accountFilter(), std::optional<quint64>(99));
    }

    void typeAndUnusedMenus()
    {
        // With no rows loaded there are no types to offer, so only the entry for all is there.
        QCOMPARE(entryIds(bar->typeButton()), QStringList{QStringLiteral("hist.filter.type.all")});
        QCOMPARE(bar->typeButton()->accessibleDescription(), QStringLiteral("全部方式"));
        api->server.enqueue(QStringLiteral("/api/v1/oral/getOralTextList"),
                            TestServer::envelope(QJsonObject{
                                {QStringLiteral("list"),
                                 QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                                        {QStringLiteral("dedup_key"), QStringLiteral("inspire:1")}},
                                            QJsonObject{{QStringLiteral("id"), 2},
                                                        {QStringLiteral("dedup_key"), QStringLiteral("bench:2")}}}},
                                {QStringLiteral("count"), 2},
                                {QStringLiteral("index"), 1},
                                {QStringLiteral("size"), 100}}));
        // The types come from the prefixes of the loaded keys: inspire gives 想法 and bench gives
        // 对标. The menu lists 对标 first although its row came second, so it does not follow row
        // order.
        awaitTask(store->load());
        QCOMPARE(entryIds(bar->typeButton()),
                 (QStringList{QStringLiteral("hist.filter.type.all"), QStringLiteral("hist.filter.type.对标"),
                              QStringLiteral("hist.filter.type.想法")}));
        entry(bar->typeButton(), QStringLiteral("hist.filter.type.想法"))->trigger();
        // The label itself is the filter value; there is no separate code for a type.
        QCOMPARE(store->typeFilter(), std::optional<QString>(QStringLiteral("想法")));
        QCOMPARE(bar->typeButton()->accessibleDescription(), QStringLiteral("想法"));

        // Unlike the type menu, these two entries do not depend on which types the rows have.
        QCOMPARE(entryIds(bar->unusedButton()), (QStringList{QStringLiteral("hist.filter.unused.all"),
                                                             QStringLiteral("hist.filter.unused.unused")}));
        QCOMPARE(bar->unusedButton()->accessibleDescription(), QStringLiteral("全部"));
        entry(bar->unusedButton(), QStringLiteral("hist.filter.unused.unused"))->trigger();
        QVERIFY(store->unusedOnly());
        QCOMPARE(bar->unusedButton()->accessibleDescription(), QStringLiteral("只看没用过的"));
        entry(bar->unusedButton(), QStringLiteral("hist.filter.unused.all"))->trigger();
        QVERIFY(!store->unusedOnly());
        QCOMPARE(bar->unusedButton()->text(), QStringLiteral("全部"));
    }

    void spinnerWhileLoading()
    {
        // isVisible() is true only when the parents are shown too, so without this the spinner
        // would count as hidden throughout.
        bar->show();
        QWidget *spinner = bar->findChild<QWidget *>(QStringLiteral("hist.filters.loading"));
        QVERIFY(!spinner->isVisible());
        api->server.enqueue(QStringLiteral("/api/v1/oral/getOralTextList"),
                            TestServer::Response::stream(200, "application/json"));
        auto load = store->load();
        // No event loop has run since load() was called, so the store must report loading, and the
        // bar react, before the first wait for the network.
        QVERIFY(spinner->isVisible());
        QVERIFY(api->server.waitForStreams(1));
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":{"list":[],"count":0,"index":1,"size":100}})"));
        QVERIFY(api->server.finishStream());
        // Waits for the load to finish, so the spinner is checked after the loading state has
        // ended.
        awaitTask(std::move(load));
        QVERIFY(!spinner->isVisible());
    }
};

TESSARAN_TEST_MAIN(TestHistoryFilterBar)
#include "tst_historyfilterbar.moc"
