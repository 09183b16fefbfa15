/*
 * Checks how pay calls turn into requests and how answers turn into values or errors, first for
 * the HTTP service and then for a scripted one. The HTTP tests queue an envelope for a path on a
 * loopback server, await the call, and compare both the decoded result and the request the server
 * recorded. Timestamps, hundredths and price texts are tested directly, without a request. The
 * scripted tests borrow only the fake clock from the loopback fixture and move it by hand to see
 * when a delayed call ends. Server and HTTP service are new for each test, so request counts start
 * at zero.
 */
#include "credits/PayService.h"
#include "scripted/MockPayService.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

// `amount` is the price in fen and `token` is in hundredths, as the server sends them. The name
// uses whole tokens: 3980000 gives "词元 39800".
QJsonObject packageJson(qint64 id, qint64 amount, qint64 token)
{
    return QJsonObject{{"id", id}, {"name", QStringLiteral("词元 %1").arg(token / 100)}, {"amount", amount}, {"token", token}};
}

// Returns the decoded parameters as a map, so comparisons don't depend on the order in the query
// string. A key sent twice would keep only its last value.
QMap<QString, QString> queryOf(const TestServer::RecordedRequest &request)
{
    QMap<QString, QString> out;
    for (const auto &[key, value] : QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItems(QUrl::FullyDecoded))
        out.insert(key, value);
    return out;
}

// Lets a test see when a task ends without waiting for it. The flag is set only on success, as an
// exception leaves the coroutine at the co_await. The task is taken by value and lives in the
// coroutine's frame, but `done` is a plain pointer, so the flag must outlive the returned task.
template<class T>
QCoro::Task<void> markWhenDone(QCoro::Task<T> task, bool *done)
{
    co_await task;
    *done = true;
}

} // namespace

// Makes the enum usable as a test data column through QVariant. The macro has to stand at global
// scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(OrderState)

class TestPayService : public QObject
{
    Q_OBJECT

private:
    // Declared ahead of `pay`, which is built on its client; members die in reverse order, so the
    // service would go first even without cleanup().
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HTTPPayService> pay;

private Q_SLOTS:
    void init()
    {
        // The server side must exist before the service that takes its client.
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        pay = std::make_unique<HTTPPayService>(api->client);
    }

    void cleanup()
    {
        // The service goes before the client it was built on.
        pay.reset();
        api.reset();
    }

    // Requests

    void packagesSendsTypeTwoAndKeepsServerOrder()
    {
        // Leaves out the gift and percentage fields, which are optional and read as 0. Only fields
        // a package can do without are missing here.
        QJsonObject lenient{{"id", 9}, {"name", "x"}, {"amount", 100}, {"token", 39000}};
        api->server.enqueue(QStringLiteral("/api/v1/pay/productList"),
                        TestServer::envelope(QJsonObject{
                            {"list", QJsonArray{packageJson(206, 398000, 3980000), lenient}}, {"count", 2}}));
        const QList<TokenPackage> packages = await(pay->packages());
        QCOMPARE(packages.size(), 2);
        // The package with id 206 stays ahead of id 9: the list keeps the order of the answer and
        // is not sorted by id or price.
        QCOMPARE(packages.at(0).id, quint64(206));
        // Hundredths on the wire become whole tokens: 3980000 / 100 = 39800, and 39000 / 100 = 390
        // for the second package.
        QCOMPARE(packages.at(0).token, qint64(39800));
        QCOMPARE(packages.at(1).token, qint64(390));
        QCOMPARE(packages.at(1).giftToken, qint64(0));
        QCOMPARE(packages.at(1).usePercentStatement, qint64(0));
        const auto request = api->server.requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/api/v1/pay/productList"));
        // The raw query is compared whole, so an extra parameter would fail here too.
        QCOMPARE(request.rawQuery, QByteArray("type=2"));
    }

    void packagesWithoutCountFailsAsDecode()
    {
        // The list itself is good; the absent count alone makes the answer undecodable, instead of
        // being read as 0 or taken from the list's length.
        api->server.enqueue(QStringLiteral("/api/v1/pay/productList"),
                        TestServer::envelope(QJsonObject{{"list", QJsonArray{packageJson(1, 1, 1)}}}));
        const auto error = expectThrowsAPIError(pay->packages());
        QVERIFY(error);
        QVERIFY(error->isDecode());
    }

    void packagesElementThatIsNotAnObjectFailsTheAnswer()
    {
        // The element 7 is not an object. It fails the whole answer; skipping it would give a
        // shorter list that passes for complete.
        api->server.enqueue(QStringLiteral("/api/v1/pay/productList"),
                        TestServer::envelope(QJsonObject{{"list", QJsonArray{packageJson(1, 1, 1), 7}}, {"count", 2}}));
        const auto error = expectThrowsAPIError(pay->packages());
        QVERIFY(error && error->isDecode());
    }

    void balance_data()
    {
        // The amount is in hundredths and is cut down, not rounded: 12399 gives 123 and 99 gives
        // 0. A negative, textual or fractional amount is a decode failure, for which `expected` is
        // not looked at.
        QTest::addColumn<QJsonValue>("amount");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<bool>("decodeFailure");
        QTest::newRow("12399 hundredths") << QJsonValue(12399) << qint64(123) << false;
        QTest::newRow("99 hundredths") << QJsonValue(99) << qint64(0) << false;
        QTest::newRow("negative") << QJsonValue(-5) << qint64(0) << true;
        QTest::newRow("text") << QJsonValue("12399") << qint64(0) << true;
        QTest::newRow("fraction") << QJsonValue(1.5) << qint64(0) << true;
    }

    void balance()
    {
        QFETCH(QJsonValue, amount);
        QFETCH(qint64, expected);
        QFETCH(bool, decodeFailure);
        api->server.enqueue(QStringLiteral("/api/v1/pay/getUserGoldToken"), TestServer::envelope(QJsonObject{{"amount", amount}}));
        if (decodeFailure) {
            const auto error = expectThrowsAPIError(pay->balance());
            QVERIFY(error && error->isDecode());
        } else {
            QCOMPARE(await(pay->balance()), expected);
        }
        // Checked for both outcomes: a decode failure happens after the request went out, so the
        // server has recorded it either way.
        const auto request = api->server.requests().at(0);
        QCOMPARE(request.path, QStringLiteral("/api/v1/pay/getUserGoldToken"));
        QVERIFY(request.rawQuery.isEmpty());
    }

    void createNativeOrderPostsBothStepsInOrder()
    {
        // The answers are queued per path. The id 7 from the first one has to turn up in the body
        // of the second request.
        api->server.enqueue(QStringLiteral("/api/v1/pay/createOrder"), TestServer::envelope(QJsonObject{{"id", 7}}));
        api->server.enqueue(QStringLiteral("/api/v1/pay/payOrder"),
                        TestServer::envelope(QJsonObject{
                            {"wechat_pc", QJsonObject{{"code_url", "weixin://wxpay/bizpayurl?pr=AbCdEf"}}}}));
        const NativeOrder order = await(pay->createNativeOrder(206));
        // The numeric id of the created order becomes the order number as text, the form
        // orderStatus() takes.
        QCOMPARE(order.orderNo, QStringLiteral("7"));
        QCOMPARE(order.codeURL, QStringLiteral("weixin://wxpay/bizpayurl?pr=AbCdEf"));
        const auto requests = api->server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).method, QByteArray("POST"));
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/v1/pay/createOrder"));
        // The first body names the package by its id in `value`. The second refers to the order
        // just created and not to the package.
        QCOMPARE(requests.at(0).jsonBody(), QJsonValue(QJsonObject{{"order_type", 2}, {"value", 206}}));
        QCOMPARE(requests.at(0).header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests.at(1).path, QStringLiteral("/api/v1/pay/payOrder"));
        QCOMPARE(requests.at(1).jsonBody(), QJsonValue(QJsonObject{{"order_id", 7}, {"platform", 1}}));
    }

    void createNativeOrderStopsAfterAFailedFirstStep()
    {
        // A non-zero code makes a business error that carries the server's message unchanged.
        api->server.enqueue(QStringLiteral("/api/v1/pay/createOrder"), TestServer::envelope(QJsonValue(), 1, QStringLiteral("套餐已下架")));
        const auto error = expectThrowsAPIError(pay->createNativeOrder(1));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->msg(), QStringLiteral("套餐已下架"));
        // The second step needs an order id, so after a refused first step no payment request may
        // go out.
        QCOMPARE(api->server.requestCount(), 1);
    }

    void createNativeOrderWithoutUsableCodeFails_data()
    {
        // Each row is a successful answer to the second step that still lacks a usable code: the
        // object is missing, null or of the wrong kind, or its code_url is missing or empty. All
        // of them must end as decode failures, so that no order comes back without something to
        // pay with.
        QTest::addColumn<QJsonObject>("payData");
        QTest::newRow("wechat_pc missing") << QJsonObject{{"other", 1}};
        QTest::newRow("wechat_pc null") << QJsonObject{{"wechat_pc", QJsonValue::Null}};
        QTest::newRow("code_url empty") << QJsonObject{{"wechat_pc", QJsonObject{{"code_url", ""}}}};
        QTest::newRow("code_url missing") << QJsonObject{{"wechat_pc", QJsonObject{{"x", "y"}}}};
        QTest::newRow("wechat_pc not an object") << QJsonObject{{"wechat_pc", "weixin://x"}};
    }

    void createNativeOrderWithoutUsableCodeFails()
    {
        QFETCH(QJsonObject, payData);
        api->server.enqueue(QStringLiteral("/api/v1/pay/createOrder"), TestServer::envelope(QJsonObject{{"id", 8}}));
        api->server.enqueue(QStringLiteral("/api/v1/pay/payOrder"), TestServer::envelope(payData));
        const auto error = expectThrowsAPIError(pay->createNativeOrder(1));
        QVERIFY(error && error->isDecode());
        // Both requests were made: the order already exists on the server when its payment data
        // turns out to be unusable.
        QCOMPARE(api->server.requestCount(), 2);
    }

    void orderStatusParsesTheNumberStrictly_data()
    {
        // The accepted form is an optional single sign followed by ASCII digits and nothing else,
        // with a value that fits an unsigned 64-bit number.
        QTest::addColumn<QString>("orderNo");
        QTest::addColumn<QString>("sent"); // empty: nothing may be sent
        QTest::newRow("leading zeros") << QStringLiteral("0042") << QStringLiteral("42");
        QTest::newRow("plain") << QStringLiteral("90002") << QStringLiteral("90002");
        // This is 2^64 - 1, the largest value that fits; the "beyond 64 bits" row is one more and
        // must be refused, not wrapped to 0.
        QTest::newRow("largest") << QStringLiteral("18446744073709551615") << QStringLiteral("18446744073709551615");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("letters") << QStringLiteral("abc") << QString();
        QTest::newRow("space before") << QStringLiteral(" 42") << QString();
        QTest::newRow("digit then letter") << QStringLiteral("4a") << QString();
        QTest::newRow("negative") << QStringLiteral("-1") << QString();
        QTest::newRow("beyond 64 bits") << QStringLiteral("18446744073709551616") << QString();
        // An optional leading sign before the digits.
        QTest::newRow("plus sign") << QStringLiteral("+42") << QStringLiteral("42");
        QTest::newRow("plus sign, leading zeros") << QStringLiteral("+0042") << QStringLiteral("42");
        QTest::newRow("plus sign, largest") << QStringLiteral("+18446744073709551615")
                                            << QStringLiteral("18446744073709551615");
        // A minus sign is not refused as such: -0 has the value 0 and is sent as "0", whereas -1
        // and -42 lie outside the unsigned range.
        QTest::newRow("minus zero") << QStringLiteral("-0") << QStringLiteral("0");
        QTest::newRow("minus sign") << QStringLiteral("-42") << QString();
        QTest::newRow("plus sign beyond 64 bits") << QStringLiteral("+18446744073709551616") << QString();
        QTest::newRow("sign alone") << QStringLiteral("+") << QString();
        QTest::newRow("minus alone") << QStringLiteral("-") << QString();
        QTest::newRow("two signs") << QStringLiteral("++42") << QString();
        QTest::newRow("plus then minus") << QStringLiteral("+-42") << QString();
        QTest::newRow("space after the sign") << QStringLiteral("+ 42") << QString();
        QTest::newRow("space before the sign") << QStringLiteral(" +42") << QString();
        QTest::newRow("space after") << QStringLiteral("42 ") << QString();
        QTest::newRow("sign after") << QStringLiteral("42+") << QString();
        // Full-width signs and digits count as symbols and digits in Unicode, but only the ASCII
        // ones are accepted.
        QTest::newRow("full-width plus") << QStringLiteral("\uFF0B42") << QString();
        QTest::newRow("full-width digits") << QStringLiteral("\uFF14\uFF12") << QString();
    }

    void orderStatusParsesTheNumberStrictly()
    {
        QFETCH(QString, orderNo);
        QFETCH(QString, sent);
        // A default answer and not a queued one, so a request that should not have been sent would
        // still be answered and show up in the count.
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"status", 1}}));
        if (sent.isEmpty()) {
            const auto error = expectThrowsAPIError(pay->orderStatus(orderNo));
            QVERIFY(error && error->isDecode());
            // The text is refused before anything reaches the network.
            QCOMPARE(api->server.requestCount(), 0);
        } else {
            QCOMPARE(await(pay->orderStatus(orderNo)), OrderState::pending);
            const auto request = api->server.requests().at(0);
            QCOMPARE(request.path, QStringLiteral("/api/v1/pay/getOrderStatus"));
            // The number goes out in its plain form, not as typed: "0042" and "+42" are both sent
            // as "42".
            QCOMPARE(queryOf(request), (QMap<QString, QString>{{QStringLiteral("order_id"), sent}}));
        }
        // The scripted service reads the number alike: it counts a poll of
        // the number, or refuses the text.
        auto mock = std::make_shared<MockPayService>(&api->clock, 0);
        // The scripted service is new for each row, so an accepted number has been polled exactly
        // once. Polls are counted under the parsed value, so "+0042" is found under 42.
        if (sent.isEmpty()) {
            const auto error = expectThrowsAPIError(mock->orderStatus(orderNo));
            QVERIFY(error && error->isDecode());
        } else {
            QCOMPARE(await(mock->orderStatus(orderNo)), OrderState::pending);
            QCOMPARE(mock->pollCount(sent.toULongLong()), 1);
        }
    }

    void orderStatusMapsTheStatus_data()
    {
        // Only 2 and 3 settle an order. Values outside the known ones, here 4 and -1, read as
        // pending and are neither an error nor a payment.
        QTest::addColumn<int>("status");
        QTest::addColumn<OrderState>("expected");
        QTest::newRow("0") << 0 << OrderState::pending;
        QTest::newRow("1") << 1 << OrderState::pending;
        QTest::newRow("2") << 2 << OrderState::paid;
        QTest::newRow("3") << 3 << OrderState::cancelled;
        QTest::newRow("4") << 4 << OrderState::pending;
        QTest::newRow("-1") << -1 << OrderState::pending;
    }

    void orderStatusMapsTheStatus()
    {
        QFETCH(int, status);
        QFETCH(OrderState, expected);
        api->server.enqueue(QStringLiteral("/api/v1/pay/getOrderStatus"), TestServer::envelope(QJsonObject{{"status", status}}));
        QCOMPARE(await(pay->orderStatus(QStringLiteral("5"))), expected);
    }

    void billsClampsIndexAndSize_data()
    {
        // Both numbers are raised to at least 1, so 0 and negative values ask for page 1 with one
        // record; 3 and 50 pass through unchanged.
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("sentIndex");
        QTest::addColumn<QString>("sentSize");
        QTest::newRow("zeros") << 0 << 0 << "1" << "1";
        QTest::newRow("page 3 of 50") << 3 << 50 << "3" << "50";
        QTest::newRow("negative") << -4 << -1 << "1" << "1";
    }

    void billsClampsIndexAndSize()
    {
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(QString, sentIndex);
        QFETCH(QString, sentSize);
        api->server.enqueue(QStringLiteral("/api/v1/billrecord/list"),
                        TestServer::envelope(QJsonObject{{"list", QJsonArray{}}, {"count", 0}}));
        const BillListWire page = await(pay->bills(index, size));
        // An empty list with a count of 0 is a valid answer, unlike the answer without a list in
        // billsWithoutListFails().
        QVERIFY(page.list.isEmpty());
        const auto request = api->server.requests().at(0);
        QCOMPARE(request.path, QStringLiteral("/api/v1/billrecord/list"));
        // The query is compared as a whole map, so the two parameters must be there and no others.
        QCOMPARE(queryOf(request),
                 (QMap<QString, QString>{{QStringLiteral("index"), sentIndex}, {QStringLiteral("size"), sentSize}}));
    }

    void billsDecodesLenientElementsInAStrictList()
    {
        // Covers the fields a bill record can carry, with amounts whose hundredths don't divide
        // evenly, to pin the rounding.
        const QJsonObject full{{"id", 11},          {"order_no", "N1"},       {"type", 2},
                               {"order_amount", 0}, {"amount", -150},         {"gift_amount", 99},
                               {"tpa_id", 3},       {"created_at", "2025-07-25T02:20:30Z"},
                               {"order_type", 10},  {"nickname", "老陈"},     {"task_id", 5},
                               {"batch_id", 6},     {"batch_name", "批"},     {"batch_kind", "copy"},
                               {"batch_planned_count", 20}};
        // Each field has the wrong kind or range: numbers as text, a fraction, a negative id, a
        // number for a date. Such a field falls back to its default and isn't converted, so "11"
        // does not become 11.
        const QJsonObject wrongKinds{{"id", "11"}, {"type", "2"}, {"amount", 1.5}, {"tpa_id", -3}, {"created_at", 5}};
        api->server.enqueue(QStringLiteral("/api/v1/billrecord/list"),
                        TestServer::envelope(QJsonObject{{"list", QJsonArray{full, wrongKinds}}, {"count", 237}}));
        const BillListWire page = await(pay->bills(1, 50));
        // The total is passed on as sent, although the page holds only two records; nothing checks
        // one against the other.
        QCOMPARE(page.count, qint64(237));
        QCOMPARE(page.list.size(), 2);
        const BillItem &a = page.list.at(0);
        QCOMPARE(a.id, quint64(11));
        QCOMPARE(a.orderNo, QStringLiteral("N1"));
        // -150 hundredths are cut toward zero and give -1, where rounding down would give -2. The
        // gift of 99 likewise becomes 0.
        QCOMPARE(a.tokenAmount, qint64(-1));
        QCOMPARE(a.giftAmount, qint64(0));
        QCOMPARE(a.tpaId, quint64(3));
        QCOMPARE(a.createdAt, QDateTime(QDate(2025, 7, 25), QTime(2, 20, 30), Qt::UTC));
        QCOMPARE(a.batchPlanned, 20);
        QCOMPARE(a.batchKind, QStringLiteral("copy"));
        const BillItem &b = page.list.at(1);
        // With each field at its default the element equals a fresh BillItem, yet it still takes
        // its place in the list. This is more lenient than packages(), where an element that is no
        // object fails the answer.
        QCOMPARE(b, BillItem());
        // The default date is the epoch, a valid time of 0 ms, and not a null QDateTime.
        QCOMPARE(b.createdAt.toMSecsSinceEpoch(), qint64(0));
    }

    void billsWithoutListFails()
    {
        // Leniency ends at the list itself: when the key is missing the answer fails instead of
        // counting as an empty page.
        api->server.enqueue(QStringLiteral("/api/v1/billrecord/list"), TestServer::envelope(QJsonObject{{"count", 0}}));
        const auto error = expectThrowsAPIError(pay->bills(1, 50));
        QVERIFY(error && error->isDecode());
    }

    // Records and texts

    void billTimestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecs"); // -1: unreadable
        // The single instant that the accepted rows describe. 10:20:30 at +08:00 and 21:20:30 at
        // -05:00 on the day before are both 02:20:30 UTC.
        const qint64 base = QDateTime(QDate(2025, 7, 25), QTime(2, 20, 30), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("fraction and offset") << "2025-07-25T10:20:30.123+08:00" << base + 123;
        QTest::newRow("zulu") << "2025-07-25T02:20:30Z" << base;
        QTest::newRow("negative offset") << "2025-07-24T21:20:30-05:00" << base;
        // Digits past the milliseconds are dropped: .123456 counts as 123 ms.
        QTest::newRow("long fraction") << "2025-07-25T02:20:30.123456Z" << base + 123;
        // From here on the rows are refused. The format needs the T, a zone given as Z or as an
        // offset with a colon, digits after a decimal point, a date that exists, and nothing after
        // the zone.
        QTest::newRow("space for T") << "2025-07-25 10:20:30" << qint64(-1);
        QTest::newRow("no zone") << "2025-07-25T10:20:30" << qint64(-1);
        QTest::newRow("space and zone") << "2025-07-25 02:20:30Z" << qint64(-1);
        QTest::newRow("offset without colon") << "2025-07-25T10:20:30+0800" << qint64(-1);
        QTest::newRow("empty fraction") << "2025-07-25T02:20:30.Z" << qint64(-1);
        QTest::newRow("bad day") << "2025-02-30T02:20:30Z" << qint64(-1);
        QTest::newRow("trailing text") << "2025-07-25T02:20:30Zx" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }

    void billTimestamps()
    {
        QFETCH(QString, text);
        QFETCH(qint64, msecs);
        const auto parsed = parseBillTimestamp(text);
        // -1 can mark the unreadable rows because none of the expected instants lies before 1970.
        if (msecs < 0) {
            QVERIFY(!parsed);
            const BillItem item = BillItem::fromJson(QJsonObject{{"created_at", text}});
            // A date that can't be read doesn't cost the record: decoding goes on and the date
            // becomes the epoch.
            QCOMPARE(item.createdAt.toMSecsSinceEpoch(), qint64(0));
        } else {
            QVERIFY(parsed);
            QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
        }
    }

    void hundredths_data()
    {
        // Division by 100 cuts toward zero on both sides: 250 gives 2, -250 gives -2 and not -3,
        // and -99 gives 0.
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        QTest::newRow("250") << qint64(250) << qint64(2);
        QTest::newRow("99") << qint64(99) << qint64(0);
        QTest::newRow("-250") << qint64(-250) << qint64(-2);
        QTest::newRow("-99") << qint64(-99) << qint64(0);
    }

    void hundredths()
    {
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        // The two decoders are checked with the same values, so packages and bill records can't
        // drift apart in how they round.
        QCOMPARE(TokenPackage::fromJson(QJsonObject{{"token", in}}).token, out);
        QCOMPARE(BillItem::fromJson(QJsonObject{{"gift_amount", in}}).giftAmount, out);
    }

    void yuan_data()
    {
        // A hundred fen make one yuan, and zeros at the end of the fraction are dropped: 398000
        // reads "3980" and 12350 reads "123.5". Small amounts keep their leading zeros, so 1 fen
        // reads "0.01", and a minus sign stays in front.
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("text");
        QTest::newRow("398000") << qint64(398000) << "3980";
        QTest::newRow("12350") << qint64(12350) << "123.5";
        QTest::newRow("12345") << qint64(12345) << "123.45";
        QTest::newRow("1") << qint64(1) << "0.01";
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("-150") << qint64(-150) << "-1.5";
        QTest::newRow("29999") << qint64(29999) << "299.99";
    }

    void yuan()
    {
        QFETCH(qint64, fen);
        QFETCH(QString, text);
        QCOMPARE(yuanText(fen), text);
    }

    // Scripted service

    void scriptedPackagesAndBalance()
    {
        // A delay of 0 lets each awaited call finish without the test moving the clock.
        auto mock = std::make_shared<MockPayService>(&api->clock, 0);
        const QList<TokenPackage> packages = await(mock->packages());
        QCOMPARE(packages.size(), 6);
        const QList<quint64> ids{201, 202, 203, 204, 205, 206};
        const QList<qint64> fen{3900, 9800, 38000, 68000, 128000, 398000};
        // Whole tokens, already divided by 100. Across the six packages the rate is the same, ten
        // tokens per yuan: 3900 fen are 39 yuan and buy 390 tokens.
        const QList<qint64> tokens{390, 980, 3800, 6800, 12800, 39800};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(packages.at(i).id, ids.at(i));
            QCOMPARE(packages.at(i).amountFen, fen.at(i));
            QCOMPARE(packages.at(i).token, tokens.at(i));
            QCOMPARE(packages.at(i).name, QStringLiteral("词元 ") + QString::number(tokens.at(i)));
            QCOMPARE(packages.at(i).giftToken, qint64(0));
            QCOMPARE(packages.at(i).usePercentStatement, qint64(0));
        }
        QCOMPARE(await(mock->balance()), qint64(5000));
        // Every opening of the recharge panel reads the packages again.
        QCOMPARE(await(mock->packages()), packages);
        QCOMPARE(await(mock->balance()), qint64(5000));
    }

    void scriptedOrdersArePaidOnTheThirdPoll()
    {
        auto mock = std::make_shared<MockPayService>(&api->clock, 0);
        // The counter starts at 90001 and is raised before it is used, so the first order issued
        // is 90002.
        const NativeOrder first = await(mock->createNativeOrder(201));
        // No package has the id 999, but the scripted service doesn't check the id and issues an
        // order all the same.
        const NativeOrder second = await(mock->createNativeOrder(999));
        QCOMPARE(first.orderNo, QStringLiteral("90002"));
        QCOMPARE(second.orderNo, QStringLiteral("90003"));
        QCOMPARE(first.codeURL, second.codeURL);
        QVERIFY(first.codeURL.startsWith(QStringLiteral("weixin://wxpay/bizpayurl?pr=")));
        QCOMPARE(await(mock->orderStatus(first.orderNo)), OrderState::pending);
        QCOMPARE(await(mock->orderStatus(first.orderNo)), OrderState::pending);
        // Polls are counted per order: the first two answer pending, the third paid, and later
        // ones stay paid. The second order has its own count and is still pending on its first
        // poll.
        QCOMPARE(await(mock->orderStatus(first.orderNo)), OrderState::paid);
        QCOMPARE(await(mock->orderStatus(first.orderNo)), OrderState::paid);
        QCOMPARE(await(mock->orderStatus(second.orderNo)), OrderState::pending);
        // Never issued here: counted all the same.
        QCOMPARE(await(mock->orderStatus(QStringLiteral("77"))), OrderState::pending);
        QCOMPARE(await(mock->orderStatus(QStringLiteral("77"))), OrderState::pending);
        QCOMPARE(await(mock->orderStatus(QStringLiteral("77"))), OrderState::paid);
        // The balance is fixed: an order that turns paid does not add its tokens to it.
        QCOMPARE(await(mock->balance()), qint64(5000));
        for (const QString &bad : {QString(), QStringLiteral("9000a"), QStringLiteral(" 1")}) {
            const auto error = expectThrowsAPIError(mock->orderStatus(bad));
            QVERIFY(error && error->isDecode());
        }
        // Refused texts count for no order, so the second order's single poll is all that is
        // recorded.
        QCOMPARE(mock->pollCount(90003), 1);
    }

    void scriptedDelaysOverlapOutsideTheTurn()
    {
        // With a delay of 400 ms the balance and bill reads sleep on the fake clock, while the
        // other calls answer at once.
        auto mock = std::make_shared<MockPayService>(&api->clock, 400);
        QStringList answers;
        // A coroutine made from a lambda reaches its captures through the closure and not through
        // its own frame. `record` must therefore stay a named local declared before the tasks, so
        // that it outlives them. `name` and `task` are by value and stay with each coroutine.
        auto record = [&](QString name, auto task) -> QCoro::Task<void> {
            co_await task;
            answers << name + QLatin1Char('@') + QString::number(api->clock.elapsedMs());
        };
        auto a = record(QStringLiteral("balance"), mock->balance());
        auto b = record(QStringLiteral("balance"), mock->balance());
        auto c = record(QStringLiteral("bills"), mock->bills(1, 10));
        // The instant calls are not held up by the sleeping reads.
        auto d = record(QStringLiteral("packages"), mock->packages());
        auto e = record(QStringLiteral("order"), mock->createNativeOrder(201));
        auto f = record(QStringLiteral("status"), mock->orderStatus(QStringLiteral("90002")));
        QVERIFY(api->clock.advanceUntil([&] { return answers.size() == 6; }, 10, 2000));
        // All three sleeping reads end at 400, not at 400, 800 and 1200, so their delays run side
        // by side. The three instant calls finish at 0 although they were started later.
        QCOMPARE(answers, (QStringList{"packages@0", "order@0", "status@0", "balance@400", "balance@400", "bills@400"}));
    }

    void scriptedDelayedCallsStopOnCancellation()
    {
        auto mock = std::make_shared<MockPayService>(&api->clock, 400);
        CancelToken cancel;
        // The tasks start running when they are created, so both are already asleep when the clock
        // moves and the token is cancelled 100 ms into their 400.
        auto balance = mock->balance(cancel);
        auto bills = mock->bills(1, 10, cancel);
        api->clock.advance(100);
        cancel.cancel();
        const auto balanceError = failureOf<APIError>(std::move(balance));
        QVERIFY(balanceError && balanceError->isCancelled());
        const auto billsError = failureOf<APIError>(std::move(bills));
        QVERIFY(billsError && billsError->isCancelled());
        // A cancelled sleep must also take its timer off the clock; one left behind would fire
        // later with nobody waiting for it.
        QCOMPARE(api->clock.pendingCount(), 0);

        // Already cancelled: thrown before sleeping; instant calls too.
        const auto again = failureOf<APIError>(mock->balance(cancel));
        QVERIFY(again && again->isCancelled());
        const auto order = failureOf<APIError>(mock->createNativeOrder(201, cancel));
        QVERIFY(order && order->isCancelled());
        // No number has been used up: the cancelled call was stopped before it could raise the
        // counter from its starting value.
        QCOMPARE(mock->nextOrderId(), quint64(90001));
    }

    void scriptedInstancesCountSeparately()
    {
        // Two services side by side: the order counter belongs to the instance, so both issue
        // 90002 first.
        auto a = std::make_shared<MockPayService>(&api->clock, 0);
        auto b = std::make_shared<MockPayService>(&api->clock, 0);
        QCOMPARE(await(a->createNativeOrder(1)).orderNo, QStringLiteral("90002"));
        QCOMPARE(await(b->createNativeOrder(1)).orderNo, QStringLiteral("90002"));
    }

    void scriptedBillPages_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        // The whole list has 32 records: page 4 of 10 starts at position 30 and has two left, and
        // page 2 of 50 lies past the end and is empty. Index and size 0 are raised to 1, which
        // gives the first record alone.
        QTest::addColumn<int>("first"); // position in the whole list
        QTest::addColumn<int>("count");
        QTest::newRow("page 1 of 50") << 1 << 50 << 0 << 32;
        QTest::newRow("page 2 of 50") << 2 << 50 << 0 << 0;
        QTest::newRow("page 4 of 10") << 4 << 10 << 30 << 2;
        QTest::newRow("page 0 of 0") << 0 << 0 << 0 << 1;
    }

    void scriptedBillPages()
    {
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(int, first);
        QFETCH(int, count);
        auto mock = std::make_shared<MockPayService>(&api->clock, 0);
        // A page of 100 holds all 32 records, so it serves as the reference that the smaller pages
        // are cut from.
        const BillListWire all = await(mock->bills(1, 100));
        QCOMPARE(all.list.size(), 32);
        // Newest first; neighbours may share a time, hence >= and not >.
        for (int i = 1; i < all.list.size(); ++i)
            QVERIFY(all.list.at(i - 1).createdAt >= all.list.at(i).createdAt);
        const BillListWire page = await(mock->bills(index, size));
        // The count stays the overall total, on an empty page as well.
        QCOMPARE(page.count, qint64(32));
        QCOMPARE(page.list, all.list.mid(first, count));
    }

    void scriptedBillRows()
    {
        // Fixed at 23:00 on the 20th, late enough for 09:00 plus any row's minutes to lie in the
        // past.
        const QDateTime now(QDate(2025, 7, 20), QTime(23, 0), Qt::LocalTime);
        const QList<BillItem> bills = MockPayService::makeSampleBills(now);
        QCOMPARE(bills.size(), 32);
        // An unknown id gives a default record, so the comparisons below fail with values instead
        // of reading past the list.
        auto byId = [&bills](quint64 id) {
            for (const BillItem &b : bills) {
                if (b.id == id)
                    return b;
            }
            return BillItem();
        };
        // Ids are 40001 plus the row's position. Row 27 has the id 40028, and its order number
        // repeats that.
        const BillItem row27 = byId(40001 + 27);
        QCOMPARE(row27.orderNo, QStringLiteral("MOCK40028"));
        QCOMPARE(row27.batchName, QStringLiteral("7·25 探店 A 组"));
        QCOMPARE(row27.batchPlanned, 8);
        QCOMPARE(row27.taskId, quint64(9102));
        QCOMPARE(row27.batchId, quint64(77));
        QCOMPARE(row27.nickname, MockPayService::sampleNicknames().value(1));
        QVERIFY(!row27.nickname.isEmpty());
        QCOMPARE(byId(40001 + 30).batchKind, QStringLiteral("copy"));
        // Row 24 (the 20th) at 09:24; rows for later days on the 20th at 09:00 + row minutes.
        QCOMPARE(byId(40001 + 24).createdAt, QDateTime(QDate(2025, 7, 20), QTime(9, 24), Qt::LocalTime));
        QCOMPARE(byId(40001 + 31).createdAt, QDateTime(QDate(2025, 7, 20), QTime(9, 31), Qt::LocalTime));
        // Row 0 falls in the month before `now`: its own day is kept, at 09:00 plus zero minutes.
        QCOMPARE(byId(40001 + 0).createdAt, QDateTime(QDate(2025, 6, 3), QTime(9, 0), Qt::LocalTime));
    }

    void scriptedBillDatesEarlyInTheDay()
    {
        // At 08:00 the usual 09:00 plus row minutes would lie in the future for records of the
        // present day, so these need other times.
        const QDateTime now(QDate(2025, 7, 3), QTime(8, 0), Qt::LocalTime);
        const QDateTime dayStart(QDate(2025, 7, 3), QTime(0, 0), Qt::LocalTime);
        // Starting at midnight makes the first comparison demand a time after the start of the
        // day.
        QDateTime previous = dayStart;
        for (int i = 14; i <= 31; ++i) {
            const MockPayService::Row &row = MockPayService::sampleRows().at(i);
            const QDateTime t = MockPayService::sampleBillDate(row.monthsAgo, row.day, i, now);
            // Rows 14 to 31 must all fit between midnight and 08:00 and rise strictly with their
            // position, so the list's order stays well defined. The row number is printed on
            // failure.
            QVERIFY2(t > previous && t < now, qPrintable(QString::number(i)));
            previous = t;
        }
        // Days already past are not squeezed: they keep 09:00 plus the row's position in minutes,
        // such as 09:12 for row 12, in this month or the one before.
        QCOMPARE(MockPayService::sampleBillDate(0, 1, 12, now), QDateTime(QDate(2025, 7, 1), QTime(9, 12), Qt::LocalTime));
        QCOMPARE(MockPayService::sampleBillDate(0, 2, 13, now), QDateTime(QDate(2025, 7, 2), QTime(9, 13), Qt::LocalTime));
        QCOMPARE(MockPayService::sampleBillDate(1, 28, 11, now), QDateTime(QDate(2025, 6, 28), QTime(9, 11), Qt::LocalTime));
    }

    void scriptedDelayAppliesToBalanceOnly()
    {
        auto mock = std::make_shared<MockPayService>(&api->clock, 400);
        bool packagesDone = false;
        bool balanceDone = false;
        auto packages = markWhenDone(mock->packages(), &packagesDone);
        auto balance = markWhenDone(mock->balance(), &balanceDone);
        // Runs due work without advancing the time, which is enough for packages() but must not
        // wake the balance call.
        api->clock.runDue();
        QVERIFY(packagesDone);
        QVERIFY(!balanceDone);
        // The delay is exact: still asleep at 399 ms, done at 400.
        api->clock.advance(399);
        QVERIFY(!balanceDone);
        api->clock.advance(1);
        QVERIFY(balanceDone);
    }
};

TESSARAN_TEST_MAIN(TestPayService)
#include "tst_payservice.moc"
