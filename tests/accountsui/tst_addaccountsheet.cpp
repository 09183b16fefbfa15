#include "AccountsUiTestSupport.h"
#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "accountsui/AddAccountSheet.h"
#include "accountsui/BatchBenchmarkSheet.h"
#include "ui/LabelButton.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrlQuery>

namespace {

const QString kList = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString kSearch = QStringLiteral("/api/v1/platform/searchUser");
const QString kAdd = QStringLiteral("/api/v1/platform/addPlatformAccount");
const QString kBench = QStringLiteral("/api/v1/topic/getBenchmarkAccount");
const QString kMode = QStringLiteral("/api/v1/platform/setPersonaMode");

QJsonObject user(const QString &id, const QString &handle, qint64 publish = 3)
{
    return QJsonObject{{QStringLiteral("user_id"), id},       {QStringLiteral("unique_id"), handle},
                       {QStringLiteral("nick_name"), handle}, {QStringLiteral("fans_cnt"), 12345},
                       {QStringLiteral("publish_cnt"), publish}};
}

QJsonObject accountJson(quint64 id, const QString &secUserId = QString())
{
    QJsonObject a{{QStringLiteral("id"), qint64(id)},        {QStringLiteral("nickname"), QStringLiteral("号%1").arg(id)},
                  {QStringLiteral("fans_count"), 1},         {QStringLiteral("status"), 3},
                  {QStringLiteral("video_count"), 1},        {QStringLiteral("vip_expiry_time"), 0},
                  {QStringLiteral("is_vip"), false}};
    if (!secUserId.isEmpty())
        a.insert(QStringLiteral("sec_user_id"), secUserId);
    return a;
}

QString keywordOf(const TestServer::RecordedRequest &request)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded);
}

} // namespace

class TestAddAccountSheet : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPAccountsService> service;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<AccountsStore> store;
    std::unique_ptr<QWidget> window;
    QPointer<AddAccountSheet> sheet;
    QJsonArray roster;
    QHash<QString, QJsonArray> searches;
    QStringList addFailures; // user ids whose add fails with {code 1, msg "X"}
    bool holdSearch = false;
    QHash<quint64, QJsonArray> benches;

    void open(std::optional<QString> keyword = std::nullopt)
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        sheet = new AddAccountSheet(store.get(), clock.get(), false, {}, keyword, window.get());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        Settle::runPending();
    }

    void click(const QString &name)
    {
        auto *button = findByName<QAbstractButton>(sheet, name);
        QVERIFY2(button, qPrintable(name));
        button->click();
        Settle::runPending();
    }

    QStringList addedIds() const
    {
        QStringList ids;
        for (const auto &r : api->server.requestsTo(kAdd))
            ids.append(r.jsonBody().toObject().value(QStringLiteral("platform_user_id")).toString());
        return ids;
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_shared<HTTPAccountsService>(api->client);
        roster = QJsonArray{accountJson(1, QStringLiteral("u-old"))};
        searches.clear();
        addFailures.clear();
        holdSearch = false;
        benches.clear();
        api->server.setHandler([this](const TestServer::RecordedRequest &request) {
            if (request.path == kList)
                return TestServer::envelope(QJsonObject{{QStringLiteral("total"), roster.size()}, {QStringLiteral("list"), roster}});
            if (request.path == kSearch) {
                TestServer::Response r =
                    TestServer::envelope(QJsonObject{{QStringLiteral("list"), searches.value(keywordOf(request))}});
                if (holdSearch)
                    r.asHeld();
                return r;
            }
            if (request.path == kAdd) {
                const QString id = request.jsonBody().toObject().value(QStringLiteral("platform_user_id")).toString();
                if (addFailures.contains(id))
                    return TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("X"));
                return TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 99}});
            }
            if (request.path == kBench) {
                const quint64 id = QUrlQuery(QString::fromLatin1(request.rawQuery))
                                       .queryItemValue(QStringLiteral("personal_tpa_id"))
                                       .toULongLong();
                if (!benches.contains(id))
                    return TestServer::Response::make(500);
                return TestServer::envelope(QJsonObject{{QStringLiteral("list"), benches.value(id)}});
            }
            if (request.path == kMode)
                return TestServer::envelope(QJsonValue::Null);
            return TestServer::envelope(QJsonObject{{QStringLiteral("status"), 1}});
        });
        clock = std::make_unique<FakeClock>();
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList());
        awaitTask(store->load());
        api->server.clear();
    }

    void cleanup()
    {
        api->server.releaseHeld();
        Settle::runPending();
        window.reset();
        Settle::runPending();
        store.reset();
        Settle::runPending();
        service.reset();
        clock.reset();
        api.reset();
    }

    void searchPickAndAddStopsAtTheFailure()
    {
        searches.insert(QStringLiteral("a+b"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one")),
                                                          user(QStringLiteral("u2"), QStringLiteral("two"), 0),
                                                          user(QStringLiteral("u-old"), QStringLiteral("old"))});
        addFailures = {QStringLiteral("u2")};
        open(QStringLiteral("a+b"));
        QCOMPARE(findByName<QLineEdit>(sheet, "addsheet.input")->text(), QStringLiteral("a+b"));
        QCOMPARE(api->server.requestsTo(kSearch).size(), 0);
        click("addsheet.search");
        QTRY_COMPARE(sheet->results().size(), 3);
        QVERIFY(api->server.requestsTo(kSearch).first().rawQuery.contains("keyword=a%2Bb"));
        // On the roster: "已添加", not pickable.
        auto *old = findByName<LabelButton>(sheet, "addsheet.pick.u-old");
        QCOMPARE(old->text(), QStringLiteral("已添加"));
        QVERIFY(!old->isEnabled());
        auto *confirm = findByName<LabelButton>(sheet, "addsheet.confirm");
        QCOMPARE(confirm->text(), QStringLiteral("添加并开始分析 · 580 词元"));
        QVERIFY(!confirm->isEnabled());
        click("addsheet.pick.u1");
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u1")->text(), QStringLiteral("已选中"));
        click("addsheet.pick.u2");
        QCOMPARE(confirm->text(), QStringLiteral("添加 2 个 · 1160 词元 / 月"));

        const int listsBefore = int(api->server.requestsTo(kList).size());
        click("addsheet.confirm");
        QTRY_COMPARE(labelText(sheet, "addsheet.error"), QStringLiteral("X"));
        QCOMPARE(addedIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->submitting());
        Settle::runPending();
        QCOMPARE(int(api->server.requestsTo(kList).size()), listsBefore);
        // The added one stays added; confirming again sends only the rest.
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u1")->text(), QStringLiteral("已添加"));
        QCOMPARE(sheet->picked().size(), 1);
        QCOMPARE(confirm->text(), QStringLiteral("添加并开始分析 · 580 词元"));
        addFailures.clear();
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        QCOMPARE(addedIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u2")}));
        QTRY_VERIFY(int(api->server.requestsTo(kList).size()) > listsBefore);
    }

    void onlyTheNewestSearchPublishes()
    {
        searches.insert(QStringLiteral("old"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one"))});
        searches.insert(QStringLiteral("new"), QJsonArray{user(QStringLiteral("u2"), QStringLiteral("two"))});
        holdSearch = true;
        open(QStringLiteral("old"));
        click("addsheet.search");
        findByName<QLineEdit>(sheet, "addsheet.input")->setText(QStringLiteral("new"));
        click("addsheet.search");
        QVERIFY(api->server.waitForHeld(2));
        QVERIFY(sheet->searching());
        // The newer answers first, the older one after: the newer stays.
        QVERIFY(api->server.releaseHeld(1));
        QTRY_COMPARE(sheet->results().size(), 1);
        QVERIFY(!sheet->searching());
        QVERIFY(api->server.releaseHeld(0));
        Settle::runPending();
        QCOMPARE(sheet->results().first().userId, QStringLiteral("u2"));
    }

    void pastedHandlesResolveAfterThePause()
    {
        searches.insert(QStringLiteral("abc"), QJsonArray{user(QStringLiteral("u9"), QStringLiteral("abc"))});
        holdSearch = true;
        open();
        click("addsheet.tab.batch");
        auto *paste = findByName<QPlainTextEdit>(sheet, "addsheet.paste");
        paste->setPlainText(QStringLiteral("abc\n@abc\n  \n@@"));
        Settle::runPending();
        clock->advance(599);
        Settle::runPending();
        QCOMPARE(api->server.requestsTo(kSearch).size(), 0);
        clock->advance(1);
        QVERIFY(api->server.waitForHeld(1));
        QCOMPARE(labelText(sheet, "addsheet.batch.status"), QStringLiteral("一行一个抖音号 · 识别中…"));
        Settle::runPending();
        // One at a time.
        QCOMPARE(api->server.requestsTo(kSearch).size(), 1);
        api->server.releaseHeld();
        QVERIFY(api->server.waitForHeld(1));
        QCOMPARE(api->server.requestsTo(kSearch).size(), 2);
        api->server.releaseHeld();
        QTRY_VERIFY(!sheet->resolving());
        for (const auto &r : api->server.requestsTo(kSearch))
            QCOMPARE(keywordOf(r), QStringLiteral("abc"));
        // Both lines are one user: one entry, one row, the price of one.
        QCOMPARE(sheet->resolved().size(), 1);
        QCOMPARE(labelText(sheet, "addsheet.batch.status"), QStringLiteral("一行一个抖音号 · 已识别 1 个 · 重复 1 个已合并"));
        QVERIFY(findByName(sheet, "addsheet.resolved.0"));
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("addsheet.resolved.1")));
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.confirm")->text(), QStringLiteral("添加并开始分析 · 580 词元"));
        holdSearch = false;
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        QCOMPARE(addedIds(), QStringList{QStringLiteral("u9")});
    }

    void editingAgainUsesTheCache()
    {
        searches.insert(QStringLiteral("ab"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("ab"))});
        searches.insert(QStringLiteral("abc"), QJsonArray{user(QStringLiteral("u2"), QStringLiteral("abc"))});
        open();
        click("addsheet.tab.batch");
        auto *paste = findByName<QPlainTextEdit>(sheet, "addsheet.paste");
        paste->setPlainText(QStringLiteral("ab"));
        clock->advance(600);
        QTRY_COMPARE(sheet->resolved().size(), 1);
        paste->setPlainText(QStringLiteral("abc\r\nab"));
        clock->advance(300);
        paste->setPlainText(QStringLiteral("ab\r\nabc"));
        clock->advance(600);
        QTRY_COMPARE(sheet->resolved().size(), 2);
        QCOMPARE(api->server.requestsTo(kSearch).size(), 2);
        QCOMPARE(sheet->resolved().at(1).userId, QStringLiteral("u2"));
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.confirm")->text(), QStringLiteral("添加 2 个 · 1160 词元 / 月"));
    }

    void closingStopsTheLookups()
    {
        searches.insert(QStringLiteral("a"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("a"))});
        holdSearch = true;
        open();
        click("addsheet.tab.batch");
        findByName<QPlainTextEdit>(sheet, "addsheet.paste")->setPlainText(QStringLiteral("a\nb\nc"));
        clock->advance(600);
        QVERIFY(api->server.waitForHeld(1));
        sheet->reject();
        Settle::runPending();
        QVERIFY(!sheet);
        api->server.releaseHeld();
        Settle::runPending();
        QCOMPARE(api->server.requestsTo(kSearch).size(), 1);
    }

    void benchmarkSheetOffersCommonAnalysed()
    {
        roster = QJsonArray{accountJson(1), accountJson(2), accountJson(3)};
        awaitTask(store->load());
        store->toggleSelection(2);
        store->toggleSelection(1);
        auto bench = [](quint64 id, qint64 status) {
            return QJsonObject{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("nickname"), QStringLiteral("标%1").arg(id)},
                               {QStringLiteral("bench_status"), status}, {QStringLiteral("fans_count"), 12345}};
        };
        benches.insert(1, QJsonArray{bench(30, 2), bench(10, 2), bench(20, 2)});
        benches.insert(2, QJsonArray{bench(10, 2), bench(20, 1), bench(30, 2)});
        window = std::make_unique<QWidget>();
        window->show();
        QPointer<BatchBenchmarkSheet> b = new BatchBenchmarkSheet(store.get(), window.get());
        b->setAttribute(Qt::WA_DeleteOnClose);
        b->open();
        QVERIFY(b->loading());
        QTRY_VERIFY(!b->loading());
        QCOMPARE(b->candidates().size(), 2);
        QCOMPARE(b->candidates().first().id, quint64(30));
        QVERIFY(!findByName(b, "batchbenchmark.empty")->isVisible());
        auto *go = findByName<LabelButton>(b, "batchbenchmark.go");
        QCOMPARE(go->text(), QStringLiteral("给这 2 个号设对标"));
        QVERIFY(!go->isEnabled());
        findByName<QAbstractButton>(b, "batchbenchmark.source.10")->click();
        Settle::runPending();
        QCOMPARE(b->sourceId(), std::optional<quint64>(10));
        go = findByName<LabelButton>(b, "batchbenchmark.go");
        QVERIFY(go->isEnabled());
        go->click();
        QTRY_VERIFY(!b);
        const auto modes = api->server.requestsTo(kMode);
        QCOMPARE(modes.size(), 2);
        QCOMPARE(modes.at(0).jsonBody().toObject().value(QStringLiteral("tpa_id")).toInteger(), 1);
        QCOMPARE(modes.at(1).jsonBody().toObject().value(QStringLiteral("source_tpa_id")).toInteger(), 10);
    }

    // The sheet shows what it sends: its target rows, caption, count and
    // candidates follow the selection while it is open, and apply sends to
    // exactly the rows shown.
    void benchmarkSheetFollowsTheTargets()
    {
        roster = QJsonArray{accountJson(1), accountJson(2), accountJson(3)};
        awaitTask(store->load());
        store->toggleSelection(1);
        store->toggleSelection(2);
        auto bench = [](quint64 id) {
            return QJsonObject{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("nickname"), QStringLiteral("标%1").arg(id)},
                               {QStringLiteral("bench_status"), 2}};
        };
        benches.insert(1, QJsonArray{bench(10), bench(20)});
        benches.insert(2, QJsonArray{bench(10), bench(20)});
        benches.insert(3, QJsonArray{bench(20)});
        window = std::make_unique<QWidget>();
        window->show();
        QPointer<BatchBenchmarkSheet> b = new BatchBenchmarkSheet(store.get(), window.get());
        b->setAttribute(Qt::WA_DeleteOnClose);
        b->open();
        QTRY_VERIFY(!b->loading());
        const auto shown = [&]() {
            QList<quint64> ids;
            for (quint64 id : {1, 2, 3}) {
                if (b->findChild<QWidget *>(QStringLiteral("batchbenchmark.target.%1").arg(id)))
                    ids.append(id);
            }
            return ids;
        };
        QCOMPARE(shown(), (QList<quint64>{1, 2}));
        QCOMPARE(findByName<QLabel>(b, "batchbenchmark.targets.caption")->text(), QStringLiteral("设给这 2 个账号"));
        QCOMPARE(b->candidates().size(), 2);
        findByName<QAbstractButton>(b, "batchbenchmark.source.10")->click();
        Settle::runPending();
        QCOMPARE(b->sourceId(), std::optional<quint64>(10));

        // A third account joins: it is read, shown and counted; the pick it
        // does not share is dropped.
        store->toggleSelection(3);
        Settle::runPending();
        QTRY_VERIFY(!b->loading());
        QCOMPARE(shown(), (QList<quint64>{1, 2, 3}));
        QCOMPARE(findByName<QLabel>(b, "batchbenchmark.targets.caption")->text(), QStringLiteral("设给这 3 个账号"));
        QCOMPARE(findByName<LabelButton>(b, "batchbenchmark.go")->text(), QStringLiteral("给这 3 个号设对标"));
        QCOMPARE(api->server.requestsTo(kBench).size(), 3);
        QCOMPARE(b->candidates().size(), 1);
        QVERIFY(!b->sourceId());

        // One leaves again: nothing more is read.
        store->toggleSelection(1);
        Settle::runPending();
        QCOMPARE(shown(), (QList<quint64>{2, 3}));
        QCOMPARE(findByName<LabelButton>(b, "batchbenchmark.go")->text(), QStringLiteral("给这 2 个号设对标"));
        QCOMPARE(api->server.requestsTo(kBench).size(), 3);
        findByName<QAbstractButton>(b, "batchbenchmark.source.20")->click();
        Settle::runPending();
        findByName<LabelButton>(b, "batchbenchmark.go")->click();
        QTRY_VERIFY(!b);
        const auto modes = api->server.requestsTo(kMode);
        QCOMPARE(modes.size(), 2);
        QCOMPARE(modes.at(0).jsonBody().toObject().value(QStringLiteral("tpa_id")).toInteger(), 2);
        QCOMPARE(modes.at(1).jsonBody().toObject().value(QStringLiteral("tpa_id")).toInteger(), 3);
    }

    void oneFailedBenchmarkListLeavesNoCandidates()
    {
        roster = QJsonArray{accountJson(1), accountJson(2)};
        awaitTask(store->load());
        store->toggleSelectAllVisible();
        benches.insert(1, QJsonArray{QJsonObject{{QStringLiteral("id"), 30}, {QStringLiteral("nickname"), QStringLiteral("标")},
                                                 {QStringLiteral("bench_status"), 2}}});
        window = std::make_unique<QWidget>();
        window->show();
        auto *b = new BatchBenchmarkSheet(store.get(), window.get());
        b->open();
        QTRY_VERIFY(!b->loading());
        QCOMPARE(b->candidates().size(), 0);
        QVERIFY(findByName(b, "batchbenchmark.empty")->isVisible());
        QCOMPARE(api->server.requestsTo(kBench).size(), 2);
        delete b;
    }

    void benchmarkSheetDestroyedWhileLoading()
    {
        roster = QJsonArray{accountJson(1)};
        awaitTask(store->load());
        store->toggleSelection(1);
        api->server.setDefaultResponse(TestServer::Response::make(200));
        window = std::make_unique<QWidget>();
        auto *b = new BatchBenchmarkSheet(store.get(), window.get());
        QVERIFY(b->loading());
        delete b;
        Settle::runPending();
    }
};

TESSARAN_TEST_MAIN(TestAddAccountSheet)
#include "tst_addaccountsheet.moc"
