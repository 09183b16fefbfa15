/*
 * Checks two login services: the HTTP one against a test server that hands out queued replies, and
 * the scripted one with no server at all. In the HTTP cases a reply is queued first, the service
 * is called through the harness's client, and then the decoded result, the thrown error or the
 * recorded request is compared. The scripted cases poll one service object repeatedly, since its
 * answers depend on its flags and on the polls that went before.
 */
#include "ShellTestSupport.h"
#include "scripted/MockLoginService.h"
#include "shell/LoginService.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QImage>
#include <QJsonArray>
#include <QTest>

// Qt Test runs a slot once per row of the slot with the same name plus "_data", and calls
// cleanup() after each run, so no row sees a coroutine left over from the one before.
class LoginServiceTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lets flows that were suspended when their test ended run to their end.
    void cleanup() { Settle::drain(); }
    void qrCodeSendsPlainGet();
    void sessionDecoding_data();
    void sessionDecoding();
    void pollSendsStateAndSecret();
    void pollDecoding_data();
    void pollDecoding();
    void expiredSessionIsBusiness4008();
    void unacceptedCodesNeverSignOutOnLoginPaths_data();
    void unacceptedCodesNeverSignOutOnLoginPaths();
    void scriptedSequence();
    void scriptedSessionIsAFixedOnePixelPNG();
    void scriptedHoldKeepsPending();
    void scriptedExpiredWinsOverHold();
    void scriptedFailWith4008();
    void scriptedFlagsFromArguments();
};

void LoginServiceTest::qrCodeSendsPlainGet()
{
    MemoryTokenStore tokens;
    ApiHarness api;
    // The reply has to be queued before the call, because await() returns only when the request
    // has finished.
    api.server.enqueue(QStringLiteral("/api/v1/getQRCode"),
                       TestServer::envelope(sessionJson(QStringLiteral("aGk="), QStringLiteral("s"), QStringLiteral("t"))));
    HTTPLoginService service(api.client);
    const QRCodeSession session = await(service.getQRCode());
    QCOMPARE(session, (QRCodeSession{QStringLiteral("aGk="), QStringLiteral("s"), QStringLiteral("t")}));
    const auto requests = api.server.requestsTo(QStringLiteral("/api/v1/getQRCode"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QVERIFY(requests.first().rawQuery.isEmpty());
    // No token yet: the header goes out empty.
    QVERIFY(requests.first().hasHeader("Authorization"));
    // Presence is checked before the value, because an empty value alone would not tell an empty
    // header from an absent one.
    QCOMPARE(requests.first().header("Authorization"), QByteArray(""));
}

// Each row changes the complete object in one place, so a failing row points at one cause. Unknown
// keys are ignored, while a missing key, a wrong type or a null in a required field refuses the
// whole session.
void LoginServiceTest::sessionDecoding_data()
{
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<bool>("decodes");
    const QJsonObject full = sessionJson(QStringLiteral("aGk="));
    QJsonObject noSecret = full;
    noSecret.remove(QStringLiteral("secret"));
    QJsonObject numericState = full;
    numericState.insert(QStringLiteral("state"), 12);
    QJsonObject nullQR = full;
    nullQR.insert(QStringLiteral("qrcode"), QJsonValue::Null);
    QJsonObject extra = full;
    extra.insert(QStringLiteral("expires_in"), 120);
    QTest::newRow("complete") << QJsonValue(full) << true;
    QTest::newRow("extra keys") << QJsonValue(extra) << true;
    QTest::newRow("no secret") << QJsonValue(noSecret) << false;
    QTest::newRow("number as state") << QJsonValue(numericState) << false;
    QTest::newRow("null qrcode") << QJsonValue(nullQR) << false;
    // The last two rows replace the object itself: an array, and a null such as an envelope
    // without a payload carries.
    QTest::newRow("not an object") << QJsonValue(QJsonArray{1}) << false;
    QTest::newRow("no data") << QJsonValue(QJsonValue::Null) << false;
}

void LoginServiceTest::sessionDecoding()
{
    QFETCH(QJsonValue, data);
    QFETCH(bool, decodes);
    MemoryTokenStore tokens;
    ApiHarness api;
    api.server.enqueue(QStringLiteral("/api/v1/getQRCode"), TestServer::envelope(data));
    HTTPLoginService service(api.client);
    if (decodes) {
        QCOMPARE(await(service.getQRCode()).qrcode, QStringLiteral("aGk="));
    } else {
        // The envelope itself reports no failure here, so the error has to be of the decode kind
        // and not a business error.
        const auto error = expectThrowsAPIError(service.getQRCode());
        QVERIFY(error);
        QVERIFY(error->isDecode());
    }
}

void LoginServiceTest::pollSendsStateAndSecret()
{
    MemoryTokenStore tokens;
    ApiHarness api;
    api.server.enqueue(QStringLiteral("/api/v1/getQRCodeStatus"), TestServer::envelope(pollJson(QStringLiteral("pending"))));
    HTTPLoginService service(api.client);
    const QRPollResult result = await(service.pollStatus(QStringLiteral("a+b c"), QStringLiteral("x&y=z")));
    QCOMPARE(result.status, std::optional<QString>(QStringLiteral("pending")));
    const auto requests = api.server.requestsTo(QStringLiteral("/api/v1/getQRCodeStatus"));
    QCOMPARE(requests.size(), 1);
    // Both values hold characters with a meaning in a query. The "+" becomes %2B and the space
    // %20, so the two stay distinct; the "&" becomes %26 and the "=" %3D, as a bare "&" would cut
    // the secret off after "x".
    QCOMPARE(requests.first().rawQuery, QByteArray("state=a%2Bb%20c&secret=x%26y%3Dz"));
}

// Both poll fields are optional: an absent key and a null both decode to no value. A status the
// client does not know passes through as text, but a status of the wrong type fails the decoding.
void LoginServiceTest::pollDecoding_data()
{
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<std::optional<QString>>("status");
    QTest::addColumn<std::optional<QString>>("token");
    // Qt Test wants each value streamed with exactly its column's type, so the empty value is a
    // typed optional; a bare std::nullopt would not match.
    const std::optional<QString> none;
    QTest::newRow("empty object") << QJsonValue(QJsonObject{}) << true << none << none;
    QTest::newRow("null token") << QJsonValue(QJsonObject{{"status", "complete"}, {"token", QJsonValue::Null}}) << true
                                << std::optional<QString>(QStringLiteral("complete")) << none;
    QTest::newRow("complete with token") << QJsonValue(pollJson(QStringLiteral("complete"), QStringLiteral("tok")))
                                         << true << std::optional<QString>(QStringLiteral("complete"))
                                         << std::optional<QString>(QStringLiteral("tok"));
    QTest::newRow("unknown status") << QJsonValue(pollJson(QStringLiteral("weird"))) << true
                                    << std::optional<QString>(QStringLiteral("weird")) << none;
    // The two empty values only fill the columns, since pollDecoding() returns before comparing
    // them when a row does not decode.
    QTest::newRow("numeric status") << QJsonValue(QJsonObject{{"status", 3}}) << false << none << none;
}

void LoginServiceTest::pollDecoding()
{
    QFETCH(QJsonValue, data);
    QFETCH(bool, decodes);
    QFETCH(std::optional<QString>, status);
    QFETCH(std::optional<QString>, token);
    MemoryTokenStore tokens;
    ApiHarness api;
    api.server.enqueue(QStringLiteral("/api/v1/getQRCodeStatus"), TestServer::envelope(data));
    HTTPLoginService service(api.client);
    if (!decodes) {
        const auto error = expectThrowsAPIError(service.pollStatus(QStringLiteral("s"), QStringLiteral("t")));
        QVERIFY(error);
        QVERIFY(error->isDecode());
        return;
    }
    const QRPollResult result = await(service.pollStatus(QStringLiteral("s"), QStringLiteral("t")));
    QCOMPARE(result.status, status);
    QCOMPARE(result.token, token);
}

// A nonzero code in the envelope wins over its null data: the caller gets a business error with
// the server's code and text unchanged, not a decode error.
void LoginServiceTest::expiredSessionIsBusiness4008()
{
    MemoryTokenStore tokens;
    ApiHarness api;
    api.server.enqueue(QStringLiteral("/api/v1/getQRCodeStatus"),
                       TestServer::envelope(QJsonValue::Null, 4008, QStringLiteral("会话过期")));
    HTTPLoginService service(api.client);
    const auto error = expectThrowsAPIError(service.pollStatus(QStringLiteral("s"), QStringLiteral("t")));
    QVERIFY(error);
    QVERIFY(error->isBusiness());
    QCOMPARE(error->code(), qint64(4008));
    QCOMPARE(error->msg(), QStringLiteral("会话过期"));
}

// Covers two ways a reply can look like a rejected token: code 4001 on either login path, and an
// ordinary code whose text says the token is invalid.
void LoginServiceTest::unacceptedCodesNeverSignOutOnLoginPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("4001 on the session") << QStringLiteral("/api/v1/getQRCode") << qint64(4001) << QString();
    QTest::newRow("4001 on the poll") << QStringLiteral("/api/v1/getQRCodeStatus") << qint64(4001) << QString();
    QTest::newRow("token text on the poll") << QStringLiteral("/api/v1/getQRCodeStatus") << qint64(1)
                                            << QStringLiteral("令牌无效");
}

void LoginServiceTest::unacceptedCodesNeverSignOutOnLoginPaths()
{
    QFETCH(QString, path);
    QFETCH(qint64, code);
    QFETCH(QString, message);
    // A token is in place before the call, so a sign-out would have something to remove.
    // KeychainTokenStore::load() must still return it afterwards.
    MemoryTokenStore tokens(QStringLiteral("old-token"));
    ApiHarness api;
    int hookRuns = 0;
    // The hook only counts, so a sign-out announced through it would show even if the token stayed
    // in the store.
    api.client.onUnauthorized = [&hookRuns](const QString &) { ++hookRuns; };
    api.server.enqueue(path, TestServer::envelope(QJsonValue::Null, code, message));
    HTTPLoginService service(api.client);
    std::optional<APIError> error;
    // The end of the path tells the two apart: "/api/v1/getQRCodeStatus" contains "getQRCode" too
    // but ends in "Status", so it goes to the poll.
    if (path.endsWith(QLatin1String("getQRCode")))
        error = expectThrowsAPIError(service.getQRCode());
    else
        error = expectThrowsAPIError(service.pollStatus(QStringLiteral("s"), QStringLiteral("t")));
    QVERIFY(error);
    QVERIFY(error->isBusiness());
    QCOMPARE(error->code(), code);
    QCOMPARE(KeychainTokenStore::load(), std::optional<QString>(QStringLiteral("old-token")));
    QCOMPARE(hookRuns, 0);
}

// The answers follow the number of polls: pending, scanned, then complete from the third on. State
// and secret play no part, which is why "ignored" is accepted for both.
void LoginServiceTest::scriptedSequence()
{
    auto service = std::make_shared<MockLoginService>(MockLoginService::Flags{});
    const auto poll = [&] { return await(service->pollStatus(QStringLiteral("ignored"), QStringLiteral("ignored"))); };
    QCOMPARE(poll(), (QRPollResult{QStringLiteral("pending"), std::nullopt}));
    QCOMPARE(poll(), (QRPollResult{QStringLiteral("scanned"), std::nullopt}));
    const QRPollResult complete = poll();
    QCOMPARE(complete.status, std::optional<QString>(QStringLiteral("complete")));
    QVERIFY(complete.token);
    // Only the token's shape is checked, eight characters with one hyphen. The later comparison
    // with a further poll shows that the same token comes back.
    QCOMPARE(complete.token->size(), 8);
    QCOMPARE(complete.token->count(u'-'), 1);
    // Every further poll completes again.
    QCOMPARE(poll(), complete);
    QCOMPARE(service->calls(), 4);
}

void LoginServiceTest::scriptedSessionIsAFixedOnePixelPNG()
{
    auto service = std::make_shared<MockLoginService>(MockLoginService::Flags{});
    const QRCodeSession first = await(service->getQRCode());
    QCOMPARE(await(service->getQRCode()), first);
    QCOMPARE(first.qrcode.size(), 96);
    QCOMPARE(first.state.size(), 10);
    QCOMPARE(first.secret.size(), 11);
    // By default Qt skips characters that are not base64; aborting on them makes a damaged sample
    // fail here. The 96 characters stand for 72 bytes, less two for the padding, which gives the
    // 70 expected below.
    const auto bytes = QByteArray::fromBase64Encoding(first.qrcode.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(bytes);
    QCOMPARE(bytes.decoded.size(), 70);
    QImage image;
    QVERIFY(image.loadFromData(bytes.decoded, "PNG"));
    QCOMPARE(image.size(), QSize(1, 1));
    const QColor pixel = image.pixelColor(0, 0);
    // Compares channels instead of an exact colour: more blue than red, and neither fully
    // transparent nor fully opaque.
    QVERIFY(pixel.blue() > pixel.red() && pixel.alpha() > 0 && pixel.alpha() < 255);
}

// Without the flag the third poll would already complete, so five polls are enough to show the
// hold. Held polls are not counted, and calls() stays at 0.
void LoginServiceTest::scriptedHoldKeepsPending()
{
    MockLoginService::Flags flags;
    flags.holdQR = true;
    auto service = std::make_shared<MockLoginService>(flags);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(await(service->pollStatus({}, {})), (QRPollResult{QStringLiteral("pending"), std::nullopt}));
    QCOMPARE(service->calls(), 0);
}

// With both flags set the error has to come out, not the pending answer that holding alone gives.
// It repeats on the second poll, and neither poll is counted.
void LoginServiceTest::scriptedExpiredWinsOverHold()
{
    MockLoginService::Flags flags;
    flags.holdQR = true;
    flags.expired = true;
    auto service = std::make_shared<MockLoginService>(flags);
    for (int i = 0; i < 2; ++i) {
        const auto error = expectThrowsAPIError(service->pollStatus({}, {}));
        QVERIFY(error);
        QVERIFY(error->isBusiness());
        QCOMPARE(error->code(), qint64(4008));
        QCOMPARE(error->msg(), QStringLiteral("登录会话无效或已过期，请刷新二维码重试"));
    }
    QCOMPARE(service->calls(), 0);
    // The session itself never fails.
    QCOMPARE(await(service->getQRCode()).state, MockLoginService::sampleState);
}

void LoginServiceTest::scriptedFailWith4008()
{
    auto service = std::make_shared<MockLoginService>(MockLoginService::Flags{});
    QCOMPARE(await(service->pollStatus({}, {})).status, std::optional<QString>(QStringLiteral("pending")));
    // Unlike the flags, this switch is set on a service already in use. The failing poll is not
    // counted, so calls() stays at the 1 from the pending answer.
    service->failWith4008 = true;
    const auto error = expectThrowsAPIError(service->pollStatus({}, {}));
    QVERIFY(error && error->code() == 4008);
    QCOMPARE(service->calls(), 1);
}

void LoginServiceTest::scriptedFlagsFromArguments()
{
    const auto flags = MockLoginService::Flags::fromArguments(
        {QStringLiteral("app"), QStringLiteral("-uiTestMockLogin"), QStringLiteral("-uiTestHoldLoginQR")});
    QVERIFY(flags.holdQR);
    QVERIFY(!flags.expired);
    // The switch comes first here, with no program name ahead of it, and must still be found. Each
    // switch sets its own flag and leaves the other off.
    const auto expired = MockLoginService::Flags::fromArguments({QStringLiteral("-uiTestLoginExpired")});
    QVERIFY(expired.expired);
    QVERIFY(!expired.holdQR);
    // This test process has neither switch.
    QVERIFY(!MockLoginService::Flags::process().holdQR);
    QVERIFY(!MockLoginService::Flags::process().expired);
}

TESSARAN_TEST_MAIN(LoginServiceTest)
#include "tst_login_service.moc"
