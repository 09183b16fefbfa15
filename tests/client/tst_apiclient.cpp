/*
 * Checks an HTTP API client against loopback servers: what it sends, how an answer becomes a
 * payload or an APIError, and when it reports, signs out, times out or gives up. init gives each
 * test a new LoopbackAPI, holding client, server, token and reporter, and a FakeClock for clients
 * whose deadlines the test moves by hand. A typical test queues answers on the server, runs a call
 * through awaitTask or failureOf, then compares the recorded requests, the pending reports and the
 * two sign-out counters.
 */
#include "support/FakeClock.h"
#include "support/FloodServer.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <QCoro/QCoroTask>

namespace {

// The smallest payload with a required field. A missing or non-text name makes requireString fail,
// which reaches the caller as a Decode error; the rows with "nom" or a numeric name rest on that.
struct Sample
{
    QString name;
    static Sample fromJson(const QJsonValue &value)
    {
        const QJsonObject o = Json::asObject(value);
        return Sample{Json::requireString(o, u"name")};
    }
};

// Text that deflates to about a tenth of its size: below the ratio at
// which Qt stops a decompression as a bomb.
QByteArray compressibleText(qsizetype size)
{
    QByteArray out;
    out.reserve(size);
    quint32 state = 12345;
    while (out.size() < size) {
        // The seed is fixed, so the text is the same on every run. Unsigned overflow wraps, and
        // bits 16 and 17 of the state pick one of four letters. The first step gives 3554416254,
        // which shifted down is 54236; its remainder by 4 is 0, hence 'a'.
        state = state * 1103515245u + 12345u;
        out += char('a' + (state >> 16) % 4);
    }
    return out;
}

// One call of the kind named ("get", "post", "postVoid", "rawPost", "rawGet"
// or "upload": a multipart POST whose timeout is 120 s) to path.
QCoro::Task<void> callOfKind(APIClient *client, QString call, QString path = QStringLiteral("api/v1/big"),
                             CancelToken cancel = CancelToken())
{
    // The strings and the token are parameters by value because the coroutine lives on after the
    // call expression: references to temporaries would dangle once it suspends. The client is a
    // plain pointer, so the caller has to keep it alive until the task ends.
    const QJsonObject body{{"a", 1}};
    if (call == QLatin1String("get")) {
        co_await client->get<Sample>(path, {}, cancel);
    } else if (call == QLatin1String("post")) {
        co_await client->post<Sample>(path, body, cancel);
    } else if (call == QLatin1String("postVoid")) {
        co_await client->postVoid(path, body, cancel);
    } else {
        // rawPost and upload fill the request in below. rawGet matches neither branch and goes out
        // with RawRequest's defaults plus the path, and so would a misspelt name, without a
        // complaint.
        APIClient::RawRequest raw;
        raw.path = path;
        if (call == QLatin1String("rawPost")) {
            raw.method = "POST";
            raw.body = QByteArray("{}");
            raw.contentType = "application/json";
        } else if (call == QLatin1String("upload")) {
            raw.method = "POST";
            raw.body = QByteArray("--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--\r\n");
            raw.contentType = "multipart/form-data; boundary=b";
            raw.timeoutSeconds = 120;
        }
        co_await client->sendRaw<EmptyPayload>(std::move(raw), cancel);
    }
}

// A payload that notes the thread it was read on, and can hold its reader
// until the test lets it go.
struct ThreadNoted
{
    QString name;
    // These are static because the client builds the payload itself, through a static fromJson, so
    // a test has no object to hand them to. They also survive from one test to the next: tests
    // that look at readOn set it to null first, and the test that uses the semaphores puts both
    // pointers back to null.
    static inline QThread *readOn = nullptr;
    static inline QSemaphore *hold = nullptr;
    static inline QSemaphore *reading = nullptr;
    static ThreadNoted fromJson(const QJsonValue &value)
    {
        readOn = QThread::currentThread();
        // reading is released before the wait on hold, so a test that finds it available knows the
        // reader has begun. The wait gives up after 10 s, so a test that fails without letting go
        // cannot block the worker for good.
        if (reading)
            reading->release();
        if (hold)
            hold->tryAcquire(1, 10000);
        const QJsonObject o = Json::asObject(value);
        return ThreadNoted{Json::requireString(o, u"name")};
    }
};

// An envelope whose data's name is `size` characters long, written as
// QJsonDocument writes it compact (sorted keys) but without making a document
// of many MiB first.
QByteArray envelopeNamed(qsizetype size, int code = 0)
{
    // The fixed part around the name is 50 bytes with a one-digit code, since the four characters
    // of msg take three UTF-8 bytes each; with code 4001 it is 53. A test that needs a body of an
    // exact size subtracts this overhead from it.
    return "{\"code\":" + QByteArray::number(code) + ",\"data\":{\"name\":\"" + QByteArray(size, 'n')
        + "\"},\"msg\":\"" + QStringLiteral("登录失效").toUtf8() + "\"}";
}

// The answer cap the cap tests try: an answer of a few MiB passes it.
constexpr qint64 kSmallCap = 2 * 1024 * 1024;

// The call kinds that both cap tests run through. The names have to match those callOfKind
// compares against, apart from rawGet, which it reaches by matching none of them.
const QStringList kCallKinds{QStringLiteral("get"), QStringLiteral("post"), QStringLiteral("postVoid"),
                             QStringLiteral("rawPost"), QStringLiteral("rawGet")};

// Fixes the error type, so tests can write failureOf(task). The leading :: picks the global
// template and not this one, and the task is moved because a QCoro task cannot be copied. An empty
// result means the call succeeded.
template<class T>
std::optional<APIError> failureOf(QCoro::Task<T> task)
{
    return ::failureOf<APIError>(std::move(task));
}

// empty chooses how data is read: as an EmptyPayload, which takes whatever value is there, or as a
// Sample with its required name. nullopt means unwrap returned normally; an exception of another
// type is not caught here.
std::optional<APIError> unwrapFailure(const QByteArray &bytes, bool empty)
{
    try {
        if (empty)
            APIClient::unwrap<EmptyPayload>(bytes);
        else
            APIClient::unwrap<Sample>(bytes);
    } catch (const APIError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<APIError>)

class TestAPIClient : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    // The deadlines' clock of the clients that take one; it outlives the
    // loopback stack's network manager and its replies.
    std::unique_ptr<FakeClock> deadlineClock;
    // Two counters, because the client has two callbacks on a refused token: the tests check that
    // both ran once or that neither did.
    int invalidations = 0;
    int hookRuns = 0;

    QList<ClientErrorReporter::Event> reports() const { return api->reporter.pending(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The envelopes written by hand are those a document would write.
        for (const int code : {0, 4001}) {
            // Tries a one-digit and a four-digit code against QJsonDocument itself. If its key
            // order or its handling of the non-ASCII msg differed from the handwritten bytes, the
            // tests that work with exact body sizes would be built on the wrong envelope.
            const QByteArray document =
                QJsonDocument(QJsonObject{{"code", code}, {"msg", "登录失效"},
                                          {"data", QJsonObject{{"name", QStringLiteral("nnn")}}}})
                    .toJson(QJsonDocument::Compact);
            QCOMPARE(envelopeNamed(3, code), document);
        }
    }

    void init()
    {
        deadlineClock = std::make_unique<FakeClock>();
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok-1"));
        invalidations = 0;
        hookRuns = 0;
        // The invalidator drops the token as well as counting, so a test can see in api->token
        // that a sign-out took effect. The hook below just counts.
        api->client.tokenInvalidator = [this] {
            ++invalidations;
            api->token.reset();
        };
        api->client.onUnauthorized = [this](const QString &) { ++hookRuns; };
    }

    void cleanup()
    {
        // Members are destroyed in reverse order of declaration, which would take deadlineClock
        // before api. The explicit resets turn that round, so replies that go with the loopback
        // stack can still take their timers off the clock.
        api.reset();
        deadlineClock.reset();
    }

    void unwrap_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("kind"); // -1 success
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("msg");
        const int ok = -1, decode = int(APIError::Kind::Decode), business = int(APIError::Kind::Business);
        // code has to be a whole number: text, a fraction or no code at all fails to decode. msg
        // is held to less: when missing, null or a number it is taken as empty and the payload is
        // still returned.
        QTest::newRow("payload, no msg") << QByteArray(R"({"code":0,"data":{"name":"a"}})") << false << ok << 0LL << "";
        QTest::newRow("msg null") << QByteArray(R"({"code":0,"msg":null,"data":{"name":"a"}})") << false << ok << 0LL << "";
        QTest::newRow("msg number") << QByteArray(R"({"code":0,"msg":5,"data":{"name":"a"}})") << false << ok << 0LL << "";
        QTest::newRow("no data") << QByteArray(R"({"code":0})") << false << decode << 0LL << "";
        QTest::newRow("data null") << QByteArray(R"({"code":0,"data":null})") << false << decode << 0LL << "";
        // EmptyPayload accepts an object, text, a number or an array, but data has to be there:
        // without it even this payload fails to decode. postVoid is more lenient and takes such an
        // answer, as the failures rows show.
        QTest::newRow("empty payload, no data") << QByteArray(R"({"code":0})") << true << decode << 0LL << "";
        QTest::newRow("empty payload, object") << QByteArray(R"({"code":0,"data":{}})") << true << ok << 0LL << "";
        QTest::newRow("empty payload, string") << QByteArray(R"({"code":0,"data":""})") << true << ok << 0LL << "";
        QTest::newRow("empty payload, number") << QByteArray(R"({"code":0,"data":3})") << true << ok << 0LL << "";
        QTest::newRow("empty payload, array") << QByteArray(R"({"code":0,"data":[]})") << true << ok << 0LL << "";
        QTest::newRow("code as text") << QByteArray(R"({"code":"0","data":{"name":"a"}})") << false << decode << 0LL << "";
        QTest::newRow("code fraction") << QByteArray(R"({"code":0.5,"data":{"name":"a"}})") << false << decode << 0LL << "";
        QTest::newRow("no code") << QByteArray(R"({"data":{"name":"a"}})") << false << decode << 0LL << "";
        QTest::newRow("array body") << QByteArray("[1,2]") << true << decode << 0LL << "";
        QTest::newRow("empty body") << QByteArray() << true << decode << 0LL << "";
        QTest::newRow("html body") << QByteArray("<html>oops</html>") << true << decode << 0LL << "";
        // With a non-zero code, data may be missing or null and the error is Business. Data that
        // is there and does not fit the payload wins over the code: 7 with a numeric name ends as
        // Decode. The msg keeps its blanks.
        QTest::newRow("business, no msg") << QByteArray(R"({"code":7})") << false << business << 7LL << "";
        QTest::newRow("business with msg, null data") << QByteArray(R"({"code":7,"msg":" 慢点 ","data":null})") << false << business << 7LL << " 慢点 ";
        QTest::newRow("business with bad data") << QByteArray(R"({"code":7,"msg":"x","data":{"name":1}})") << false << decode << 0LL << "";
        QTest::newRow("success with bad data") << QByteArray(R"({"code":0,"data":{"nom":"a"}})") << false << decode << 0LL << "";
    }

    void unwrap()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, empty);
        QFETCH(int, kind);
        QFETCH(qint64, code);
        QFETCH(QString, msg);
        const auto error = unwrapFailure(body, empty);
        if (kind < 0) {
            QVERIFY(!error);
            return;
        }
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        // code and msg are compared for business errors alone; in the other failing rows the 0 and
        // the empty text are fillers.
        if (error->isBusiness()) {
            QCOMPARE(error->code(), code);
            QCOMPARE(error->msg(), msg);
        }
    }

    void errorMessageAndEquality()
    {
        const QString fallback = QStringLiteral("网络异常，请重试");
        // The server's own msg is shown when a business error has one, unchanged and with its
        // blanks. HTTP, network and decode errors, an empty msg and a foreign exception fall back
        // to the caller's text. The exception_ptr overload gives the same result for a caught
        // error.
        QCOMPARE(APIClient::errorMessage(APIError::http(500), fallback), fallback);
        QCOMPARE(APIClient::errorMessage(APIError::network(QStringLiteral("x")), fallback), fallback);
        QCOMPARE(APIClient::errorMessage(APIError::decode(), fallback), fallback);
        QCOMPARE(APIClient::errorMessage(APIError::business(5, QString()), fallback), fallback);
        QCOMPARE(APIClient::errorMessage(std::runtime_error("other"), fallback), fallback);
        QCOMPARE(APIClient::errorMessage(APIError::business(5, QStringLiteral(" 余额不足 ")), fallback), QStringLiteral(" 余额不足 "));
        QCOMPARE(APIClient::errorMessage(std::make_exception_ptr(APIError::business(5, QStringLiteral("m"))), fallback), QStringLiteral("m"));

        // Equality goes past the kind: business errors also compare their msg, and HTTP errors
        // their status, so 500 and 502 differ.
        QVERIFY(!(APIError::business(1, QStringLiteral("a")) == APIError::business(1, QStringLiteral("b"))));
        QVERIFY(APIError::business(1, QStringLiteral("a")) == APIError::business(1, QStringLiteral("a")));
        QVERIFY(APIError::http(500) == APIError::http(500));
        QVERIFY(!(APIError::http(500) == APIError::http(502)));
        QVERIFY(APIError::decode() == APIError::decode());
        QVERIFY(!(APIError::decode() == APIError::http(200)));
    }

    void headersAndPaths()
    {
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "ok"}}));
        // The base and the path are joined with one slash, whether or not the caller's path begins
        // with one: the first two requests both reach /api/v1/a.
        QCOMPARE(awaitTask(api->client.get<Sample>(QStringLiteral("/api/v1/a"))).name, QStringLiteral("ok"));
        awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/a")));
        awaitTask(api->client.get<Sample>(QStringLiteral("//api/v1/a")));
        // The token changes between calls on the same client, so these requests show that it is
        // looked up when a call is made and not kept from construction.
        api->token = QString();
        awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/b")));
        api->token.reset();
        awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/c")));
        api->token = QStringLiteral("Bearer x.y");
        awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/topic/genVideoContent")));

        const auto reqs = api->server.requests();
        QCOMPARE(reqs.size(), 6);
        QCOMPARE(reqs[0].path, QStringLiteral("/api/v1/a"));
        QCOMPARE(reqs[1].path, QStringLiteral("/api/v1/a"));
        QCOMPARE(reqs[0].method, QByteArray("GET"));
        QCOMPARE(reqs[0].header("Authorization"), QByteArray("tok-1"));
        QCOMPARE(reqs[0].header("X-Price-Epoch"), QByteArray("10"));
        // A GET without parameters carries no Content-Type and an empty query.
        QVERIFY(!reqs[0].hasHeader("Content-Type"));
        QVERIFY(reqs[0].rawQuery.isEmpty());
        // An empty token and no token both send the header with an empty value.
        QVERIFY(reqs[3].hasHeader("Authorization"));
        QCOMPARE(reqs[3].header("Authorization"), QByteArray(""));
        QVERIFY(reqs[4].hasHeader("Authorization"));
        QCOMPARE(reqs[4].header("Authorization"), QByteArray(""));
        // The token goes out unchanged; topic paths go to the same host.
        QCOMPARE(reqs[5].header("Authorization"), QByteArray("Bearer x.y"));
        QCOMPARE(reqs[5].path, QStringLiteral("/api/v1/topic/genVideoContent"));
        QCOMPARE(api->client.topicBaseURL(), api->client.baseURL());
    }

    void queryEncoding()
    {
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "ok"}}));
        awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/q"),
                                           {{QStringLiteral("keyword"), QStringLiteral("a+b c&d=e")},
                                            {QStringLiteral("page"), QStringLiteral("1")},
                                            {QStringLiteral("name"), QStringLiteral("抖音")}}));
        // The parameters keep the order they were given in. A plus has to become %2B, since many
        // servers read a bare one as a blank; the blank itself is sent as %20, and & and = inside
        // a value are escaped so that they do not split it. 抖 is three UTF-8 bytes, hence
        // %E6%8A%96.
        QCOMPARE(api->server.requests().at(0).rawQuery, QByteArray("keyword=a%2Bb%20c%26d%3De&page=1&name=%E6%8A%96%E9%9F%B3"));
    }

    void postBody()
    {
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "ok"}}));
        QJsonObject body{{"ids", QJsonArray{1, 2}}, {"note", "x"}, {"nested", QJsonObject{{"on", true}}}};
        awaitTask(api->client.post<Sample>(QStringLiteral("api/v1/p"), body));
        const auto req = api->server.requests().at(0);
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.header("X-Price-Epoch"), QByteArray("10"));
        // Compared as parsed JSON, so the key order and spacing of the bytes sent do not matter,
        // while the nested object and the array still have to arrive intact.
        QCOMPARE(req.jsonBody().toObject(), body);
    }

    void failures_data()
    {
        QTest::addColumn<int>("op"); // 0 get, 1 postVoid
        QTest::addColumn<int>("action"); // 0 answer, 1 drop, 2 partial
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind"); // -1 success
        QTest::addColumn<int>("reportCode"); // 0: no report
        QTest::addColumn<QString>("reportMsg");
        const int http = int(APIError::Kind::Http), net = int(APIError::Kind::Network),
                  decode = int(APIError::Kind::Decode), business = int(APIError::Kind::Business);
        // The report code follows the error: the status itself for HTTP, -2 for an unreadable
        // answer, -1 for a network failure, and no report for a business error. A decode report
        // gives the body's length and not its text: "<html/>" is 7 bytes, so bytes=7.
        QTest::newRow("500") << 0 << 0 << 500 << QByteArray(R"({"code":0,"data":{"name":"a"}})") << http << 500 << "HTTP 非 200";
        // 200 is the one status here whose body counts. A 201 with a valid envelope still fails as
        // Http, and a 4001 inside a 401 is not read, so it does not sign the user out.
        QTest::newRow("201") << 0 << 0 << 201 << QByteArray(R"({"code":0,"data":{"name":"a"}})") << http << 201 << "HTTP 非 200";
        QTest::newRow("401 with 4001 body") << 0 << 0 << 401 << QByteArray(R"({"code":4001})") << http << 401 << "HTTP 非 200";
        QTest::newRow("302") << 0 << 0 << 302 << QByteArray() << http << 302 << "HTTP 非 200";
        QTest::newRow("not json") << 0 << 0 << 200 << QByteArray("<html/>") << decode << -2 << "响应解码失败 bytes=7";
        QTest::newRow("empty body") << 0 << 0 << 200 << QByteArray() << decode << -2 << "响应解码失败 bytes=0";
        QTest::newRow("success without data") << 0 << 0 << 200 << QByteArray(R"({"code":0})") << decode << -2 << "响应解码失败 bytes=10";
        QTest::newRow("business") << 0 << 0 << 200 << QByteArray(R"({"code":7,"msg":"m"})") << business << 0 << "";
        QTest::newRow("dropped") << 0 << 1 << 0 << QByteArray() << net << -1 << "";
        QTest::newRow("body breaks off") << 0 << 2 << 200 << QByteArray(R"({"code":0,"data":{"name":"abcdef"}})") << net << -1 << "";
        // postVoid ignores data, present or missing, but not the envelope: an unreadable body is
        // still a Decode error and a non-zero code still a Business one.
        QTest::newRow("postVoid without data") << 1 << 0 << 200 << QByteArray(R"({"code":0})") << -1 << 0 << "";
        QTest::newRow("postVoid any data") << 1 << 0 << 200 << QByteArray(R"({"code":0,"data":[1]})") << -1 << 0 << "";
        QTest::newRow("postVoid unreadable") << 1 << 0 << 200 << QByteArray("nope") << decode << -2 << "响应解码失败 bytes=4";
        QTest::newRow("postVoid business") << 1 << 0 << 200 << QByteArray(R"({"code":9})") << business << 0 << "";
    }

    void failures()
    {
        QFETCH(int, op);
        QFETCH(int, action);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(int, reportCode);
        QFETCH(QString, reportMsg);

        TestServer::Response response = TestServer::Response::make(status, body, "application/json");
        // Location leads back to the same server, so a redirect that was followed would show up as
        // a second request in the count below.
        if (status == 302)
            response.withHeader("Location", api->server.url(QStringLiteral("/elsewhere")).toEncoded());
        if (action == 1) {
            // Qt resends a request whose connection closed before any answer;
            // every attempt is dropped.
            response = TestServer::Response::drop();
            api->server.setDefaultResponse(TestServer::Response::drop());
        }
        if (action == 2)
            response = TestServer::Response::partial(200, body, 10);
        api->server.enqueue(QStringLiteral("/api/v1/f"), response);

        std::optional<APIError> error;
        // The query carries a marker value that must not turn up in the error's description or in
        // the report. Reports name the path without its query.
        if (op == 0)
            error = failureOf(api->client.get<Sample>(QStringLiteral("api/v1/f"), {{QStringLiteral("secret"), QStringLiteral("s3cr3t")}}));
        else
            error = failureOf(api->client.postVoid(QStringLiteral("api/v1/f"), QJsonObject{}));

        if (kind < 0) {
            QVERIFY(!error);
        } else {
            QVERIFY(error);
            QCOMPARE(int(error->kind()), kind);
            if (error->isHttp())
                QCOMPARE(error->status(), status);
            // The marker matters most here, because Qt's own network error texts can contain the
            // full request address.
            if (error->isNetwork()) {
                QVERIFY(!error->timedOut());
                QVERIFY(!error->description().contains(QStringLiteral("s3cr3t")));
            }
        }
        // Nothing is followed or retried.
        if (action != 1)
            QCOMPARE(api->server.requests().size(), 1);
        // Never a sign-out for these answers.
        QCOMPARE(invalidations, 0);
        QCOMPARE(hookRuns, 0);

        const auto events = reports();
        if (reportCode == 0) {
            QVERIFY(events.isEmpty());
        } else {
            QCOMPARE(events.size(), 1);
            QCOMPARE(events[0].code, reportCode);
            QCOMPARE(events[0].path, QStringLiteral("api/v1/f"));
            if (!reportMsg.isEmpty())
                QCOMPARE(events[0].msg, reportMsg);
            QVERIFY(!events[0].msg.contains(QStringLiteral("s3cr3t")));
        }
    }

    void unauthorizedRule_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signsOut");
        QTest::addColumn<int>("kind");
        const int decode = int(APIError::Kind::Decode), business = int(APIError::Kind::Business);
        // Two kinds of answer sign the user out: code 4001, and code 1 with 令牌 in its msg. Neither
        // half of the second is enough alone: code 1 with another text and code 2 with the same
        // text stay plain business errors.
        QTest::newRow("4001") << "api/v1/x" << QByteArray(R"({"code":4001,"msg":"登录失效"})") << true << business;
        QTest::newRow("code 1, 令牌") << "/api/v1/x" << QByteArray(R"({"code":1,"msg":"令牌已过期"})") << true << business;
        QTest::newRow("code 1, other") << "api/v1/x" << QByteArray(R"({"code":1,"msg":"参数错误"})") << false << business;
        QTest::newRow("code 2, 令牌") << "api/v1/x" << QByteArray(R"({"code":2,"msg":"令牌已过期"})") << false << business;
        // The two QR paths are exempt from the rule, with or without a leading slash. The errlog
        // path is not.
        QTest::newRow("QR code path") << "api/v1/getQRCode" << QByteArray(R"({"code":4001})") << false << business;
        QTest::newRow("QR status path with slash") << "/api/v1/getQRCodeStatus" << QByteArray(R"({"code":4001})") << false << business;
        QTest::newRow("errlog path") << "api/v1/client/errlog" << QByteArray(R"({"code":4001})") << true << business;
        // The payload is read before the sign-out rule is applied, so data that does not fit turns
        // even a 4001 into a Decode error and the token stays.
        QTest::newRow("4001 with bad data") << "api/v1/x" << QByteArray(R"({"code":4001,"data":{"nom":1}})") << false << decode;
    }

    void unauthorizedRule()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, signsOut);
        QFETCH(int, kind);
        api->server.setDefaultResponse(TestServer::Response::make(200, body, "application/json"));
        const auto error = failureOf(api->client.get<Sample>(path));
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        QCOMPARE(invalidations, signsOut ? 1 : 0);
        QCOMPARE(hookRuns, signsOut ? 1 : 0);
        QCOMPARE(api->token.has_value(), !signsOut);
    }

    void unauthorizedForAnEarlierTokenIsIgnored()
    {
        // The answer is held back so that the token can change between sending and reading. The
        // refusal is about tok-1, which the request carried; acting on it would throw away tok-2,
        // which the server has not refused.
        api->server.setDefaultResponse(TestServer::Response::make(200, R"({"code":4001})", "application/json").asHeld());
        auto task = api->client.postVoid(QStringLiteral("api/v1/x"), QJsonObject{});
        QVERIFY(api->server.waitForHeld(1));
        // The user signed out and the next one signed in meanwhile.
        api->token = QStringLiteral("tok-2");
        api->server.releaseHeld();
        const auto error = failureOf(std::move(task));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->code(), 4001);
        QCOMPARE(invalidations, 0);
        QCOMPARE(hookRuns, 0);
        QCOMPARE(api->token, std::optional<QString>(QStringLiteral("tok-2")));
    }

    void timeoutToldApartFromCancellation()
    {
        // A short time-out against an answer that is held back. Qt ends such a request with
        // OperationCanceledError, the code an aborted reply has too, so the error needs timedOut
        // to tell the two apart.
        api->client.setTimeoutMs(300);
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "late"}}).asHeld());
        auto timedOut = failureOf(api->client.get<Sample>(QStringLiteral("api/v1/slow")));
        QVERIFY(timedOut && timedOut->isNetwork());
        QVERIFY(timedOut->timedOut());
        QCOMPARE(timedOut->networkError(), QNetworkReply::OperationCanceledError);

        // An answer that drips past its deadline fails the same way.
        APIClient deadlined(api->server.baseUrl(), &api->nam, &api->reporter, deadlineClock.get());
        api->server.enqueue(QStringLiteral("/api/v1/drip"), TestServer::Response::stream(200, "application/json"));
        auto dripping = deadlined.get<Sample>(QStringLiteral("api/v1/drip"));
        QVERIFY(api->server.waitForStreams(1));
        // A single blank counts as progress for the idle time-out while the answer stays
        // incomplete, so the deadline is what ends this call.
        QVERIFY(api->server.pushChunk(" "));
        deadlineClock->advance(deadlined.deadlineMs());
        const auto late = failureOf(std::move(dripping));
        QVERIFY(late);
        QCOMPARE(*late, *timedOut);
        QVERIFY(late->timedOut());
        QCOMPARE(late->networkError(), timedOut->networkError());

        // Back to a long time-out, so that the cancel ends the next call and not the 300 ms limit.
        // That call is request 3, after the one that timed out and the dripping one.
        api->client.setTimeoutMs(30000);
        CancelToken token;
        auto task = api->client.get<Sample>(QStringLiteral("api/v1/slow"), {}, token);
        QVERIFY(api->server.waitForRequests(3));
        token.cancel();
        auto cancelled = failureOf(std::move(task));
        QVERIFY(cancelled && cancelled->isCancelled());
        QVERIFY(isCancellation(*cancelled));
        // A cancelled call has no message of its own, so the caller's fallback comes back.
        QCOMPARE(APIClient::errorMessage(*cancelled, QStringLiteral("fallback")), QStringLiteral("fallback"));

        // Only the timeouts were reported, alike.
        const auto events = reports();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].code, -1);
        QCOMPARE(events[1].code, -1);
        QCOMPARE(events[1].msg, events[0].msg);
    }

    // An answer that sends its headers and then a byte now and then never
    // trips the idle timeout; its deadline ends it all the same, with the
    // timeout's error, and nothing is sent again.
    void drippingAnswerEndsAtItsDeadline_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<qint64>("deadlineMs");
        QTest::addColumn<bool>("reported");
        // An upload sets its own time-out of 120 s, and its deadline is ten times that, 1,200,000
        // ms, against 300,000 for the others. The raw calls, the upload among them, end with the
        // same error as get and post but leave no report.
        QTest::newRow("get") << QStringLiteral("get") << qint64(300000) << true;
        QTest::newRow("post") << QStringLiteral("post") << qint64(300000) << true;
        QTest::newRow("raw get") << QStringLiteral("rawGet") << qint64(300000) << false;
        QTest::newRow("upload") << QStringLiteral("upload") << qint64(1200000) << false;
    }

    void drippingAnswerEndsAtItsDeadline()
    {
        QFETCH(QString, call);
        QFETCH(qint64, deadlineMs);
        QFETCH(bool, reported);
        APIClient client(api->server.baseUrl(), &api->nam, &api->reporter, deadlineClock.get());
        QCOMPARE(client.deadlineMs(), 300000);
        api->server.setDefaultResponse(TestServer::Response::stream(200, "application/json"));
        std::optional<APIError> failure;
        bool done = false;
        CancelToken stop;
        const QString path = QStringLiteral("api/v1/drip");
        // The lambda is kept in a variable because a coroutine lambda reaches its captures through
        // the closure object: calling a temporary one would leave the suspended body with dangling
        // captures.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await callOfKind(&client, call, path, stop);
            } catch (const APIError &e) {
                failure = e;
            }
            done = true;
        };
        // The coroutine runs at once up to its first real wait and then returns here, so the rest
        // of the test can play the server's part while the call is pending.
        auto running = run();
        // A call still running when a check fails ends before its locals go.
        const auto ended = qScopeGuard([&stop, &done] {
            stop.cancel();
            if (!QTest::qWaitFor([&done] { return done; }, tessaranTryTimeoutMs))
                qFatal("the call did not end when cancelled");
        });
        QVERIFY(api->server.waitForStreams(1));
        // Replies are children of their manager, which is how the test gets at one the client
        // keeps to itself. The spy is in place before the first byte is pushed, so its readyRead
        // cannot be missed.
        const auto replies = api->nam.findChildren<QNetworkReply *>();
        QCOMPARE(replies.size(), 1);
        QSignalSpy arrived(replies.first(), &QNetworkReply::readyRead);
        // A byte each tenth of the deadline: each one reaches the client.
        const qint64 step = deadlineMs / 10;
        for (int i = 0; i < 10; ++i) {
            // The count is taken before the push, and time moves on once it has grown. Otherwise
            // the clock could pass the deadline with the byte still on its way, and the test would
            // no longer show a client that keeps receiving.
            const int before = int(arrived.count());
            QVERIFY(api->server.pushChunk(" "));
            QTRY_VERIFY(arrived.count() > before);
            // For a deadline of 300,000 ms the step is 30,000: nine rounds make 270,000 and the
            // last adds 29,999, which stops at 299,999. The call has to be running still, and the
            // single millisecond after the loop ends it.
            deadlineClock->advance(i < 9 ? step : deadlineMs - 9 * step - 1);
            QVERIFY(Settle::drain());
            QVERIFY2(!done, qPrintable(QStringLiteral("ended after %1 ms").arg(deadlineClock->elapsedMs())));
        }
        deadlineClock->advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(done, tessaranTryTimeoutMs);
        QVERIFY(failure);
        QVERIFY(failure->isNetwork());
        QVERIFY(failure->timedOut());
        QCOMPARE(failure->networkError(), QNetworkReply::OperationCanceledError);
        // The deadline that fired must have left the clock as well.
        QCOMPARE(deadlineClock->pendingCount(), 0);
        // Sent once, never again.
        QVERIFY(Settle::drain());
        QCOMPARE(api->server.requestCount(), 1);
        const auto events = reports();
        QCOMPARE(events.size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(events[0].code, -1);
            QCOMPARE(events[0].msg, failure->description());
        }
    }

    // An answer that comes whole within the deadline is read, and leaves no
    // deadline behind.
    void answerWithinTheDeadlineLeavesNoTimer()
    {
        APIClient client(api->server.baseUrl(), &api->nam, &api->reporter, deadlineClock.get());
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "ok"}}));
        QCOMPARE(awaitTask(client.get<Sample>(QStringLiteral("api/v1/fine"))).name, QStringLiteral("ok"));
        APIClient::RawRequest raw;
        raw.path = QStringLiteral("api/v1/fine");
        awaitTask(client.sendRaw<EmptyPayload>(raw));
        // Both calls are over, so a timer still pending would be one they failed to remove. Moving
        // the clock far on afterwards shows that a finished call is not reported as late.
        QCOMPARE(deadlineClock->pendingCount(), 0);
        deadlineClock->advance(APIClient::uploadDeadlineFactor * 500000);
        QVERIFY(reports().isEmpty());
    }

    void cancellationsLeaveTheReportBudget()
    {
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "late"}}).asHeld());
        // Two calls more than the reporter's window holds are cancelled. If cancellations counted,
        // the window would be full by now and the HTTP 500 further down would be lost.
        for (int i = 0; i < ClientErrorReporter::windowLimit + 2; ++i) {
            CancelToken token;
            auto task = api->client.get<Sample>(QStringLiteral("api/v1/slow"), {}, token);
            QVERIFY(api->server.waitForRequests(i + 1));
            token.cancel();
            const auto error = failureOf(std::move(task));
            QVERIFY(error && error->isCancelled());
        }
        APIClient::RawRequest raw;
        raw.path = QStringLiteral("api/v1/slow");
        CancelToken rawToken;
        auto rawTask = api->client.sendRaw<EmptyPayload>(raw, rawToken);
        // The loop sent windowLimit + 2 requests, so this raw one is number windowLimit + 3.
        // Waiting for it makes sure the cancel hits a request already under way.
        QVERIFY(api->server.waitForRequests(ClientErrorReporter::windowLimit + 3));
        rawToken.cancel();
        const auto rawError = failureOf(std::move(rawTask));
        QVERIFY(rawError && rawError->isCancelled());
        QVERIFY(reports().isEmpty());

        // A real failure right after is still recorded.
        api->server.enqueue(QStringLiteral("/api/v1/broken"), TestServer::Response::make(500, "x"));
        const auto httpError = failureOf(api->client.get<Sample>(QStringLiteral("api/v1/broken")));
        QVERIFY(httpError && httpError->isHttp());
        const auto events = reports();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].path, QStringLiteral("api/v1/broken"));
        QCOMPARE(events[0].code, 500);
    }

    void cancelledTokenSendsNothing()
    {
        CancelToken token;
        token.cancel();
        const auto error = failureOf(api->client.get<Sample>(QStringLiteral("api/v1/a"), {}, token));
        QVERIFY(error && error->isCancelled());
        APIClient::RawRequest raw;
        raw.path = QStringLiteral("api/v1/a");
        const auto rawError = failureOf(api->client.sendRaw<EmptyPayload>(raw, token));
        QVERIFY(rawError && rawError->isCancelled());
        // Gives a request that was sent after all a chance to reach the server before the count is
        // taken.
        QCoreApplication::processEvents();
        QCOMPARE(api->server.requestCount(), 0);
        QVERIFY(reports().isEmpty());
    }

    void managerDestroyedEndsTheRequest()
    {
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "late"}}).asHeld());
        // A manager of its own, so it can be deleted in the middle of the calls without touching
        // the loopback stack. It takes its replies with it, and both suspended calls still have to
        // end, with a network error. The 5 s limit below turns a call that hangs into a failed
        // check.
        auto *nam = new QNetworkAccessManager;
        APIClient client(api->server.baseUrl(), nam, &api->reporter, &api->clock);
        auto task = client.get<Sample>(QStringLiteral("api/v1/slow"));
        APIClient::RawRequest raw;
        raw.path = QStringLiteral("api/v1/slow");
        auto rawTask = client.sendRaw<EmptyPayload>(raw);
        QVERIFY(api->server.waitForRequests(2));
        delete nam;
        const auto error = ::failureOf<APIError>(std::move(task), 5000);
        QVERIFY(error && error->isNetwork());
        const auto rawError = ::failureOf<APIError>(std::move(rawTask), 5000);
        QVERIFY(rawError && rawError->isNetwork());

        // With no manager left, a new request fails at once.
        const auto after = ::failureOf<APIError>(client.get<Sample>(QStringLiteral("api/v1/slow")), 5000);
        QVERIFY(after && after->isNetwork());
    }

    void longAnswersAreReadOnAWorker_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("onWorker");
        QTest::addColumn<int>("kind"); // -1 success
        QTest::addColumn<int>("reportCode"); // 0: no report
        // The name alone is as long as the worker threshold and the envelope adds at least 50
        // bytes, so these bodies are past the limit however the client compares.
        const qsizetype longName = APIClient::readOnWorkerBytes;
        const int decode = int(APIError::Kind::Decode), business = int(APIError::Kind::Business);
        QTest::newRow("short") << envelopeNamed(100) << false << -1 << 0;
        QTest::newRow("long") << envelopeNamed(longName) << true << -1 << 0;
        // A batch of a thousand accounts' settings is about 150 KiB: read on
        // the main thread it takes a few milliseconds, and several arrive
        // in one turn.
        QTest::newRow("a batch of a thousand rows") << envelopeNamed(150 * 1024) << true << -1 << 0;
        QTest::newRow("long, token refused") << envelopeNamed(longName, 4001) << true << business << 0;
        // Without its last brace the body is not JSON, so the payload's reader is not reached on
        // either thread; that is why this row expects no worker. The report has to give the
        // shortened length.
        QByteArray unreadable = envelopeNamed(longName);
        unreadable.chop(1);
        QTest::newRow("long, unreadable") << unreadable << false << decode << -2;
    }

    void longAnswersAreReadOnAWorker()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, onWorker);
        QFETCH(int, kind);
        QFETCH(int, reportCode);
        api->server.setDefaultResponse(TestServer::Response::make(200, body, "application/json"));
        // The pointer is static and may still hold the thread of an earlier row. Starting from
        // null also lets the test see that no reader ran.
        ThreadNoted::readOn = nullptr;
        std::optional<ThreadNoted> read;
        std::optional<APIError> error;
        try {
            read = awaitTask(api->client.get<ThreadNoted>(QStringLiteral("api/v1/page")));
        } catch (const APIError &e) {
            error = e;
        }
        if (kind < 0) {
            QVERIFY(read);
            // The expected length comes from parsing the same body with Qt, so it holds for the
            // short, the long and the 150 KiB row alike.
            QCOMPARE(read->name.size(), QJsonDocument::fromJson(body)["data"]["name"].toString().size());
        } else {
            QVERIFY(error);
            QCOMPARE(int(error->kind()), kind);
        }
        if (onWorker) {
            QVERIFY(ThreadNoted::readOn);
            QVERIFY(ThreadNoted::readOn != QThread::currentThread());
        } else if (ThreadNoted::readOn) {
            QCOMPARE(ThreadNoted::readOn, QThread::currentThread());
        }
        // The refused token signs out as it does for a short answer; an
        // unreadable one is reported with its length.
        const bool signsOut = kind == int(APIError::Kind::Business);
        QCOMPARE(invalidations, signsOut ? 1 : 0);
        QCOMPARE(hookRuns, signsOut ? 1 : 0);
        const auto events = reports();
        QCOMPARE(events.size(), reportCode ? 1 : 0);
        if (reportCode)
            QCOMPARE(events[0].msg, QStringLiteral("响应解码失败 bytes=%1").arg(body.size()));
    }

    // Answers are gathered as they arrive: one sent in many pieces and one
    // sent whole with its length read as before, through the JSON calls and
    // the raw ones; an answer of exactly the cap (a cap of a few MiB, as the
    // cap tests below try), counted as it arrives without a length, is read
    // (one byte more is not: see below).
    void answersAreGatheredAsTheyArrive_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<int>("pieces"); // 0: sent whole with its length
        QTest::addColumn<qint64>("cap"); // 0: the client's own
        for (const QString &call : {QStringLiteral("get"), QStringLiteral("rawPost")}) {
            QTest::addRow("%s, 3 MiB in 16 pieces", qPrintable(call)) << call << qsizetype(3 << 20) << 16 << qint64(0);
            QTest::addRow("%s, 5 MiB with a length", qPrintable(call)) << call << qsizetype(5 << 20) << 0 << qint64(0);
        }
        QTest::newRow("get, a few bytes in 3 pieces") << QStringLiteral("get") << qsizetype(40) << 3 << qint64(0);
        // The size is that of the whole envelope, so the body is 2,097,152 bytes, the cap itself,
        // and goes out in 8 pieces of 262,144. Reaching the cap is allowed; passing it is what
        // ends a call.
        QTest::newRow("get, the cap exactly") << QStringLiteral("get") << qsizetype(kSmallCap) << 8 << kSmallCap;
    }

    void answersAreGatheredAsTheyArrive()
    {
        QFETCH(QString, call);
        QFETCH(qsizetype, size);
        QFETCH(int, pieces);
        QFETCH(qint64, cap);
        if (cap > 0)
            api->client.setAnswerCap(cap);
        const qsizetype overhead = envelopeNamed(0).size();
        // The name fills what the fixed bytes leave of the wanted size, and is at least one letter
        // long. For 2 MiB that is 2,097,152 - 50 = 2,097,102 letters. The 40-byte row is smaller
        // than the overhead, so its name is one letter and the body 51 bytes.
        const QByteArray body = envelopeNamed(std::max<qsizetype>(size - overhead, 1));
        QCOMPARE(body.size(), std::max(size, overhead + 1));
        if (pieces == 0)
            api->server.enqueue(QStringLiteral("/api/v1/big"), TestServer::Response::make(200, body, "application/json"));
        else
            api->server.enqueue(QStringLiteral("/api/v1/big"), TestServer::Response::stream(200, "application/json"));
        ThreadNoted::readOn = nullptr;
        std::optional<APIError> failure;
        std::optional<ThreadNoted> got;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                const QString path = QStringLiteral("api/v1/big");
                // get is read as a ThreadNoted, so the name's length and the reading thread can be
                // checked. rawPost goes through callOfKind, which returns nothing, so that row
                // shows just that the call ends without an error.
                if (call == QLatin1String("get"))
                    got = co_await api->client.get<ThreadNoted>(path);
                else
                    co_await callOfKind(&api->client, call);
            } catch (const APIError &e) {
                failure = e;
            }
            done = true;
        };
        auto running = run();
        if (pieces > 0) {
            QVERIFY(api->server.waitForStreams(1));
            // Rounded up, so the loop needs no more pieces than asked for: 51 bytes in 3 gives (51
            // + 2) / 3 = 17 a piece. mid cuts the last piece short where the division leaves a
            // remainder.
            const qsizetype piece = (body.size() + pieces - 1) / pieces;
            for (qsizetype at = 0; at < body.size() && !done; at += piece) {
                QVERIFY(api->server.pushChunk(body.mid(at, piece)));
                // A turn of the event loop between pushes lets the client take the pieces as they
                // come. Without it they could pile up and arrive as one.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            // If the call has already ended, the stream is left alone and the failure check below
            // tells why.
            if (!done)
                api->server.finishStream();
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QVERIFY2(!failure, qPrintable(failure ? failure->description() : QString()));
        if (call == QLatin1String("get")) {
            QVERIFY(got);
            QCOMPARE(got->name.size(), body.size() - overhead);
            // A long answer is still read on a worker.
            if (body.size() >= APIClient::readOnWorkerBytes)
                QVERIFY(ThreadNoted::readOn != QThread::currentThread());
        }
        QVERIFY(reports().isEmpty());
    }

    // Cancelled while an answer is half gathered: the call ends cancelled,
    // and the next call on the client reads its answer.
    void cancelledWhileAnAnswerIsGathered()
    {
        api->server.enqueue(QStringLiteral("/api/v1/big"), TestServer::Response::stream(200, "application/json"));
        CancelToken token;
        auto task = api->client.get<Sample>(QStringLiteral("api/v1/big"), {}, token);
        QVERIFY(api->server.waitForStreams(1));
        const auto replies = api->nam.findChildren<QNetworkReply *>();
        QCOMPARE(replies.size(), 1);
        QSignalSpy arrived(replies.first(), &QNetworkReply::readyRead);
        const QByteArray body = envelopeNamed(4 << 20);
        // The second half is not sent and the stream stays open, so the call is still in the
        // middle of its answer when the token is cancelled.
        QVERIFY(api->server.pushChunk(body.left(body.size() / 2)));
        // Some of it has arrived (the stream is still open).
        QVERIFY(arrived.wait(15000));
        token.cancel();
        const auto error = ::failureOf<APIError>(std::move(task), 15000);
        QVERIFY(error && error->isCancelled());
        // The same client and manager serve this call, so it shows that the broken-off answer left
        // no bytes or state behind to spoil the next one.
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "ok"}}));
        QCOMPARE(awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/fine"))).name, QStringLiteral("ok"));
        QVERIFY(reports().isEmpty());
    }

    void clientDestroyedWhileALongAnswerIsRead()
    {
        api->server.setDefaultResponse(
            TestServer::Response::make(200, envelopeNamed(APIClient::readOnWorkerBytes), "application/json"));
        QSemaphore hold, reading;
        ThreadNoted::hold = &hold;
        ThreadNoted::reading = &reading;
        // Runs on an early return too: it frees a reader that is still waiting and clears the
        // static pointers before the two semaphores, declared earlier, are destroyed.
        const auto letGo = qScopeGuard([&hold] {
            hold.release();
            ThreadNoted::hold = nullptr;
            ThreadNoted::reading = nullptr;
        });
        auto client = std::make_unique<APIClient>(api->server.baseUrl(), &api->nam, &api->reporter, &api->clock);
        auto task = client->get<ThreadNoted>(QStringLiteral("api/v1/page"));
        // The reader has begun on its worker and waits there.
        QTRY_COMPARE(reading.available(), 1);
        // The client goes while its answer is still being read on the worker, and the reader is
        // let go after that. The result then arrives for a client that no longer exists, and the
        // caller gets a cancellation, which is not reported.
        client.reset();
        hold.release();
        const auto error = ::failureOf<APIError>(std::move(task), 15000);
        QVERIFY(error);
        QVERIFY(error->isCancelled());
        QVERIFY(reports().isEmpty());
    }

    void oversizedAnswersAreAborted()
    {
        // Chunked, without a length: aborted once the bytes received pass the cap.
        api->server.enqueue(QStringLiteral("/api/v1/big"), TestServer::Response::stream(200, "application/json"));
        std::optional<APIError> streamed;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await api->client.get<Sample>(QStringLiteral("api/v1/big"));
            } catch (const APIError &e) {
                streamed = e;
            }
            done = true;
        };
        auto running = run();
        QVERIFY(api->server.waitForStreams(1));
        const QByteArray chunk(1024 * 1024, ' ');
        qint64 pushed = 0;
        // The limit of four chunks past the cap, 4 MiB, keeps the loop finite: a client that
        // ignored the cap would leave it with done still false and fail at the wait below.
        while (!done && pushed <= APIClient::maxAnswerBytes + 4 * chunk.size()) {
            api->server.pushChunk(chunk, 0);
            pushed += chunk.size();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // A busy machine may take a while to read 36 MiB through the loopback.
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QVERIFY(streamed && streamed->isNetwork());
        // Guards against the opposite mistake, a client that gives up before the cap has been
        // reached.
        QVERIFY(pushed > APIClient::maxAnswerBytes);

        // Announced: refused on the headers, before the body arrives.
        const qint64 announced = 48ll * 1000 * 1000;
        api->server.enqueue(QStringLiteral("/api/v1/big"), TestServer::Response::stream(200, "application/json", announced));
        // No chunk is pushed to this stream. A client that waited for the body would sit there
        // until its time-out, which the timedOut check rules out, so the refusal has to come from
        // the announced length of 48,000,000 bytes.
        const auto error = failureOf(api->client.get<Sample>(QStringLiteral("api/v1/big")));
        QVERIFY(error && error->isNetwork());
        QVERIFY(!error->timedOut());
        // One report for the streamed answer and one for the announced one.
        QCOMPARE(reports().size(), 2);

        api->server.enqueue(QStringLiteral("/api/v1/big"), TestServer::Response::stream(200, "application/json", announced));
        APIClient::RawRequest raw;
        raw.path = QStringLiteral("api/v1/big");
        const auto rawError = failureOf(api->client.sendRaw<EmptyPayload>(raw));
        QVERIFY(rawError && rawError->isNetwork());

        // An ordinary answer still reads.
        QJsonObject small{{"name", QString(1000, u'x')}};
        api->server.enqueue(QStringLiteral("/api/v1/fine"), TestServer::envelope(small));
        QCOMPARE(awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/fine"))).name.size(), 1000);
    }

    // Answers without a length, sent as fast as the loopback takes them:
    // every kind of call counts what arrives and gives up past the cap,
    // whatever Qt does with the reply's buffer. The rows try a cap of a few
    // MiB; one row tries the client's own.
    void unannouncedAnswersAreCappedAsTheyArrive_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("closeDelimited");
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<qint64>("cap");
        // Five kinds of call in two framings plus one deflated row make 11 rows for a transport,
        // 22 for both, and the row with the client's own cap brings it to 23.
        for (const bool tls : {false, true}) {
            const char *transport = tls ? "https" : "http";
            for (const QString &call : kCallKinds) {
                QTest::addRow("%s %s chunked", transport, qPrintable(call))
                    << call << false << false << tls << kSmallCap;
                QTest::addRow("%s %s close-delimited", transport, qPrintable(call))
                    << call << true << false << tls << kSmallCap;
            }
            // Counted as decoded, not as sent (a tenth of it on the wire).
            QTest::addRow("%s post chunked deflate", transport)
                << QStringLiteral("post") << false << true << tls << kSmallCap;
        }
        QTest::newRow("http get chunked, the client's own cap")
            << QStringLiteral("get") << false << false << false << APIClient::maxAnswerBytes;
    }

    void unannouncedAnswersAreCappedAsTheyArrive()
    {
        QFETCH(QString, call);
        QFETCH(bool, closeDelimited);
        QFETCH(bool, compressed);
        QFETCH(bool, tls);
        QFETCH(qint64, cap);
        // Replaces the plain stack that init built. The sign-out callbacks are not set on the new
        // client, and this test does not look at their counters.
        if (tls)
            api = std::make_unique<LoopbackAPI>(QStringLiteral("tok-1"), TestServer::Transport::Tls);
        // Read before it is changed, which checks that a client starts out with maxAnswerBytes as
        // its cap.
        QCOMPARE(api->client.answerCap(), APIClient::maxAnswerBytes);
        api->client.setAnswerCap(cap);
        // No length is given, so the client cannot refuse on the headers and has to count. In the
        // close-delimited rows the end of the body is marked by nothing but the end of the
        // connection.
        TestServer::Response answer = TestServer::Response::stream(200, "application/json");
        if (closeDelimited)
            answer.asCloseDelimited();
        if (compressed)
            answer.withHeader("Content-Encoding", "deflate");
        api->server.enqueue(QStringLiteral("/api/v1/big"), answer);
        std::optional<APIError> failure;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await callOfKind(&api->client, call);
            } catch (const APIError &e) {
                failure = e;
            }
            done = true;
        };
        auto running = run();
        QVERIFY(api->server.waitForStreams(1));
        // Pushed in large pieces without waiting for the client to read them:
        // the client has to stop while the server is still sending.
        const QByteArray plain = compressed ? compressibleText(cap * 3 / 2) : QByteArray();
        // A zlib stream (qCompress puts a four-byte length before it).
        const QByteArray body = compressed ? qCompress(plain).mid(4) : QByteArray(3 * cap, ' ');
        // With the 2 MiB cap the plain body is 6 MiB and goes in 24 pieces of 256 KiB. The
        // deflated body holds 3 MiB of text in fewer bytes, so its pieces are 16 KiB: larger ones
        // could have sent it whole before the client had counted past the cap.
        const qsizetype pieceBytes = compressed ? cap / 128 : cap / 8;
        for (qsizetype at = 0; !done && at < body.size() && api->server.streamCount() > 0; at += pieceBytes) {
            api->server.pushChunk(body.mid(at, pieceBytes), 0);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Ends the answer properly for a client that is still reading. Blanks or loose letters are
        // no envelope, so a client without a cap would then fail with a Decode error, and the
        // isNetwork check below tells that from a cut-off.
        if (!done && api->server.streamCount() > 0)
            api->server.finishStream(0);
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QVERIFY(failure);
        QVERIFY2(failure->isNetwork(), qPrintable(failure->description()));
        QVERIFY(!failure->timedOut());
    }

    // A host that sends faster than the main thread takes Qt's hand-offs
    // (Qt then holds readyRead back while more is on the way): the answer is
    // still cut off near the cap, not after whatever the host managed to
    // send by the time the main thread heard of it.
    // The rows try a cap of 8 MiB, well above what the kernel buffers on
    // the way; one row tries the client's own.
    void answersOfAFastHostStopNearTheCap_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("closeDelimited");
        QTest::addColumn<qint64>("cap");
        constexpr qint64 cap = 8 * 1024 * 1024;
        // Here too the five kinds run in both framings, which with the row for the client's own
        // cap makes 11 rows.
        for (const QString &call : kCallKinds) {
            QTest::addRow("%s chunked", qPrintable(call)) << call << false << cap;
            QTest::addRow("%s close-delimited", qPrintable(call)) << call << true << cap;
        }
        QTest::newRow("get chunked, the client's own cap")
            << QStringLiteral("get") << false << APIClient::maxAnswerBytes;
    }

    void answersOfAFastHostStopNearTheCap()
    {
        QFETCH(QString, call);
        QFETCH(bool, closeDelimited);
        QFETCH(qint64, cap);
        // Sixteen caps, 128 MiB for the 8 MiB rows, is twice the 8 caps that the check on
        // bytesSent allows, so a client that reads on to the end is told apart from one that
        // stops.
        FloodServer flood(closeDelimited ? FloodServer::Framing::CloseDelimited : FloodServer::Framing::Chunked,
                          16 * cap);
        QVERIFY(flood.isListening());
        QNetworkAccessManager network;
        // This client stands apart from the loopback stack: it has no reporter, and it runs on the
        // system clock because nothing here depends on moving time by hand.
        APIClient client(flood.baseUrl(), &network, nullptr, &Clock::system());
        client.setAnswerCap(cap);
        std::optional<APIError> failure;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await callOfKind(&client, call);
            } catch (const APIError &e) {
                failure = e;
            }
            done = true;
        };
        auto running = run();
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QVERIFY(failure);
        QVERIFY2(failure->isNetwork(), qPrintable(failure->description()));
        QVERIFY(!failure->timedOut());
        // The host stops once the client has closed the connection.
        QTRY_VERIFY_WITH_TIMEOUT(flood.hasFinished(), 30000);
        // Qt stops reading at twice the cap; the rest is the kernel's buffers.
        QVERIFY2(flood.bytesSent() <= 8 * cap,
                 qPrintable(QStringLiteral("%1 bytes sent").arg(flood.bytesSent())));
    }

    void tokensWithControlCharactersAreNotSent_data()
    {
        QTest::addColumn<QString>("token");
        // Written out as they are, the line breaks in these first rows would end the Authorization
        // line and let the rest of the token pass for a header of its own, which is what the
        // X-Injected check looks for.
        QTest::newRow("CR LF header") << QStringLiteral("tok\r\nX-Injected: 1");
        QTest::newRow("LF") << QStringLiteral("tok\nX-Injected: 1");
        QTest::newRow("CR") << QStringLiteral("tok\rX-Injected: 1");
        // The length is given because a conversion without one would stop at the NUL, after three
        // characters, and the row would test an ordinary token.
        QTest::newRow("NUL") << QString::fromUtf8("tok\0x", 5);
        QTest::newRow("tab") << QStringLiteral("tok\tx");
        QTest::newRow("DEL") << QStringLiteral("tok\x7fx");
        QTest::newRow("C1 next line") << QStringLiteral("tok\u0085x");
    }

    void tokensWithControlCharactersAreNotSent()
    {
        QFETCH(QString, token);
        api->token = token;
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "ok"}}));
        awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/a")));
        // The same token goes through a raw request too, since those also carry an Authorization
        // header.
        APIClient::RawRequest raw;
        raw.path = QStringLiteral("api/v1/b");
        awaitTask(api->client.sendRaw<Sample>(raw));
        const auto reqs = api->server.requests();
        QCOMPARE(reqs.size(), 2);
        for (const auto &req : reqs) {
            // The whole token is dropped, not just the offending character. The header still goes
            // out with an empty value, as it does when there is no token, and the request itself
            // is sent.
            QVERIFY(req.hasHeader("Authorization"));
            QCOMPARE(req.header("Authorization"), QByteArray(""));
            QVERIFY(!req.hasHeader("X-Injected"));
        }
    }

    void baseAddressRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://api.example.com" << true;
        QTest::newRow("http public") << "http://api.example.com" << false;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8080" << true;
        QTest::newRow("http localhost") << "http://localhost:1" << true;
        QTest::newRow("http private range") << "http://192.168.1.2" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https:///x" << false;
    }

    void baseAddressRules()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(APIClient::isAcceptableBaseURL(QUrl(url)), accepted);
    }

    void refusedBaseAddressSendsNothing()
    {
        // Building the client with such an address works; the refusal comes with the first call,
        // as a network error like those the callers handle already.
        APIClient refused(QUrl(QStringLiteral("http://example.com")), &api->nam, &api->reporter, &api->clock);
        const auto error = failureOf(refused.get<Sample>(QStringLiteral("api/v1/x")));
        QVERIFY(error && error->isNetwork());
        QCOMPARE(api->server.requestCount(), 0);
    }

    void stripsQueriesFromTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The query goes from the question mark on, while the address before it and Qt's " -
        // server replied" ending stay readable.
        QTest::newRow("Qt suffix") << QStringLiteral("Error transferring http://h:1/api/v1/getQRCodeStatus?state=a&secret=b - server replied: x")
                                   << QStringLiteral("Error transferring http://h:1/api/v1/getQRCodeStatus - server replied: x");
        // A question mark outside an address is ordinary text and stays.
        QTest::newRow("no URL") << QStringLiteral("plain text? yes") << QStringLiteral("plain text? yes");
        // A blank or a quote does not end the query here. The cut runs on to Qt's " - server
        // replied" ending, so "secret=b" after the blank goes as well.
        QTest::newRow("space in query")
            << QStringLiteral("Error transferring https://h/p?q=a secret=b - server replied: Not Found")
            << QStringLiteral("Error transferring https://h/p - server replied: Not Found");
        QTest::newRow("quote in query")
            << QStringLiteral("Error transferring https://h/p?q=\"a\" secret=b - server replied: Gone")
            << QStringLiteral("Error transferring https://h/p - server replied: Gone");
        // Without that ending there is no telling where the query stops, so the cut runs to the
        // end of the text and takes " more" with it.
        QTest::newRow("space to the end") << QStringLiteral("failed at https://h/p?a=1 secret=2 more")
                                          << QStringLiteral("failed at https://h/p");
        // A fragment is cut in the same way as a query.
        QTest::newRow("fragment") << QStringLiteral("see https://h/p#tok=1 2") << QStringLiteral("see https://h/p");
        // The first address has no query, so it and the words after it are kept; the cut begins at
        // the question mark of the second.
        QTest::newRow("URL without query") << QStringLiteral("https://h/p failed, https://g/q?x=1")
                                           << QStringLiteral("https://h/p failed, https://g/q");
    }

    void stripsQueriesFromTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(stripURLQueries(text), expected);
        // APIError::network strips the text by itself, so code that makes such an error does not
        // have to call stripURLQueries first.
        QVERIFY(!APIError::network(text).description().contains(QStringLiteral("secret")));
    }

    void rawRequests()
    {
        api->server.enqueue(QStringLiteral("/api/v1/video/scene/7"), TestServer::envelope(QJsonObject{{"name", "gone"}}));
        APIClient::RawRequest del;
        del.method = "DELETE";
        del.path = QStringLiteral("api/v1/video/scene/7");
        QCOMPARE(awaitTask(api->client.sendRaw<Sample>(del)).name, QStringLiteral("gone"));

        // The same 4001 that signs the user out through get or post ends here as a plain Business
        // error, which the counters at the end confirm.
        api->server.enqueue(QStringLiteral("/api/v1/up"), TestServer::Response::make(200, R"({"code":4001})", "application/json"));
        APIClient::RawRequest up;
        up.method = "POST";
        up.path = QStringLiteral("/api/v1/up");
        up.body = QByteArray("--b\r\n");
        up.contentType = "multipart/form-data; boundary=b";
        const auto error = failureOf(api->client.sendRaw<EmptyPayload>(up));
        QVERIFY(error && error->isBusiness());

        // The second upload gets a 500, which a get would report; the report list has to stay
        // empty.
        api->server.enqueue(QStringLiteral("/api/v1/up"), TestServer::Response::make(500, "x"));
        const auto httpError = failureOf(api->client.sendRaw<EmptyPayload>(up));
        QVERIFY(httpError && httpError->isHttp());

        const auto reqs = api->server.requests();
        QCOMPARE(reqs[0].method, QByteArray("DELETE"));
        QCOMPARE(reqs[0].header("Authorization"), QByteArray("tok-1"));
        // A raw request carries the token but not X-Price-Epoch, unlike get and post. Its method,
        // content type and body go out as the caller set them.
        QVERIFY(!reqs[0].hasHeader("X-Price-Epoch"));
        QCOMPARE(reqs[1].header("Content-Type"), QByteArray("multipart/form-data; boundary=b"));
        QCOMPARE(reqs[1].body, QByteArray("--b\r\n"));
        // No reports and no sign-out for hand-built requests.
        QVERIFY(reports().isEmpty());
        QCOMPARE(invalidations, 0);
        QCOMPARE(hookRuns, 0);
    }

    // A server that reads a request and closes without answering may have
    // acted on it: the call fails and the request went out once, on a fresh
    // connection and on one that served an earlier answer.
    void changingRequestsAreSentOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method"); // "json" for the JSON POST
        QTest::addColumn<bool>("reused");
        // Eight calls, on a new and on a used connection, make 16 rows. "json" goes through
        // postVoid, "stream" through startRaw, and POST and DELETE through sendRaw, so the three
        // ways of sending are covered.
        const QList<std::pair<const char *, const char *>> calls{
            {"api/v1/video/segment/regenerate", "json"},
            {"api/v1/video/task/create", "json"},
            {"api/v1/video/task/rerun", "json"},
            {"api/v1/video/task/composite", "json"},
            {"api/v1/topic/genVideoContent", "json"},
            {"api/v1/video/avatar/voice", "POST"},
            {"api/v1/video/scene/7", "DELETE"},
            {"api/v1/topic/refineOralText", "stream"},
        };
        for (const auto &[path, method] : calls) {
            for (const bool reused : {false, true}) {
                QTest::addRow("%s %s%s", method, path, reused ? " reused" : "")
                    << QString::fromLatin1(path) << QByteArray(method) << reused;
            }
        }
    }

    void changingRequestsAreSentOnce()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(bool, reused);
        // The server records paths with their leading slash, while the rows give them without one.
        const QString served = QLatin1Char('/') + path;
        if (reused) {
            // The warm-up is answered normally and leaves an open connection behind, which the
            // tested request then uses. Qt may resend by itself when a used connection is closed
            // without an answer, so this case needs its own rows.
            api->server.enqueue(QStringLiteral("/api/v1/warm"), TestServer::envelope(QJsonObject{{"name", "w"}}));
            QCOMPARE(awaitTask(api->client.get<Sample>(QStringLiteral("api/v1/warm"))).name, QStringLiteral("w"));
        }
        // Set after the warm-up, so that the tested request is the first to meet a server that
        // hangs up.
        api->server.setDefaultResponse(TestServer::Response::drop());

        std::optional<APIError> error;
        if (method == "json") {
            error = failureOf(api->client.postVoid(path, QJsonObject{{"taskId", "t1"}}));
        } else if (method == "stream") {
            APIClient::RawRequest raw;
            raw.method = "POST";
            raw.path = path;
            raw.body = QByteArray(R"({"text":"x"})");
            raw.contentType = "application/json";
            // startRaw hands the reply itself to the caller, so there is no APIError to look at.
            // The test waits for finished, reads the reply's own error and then disposes of the
            // reply.
            QNetworkReply *reply = api->client.startRaw(raw);
            QVERIFY(reply);
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(finished.wait(5000));
            QVERIFY(reply->error() != QNetworkReply::NoError);
            reply->deleteLater();
        } else {
            APIClient::RawRequest raw;
            raw.method = method;
            raw.path = path;
            if (method == "POST") {
                raw.body = QByteArray("--b\r\nx\r\n--b--\r\n");
                raw.contentType = "multipart/form-data; boundary=b";
            }
            error = failureOf(api->client.sendRaw<EmptyPayload>(raw));
        }
        if (method != "stream") {
            // A lost connection, as the stores know it.
            QVERIFY(error);
            QVERIFY(error->isNetwork());
            // The specific code matters as well as the kind: it says that the server closed the
            // connection, not that a time-out or a cancel ended the call.
            QCOMPARE(error->networkError(), QNetworkReply::RemoteHostClosedError);
        }
        // A resend would have come before the failure: let what the failure
        // woke run and the server finish with every request it got.
        TestMain::drainEvents();
        QTRY_COMPARE(api->server.openCount(), 0);
        QCOMPARE(api->server.requestsTo(served).size(), 1);
        // Connection 1 is right for both cases: a fresh row opens the first connection, and a
        // reused row shares the one the warm-up opened.
        QCOMPARE(api->server.requestsTo(served).value(0).connection, 1);
    }

    // A connection left idle is closed within a few seconds, not after Qt's
    // two minutes. A server that closes idle connections after 2 s may do so
    // just as the client sends on one, and the request is lost: here its
    // close would cross the call made once the client has let the connection
    // go, which succeeds only on a new connection. A server that keeps
    // connections sees that call on a new one too.
    void idleConnectionsAreNotKept_data()
    {
        QTest::addColumn<int>("serverIdleMs");
        // 2000 makes the server close an idle connection itself. In the row with 0 it does not, so
        // there the drop to no open connections has to come from the client. The 60 s allowed for
        // it are well under Qt's two minutes, so a client that kept Qt's default would fail.
        QTest::newRow("server closes after 2 s") << 2000;
        QTest::newRow("server keeps it") << 0;
    }

    void idleConnectionsAreNotKept()
    {
        QFETCH(int, serverIdleMs);
        api->server.setIdleDropMs(serverIdleMs);
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"name", "ok"}}));
        QVERIFY(!failureOf(api->client.postVoid(QStringLiteral("api/v1/video/task/create"), QJsonObject{})));
        QCOMPARE(api->server.connectionsOpen(), 1);
        // The client's close, however late a busy machine delivers it; a
        // client that kept the connection for two minutes never gets there.
        QTRY_COMPARE_WITH_TIMEOUT(api->server.connectionsOpen(), 0, 60000);
        QVERIFY(!failureOf(api->client.postVoid(QStringLiteral("api/v1/video/task/create"), QJsonObject{})));
        const auto requests = api->server.requestsTo(QStringLiteral("/api/v1/video/task/create"));
        QCOMPARE(requests.size(), 2);
        // The first call used connection 1, so a 2 here means the second call opened a new one
        // instead of sending on the old.
        QCOMPARE(requests[1].connection, 2);
    }
};

// The test class is declared in this .cpp file, so the output of moc has to be included after it
// for its signals, slots and meta-object to be compiled.
TESSARAN_TEST_MAIN(TestAPIClient)
#include "tst_apiclient.moc"
