/*
 * Qt Test suite that checks how invite JSON is decoded, how an invite's state turns into text and
 * colour, how the sample data is built, and what the HTTP service sends and accepts. A fresh
 * loopback server and service surround every test run. The HTTP tests queue an answer for a path
 * first, then await the service call, then inspect the request the server recorded. Tests with a
 * matching _data function run once per row of that table. The tests of plain functions and records
 * leave the server unused.
 */
#include "client/APIClient.h"
#include "client/DSColor.h"
#include "client/Json.h"
#include "invites/InviteService.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// List, create and revoke share this path and differ in the method: GET, POST and DELETE. Answers
// are queued per path, so a test has to enqueue on the path that its call will reach.
const QString kInvites = QStringLiteral("/api/v1/video/avatar/invites");
const QString kCode = QStringLiteral("/api/v1/video/avatar/invites/code");

// The modules of the sample picture, row by row ("#" black), worked out by
// hand from the hash and generator constants.
const char *const kEmptyTokenModules[] = {
    "###..#.....#.##.#..##.",
    "###....#.##..##.####.#",
    "#.####.####....###.##.",
    "###.#.#..#...###.##..#",
    "...###.#.#.########.#.",
    "...##...#..#.#.##.##.#",
    "####.#....#..#..###.##",
    "....#.####.##.#..#.#.#",
    "..###.##....####.#.#.#",
    "..######.####.#.####.#",
    ".#.#####.##...#####..#",
    "..####.#..#......#....",
    "#.#..##.##..........#.",
    "..#.#..##.#.#.#..##.#.",
    "#...#..##.#.#.###.#.##",
    ".......###.#...####...",
    ".#.#.#..#.###....#...#",
    "####.###.....##...##..",
    "####.#.#.#..#####..#.#",
    "##.#.###...##.#.##....",
    ".#.##..######..##.##.#",
    "##..##..#...#.#.##...#",
};
// Expected grid for the token "邀请". It is not ASCII, so this grid also pins how the text becomes
// bytes, which the empty token cannot show.
const char *const kInviteTokenModules[] = {
    "###.##.###....####.#.#",
    "...##.#..#..#.....##..",
    "#...#..###..##..#..#.#",
    "####.....##.#####..##.",
    ".#.#..#######.##..#.##",
    "###.#.###.#..#..#.##..",
    "######.######...##.#..",
    "###.#.#..######.###...",
    "...##.#.#.#.####...#..",
    ".#..#.#.###..####.###.",
    "#.#########.#........#",
    "..#..###.##..##....#.#",
    "#.###.###.###.###.###.",
    ".##...#..#####..###...",
    "###...#.#.###.....#.##",
    ".#..##.#.###.##....#..",
    "######..##.......#...#",
    "###..#.#...#.##.......",
    ".#...#..###.##.##.#..#",
    "#.#.....#.#.##.#.###..",
    "...#.......#.#.###.##.",
    "####.###...###...#....",
};

// Reads a base64 PNG back into 22 strings of 22 characters, so that a failed comparison points at
// a row. The expected side of 132 pixels is 22 modules of 6 pixels each. Any picture that does not
// fit the grid gives an empty list, which can never equal the 22 expected rows.
QStringList modulesOf(const QString &base64)
{
    const QImage image = QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "PNG");
    QStringList rows;
    // Data that does not decode gives a null image of size 0 by 0, so this check covers that case
    // too.
    if (image.size() != QSize(132, 132))
        return rows;
    for (int r = 0; r < 22; ++r) {
        QString row;
        for (int c = 0; c < 22; ++c) {
            // Samples two opposite corners of the module. For r = 1 and c = 2 these are the pixels
            // (12, 6) and (17, 11). A picture that is shifted or scaled off the grid tends to show
            // two colours here.
            const QRgb first = image.pixel(c * 6, r * 6);
            const QRgb last = image.pixel(c * 6 + 5, r * 6 + 5);
            if (first != last)
                return {}; // a module is one colour
            // Looks at the red channel alone: 0 counts as black and any other value as a light
            // module.
            row += qRed(first) == 0 ? QLatin1Char('#') : QLatin1Char('.');
        }
        rows.append(row);
    }
    return rows;
}

// Takes the array by reference so that its length N is kept. As a plain pointer it could not be
// used in the range loop.
template<std::size_t N>
QStringList listOf(const char *const (&rows)[N])
{
    QStringList out;
    for (const char *row : rows)
        out.append(QString::fromLatin1(row));
    return out;
}

// Builds a row with just the fields that the status text and colour tests vary. The default
// avatarStatus of -1 is the value decoding gives when the field is absent.
InviteItem item(qint64 status, qint64 avatarStatus = -1, bool bound = false, const QString &avatarError = QString(),
                const QString &statusText = QString())
{
    InviteItem i;
    i.status = status;
    i.avatarStatus = avatarStatus;
    i.bound = bound;
    i.avatarError = avatarError;
    i.statusText = statusText;
    return i;
}

} // namespace

// Lets InviteItem travel through QVariant, which the QTest table columns and QFETCH rely on. The
// macro specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(InviteItem)

// The invite records, texts, sample pictures and the HTTP service.
class TestInviteService : public QObject
{
    Q_OBJECT

private:
    // Declared before the service, which is built from api->client. Members are destroyed in
    // reverse order, so the service goes first even without cleanup.
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HTTPInviteService> service;

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so queued answers
    // and recorded requests do not leak between cases. The token "tok" is what the Authorization
    // checks look for.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_unique<HTTPInviteService>(api->client);
    }

    void cleanup()
    {
        service.reset();
        api.reset();
    }

    // Absent and null fields must both give the defaults, such as status 1 and avatarStatus -1. A
    // present value of the wrong kind is a different case and fails, as wrongKindsFailTheAnswer
    // shows.
    void decodesDefaults()
    {
        const InviteItem empty = InviteItem::fromJson(QJsonObject{});
        QCOMPARE(empty.status, qint64(1));
        QCOMPARE(empty.avatarStatus, qint64(-1));
        QCOMPARE(empty.tpaId, quint64(0));
        QVERIFY(!empty.bound);
        QVERIFY(empty.token.isEmpty());
        // Sets each wire key to an explicit null, then compares the whole record with the one
        // decoded from an empty object.
        QJsonObject nulls;
        for (const char *key : {"token", "label", "status", "status_text", "tpa_id", "avatar_id", "bound", "expires_at",
                                "created_at", "avatar_status", "avatar_error", "qrcode", "invite_url"})
            nulls.insert(QString::fromLatin1(key), QJsonValue::Null);
        QCOMPARE(InviteItem::fromJson(nulls), empty);

        const QJsonObject full{{"token", "T"},       {"label", "A"},        {"status", 2},
                               {"status_text", "x"}, {"tpa_id", 7},         {"avatar_id", 9001},
                               {"bound", true},      {"expires_at", "e"},   {"created_at", "c"},
                               {"avatar_status", 5}, {"avatar_error", "bad"}, {"qrcode", "q"},
                               {"invite_url", "u"}};
        const InviteItem read = InviteItem::fromJson(full);
        QCOMPARE(read.token, QStringLiteral("T"));
        QCOMPARE(read.status, qint64(2));
        QCOMPARE(read.tpaId, quint64(7));
        QCOMPARE(read.avatarId, quint64(9001));
        QVERIFY(read.bound);
        QCOMPARE(read.avatarStatus, qint64(5));
        QCOMPARE(read.avatarError, QStringLiteral("bad"));
        QCOMPARE(read.inviteUrl, QStringLiteral("u"));

        // With no count in the answer, the length of the list stands in: two rows give 2.
        const InviteListPayload noCount = InviteListPayload::fromJson(QJsonObject{{"list", QJsonArray{full, full}}});
        QCOMPARE(noCount.count, qint64(2));
        QCOMPARE(InviteListPayload::fromJson(QJsonObject{}).list.size(), 0);
        const InviteCodePayload code = InviteCodePayload::fromJson(QJsonObject{{"token", "T"}, {"invite_url", "u"}});
        QCOMPARE(code.token, QStringLiteral("T"));
        QVERIFY(code.qrcode.isEmpty());
        QCOMPARE(code.inviteUrl, QStringLiteral("u"));
    }

    // Each row spoils one value inside an otherwise successful envelope. No conversion is allowed:
    // "2" is not the number 2, 1 is not true, and -3 does not fit the unsigned tpa_id. One bad row
    // fails the whole list.
    void wrongKindsFailTheAnswer_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::newRow("negative tpa_id") << QJsonValue(QJsonObject{{"list", QJsonArray{QJsonObject{{"tpa_id", -3}}}}});
        QTest::newRow("status as text") << QJsonValue(QJsonObject{{"list", QJsonArray{QJsonObject{{"status", "2"}}}}});
        QTest::newRow("bound as number") << QJsonValue(QJsonObject{{"list", QJsonArray{QJsonObject{{"bound", 1}}}}});
        QTest::newRow("token as number") << QJsonValue(QJsonObject{{"list", QJsonArray{QJsonObject{{"token", 5}}}}});
        QTest::newRow("list not an array") << QJsonValue(QJsonObject{{"list", "x"}});
        QTest::newRow("count as text") << QJsonValue(QJsonObject{{"count", "3"}});
        QTest::newRow("row not an object") << QJsonValue(QJsonObject{{"list", QJsonArray{1}}});
    }

    void wrongKindsFailTheAnswer()
    {
        QFETCH(QJsonValue, data);
        api->server.enqueue(kInvites, TestServer::envelope(data));
        const auto error = expectThrowsAPIError(service->list(true));
        // QVERIFY returns from the test when it fails, so the next line never dereferences an
        // empty result.
        QVERIFY(error);
        QVERIFY(error->isDecode());
    }

    void listQuery()
    {
        // Two answers on one path are handed out in the order they were queued. The first has one
        // row and no count, so count becomes 1. The second has a count and no list, and its 9 is
        // kept.
        api->server.enqueue(kInvites, TestServer::envelope(QJsonObject{{"list", QJsonArray{QJsonObject{{"token", "a"}}}}}));
        api->server.enqueue(kInvites, TestServer::envelope(QJsonObject{{"count", 9}}));
        const InviteListPayload all = await(service->list(false));
        QCOMPARE(all.count, qint64(1));
        const InviteListPayload active = await(service->list(true));
        QCOMPARE(active.count, qint64(9));
        const auto requests = api->server.requestsTo(kInvites);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).method, QByteArray("GET"));
        // Asking for all invites leaves the query out altogether and does not send only_active=0.
        QCOMPARE(requests.at(0).rawQuery, QByteArray());
        QCOMPARE(requests.at(1).rawQuery, QByteArray("only_active=1"));
        QCOMPARE(requests.at(1).header("Authorization"), QByteArray("tok"));
        QCOMPARE(requests.at(1).header("X-Price-Epoch"), QByteArray("10"));
    }

    void createSendsTheBodyAndReturnsTheList()
    {
        const QJsonObject row{{"token", "x"}};
        // The count of 7 disagrees with the three rows on purpose. The result must follow the
        // list.
        api->server.enqueue(kInvites, TestServer::envelope(QJsonObject{{"list", QJsonArray{row, row, row}}, {"count", 7}}));
        const QList<InviteItem> rows = await(service->create(3, 12, {QStringLiteral("甲"), QStringLiteral("乙")}));
        QCOMPARE(rows.size(), 3);
        const auto request = api->only(kInvites);
        QCOMPARE(request.method, QByteArray("POST"));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(request.jsonBody().toObject(),
                 (QJsonObject{{"count", 3}, {"tpa_id", 12}, {"labels", QJsonArray{"甲", "乙"}}}));
    }

    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passing through
    // one would turn it into 9007199254740992. The raw body is searched so that parsing it here
    // cannot hide such rounding.
    void createSendsLargeAccountIdsExactly()
    {
        api->server.enqueue(kInvites, TestServer::envelope(QJsonObject{{"list", QJsonArray{}}}));
        await(service->create(1, 9007199254740993ULL, {}));
        QVERIFY(api->only(kInvites).body.contains("\"tpa_id\":9007199254740993"));
    }

    void createAnswerWithoutData()
    {
        // A default QJsonValue is null, so this is a success envelope with null data. It must be a
        // decode error and not an empty list.
        api->server.enqueue(kInvites, TestServer::envelope(QJsonValue()));
        const auto error = expectThrowsAPIError(service->create(1, 0, {}));
        QVERIFY(error && error->isDecode());
    }

    void revealSendsTheToken()
    {
        api->server.enqueue(kCode, TestServer::envelope(QJsonObject{{"token", "a b+c"}, {"qrcode", "Q"}, {"invite_url", "https://u"}}));
        const InviteCodePayload code = await(service->reveal(QStringLiteral("a b+c")));
        QCOMPARE(code, (InviteCodePayload{QStringLiteral("a b+c"), QStringLiteral("Q"), QStringLiteral("https://u")}));
        // The space must be sent as %20 and the plus as %2B, because a bare plus in a query is
        // often read as a space.
        QCOMPARE(api->only(kCode).rawQuery, QByteArray("token=a%20b%2Bc"));
    }

    // The outcome column names the branch taken in revokeAnswers. Revoke returns nothing, yet the
    // answer still needs a data object: {} passes, while missing or null data is a decode error. A
    // nonzero code under HTTP 200 is a business error.
    void revokeAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("empty object") << QByteArray(R"({"code":0,"msg":"","data":{}})") << 200 << QStringLiteral("ok");
        QTest::newRow("no data") << QByteArray(R"({"code":0,"msg":""})") << 200 << QStringLiteral("decode");
        QTest::newRow("null data") << QByteArray(R"({"code":0,"msg":"","data":null})") << 200 << QStringLiteral("decode");
        QTest::newRow("not json") << QByteArray("<html>") << 200 << QStringLiteral("decode");
        QTest::newRow("http 500") << QByteArray("{}") << 500 << QStringLiteral("http");
        QTest::newRow("4001") << QByteArray(R"({"code":4001,"msg":"令牌已过期"})") << 200 << QStringLiteral("business");
        QTest::newRow("redirect") << QByteArray() << 302 << QStringLiteral("http");
    }

    void revokeAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        bool signedOut = false;
        // Records a sign-out request. None of the answers in the table, including code 4001, may
        // trigger it.
        api->client.onUnauthorized = [&signedOut](const QString &) { signedOut = true; };
        TestServer::Response response = TestServer::Response::make(status, body, "application/json");
        // The target is on the same server, so a client that followed the redirect would be
        // expected to raise the request count above the 1 checked below.
        if (status == 302)
            response.withHeader("Location", api->server.url(QStringLiteral("/elsewhere")).toEncoded());
        api->server.enqueue(kInvites, response);
        std::optional<APIError> error;
        try {
            await(service->revoke(QStringLiteral("T/1 &=")));
        } catch (const APIError &e) {
            error = e;
        }
        if (outcome == QStringLiteral("ok"))
            QVERIFY(!error);
        else if (outcome == QStringLiteral("decode"))
            QVERIFY(error && error->isDecode());
        else if (outcome == QStringLiteral("http"))
            QCOMPARE(error, std::optional<APIError>(APIError::http(status)));
        else
            QCOMPARE(error, std::optional<APIError>(APIError::business(4001, QStringLiteral("令牌已过期"))));
        QCOMPARE(api->server.requestCount(), 1);
        const auto request = api->only(kInvites);
        QCOMPARE(request.method, QByteArray("DELETE"));
        // The reserved characters of "T/1 &=" are escaped, so the token cannot end its own
        // parameter or start another.
        QCOMPARE(request.rawQuery, QByteArray("token=T%2F1%20%26%3D"));
        QCOMPARE(request.header("Authorization"), QByteArray("tok"));
        // Unlike the list request, revoke must not carry this header.
        QVERIFY(!request.hasHeader("X-Price-Epoch"));
        QVERIFY(request.body.isEmpty());
        QVERIFY(!signedOut);
        // A failed revoke must leave the stored token in place and nothing pending in the
        // reporter.
        QCOMPARE(api->token, std::optional<QString>(QStringLiteral("tok")));
        QVERIFY(api->reporter.pending().isEmpty());
    }

    void revokeWithoutAToken()
    {
        api->token.reset();
        api->server.enqueue(kInvites, TestServer::envelope(QJsonObject{}));
        await(service->revoke(QStringLiteral("T")));
        const auto request = api->only(kInvites);
        // An empty byte array compares equal to a null one, so the presence of the header is
        // checked separately from its empty value.
        QVERIFY(request.hasHeader("Authorization"));
        QCOMPARE(request.header("Authorization"), QByteArray(""));
    }

    // Row names give status and avatarStatus. Status is decided first, and avatarStatus counts
    // just for status 2: item(1, 3) still reads as not scanned and item(3, 5) as finished. The
    // bound flag separates the two texts for 2 with -1. Unknown values fall back to statusText,
    // and to "进行中" when that is empty.
    void statusTexts_data()
    {
        QTest::addColumn<InviteItem>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::newRow("1") << item(1, 3) << QStringLiteral("码已发出 · 还没扫") << DSColor::inkMuted();
        QTest::newRow("2 -1 unbound") << item(2, -1, false) << QStringLiteral("已扫码 · 还没登录") << DSColor::warning();
        QTest::newRow("2 -1 bound") << item(2, -1, true) << QStringLiteral("已登录 · 还没开始录") << DSColor::warning();
        QTest::newRow("2 0") << item(2, 0) << QStringLiteral("认证已过 · 合规审核中") << DSColor::warning();
        QTest::newRow("2 1") << item(2, 1) << QStringLiteral("真人认证中") << DSColor::warning();
        QTest::newRow("2 2") << item(2, 2) << QStringLiteral("认证已过 · 选脸中") << DSColor::warning();
        QTest::newRow("2 3") << item(2, 3) << QStringLiteral("素材已齐 · 审核中") << DSColor::warning();
        // Shares its text with status 3 but keeps the warning colour, since the colour follows the
        // invite's own status here.
        QTest::newRow("2 4") << item(2, 4) << QStringLiteral("已完成 · 数字人已就绪") << DSColor::warning();
        QTest::newRow("2 5") << item(2, 5) << QStringLiteral("失败 · 让他重新扫一次") << DSColor::danger();
        // A given avatar error replaces the general advice to scan again.
        QTest::newRow("2 5 error") << item(2, 5, false, QStringLiteral("光线太暗")) << QStringLiteral("失败:光线太暗")
                                   << DSColor::danger();
        QTest::newRow("2 9") << item(2, 9, false, QString(), QStringLiteral("排队")) << QStringLiteral("排队") << DSColor::warning();
        QTest::newRow("2 9 no text") << item(2, 9) << QStringLiteral("进行中") << DSColor::warning();
        QTest::newRow("3") << item(3, 5) << QStringLiteral("已完成 · 数字人已就绪") << DSColor::successDeep();
        QTest::newRow("4") << item(4) << QStringLiteral("已失效 · 发一张新码给他") << DSColor::danger();
        QTest::newRow("7 empty") << item(7) << QStringLiteral("进行中") << DSColor::inkMuted();
        QTest::newRow("7 text") << item(7, -1, false, QString(), QStringLiteral("冻结")) << QStringLiteral("冻结") << DSColor::inkMuted();
        QTest::newRow("0") << item(0) << QStringLiteral("进行中") << DSColor::inkMuted();
    }

    void statusTexts()
    {
        QFETCH(InviteItem, row);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QCOMPARE(inviteStatusText(row), text);
        QCOMPARE(inviteStatusColor(row), color);
    }

    // A label wins over the token. Without one, the name is a prefix plus at most the first 8
    // characters of the token, so "abcdefghij" gives "abcdefgh" and "abc" stays whole. An empty
    // token leaves the prefix with its trailing space.
    void displayNames_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::newRow("label") << QStringLiteral("小雨") << QStringLiteral("abcdefghij") << QStringLiteral("小雨");
        QTest::newRow("ten") << QString() << QStringLiteral("abcdefghij") << QStringLiteral("邀请码 abcdefgh");
        QTest::newRow("three") << QString() << QStringLiteral("abc") << QStringLiteral("邀请码 abc");
        QTest::newRow("empty") << QString() << QString() << QStringLiteral("邀请码 ");
    }

    void displayNames()
    {
        QFETCH(QString, label);
        QFETCH(QString, token);
        QFETCH(QString, name);
        InviteItem row;
        row.label = label;
        row.token = token;
        QCOMPARE(row.displayName(), name);
    }

    void samplePictures()
    {
        const QString empty = makeSampleInviteQRCode(QString());
        QVERIFY(!empty.isEmpty());
        QVERIFY(!empty.contains(QLatin1Char('\n')));
        // The same token must give the same picture again, so nothing random or time-based may
        // enter it.
        QCOMPARE(makeSampleInviteQRCode(QString()), empty);
        QCOMPARE(modulesOf(empty), listOf(kEmptyTokenModules));
        QCOMPARE(modulesOf(makeSampleInviteQRCode(QStringLiteral("邀请"))), listOf(kInviteTokenModules));
        QVERIFY(makeSampleInviteQRCode(QStringLiteral("a")) != makeSampleInviteQRCode(QStringLiteral("b")));
        const QImage image = QImage::fromData(QByteArray::fromBase64(empty.toLatin1()), "PNG");
        // modulesOf ignores alpha, so the format is checked here: the image has an alpha channel,
        // but its first pixel is opaque.
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
    }

    void sampleRows()
    {
        const QList<InviteItem> rows = makeSampleInviteRows();
        QCOMPARE(rows.size(), 3);
        QString prefix;
        QStringList labels;
        for (int i = 0; i < 3; ++i) {
            const InviteItem &row = rows.at(i);
            QCOMPARE(row.token.size(), 32);
            if (i == 0)
                prefix = row.token.left(10);
            QCOMPARE(row.token.left(10), prefix);
            // The 32 characters are a shared prefix of 10 and the row number padded with zeros to
            // 22 digits, so row 0 ends in 21 zeros and a 1.
            QCOMPARE(row.token.mid(10), QStringLiteral("%1").arg(i + 1, 22, 10, QLatin1Char('0')));
            QVERIFY(!row.label.isEmpty());
            QVERIFY(row.qrcode.isEmpty() && row.inviteUrl.isEmpty() && row.avatarError.isEmpty());
            labels.append(row.label);
        }
        // isLower compares the text with its lower-case form, so digits in the prefix are
        // accepted.
        QVERIFY(prefix.isLower());
        // A set drops duplicates, so a size of 3 proves that the labels differ.
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), 3);
        QCOMPARE(rows.at(0).status, qint64(2));
        QCOMPARE(rows.at(0).avatarId, quint64(9001));
        QVERIFY(rows.at(0).bound);
        QCOMPARE(rows.at(0).avatarStatus, qint64(2));
        QCOMPARE(rows.at(0).statusText, QStringLiteral("进行中"));
        QCOMPARE(rows.at(1).tpaId, quint64(3));
        QCOMPARE(rows.at(1).createdAt, QStringLiteral("2026-07-28 10:05:00"));
        QCOMPARE(rows.at(2).tpaId, quint64(1));
        QCOMPARE(rows.at(2).expiresAt, QStringLiteral("2026-07-29 10:06:00"));
        QCOMPARE(rows.at(2).avatarStatus, qint64(-1));
    }
};

// The test class uses Q_OBJECT inside a .cpp file, so its generated meta-object code has to be
// included after the class definition.
TESSARAN_TEST_MAIN(TestInviteService)
#include "tst_inviteservice.moc"
