/*
 * Checks the HTTP square service against a loopback server: the requests it sends for tags, pages
 * and previews, how it decodes the answers, and which APIError a failure becomes. A test queues an
 * answer for a path, awaits the service call and then inspects the result and the recorded
 * request. The server, its client and the service are made new for each test, with "tok" as the
 * token.
 */
#include "client/Graphemes.h"
#include "square/SquareService.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

const QString kTags = QStringLiteral("/api/v1/douyin/getBillboardTagList");
const QString kPage = QStringLiteral("/api/v1/douyin/getVideoListByTag");
const QString kPreview = QStringLiteral("/api/v1/video/reference/preview");

// A row with the keys a page answer needs, texts "x" and numbers 1. The decode tests spoil one key
// at a time, so a failure there comes from that key alone.
QJsonObject videoJson(const QString &id)
{
    QJsonObject o;
    for (const char *key : {"item_title", "item_cover_url", "nick_name", "avatar_url", "item_url"})
        o.insert(QLatin1String(key), QStringLiteral("x"));
    for (const char *key : {"item_duration", "fans_cnt", "publish_time", "media_type", "play_cnt", "like_cnt",
                            "play_count", "digg_count", "comment_count", "share_count", "collect_count"})
        o.insert(QLatin1String(key), 1);
    o.insert(QStringLiteral("item_id"), id);
    return o;
}

} // namespace

class TestHTTPSquareService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HTTPSquareService> service;

    // Returns the query as sent, still percent-encoded, so that callers can check the order and
    // the encoding of its items as well as their values.
    QByteArray pageQueryOf(QList<qint64> subTags, const QString &keyword, bool withTotal = true)
    {
        api->server.clear();
        // The data is a bare empty array, not an object with a list. Only the request matters to
        // the callers.
        api->server.enqueue(kPage, TestServer::envelope(QJsonArray{}));
        await(service->fetchPage(72, 1, 20, 1002, 0, subTags, keyword, withTotal));
        return api->only(kPage).rawQuery;
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_unique<HTTPSquareService>(api->client);
    }

    void cleanup()
    {
        // The service was made from api's client, so it goes first.
        service.reset();
        api.reset();
        // Wake-ups queued by the teardown (the reporter's flush) run now.
        Settle::drain();
    }

    void tagsThenPageInOrderWithAuthorizationOnly()
    {
        const QJsonArray tags{QJsonObject{{QStringLiteral("label"), QStringLiteral("美食")},
                                          {QStringLiteral("value"), 10},
                                          {QStringLiteral("children"),
                                           QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("探店")},
                                                                  {QStringLiteral("value"), 11},
                                                                  {QStringLiteral("count"), 3}}}}}};
        api->server.enqueue(kTags, TestServer::envelope(tags));
        api->server.enqueue(kPage, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{videoJson("a")}},
                                                                    {QStringLiteral("total"), 1}}));
        const QList<TagNode> got = await(service->fetchTags());
        QCOMPARE(got.size(), 1);
        // value(0) gives a default node if the children are missing, so the comparison fails
        // instead of reading past the end.
        QCOMPARE(got[0].children.value(0).count, 3);
        const SquareVideoPage page = await(service->fetchPage(72, 1, 20, 1002, 0, {}, QString(), true));
        QCOMPARE(page.rows.size(), 1);
        QCOMPARE(page.total, std::optional<qint64>(1));

        const auto requests = api->server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, kTags);
        // The tag request carries this header while the page request below must not; that
        // difference is what the test is named for.
        QCOMPARE(requests[0].header("X-Price-Epoch"), QByteArray("10"));
        QCOMPARE(requests[1].path, kPage);
        QCOMPARE(requests[1].method, QByteArray("GET"));
        // Compared as raw bytes, so the order of the items is fixed too. A root tag of 0 is still
        // sent, while empty sub tags and an empty keyword leave no item behind.
        QCOMPARE(requests[1].rawQuery,
                 QByteArray("date=72&page=1&page_size=20&sub_type=1002&root_tag=0&skip_detail=0&with_total=1"));
        QCOMPARE(requests[1].header("Authorization"), QByteArray("tok"));
        QVERIFY(!requests[1].hasHeader("X-Price-Epoch"));
    }

    void pageWithoutTokenSendsEmptyAuthorization()
    {
        api->token.reset();
        pageQueryOf({}, QString());
        const auto request = api->only(kPage);
        // Presence is checked apart from the value, so an empty header cannot be mistaken for an
        // absent one.
        QVERIFY(request.hasHeader("Authorization"));
        QCOMPARE(request.header("Authorization"), QByteArray(""));
    }

    void pageQueryItems_data()
    {
        QTest::addColumn<QList<qint64>>("subTags");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("withTotal");
        // Despite its name this column holds the whole expected query, the common head included.
        QTest::addColumn<QByteArray>("tail");
        const QByteArray head = "date=72&page=1&page_size=20&sub_type=1002&root_tag=0&skip_detail=0";
        // Sub tags repeat the key and keep the caller's order: 5 stays before 3.
        QTest::newRow("sub tags in order") << QList<qint64>{5, 3} << QString() << true
                                           << head + "&sub_tag=5&sub_tag=3&with_total=1";
        // The spaces and the line break around the word are dropped before encoding; the two
        // characters left make six UTF-8 bytes, each percent-encoded.
        QTest::newRow("trimmed keyword") << QList<qint64>{} << QStringLiteral("  火锅 \n") << true
                                         << head + "&keyword=%E7%81%AB%E9%94%85&with_total=1";
        // A bare plus in a query is often read as a space, so it has to travel as %2B. Without a
        // total the with_total item is left out, not sent as 0.
        QTest::newRow("plus encoded") << QList<qint64>{} << QStringLiteral("a+b") << false << head + "&keyword=a%2Bb";
        // A keyword of white space alone is treated as none: no empty keyword item is sent.
        QTest::newRow("blank keyword") << QList<qint64>{} << QStringLiteral(" \t\n ") << true << head + "&with_total=1";
        QTest::newRow("no total") << QList<qint64>{7} << QString() << false << head + "&sub_tag=7";
    }

    void pageQueryItems()
    {
        QFETCH(QList<qint64>, subTags);
        QFETCH(QString, keyword);
        QFETCH(bool, withTotal);
        QFETCH(QByteArray, tail);
        QCOMPARE(pageQueryOf(subTags, keyword, withTotal), tail);
    }

    // The limit counts characters as a reader sees them, not UTF-16 units. The emoji is one
    // character but 8 units, so the 40 characters take 47 units and the 32 kept take 39. A cut at
    // 32 units would keep only 25 characters.
    void longKeywordCutTo32Characters()
    {
        // 40 characters, one of them a family emoji of several scalars.
        QString word = QStringLiteral("👨‍👩‍👧");
        // Adds 39 letters, from b on and starting again at a after z, to make 40 characters with
        // the emoji.
        for (int i = 1; i < 40; ++i)
            word += QChar(u'a' + i % 26);
        const QByteArray raw = pageQueryOf({}, word);
        const auto items = sortedQueryItems(raw);
        QString sent;
        // Without a keyword item sent stays empty and the count below fails.
        for (const auto &[name, value] : items) {
            if (name == QStringLiteral("keyword"))
                sent = value;
        }
        QCOMPARE(graphemeCount(word), 40);
        QCOMPARE(graphemeCount(sent), 32);
        QVERIFY(sent.startsWith(QStringLiteral("👨‍👩‍👧")));
        // The cut keeps the start of the word: the emoji and the 31 letters after it.
        QCOMPARE(sent, word.left(QStringLiteral("👨‍👩‍👧").size() + 31));
    }

    // A refusal comes either as an HTTP status or as a code inside a 200 envelope. In the 401 row
    // the code is not used.
    void pageRefusalsKeepTokenAndReportNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("code");
        QTest::newRow("401") << 401 << qint64(0);
        QTest::newRow("4001") << 200 << qint64(4001);
        QTest::newRow("code 1 token") << 200 << qint64(1);
    }

    // A refused page is an error for its caller alone: the sign-out handler is not called, the
    // token stays and the reporter has nothing pending, even though the message speaks of an
    // expired token.
    void pageRefusalsKeepTokenAndReportNothing()
    {
        QFETCH(int, status);
        QFETCH(qint64, code);
        bool signedOut = false;
        api->client.onUnauthorized = [&signedOut](const QString &) { signedOut = true; };
        if (status != 200)
            api->server.enqueue(kPage, TestServer::json(status, QJsonObject{}));
        else
            api->server.enqueue(kPage, TestServer::envelope(QJsonValue(), code, QStringLiteral("令牌已过期")));
        const auto error = expectThrowsAPIError(service->fetchPage(72, 1, 20, 1002, 0, {}, QString(), true));
        // Checked first, because the comparisons below dereference it.
        QVERIFY(error);
        if (status != 200)
            QCOMPARE(*error, APIError::http(status));
        else
            QCOMPARE(*error, APIError::business(code, QStringLiteral("令牌已过期")));
        QVERIFY(!signedOut);
        QCOMPARE(api->token, std::optional<QString>(QStringLiteral("tok")));
        QVERIFY(api->reporter.pending().isEmpty());
    }

    // The rows use both shapes of data, an object with a list and a bare array, so the strictness
    // holds for either.
    void pageDecodeFailures_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QJsonObject missing = videoJson("a");
        missing.remove(QStringLiteral("collect_count"));
        QJsonObject asText = videoJson("a");
        asText.insert(QStringLiteral("play_count"), QStringLiteral("5"));
        QJsonObject null = videoJson("a");
        null.insert(QStringLiteral("item_url"), QJsonValue::Null);
        QJsonObject fraction = videoJson("a");
        fraction.insert(QStringLiteral("fans_cnt"), 1.5);
        // The sound row "b" comes first: one bad row fails the whole answer and is not skipped.
        QTest::newRow("missing key") << QJsonValue(QJsonObject{{QStringLiteral("list"), QJsonArray{videoJson("b"), missing}}});
        // Digits in a text are not converted to a number.
        QTest::newRow("number as text") << QJsonValue(QJsonArray{asText});
        QTest::newRow("null") << QJsonValue(QJsonObject{{QStringLiteral("list"), QJsonArray{null}}});
        // A count has to be whole; 1.5 is not rounded.
        QTest::newRow("fraction") << QJsonValue(QJsonArray{fraction});
        QTest::newRow("data null") << QJsonValue(QJsonValue::Null);
    }

    void pageDecodeFailures()
    {
        QFETCH(QJsonValue, data);
        api->server.enqueue(kPage, TestServer::envelope(data));
        const auto error = expectThrowsAPIError(service->fetchPage(72, 1, 20, 1002, 0, {}, QString(), true));
        QVERIFY(error);
        QVERIFY(error->isDecode());
        QVERIFY(api->reporter.pending().isEmpty());
    }

    void pageBeyond64BitsFailsDecode()
    {
        // The total is 2^64, one more than the largest unsigned 64-bit value. The body is written
        // as text because a QJsonValue would hold such a number only as a rounded double.
        const QByteArray body = R"({"code":0,"msg":"","data":{"list":[],"total":18446744073709551616}})";
        api->server.enqueue(kPage, TestServer::Response::make(200, body, "application/json"));
        const auto error = expectThrowsAPIError(service->fetchPage(72, 1, 20, 1002, 0, {}, QString(), true));
        QVERIFY(error);
        QVERIFY(error->isDecode());
    }

    void previewSendsItemAndSource()
    {
        api->server.enqueue(kPreview, TestServer::envelope(QJsonObject{{QStringLiteral("play_url"), QStringLiteral("https://m/p.mp4")}}));
        QCOMPARE(await(service->fetchPreviewURL(QStringLiteral("7+1"))), QStringLiteral("https://m/p.mp4"));
        const auto request = api->only(kPreview);
        // Sorted and decoded items are compared, so this check leaves the order open; the raw
        // query is searched below for the encoded plus.
        QCOMPARE(sortedQueryItems(request.rawQuery),
                 (QList<std::pair<QString, QString>>{{QStringLiteral("aweme_id"), QStringLiteral("7+1")},
                                                     {QStringLiteral("source"), QStringLiteral("square")}}));
        QVERIFY(request.rawQuery.contains("7%2B1"));
        // Previews carry this header as the tag request does, unlike pages.
        QCOMPARE(request.header("X-Price-Epoch"), QByteArray("10"));
    }

    void previewAnswers_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<bool>("decodes");
        // An empty address is a valid answer and reaches the caller as an empty string; only a
        // missing key is a decode failure.
        QTest::newRow("empty url") << QJsonValue(QJsonObject{{QStringLiteral("play_url"), QString()}}) << true;
        QTest::newRow("no play_url") << QJsonValue(QJsonObject{{QStringLiteral("url"), QStringLiteral("x")}}) << false;
    }

    void previewAnswers()
    {
        QFETCH(QJsonValue, data);
        QFETCH(bool, decodes);
        api->server.enqueue(kPreview, TestServer::envelope(data));
        if (decodes) {
            QCOMPARE(await(service->fetchPreviewURL(QStringLiteral("1"))), QString());
        } else {
            const auto error = expectThrowsAPIError(service->fetchPreviewURL(QStringLiteral("1")));
            QVERIFY(error);
            QVERIFY(error->isDecode());
        }
    }

    // One node without its label fails the whole tag answer; the node is not dropped.
    void tagWithoutLabelFailsTheAnswer()
    {
        api->server.enqueue(kTags, TestServer::envelope(QJsonArray{QJsonObject{{QStringLiteral("value"), 1}}}));
        const auto error = expectThrowsAPIError(service->fetchTags());
        QVERIFY(error);
        QVERIFY(error->isDecode());
    }

    // The token is cancelled before the call starts, so the call has to end with the cancellation
    // before a request goes out. No answer is queued, as none should be needed.
    void cancelledPageSendsNothing()
    {
        CancelToken token;
        token.cancel();
        const auto error = expectThrowsAPIError(service->fetchPage(72, 1, 20, 1002, 0, {}, QString(), true, token));
        QVERIFY(error);
        QVERIFY(error->isCancelled());
        QCOMPARE(api->server.requestCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestHTTPSquareService)
#include "tst_httpsquareservice.moc"
