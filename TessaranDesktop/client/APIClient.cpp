#include "client/APIClient.h"

#include "BuildConfig.h"
#include "client/ClientErrorReporter.h"
#include "client/Clock.h"
#include "client/KeychainTokenStore.h"
#include "client/OnWorker.h"
#include "client/SecureURL.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <coroutine>
#include <cstring>

namespace {

// Control characters (CR and LF above all) would let a token write further
// header lines: such a token is never sent, it counts as no token.
bool isSendableToken(const QString &token)
{
    for (const QChar c : token) {
        if (c.category() == QChar::Other_Control) // C0, DEL and C1
            return false;
    }
    return true;
}

QByteArray headerValue(const std::optional<QString> &token)
{
    // A null QByteArray would remove the header; no token is an empty value.
    QByteArray value = token && isSendableToken(*token) ? token->toUtf8() : QByteArray();
    if (value.isNull())
        value = QByteArray("", 0);
    return value;
}

// Deletes the reply later, unless it went already (with its manager).
struct ReplyDeleter
{
    void operator()(QPointer<QNetworkReply> *reply) const
    {
        if (*reply)
            (*reply)->deleteLater();
        delete reply;
    }
};
using ReplyHolder = std::unique_ptr<QPointer<QNetworkReply>, ReplyDeleter>;

ReplyHolder holdReply(QNetworkReply *reply)
{
    return ReplyHolder(new QPointer<QNetworkReply>(reply));
}

// How the wait for a reply ended.
enum class ReplyEnd {
    Finished,  // the reply finished (with or without an error)
    Cancelled, // the token was cancelled: the reply was aborted
    TooLarge,  // the answer grew past the cap: the reply was aborted
    TimedOut,  // the deadline came before the reply finished: it was aborted
    Gone,      // the reply was destroyed (its manager went) before finishing
};

// How a wait for a reply ended and, when the reply finished, its answer in
// the pieces it was gathered in (size bytes in all).
struct ReplyAnswer
{
    ReplyEnd end = ReplyEnd::Gone;
    QByteArrayList pieces;
    qint64 size = 0;
};

// The most of an answer taken from the reply in one turn of the event loop.
// Copying it into fresh memory costs mostly the page faults of that memory
// (a few milliseconds a MiB on a virtual machine): a quarter MiB keeps a
// turn far below a frame, so a long answer never holds the window.
constexpr qint64 kGatherPieceBytes = 256 * 1024;

// The answer in one array. Joining copies it whole: a long answer is joined
// where it is read, on a worker.
QByteArray joined(const QByteArrayList &pieces)
{
    return pieces.size() == 1 ? pieces.first() : pieces.join();
}

// Waits for a reply to finish, gathering its answer as it arrives, a piece
// of at most kGatherPieceBytes a turn (what is left when it finishes is
// taken the same way, on the turns that follow). Cancelling the token aborts
// the reply; an answer larger than maxBytes (announced, or gathered with what
// waits to be) aborts it too, as does the deadline (deadlineMs on the clock
// after the wait began) when the reply has not finished by then; a reply
// destroyed before it finished ends the wait instead of leaving it hanging.
// Ends caused by a cancellation, the deadline or a destruction resume the
// waiter on a later turn of the event loop, never inside cancel(), the
// clock's callback or a destructor.
class ReplyAwaiter
{
public:
    ReplyAwaiter(QNetworkReply *reply, CancelToken cancel, qint64 maxBytes, Clock *clock, qint64 deadlineMs)
        : m_state(std::make_shared<Shared>())
    {
        m_state->reply = reply;
        m_state->token = std::move(cancel);
        m_state->maxBytes = maxBytes;
        m_state->clock = clock;
        m_state->deadlineMs = deadlineMs;
        // Counting what arrives stops a reply only when this thread hears of
        // it: Qt holds readyRead and downloadProgress back while its network
        // thread has more data on the way, so a host sending faster than this
        // thread takes Qt's hand-offs grows the reply without a signal
        // (hundreds of MB on loopback). With its read buffer bounded at twice
        // the cap the reply passes the cap well before Qt stops reading, and
        // the signal that follows finds it over the cap.
        if (reply && maxBytes > 0)
            APIClient::boundReadBuffer(reply, 2 * maxBytes);
    }

    // A finished reply is waited for too: its answer is gathered on the
    // turns that follow.
    bool await_ready() const noexcept
    {
        const QNetworkReply *reply = m_state->reply;
        return !reply || m_state->token.isCancelled() || exceeds(reply, reply->bytesAvailable(), m_state->maxBytes);
    }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto st = m_state;
        st->handle = handle;
        QNetworkReply *reply = st->reply;
        st->connections << QObject::connect(reply, &QNetworkReply::finished, [st]() { gather(st); });
        st->connections << QObject::connect(reply, &QObject::destroyed, [st]() { st->end(ReplyEnd::Gone, true); });
        st->connections << QObject::connect(reply, &QNetworkReply::metaDataChanged, [st]() { st->checkSize(-1); });
        st->connections << QObject::connect(reply, &QNetworkReply::downloadProgress,
                                            [st](qint64 received, qint64) { st->checkSize(received); });
        // Qt thins its progress reports and may not make them at all (a
        // compressed answer); every arrival is counted (and gathered) here.
        st->connections << QObject::connect(reply, &QNetworkReply::readyRead, [st]() { gather(st); });
        st->cancelId = st->token.onCancel([st]() { st->end(ReplyEnd::Cancelled, true); });
        if (st->clock && st->deadlineMs > 0)
            st->deadlineTimer = st->clock->schedule(st->deadlineMs, [st]() { st->deadlineReached(); });
        if (reply->isFinished() || reply->bytesAvailable() > 0)
            queueGather(st);
    }

    ReplyAnswer await_resume()
    {
        if (m_state->outcome) {
            if (*m_state->outcome != ReplyEnd::Finished)
                return {*m_state->outcome, {}, 0};
            return {ReplyEnd::Finished, std::move(m_state->pieces), m_state->gathered};
        }
        // Ready without suspending: it never finished.
        if (!m_state->reply)
            return {};
        if (!m_state->reply->isFinished())
            m_state->reply->abort();
        return {m_state->token.isCancelled() ? ReplyEnd::Cancelled : ReplyEnd::TooLarge, {}, 0};
    }

private:
    static bool exceeds(const QNetworkReply *reply, qint64 received, qint64 maxBytes)
    {
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        return (ok && announced > maxBytes) || received > maxBytes;
    }

    struct Shared
    {
        QPointer<QNetworkReply> reply;
        CancelToken token;
        qint64 maxBytes = 0;
        Clock *clock = nullptr;
        qint64 deadlineMs = 0;
        std::optional<Clock::TimerId> deadlineTimer;
        std::coroutine_handle<> handle;
        QList<QMetaObject::Connection> connections;
        CancelToken::CallbackId cancelId = 0;
        std::optional<ReplyEnd> outcome;
        QByteArrayList pieces;
        qint64 gathered = 0;
        bool gatherQueued = false;

        void checkSize(qint64 received)
        {
            if (outcome || !reply || !exceeds(reply, received, maxBytes))
                return;
            end(ReplyEnd::TooLarge, false);
        }

        // A reply that has finished is left to be gathered: its whole
        // answer is here.
        void deadlineReached()
        {
            deadlineTimer.reset();
            if (outcome || !reply || reply->isFinished())
                return;
            end(ReplyEnd::TimedOut, true);
        }

        void end(ReplyEnd how, bool later)
        {
            if (outcome)
                return;
            outcome = how;
            for (const auto &connection : std::as_const(connections))
                QObject::disconnect(connection);
            connections.clear();
            token.removeOnCancel(cancelId);
            if (deadlineTimer)
                clock->cancel(*std::exchange(deadlineTimer, std::nullopt));
            // Aborting emits finished, which no longer reaches this wait.
            if (how != ReplyEnd::Finished && how != ReplyEnd::Gone && reply && !reply->isFinished())
                reply->abort();
            if (later)
                resumeLater(handle);
            else
                handle.resume();
        }
    };
    // Takes one piece of what waits in the reply; more on a later turn while
    // more waits; the end once the reply has finished and nothing waits.
    static void gather(const std::shared_ptr<Shared> &st)
    {
        QNetworkReply *reply = st->reply;
        if (st->outcome || !reply)
            return;
        const qint64 waiting = reply->bytesAvailable();
        if (exceeds(reply, st->gathered + waiting, st->maxBytes)) {
            st->end(ReplyEnd::TooLarge, false);
            return;
        }
        if (waiting > 0) {
            QByteArray piece = reply->read(std::min(waiting, kGatherPieceBytes));
            st->gathered += piece.size();
            st->pieces.append(std::move(piece));
        }
        if (reply->bytesAvailable() > 0)
            queueGather(st);
        else if (reply->isFinished())
            st->end(ReplyEnd::Finished, false);
    }

    // The application is the context, not the reply: the waiter resumed from
    // here may see the reply deleted (with its manager) before this returns.
    static void queueGather(const std::shared_ptr<Shared> &st)
    {
        if (st->gatherQueued || !st->reply)
            return;
        st->gatherQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [st]() {
                st->gatherQueued = false;
                gather(st);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<Shared> m_state;
};

QCoro::Task<ReplyAnswer> awaitReply(QNetworkReply *reply, CancelToken cancel, qint64 maxBytes, Clock *clock,
                                    qint64 deadlineMs)
{
    // A named awaiter (no temporary inside co_await); its state is shared.
    ReplyAwaiter awaiter(reply, std::move(cancel), maxBytes, clock, deadlineMs);
    co_return co_await awaiter;
}

// The failure of a wait that ended without the reply finishing: a
// cancellation (its own outcome, never reported), a reply gone with its
// manager, an answer over the cap, or the deadline. None when the reply
// finished.
std::optional<APIError> unfinishedFailure(ReplyEnd end, qint64 cap, const QNetworkReply *reply)
{
    switch (end) {
    case ReplyEnd::Finished:
        break;
    case ReplyEnd::Cancelled:
        return APIError::cancelled();
    case ReplyEnd::Gone:
        return APIError::network(QStringLiteral("Network access ended before the answer arrived"),
                                 QNetworkReply::OperationCanceledError);
    case ReplyEnd::TooLarge:
        return APIError::network(QStringLiteral("Answer larger than %1 bytes").arg(cap),
                                 QNetworkReply::UnknownContentError);
    case ReplyEnd::TimedOut:
        // The error of Qt's own timeout, whose abort this was too.
        return APIError::network(reply ? reply->errorString() : QStringLiteral("Operation canceled"),
                                 QNetworkReply::OperationCanceledError, true);
    }
    return std::nullopt;
}

// Qt may end a reply without an error when the connection closes in the
// middle of a body of known length: a short body is a transport failure.
bool bodyEndedEarly(QNetworkReply *reply, qint64 received)
{
    bool ok = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok && received < announced;
}

QString bodyEndedEarlyText()
{
    return QString::fromUtf8("Connection closed before the whole answer arrived");
}

// Every API request: the connection it leaves idle is closed after this many
// seconds, before a server is likely to close it (a request sent on a
// connection the server is closing at that moment fails).
constexpr int kIdleConnectionSeconds = 2;

void applyTransportRules(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, kIdleConnectionSeconds);
}

// A request body that can be read once only: sequential and never rewound.
// Qt's HTTP/1.1 channel sends a request again when its connection closes
// before any answer; with this body (not buffered by Qt either) it cannot,
// and the reply fails with a network error instead.
class OneShotBody final : public QIODevice
{
public:
    explicit OneShotBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 left = m_bytes.size() - m_read;
        if (left <= 0)
            return -1;
        const qint64 n = std::min(left, maxSize);
        std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

// Sends a request that may create, change or delete something on the
// server: its body (empty for a DELETE) goes out once at most.
QNetworkReply *sendOnce(QNetworkAccessManager *network, QNetworkRequest request, const QByteArray &method,
                        QByteArray body)
{
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    auto *device = new OneShotBody(std::move(body));
    QNetworkReply *reply = network->sendCustomRequest(request, method, device);
    device->setParent(reply);
    return reply;
}

// The error of a failed reply. A request that may not be sent again fails
// with ContentReSendError when its connection closed after it went out:
// that is a lost connection.
QNetworkReply::NetworkError transportError(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError code = reply->error();
    return code == QNetworkReply::ContentReSendError ? QNetworkReply::RemoteHostClosedError : code;
}

// Counts a request out of its lane when it ends, however it ends.
struct LaneRelease
{
    std::shared_ptr<int> active;
    ~LaneRelease() { --*active; }
};

QString decodeFailureMessage(qsizetype byteCount)
{
    return QStringLiteral("响应解码失败 bytes=") + QString::number(byteCount);
}

} // namespace

APIClient::APIClient(QUrl baseURL, QNetworkAccessManager *network, ClientErrorReporter *reporter, Clock *clock)
    : m_baseURL(isAcceptableBaseURL(baseURL) ? baseURL : QUrl())
    , m_topicBaseURL(m_baseURL)
    , m_network(network)
    , m_reporter(reporter)
    , m_clock(Clock::required(clock, "APIClient"))
{
    if (!m_baseURL.isValid())
        qCritical().noquote() << "[APIClient] refused API base address" << baseURL.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

APIClient::~APIClient()
{
    m_lifetime.end();
}

APIClient &APIClient::shared()
{
    static APIClient *client = [] {
        auto *network = new QNetworkAccessManager(QCoreApplication::instance());
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        auto *c = new APIClient(configuredBaseURL(), network, &ClientErrorReporter::shared(), &Clock::system());
        c->tokenProvider = [] { return KeychainTokenStore::load(); };
        c->tokenInvalidator = [] { KeychainTokenStore::clear(); };
        return c;
    }();
    return *client;
}

int APIClient::RawRequest::timeoutMs() const
{
    return std::clamp(timeoutSeconds, 60, 500) * 1000;
}

qint64 APIClient::RawRequest::deadlineMs() const
{
    return qint64(isUpload() ? uploadDeadlineFactor : deadlineFactor) * timeoutMs();
}

QUrl APIClient::configuredBaseURL()
{
    return QUrl(QString::fromUtf8(BuildConfig::apiBaseURL));
}

bool APIClient::isAcceptableBaseURL(const QUrl &url)
{
    return !url.hasQuery() && !url.hasFragment() && isHttpsOrLoopbackURL(url);
}

const QSet<QString> &APIClient::topicPaths()
{
    static const QSet<QString> paths{QStringLiteral("api/v1/topic/genVideoContent"),
                                     QStringLiteral("api/v1/topic/refineOralText")};
    return paths;
}

const QSet<QString> &APIClient::authExemptPaths()
{
    static const QSet<QString> paths{QStringLiteral("api/v1/getQRCode"), QStringLiteral("api/v1/getQRCodeStatus")};
    return paths;
}

QString APIClient::trimmedPath(const QString &path)
{
    return path.startsWith(u'/') ? path.mid(1) : path;
}

QByteArray APIClient::encodeQuery(const QueryItems &query)
{
    QByteArray out;
    for (const auto &[name, value] : query) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QUrl APIClient::resolve(const QString &path, const QueryItems &query) const
{
    const QString relative = trimmedPath(path);
    QUrl url = topicPaths().contains(relative) ? m_topicBaseURL : m_baseURL;
    if (!url.isValid())
        return QUrl();
    QString basePath = url.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + QString::fromLatin1(QUrl::toPercentEncoding(relative, "/")), QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(encodeQuery(query)), QUrl::StrictMode);
    return url;
}

QString APIClient::errorMessage(const std::exception &error, const QString &fallback)
{
    if (const auto *api = dynamic_cast<const APIError *>(&error)) {
        if (api->isBusiness() && !api->msg().isEmpty())
            return api->msg();
    }
    return fallback;
}

QString APIClient::errorMessage(std::exception_ptr error, const QString &fallback)
{
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorMessage(e, fallback);
    } catch (...) {
    }
    return fallback;
}

void APIClient::report(const QString &path, int code, const QString &msg)
{
    if (m_reporter)
        m_reporter->recordNow(path, code, msg);
}

void APIClient::applyUnauthorizedRule(const APIError &error, const QString &path, const std::optional<QString> &sentToken)
{
    if (!error.isBusiness())
        return;
    if (authExemptPaths().contains(trimmedPath(path)))
        return;
    const bool unaccepted = error.code() == 4001 || (error.code() == 1 && error.msg().startsWith(QStringLiteral("令牌")));
    if (!unaccepted)
        return;
    // Only the token that this request carried may be deleted: a late answer
    // to a request of a user who has signed out since must not sign out the
    // next user.
    const std::optional<QString> stored = tokenProvider ? tokenProvider() : std::nullopt;
    if (stored != sentToken)
        return;
    if (tokenInvalidator)
        tokenInvalidator();
    if (onUnauthorized)
        onUnauthorized(sentToken.value_or(QString()));
}

APIClient::Lane APIClient::pickLane()
{
    if (!m_network)
        return {};
    if (m_lanes.isEmpty())
        m_lanes.append({m_network, std::make_shared<int>(0)});
    // The first manager with a free connection; else a new one while fewer
    // than maxManagers exist; else the least busy.
    Lane *leastBusy = nullptr;
    for (Lane &lane : m_lanes) {
        if (!lane.network)
            continue;
        if (*lane.active < connectionsPerManager)
            return lane;
        if (!leastBusy || *lane.active < *leastBusy->active)
            leastBusy = &lane;
    }
    if (m_lanes.size() < maxManagers) {
        m_lanes.append({makeSiblingManager(), std::make_shared<int>(0)});
        return m_lanes.last();
    }
    return leastBusy ? *leastBusy : m_lanes.first();
}

QNetworkAccessManager *APIClient::makeSiblingManager() const
{
    // A child: it goes with the given manager, and its replies with it.
    auto *extra = new QNetworkAccessManager(m_network);
    extra->setRedirectPolicy(m_network->redirectPolicy());
    extra->setProxy(m_network->proxy());
    return extra;
}

QCoro::Task<void> APIClient::postVoid(QString path, QJsonObject body, CancelToken cancel)
{
    co_await perform(Method::Post, std::move(path), {}, std::move(body), {}, true, std::move(cancel));
}

QCoro::Task<void> APIClient::perform(Method method, QString path, QueryItems query, QJsonObject body,
                                     DataReader readData, bool voidAnswer, CancelToken cancel)
{
    const QUrl url = resolve(path, method == Method::Get ? query : QueryItems{});
    const Lane lane = pickLane();
    if (!url.isValid() || !lane.network) {
        const QString description = QStringLiteral("API address unavailable");
        report(path, -1, description);
        throw APIError::network(description, QNetworkReply::ProtocolInvalidOperationError);
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    applyTransportRules(request);
    const std::optional<QString> token = tokenProvider ? tokenProvider() : std::nullopt;
    request.setRawHeader("Authorization", headerValue(token));
    request.setRawHeader("X-Price-Epoch", priceEpoch());

    ++*lane.active;
    const LaneRelease laneRelease{lane.active};
    if (cancel.isCancelled())
        throw APIError::cancelled();
    QNetworkReply *rawReply = nullptr;
    if (method == Method::Get) {
        rawReply = lane.network->get(request);
    } else {
        request.setRawHeader("Content-Type", "application/json");
        rawReply = sendOnce(lane.network, request, QByteArrayLiteral("POST"),
                            QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    const ReplyHolder reply = holdReply(rawReply);
    const qint64 cap = m_answerCap;
    const qint64 deadline = deadlineMs();
    ReplyAnswer answer = co_await awaitReply(rawReply, cancel, cap, m_clock, deadline);
    const ReplyEnd end = answer.end;
    if (const auto failure = unfinishedFailure(end, cap, rawReply)) {
        // Only the oversized and the late answer came from the server's side.
        if (end == ReplyEnd::TooLarge || end == ReplyEnd::TimedOut)
            report(path, -1, failure->description());
        throw *failure;
    }

    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200) {
        report(path, status.toInt(), QStringLiteral("HTTP 非 200"));
        throw APIError::http(status.toInt());
    }
    if (rawReply->error() != QNetworkReply::NoError) {
        const auto code = transportError(rawReply);
        // Not cancelled here, so an OperationCanceledError is the transfer timeout.
        const bool timedOut = code == QNetworkReply::OperationCanceledError;
        const APIError error = APIError::network(rawReply->errorString(), code, timedOut);
        report(path, -1, error.description());
        throw error;
    }
    const qint64 size = answer.size;
    if (bodyEndedEarly(rawReply, size)) {
        report(path, -1, bodyEndedEarlyText());
        throw APIError::network(bodyEndedEarlyText(), QNetworkReply::RemoteHostClosedError);
    }

    const auto alive = m_lifetime.guard();
    try {
        const DataReader reader = voidAnswer ? DataReader() : readData;
        if (size >= readOnWorkerBytes) {
            // Joined and read on the worker. The reader only fills the
            // awaiting caller's result, which nothing else touches until
            // this call resumes.
            auto readOnWorker = [pieces = std::move(answer.pieces), reader, dataRequired = !voidAnswer] {
                EnvelopeReading::unwrapInto(joined(pieces), reader, dataRequired);
                return true;
            };
            co_await runOnWorker(std::move(readOnWorker));
        } else {
            EnvelopeReading::unwrapInto(joined(answer.pieces), reader, !voidAnswer);
        }
    } catch (const APIError &error) {
        if (!alive)
            throw APIError::cancelled();
        if (error.isDecode())
            report(path, -2, decodeFailureMessage(size));
        if (!(voidAnswer && error.isDecode()))
            applyUnauthorizedRule(error, path, token);
        throw;
    }
    if (!alive)
        throw APIError::cancelled();
}

void APIClient::boundReadBuffer(QNetworkReply *reply, qint64 bytes)
{
    if (reply->isFinished())
        return;
    const auto setBound = [reply, bytes]() {
        if (!reply->isFinished())
            reply->setReadBufferSize(bytes);
    };
    setBound();
    // Qt's network thread drops a bound that reaches it before the request
    // has started there, and a request with a body starts on a later turn.
    QMetaObject::invokeMethod(reply, setBound, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, setBound);
}

QNetworkReply *APIClient::startRaw(const RawRequest &raw)
{
    return startOn(m_network, raw);
}

QNetworkReply *APIClient::startStream(const RawRequest &raw)
{
    if (!m_streamNetwork && m_network)
        m_streamNetwork = makeSiblingManager();
    return startOn(m_streamNetwork, raw);
}

QNetworkReply *APIClient::startOn(QNetworkAccessManager *network, const RawRequest &raw)
{
    const QUrl url = resolve(raw.path, raw.query);
    if (!url.isValid() || !network)
        return nullptr;
    QNetworkRequest request(url);
    request.setTransferTimeout(raw.timeoutMs());
    applyTransportRules(request);
    request.setRawHeader("Authorization", headerValue(tokenProvider ? tokenProvider() : std::nullopt));
    if (!raw.contentType.isEmpty())
        request.setRawHeader("Content-Type", raw.contentType);
    // Only GET (and HEAD) may be sent again by the transport.
    if (raw.method != "GET" && raw.method != "HEAD")
        return sendOnce(network, request, raw.method, raw.body.value_or(QByteArray()));
    if (raw.body)
        return network->sendCustomRequest(request, raw.method, *raw.body);
    return network->sendCustomRequest(request, raw.method);
}

QCoro::Task<QByteArray> APIClient::performRaw(RawRequest raw, CancelToken cancel)
{
    if (cancel.isCancelled())
        throw APIError::cancelled();
    QNetworkReply *rawReply = startRaw(raw);
    if (!rawReply)
        throw APIError::network(QStringLiteral("API address unavailable"), QNetworkReply::ProtocolInvalidOperationError);
    const ReplyHolder reply = holdReply(rawReply);
    const qint64 cap = m_answerCap;
    const qint64 deadline = raw.deadlineMs();
    ReplyAnswer answer = co_await awaitReply(rawReply, cancel, cap, m_clock, deadline);
    if (const auto failure = unfinishedFailure(answer.end, cap, rawReply))
        throw *failure;

    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        throw APIError::http(status.toInt());
    if (rawReply->error() != QNetworkReply::NoError) {
        const auto code = transportError(rawReply);
        throw APIError::network(rawReply->errorString(), code, code == QNetworkReply::OperationCanceledError);
    }
    if (bodyEndedEarly(rawReply, answer.size))
        throw APIError::network(bodyEndedEarlyText(), QNetworkReply::RemoteHostClosedError);
    co_return joined(answer.pieces);
}
