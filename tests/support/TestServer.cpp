/*
 * Runs a scripted HTTP/1.1 server on the loopback interface, plain or over TLS, driven by the
 * event loop. Received bytes gather in a connection's buffer, parseOne cuts requests out of it,
 * startExchange records each one and picks its response, and pump writes the answers in request
 * order. A held, delayed or streamed answer therefore keeps later ones on its connection waiting.
 * An exchange is shared between its connection's queue and the held or stream list, and
 * completeExchange takes it out of those lists. The changed signal wakes the waiting functions.
 */
#include "TestServer.h"

#include "LoopbackCertificate.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// Bounds what is buffered while the blank line that ends the headers has not arrived; beyond it
// the request fails with 431.
constexpr qsizetype kMaxHeaderBytes = 1024 * 1024;

bool isOws(char ch)
{
    return ch == ' ' || ch == '\t';
}

// Strips spaces and tabs around a header value; an empty value stays a
// non-null empty array so that "sent empty" differs from "absent".
QByteArray trimOws(const QByteArray &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    // For " a b\t" begin stops at 1 and end at 4, which leaves "a b"; in a value of blanks only,
    // the two meet.
    while (begin < end && isOws(value.at(begin)))
        ++begin;
    while (end > begin && isOws(value.at(end - 1)))
        --end;
    QByteArray result = value.mid(begin, end - begin);
    if (result.isNull())
        result = QByteArray("");
    return result;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // An unlisted status still gets a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

// Both responseHead and pump ask this, so a status without a body gets neither a generated
// Content-Length nor body bytes.
bool statusHasBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

// The first match wins when a header is repeated. The pointer leads into the list and holds only
// while the list is unchanged; null means the header is absent.
const QByteArray *findHeader(const QList<TestServer::Header> &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return &header.second;
    }
    return nullptr;
}

QByteArray chunk(const QByteArray &data)
{
    // The size is in hexadecimal: 26 bytes are announced as "1a". Empty data would give "0", the
    // mark that ends the whole body, so callers must not pass it for an ordinary piece.
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

QByteArray jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars: serialise inside an array and take the element's text.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the brackets: "[5]" has 3 characters, and the one from index 1 is "5".
    return text.mid(1, text.size() - 2);
}

} // namespace

// ---------------------------------------------------------------------------
// RecordedRequest

QByteArray TestServer::RecordedRequest::header(const QByteArray &name) const
{
    const QByteArray *value = findHeader(headers, name);
    // Null means the header was not sent, while a header sent without a value gives an empty,
    // non-null array.
    return value ? *value : QByteArray();
}

bool TestServer::RecordedRequest::hasHeader(const QByteArray &name) const
{
    return findHeader(headers, name) != nullptr;
}

QJsonValue TestServer::RecordedRequest::jsonBody() const
{
    // Wrapped in an array so that scalar bodies parse too.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    // An empty body gives "[]" with no element and "1,2" gives two; both count as no JSON value.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().first();
}

// ---------------------------------------------------------------------------
// Response

TestServer::Response TestServer::Response::make(int status, const QByteArray &body, const QByteArray &contentType)
{
    Response r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

// Closes the connection when its turn comes, without writing a single byte of an answer.
TestServer::Response TestServer::Response::drop()
{
    Response r;
    r.action = Action::Drop;
    return r;
}

TestServer::Response TestServer::Response::partial(int status, const QByteArray &body, qsizetype sentBytes)
{
    Response r = make(status, body);
    r.action = Action::Partial;
    // The whole body is kept, because its full size is what the headers announce: with 10 bytes
    // and sentBytes 4, the client is told 10, gets 4 and sees the connection close.
    r.partialBytes = std::clamp<qsizetype>(sentBytes, 0, body.size());
    return r;
}

TestServer::Response TestServer::Response::stream(int status, const QByteArray &contentType, qint64 length)
{
    Response r = make(status, {}, contentType);
    r.action = Action::Stream;
    // A length of zero or more is announced as Content-Length; a negative one means unknown and
    // selects chunked encoding, unless the response is close-delimited.
    r.streamLength = length;
    return r;
}

TestServer::Response &TestServer::Response::withHeader(const QByteArray &name, const QByteArray &value)
{
    // Headers are added, not replaced, so calling this twice with one name sends it twice. A
    // Content-Length or Transfer-Encoding given here keeps responseHead from adding its own
    // framing header.
    headers.append({name, value.isNull() ? QByteArray("") : value});
    return *this;
}

TestServer::Response &TestServer::Response::withDelay(qint64 ms)
{
    // Counted from when the answer is scheduled, which for a held one is its release, not the
    // request's arrival.
    delayMs = ms;
    return *this;
}

TestServer::Response &TestServer::Response::asHeld()
{
    held = true;
    return *this;
}

TestServer::Response &TestServer::Response::asChunked()
{
    chunked = true;
    return *this;
}

TestServer::Response &TestServer::Response::closingConnection()
{
    closeAfter = true;
    return *this;
}

TestServer::Response &TestServer::Response::asCloseDelimited()
{
    // Only the close marks the end of such a body, hence closeAfter. Chunked has to go, or pump
    // would write chunk sizes that no header announces.
    closeDelimited = true;
    closeAfter = true;
    chunked = false;
    return *this;
}

// ---------------------------------------------------------------------------
// Connection and exchange

struct TestServer::Exchange
{
    // Waiting lasts until makeReady, Ready until pump reaches the exchange at the head of its
    // connection, Streaming until the test ends the stream; Done means it no longer counts as
    // open.
    enum class State { Waiting, Ready, Streaming, Done };

    // Not owned. closeConnection empties the queue and the lists of a connection's exchanges, so
    // none is left there pointing at a deleted connection.
    Connection *conn = nullptr;
    RecordedRequest request;
    Response response;
    State state = State::Waiting;
    bool clientWantsClose = false;
    // Stream data pushed before the stream reached the head of its connection.
    QByteArray pendingStream;
    // May be set before the stream has started; pump then writes the headers, the pending data and
    // the end in one go.
    bool finishRequested = false;
    // Body bytes without chunk framing, to compare with the announced length at the end.
    qint64 streamSent = 0;
};

// One accepted socket, which it owns, with its unparsed bytes and its unanswered requests. It
// stays in m_connections until the socket has disconnected, then waits in m_dead for deletion.
struct TestServer::Connection
{
    explicit Connection(QTcpSocket *s, int n)
        : socket(s)
        , number(n)
    {
    }

    ~Connection()
    {
        // No signal may reach the server from a connection being destroyed.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        delete socket;
    }

    Q_DISABLE_COPY_MOVE(Connection)

    QTcpSocket *socket;
    int number;
    // May hold part of a request or several at once, as a client may send the next one before the
    // answer.
    QByteArray buffer;
    // Set once by closeConnection; from then on nothing is read, parsed or answered here.
    bool closing = false;
    // Set when the socket has disconnected, so that the connection is queued for deletion only
    // once.
    bool dead = false;
    // Request whose headers were read, waiting for its body.
    bool headersDone = false;
    RecordedRequest pending;
    bool pendingWantsClose = false;
    qint64 bodyLength = 0;
    // In order of arrival. Only the front one may write, since HTTP/1.1 matches answers to
    // requests by their order.
    std::deque<ExchangePtr> exchanges;
    std::unique_ptr<QTimer> idleTimer;
    // Running while no request is in progress.
    QElapsedTimer idleSince;
};

// ---------------------------------------------------------------------------
// TestServer

TestServer::TestServer(QObject *parent)
    : TestServer(Transport::Plain, parent)
{
}

TestServer::TestServer(Transport transport, QObject *parent)
    : QObject(parent)
    , m_transport(transport)
    , m_default(Response::make(404, "no response scripted\n", "text/plain"))
{
    if (transport == Transport::Tls) {
        LoopbackCertificate::trustInThisProcess();
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(LoopbackCertificate::serverConfiguration());
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // A TLS connection is handed out once its handshake is done.
    connect(m_server.get(), &QTcpServer::newConnection, this, &TestServer::onNewConnection);
    // Both signals may announce the same connection. That does no harm, because the slot takes
    // whatever is pending and finds nothing the second time.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TestServer::onNewConnection);
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning("TestServer: cannot listen: %s", qPrintable(m_server->errorString()));
}

TestServer::~TestServer()
{
    QObject::disconnect(m_server.get(), nullptr, this, nullptr);
    m_server->close();
    m_held.clear();
    m_streams.clear();
    const auto connections = std::exchange(m_connections, {});
    const auto dead = std::exchange(m_dead, {});
    // The sockets are children of m_server, so the connections that delete them must go while it
    // still exists; otherwise each socket would be deleted twice.
    qDeleteAll(connections);
    qDeleteAll(dead);
}

bool TestServer::isListening() const
{
    return m_server->isListening();
}

QUrl TestServer::baseUrl() const
{
    QUrl url;
    url.setScheme(m_transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // A closed server reports port 0; the remembered port keeps the URL the same between
    // stopListening and resumeListening.
    url.setPort(m_server->isListening() ? m_server->serverPort() : m_port);
    return url;
}

QUrl TestServer::url(const QString &pathAndQuery) const
{
    // Joined as text, so pathAndQuery must begin with a slash: "/a?b=1" lands right behind the
    // port.
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void TestServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void TestServer::enqueue(const QString &path, Response response)
{
    // The key is compared with the decoded path without its query. Responses for one path are used
    // up in the order they were added, one per request.
    m_queues[path].push_back(std::move(response));
}

void TestServer::setDefaultResponse(Response response)
{
    m_default = std::move(response);
}

void TestServer::setIdleCloseMs(int ms)
{
    m_idleCloseMs = ms;
    // Connections that are idle already get the new time too, counted from now; armIdleClose
    // passes over busy ones.
    for (Connection *c : std::as_const(m_connections))
        armIdleClose(c);
}

void TestServer::setIdleDropMs(int ms)
{
    // No timer runs for this. onReadyRead compares the idle time when the next bytes arrive, which
    // plays a server that gives up a kept connection just as a request comes in.
    m_idleDropMs = ms;
}

void TestServer::armIdleClose(Connection *c)
{
    // Idle means that no answer is owed, no body is awaited and no part of a request has been
    // received.
    if (c->closing || !c->exchanges.empty() || c->headersDone || !c->buffer.isEmpty())
        return;
    // Started even when no idle close is set, because the idle drop relies on this clock alone.
    c->idleSince.start();
    if (m_idleCloseMs <= 0)
        return;
    if (!c->idleTimer) {
        c->idleTimer = std::make_unique<QTimer>();
        c->idleTimer->setSingleShot(true);
        // The timer belongs to the connection and goes with it, so c is still there whenever this
        // runs.
        QObject::connect(c->idleTimer.get(), &QTimer::timeout, this, [this, c] {
            if (c->exchanges.empty() && !c->headersDone && c->buffer.isEmpty())
                closeConnection(c, true);
        });
    }
    c->idleTimer->start(m_idleCloseMs);
}

QList<TestServer::RecordedRequest> TestServer::requests() const
{
    return m_requests;
}

QList<TestServer::RecordedRequest> TestServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> result;
    for (const auto &request : m_requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

int TestServer::requestCount() const
{
    return int(m_requests.size());
}

bool TestServer::waitForRequests(int n, int timeoutMs)
{
    // n is the total since the last clear(), not the number of further requests, so the wait may
    // end at once.
    return waitUntil([this, n] { return m_requests.size() >= n; }, timeoutMs);
}

void TestServer::clear()
{
    m_requests.clear();
    // Exchanges still open keep counting, so the new peak starts from them and not from zero.
    m_peak = m_open;
}

// Counts requests from startExchange to completeExchange, held and streaming ones included.
// Settle::untilIdle depends on that when it compares this with the held and stream counts.
int TestServer::openCount() const
{
    return m_open;
}

int TestServer::maxConcurrentOpen() const
{
    return m_peak;
}

int TestServer::connectionsAccepted() const
{
    return m_accepted;
}

int TestServer::connectionsOpen() const
{
    // A closing connection stays in the list until its socket reports the disconnect, so it is
    // left out here.
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const Connection *c) { return !c->closing && !c->dead; }));
}

int TestServer::heldCount() const
{
    return int(m_held.size());
}

QList<TestServer::RecordedRequest> TestServer::heldRequests() const
{
    QList<RecordedRequest> result;
    // The order is that of arrival, and a position in this list is the index releaseHeld takes.
    for (const auto &ex : m_held)
        result.append(ex->request);
    return result;
}

bool TestServer::waitForHeld(int n, int timeoutMs)
{
    return waitUntil([this, n] { return m_held.size() >= n; }, timeoutMs);
}

void TestServer::releaseHeld()
{
    // Each release removes the first entry and moves the others down, so index 0 is the oldest one
    // left.
    while (!m_held.isEmpty())
        releaseHeld(0);
}

bool TestServer::releaseHeld(int heldIndex, std::optional<Response> replacement)
{
    if (heldIndex < 0 || heldIndex >= m_held.size())
        return false;
    // A released answer may still have to wait, for its own delay or for an earlier request on the
    // same connection.
    ExchangePtr ex = m_held.takeAt(heldIndex);
    if (replacement)
        ex->response = std::move(*replacement);
    ex->response.held = false;
    schedule(ex);
    return true;
}

int TestServer::streamCount() const
{
    return int(m_streams.size());
}

bool TestServer::waitForStreams(int n, int timeoutMs)
{
    // A stream counts from when it is ready, which may be before its headers go out if another
    // answer is ahead of it.
    return waitUntil([this, n] { return m_streams.size() >= n; }, timeoutMs);
}

int TestServer::pushWhileOpen(const QByteArray &piece, int times)
{
    int pushed = 0;
    for (int i = 0; i < times && streamCount() > 0; ++i) {
        pushChunk(piece);
        ++pushed;
        // The loop turns for 20 ms so that the data goes out and a client's disconnect is noticed.
        // If the only stream ends after the second of five pushes, the result is 2.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return pushed;
}

bool TestServer::pushChunk(const QByteArray &data, int streamIndex)
{
    const ExchangePtr ex = streamAt(streamIndex);
    if (!ex)
        return false;
    // A stream that has not started sits behind another answer, and writing now would put its
    // bytes into that one.
    if (ex->state == Exchange::State::Streaming)
        writeStreamData(ex, data);
    else
        ex->pendingStream += data;
    return true;
}

bool TestServer::finishStream(int streamIndex)
{
    const ExchangePtr ex = streamAt(streamIndex);
    if (!ex)
        return false;
    ex->finishRequested = true;
    // Removed at once, so the indexes of later streams move down by one. A stream not yet started
    // ends when pump reaches it.
    m_streams.removeAll(ex);
    if (ex->state == Exchange::State::Streaming)
        pump(ex->conn);
    return true;
}

bool TestServer::breakStream(int streamIndex)
{
    // A running stream is broken by closing its connection, which also ends the other exchanges
    // queued there. One not yet started stays in its queue.
    const ExchangePtr ex = streamAt(streamIndex);
    if (!ex)
        return false;
    m_streams.removeAll(ex);
    if (ex->state == Exchange::State::Streaming) {
        // A chunked body breaks off inside a chunk announced with the close:
        // bytes arriving together with the close make Qt see the break.
        if (ex->response.streamLength < 0 && !ex->response.closeDelimited)
            ex->conn->socket->write("10\r\n");
        closeConnection(ex->conn, true);
    } else {
        // Not started yet (queued behind another answer): it breaks off right
        // after its headers and whatever was pushed.
        ex->response.action = Response::Action::Partial;
        ex->response.body = ex->pendingStream;
        ex->response.partialBytes = ex->pendingStream.size();
        if (ex->response.streamLength < 0 && !ex->response.closeDelimited)
            ex->response.chunked = true;
    }
    return true;
}

TestServer::Response TestServer::json(int status, const QJsonValue &value)
{
    return Response::make(status, jsonText(value), "application/json");
}

// The HTTP status stays 200 whatever code is given; the outcome is told by the object's code and
// msg.
TestServer::Response TestServer::envelope(const QJsonValue &data, qint64 code, const QString &msg)
{
    QJsonObject object;
    object.insert(QStringLiteral("code"), code);
    object.insert(QStringLiteral("msg"), msg);
    object.insert(QStringLiteral("data"), data);
    return json(200, object);
}

// ---------------------------------------------------------------------------
// Internals

bool TestServer::waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    // The changed signal tells only of later changes, so a state already reached would otherwise
    // wait out the whole timeout.
    if (predicate())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With loop as the context, the connection ends together with this function, whose locals the
    // lambda refers to.
    connect(this, &TestServer::changed, &loop, [&] {
        if (predicate())
            loop.quit();
    });
    timeout.start(timeoutMs);
    loop.exec();
    // Asked once more, so a state reached just as the time ran out still counts. The predicate
    // must therefore bear being called repeatedly.
    return predicate();
}

void TestServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *c = new Connection(socket, ++m_accepted);
        m_connections.append(c);
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { onReadyRead(c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { onDisconnected(c); });
        armIdleClose(c);
        // Bytes that came in before readyRead was connected may not be signalled again, so they
        // are read now.
        if (socket->bytesAvailable() > 0)
            onReadyRead(c);
    }
}

void TestServer::onReadyRead(Connection *c)
{
    if (c->closing)
        return;
    if (c->idleTimer)
        c->idleTimer->stop();
    if (m_idleDropMs > 0 && c->idleSince.isValid() && c->idleSince.elapsed() >= m_idleDropMs && c->exchanges.empty()
        && !c->headersDone && c->buffer.isEmpty()) {
        // The request is thrown away unrecorded; the client sees the connection close without an
        // answer.
        c->socket->readAll();
        closeConnection(c, true);
        return;
    }
    // Marks the connection as busy until armIdleClose starts the clock again, so later parts of a
    // slow request are not taken for the end of an idle time.
    c->idleSince.invalidate();
    c->buffer += c->socket->readAll();
    // One read can bring several requests. Answering one may close the connection, and the rest
    // are then dropped.
    while (!c->closing && parseOne(c)) {
    }
}

void TestServer::onDisconnected(Connection *c)
{
    if (c->dead)
        return;
    c->dead = true;
    // Ends the exchanges the client left behind; does nothing if the server had begun the close
    // itself.
    closeConnection(c, false);
    m_connections.removeOne(c);
    m_dead.append(c);
    // Deleted outside the socket's own signal emission.
    QTimer::singleShot(0, this, [this] { qDeleteAll(std::exchange(m_dead, {})); });
}

// Takes one request out of the buffer and starts its exchange. True means another may follow;
// false means that more bytes are needed or that the request failed. Headers are parsed once:
// headersDone keeps their result across calls while the body comes in.
bool TestServer::parseOne(Connection *c)
{
    if (!c->headersDone) {
        // Empty lines before a request line are allowed and ignored.
        while (c->buffer.startsWith("\r\n"))
            c->buffer.remove(0, 2);
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (c->buffer.size() > kMaxHeaderBytes)
                failRequest(c, 431);
            return false;
        }
        const QByteArray block = c->buffer.left(end);
        c->buffer.remove(0, end + 4);

        const QList<QByteArray> lines = block.split('\n');
        auto lineAt = [&lines](qsizetype i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        };

        const QList<QByteArray> parts = lineAt(0).split(' ');
        // A request line has exactly three parts, as in "GET /a HTTP/1.1"; an unencoded space in
        // the target makes four and fails.
        if (parts.size() != 3 || parts.at(0).isEmpty() || !parts.at(2).startsWith("HTTP/1.")) {
            failRequest(c, 400);
            return false;
        }
        RecordedRequest request;
        request.method = parts.at(0);
        request.connection = c->number;
        QByteArray target = parts.at(1);
        if (target.startsWith("http://") || target.startsWith("https://")) {
            const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
            target = slash < 0 ? QByteArray("/") : target.mid(slash);
        }
        const qsizetype question = target.indexOf('?');
        if (question >= 0) {
            // "/a?" gives an empty, non-null query, while "/a" leaves it null.
            request.rawQuery = target.mid(question + 1);
            if (request.rawQuery.isNull())
                request.rawQuery = QByteArray("");
            target.truncate(question);
        }
        // Decoded only after the query is cut off, so an encoded question mark stays in the path.
        // "/a%20b?x=%20" gives the path "/a b" and the raw query "x=%20".
        request.path = QUrl::fromPercentEncoding(target);

        // HTTP/1.0 closes after an answer by default and HTTP/1.1 does not; a Connection header
        // below can change either.
        bool wantsClose = parts.at(2) == "HTTP/1.0";
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lineAt(i);
            const qsizetype colon = line.indexOf(':');
            // Refuses a line without a colon as well as one with an empty name.
            if (colon <= 0) {
                failRequest(c, 400);
                return false;
            }
            const QByteArray name = line.left(colon);
            const QByteArray value = trimOws(line.mid(colon + 1));
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                length = value.toLongLong(&ok);
                if (!ok || length < 0) {
                    failRequest(c, 400);
                    return false;
                }
            } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
                       && value.compare("identity", Qt::CaseInsensitive) != 0) {
                // Without a length the end of the body is unknown here, and so is the start of the
                // next request.
                qWarning("TestServer: request bodies with Transfer-Encoding %s are not supported", value.constData());
                failRequest(c, 501);
                return false;
            } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
                const QByteArray token = value.toLower();
                if (token.contains("close"))
                    wantsClose = true;
                else if (token.contains("keep-alive"))
                    wantsClose = false;
            }
        }
        c->pending = std::move(request);
        c->pendingWantsClose = wantsClose;
        c->bodyLength = length;
        c->headersDone = true;
    }

    // Without a Content-Length bodyLength is 0, so the request is complete right after its
    // headers.
    if (c->buffer.size() < c->bodyLength)
        return false;
    c->pending.body = c->buffer.left(c->bodyLength);
    c->buffer.remove(0, c->bodyLength);
    // Cleared before the exchange starts: the answer may go out within that call, and armIdleClose
    // would then still see a request in progress.
    c->headersDone = false;
    startExchange(c, std::exchange(c->pending, {}), c->pendingWantsClose);
    return true;
}

void TestServer::startExchange(Connection *c, RecordedRequest request, bool clientWantsClose)
{
    // Recorded before the response is picked, so a handler that looks at requests() finds the
    // current one there.
    m_requests.append(request);
    Response response = pickResponse(request);

    auto ex = std::make_shared<Exchange>();
    ex->conn = c;
    ex->request = std::move(request);
    ex->response = std::move(response);
    ex->clientWantsClose = clientWantsClose;
    // Queued before scheduling, because an answer without delay is pumped from this queue at once.
    c->exchanges.push_back(ex);
    ++m_open;
    m_peak = std::max(m_peak, m_open);

    if (ex->response.held)
        m_held.append(ex);
    else
        schedule(ex);
    Q_EMIT changed(QPrivateSignal());
}

TestServer::Response TestServer::pickResponse(const RecordedRequest &request)
{
    const auto it = m_queues.find(request.path);
    // Responses queued for the path come first, then the handler, then the default. A queue that
    // has run empty falls through to the other two.
    if (it != m_queues.end() && !it->empty()) {
        Response response = std::move(it->front());
        it->pop_front();
        return response;
    }
    if (m_handler)
        return m_handler(request);
    return m_default;
}

void TestServer::schedule(const ExchangePtr &ex)
{
    if (ex->response.delayMs <= 0) {
        makeReady(ex);
        return;
    }
    // The timer does not keep the exchange alive: once its connection has closed, lock() finds
    // nothing. With the socket as its context, the timer is also dropped when the socket is
    // deleted.
    std::weak_ptr<Exchange> weak = ex;
    QTimer::singleShot(std::chrono::milliseconds(ex->response.delayMs), ex->conn->socket, [this, weak] {
        const ExchangePtr ex = weak.lock();
        if (ex && ex->state == Exchange::State::Waiting && !ex->conn->closing)
            makeReady(ex);
    });
}

void TestServer::makeReady(const ExchangePtr &ex)
{
    if (ex->conn->closing || ex->state != Exchange::State::Waiting)
        return;
    ex->state = Exchange::State::Ready;
    if (ex->response.action == Response::Action::Stream) {
        // Listed even if pump cannot start it yet, so that a test can already push data to it or
        // finish it.
        m_streams.append(ex);
        Q_EMIT changed(QPrivateSignal());
    }
    pump(ex->conn);
}

QByteArray TestServer::responseHead(const Exchange &ex) const
{
    const Response &r = ex.response;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    for (const auto &[name, value] : r.headers)
        head += name + ": " + value + "\r\n";
    // Framing headers set by the test win, and a close-delimited body gets none.
    if (!r.closeDelimited && !findHeader(r.headers, "Content-Length") && !findHeader(r.headers, "Transfer-Encoding")) {
        if (r.action == Response::Action::Stream) {
            if (r.streamLength >= 0)
                head += "Content-Length: " + QByteArray::number(r.streamLength) + "\r\n";
            else
                head += "Transfer-Encoding: chunked\r\n";
        } else if (r.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (statusHasBody(r.status)) {
            // Also sent for HEAD requests, whose answers tell the size of a body that pump leaves
            // out.
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        }
    }
    if (r.closeAfter || ex.clientWantsClose)
        head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

// Writes whatever the front of the queue allows. If A is held and B behind it is ready, B waits,
// and releasing A sends both in order.
void TestServer::pump(Connection *c)
{
    while (!c->closing && !c->exchanges.empty()) {
        // This copy keeps the exchange, and the reference r into its response, valid after the
        // queue lets go of it.
        const ExchangePtr ex = c->exchanges.front();
        if (ex->state == Exchange::State::Waiting)
            return;
        const Response &r = ex->response;
        const bool withBody = ex->request.method != "HEAD" && statusHasBody(r.status);

        if (ex->state == Exchange::State::Ready) {
            switch (r.action) {
            case Response::Action::Drop:
                closeConnection(c, true);
                return;
            case Response::Action::Partial: {
                QByteArray data = responseHead(*ex);
                if (withBody) {
                    const QByteArray part = r.body.left(r.partialBytes);
                    // A chunked body breaks off inside its one chunk.
                    data += r.chunked ? QByteArray::number(r.body.size(), 16) + "\r\n" + part : part;
                }
                c->socket->write(data);
                closeConnection(c, true);
                return;
            }
            case Response::Action::Answer: {
                QByteArray data = responseHead(*ex);
                if (withBody) {
                    if (r.chunked)
                        data += (r.body.isEmpty() ? QByteArray() : chunk(r.body)) + "0\r\n\r\n";
                    else
                        data += r.body;
                }
                c->socket->write(data);
                // Taken off the queue first, so that a close right after finds only the exchanges
                // still unanswered.
                c->exchanges.pop_front();
                completeExchange(ex);
                if (r.closeAfter || ex->clientWantsClose) {
                    closeConnection(c, true);
                    return;
                }
                continue;
            }
            case Response::Action::Stream:
                // The headers go out before any data is pushed, so the client sees the answer
                // begin.
                c->socket->write(responseHead(*ex));
                ex->state = Exchange::State::Streaming;
                if (!ex->pendingStream.isEmpty())
                    writeStreamData(ex, std::exchange(ex->pendingStream, {}));
                break;
            }
        }

        // Streaming: the head of the connection until the test finishes it.
        if (!ex->finishRequested)
            return;
        const bool chunked = r.streamLength < 0 && !r.closeDelimited;
        if (chunked)
            c->socket->write("0\r\n\r\n");
        c->exchanges.pop_front();
        completeExchange(ex);
        // With an announced length of 10 and 7 bytes sent, the client could not tell where the
        // next answer starts, so the connection cannot be kept.
        if ((!chunked && ex->streamSent != r.streamLength) || r.closeAfter || ex->clientWantsClose) {
            closeConnection(c, true);
            return;
        }
    }
    // Also reached when the connection is closing, which armIdleClose checks for itself.
    armIdleClose(c);
}

void TestServer::writeStreamData(const ExchangePtr &ex, const QByteArray &data)
{
    if (data.isEmpty())
        return;
    // An empty chunk would end a chunked body, so empty pushes are skipped.
    const bool chunked = ex->response.streamLength < 0 && !ex->response.closeDelimited;
    ex->conn->socket->write(chunked ? chunk(data) : data);
    ex->streamSent += data.size();
}

void TestServer::completeExchange(const ExchangePtr &ex)
{
    // Both pump and closeConnection end exchanges; this keeps m_open from going down twice for
    // one.
    if (ex->state == Exchange::State::Done)
        return;
    ex->state = Exchange::State::Done;
    --m_open;
    m_held.removeAll(ex);
    m_streams.removeAll(ex);
    Q_EMIT changed(QPrivateSignal());
}

void TestServer::closeConnection(Connection *c, bool graceful)
{
    if (c->closing)
        return;
    // Set before anything else, because ending the socket can emit disconnected and lead back into
    // this function.
    c->closing = true;
    c->buffer.clear();
    // Exchanges without an answer end here as well, so openCount() does not stay up after a client
    // has left.
    const auto exchanges = std::exchange(c->exchanges, {});
    for (const auto &ex : exchanges)
        completeExchange(ex);
    // Graceful: what was written still goes out before the FIN.
    if (graceful)
        c->socket->disconnectFromHost();
    else
        c->socket->abort();
}

TestServer::ExchangePtr TestServer::streamAt(int index) const
{
    // Callers turn the null into false, so an index past the last stream is reported and not
    // fatal.
    if (index < 0 || index >= m_streams.size())
        return nullptr;
    return m_streams.at(index);
}

void TestServer::failRequest(Connection *c, int status)
{
    qWarning("TestServer: malformed request, answering %d and closing", status);
    // With earlier answers still owed, the client would take this one for the first of them, so
    // the connection just closes.
    if (c->exchanges.empty()) {
        c->socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                         + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    closeConnection(c, true);
}

void TestServer::stopListening()
{
    // Read before the close, which resets it to 0; the check keeps a second call from overwriting
    // the remembered port. Connections already accepted stay open.
    if (m_server->isListening())
        m_port = m_server->serverPort();
    m_server->close();
}

bool TestServer::resumeListening()
{
    // Takes the same port again, so URLs given out earlier work once more. False when the port
    // cannot be had, for instance because another program has taken it.
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, m_port);
}
