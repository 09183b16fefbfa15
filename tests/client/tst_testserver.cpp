/*
 * Exercises the test support code itself: a scripted HTTP server, a fake clock, a settings sandbox
 * and helpers for awaiting tasks and finding widgets or model rows. Server tests script answers
 * first, send requests through a network manager or a raw socket, then compare what the client
 * received with what the server recorded. Held and streamed answers need an order: wait until the
 * server has the request, then release or push. The network manager is created before each test
 * and deleted after it, so its connections and replies don't carry over.
 */
#include "support/FakeClock.h"
#include "support/SettingsSandbox.h"
#include "support/TestMain.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"

#include "client/CancelToken.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSslConfiguration>
#include <QStandardItemModel>
#include <QTcpSocket>

#include <memory>

using Response = TestServer::Response;

class TestServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void recordsRequests();
    void scriptedResponsesInOrder();
    void delayedAnswerDoesNotBlockOthers();
    void holdAndRelease();
    void dropIsTransportError();
    void partialBodyIsTransportError_data();
    void partialBodyIsTransportError();
    void streamsChunksBeforeFinish_data();
    void streamsChunksBeforeFinish();
    void countsConcurrentRequests();
    void splitAndPipelinedRequests();
    void destroyedWithOpenConnections();
    void tlsServesWithTheLoopbackCertificate();

    void clockRunsInDeadlineOrder();
    void clockRunsQueuedResumptions();
    void clockAdvanceUntil();

    void settingsSandboxStartsEmpty();
    void awaitAndFindHelpers();

private:
    QNetworkReply *get(const TestServer &server, const QString &pathAndQuery);
    static bool finish(QNetworkReply *reply, int timeoutMs = 5000);
    static int status(QNetworkReply *reply);

    // Replies from get() belong to this manager and live until cleanup(), so they outlast a
    // TestServer that is local to the test function.
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

void TestServerTest::init()
{
    m_nam = std::make_unique<QNetworkAccessManager>();
}

void TestServerTest::cleanup()
{
    m_nam.reset();
}

// Starts a GET and hands back the unfinished reply; the caller has to run the event loop, through
// finish() or one of the server's waits, for it to progress.
QNetworkReply *TestServerTest::get(const TestServer &server, const QString &pathAndQuery)
{
    // Owned by the manager, which cleanup() deletes.
    return m_nam->get(QNetworkRequest(server.url(pathAndQuery)));
}

// Runs the event loop until the reply ends or the timeout passes, and returns false on timeout. A
// failed request also counts as finished, so callers check error() separately.
bool TestServerTest::finish(QNetworkReply *reply, int timeoutMs)
{
    return QTest::qWaitFor([reply] { return reply->isFinished(); }, timeoutMs);
}

// Gives -1 when no HTTP status ever arrived, which sets a dropped connection apart from an answer
// that broke off after its headers.
int TestServerTest::status(QNetworkReply *reply)
{
    const QVariant value = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return value.isValid() ? value.toInt() : -1;
}

void TestServerTest::recordsRequests()
{
    TestServer server;
    QVERIFY(server.isListening());
    // Answers are queued under the decoded path: the space here matches the %20 in the URL
    // requested below.
    server.enqueue(QStringLiteral("/v1/items x/42"), TestServer::envelope(QJsonObject{{QStringLiteral("ok"), true}}));

    QNetworkRequest request(server.url(QStringLiteral("/v1/items%20x/42?a=1%2B2&b=")));
    // An empty header must stay distinguishable from an absent one. The checks below expect a
    // non-null empty value for this one and a null value for X-Absent.
    request.setRawHeader("X-Empty", QByteArray(""));
    request.setRawHeader("X-Custom", "Some  Value");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    std::unique_ptr<QNetworkReply> reply(m_nam->post(request, QByteArray(R"({"k":1})")));
    QVERIFY(finish(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(status(reply.get()), 200);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    // The fallback of -1 keeps a missing or non-numeric code from passing as the expected 0.
    QCOMPARE(answer.value(QStringLiteral("code")).toInt(-1), 0);
    QCOMPARE(answer.value(QStringLiteral("msg")).toString(), QString());
    QCOMPARE(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("ok")).toBool(), true);

    QCOMPARE(server.requestCount(), 1);
    const TestServer::RecordedRequest recorded = server.requests().first();
    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.path, QStringLiteral("/v1/items x/42"));
    // Unlike the path, the query is kept as sent: %2B is not turned into a plus sign, and the
    // empty value of b survives.
    QCOMPARE(recorded.rawQuery, QByteArray("a=1%2B2&b="));
    QVERIFY(recorded.hasHeader("x-empty"));
    QVERIFY(!recorded.header("X-Empty").isNull());
    QCOMPARE(recorded.header("X-Empty"), QByteArray(""));
    QVERIFY(!recorded.hasHeader("X-Absent"));
    QVERIFY(recorded.header("X-Absent").isNull());
    QCOMPARE(recorded.header("x-custom"), QByteArray("Some  Value"));
    QCOMPARE(recorded.body, QByteArray(R"({"k":1})"));
    QCOMPARE(recorded.jsonBody().toObject().value(QStringLiteral("k")).toInt(), 1);
    QCOMPARE(server.requestsTo(QStringLiteral("/v1/items x/42")).size(), 1);
    // Lookup uses the decoded path as well, so the encoded spelling finds nothing.
    QVERIFY(server.requestsTo(QStringLiteral("/v1/items%20x/42")).isEmpty());

    server.clear();
    QCOMPARE(server.requestCount(), 0);
}

void TestServerTest::scriptedResponsesInOrder()
{
    TestServer server;
    // Fetches one URL and returns status and body as a pair. A timeout becomes status 0 with the
    // body "timeout", so the comparison at the call site fails with a readable value.
    const auto fetch = [&](const QString &pathAndQuery) {
        std::unique_ptr<QNetworkReply> reply(get(server, pathAndQuery));
        if (!finish(reply.get()))
            return std::make_pair(0, QByteArray("timeout"));
        return std::make_pair(status(reply.get()), reply->readAll());
    };

    server.enqueue(QStringLiteral("/q"), Response::make(201, "one"));
    server.enqueue(QStringLiteral("/q"), Response::make(202, "two"));
    QCOMPARE(fetch(QStringLiteral("/q")), std::make_pair(201, QByteArray("one")));
    QCOMPARE(fetch(QStringLiteral("/q")), std::make_pair(202, QByteArray("two")));
    // Both queued answers are used up and neither a default nor a handler is set yet, so the
    // server falls back to 404.
    QCOMPARE(fetch(QStringLiteral("/q")).first, 404);

    // The default takes the place of that 404 for requests with nothing queued. The expected body
    // has its keys in alphabetical order because QJsonObject sorts them.
    server.setDefaultResponse(TestServer::envelope(QJsonValue::Null, 7, QStringLiteral("nope")));
    QCOMPARE(fetch(QStringLiteral("/other")), std::make_pair(200, QByteArray(R"({"code":7,"data":null,"msg":"nope"})")));

    // Once set, the handler answers in place of the default. Its chunked framing is undone by the
    // client, so the body compares as plain text.
    server.setHandler([](const TestServer::RecordedRequest &request) {
        return Response::make(200, "handled " + request.rawQuery).asChunked();
    });
    QCOMPARE(fetch(QStringLiteral("/q?x=1")), std::make_pair(200, QByteArray("handled x=1")));
    // A queued answer comes before the handler, and for one request only: the next fetch of the
    // same path reaches the handler again, this time with an empty query.
    server.enqueue(QStringLiteral("/q"), TestServer::json(409, QJsonValue(QStringLiteral("queued"))));
    QCOMPARE(fetch(QStringLiteral("/q")), std::make_pair(409, QByteArray(R"("queued")")));
    QCOMPARE(fetch(QStringLiteral("/q")), std::make_pair(200, QByteArray("handled ")));
    // Six requests: 201, 202 and 404 at first, then the handler, the queued 409 and the handler
    // again. The one with ?x=1 counts because the query is not part of the path, while /other does
    // not.
    QCOMPARE(server.requestsTo(QStringLiteral("/q")).size(), 6);
}

void TestServerTest::delayedAnswerDoesNotBlockOthers()
{
    TestServer server;
    server.enqueue(QStringLiteral("/slow"), Response::make(200, "slow").withDelay(200));
    server.enqueue(QStringLiteral("/fast"), Response::make(200, "fast"));

    QElapsedTimer timer;
    // Started before the request goes out, so the measured time covers the whole delay.
    timer.start();
    QNetworkReply *slow = get(server, QStringLiteral("/slow"));
    // Makes sure the slow request is already waiting at the server before the fast one is sent;
    // otherwise the fast one might simply have arrived first.
    QVERIFY(server.waitForRequests(1));
    QNetworkReply *fast = get(server, QStringLiteral("/fast"));
    QVERIFY(finish(fast));
    QVERIFY(!slow->isFinished());
    QVERIFY(finish(slow));
    // Asks for 190 of the 200 milliseconds, which leaves room for timer imprecision.
    QVERIFY(timer.elapsed() >= 190);
    QCOMPARE(slow->readAll(), QByteArray("slow"));
}

void TestServerTest::holdAndRelease()
{
    TestServer server;
    server.setHandler([](const TestServer::RecordedRequest &request) {
        return Response::make(200, request.path.toUtf8()).asHeld();
    });
    QNetworkReply *a = get(server, QStringLiteral("/a"));
    QNetworkReply *b = get(server, QStringLiteral("/b"));
    QVERIFY(server.waitForHeld(2));
    // Gives an answer that was sent despite the hold time to reach the client, so the two checks
    // below mean something.
    QTest::qWait(30);
    QVERIFY(!a->isFinished());
    QVERIFY(!b->isFinished());
    QCOMPARE(server.openCount(), 2);

    // The two requests use separate connections and may arrive in either order, so the index of /b
    // is looked up.
    const int indexOfB = server.heldRequests().at(0).path == QStringLiteral("/b") ? 0 : 1;
    // The answer given here replaces the one the handler built: the client sees 203 and "late"
    // instead of 200 and "/b".
    QVERIFY(server.releaseHeld(indexOfB, Response::make(203, "late")));
    QVERIFY(finish(b));
    QCOMPARE(status(b), 203);
    QCOMPARE(b->readAll(), QByteArray("late"));
    QVERIFY(!a->isFinished());
    QCOMPARE(server.heldCount(), 1);
    // With one request left only index 0 exists, and an index out of range returns false.
    QVERIFY(!server.releaseHeld(1));

    // Without arguments, what is still held goes out with the handler's own answer, so the body is
    // "/a".
    server.releaseHeld();
    QVERIFY(finish(a));
    QCOMPARE(a->readAll(), QByteArray("/a"));
    QCOMPARE(server.openCount(), 0);
}

void TestServerTest::dropIsTransportError()
{
    TestServer server;
    // Set as the default instead of queued once, so that a repeated attempt is dropped too.
    server.setDefaultResponse(Response::drop());
    QNetworkReply *reply = get(server, QStringLiteral("/gone"));
    QVERIFY(finish(reply));
    QVERIFY(reply->error() != QNetworkReply::NoError);
    QCOMPARE(status(reply), -1);
    // At least one, not exactly one: the network manager may send a GET again when the connection
    // closes before any answer.
    QVERIFY(server.requestCount() >= 1);
    QCOMPARE(server.openCount(), 0);
}

void TestServerTest::partialBodyIsTransportError_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("content-length") << false;
    QTest::newRow("chunked") << true;
}

void TestServerTest::partialBodyIsTransportError()
{
    QFETCH(bool, chunked);
    TestServer server;
    Response response = Response::partial(200, QByteArray(1000, 'x'), 100);
    // Selects the framing of the same broken body. With a content length the client misses 900 of
    // 1000 bytes; with chunks it misses the end of the chunked body.
    response.chunked = chunked;
    server.enqueue(QStringLiteral("/file"), response);
    QNetworkReply *reply = get(server, QStringLiteral("/file"));
    QVERIFY(finish(reply));
    QVERIFY(reply->error() != QNetworkReply::NoError);
    // The headers arrived whole, so the status is known even though the reply ends in an error.
    QCOMPARE(status(reply), 200);
    // An upper bound, since the client need not deliver every byte that was sent before the break.
    QVERIFY(reply->readAll().size() <= 100);
}

// Over TLS: answered with the loopback certificate, which this process
// trusts; a request that trusts only the system's authorities refuses it,
// so the certificate is really verified.
void TestServerTest::tlsServesWithTheLoopbackCertificate()
{
    TestServer server(TestServer::Transport::Tls);
    QVERIFY(server.isListening());
    QCOMPARE(server.baseUrl().scheme(), QStringLiteral("https"));
    server.enqueue(QStringLiteral("/a"), Response::make(200, "one", "text/plain"));
    server.enqueue(QStringLiteral("/events"), Response::stream(200, "text/event-stream"));

    QNetworkReply *reply = get(server, QStringLiteral("/a"));
    QVERIFY(finish(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("one"));
    QVERIFY(!reply->sslConfiguration().peerCertificate().isNull());
    QVERIFY(!reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());

    QNetworkReply *stream = get(server, QStringLiteral("/events"));
    // A chunk needs an open stream to go to, so the test waits for the server to have one before
    // pushing.
    QVERIFY(server.waitForStreams(1));
    QVERIFY(server.pushChunk("abc"));
    QVERIFY(QTest::qWaitFor([stream] { return stream->bytesAvailable() >= 3; }));
    QVERIFY(server.finishStream());
    QVERIFY(finish(stream));
    QCOMPARE(stream->error(), QNetworkReply::NoError);
    QCOMPARE(stream->readAll(), QByteArray("abc"));
    // The plain answer and the stream shared one kept-alive connection. This is checked before the
    // second manager below opens another.
    QCOMPARE(server.connectionsAccepted(), 1);

    QNetworkRequest untrusting(server.url(QStringLiteral("/a")));
    QSslConfiguration systemOnly = QSslConfiguration::defaultConfiguration();
    systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
    untrusting.setSslConfiguration(systemOnly);
    // A manager of its own: Qt reuses an open connection to the same host
    // whatever the request's TLS configuration.
    QNetworkAccessManager otherNetwork;
    std::unique_ptr<QNetworkReply> refused(otherNetwork.get(untrusting));
    QVERIFY(finish(refused.get()));
    QCOMPARE(refused->error(), QNetworkReply::SslHandshakeFailedError);
    // Still the two earlier requests: the handshake fails before the client sends a third over
    // HTTP.
    QCOMPARE(server.requestCount(), 2);
}

void TestServerTest::streamsChunksBeforeFinish_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("breaks");
    QTest::newRow("chunked") << qint64(-1) << false;
    // Six bytes is the total of the two chunks "abc" and "def"; -1 announces no length and selects
    // chunked framing.
    QTest::newRow("content-length") << qint64(6) << false;
    QTest::newRow("chunked, broken") << qint64(-1) << true;
    QTest::newRow("content-length, broken") << qint64(6) << true;
}

void TestServerTest::streamsChunksBeforeFinish()
{
    QFETCH(qint64, length);
    QFETCH(bool, breaks);
    TestServer server;
    server.enqueue(QStringLiteral("/events"), Response::stream(200, "text/event-stream", length));
    QNetworkReply *reply = get(server, QStringLiteral("/events"));
    QVERIFY(server.waitForStreams(1));

    QVERIFY(server.pushChunk("abc"));
    QVERIFY(QTest::qWaitFor([reply] { return reply->bytesAvailable() >= 3; }));
    // The point of the test: the first chunk and the status are readable while the answer is still
    // open.
    QVERIFY(!reply->isFinished());
    QCOMPARE(status(reply), 200);
    // Reading empties the buffer, so the later reads see just what came after this chunk.
    QCOMPARE(reply->readAll(), QByteArray("abc"));

    if (breaks) {
        QVERIFY(server.breakStream());
        QVERIFY(finish(reply));
        QVERIFY(reply->readAll().isEmpty());
        // A chunked body has an explicit end marker, so its absence is reported as an error.
        if (length < 0) {
            QVERIFY(reply->error() != QNetworkReply::NoError);
        } else {
            // Qt may end a short Content-Length body without an error; the
            // announced length tells the client it broke off.
            QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), length);
        }
    } else {
        QVERIFY(server.pushChunk("def"));
        QVERIFY(server.finishStream());
        QVERIFY(finish(reply));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("def"));
    }
    QCOMPARE(server.streamCount(), 0);
    // With the stream ended, finished or broken, there is nothing to push into and the call
    // returns false.
    QVERIFY(!server.pushChunk("late"));
    QCOMPARE(server.openCount(), 0);
}

void TestServerTest::countsConcurrentRequests()
{
    TestServer server;
    // Holding each answer keeps its connection occupied, which makes the client's limit visible as
    // a steady count.
    server.setHandler([](const TestServer::RecordedRequest &) { return Response::make(200, "ok").asHeld(); });
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 8; ++i)
        replies.append(get(server, QStringLiteral("/n/%1").arg(i)));

    // The network manager keeps six connections per host.
    QVERIFY(server.waitForHeld(6));
    // Time for a seventh request to show up if the client were to send one; the count must stay at
    // six.
    QTest::qWait(50);
    QCOMPARE(server.heldCount(), 6);
    QCOMPARE(server.maxConcurrentOpen(), 6);

    // Releasing one answer frees its connection for a request still waiting in the client, so the
    // held count drops to five and returns to six.
    QVERIFY(server.releaseHeld(0));
    QVERIFY(server.waitForHeld(6));
    server.releaseHeld();
    // The eighth request can reach the server only after the release above and is then held in
    // turn. The condition therefore releases again on each pass until all replies are done: one,
    // then six, then the last.
    QVERIFY(QTest::qWaitFor([&] {
        server.releaseHeld();
        return std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); });
    }));
    for (QNetworkReply *reply : replies)
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(server.requestCount(), 8);
    QCOMPARE(server.openCount(), 0);
    QCOMPARE(server.maxConcurrentOpen(), 6);
    QCOMPARE(server.connectionsAccepted(), 6); // kept alive and reused
    // Clearing also resets the peak, which otherwise stays at six after the requests have ended.
    server.clear();
    QCOMPARE(server.maxConcurrentOpen(), 0);
}

void TestServerTest::splitAndPipelinedRequests()
{
    TestServer server;
    // The first answer is delayed while the second is ready at once, so the server has to keep the
    // second back: answers on one connection must follow the order of the requests.
    server.enqueue(QStringLiteral("/p\u00e9"), Response::make(200, "first").withDelay(100));
    server.enqueue(QStringLiteral("/q"), Response::make(200, "second"));

    // A raw socket lets the test choose where the bytes are split and send a second request before
    // the first is answered.
    QTcpSocket socket;
    socket.connectToHost(server.baseUrl().host(), quint16(server.baseUrl().port()));
    QVERIFY(socket.waitForConnected(5000));
    // Stops in the middle of the header name "Host". After the short wait, the server must not
    // have recorded an incomplete request.
    socket.write("GET /p%C3%A9?x=%41+b&&y= HTTP/1.1\r\nHo");
    QVERIFY(socket.waitForBytesWritten(5000));
    QTest::qWait(20);
    QCOMPARE(server.requestCount(), 0);
    // Completes the first request and carries the start of the second, with three of its five body
    // bytes. The second can be recorded only after "lo" arrives.
    socket.write("st: a\r\nX-E:\r\nX-Sp: \t v  w \r\n\r\nPOST /q HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel");
    QVERIFY(server.waitForRequests(1));
    socket.write("lo");
    QVERIFY(server.waitForRequests(2));

    QByteArray received;
    // Answers may come in pieces, so the bytes are collected until the body of the second one
    // appears.
    QVERIFY(QTest::qWaitFor([&] {
        received += socket.readAll();
        return received.contains("second");
    }));
    QVERIFY(received.indexOf("first") >= 0);
    QVERIFY(received.indexOf("first") < received.indexOf("second"));
    QCOMPARE(received.count("HTTP/1.1 200 OK\r\n"), 2);

    const auto requests = server.requests();
    QCOMPARE(requests.at(0).path, QStringLiteral("/p\u00e9"));
    QCOMPARE(requests.at(0).rawQuery, QByteArray("x=%41+b&&y="));
    // Whitespace around a value is trimmed, but the two spaces inside "v  w" stay. X-E has an
    // empty value that must not be null.
    const QList<TestServer::Header> headers{{"Host", "a"}, {"X-E", ""}, {"X-Sp", "v  w"}};
    QCOMPARE(requests.at(0).headers, headers);
    QVERIFY(!requests.at(0).headers.at(1).second.isNull());
    QVERIFY(requests.at(0).body.isEmpty());
    QCOMPARE(requests.at(1).method, QByteArray("POST"));
    // A URL without a question mark gives a null query.
    QVERIFY(requests.at(1).rawQuery.isNull());
    QCOMPARE(requests.at(1).body, QByteArray("hello"));
    // Both requests carry the same connection identifier, and just one connection was accepted.
    QCOMPARE(requests.at(1).connection, requests.at(0).connection);
    QCOMPARE(server.connectionsAccepted(), 1);
}

void TestServerTest::destroyedWithOpenConnections()
{
    // Kept on the heap so the test can destroy the server while its three requests are still
    // unanswered or unfinished.
    auto server = std::make_unique<TestServer>();
    server->enqueue(QStringLiteral("/held"), Response::make(200).asHeld());
    server->enqueue(QStringLiteral("/stream"), Response::stream());
    server->enqueue(QStringLiteral("/slow"), Response::make(200).withDelay(50));
    QNetworkReply *held = get(*server, QStringLiteral("/held"));
    QNetworkReply *stream = get(*server, QStringLiteral("/stream"));
    QNetworkReply *slow = get(*server, QStringLiteral("/slow"));
    QVERIFY(server->waitForRequests(3));
    QVERIFY(server->pushChunk("x"));

    server.reset();
    // Neither of these had received any part of an answer, so losing the connection must be an
    // error.
    for (QNetworkReply *reply : {held, slow}) {
        QVERIFY(finish(reply));
        QVERIFY(reply->error() != QNetworkReply::NoError);
    }
    // A chunked body cut off after its read bytes may end without an error.
    QVERIFY(finish(stream));
    QTest::qWait(80); // the delay timer must not fire into the destroyed server
}

void TestServerTest::clockRunsInDeadlineOrder()
{
    FakeClock clock;
    const QDateTime start(QDate(2025, 3, 1), QTime(8, 0));
    clock.setNow(start);
    QStringList log;
    // Builds a callback that logs its name and the clock's time when it fires. The name is
    // captured by copy because the argument is a temporary that is gone by then.
    const auto note = [&](const QString &name) {
        return [&, name] { log.append(QStringLiteral("%1@%2").arg(name).arg(clock.elapsedMs())); };
    };

    clock.schedule(300, note(QStringLiteral("c")));
    clock.schedule(100, [&] {
        note(QStringLiteral("a1"))();
        clock.schedule(50, note(QStringLiteral("nested")));
        clock.schedule(0, note(QStringLiteral("now")));
        clock.schedule(500, note(QStringLiteral("beyond")));
    });
    clock.schedule(100, note(QStringLiteral("a2")));
    // A negative delay counts as due now, so z has deadline 0 and becomes the next one.
    clock.schedule(-5, note(QStringLiteral("z")));
    const Clock::TimerId cancelled = clock.schedule(50, note(QStringLiteral("b")));
    clock.cancel(cancelled);
    // Cancelling an unknown identifier changes nothing. Four timers remain: c, a1, a2 and z.
    clock.cancel(9999);
    QCOMPARE(clock.pendingCount(), 4);
    QCOMPARE(clock.nextDeadlineMs(), 0);

    // Runs what is already due without moving the time, hence z at 0.
    clock.runDue();
    QCOMPARE(log, QStringList{QStringLiteral("z@0")});
    QCOMPARE(clock.nextDeadlineMs(), 100);
    clock.advance(99);
    QCOMPARE(log.size(), 1);

    // Moves from 99 to 200. Equal deadlines run in the order they were scheduled, so "now", added
    // by a1 at 100, comes after a2. "nested" falls due at 150 within the same call, and each
    // callback sees its own deadline as the time, not 200.
    clock.advance(101);
    QCOMPARE(log, (QStringList{QStringLiteral("z@0"), QStringLiteral("a1@100"), QStringLiteral("a2@100"),
                               QStringLiteral("now@100"), QStringLiteral("nested@150")}));
    QCOMPARE(clock.elapsedMs(), 200);
    QCOMPARE(clock.now(), start.addMSecs(200));
    // Left over are c at 300 and "beyond", which was scheduled at 100 with a delay of 500 and so
    // is due at 600.
    QCOMPARE(clock.pendingCount(), 2);

    // Ends exactly at 600, and a deadline equal to the end of the step still fires.
    clock.advance(400);
    QCOMPARE(log.mid(5), (QStringList{QStringLiteral("c@300"), QStringLiteral("beyond@600")}));
    QCOMPARE(clock.pendingCount(), 0);
    QCOMPARE(clock.nextDeadlineMs(), -1);
}

void TestServerTest::clockRunsQueuedResumptions()
{
    FakeClock clock;
    CancelToken token;
    int ticks = 0;
    bool ended = false;
    // Each turn hops through the event loop before sleeping again, so the
    // next sleep is only scheduled by a queued resumption.
    const auto loop = [](FakeClock *clock, CancelToken token, int *ticks, bool *ended) -> QCoro::Task<void> {
        while (co_await sleepFor(1000, token, clock)) {
            ++*ticks;
            co_await yieldToEventLoop();
        }
        *ended = true;
    };
    QCoro::Task<void> task = loop(&clock, token, &ticks, &ended);

    // The clock has to let queued resumptions run between deadlines; otherwise just the first
    // sleep would fire. Ticks fall at 1000, 2000 and 3000, and the sleep begun at 3000 is due at
    // 4000.
    clock.advance(3500);
    QCOMPARE(ticks, 3);
    QCOMPARE(clock.nextDeadlineMs(), 4000);

    // The coroutine holds a copy of the token, yet this call reaches it, and the pending sleep's
    // timer is withdrawn. The sleep then yields false, which ends the loop without another tick.
    token.cancel();
    QCOMPARE(clock.pendingCount(), 0);
    clock.runDue();
    QVERIFY(ended);
    QCOMPARE(ticks, 3);
    await(std::move(task));
}

void TestServerTest::clockAdvanceUntil()
{
    FakeClock clock;
    bool fired = false;
    clock.schedule(2500, [&] { fired = true; });
    // Steps by 100 until the condition holds, so it stops at 2500, far short of the limit of
    // 10000.
    QVERIFY(clock.advanceUntil([&] { return fired; }, 100, 10000));
    QCOMPARE(clock.elapsedMs(), 2500);
    // The limit is kept exactly: steps of 300 reach 900, the last one is cut to 100, and the clock
    // stands at 2500 + 1000 = 3500.
    QVERIFY(!clock.advanceUntil([] { return false; }, 300, 1000));
    QCOMPARE(clock.elapsedMs(), 3500);
}

void TestServerTest::settingsSandboxStartsEmpty()
{
    {
        SettingsSandbox sandbox;
        QVERIFY(sandbox.isValid());
        // A plain QSettings is directed to the sandbox's file. Declared after the sandbox, it is
        // destroyed before it.
        QSettings settings;
        QVERIFY(settings.allKeys().isEmpty());
        settings.setValue(QStringLiteral("key"), 1);
        // Writes the value to disk, so the file exists for the checks below.
        settings.sync();
        QCOMPARE(settings.fileName(), sandbox.filePath());
        QVERIFY(QFile::exists(sandbox.filePath()));
        QCOMPARE(sandbox.settings()->value(QStringLiteral("key")).toInt(), 1);
    }
    // The first sandbox is gone by the end of the block above; a new one must not see the key it
    // stored.
    SettingsSandbox sandbox;
    QVERIFY(!QSettings().contains(QStringLiteral("key")));
}

void TestServerTest::awaitAndFindHelpers()
{
    // Both tasks pass through the event loop before they end, so the helpers have to wait for a
    // result that isn't there at once.
    const auto answer = [](int value) -> QCoro::Task<int> {
        co_await yieldToEventLoop();
        co_return value;
    };
    const auto fail = [](int status) -> QCoro::Task<int> {
        co_await yieldToEventLoop();
        throw APIError::http(status);
    };
    QCOMPARE(await(answer(7)), 7);
    const std::optional<APIError> error = expectThrowsAPIError(fail(503));
    QVERIFY(error);
    QCOMPARE(error->status(), 503);
    // The expected warning is registered before the call that prints it. Qt fails the test if the
    // message never comes.
    QTest::ignoreMessage(QtWarningMsg, "expected an APIError, the task finished normally");
    QVERIFY(!expectThrowsAPIError(answer(1)));

    QWidget root;
    root.setObjectName(QStringLiteral("root"));
    auto *button = new QPushButton(new QWidget(&root));
    button->setObjectName(QStringLiteral("accounts.renew"));
    new QWidget(&root);
    // The last widget found is the plain second child of the root. With the child added to the
    // button, two widgets at different depths now share one name.
    root.findChildren<QWidget *>().last()->setObjectName(QStringLiteral("twice"));
    (new QWidget(button))->setObjectName(QStringLiteral("twice"));
    // The search includes the widget it starts from, not just its descendants.
    QCOMPARE(findByName(&root, QStringLiteral("root")), &root);
    QCOMPARE(findByName<QPushButton>(&root, QStringLiteral("accounts.renew")), button);
    QTest::ignoreMessage(QtWarningMsg, "findByName: no widget named \"missing\"");
    QVERIFY(!findByName(&root, QStringLiteral("missing")));
    QTest::ignoreMessage(QtWarningMsg, "findByName: 2 widgets named \"twice\"");
    // An ambiguous name gives null with a warning, just like a missing one, instead of an
    // arbitrary match.
    QVERIFY(!findByName(&root, QStringLiteral("twice")));

    QStandardItemModel model;
    for (const char *id : {"a", "b"}) {
        auto *item = new QStandardItem(QString::fromLatin1(id));
        item->setData(QString::fromLatin1(id), IdentifierRole);
        model.appendRow(item);
    }
    auto *child = new QStandardItem(QStringLiteral("c"));
    child->setData(QStringLiteral("c"), IdentifierRole);
    // Placed below row "b", so finding "c" requires a search that goes into child rows.
    model.item(1)->appendRow(child);
    QCOMPARE(findRowByIdentifier(&model, QStringLiteral("b")).row(), 1);
    QCOMPARE(findRowByIdentifier(&model, QStringLiteral("c")), child->index());
    QTest::ignoreMessage(QtWarningMsg, "findRowByIdentifier: no row \"z\"");
    QVERIFY(!findRowByIdentifier(&model, QStringLiteral("z")).isValid());
}

TESSARAN_TEST_MAIN(TestServerTest)

#include "tst_testserver.moc"
