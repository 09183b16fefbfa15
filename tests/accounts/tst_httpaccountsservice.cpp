/*
 * Pins what HTTPAccountsService puts on the wire and how it reads the answers, by running it
 * against a loopback server. A test queues an answer for a path, awaits one service call, and then
 * compares the recorded request and the decoded result or the APIError thrown. Paths with no
 * queued answer get a success envelope with an empty object. One test puts an AccountsStore on top
 * of the service to check how many status reads are open at once.
 */
#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

// QTest keeps data columns in QVariant, so the optional has to be a known metatype before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Items = QList<std::pair<QString, QString>>;

// Sorting makes the comparison independent of the order of the parameters. The pairs come decoded,
// so the percent-encoding has to be checked apart, on rawQuery.
Items queryItems(const TestServer::RecordedRequest &request)
{
    return sortedQueryItems(request.rawQuery);
}

// Pairs sort by key and then by value. An expected list that gains a keyword after page and
// page_size needs this to match the order queryItems returns.
Items sorted(Items items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// There is no sec_user_id here, so the list tests also show that an account decodes without one.
QJsonObject accountJson(quint64 id)
{
    return QJsonObject{{QStringLiteral("id"), qint64(id)},        {QStringLiteral("nickname"), QStringLiteral("n")},
                       {QStringLiteral("fans_count"), 1},         {QStringLiteral("status"), 3},
                       {QStringLiteral("video_count"), 2},        {QStringLiteral("vip_expiry_time"), 0},
                       {QStringLiteral("is_vip"), false}};
}

// Only the avatar varies. The other values are all different, so a field sent under the wrong key
// shows up in the body comparison.
SearchedUser searchedUser(std::optional<QString> avatar)
{
    SearchedUser u;
    u.userId = QStringLiteral("sec_n1");
    u.uniqueId = QStringLiteral("weekendcook");
    u.nickName = QStringLiteral("周末厨房小当家");
    u.avatarUrl = std::move(avatar);
    u.fansCnt = 84000;
    u.publishCnt = 214;
    return u;
}

// The paths are written out as literals, so a path changed in the service makes the lookups here
// fail.
const QString kList = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString kSearch = QStringLiteral("/api/v1/platform/searchUser");
const QString kAdd = QStringLiteral("/api/v1/platform/addPlatformAccount");
const QString kRenew = QStringLiteral("/api/v1/platform/renewSubscription");
const QString kStatus = QStringLiteral("/api/v1/platform/subscriptionStatus");
const QString kMode = QStringLiteral("/api/v1/platform/setPersonaMode");
const QString kBorrow = QStringLiteral("/api/v1/platform/borrowPersona");
const QString kBenchList = QStringLiteral("/api/v1/topic/getBenchmarkAccount");
const QString kBenchAdd = QStringLiteral("/api/v1/topic/addBenchmarkAccount");
const QString kBenchDelete = QStringLiteral("/api/v1/topic/deleteBenchmarkAccount");

} // namespace

class TestHTTPAccountsService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    // The service was built on the client inside api, so it has to go first; cleanup resets them
    // in that order.
    std::unique_ptr<HTTPAccountsService> service;

    static QJsonObject body(const TestServer::RecordedRequest &request)
    {
        return request.jsonBody().toObject();
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_unique<HTTPAccountsService>(api->client);
        // Lets a call whose answer does not matter succeed without queuing one. The body tests use
        // it, and so does the second step of addBenchmarkUser.
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{}));
    }

    void cleanup()
    {
        service.reset();
        api.reset();
    }

    void listAccountsQuery_data()
    {
        QTest::addColumn<std::optional<QString>>("keyword");
        QTest::addColumn<Items>("items");
        QTest::addColumn<QByteArray>("keywordRaw"); // how the keyword goes on the wire; empty: not sent
        const Items base{{QStringLiteral("page"), QStringLiteral("1")}, {QStringLiteral("page_size"), QStringLiteral("200")}};
        QTest::newRow("no keyword") << std::optional<QString>() << base << QByteArray();
        // An optional that holds an empty text is treated like no optional: the parameter is left
        // out, not sent empty.
        QTest::newRow("empty keyword") << std::optional<QString>(QString()) << base << QByteArray();
        // A blank is not empty, so it is sent untrimmed, and as %20 rather than a plus sign.
        QTest::newRow("one blank") << std::optional<QString>(QStringLiteral(" "))
                                   << sorted(base + Items{{QStringLiteral("keyword"), QStringLiteral(" ")}}) << QByteArray("keyword=%20");
        // A bare plus in a query is often read as a space, so it has to go out as %2B. The Chinese
        // character becomes its three UTF-8 bytes, E9 9D A2.
        QTest::newRow("plus and CJK") << std::optional<QString>(QStringLiteral("a+面"))
                                      << sorted(base + Items{{QStringLiteral("keyword"), QStringLiteral("a+面")}})
                                      << QByteArray("keyword=a%2B%E9%9D%A2");
    }

    void listAccountsQuery()
    {
        QFETCH(std::optional<QString>, keyword);
        QFETCH(Items, items);
        QFETCH(QByteArray, keywordRaw);
        // total says 9 but the list has two rows; the result follows the rows.
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{{QStringLiteral("total"), 9},
                                                               {QStringLiteral("list"), QJsonArray{accountJson(7), accountJson(8)}}}));
        const QList<TPAccount> accounts = await(service->listAccounts(keyword));
        QCOMPARE(accounts.size(), 2);
        QCOMPARE(accounts.at(1).id, quint64(8));
        const auto request = api->only(kList);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(queryItems(request), items);
        if (!keywordRaw.isEmpty())
            QVERIFY(request.rawQuery.contains(keywordRaw));
        QCOMPARE(request.header("X-Price-Epoch"), QByteArray("10"));
        // The token goes out bare, with no scheme word before it.
        QCOMPARE(request.header("Authorization"), QByteArray("tok"));
    }

    void listWithoutTotalAndBadAccount()
    {
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{accountJson(1)}}}));
        QCOMPARE(await(service->listAccounts(std::nullopt)).size(), 1);

        QJsonObject bad = accountJson(2);
        // is_vip has to be a JSON boolean, and the number 1 is not taken for true. One bad account
        // fails the whole list; it is not skipped with the good one kept.
        bad.insert(QStringLiteral("is_vip"), 1);
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{accountJson(1), bad}}}));
        const auto error = expectThrowsAPIError(service->listAccounts(std::nullopt));
        QVERIFY(error);
        QVERIFY(error->isDecode());
    }

    void listKeepsNoMoreThanItsPage()
    {
        QJsonArray list;
        // The server sends 500 rows although the request asks for a page_size of 200. The service
        // keeps the first 200 in order, so the last id is 200.
        for (quint64 id = 1; id <= 500; ++id)
            list.append(accountJson(id));
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}}));
        const QList<TPAccount> accounts = await(service->listAccounts(std::nullopt));
        QCOMPARE(accounts.size(), 200);
        QCOMPARE(accounts.last().id, quint64(200));
    }

    void errorsPassUnchanged()
    {
        // The body is not an envelope, but the HTTP status decides first: the error is of the http
        // kind with 503, not a decode error.
        api->server.enqueue(kStatus, TestServer::Response::make(503, "down"));
        auto error = expectThrowsAPIError(service->fetchSubscriptionStatus(3));
        QVERIFY(error && error->isHttp());
        QCOMPARE(error->status(), 503);

        // A non-zero code in the envelope becomes a business error, and the server's code and text
        // reach the caller unaltered.
        api->server.enqueue(kBorrow, TestServer::envelope(QJsonValue(), 1002, QStringLiteral("对标号不存在")));
        error = expectThrowsAPIError(service->borrowPersona(1, 2));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->code(), qint64(1002));
        QCOMPARE(error->msg(), QStringLiteral("对标号不存在"));
    }

    void searchUsersSendsKeywordEvenWhenEmpty()
    {
        // The user in this answer has no avatar field, and the entry still decodes.
        api->server.enqueue(kSearch, TestServer::envelope(QJsonObject{
                                     {QStringLiteral("list"),
                                      QJsonArray{QJsonObject{{QStringLiteral("user_id"), QStringLiteral("u1")},
                                                             {QStringLiteral("unique_id"), QStringLiteral("h1")},
                                                             {QStringLiteral("nick_name"), QStringLiteral("n1")},
                                                             {QStringLiteral("fans_cnt"), 5},
                                                             {QStringLiteral("publish_cnt"), 6}}}}}));
        const auto users = await(service->searchUsers(QString()));
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().userId, QStringLiteral("u1"));
        const auto request = api->only(kSearch);
        QCOMPARE(queryItems(request), (Items{{QStringLiteral("keyword"), QString()}}));
        // Unlike listAccounts, a search sends its keyword even when it is empty, as a key with an
        // equals sign and no value.
        QCOMPARE(request.rawQuery, QByteArray("keyword="));
    }

    void addAccountBody_data()
    {
        QTest::addColumn<std::optional<QString>>("avatar");
        QTest::addColumn<QString>("sentAvatar");
        QTest::newRow("with avatar") << std::optional<QString>(QStringLiteral("https://img.example/u.png"))
                                     << QStringLiteral("https://img.example/u.png");
        // A user without an avatar is sent with an empty string, so the key is always present in
        // the body.
        QTest::newRow("without avatar") << std::optional<QString>() << QString();
    }

    void addAccountBody()
    {
        QFETCH(std::optional<QString>, avatar);
        QFETCH(QString, sentAvatar);
        await(service->addAccount(searchedUser(avatar)));
        const auto request = api->only(kAdd);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject sent = body(request);
        // Whole objects are compared, so a missing or an extra key fails the test. uniqueId and
        // publishCnt are not part of the body.
        QCOMPARE(sent, (QJsonObject{{QStringLiteral("platform_code"), QStringLiteral("douyin")},
                                    {QStringLiteral("platform_user_id"), QStringLiteral("sec_n1")},
                                    {QStringLiteral("nickname"), QStringLiteral("周末厨房小当家")},
                                    {QStringLiteral("avatar"), sentAvatar},
                                    {QStringLiteral("fans_count"), 84000},
                                    {QStringLiteral("need_relation"), true}}));
        // Checks the JSON types as well: the avatar has to be text and not null, and the fan count
        // a number and not quoted digits.
        QVERIFY(sent.value(QStringLiteral("avatar")).isString());
        QVERIFY(sent.value(QStringLiteral("fans_count")).isDouble());
    }

    void renewBody_data()
    {
        QTest::addColumn<std::optional<QString>>("requestId");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("with request id") << std::optional<QString>(QStringLiteral("5f0c7f2e-1b2a-4c3d-9e8f-0a1b2c3d4e5f"))
                                         << QJsonObject{{QStringLiteral("tpa_id"), 42},
                                                        {QStringLiteral("request_id"), QStringLiteral("5f0c7f2e-1b2a-4c3d-9e8f-0a1b2c3d4e5f")}};
        // An empty request id is left out like a missing one, so the server does not see a blank
        // id.
        QTest::newRow("empty request id") << std::optional<QString>(QString()) << QJsonObject{{QStringLiteral("tpa_id"), 42}};
        QTest::newRow("no request id") << std::optional<QString>() << QJsonObject{{QStringLiteral("tpa_id"), 42}};
    }

    void renewBody()
    {
        QFETCH(std::optional<QString>, requestId);
        QFETCH(QJsonObject, expected);
        api->server.enqueue(kRenew, TestServer::envelope(QJsonObject{{QStringLiteral("expires_at"), QStringLiteral("2024-08-01")},
                                                                {QStringLiteral("replayed"), true}}));
        const RenewResult result = await(service->renewSubscription(42, requestId));
        QCOMPARE(result.expiresAt, std::optional<QString>(QStringLiteral("2024-08-01")));
        // The answer says replayed is true, so a result that kept a default of false would fail
        // here.
        QVERIFY(result.replayed);
        QCOMPARE(body(api->only(kRenew)), expected);
    }

    void renewWithoutDataIsDecodeError()
    {
        // Success with null data is an error for this call, because a RenewResult has to be read
        // from the data. The operations that return nothing accept the same envelope.
        api->server.enqueue(kRenew, TestServer::envelope(QJsonValue()));
        const auto error = expectThrowsAPIError(service->renewSubscription(42, QStringLiteral("r")));
        QVERIFY(error && error->isDecode());
    }

    void benchmarkLists()
    {
        // The same answer shape serves both list calls: listBenchmarks returns just the rows,
        // while listPersonaBenchmarks also reports bench_free.
        const QJsonObject page{{QStringLiteral("list"),
                                QJsonArray{QJsonObject{{QStringLiteral("id"), 901}, {QStringLiteral("nickname"), QStringLiteral("a")}}}},
                               {QStringLiteral("bench_free"), true}};
        api->server.enqueue(kBenchList, TestServer::envelope(page));
        const auto list = await(service->listBenchmarks(18));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().id, quint64(901));
        QCOMPARE(queryItems(api->only(kBenchList)), (Items{{QStringLiteral("personal_tpa_id"), QStringLiteral("18")}}));

        // Drops the first request from the record, so the later lookup on the same path finds the
        // second call's request alone.
        api->server.clear();
        api->server.enqueue(kBenchList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{}}}));
        const BenchPage persona = await(service->listPersonaBenchmarks(18));
        QVERIFY(persona.list.isEmpty());
        // bench_free is missing from the second answer and is read as false.
        QVERIFY(!persona.benchFree);
        QCOMPARE(queryItems(api->only(kBenchList)), (Items{{QStringLiteral("personal_tpa_id"), QStringLiteral("18")}}));
    }

    void addBenchmarkUserTwoSteps()
    {
        // This id is 2^53 + 1, the first whole number a double cannot hold; passed through a
        // double it would become 9007199254740992. It shows whether step 1's id stays an integer
        // on its way into step 2.
        api->server.enqueue(kAdd, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 9007199254740993LL}}));
        await(service->addBenchmarkUser(18, searchedUser(std::nullopt)));
        // The add request of this route carries light_mode where addAccount sends need_relation;
        // the other keys are the same.
        QCOMPARE(body(api->only(kAdd)), (QJsonObject{{QStringLiteral("platform_code"), QStringLiteral("douyin")},
                                               {QStringLiteral("platform_user_id"), QStringLiteral("sec_n1")},
                                               {QStringLiteral("nickname"), QStringLiteral("周末厨房小当家")},
                                               {QStringLiteral("avatar"), QString()},
                                               {QStringLiteral("fans_count"), 84000},
                                               {QStringLiteral("light_mode"), true}}));
        const auto step2 = api->only(kBenchAdd);
        // The id of step 1 goes on as a whole JSON number.
        QVERIFY(step2.body.contains("\"bench_tpa_id\":9007199254740993"));
        QCOMPARE(body(step2).value(QStringLiteral("personal_tpa_id")).toInteger(), qint64(18));
        // The order matters because step 2 needs the id that step 1 returns.
        QVERIFY(api->server.requests().at(0).path == kAdd);
    }

    void addBenchmarkUserStopsAfterFailedStep1()
    {
        api->server.enqueue(kAdd, TestServer::envelope(QJsonValue(), 3001, QStringLiteral("账号不存在")));
        const auto error = expectThrowsAPIError(service->addBenchmarkUser(18, searchedUser(std::nullopt)));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->code(), qint64(3001));
        // Without an id from step 1 there is nothing to link, so the second request must not go
        // out.
        QVERIFY(api->server.requestsTo(kBenchAdd).isEmpty());
    }

    void addBenchmarkUserStep2Failure()
    {
        api->server.enqueue(kAdd, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 77}}));
        api->server.enqueue(kBenchAdd, TestServer::envelope(QJsonValue(), 3002, QStringLiteral("已达上限")));
        const auto error = expectThrowsAPIError(service->addBenchmarkUser(18, searchedUser(std::nullopt)));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->msg(), QStringLiteral("已达上限"));
        // Two requests in all: after a failed step 2 there is no retry and no request to undo the
        // account added in step 1.
        QCOMPARE(api->server.requests().size(), 2);
    }

    void postBodies_data()
    {
        // op picks the call in the switch of postBodies; the numbers have no meaning outside this
        // test.
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("addBenchmark") << 0 << kBenchAdd
                                      << QJsonObject{{QStringLiteral("personal_tpa_id"), 5}, {QStringLiteral("bench_tpa_id"), 901}};
        QTest::newRow("deleteBenchmark") << 1 << kBenchDelete
                                         << QJsonObject{{QStringLiteral("personal_tpa_id"), 5}, {QStringLiteral("bench_tpa_id"), 901}};
        QTest::newRow("setPersonaMode with source")
            << 2 << kMode << QJsonObject{{QStringLiteral("tpa_id"), 5}, {QStringLiteral("mode"), 2}, {QStringLiteral("source_tpa_id"), 901}};
        // A missing source is sent as the number 0. The key is not left out, unlike the empty
        // request id of a renewal.
        QTest::newRow("setPersonaMode without source")
            << 3 << kMode << QJsonObject{{QStringLiteral("tpa_id"), 5}, {QStringLiteral("mode"), 0}, {QStringLiteral("source_tpa_id"), 0}};
        QTest::newRow("borrowPersona") << 4 << kBorrow
                                       << QJsonObject{{QStringLiteral("my_tpa_id"), 5}, {QStringLiteral("bench_tpa_id"), 901}};
    }

    void postBodies()
    {
        QFETCH(int, op);
        QFETCH(QString, path);
        QFETCH(QJsonObject, expected);
        // The two ids, 5 and 901, differ in every call that takes both, so swapped arguments would
        // show in the body.
        switch (op) {
        case 0: await(service->addBenchmark(5, 901)); break;
        case 1: await(service->deleteBenchmark(5, 901)); break;
        case 2: await(service->setPersonaMode(5, 2, 901)); break;
        case 3: await(service->setPersonaMode(5, 0, std::nullopt)); break;
        case 4: await(service->borrowPersona(5, 901)); break;
        }
        const auto request = api->only(path);
        QCOMPARE(request.method, QByteArray("POST"));
        const QJsonObject sent = body(request);
        QCOMPARE(sent, expected);
        // Ids have to travel as JSON numbers; isDouble is true for whole numbers too and false for
        // quoted ones.
        for (auto it = sent.begin(); it != sent.end(); ++it)
            QVERIFY2(it.value().isDouble(), qPrintable(it.key()));
    }

    void voidOperationsIgnoreData()
    {
        // Only the envelope code is examined: no data, or any data, is success.
        api->server.enqueue(kBorrow, TestServer::envelope(QJsonValue()));
        // Null data is fine here because the call has no result to decode.
        await(service->borrowPersona(1, 2));
        api->server.enqueue(kBorrow, TestServer::envelope(QJsonValue(QStringLiteral("ok"))));
        await(service->borrowPersona(1, 2));
        QCOMPARE(api->server.requestsTo(kBorrow).size(), 2);
    }

    void storeKeepsTenStatusReadsOnTheWire()
    {
        QJsonArray list;
        // 25 accounts give 25 status reads, more than twice the limit of ten, so the queue has to
        // refill several times.
        for (int id = 1; id <= 25; ++id)
            list.append(accountJson(quint64(id)));
        // Status reads are held so that they pile up on the server, while the list is answered at
        // once so that the load can get to them. list is captured by reference and has to live
        // until the load has finished.
        api->server.setHandler([&list](const TestServer::RecordedRequest &request) {
            if (request.path == kStatus)
                return TestServer::envelope(QJsonObject{{QStringLiteral("status"), 1}}).asHeld();
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}});
        });
        // The store takes a shared pointer, so it gets a service of its own rather than the
        // fixture's.
        auto shared = std::make_shared<HTTPAccountsService>(api->client);
        AccountsStore store(shared, &api->clock, QStringList());
        auto loading = store.load();
        // Ten reads reach the server side by side, and no more.
        QVERIFY(api->server.waitForHeld(10));
        // Waiting until nothing moves gives an eleventh read the time to arrive if the limit were
        // not kept. Without this, the count of ten could just mean that the check came early.
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.heldCount(), 10);
        int released = 0;
        // Answers are released one by one. While reads are queued, a finished one makes room for
        // the next: 10 are open at first, the other 15 follow one at a time, and the last releases
        // drain the wire.
        while (released < 25) {
            QVERIFY(api->server.waitForHeld(1));
            QVERIFY(api->server.heldCount() <= 10);
            api->server.releaseHeld(0);
            ++released;
        }
        await(std::move(loading));
        QCOMPARE(store.subStatus().size(), 25);
        // The peak over the whole load, which also covers the moments between the checks in the
        // loop.
        QCOMPARE(api->server.maxConcurrentOpen(), 10);
    }

    void subscriptionStatusIsLenient()
    {
        // status comes as text instead of a number and is read as 0, without an error, and
        // expires_at beside it is still taken. The account list is stricter: a wrong type there
        // fails the call.
        api->server.enqueue(kStatus, TestServer::envelope(QJsonObject{{QStringLiteral("status"), QStringLiteral("1")},
                                                                 {QStringLiteral("expires_at"), QStringLiteral("2024-09-01")}}));
        // The largest 64-bit unsigned value. Passed through a signed integer it would appear in
        // the query as -1, so the full digits show that the id stays unsigned.
        const SubscriptionStatus status = await(service->fetchSubscriptionStatus(18446744073709551615ULL));
        QCOMPARE(status.status, qint64(0));
        QCOMPARE(status.expiresAt, std::optional<QString>(QStringLiteral("2024-09-01")));
        QCOMPARE(queryItems(api->only(kStatus)), (Items{{QStringLiteral("tpa_id"), QStringLiteral("18446744073709551615")}}));
    }
};

TESSARAN_TEST_MAIN(TestHTTPAccountsService)
#include "tst_httpaccountsservice.moc"
