/*
 * Tests HistoryStore in two halves. The first loads pages from a loopback server and checks what
 * is asked for, what is kept after a failure, a cancel or a second call, and what happens when the
 * store is destroyed midway. The second covers the rules that turn rows into what the user sees:
 * source labels, filters, colors, times, counts and notices, many of them static functions that
 * need no server. The last test turns a history row into a ReviewStore with one card. Row, account
 * and JSON helpers supply the input, and a recording clipboard shows what was copied.
 */
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "client/ChargeLedger.h"
#include "client/DSColor.h"
#include "client/Spawn.h"
#include "client/TextClipboard.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/HTTPCopywritingService.h"
#include "review/HistoryStore.h"
#include "review/ReviewStore.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace {

const QString kList = QStringLiteral("/api/v1/oral/getOralTextList");

// Keeps every copied text in order, so a test can tell a copy that did not happen from a copy of
// an empty string.
class RecordingClipboard final : public TextClipboard
{
public:
    void copy(const QString &text) override { copied.append(text); }
    QStringList copied;
};

// The defaults describe a plain row: account 1, an empty source key and no task that used it.
// Nickname, times and type stay unset, and tests fill in only what they are about.
HistoryRow row(quint64 id, quint64 tpaId = 1, QString key = QString(), quint64 used = 0)
{
    HistoryRow r;
    r.id = id;
    r.tpaId = tpaId;
    r.title = QStringLiteral("标题%1").arg(id);
    r.text = QStringLiteral("正文");
    r.dedupKey = std::move(key);
    r.usedTaskId = used;
    return r;
}

TPAccount account(quint64 id, QString nickname)
{
    TPAccount a;
    a.id = id;
    a.nickname = std::move(nickname);
    return a;
}

// The cast picks one QJsonValue constructor; there is none for quint64, and the call would be
// ambiguous. The row carries no dedup_key.
QJsonObject jsonRow(quint64 id)
{
    return QJsonObject{{QStringLiteral("id"), qint64(id)},
                       {QStringLiteral("title"), QStringLiteral("t")},
                       {QStringLiteral("text"), QStringLiteral("x")},
                       {QStringLiteral("tpa_id"), 1}};
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private:
    // Must outlive the stores made from it. makeReviewSeed also compares its address, so it is one
    // object for the whole class.
    ChargeLedger ledger{QString()};
    std::unique_ptr<LoopbackAPI> api;
    // Shared with the store, so a test can read what was copied through its own pointer.
    std::shared_ptr<RecordingClipboard> clipboard;
    std::unique_ptr<HistoryStore> store;

private Q_SLOTS:
    // Runs before each test function and each data row, so filters, notices and loaded rows always
    // start fresh.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        clipboard = std::make_shared<RecordingClipboard>();
        store = std::make_unique<HistoryStore>(std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()),
                                               ledger, clipboard);
    }

    void cleanup()
    {
        // Destroying the store first lets unfinished work wind down in the event run below, while
        // the client it uses still exists.
        store.reset();
        TestMain::drainEvents();
        api.reset();
    }

    void loadAsksForTheFirstPage()
    {
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{
                                       {QStringLiteral("list"), QJsonArray{jsonRow(1), jsonRow(2)}},
                                       {QStringLiteral("count"), 250},
                                       {QStringLiteral("index"), 1},
                                       {QStringLiteral("size"), 100}}));
        store->setUnusedOnly(true);
        // Id 7 is not among the rows that come back, so the expansion must survive without its
        // row.
        store->toggleExpanded(7);
        awaitTask(store->load());
        // The unused filter is on, yet the request carries only neutral values: account 0, no
        // types, an empty title. Filtering is done on the loaded rows and not by the server. Pages
        // are counted from 1.
        QCOMPARE(api->only(kList).jsonBody().toObject(),
                 (QJsonObject{{QStringLiteral("tpa_id"), 0},
                              {QStringLiteral("index"), 1},
                              {QStringLiteral("size"), 100},
                              {QStringLiteral("types"), QJsonArray()},
                              {QStringLiteral("has_video"), 0},
                              {QStringLiteral("title"), QString()}}));
        QCOMPARE(store->rows().size(), 2);
        // The total is the server's count, 250, and not the number of rows received, 2.
        QCOMPARE(store->total(), std::optional<qint64>(250));
        QVERIFY(!store->loading());
        QVERIFY(store->unusedOnly()); // filters and expansion survive loads
        QVERIFY(store->expandedIds().contains(7));
    }

    void pageLongerThanAskedIsCut()
    {
        QJsonArray list;
        // The ids run from 1 in list order, so the last id kept shows where the list was cut.
        for (quint64 id = 1; id <= 400; ++id)
            list.append(jsonRow(id));
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), list},
                                                                    {QStringLiteral("count"), 400},
                                                                    {QStringLiteral("index"), 1},
                                                                    {QStringLiteral("size"), 100}}));
        awaitTask(store->load());
        QCOMPARE(store->rows().size(), store->pageSize());
        // Proves that the front of the list is kept: with a page of 100 rows, the last one has id
        // 100.
        QCOMPARE(store->rows().last().id, quint64(store->pageSize()));
    }

    void failureShowsTheUserText_data()
    {
        // A positive code is sent inside a normal envelope with its message. -1 is only this
        // table's mark for a plain HTTP 500, which has no message to pass on, so the general
        // network text is expected.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("business") << 1 << QStringLiteral("列表忙") << QStringLiteral("列表忙");
        QTest::newRow("http") << -1 << QString() << QStringLiteral("网络异常,请重试");
    }
    void failureShowsTheUserText()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // One good load comes first, so that there is a row the failure could wrongly remove.
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{jsonRow(1)}},
                                                                    {QStringLiteral("count"), 1},
                                                                    {QStringLiteral("index"), 1},
                                                                    {QStringLiteral("size"), 100}}));
        awaitTask(store->load());
        if (code > 0)
            api->server.enqueue(kList, TestServer::envelope(QJsonValue::Null, code, message));
        else
            api->server.enqueue(kList, TestServer::Response::make(500, "x"));
        awaitTask(store->load());
        QCOMPARE(store->errorMsg(), std::optional<QString>(expected));
        QCOMPARE(store->rows().size(), 1); // kept
        QVERIFY(!store->loading());
    }

    void cancelledLoadKeepsTheError()
    {
        // Leaves an error in the store for the cancelled load to preserve.
        api->server.enqueue(kList, TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("旧错误")));
        awaitTask(store->load());
        api->server.enqueue(kList, TestServer::Response::stream(200, "application/json"));
        const CancelToken token;
        auto running = store->load(token);
        QVERIFY(api->server.waitForStreams(1));
        // Makes sure the cancel hits a load that is really under way; cancelling before the
        // request went out would test another path.
        QVERIFY(store->loading());
        token.cancel();
        awaitTask(std::move(running));
        // A cancel is neither success nor failure. The old error must still be there at the end,
        // so a load may not discard it for good just by starting.
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("旧错误")));
        QVERIFY(!store->loading());
    }

    // While one load runs, another call must finish without a request of its own and without
    // disturbing the first.
    void secondLoadIsIgnored()
    {
        api->server.enqueue(kList, TestServer::Response::stream(200, "application/json"));
        auto first = store->load();
        QVERIFY(api->server.waitForStreams(1));
        awaitTask(store->load()); // returns at once
        // Gives a stray second request time to reach the server; counting right away could pass
        // too early.
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kList).size(), 1);
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":{"list":[],"count":0,"index":1,"size":100}})"));
        QVERIFY(api->server.finishStream());
        awaitTask(std::move(first));
        QCOMPARE(api->server.requestsTo(kList).size(), 1);
    }

    void destroyedWhileLoading()
    {
        api->server.enqueue(kList, TestServer::Response::stream(200, "application/json"));
        // The test keeps no handle to this load, so the store can be destroyed while it runs.
        spawn(store->load(), "test.load");
        QVERIFY(api->server.waitForStreams(1));
        store.reset();
        TestMain::drainEvents();
        // The server has not finished its answer, so the stream can only end from the client's
        // side. The close arrives through the event loop, hence the polling. The reset in cleanup
        // then finds a null pointer, which does nothing.
        QTRY_COMPARE(api->server.streamCount(), 0);
    }

    void sourceLabel_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        // The part of the key before the colon decides the label, and item and link share one.
        // What matches no prefix, an empty key included, counts as 随机写.
        QTest::newRow("item") << QStringLiteral("item:1") << QStringLiteral("复刻");
        QTest::newRow("link") << QStringLiteral("link:abc") << QStringLiteral("复刻");
        QTest::newRow("bench") << QStringLiteral("bench:42") << QStringLiteral("对标");
        QTest::newRow("inspire") << QStringLiteral("inspire:3") << QStringLiteral("想法");
        QTest::newRow("goods") << QStringLiteral("goods:9") << QStringLiteral("带货");
        QTest::newRow("empty") << QString() << QStringLiteral("随机写");
        // Prefixes are case-sensitive, and the next row shows that the colon is part of the match.
        QTest::newRow("upper case") << QStringLiteral("ITEM:1") << QStringLiteral("随机写");
        QTest::newRow("no colon") << QStringLiteral("item1") << QStringLiteral("随机写");
    }
    void sourceLabel()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QCOMPARE(HistoryStore::sourceLabel(key), label);
    }

    void filterRows_data()
    {
        QTest::addColumn<std::optional<quint64>>("account");
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<bool>("unused");
        QTest::addColumn<QList<quint64>>("ids");
        // Filters that are set must all hold, and an unset one lets every row through. In the list
        // below, rows 3 and 4 belong to account 2, rows 1 and 3 are 复刻, and only row 3 has been
        // used.
        QTest::newRow("none") << std::optional<quint64>() << std::optional<QString>() << false
                              << QList<quint64>{1, 2, 3, 4, 5};
        QTest::newRow("account") << std::optional<quint64>(2) << std::optional<QString>() << false
                                 << QList<quint64>{3, 4};
        QTest::newRow("replicate") << std::optional<quint64>() << std::optional<QString>(QStringLiteral("复刻"))
                                   << false << QList<quint64>{1, 3};
        QTest::newRow("unused") << std::optional<quint64>() << std::optional<QString>() << true
                                << QList<quint64>{1, 2, 4, 5};
        // Account 2 and 复刻 leave only row 3, which the unused filter then removes because task 77
        // used it.
        QTest::newRow("all three") << std::optional<quint64>(2) << std::optional<QString>(QStringLiteral("复刻"))
                                   << true << QList<quint64>{};
        // An account that no row has gives an empty list; the filter is not ignored.
        QTest::newRow("unknown account") << std::optional<quint64>(9) << std::optional<QString>() << false
                                         << QList<quint64>{};
    }
    void filterRows()
    {
        QFETCH(std::optional<quint64>, account);
        QFETCH(std::optional<QString>, type);
        QFETCH(bool, unused);
        QFETCH(QList<quint64>, ids);
        HistoryRow five = row(5, 3, QStringLiteral("bench:1"), 0);
        five.hasVideo = 1; // unused is about the task, not the video
        const QList<HistoryRow> rows{row(1, 1, QStringLiteral("item:1")), row(2, 1, QStringLiteral("goods:2")),
                                     row(3, 2, QStringLiteral("link:3"), 77), row(4, 2), five};
        QList<quint64> kept;
        // The order of the input has to be kept too, as the ids are compared as a list.
        for (const HistoryRow &r : HistoryStore::filterRows(rows, account, type, unused))
            kept.append(r.id);
        QCOMPARE(kept, ids);
    }

    void accountFilterLabel_data()
    {
        QTest::addColumn<std::optional<quint64>>("filter");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << std::optional<quint64>() << QStringLiteral("全部账号");
        QTest::newRow("short") << std::optional<quint64>(1) << QStringLiteral("小号");
        // Eight characters is the limit: a name of exactly eight gets no ellipsis, and the ninth
        // character brings one.
        QTest::newRow("eight whole") << std::optional<quint64>(2) << QStringLiteral("一二三四五六七八");
        QTest::newRow("nine cut") << std::optional<quint64>(3) << QStringLiteral("一二三四五六七八…");
        // The family emoji is the eighth visible character. It takes 8 UTF-16 units, so a cut at
        // eight units would split it after its first code unit.
        QTest::newRow("emoji kept whole") << std::optional<quint64>(4)
                                          << QStringLiteral("一二三四五六七👨‍👩‍👧…");
        QTest::newRow("empty nickname") << std::optional<quint64>(5) << QStringLiteral("账号5");
        // The label falls back to the text for all accounts although the filter is still set.
        QTest::newRow("unknown id") << std::optional<quint64>(99) << QStringLiteral("全部账号");
    }
    void accountFilterLabel()
    {
        QFETCH(std::optional<quint64>, filter);
        QFETCH(QString, label);
        store->setAccounts({account(1, QStringLiteral("小号")), account(2, QStringLiteral("一二三四五六七八")),
                            account(3, QStringLiteral("一二三四五六七八九")),
                            account(4, QStringLiteral("一二三四五六七👨‍👩‍👧八九")), account(5, QString())});
        store->setAccountFilter(filter);
        QCOMPARE(store->accountFilterLabel(), label);
        // Reading the label must not reset the filter, even when the label shows all accounts.
        QCOMPARE(store->accountFilter(), filter); // an unknown id stays in force
    }

    void typeOptions()
    {
        // Options come from loaded rows alone; the entry for all types is not part of this list.
        QCOMPARE(store->typeOptions(), QStringList());
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{
                                       {QStringLiteral("list"),
                                        QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                                               {QStringLiteral("text"), QStringLiteral("a")},
                                                               {QStringLiteral("dedup_key"), QStringLiteral("inspire:1")}},
                                                   QJsonObject{{QStringLiteral("id"), 2},
                                                               {QStringLiteral("text"), QStringLiteral("b")},
                                                               {QStringLiteral("dedup_key"), QStringLiteral("bench:1")}}}},
                                       {QStringLiteral("count"), 2},
                                       {QStringLiteral("index"), 1},
                                       {QStringLiteral("size"), 100}}));
        awaitTask(store->load());
        // 对标 comes first although the 想法 row was sent first, so the result does not depend on row
        // order.
        QCOMPARE(store->typeOptions(), (QStringList{QStringLiteral("对标"), QStringLiteral("想法")}));
    }

    void videoActionState_data()
    {
        QTest::addColumn<quint64>("used");
        QTest::addColumn<std::optional<SubscriptionStatus>>("sub");
        QTest::addColumn<int>("state");
        // The dates are compared with the fixed now of 2026-07-01: one end date lies after it and
        // the other before it.
        const SubscriptionStatus running{1, QStringLiteral("2026-12-31")};
        const SubscriptionStatus ended{1, QStringLiteral("2026-06-01")};
        const SubscriptionStatus stopped{2, QStringLiteral("2026-12-31")};
        // State 0 is a fresh copy, 1 one that a task has used, and 2 one whose subscription has
        // ended or does not have status 1.
        QTest::newRow("fresh") << quint64(0) << std::optional(running) << 0;
        QTest::newRow("used") << quint64(5) << std::optional(running) << 1;
        QTest::newRow("ended") << quint64(0) << std::optional(ended) << 2;
        // The subscription outranks the used mark, so this gives 2 and not 1.
        QTest::newRow("ended and used") << quint64(5) << std::optional(ended) << 2;
        QTest::newRow("status 2") << quint64(0) << std::optional(stopped) << 2;
        // An account without a known status is not treated as ended; the result stays 0.
        QTest::newRow("no status") << quint64(0) << std::optional<SubscriptionStatus>() << 0;
    }
    void videoActionState()
    {
        QFETCH(quint64, used);
        QFETCH(std::optional<SubscriptionStatus>, sub);
        QFETCH(int, state);
        QHash<quint64, SubscriptionStatus> subs;
        // The row belongs to account 1, so the status has to be stored under that key. Without one
        // the map stays empty.
        if (sub)
            subs.insert(1, *sub);
        // Passing the time in keeps the result the same on whatever day the test runs.
        const QDateTime now(QDate(2026, 7, 1), QTime(12, 0));
        QCOMPARE(HistoryStore::videoActionState(row(1, 1, QString(), used), subs, now), state);
    }

    void chipColors_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("fg");
        QTest::addColumn<QColor>("bg");
        QTest::newRow("used") << QStringLiteral("已出片") << DSColor::successDeep() << DSColor::successTint();
        // 复刻 and 对标 share one pair of colors on purpose of the table: a change to either has to be
        // made here as well.
        QTest::newRow("replicate") << QStringLiteral("复刻") << DSColor::brandDeep() << DSColor::brandSoft();
        QTest::newRow("bench") << QStringLiteral("对标") << DSColor::brandDeep() << DSColor::brandSoft();
        QTest::newRow("idea") << QStringLiteral("想法") << DSColor::warningDeep() << DSColor::warningTint();
        QTest::newRow("random") << QStringLiteral("随机写") << QColor(0x3C, 0x6E, 0x8F) << QColor(0xE4, 0xEF, 0xFF);
        // The goods label gets the muted ink on light gray, unlike the other source labels.
        QTest::newRow("goods") << QStringLiteral("带货") << DSColor::inkTertiary() << QColor(242, 242, 247);
    }
    void chipColors()
    {
        QFETCH(QString, label);
        QFETCH(QColor, fg);
        QFETCH(QColor, bg);
        const auto [f, b] = HistoryStore::chipColors(label);
        QCOMPARE(f, fg);
        QCOMPARE(b, bg);
    }

    void timeText_data()
    {
        QTest::addColumn<std::optional<QString>>("iso");
        QTest::addColumn<std::optional<QString>>("expected");
        // The expected text is worked out in the machine's own time zone, so the test does not
        // depend on where it runs. 09:00 at +08:00 and 01:00 UTC are the same moment, and the
        // first three rows all name it.
        const QString local = QDateTime(QDate(2026, 7, 11), QTime(1, 0), Qt::UTC)
                                  .toLocalTime()
                                  .toString(QStringLiteral("MM-dd HH:mm"));
        QTest::newRow("zone") << std::optional<QString>(QStringLiteral("2026-07-11T09:00:00+08:00"))
                              << std::optional<QString>(local);
        QTest::newRow("fraction") << std::optional<QString>(QStringLiteral("2026-07-11T09:00:00.250+08:00"))
                                  << std::optional<QString>(local);
        QTest::newRow("utc") << std::optional<QString>(QStringLiteral("2026-07-11T01:00:00Z"))
                             << std::optional<QString>(local);
        // Without an offset the moment is not known, so there is no text at all instead of a guess
        // at local time.
        QTest::newRow("no zone") << std::optional<QString>(QStringLiteral("2026-07-11T09:00:00"))
                                 << std::optional<QString>();
        QTest::newRow("date only") << std::optional<QString>(QStringLiteral("2026-07-11")) << std::optional<QString>();
        QTest::newRow("garbage") << std::optional<QString>(QStringLiteral("昨天")) << std::optional<QString>();
        // An empty string and an absent value give the same result, so callers need not tell them
        // apart.
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>();
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
        // The whole string has to match; even one trailing newline after a valid time is refused.
        QTest::newRow("trailing newline") << std::optional<QString>(QStringLiteral("2026-07-11T01:00:00Z\n"))
                                          << std::optional<QString>();
    }
    void timeText()
    {
        QFETCH(std::optional<QString>, iso);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(HistoryStore::timeText(iso), expected);
    }

    void metaLine()
    {
        HistoryRow r = row(1);
        r.nickname = QStringLiteral("号一");
        // 13 characters at 7 a second is 1.86, rounded up to 2 seconds.
        r.text = QString(13, u'字');
        // The creation time cannot be read, so the line has to fall back to the confirmation time.
        r.createdAt = QStringLiteral("not a time");
        r.confirmedAt = QStringLiteral("2026-07-11T01:00:00Z");
        const QString when = *HistoryStore::timeText(r.confirmedAt);
        QCOMPARE(HistoryStore::metaLine(r), QStringLiteral("号一 · ") + when + QStringLiteral(" · 13 字 · 约 2 秒"));
        HistoryRow empty = row(2);
        empty.text.clear();
        // Missing parts go together with their separator, so the line starts at the count. The
        // closing note appears because the row has neither a confirmation nor a task.
        QCOMPARE(HistoryStore::metaLine(empty), QStringLiteral("0 字 · 约 0 秒 · 审核时未选中"));
        // A task that used the copy is enough to drop the note, even though the confirmation is
        // still absent.
        empty.usedTaskId = 3;
        QCOMPARE(HistoryStore::metaLine(empty), QStringLiteral("0 字 · 约 0 秒"));
    }

    void footerText_data()
    {
        QTest::addColumn<int>("filtered");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<bool>("filtering");
        QTest::addColumn<QString>("counts");
        // 100 rows are loaded out of 250, so both numbers are shown.
        QTest::newRow("more") << 100 << 100 << std::optional<qint64>(250) << false
                              << QStringLiteral("已加载 100 条 · 共 250 条");
        // The number that passed the filter goes in front; the loaded number still counts rows
        // before filtering.
        QTest::newRow("filtered") << 3 << 100 << std::optional<qint64>(250) << true
                                  << QStringLiteral("筛出 3 条 / 已加载 100 条 · 共 250 条");
        // Once everything is loaded the two numbers are equal, and the total alone is enough.
        QTest::newRow("all") << 40 << 40 << std::optional<qint64>(40) << false << QStringLiteral("共 40 条");
        // Without a total from the server, only the loaded count can be stated.
        QTest::newRow("no total") << 7 << 7 << std::optional<qint64>() << false << QStringLiteral("已加载 7 条");
    }
    void footerText()
    {
        QFETCH(int, filtered);
        QFETCH(int, loaded);
        QFETCH(std::optional<qint64>, total);
        QFETCH(bool, filtering);
        QFETCH(QString, counts);
        // The hint at the end is the same in every case, so the table lists only the changing
        // front part.
        QCOMPARE(HistoryStore::footerText(filtered, loaded, total, filtering),
                 counts + QStringLiteral(" · 点行内标题可展开全文 · 与数字资产「文案」是同一份数据,这里是文案板块的入口"));
    }

    void copyText()
    {
        HistoryRow r = row(1);
        // The emoji takes two UTF-16 units, so the string has a size of 5; the notice must say 4,
        // the characters a reader sees.
        r.text = QStringLiteral("复制👍我");
        store->copyText(r);
        QCOMPARE(clipboard->copied, QStringList{QStringLiteral("复制👍我")});
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("文案已复制(4 字)")));
        r.text.clear();
        store->copyText(r);
        // The empty text must not reach the clipboard, so the earlier copy is still the only one.
        // The notice does change, to say why nothing was copied.
        QCOMPARE(clipboard->copied.size(), 1);
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("这条文案是空的,没有可复制的内容")));
        store->clearNotice();
        QVERIFY(!store->notice());
    }

    void makeReviewSeed_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<qint64>>("type");
        QTest::addColumn<std::optional<QString>>("confirmedAt");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("confirmed");
        // The confirmation here is a bare date, which timeText would refuse. A non-empty value is
        // enough to mark the card as confirmed.
        QTest::newRow("titled") << std::optional<QString>(QStringLiteral("好标题")) << std::optional<qint64>(3)
                                << std::optional<QString>(QStringLiteral("2026-01-01")) << QStringLiteral("好标题")
                                << true;
        // An absent title gives the general label, while the next row shows that an empty title
        // stays empty. The same row shows that an empty confirmation does not count as one.
        QTest::newRow("untitled") << std::optional<QString>() << std::optional<qint64>() << std::optional<QString>()
                                  << QStringLiteral("历史文案") << false;
        QTest::newRow("empty confirmation") << std::optional<QString>(QString()) << std::optional<qint64>(2)
                                            << std::optional<QString>(QString()) << QString() << false;
    }
    void makeReviewSeed()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<qint64>, type);
        QFETCH(std::optional<QString>, confirmedAt);
        QFETCH(QString, label);
        QFETCH(bool, confirmed);
        // An id of 2^60 + 1 shows any narrowing on the way into the card, since neither a 32-bit
        // integer nor a double can hold it exactly.
        HistoryRow r = row((quint64(1) << 60) + 1, 7);
        r.title = title;
        r.type = type;
        r.confirmedAt = confirmedAt;
        r.nickname = QStringLiteral("号七");
        // The seed is made for account 7, so that account is loaded before it is asked for.
        store->setAccounts({account(7, QStringLiteral("号七"))});
        const auto seed = store->makeReviewSeed(r);
        QCOMPARE(seed->groups().size(), 1);
        const ReviewStore::Group &group = seed->groups().at(0);
        // The seed needs no generation run: its single group is ready from the start.
        QCOMPARE(group.state, ReviewStore::GroupState::ready());
        QCOMPARE(group.sourceLabel, label);
        QCOMPARE(group.accountName, QStringLiteral("号七"));
        QCOMPARE(group.tpaId, quint64(7));
        QCOMPARE(group.cards.size(), 1);
        // The card keeps the row's own values. A title that is absent stays absent here, although
        // the group above is labelled with the general text.
        QCOMPARE(group.cards.at(0).copy, (OralCopy{r.id, title, r.text, type, confirmedAt}));
        QCOMPARE(group.cards.at(0).confirmed, confirmed);
        // The row's one-copy stores go with their sheets; the refine rounds
        // whose answer was lost are kept by the user's ledger for the next one.
        const auto next = store->makeReviewSeed(r);
        // Compared by address, because an equal copy would not carry charges from one seed to the
        // next.
        QCOMPARE(&seed->chargeLedger(), &ledger);
        QCOMPARE(&next->chargeLedger(), &ledger);
        const GenJob job = HistoryStore::seedJob(r);
        // An absent type becomes 1 in the job's request, while the card above still holds no type.
        // For the untitled row that means 1 here and an empty optional there.
        QCOMPARE(job.request.genType, int(type.value_or(1)));
        QCOMPARE(job.request.tpaId, quint64(7));
        QCOMPARE(job.status, GenJob::Status::done);
    }
};

// The test class is declared in a .cpp, so the moc output for its Q_OBJECT has to be included
// below, after the class is complete.
TESSARAN_TEST_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
