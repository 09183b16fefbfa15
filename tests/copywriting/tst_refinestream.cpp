/*
 * Checks how a refine request's event stream turns into frames and how it ends: by a finished
 * body, a broken connection, cancellation, a size limit or a timeout. Most tests queue an answer
 * on the loopback server, start the request, wait until the server holds the open stream, and only
 * then push bytes, since a push needs an open stream to go into. Frames come out through a
 * Collector, which drains in the background, or by awaiting the stream directly when a test needs
 * a slow consumer. The API fixture and the service are rebuilt for each test and data row, so no
 * answer or connection carries over. Sizes and times are mostly derived from RefineStreamLimits,
 * so the tests follow a change of those limits.
 */
#include "copywriting/HTTPCopywritingService.h"
#include "copywriting/RefineStreamReader.h"
#include "support/FloodServer.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Answers are queued on the server under this path, so it must match the path the service
// requests.
const QString kRefine = QStringLiteral("/api/v1/topic/refineOralText");

using Frames = QList<RefineFrame>;

// Gives only the payload; the caller adds "data: " in front and the blank line behind. An inner
// text of "id":7 becomes done:{"id":7}.
QByteArray doneJson(const QByteArray &inner)
{
    return "done:{" + inner + "}";
}

// The consumer's side: frames as they arrive and how the stream ended.
class Collector
{
public:
    // Draining starts here, so a Collector built before the first push misses nothing. The stream
    // is moved in and belongs to the coroutine from then on.
    explicit Collector(RefineStream stream)
        : m_state(std::make_shared<State>())
    {
        spawnDrain(std::move(stream), m_state);
    }

    bool ended() const { return m_state->ended; }
    // Refers to the live list, which keeps growing while the event loop runs, until ended() is
    // true.
    const Frames &frames() const { return m_state->frames; }
    const std::optional<APIError> &error() const { return m_state->error; }

private:
    // Shared between the Collector and the coroutine, so the coroutine can still write to it if
    // the Collector goes first, as when a failed check leaves a test early.
    struct State
    {
        Frames frames;
        std::optional<APIError> error;
        bool ended = false;
    };

    // Static and with parameters by value: a coroutine keeps its parameters in its own frame,
    // whereas a this pointer could dangle once the Collector is gone.
    static QCoro::Task<void> drainInto(RefineStream stream, std::shared_ptr<State> state)
    {
        try {
            // An empty optional is the normal end of the stream; a failure comes as an APIError
            // thrown from next(), after the frames already appended.
            while (auto frame = co_await stream.next())
                state->frames.append(*frame);
        } catch (const APIError &e) {
            state->error = e;
        }
        // Set last on both ways out, so a test that sees ended() can rely on the frames and the
        // error being final. An exception of another type would skip this line, and the waiting
        // test would time out.
        state->ended = true;
    }

    static void spawnDrain(RefineStream stream, std::shared_ptr<State> state)
    {
        // A QCoro task starts at once and is not cancelled when its handle is destroyed, so the
        // drain runs on after this function returns.
        auto task = drainInto(std::move(stream), std::move(state));
        Q_UNUSED(task);
    }

    std::shared_ptr<State> m_state;
};

} // namespace

// Lets Frames be a column of a test table. The macro specialises a Qt template and therefore has
// to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Frames)

class TestRefineStream : public QObject
{
    Q_OBJECT

private:
    // Declared before the service, which is built on this fixture's client: members are destroyed
    // in reverse order, so the service goes first.
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HTTPCopywritingService> service;

    // A refine request read with a body cap of its own (the service reads
    // with the product's).
    RefineStream refineWithCap(qint64 cap)
    {
        APIClient::RawRequest request;
        request.method = QByteArrayLiteral("POST");
        request.path = kRefine;
        request.body = QByteArrayLiteral("{}");
        request.contentType = QByteArrayLiteral("application/json");
        auto [stream, continuation] = RefineStream::make();
        startRefineStream(continuation, api->client, request, &Clock::system(), cap);
        // A structured binding is not moved implicitly on return, so the move is written out.
        return std::move(stream);
    }

    // Pushes each chunk separately, letting the client read between them.
    void pushAll(const QList<QByteArray> &chunks)
    {
        // The short wait runs the event loop, which gives the client a chance to read one chunk
        // before the next is sent. That is what makes the cut points in the test tables
        // meaningful.
        for (const QByteArray &chunk : chunks) {
            QVERIFY(api->server.pushChunk(chunk));
            QTest::qWait(5);
        }
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Tests that need the
    // controllable clock or TLS replace these objects themselves.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_unique<HTTPCopywritingService>(api->client, &Clock::system());
    }

    void cleanup()
    {
        // The service goes before the client it was built on.
        service.reset();
        api.reset();
    }

    // Each row lists the chunks as they are pushed, cuts included, and the frames that must come
    // out by the end of the body. No row here may end in an error of the stream itself: bad
    // content has to show up as an error frame.
    void parsesChunkedBodies_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<Frames>("expected");

        const QByteArray di = QStringLiteral("第一段").toUtf8(); // 9 bytes, 3 per character
        QTest::newRow("data without space") << QList<QByteArray>{"data:abc\n\n"} << Frames{RefineFrame::text("abc")};
        QTest::newRow("data with space") << QList<QByteArray>{"data: abc\n\n"} << Frames{RefineFrame::text("abc")};
        // Only one space after the colon belongs to the syntax; the second is part of the text.
        QTest::newRow("two spaces keep one") << QList<QByteArray>{"data:  abc\n\n"} << Frames{RefineFrame::text(" abc")};
        QTest::newRow("multi-line") << QList<QByteArray>{"data: a\ndata: b\n\n"} << Frames{RefineFrame::text("a\nb")};
        // The cuts fall after 4 and 5 of the 9 bytes: the first chunk ends one byte into the
        // second character, the next brings its middle byte, and the third its last byte. Decoding
        // each chunk by itself would damage that character.
        QTest::newRow("cut inside a UTF-8 character")
            << QList<QByteArray>{"data: " + di.left(4), di.mid(4, 1), di.mid(5) + "\n", "\n"}
            << Frames{RefineFrame::text(QStringLiteral("第一段"))};
        // Together the chunks read "data: a", CR LF, CR LF. Both pairs are split, so a CR at the
        // end of a chunk must not count as a line end of its own, or an extra blank line would
        // appear.
        QTest::newRow("cut between CR and LF") << QList<QByteArray>{"data: a\r", "\n\r", "\n"}
                                               << Frames{RefineFrame::text("a")};
        QTest::newRow("CR LF like LF") << QList<QByteArray>{"data: a\r\ndata: b\r\n\r\ndata: c\n\n"}
                                       << Frames{RefineFrame::text("a\nb"), RefineFrame::text("c")};
        // The space after "data:" is dropped, but those after "error:" and at the end stay in the
        // message.
        QTest::newRow("error form") << QList<QByteArray>{"data: error: 额度 用完 \n\n"}
                                    << Frames{RefineFrame::error(QStringLiteral(" 额度 用完 "))};
        QTest::newRow("need_recharge form") << QList<QByteArray>{"data: need_recharge:请充值\n\n"}
                                            << Frames{RefineFrame::needRecharge(QStringLiteral("请充值"))};
        // The unknown member "extra" is skipped and does not spoil the frame.
        QTest::newRow("done form")
            << QList<QByteArray>{"data: " + doneJson(R"("id":7,"title":"T","text":"X","refine_round_used":2,"extra":1)") + "\n\n"}
            << Frames{RefineFrame::done(7, "T", "X", 2)};
        QTest::newRow("done split over chunks")
            << QList<QByteArray>{"data: done:{\"id\":7,\"ti", "tle\":\"T\",\"text\":\"X\",\"refine_round_used\":2}\n", "\n"}
            << Frames{RefineFrame::done(7, "T", "X", 2)};
        // The round is required: without it the payload becomes an error frame and not a done
        // frame with a default value.
        QTest::newRow("done without round")
            << QList<QByteArray>{"data: " + doneJson(R"("id":7,"title":"T","text":"X")") + "\n\n"}
            << Frames{RefineFrame::error(QStringLiteral("响应解析失败"))};
        // The id has to be a JSON number; the string "7" is not converted.
        QTest::newRow("done with quoted id")
            << QList<QByteArray>{"data: " + doneJson(R"("id":"7","title":"T","text":"X","refine_round_used":2)") + "\n\n"}
            << Frames{RefineFrame::error(QStringLiteral("响应解析失败"))};
        // A bad payload costs only its own event. The next one is still parsed and the stream ends
        // normally.
        QTest::newRow("undecodable done, stream goes on")
            << QList<QByteArray>{"data: done:{oops\n\ndata: next\n\n"}
            << Frames{RefineFrame::error(QStringLiteral("响应解析失败")), RefineFrame::text("next")};
        // An unknown tag still yields a frame, marked ignored, so it also counts in the buffer and
        // in a burst.
        QTest::newRow("tag ignored") << QList<QByteArray>{"data: meta:{}\n\ndata: stage_2:x\n\n"}
                                     << Frames{RefineFrame::ignored(), RefineFrame::ignored()};
        // What stands before the colon is a tag only if it looks like one: Chinese characters,
        // nothing at all, or words with a space leave the whole payload as text, colon included.
        QTest::newRow("Chinese before colon is text")
            << QList<QByteArray>{QStringLiteral("data: 改法:开头\n\n").toUtf8(), "data: :x\n\n", "data: a b:c\n\n"}
            << Frames{RefineFrame::text(QStringLiteral("改法:开头")), RefineFrame::text(":x"), RefineFrame::text("a b:c")};
        // The event spans two chunks. A bare "data" line adds not even an empty line, and "DATA"
        // is not taken for "data", so the result is "a\nb" and nothing more.
        QTest::newRow("other fields neither add nor close")
            << QList<QByteArray>{": comment\ndata: a\nevent: x\n", "id: 3\nretry: 10\ndata\nDATA: no\ndata: b\n\n"}
            << Frames{RefineFrame::text("a\nb")};
        // Neither blank lines without data nor an event whose data is empty produce a frame.
        QTest::newRow("empty events give nothing") << QList<QByteArray>{"\n\ndata:\n\n"} << Frames{};
        QTest::newRow("unterminated last event dropped") << QList<QByteArray>{"data: a\n\ndata: b"}
                                                         << Frames{RefineFrame::text("a")};
        // A finished line is not a finished event: without the blank line "b" is dropped here as
        // well.
        QTest::newRow("unterminated with line feed dropped") << QList<QByteArray>{"data: a\n\ndata: b\n"}
                                                             << Frames{RefineFrame::text("a")};
        // The body ends on a CR with no LF after it. That last piece still counts as a blank line
        // and closes the event, unlike a last piece that holds data.
        QTest::newRow("final lone CR closes") << QList<QByteArray>{"data: b\n\r"} << Frames{RefineFrame::text("b")};
        // The literal is split because a hex escape takes in every hex digit that follows, and "b"
        // is one. The stray byte becomes U+FFFD and the text around it survives.
        QTest::newRow("invalid UTF-8 replaced") << QList<QByteArray>{"data: a\xff" "b\n\n"}
                                                << Frames{RefineFrame::text(QStringLiteral("a\uFFFDb"))};
    }

    void parsesChunkedBodies()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(Frames, expected);
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        Collector collector(service->refine(1, QStringLiteral("f"), 1));
        // The request has to reach the server before there is a stream to push into.
        QVERIFY(api->server.waitForStreams(1));
        pushAll(chunks);
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(collector.ended());
        QVERIFY2(!collector.error(), collector.error() ? collector.error()->what() : "");
        QCOMPARE(collector.frames(), expected);
    }

    void framesArriveBeforeTheBodyEnds()
    {
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        Collector collector(service->refine(1, QString(), 1));
        QVERIFY(api->server.waitForStreams(1));
        pushAll({"data: one\n\n"});
        QTRY_COMPARE(collector.frames(), Frames{RefineFrame::text("one")});
        // The body is still open at this point, so the frame cannot have been held back until the
        // end.
        QVERIFY(!collector.ended());
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(collector.ended());
    }

    void status500EndsWithoutFrame()
    {
        // The body holds a well-formed event on purpose: with status 500 it must not be parsed
        // into a frame.
        api->server.enqueue(kRefine, TestServer::Response::make(500, "data: a\n\n", "text/event-stream"));
        Collector collector(service->refine(1, QString(), 1));
        QTRY_VERIFY(collector.ended());
        QVERIFY(collector.frames().isEmpty());
        QVERIFY(collector.error());
        QCOMPARE(*collector.error(), APIError::http(500));
    }

    void brokenBodyIsNetwork()
    {
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        Collector collector(service->refine(1, QString(), 1));
        QVERIFY(api->server.waitForStreams(1));
        pushAll({"data: a\n\n"});
        QVERIFY(api->server.breakStream());
        QTRY_VERIFY(collector.ended());
        // The frame that came before the break is kept; the error follows it.
        QCOMPARE(collector.frames(), Frames{RefineFrame::text("a")});
        QVERIFY(collector.error());
        QVERIFY(collector.error()->isNetwork());
    }

    void droppingTheStreamAbortsIt()
    {
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        {
            RefineStream stream = service->refine(1, QString(), 1);
            QVERIFY(api->server.waitForStreams(1));
            pushAll({"data: a\n\n"});
            // The connection stays open while the stream object lives, even though nobody reads
            // from it. Leaving the scope is the only thing that ends it.
            QCOMPARE(api->server.openCount(), 1);
        }
        QTRY_COMPARE(api->server.openCount(), 0);
    }

    void cancellingMidStreamIsCancellation()
    {
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        const CancelToken token;
        Collector collector(service->refine(1, QString(), 1, token));
        QVERIFY(api->server.waitForStreams(1));
        pushAll({"data: a\n\n"});
        // Waiting for the frame makes sure that the cancel hits a running stream and not a request
        // that is still starting.
        QTRY_COMPARE(collector.frames().size(), 1);
        token.cancel();
        QTRY_VERIFY(collector.ended());
        QVERIFY(collector.error());
        QVERIFY(collector.error()->isCancelled());
        QTRY_COMPARE(api->server.openCount(), 0);
        // A cancellation is the caller's own wish, so nothing may be waiting in the reporter.
        QVERIFY(api->reporter.pending().isEmpty());
    }

    void overlongLineIsDecode()
    {
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        Collector collector(service->refine(1, QString(), 1));
        QVERIFY(api->server.waitForStreams(1));
        // The first half stays within the bound with its 6 bytes of "data: ". Both halves plus
        // "tail" come to about 10 bytes more than maxLineBytes, so the line fails before its line
        // feed matters.
        const QByteArray half(RefineStreamLimits::maxLineBytes / 2, 'x');
        // The second piece passes the bound: the stream may end before a
        // third could be pushed.
        pushAll({"data: ok\n\ndata: " + half, half + "tail\n\n"});
        QTRY_VERIFY(collector.ended());
        QCOMPARE(collector.frames(), Frames{RefineFrame::text("ok")});
        QVERIFY(collector.error());
        QVERIFY(collector.error()->isDecode());
        QTRY_COMPARE(api->server.openCount(), 0);
    }

    // The rows try a cap of a few MiB; one row tries the service's own.
    void bodyOverTheCapIsCutOff_data()
    {
        QTest::addColumn<bool>("closeDelimited");
        QTest::addColumn<bool>("frames");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<qint64>("cap");
        constexpr qint64 small = 2 * 1024 * 1024;
        // Gives eight rows: two transports, two framings, and either comments with a consumer or
        // frames without one.
        for (const bool tls : {false, true}) {
            const char *transport = tls ? "https" : "http";
            QTest::addRow("%s chunked comments", transport) << false << false << tls << small;
            QTest::addRow("%s close-delimited comments", transport) << true << false << tls << small;
            // Frames nobody takes: the reader pauses and Qt holds the reply at
            // its read buffer; the bytes count as the consumer takes them.
            QTest::addRow("%s chunked frames, consumer away", transport) << false << true << tls << small;
            QTest::addRow("%s close-delimited frames, consumer away", transport) << true << true << tls << small;
        }
        QTest::newRow("http chunked comments, the service's own cap")
            << false << false << false << RefineStreamLimits::maxBodyBytes;
    }

    void bodyOverTheCapIsCutOff()
    {
        QFETCH(bool, closeDelimited);
        QFETCH(bool, frames);
        QFETCH(bool, tls);
        QFETCH(qint64, cap);
        if (tls) {
            // The service is dropped before the client under it is replaced, in the same order as
            // in cleanup().
            service.reset();
            api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"), TestServer::Transport::Tls);
            service = std::make_unique<HTTPCopywritingService>(api->client, &Clock::system());
        }
        TestServer::Response answer = TestServer::Response::stream(200, "text/event-stream");
        if (closeDelimited)
            answer.asCloseDelimited();
        api->server.enqueue(kRefine, answer);
        // The row with the service's own cap goes through refine(), so it also proves that the
        // service applies that cap.
        RefineStream stream = cap == RefineStreamLimits::maxBodyBytes ? service->refine(1, QString(), 1)
                                                                      : refineWithCap(cap);
        // Stays empty in the rows with frames, so that nothing takes them while the server is
        // sending.
        std::optional<Collector> collector;
        if (!frames)
            collector.emplace(std::move(stream));
        QVERIFY(api->server.waitForStreams(1));
        // Short comment lines (no frame, only bytes) or short events.
        const QByteArray line = frames ? QByteArray("data: " + QByteArray(56, 'd') + "\n\n")
                                       : QByteArray(": " + QByteArray(61, 'c') + "\n");
        // Pieces of a 32nd of the cap, up to the cap and a quarter more.
        QByteArray piece;
        // Both kinds of line are 64 bytes long: 6 + 56 + 2 for an event, 2 + 61 + 1 for a comment.
        // With the 2 MiB cap a piece is 65536 bytes, or 1024 whole lines, and 40 pieces make 2.5
        // MiB.
        while (piece.size() < cap / 32)
            piece += line;
        // Without a consumer, the pushes end in the server's own buffer.
        const auto ended = [&] { return collector ? collector->ended() : api->server.openCount() == 0; };
        for (int i = 0; i < 40 && !ended() && api->server.streamCount() > 0; ++i) {
            // The result is not checked, unlike in pushAll(): the client may cut the connection
            // off at any piece, which is the outcome wanted here.
            api->server.pushChunk(piece);
            QTest::qWait(1);
        }
        if (!ended() && api->server.streamCount() > 0)
            api->server.finishStream();
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
        // In the rows without a consumer the stream is first read now. The buffered frames come
        // first and the error after them.
        if (!collector)
            collector.emplace(std::move(stream));
        // A late consumer takes tens of thousands of frames before the cap.
        QTRY_VERIFY_WITH_TIMEOUT(collector->ended(), 60000);
        QVERIFY(collector->error());
        QVERIFY2(collector->error()->isNetwork(), qPrintable(collector->error()->description()));
        // Sets the cap apart from the idle and deadline endings, which are network errors too but
        // marked as timed out.
        QVERIFY(!collector->error()->timedOut());
        QTRY_COMPARE(api->server.openCount(), 0);
    }

    // A host that sends faster than the main thread takes Qt's hand-offs
    // (Qt then holds readyRead back while more is on the way): Qt keeps the
    // reply's read buffer bound, so the stream ends (its one endless line is
    // too long) with the host held near that bound, not after whatever it
    // managed to send by the time the main thread heard of it.
    void aFastHostIsHeldAtTheReadBuffer_data()
    {
        QTest::addColumn<bool>("closeDelimited");
        QTest::newRow("chunked") << false;
        QTest::newRow("close-delimited") << true;
    }

    void aFastHostIsHeldAtTheReadBuffer()
    {
        QFETCH(bool, closeDelimited);
        // The flood is given 16 times the body cap, while the check at the end allows at most one
        // cap to have been sent. A client that let the host run on would miss that by far.
        FloodServer flood(closeDelimited ? FloodServer::Framing::CloseDelimited : FloodServer::Framing::Chunked,
                          16 * RefineStreamLimits::maxBodyBytes);
        QVERIFY(flood.isListening());
        // This test has its own server, so it builds its own client. The order of these locals
        // matters: they are destroyed in reverse, the service and the client before the network
        // manager.
        QNetworkAccessManager network;
        APIClient client(flood.baseUrl(), &network, nullptr, &Clock::system());
        HTTPCopywritingService floodService(client, &Clock::system());
        Collector collector(floodService.refine(1, QString(), 1));
        QTRY_VERIFY_WITH_TIMEOUT(collector.ended(), 60000);
        QVERIFY(collector.frames().isEmpty());
        QVERIFY(collector.error());
        QVERIFY(!collector.error()->timedOut());
        // The host stops once the client has closed the connection.
        QTRY_VERIFY_WITH_TIMEOUT(flood.hasFinished(), 30000);
        // A few MiB beyond the bound are the kernel's buffers and Qt's own.
        QVERIFY2(flood.bytesSent() <= RefineStreamLimits::maxBodyBytes,
                 qPrintable(QStringLiteral("%1 bytes sent").arg(flood.bytesSent())));
    }

    void announcedLengthOverTheCapEndsAtOnce()
    {
        // One byte over the cap is enough, and no chunk is ever pushed.
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream",
                                                                  RefineStreamLimits::maxBodyBytes + 1));
        Collector collector(service->refine(1, QString(), 1));
        // Nothing of the body has come: the announced length alone ends it.
        QTRY_VERIFY(collector.ended());
        QVERIFY(collector.frames().isEmpty());
        QVERIFY(collector.error());
        QVERIFY(collector.error()->isNetwork());
        QTRY_COMPARE(api->server.openCount(), 0);
    }

    // A consumer that does not keep up: the reader pauses while frames wait,
    // so neither the stream nor the reply holds more than their bounds; taken
    // later, every frame arrives in order.
    void readerPausesWhileTheConsumerLags()
    {
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        RefineStream stream = service->refine(1, QString(), 1);
        QVERIFY(api->server.waitForStreams(1));
        // Three times the bound, so that plenty is left over even if the reader overshoots by
        // almost one bound before it pauses.
        const int events = int(3 * RefineStreamLimits::maxBufferedFrames);
        QByteArray body;
        for (int i = 0; i < events; ++i)
            body += "data: " + QByteArray::number(i % 10) + "\n\n";
        const auto replies = api->nam.findChildren<QNetworkReply *>();
        QCOMPARE(replies.size(), 1);
        // The event loop runs while the test waits and could delete the reply; the QPointer then
        // turns null instead of dangling.
        const QPointer<QNetworkReply> reply = replies.constFirst();
        QVERIFY(api->server.pushChunk(body));
        QTRY_VERIFY(stream.bufferedCount() >= RefineStreamLimits::maxBufferedFrames);
        const qsizetype paused = stream.bufferedCount();
        // At most one slice past the bound.
        QVERIFY2(paused < 2 * RefineStreamLimits::maxBufferedFrames, qPrintable(QString::number(paused)));
        // And no further: bytes wait in the reply, and once every read the
        // reader queued has run, it has taken none of them.
        QTRY_VERIFY(reply && reply->bytesAvailable() > 0);
        Settle::runPending();
        QCOMPARE(stream.bufferedCount(), paused);
        QVERIFY(reply && reply->bytesAvailable() > 0);

        Collector collector(std::move(stream));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(collector.ended());
        QVERIFY(!collector.error());
        QCOMPARE(collector.frames().size(), events);
        // Frame i carries i % 10. Steps of 997 hit changing digits (0, 7, 4, 1 and so on), so lost
        // or swapped frames show up without comparing every one.
        for (int i = 0; i < events; i += 997)
            QCOMPARE(collector.frames().at(i), RefineFrame::text(QString::number(i % 10)));
    }

    // All frames that arrived before the consumer's turn come in one list.
    void framesComeInBursts()
    {
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        RefineStream stream = service->refine(1, QString(), 1);
        QVERIFY(api->server.waitForStreams(1));
        QVERIFY(api->server.pushChunk("data: a\n\ndata: b\n\ndata: meta:x\n\ndata: c\n\n"));
        // The burst is taken only after all four frames are buffered; otherwise it could hold just
        // the first few. The ignored frame counts as well.
        QTRY_COMPARE(stream.bufferedCount(), qsizetype(4));
        const QList<RefineFrame> burst = awaitTask(stream.nextFrames());
        QCOMPARE(burst, (QList<RefineFrame>{RefineFrame::text("a"), RefineFrame::text("b"), RefineFrame::ignored(),
                                            RefineFrame::text("c")}));
        QCOMPARE(stream.bufferedCount(), qsizetype(0));
        QVERIFY(api->server.breakStream());
        bool threw = false;
        try {
            awaitTask(stream.nextFrames());
        } catch (const APIError &e) {
            threw = e.isNetwork();
        }
        QVERIFY(threw);
        // The error is thrown once. After that an empty list marks the end, so a loop over bursts
        // can stop on it.
        QCOMPARE(awaitTask(stream.nextFrames()), QList<RefineFrame>());
    }

    // A stream that goes quiet ends after the idle time; any byte, a
    // comment line too, restarts the wait.
    void quietStreamEndsAfterTheIdleTime()
    {
        // Replaces the service from init() with one on the fixture's clock, where time moves only
        // through advance().
        service = std::make_unique<HTTPCopywritingService>(api->client, &api->clock);
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        Collector collector(service->refine(1, QString(), 1));
        QVERIFY(api->server.waitForStreams(1));
        pushAll({"data: a\n\n"});
        QTRY_COMPARE(collector.frames().size(), 1);
        const auto replies = api->nam.findChildren<QNetworkReply *>();
        QCOMPARE(replies.size(), 1);
        // Created after the first frame has arrived, so it records only what the comment line
        // brings.
        QSignalSpy arrivals(replies.constFirst(), &QNetworkReply::readyRead);
        api->clock.advance(RefineStreamLimits::idleMs - 1);
        QVERIFY(!collector.ended());
        pushAll({": still here\n"});
        // Time goes on only once the comment has reached the client.
        QTRY_VERIFY_WITH_TIMEOUT(!arrivals.isEmpty(), 60000);
        // By now almost twice the idle time has passed since the frame, but only idleMs - 1 since
        // the comment. One more millisecond completes the wait, which shows that the comment
        // restarted it.
        api->clock.advance(RefineStreamLimits::idleMs - 1);
        QVERIFY(!collector.ended());
        api->clock.advance(1);
        QTRY_VERIFY(collector.ended());
        QCOMPARE(collector.frames(), Frames{RefineFrame::text("a")});
        QVERIFY(collector.error());
        QVERIFY(collector.error()->isNetwork());
        QVERIFY(collector.error()->timedOut());
        QTRY_COMPARE(api->server.openCount(), 0);
    }

    // A stream that keeps sending but never ends is ended at the deadline.
    void endlessStreamEndsAtTheDeadline()
    {
        service = std::make_unique<HTTPCopywritingService>(api->client, &api->clock);
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        Collector collector(service->refine(1, QString(), 1));
        QVERIFY(api->server.waitForStreams(1));
        // Half the idle time, so a frame at each step keeps the idle limit from ending the stream.
        const qint64 step = RefineStreamLimits::idleMs / 2;
        qint64 elapsed = 0;
        while (elapsed + step < RefineStreamLimits::deadlineMs) {
            pushAll({"data: x\n\n"});
            // One frame is sent per step, before the clock moves: one at elapsed 0, two after the
            // first step. Waiting for it ensures that the idle wait has restarted before time goes
            // on.
            QTRY_COMPARE(collector.frames().size(), int(elapsed / step) + 1);
            api->clock.advance(step);
            elapsed += step;
            QVERIFY(!collector.ended());
        }
        pushAll({"data: x\n\n"});
        // Lands exactly on the deadline. The loop stopped because another step would reach or pass
        // it, so the rest is at most one step.
        api->clock.advance(RefineStreamLimits::deadlineMs - elapsed);
        QTRY_VERIFY(collector.ended());
        QVERIFY(collector.error());
        QVERIFY(collector.error()->timedOut());
        QTRY_COMPARE(api->server.openCount(), 0);
    }

    // Six streams that never end leave the API calls free to go.
    void openStreamsDoNotStarveTheAPI()
    {
        QList<std::shared_ptr<Collector>> open;
        // Qt runs at most six HTTP/1.1 requests at a time per host and network manager, so six
        // endless streams would use up every slot if they shared them with the other calls.
        for (int i = 0; i < 6; ++i) {
            api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
            open.append(std::make_shared<Collector>(service->refine(quint64(i + 1), QString(), 1)));
        }
        QVERIFY(api->server.waitForStreams(6));
        api->server.enqueue(QStringLiteral("/api/v1/oral/confirmOralText"), TestServer::envelope(QJsonValue::Null));
        bool confirmed = false;
        // The captures live in the lambda object and not in the coroutine's frame, so the lambda
        // is kept in a named variable that outlives the call.
        auto confirm = [this, &confirmed]() -> QCoro::Task<void> {
            co_await service->confirm(7, true);
            confirmed = true;
        };
        auto task = confirm();
        QTRY_VERIFY_WITH_TIMEOUT(confirmed, 5000);
        // The call must not have got through by way of a stream that ended and made room.
        for (const auto &collector : open)
            QVERIFY(!collector->ended());
    }

    // Feeds the parser single lines with the line feed already removed. A trailing CR is stripped,
    // a bare "data" adds nothing, and a blank line hands over the collected text and empties the
    // list. A blank line with nothing collected gives no event.
    void feedSSELineSteps()
    {
        QStringList pending;
        QCOMPARE(feedSSELine(QStringLiteral("data: a\r"), pending), std::nullopt);
        QCOMPARE(feedSSELine(QStringLiteral("data"), pending), std::nullopt);
        QCOMPARE(pending, QStringList{QStringLiteral("a")});
        QCOMPARE(feedSSELine(QStringLiteral("\r"), pending), std::optional<QString>(QStringLiteral("a")));
        QVERIFY(pending.isEmpty());
        QCOMPARE(feedSSELine(QString(), pending), std::nullopt);
    }
};

// The moc include has to follow because the class with Q_OBJECT is defined in this source file and
// not in a header.
TESSARAN_TEST_MAIN(TestRefineStream)
#include "tst_refinestream.moc"
