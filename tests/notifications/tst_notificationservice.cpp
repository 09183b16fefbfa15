/*
 * Runs the HTTP notification service against a local server and checks both directions: the
 * method, query, headers and body it sends, and the items, totals and errors it makes of the
 * answers. A test queues an answer for a path, awaits the call, then reads the recorded request.
 * Field rules that need no request are checked by passing a row through Row::fromJson and
 * notificationItem. An unreadable id costs the whole page, while a bad value in the other fields
 * tried here falls back to a default.
 */
#include "notifications/NotificationService.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace {

// An undefined id leaves the key out, which differs from an id of null. Fields in extra are copied
// first, so a given id wins over one in extra.
QJsonObject row(const QJsonValue &id, const QJsonObject &extra = {})
{
    QJsonObject o = extra;
    if (!id.isUndefined())
        o.insert(QStringLiteral("id"), id);
    return o;
}

// The count is passed apart from the rows, as the server's total may be larger than the page it
// sends.
QJsonObject listData(const QJsonArray &rows, qint64 count)
{
    return QJsonObject{{QStringLiteral("list"), rows}, {QStringLiteral("count"), count}};
}

} // namespace

// The notification endpoints against a loopback server, and the mapping of
// wire rows to items.
class TestNotificationService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HTTPNotificationService> service;

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_unique<HTTPNotificationService>(api->client);
    }

    void cleanup()
    {
        // The service was made from the client held by api, so it goes before api.
        service.reset();
        api.reset();
    }

    void listSendsPageSizeAuthorizationAndPriceEpoch()
    {
        api->server.enqueue(QStringLiteral("/api/v1/notification/list"),
                            TestServer::envelope(listData({}, 0)));
        await(service->list(1, 20, false));
        const auto request = api->only(QStringLiteral("/api/v1/notification/list"));
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.rawQuery, QByteArray("index=1&size=20"));
        // The token is sent bare, with no scheme word such as Bearer before it.
        QCOMPARE(request.header("Authorization"), QByteArray("tok"));
        QCOMPARE(request.header("X-Price-Epoch"), QByteArray("10"));
    }

    void listQuery_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("unreadOnly");
        QTest::addColumn<QByteArray>("query");
        // The only_unread parameter is sent when asked for; the other rows leave it out rather
        // than send 0.
        QTest::newRow("unread only") << 2 << 20 << true << QByteArray("index=2&size=20&only_unread=1");
        // An index of 0 or -3 and a size of 0 are sent as 1, so 0 does not mean the whole list
        // here as it does in the scripted service.
        QTest::newRow("index 0") << 0 << 20 << false << QByteArray("index=1&size=20");
        QTest::newRow("negative index") << -3 << 20 << false << QByteArray("index=1&size=20");
        QTest::newRow("size 0") << 1 << 0 << false << QByteArray("index=1&size=1");
    }

    void listQuery()
    {
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(bool, unreadOnly);
        QFETCH(QByteArray, query);
        api->server.enqueue(QStringLiteral("/api/v1/notification/list"), TestServer::envelope(listData({}, 0)));
        await(service->list(index, size, unreadOnly));
        QCOMPARE(api->only(QStringLiteral("/api/v1/notification/list")).rawQuery, query);
    }

    void listMapsRowsInWireOrder()
    {
        // Three rows: a complete one, one with kind and link in the wrong case, and one lacking
        // several fields. A row needs nothing but its id to be accepted.
        const QJsonArray rows{
            row(7, {{"kind", "composite_done"}, {"title", "<b>x</b>"}, {"body", "b"}, {"link", "downloads"},
                    {"ref_id", 9002}, {"is_read", 0}, {"created_at", "2025-03-01T10:00:00Z"}}),
            row(6, {{"kind", "COMPOSITE_DONE"}, {"link", "Downloads"}, {"is_read", 2}}),
            row(5, {{"kind", "subscription_expired"}, {"link", "renew"}, {"ref_id", 3}}),
        };
        api->server.enqueue(QStringLiteral("/api/v1/notification/list"), TestServer::envelope(listData(rows, 45)));
        const NotificationPage page = await(service->list(1, 20, false));
        // The total is the server's count, 45, not the number of rows on the page.
        QCOMPARE(page.total, 45);
        QCOMPARE(page.items.size(), 3);
        const NotificationItem &first = page.items.at(0);
        QCOMPARE(first.id, quint64(7));
        QCOMPARE(first.kind, NotificationKind::CompositeDone);
        QCOMPARE(first.title, QStringLiteral("<b>x</b>"));
        QCOMPARE(first.link, std::optional<NotificationLink>(NotificationLink::Downloads));
        QCOMPARE(first.refId, quint64(9002));
        QVERIFY(!first.isRead);
        QVERIFY(first.createdAt.has_value());
        QCOMPARE(first.createdAt->toUTC(), QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc()));
        QCOMPARE(first.createdAtRaw, QStringLiteral("2025-03-01T10:00:00Z"));
        const NotificationItem &second = page.items.at(1);
        // Kinds and links match by exact case: COMPOSITE_DONE becomes Unknown and Downloads gives
        // no link, but the row stays.
        QCOMPARE(second.kind, NotificationKind::Unknown);
        QCOMPARE(second.link, std::nullopt);
        QVERIFY(second.isRead);
        QCOMPARE(page.items.at(2).link, std::optional<NotificationLink>(NotificationLink::Renew));
        QCOMPARE(page.items.at(2).refId, quint64(3));
        QVERIFY(!page.items.at(2).isRead);
    }

    void oneUndecodableRowEmptiesThePage_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        QTest::newRow("id missing") << row(QJsonValue::Undefined, {{"title", "t"}});
        QTest::newRow("id as text") << row(QStringLiteral("42"));
        QTest::newRow("id negative") << row(-1);
        QTest::newRow("id fraction") << row(4.5);
    }

    void oneUndecodableRowEmptiesThePage()
    {
        QFETCH(QJsonObject, bad);
        // Good rows stand on both sides of the bad one, so neither skipping it nor stopping at it
        // would pass: the page comes out empty, while the total still says 3.
        api->server.enqueue(QStringLiteral("/api/v1/notification/list"),
                            TestServer::envelope(listData({row(1), bad, row(3)}, 3)));
        const NotificationPage page = await(service->list(1, 20, false));
        QVERIFY(page.items.isEmpty());
        QCOMPARE(page.total, 3);
    }

    void largeIds_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("rows");
        QTest::newRow("2^63-1 exact") << QByteArray("9223372036854775807") << 1;
        // JSON numbers beyond 2^63-1 are read as doubles: the id cannot be
        // read exactly, so the row counts as unreadable.
        QTest::newRow("2^64-1 unreadable") << QByteArray("18446744073709551615") << 0;
    }

    void largeIds()
    {
        QFETCH(QByteArray, id);
        QFETCH(int, rows);
        // Written as text because a QJsonValue built from a number could not carry 2^64-1 exactly.
        const QByteArray body = R"({"code":0,"msg":"","data":{"list":[{"id":)" + id + R"(}],"count":1}})";
        api->server.enqueue(QStringLiteral("/api/v1/notification/list"),
                            TestServer::Response::make(200, body, "application/json"));
        const NotificationPage page = await(service->list(1, 20, false));
        QCOMPARE(page.items.size(), rows);
        // The count survives an unreadable row, so a caller can see a total of 1 with no items.
        QCOMPARE(page.total, 1);
        if (rows == 1)
            QCOMPARE(page.items.at(0).id, quint64(std::numeric_limits<qint64>::max()));
    }

    void lenientFields_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("isRead");
        QTest::addColumn<quint64>("refId");
        QTest::addColumn<QString>("title");
        QTest::newRow("all missing") << QJsonObject{} << false << quint64(0) << QString();
        QTest::newRow("is_read 2") << QJsonObject{{"is_read", 2}} << true << quint64(0) << QString();
        QTest::newRow("is_read 1") << QJsonObject{{"is_read", 1}} << true << quint64(0) << QString();
        // A wrong type counts as missing for that field alone: text or 256 in is_read gives
        // unread, though 1 and 2 give read.
        QTest::newRow("is_read text") << QJsonObject{{"is_read", "1"}} << false << quint64(0) << QString();
        QTest::newRow("is_read 256") << QJsonObject{{"is_read", 256}} << false << quint64(0) << QString();
        QTest::newRow("null title") << QJsonObject{{"title", QJsonValue::Null}} << false << quint64(0) << QString();
        QTest::newRow("ref_id text") << QJsonObject{{"ref_id", "3"}} << false << quint64(0) << QString();
        // The bad title does not disturb its neighbour: ref_id is still read as 8812.
        QTest::newRow("title number") << QJsonObject{{"title", 5}, {"ref_id", 8812}} << false << quint64(8812) << QString();
    }

    void lenientFields()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(bool, isRead);
        QFETCH(quint64, refId);
        QFETCH(QString, title);
        const NotificationItem item = notificationItem(NotificationWire::Row::fromJson(row(1, fields)));
        QCOMPARE(item.isRead, isRead);
        QCOMPARE(item.refId, refId);
        QCOMPARE(item.title, title);
        // None of the rows sets kind or link, so both stay at their defaults.
        QCOMPARE(item.kind, NotificationKind::Unknown);
        QCOMPARE(item.link, std::nullopt);
    }

    void creationTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: none
        const QDateTime utc10(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc());
        QTest::newRow("Z") << "2025-03-01T10:00:00Z" << utc10;
        QTest::newRow("fraction Z") << "2025-03-01T10:00:00.250Z" << utc10.addMSecs(250);
        // 18:00 at +08:00 is 10:00 UTC, the same instant as the first row.
        QTest::newRow("offset") << "2025-03-01T18:00:00+08:00" << utc10;
        // The pattern with a space is read in the machine's own time zone; the same shape with a T
        // and no zone is refused below.
        QTest::newRow("local pattern") << "2025-03-01 18:00:00"
                                        << QDateTime(QDate(2025, 3, 1), QTime(18, 0), Qt::LocalTime);
        QTest::newRow("slashes") << "2025/03/01" << QDateTime();
        QTest::newRow("zone-less ISO") << "2025-03-01T10:00:00" << QDateTime();
        QTest::newRow("offset without colon") << "2025-03-01T10:00:00+0800" << QDateTime();
        QTest::newRow("date only") << "2025-03-01" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        // 30 February is refused, not rolled over into March.
        QTest::newRow("no such day") << "2025-02-30T10:00:00Z" << QDateTime();
    }

    void creationTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const NotificationItem item =
            notificationItem(NotificationWire::Row::fromJson(row(1, {{"created_at", text}})));
        // The text is kept even when no time could be read from it, so a row can still show it.
        QCOMPARE(item.createdAtRaw, text);
        if (!expected.isValid()) {
            QVERIFY(!item.createdAt.has_value());
            return;
        }
        QVERIFY(item.createdAt.has_value());
        // Compared as instants, since the two values may differ in time zone or offset.
        QCOMPARE(item.createdAt->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    void unreadCount()
    {
        api->server.enqueue(QStringLiteral("/api/v1/notification/unread-count"),
                            TestServer::envelope(QJsonObject{{"unread", 7}}));
        QCOMPARE(await(service->unreadCount()), 7);
        QCOMPARE(api->only(QStringLiteral("/api/v1/notification/unread-count")).method, QByteArray("GET"));
    }

    void markReadSendsExactlyTheId()
    {
        api->server.enqueue(QStringLiteral("/api/v1/notification/read"),
                            TestServer::envelope(QJsonObject{{"affected", 1}, {"unread", 3}}));
        const NotificationWire::ReadEnvelope answer = await(service->markRead(42));
        QCOMPARE(answer.affected, 1);
        QCOMPARE(answer.unread, 3);
        const auto request = api->only(QStringLiteral("/api/v1/notification/read"));
        QCOMPARE(request.method, QByteArray("POST"));
        // Compared byte for byte, so an extra field or a quoted id would fail.
        QCOMPARE(request.body, QByteArray(R"({"id":42})"));
        QCOMPARE(request.header("Authorization"), QByteArray("tok"));
    }

    void readAllSendsAnEmptyObject()
    {
        // Only "affected": the unread count is 0.
        api->server.enqueue(QStringLiteral("/api/v1/notification/read-all"),
                            TestServer::envelope(QJsonObject{{"affected", 2}}));
        const NotificationWire::ReadEnvelope answer = await(service->readAll());
        QCOMPARE(answer.affected, 2);
        QCOMPARE(answer.unread, 0);
        // An empty JSON object is sent, not an empty body.
        QCOMPARE(api->only(QStringLiteral("/api/v1/notification/read-all")).body, QByteArray("{}"));
    }

    void failuresPassThrough()
    {
        // Code 1 in the envelope makes this a business failure, a different kind from that of a
        // success whose data is null.
        api->server.enqueue(QStringLiteral("/api/v1/notification/list"),
                            TestServer::envelope(QJsonValue(), 1, QStringLiteral("系统繁忙")));
        auto error = expectThrowsAPIError(service->list(1, 20, false));
        QVERIFY(error && error->isBusiness());
        // Success without data is a decoding failure.
        api->server.enqueue(QStringLiteral("/api/v1/notification/unread-count"), TestServer::envelope(QJsonValue()));
        error = expectThrowsAPIError(service->unreadCount());
        QVERIFY(error && error->isDecode());
    }
};

TESSARAN_TEST_MAIN(TestNotificationService)
#include "tst_notificationservice.moc"
