/*
 * Sets up the network manager that media requests go through, and loads single answers whole into
 * memory under limits on size, speed and time. A load sends its GET from the constructor, gathers
 * body bytes as the reply signals them, and ends through onFinished, fail or abort, which let the
 * reply go through release. m_reply doubles as the running flag: once it is null, the reply
 * handlers and the rate check return without effect. Requests for reserved host names get a local
 * reply and never reach the network.
 */
#include "client/MediaNetwork.h"

#include "client/Clock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

namespace {

// The answer to a request for a reserved name: host not found, reported on
// a later turn of the event loop as a real reply would be.
class UnresolvableReply final : public QNetworkReply
{
public:
    UnresolvableReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(HostNotFoundError, QStringLiteral("Host %1 not found").arg(request.url().host()));
        // Queued, so that whoever made the request can connect to the reply before its signals are
        // emitted.
        QMetaObject::invokeMethod(this, &UnresolvableReply::report, Qt::QueuedConnection);
    }

    // Reports within the call itself; the report queued by the constructor then finds the reply
    // finished and emits nothing more.
    void abort() override
    {
        if (isFinished())
            return;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        report();
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

private:
    void report()
    {
        if (isFinished())
            return;
        // Set before the signals, so that a slot calling abort() returns at its first check and
        // nothing is emitted twice.
        setFinished(true);
        Q_EMIT errorOccurred(error());
        Q_EMIT finished();
    }
};

class MediaNetworkManager final : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override
    {
        if (isReservedHostName(request.url().host()))
            return new UnresolvableReply(operation, request, this);
        return QNetworkAccessManager::createRequest(operation, request, data);
    }
};

} // namespace

bool isReservedHostName(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(u'.'))
        name.chop(1);
    for (const QLatin1String top : {QLatin1String("example"), QLatin1String("invalid"), QLatin1String("test")}) {
        // The dot keeps the match to whole labels: "a.test" has one just before the suffix and
        // matches, "latest" has an "a" there and does not. Equality is tested first, so the index
        // is never negative.
        if (name == top || (name.endsWith(top) && name.at(name.size() - top.size() - 1) == u'.'))
            return true;
    }
    return false;
}

QNetworkAccessManager *newMediaNetworkManager(QObject *parent)
{
    auto *manager = new MediaNetworkManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    manager->setTransferTimeout(kMediaTimeoutMs);
    return manager;
}

QNetworkAccessManager &mediaNetworkManager()
{
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    static QPointer<QNetworkAccessManager> manager;
    // The pointer turns null when the application object takes the manager with it; a later
    // application object then gets a new one.
    if (!manager)
        manager = newMediaNetworkManager(QCoreApplication::instance());
    return *manager;
}

QNetworkRequest mediaRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMediaMaxRedirects);
    request.setTransferTimeout(kMediaTimeoutMs);
    return request;
}

std::optional<QUrl> webURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

namespace {

// Sets only the cap and the clock; the rate, grace, window and deadline keep their defaults.
MediaLoadLimits limitsWithCap(qint64 maxBytes, Clock &clock)
{
    MediaLoadLimits limits;
    limits.maxBytes = maxBytes;
    limits.clock = &clock;
    return limits;
}

} // namespace

MediaLoad::MediaLoad(const QUrl &url, Clock &clock, QObject *parent, qint64 maxBytes)
    : MediaLoad(url, parent, limitsWithCap(maxBytes, clock))
{
}

MediaLoad::MediaLoad(const QUrl &url, QObject *parent, const MediaLoadLimits &limits)
    : QObject(parent)
    , m_limits(limits)
    , m_maxBytes(limits.maxBytes)
{
    m_limits.clock = Clock::required(m_limits.clock, "MediaLoad");
    QNetworkReply *reply = mediaNetworkManager().get(mediaRequest(url));
    m_reply = reply;
    // One byte above the cap lets an oversized answer show itself. It also keeps the size from
    // being 0 for a cap of 0, which Qt takes as unlimited.
    reply->setReadBufferSize(std::min(kReadBufferBytes, m_maxBytes + 1));
    connect(reply, &QNetworkReply::metaDataChanged, this, &MediaLoad::onHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &MediaLoad::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &MediaLoad::onFinished);
    // Both timers are cancelled when the reply is let go (release), before
    // this object can go: they never run on a freed load.
    if (m_limits.minBytesPerSecond > 0) {
        const qint64 grace = m_limits.graceMs;
        m_rateTimer = m_limits.clock->schedule(grace, [this, grace] { checkRate(grace); });
    }
    if (m_limits.deadlineMs > 0) {
        m_deadlineTimer = m_limits.clock->schedule(m_limits.deadlineMs, [this] {
            m_deadlineTimer.reset();
            fail();
        });
    }
}

// Compares the bytes received since the previous check with what the minimum rate asks of spanMs,
// then schedules the next check. With the default limits, 2048 * 10000 / 1000 asks for 20480 bytes
// per span: 20479 fails, 20480 goes on.
void MediaLoad::checkRate(qint64 spanMs)
{
    // This timer has just fired, so its handle is dropped before release() could cancel it.
    m_rateTimer.reset();
    if (!m_reply)
        return;
    if (m_received - m_receivedAtCheck < m_limits.minBytesPerSecond * spanMs / 1000) {
        fail();
        return;
    }
    m_receivedAtCheck = m_received;
    // At least 1 ms, so a window of zero or less does not schedule checks without any delay.
    const qint64 window = std::max<qint64>(1, m_limits.windowMs);
    m_rateTimer = m_limits.clock->schedule(window, [this, window] { checkRate(window); });
}

MediaLoad::~MediaLoad()
{
    release();
}

// The flag stays set, so a failure that fail() has already queued finds it and emits nothing.
void MediaLoad::abort()
{
    m_aborted = true;
    release();
    m_bytes.clear();
}

// Can run repeatedly: each timer handle is emptied as it is cancelled, and a null m_reply ends the
// call early.
void MediaLoad::release()
{
    for (std::optional<quint64> *timer : {&m_rateTimer, &m_deadlineTimer}) {
        if (*timer)
            m_limits.clock->cancel(*std::exchange(*timer, std::nullopt));
    }
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Aborting emits finished; nothing of this object may run from it.
    disconnect(reply, nullptr, this, nullptr);
    if (!reply->isFinished())
        reply->abort();
    // Deferred, because this can run inside a slot called by the reply's own signal, where
    // deleting the sender directly would break it.
    reply->deleteLater();
}

// Releasing first disconnects the reply and cancels both timers, so neither can bring a second
// failure. The queued call is tied to this object and is dropped if the object goes before it
// runs.
void MediaLoad::fail()
{
    release();
    m_bytes.clear();
    // Reported from the event loop, never from inside a caller's call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_aborted)
                Q_EMIT failed();
        },
        Qt::QueuedConnection);
}

void MediaLoad::onHeaders()
{
    if (!m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() / 100 != 2)
        return; // a redirect's or an error's headers
    bool ok = false;
    // Without a usable length ok stays false, and the cap is enforced on the bytes as they arrive.
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && announced > m_maxBytes)
        fail();
}

void MediaLoad::onReadyRead()
{
    if (!m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() / 100 != 2) {
        // Skipping empties the bounded read buffer so the transfer can go on, and the bytes still
        // count towards the minimum rate.
        m_received += m_reply->skip(m_reply->bytesAvailable()); // an error page is not kept
        return;
    }
    // Only what has arrived: read(n) sets aside n bytes first, and n is the
    // whole cap here (tens of MiB allocated and released on every chunk).
    const qint64 room = m_maxBytes + 1 - m_bytes.size();
    // With a cap of 100 and 90 bytes held, room is 11: reading all of it makes 101 and fails
    // below, while exactly 100 passes.
    const qint64 ready = std::min(m_reply->bytesAvailable(), room);
    if (ready > 0) {
        const qsizetype before = m_bytes.size();
        m_bytes += m_reply->read(ready);
        m_received += m_bytes.size() - before;
    }
    if (m_bytes.size() > m_maxBytes)
        fail();
}

void MediaLoad::onFinished()
{
    if (!m_reply)
        return;
    // Takes in bytes not yet read; this can call fail(), which clears m_reply, hence the second
    // check.
    onReadyRead();
    if (!m_reply)
        return; // over the cap
    QNetworkReply *reply = m_reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool lengthKnown = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    // An answer that announced no length counts as whole.
    const bool whole = !lengthKnown || announced == m_bytes.size();
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() / 100 != 2 || !whole) {
        fail();
        return;
    }
    release();
    // The bytes move to a local and the reply is already released, so a slot may destroy this
    // load: no member is touched after the signal.
    const QByteArray bytes = std::exchange(m_bytes, {});
    Q_EMIT loaded(bytes);
}
