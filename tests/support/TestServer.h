#pragma once

#include "support/TryWaits.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

// A loopback HTTP/1.1 server for tests of HTTP code. It listens on 127.0.0.1
// at a random port, records every request and answers with scripted
// responses: a FIFO of queued responses per path first, then the handler,
// then the default response (404 unless changed). It speaks plain HTTP, or
// HTTPS with the loopback test certificate (LoopbackCertificate.h).
//
// Requests on one connection are answered in arrival order (keep-alive and
// pipelining); several connections are served at once.
class TestServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestServer)

public:
    using Header = std::pair<QByteArray, QByteArray>;

    struct RecordedRequest
    {
        QByteArray method;
        QString path;        // percent-decoded, without the query
        QByteArray rawQuery; // exactly as sent, without the "?"
        QList<Header> headers; // in order, raw values (empty values kept as "")
        QByteArray body;
        int connection = 0; // 1 for the first accepted connection, and so on

        // First value of the header (name case-insensitive): a null array
        // when absent, an empty non-null array when sent with an empty value.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
        QJsonValue jsonBody() const; // undefined when the body is not JSON
    };

    struct Response
    {
        enum class Action {
            Answer,  // status, headers and the whole body
            // Close the connection without answering. Qt's network manager
            // resends a request once when its connection closes before any
            // byte of the answer: script the drop for every attempt (handler
            // or default response) when the client must see the failure.
            Drop,
            Partial, // headers and the first partialBytes of the body, then close
            Stream,  // headers now, body chunks pushed by the test later
        };

        Action action = Action::Answer;
        int status = 200;
        QList<Header> headers;
        QByteArray body;
        bool chunked = false;   // Transfer-Encoding: chunked instead of Content-Length
        qint64 delayMs = 0;     // wait (real timer) before answering
        bool held = false;      // wait for releaseHeld() before answering
        bool closeAfter = false; // "Connection: close" and close after answering
        // Neither Content-Length nor chunked: the body ends when the
        // connection closes (implies closeAfter; Partial closes early; a
        // Stream's pushes go out as they are and finishing it closes).
        bool closeDelimited = false;
        qsizetype partialBytes = 0;    // Partial: body bytes sent before closing
        qint64 streamLength = -1;      // Stream: Content-Length, or -1 for chunked

        static Response make(int status, const QByteArray &body = {}, const QByteArray &contentType = {});
        static Response drop();
        // Announces the whole body (Content-Length, or chunked) and closes
        // after sending its first sentBytes.
        static Response partial(int status, const QByteArray &body, qsizetype sentBytes);
        // Sends the status and headers at once; the test pushes the body.
        static Response stream(int status = 200, const QByteArray &contentType = {}, qint64 length = -1);

        Response &withHeader(const QByteArray &name, const QByteArray &value);
        Response &withDelay(qint64 ms);
        Response &asHeld();
        Response &asChunked();
        Response &closingConnection();
        Response &asCloseDelimited();
    };

    using Handler = std::function<Response(const RecordedRequest &)>;

    enum class Transport {
        Plain,
        // TLS with the loopback test certificate, which the constructor makes
        // this process trust (LoopbackCertificate::trustInThisProcess).
        Tls,
    };

    explicit TestServer(QObject *parent = nullptr);
    explicit TestServer(Transport transport, QObject *parent = nullptr);
    ~TestServer() override;

    bool isListening() const;
    Transport transport() const { return m_transport; }
    QUrl baseUrl() const; // "http://127.0.0.1:<port>", or https
    // Stops accepting connections: a client's next connection is refused,
    // as by a host that is down. Connections open already go on;
    // resumeListening() accepts again on the same port.
    void stopListening();
    bool resumeListening();
    // baseUrl() with a path and optional raw query appended ("/a/b?x=1").
    QUrl url(const QString &pathAndQuery) const;

    void setHandler(Handler handler);
    void enqueue(const QString &path, Response response);
    void setDefaultResponse(Response response);
    // Closes a connection that has no request in progress for this long
    // (0, the default: never), as servers end idle keep-alive connections.
    void setIdleCloseMs(int ms);
    // A connection idle for this long is closed the moment its next request
    // arrives, unanswered (0, the default: never): a server that ended it at
    // that time, its close crossing the client's request on the way.
    void setIdleDropMs(int ms);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString &path) const;
    int requestCount() const;
    // Spins the event loop until at least n requests were recorded.
    bool waitForRequests(int n, int timeoutMs = tessaranTryTimeoutMs);
    // Forgets the recorded requests and resets the peak of open requests to
    // the current count. Scripted responses stay.
    void clear();

    // Requests received and not yet completely answered (held, delayed,
    // streaming or waiting behind another on their connection).
    int openCount() const;
    int maxConcurrentOpen() const;
    int connectionsAccepted() const;
    // Connections accepted and not yet closed by the client or this server.
    int connectionsOpen() const;

    // Held requests, oldest first.
    int heldCount() const;
    QList<RecordedRequest> heldRequests() const;
    bool waitForHeld(int n, int timeoutMs = tessaranTryTimeoutMs);
    void releaseHeld();
    // Releases the held request at heldIndex, with its own response or the
    // replacement. False when there is no such held request.
    bool releaseHeld(int heldIndex, std::optional<Response> replacement = std::nullopt);

    // Open streams, oldest first; streamIndex counts among them.
    int streamCount() const;
    bool waitForStreams(int n, int timeoutMs = tessaranTryTimeoutMs);
    bool pushChunk(const QByteArray &data, int streamIndex = 0);
    // Pushes piece to the first stream up to times times, a short real wait
    // after each, while that stream stays open (a client that gives up on
    // an answer closes it). Returns the number of pieces pushed.
    int pushWhileOpen(const QByteArray &piece, int times);
    // Ends the body properly; the connection stays open for further requests.
    bool finishStream(int streamIndex = 0);
    // Closes the connection in the middle of the body (a chunked body inside
    // an announced chunk). Qt 6.4 may finish a reply whose Content-Length body
    // stops short without an error once every byte sent was read: clients
    // compare the received length with Content-Length.
    bool breakStream(int streamIndex = 0);

    static Response json(int status, const QJsonValue &value);
    // 200 with {"code": code, "msg": msg, "data": data}.
    static Response envelope(const QJsonValue &data, qint64 code = 0, const QString &msg = {});

Q_SIGNALS:
    // A request arrived, was held, opened a stream or was completed.
    void changed(QPrivateSignal);

private:
    struct Connection;
    struct Exchange;
    using ExchangePtr = std::shared_ptr<Exchange>;

    bool waitUntil(const std::function<bool()> &predicate, int timeoutMs);
    void onNewConnection();
    void onReadyRead(Connection *c);
    void onDisconnected(Connection *c);
    bool parseOne(Connection *c);
    void startExchange(Connection *c, RecordedRequest request, bool clientWantsClose);
    Response pickResponse(const RecordedRequest &request);
    void schedule(const ExchangePtr &ex);
    void makeReady(const ExchangePtr &ex);
    QByteArray responseHead(const Exchange &ex) const;
    void pump(Connection *c);
    void writeStreamData(const ExchangePtr &ex, const QByteArray &data);
    void completeExchange(const ExchangePtr &ex);
    void closeConnection(Connection *c, bool graceful);
    ExchangePtr streamAt(int index) const;
    void failRequest(Connection *c, int status);
    void armIdleClose(Connection *c);

    Transport m_transport;
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    QList<Connection *> m_connections;
    QList<Connection *> m_dead; // closed, deleted on the next event-loop turn
    QList<RecordedRequest> m_requests;
    QHash<QString, std::deque<Response>> m_queues;
    Handler m_handler;
    Response m_default;
    QList<ExchangePtr> m_held;
    QList<ExchangePtr> m_streams;
    int m_open = 0;
    int m_peak = 0;
    int m_accepted = 0;
    int m_idleCloseMs = 0;
    int m_idleDropMs = 0;
};
