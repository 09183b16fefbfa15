/*
 * Checks the copywriting HTTP client against a loopback server: what it puts on the wire, and how
 * it turns answers and failures into values or an APIError. A test queues an answer for a path,
 * runs the service call to its end with await, then compares the result and the request the server
 * recorded. The answer has to be queued before the call is awaited. A fresh server and service are
 * built around every test, so recorded requests and a changed token do not carry over. Refinement
 * yields a stream instead of one value, so its frames and closing error are gathered first and
 * compared afterwards.
 */
#include "copywriting/HTTPCopywritingService.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

namespace {

const QString kStart = QStringLiteral("/api/v1/topic/genVideoContent");
const QString kInspire = QStringLiteral("/api/v1/inspireLib/addInspireLib");
const QString kByHash = QStringLiteral("/api/v1/oral/getOralTextByHash");
const QString kConfirm = QStringLiteral("/api/v1/oral/confirmOralText");
const QString kSaveEdit = QStringLiteral("/api/v1/oral/createOralText");
const QString kList = QStringLiteral("/api/v1/oral/getOralTextList");
const QString kRefine = QStringLiteral("/api/v1/topic/refineOralText");

// Builds a copy with just an id and a text; a decoder that demanded further keys would fail
// byHashIsGetWithQuery.
QJsonObject copyJson(qint64 id)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("text"), QStringLiteral("t")}};
}

// Takes count apart from rows, so a test can claim more rows than the page carries. The index and
// size in the answer stay 1 and 20 whatever page the test asks for.
QJsonObject historyPage(const QJsonArray &rows, qint64 count)
{
    return QJsonObject{{QStringLiteral("list"), rows},
                       {QStringLiteral("count"), count},
                       {QStringLiteral("index"), 1},
                       {QStringLiteral("size"), 20}};
}

// Drains a stream: the frames, then the error it ended with (if any).
struct Drained
{
    QList<RefineFrame> frames;
    std::optional<APIError> error;
};

// Takes the stream by value, so the coroutine frame owns it until the last frame is read. Frames
// that came before an error are kept next to it, which lets a test assert both. An exception that
// is not an APIError is not caught here and reaches whoever awaits the task.
QCoro::Task<Drained> drain(RefineStream stream)
{
    Drained out;
    try {
        while (auto frame = co_await stream.next())
            out.frames.append(*frame);
    } catch (const APIError &e) {
        out.error = e;
    }
    co_return out;
}

} // namespace

class TestHTTPCopywriting : public QObject
{
    Q_OBJECT

private:
    // Declared before the service, which is built on this object's client. Members are destroyed
    // in reverse order, so the client outlives its user even if cleanup did not run.
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HTTPCopywritingService> service;

    static QJsonObject body(const TestServer::RecordedRequest &request) { return request.jsonBody().toObject(); }

private Q_SLOTS:
    void init()
    {
        // The same "tok" is expected in the Authorization header of the signed-in refine row and
        // as the surviving token after a rejected refine.
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_unique<HTTPCopywritingService>(api->client, &Clock::system());
    }

    void cleanup()
    {
        // The service goes first, because it was built on the client inside api.
        service.reset();
        api.reset();
    }

    // Sets two fields of the request and expects seven keys in the body: the other five have to be
    // sent with their default values, not left out. The size check also catches an eighth key that
    // the value checks below would miss.
    void startSendsSevenKeys()
    {
        api->server.enqueue(kStart, TestServer::envelope(QJsonObject{{QStringLiteral("hash"), QStringLiteral("h1")}}));
        GenRequest request;
        request.tpaId = 7;
        request.genType = 1;
        QCOMPARE(await(service->start(request)), QStringLiteral("h1"));
        const auto sent = api->only(kStart);
        QCOMPARE(sent.method, QByteArray("POST"));
        const QJsonObject b = body(sent);
        QCOMPARE(b.size(), 7);
        QCOMPARE(b.value(u"gen_type"), QJsonValue(1));
        QCOMPARE(b.value(u"tpa_id"), QJsonValue(7));
        QCOMPARE(b.value(u"value"), QJsonValue(0));
        QCOMPARE(b.value(u"my_idea"), QJsonValue(QString()));
        QCOMPARE(b.value(u"share_link"), QJsonValue(QString()));
        QCOMPARE(b.value(u"item_id"), QJsonValue(QString()));
        // toBool() gives false for a missing key or a value of another type as well, so the type
        // is checked before the value.
        QVERIFY(b.value(u"free").isBool());
        QCOMPARE(b.value(u"free").toBool(), false);
        QCOMPARE(sent.header("X-Price-Epoch"), QByteArray("10"));
    }

    // The text starts and ends with spaces and has a line break inside, so trimming or splitting
    // it on the way out would fail the comparison.
    void addInspireSendsLinesUnchanged()
    {
        api->server.enqueue(kInspire, TestServer::envelope(QJsonObject{{QStringLiteral("id"), 31}}));
        const QString lines = QStringLiteral("  第一行\n第二行  ");
        QCOMPARE(await(service->addInspire(lines)), quint64(31));
        QCOMPARE(body(api->only(kInspire)).value(u"lines").toString(), lines);
    }

    // An answer that succeeds but brings no usable id must throw. Returning 0 would hand the
    // caller an id that looks real, so zero, a missing key and null all count as decode errors.
    void addInspireWithoutIdIsDecode_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::newRow("zero") << QJsonObject{{QStringLiteral("id"), 0}};
        QTest::newRow("absent") << QJsonObject{};
        QTest::newRow("null") << QJsonObject{{QStringLiteral("id"), QJsonValue::Null}};
    }

    void addInspireWithoutIdIsDecode()
    {
        QFETCH(QJsonObject, data);
        api->server.enqueue(kInspire, TestServer::envelope(data));
        const auto error = expectThrowsAPIError(service->addInspire(QStringLiteral("x")));
        QVERIFY(error);
        QVERIFY(error->isDecode());
    }

    void byHashIsGetWithQuery()
    {
        const QJsonObject page{{QStringLiteral("list"), QJsonArray{copyJson(5)}}, {QStringLiteral("status"), 0}};
        api->server.enqueue(kByHash, TestServer::envelope(page));
        // The plus sign and the space are the characters that query encoding tends to mix up: a
        // server that reads a query as form data takes a bare plus for a space.
        const OralHashPage got = await(service->byHash(QStringLiteral("a+b c")));
        QCOMPARE(got.status, 0);
        QCOMPARE(got.list.size(), 1);
        const auto sent = api->only(kByHash);
        QCOMPARE(sent.method, QByteArray("GET"));
        QVERIFY(!sent.hasHeader("Content-Type"));
        QVERIFY(sent.body.isEmpty());
        // QUrlQuery leaves a bare plus as it is, so this comparison would also pass for an
        // unescaped one. The raw check for %2B below settles that it was escaped.
        QCOMPARE(QUrlQuery(QString::fromLatin1(sent.rawQuery)).queryItemValue(QStringLiteral("hash"), QUrl::FullyDecoded),
                 QStringLiteral("a+b c"));
        QVERIFY(sent.rawQuery.contains("%2B"));
    }

    // Both calls return no value, so a null data field has to count as success. The bodies are
    // compared as whole objects, so an extra key fails as much as a wrong value.
    void confirmAndSaveEditBodies()
    {
        api->server.enqueue(kConfirm, TestServer::envelope(QJsonValue::Null));
        api->server.enqueue(kSaveEdit, TestServer::envelope(QJsonValue::Null));
        await(service->confirm(42, false));
        await(service->saveEdit(43, QStringLiteral("标题"), QStringLiteral("正文")));
        QCOMPARE(body(api->only(kConfirm)),
                 (QJsonObject{{QStringLiteral("oral_text_id"), 42}, {QStringLiteral("confirmed"), false}}));
        QCOMPARE(body(api->only(kSaveEdit)), (QJsonObject{{QStringLiteral("id"), 43},
                                                          {QStringLiteral("title"), QStringLiteral("标题")},
                                                          {QStringLiteral("text"), QStringLiteral("正文")}}));
    }

    void listSendsUnfilteredBody()
    {
        // A row with nothing but an id must decode, which makes the other row fields optional. The
        // count of 99 against one row shows that list returns the rows it received and does not
        // check them against the total.
        const QJsonObject row{{QStringLiteral("id"), 701}};
        api->server.enqueue(kList, TestServer::envelope(historyPage(QJsonArray{row}, 99)));
        const QList<HistoryRow> rows = await(service->list(7, 1, 20));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, quint64(701));
        // The plain list still sends the filter keys, each with the value that filters nothing: an
        // empty array, 0 and an empty string.
        QCOMPARE(body(api->only(kList)), (QJsonObject{{QStringLiteral("index"), 1},
                                                      {QStringLiteral("size"), 20},
                                                      {QStringLiteral("tpa_id"), 7},
                                                      {QStringLiteral("types"), QJsonArray()},
                                                      {QStringLiteral("has_video"), 0},
                                                      {QStringLiteral("title"), QString()}}));
    }

    void listFilteredSendsFiltersAndTotal()
    {
        // A count of 0 has to arrive as a total that is present and zero, which differs from an
        // empty optional.
        api->server.enqueue(kList, TestServer::envelope(historyPage(QJsonArray(), 0)));
        const FilteredHistory got = await(service->listFiltered(0, 2, 5, {1, 3}, 2, QStringLiteral("火锅")));
        QVERIFY(got.rows.isEmpty());
        QCOMPARE(got.total, std::optional<qint64>(0));
        QCOMPARE(body(api->only(kList)), (QJsonObject{{QStringLiteral("index"), 2},
                                                      {QStringLiteral("size"), 5},
                                                      {QStringLiteral("tpa_id"), 0},
                                                      {QStringLiteral("types"), QJsonArray{1, 3}},
                                                      {QStringLiteral("has_video"), 2},
                                                      {QStringLiteral("title"), QStringLiteral("火锅")}}));
    }

    void badHistoryRowFailsPage()
    {
        // Here has_video is the string "1" where a number is expected. The bad row is not skipped:
        // the whole page fails, so the caller never gets a list that is silently short.
        const QJsonObject row{{QStringLiteral("id"), 1}, {QStringLiteral("has_video"), QStringLiteral("1")}};
        api->server.enqueue(kList, TestServer::envelope(historyPage(QJsonArray{row}, 1)));
        const auto error = expectThrowsAPIError(service->list(0, 1, 20));
        QVERIFY(error);
        QVERIFY(error->isDecode());
    }

    void businessErrorPassesThrough()
    {
        // The code and the message come from the envelope and must both reach the caller
        // unchanged.
        api->server.enqueue(kStart, TestServer::envelope(QJsonValue::Null, 4002, QStringLiteral("词元不够")));
        const auto error = expectThrowsAPIError(service->start(GenRequest()));
        QVERIFY(error);
        QCOMPARE(*error, APIError::business(4002, QStringLiteral("词元不够")));
    }

    // The signed-out row expects an Authorization header with an empty value, not a request
    // without that header. This is why the test checks presence apart from value.
    void refineRequestHeaders_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("signed in") << std::optional<QString>(QStringLiteral("tok")) << QByteArray("tok");
        QTest::newRow("signed out") << std::optional<QString>() << QByteArray("");
    }

    void refineRequestHeaders()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QByteArray, authorization);
        // The token is replaced after init has built the service, so the signed-out row passes
        // only if the token is read when the request is made.
        api->token = token;
        // The blank line ends the event in an event stream. The data is plain text, not JSON, and
        // is expected as one text frame.
        api->server.enqueue(kRefine, TestServer::Response::make(200, "data: 第一段\n\n", "text/event-stream"));
        const Drained got = await(drain(service->refine(9, QStringLiteral("短一点"), 2)));
        QVERIFY(!got.error);
        QCOMPARE(got.frames, QList<RefineFrame>{RefineFrame::text(QStringLiteral("第一段"))});
        const auto sent = api->only(kRefine);
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(sent.hasHeader("Authorization"));
        QCOMPARE(sent.header("Authorization"), authorization);
        // Refinement goes without the header that start is expected to send.
        QVERIFY(!sent.hasHeader("X-Price-Epoch"));
        QCOMPARE(body(sent), (QJsonObject{{QStringLiteral("oral_text_id"), 9},
                                          {QStringLiteral("feedback"), QStringLiteral("短一点")},
                                          {QStringLiteral("round"), 2}}));
    }

    void refineRejectionIsHttpAndNotReported_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("500") << 500;
    }

    // A refused refinement ends in a plain HTTP error and nothing else: no report is left pending,
    // the handler for a lost sign-in is not called, and the token stays, even for a 401.
    void refineRejectionIsHttpAndNotReported()
    {
        QFETCH(int, status);
        bool signedOut = false;
        api->client.onUnauthorized = [&signedOut](const QString &) { signedOut = true; };
        // The body is a well-formed event on purpose: with a failing status it must not be read as
        // a frame.
        api->server.enqueue(kRefine, TestServer::Response::make(status, "data: x\n\n", "text/event-stream"));
        const Drained got = await(drain(service->refine(1, QString(), 1)));
        QVERIFY(got.frames.isEmpty());
        QVERIFY(got.error);
        QCOMPARE(*got.error, APIError::http(status));
        QVERIFY(api->reporter.pending().isEmpty());
        QVERIFY(!signedOut);
        QCOMPARE(api->token, std::optional<QString>(QStringLiteral("tok")));
    }
};

TESSARAN_TEST_MAIN(TestHTTPCopywriting)
#include "tst_httpcopywriting.moc"
