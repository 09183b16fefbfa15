#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class Clock;
class QNetworkAccessManager;
class QNetworkReply;

// Images, covers, media and downloads are loaded through their own network
// manager, apart from the API client's: it never carries "Authorization" and
// follows at most kMediaMaxRedirects redirects, none of them from https to
// http. Main thread only.
inline constexpr int kMediaMaxRedirects = 5;
// A media transfer that receives nothing for this long fails (the API
// client's idle timeout).
inline constexpr int kMediaTimeoutMs = 60000;

// A media manager: the redirect rules and idle timeout above, and a request
// for a reserved name fails at once as host not found.
QNetworkAccessManager *newMediaNetworkManager(QObject *parent);

// The process-wide media manager, created on first use and owned by the
// application object.
QNetworkAccessManager &mediaNetworkManager();

// Whether host lies under a top-level name reserved for examples and tests
// ("example", "invalid", "test"), which never names a server.
bool isReservedHostName(const QString &host);

// A GET request for url with the media redirect rules and idle timeout set.
QNetworkRequest mediaRequest(const QUrl &url);

// The address of a text that comes from the server, when it is one the
// program may load: trimmed, a valid URL with the scheme http or https and a
// host. Anything else (no scheme, another scheme, blank) gives none.
std::optional<QUrl> webURL(const QString &text);

// The bounds of one picture load.
struct MediaLoadLimits
{
    // An answer announced or received above this fails.
    qint64 maxBytes = qint64(32) * 1024 * 1024;
    // After graceMs, a load that received less than minBytesPerSecond on
    // average over the last windowMs fails (the downloads' rule), so a host
    // that drips bytes never holds a picture slot for long.
    qint64 minBytesPerSecond = 2048;
    qint64 graceMs = 10000;
    qint64 windowMs = 10000;
    // A load not finished this long after its start fails.
    qint64 deadlineMs = 60000;
    // The clock of both rules, its owner's; it must outlive the load. None
    // stops the program (a fault of the owner).
    Clock *clock = nullptr;
};

// One picture (or other small media answer) loaded whole through the media
// manager under the thumbnail rule: an answer announced or received above
// maxBytes is aborted at once and fails; the reply's read buffer is bounded
// (the bytes are moved out as they arrive), so memory never holds more than
// the cap. A load slower than the minimum rate, or not done by its
// deadline, is aborted and fails. Every picture the program loads goes
// through one of these.
//
// Exactly one of loaded or failed is emitted, on a later turn of the event
// loop, unless the load is aborted or destroyed first (then neither is).
// A failure is an error status, a transport failure, a body shorter than
// announced, an answer over the cap or a load too slow. Main thread only.
class MediaLoad final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaLoad)

public:
    static constexpr qint64 kMaxBytes = qint64(32) * 1024 * 1024;
    static constexpr qint64 kReadBufferBytes = qint64(1) * 1024 * 1024;

    // Starts the request at once.
    MediaLoad(const QUrl &url, Clock &clock, QObject *parent, qint64 maxBytes = kMaxBytes);
    MediaLoad(const QUrl &url, QObject *parent, const MediaLoadLimits &limits);
    ~MediaLoad() override;

    // Stops the request; no signal follows.
    void abort();
    bool isRunning() const { return !m_reply.isNull(); }
    // Body bytes received so far (an error page's included).
    qint64 receivedBytes() const { return m_received; }

Q_SIGNALS:
    void loaded(const QByteArray &bytes);
    void failed();

private:
    void onHeaders();
    void onReadyRead();
    void onFinished();
    void fail();
    void release();
    void checkRate(qint64 spanMs);

    QPointer<QNetworkReply> m_reply;
    QByteArray m_bytes;
    MediaLoadLimits m_limits;
    qint64 m_maxBytes;
    // Body bytes received (error pages included), and at the last check.
    qint64 m_received = 0;
    qint64 m_receivedAtCheck = 0;
    std::optional<quint64> m_rateTimer;
    std::optional<quint64> m_deadlineTimer;
    bool m_aborted = false;
};
