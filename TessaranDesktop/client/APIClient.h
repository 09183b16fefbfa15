#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/Envelope.h"
#include "client/Lifetime.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class ClientErrorReporter;
class Clock;

// Query items in the order they are sent. Values are percent-encoded
// completely ("+" as "%2B", space as "%20").
using QueryItems = QList<std::pair<QString, QString>>;

// The one HTTPS/JSON client every back-end call goes through.
class APIClient final
{
public:
    // Tests build their own client against a loopback server. The clock
    // measures the requests' deadlines: the program's clock for the shared
    // client, the one a test drives for its own; it outlives the client and
    // the network manager's replies (none is a programming error).
    APIClient(QUrl baseURL, QNetworkAccessManager *network, ClientErrorReporter *reporter, Clock *clock);
    ~APIClient();
    Q_DISABLE_COPY_MOVE(APIClient)

    static APIClient &shared();

    // The build's API base address; https only, or http on a loopback host.
    static QUrl configuredBaseURL();
    static bool isAcceptableBaseURL(const QUrl &url);

    QUrl baseURL() const { return m_baseURL; }
    QUrl topicBaseURL() const { return m_topicBaseURL; }
    static const QSet<QString> &topicPaths();
    static const QSet<QString> &authExemptPaths();
    static QByteArray priceEpoch() { return QByteArrayLiteral("10"); }
    static constexpr int defaultTimeoutMs = 60000;
    // The timeout above ends a request only when nothing arrives for that
    // long: an answer that drips a byte now and then would never end. Every
    // request therefore also ends at a deadline, counted from when it is
    // sent: a JSON request's is deadlineFactor times the request timeout, a
    // hand-built request's deadlineFactor times its own timeout, an upload's
    // (a multipart body) uploadDeadlineFactor times. Reaching it fails the
    // request as the timeout does: a network error, Qt's code for it and
    // timedOut() set, reported alike. A request is never sent again.
    static constexpr int deadlineFactor = 5;
    static constexpr int uploadDeadlineFactor = 10;
    // An answer read whole (JSON, sendRaw) larger than the client's cap is
    // aborted and fails as a network error. The cap is this, unless a test
    // sets a smaller one (setAnswerCap) to try it with a few MiB.
    static constexpr qint64 maxAnswerBytes = qint64(32) * 1024 * 1024;
    // A JSON answer at least this long (a page of a few hundred rows, which
    // takes about a millisecond to read) is read on a worker thread, so that
    // reading it never holds up the window, nor do several arriving at once.
    static constexpr qsizetype readOnWorkerBytes = 64 * 1024;

    // The stored login token, read anew for every request.
    std::function<std::optional<QString>()> tokenProvider;
    // Deletes the stored token when the back-end rejects it.
    std::function<void()> tokenInvalidator;
    // Runs after the token was deleted by an unaccepted-token answer, with
    // the token that the back-end rejected.
    std::function<void(QString rejectedToken)> onUnauthorized;

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }
    qint64 deadlineMs() const { return qint64(deadlineFactor) * m_timeoutMs; }
    void setAnswerCap(qint64 bytes) { m_answerCap = bytes; }
    qint64 answerCap() const { return m_answerCap; }
    QNetworkAccessManager *network() const { return m_network; }
    ClientErrorReporter *reporter() const { return m_reporter; }

    // GET with query items; the envelope's data read as T.
    template<class T>
    QCoro::Task<T> get(QString path, QueryItems query = {}, CancelToken cancel = CancelToken());
    // POST of a JSON object; the envelope's data read as T.
    template<class T>
    QCoro::Task<T> post(QString path, QJsonObject body, CancelToken cancel = CancelToken());
    // POST whose answer only has to say success; data is ignored.
    QCoro::Task<void> postVoid(QString path, QJsonObject body, CancelToken cancel = CancelToken());

    // Response bytes to payload: decode (unreadable, success without data),
    // business (non-zero code).
    template<class T>
    static T unwrap(const QByteArray &bytes);

    // The business message of an APIError when not empty, else fallback.
    static QString errorMessage(const std::exception &error, const QString &fallback);
    static QString errorMessage(std::exception_ptr error, const QString &fallback);

    // Requests built by hand (multipart uploads, DELETE requests, streams,
    // downloads): they carry "Authorization" only, check the status
    // themselves, report nothing and are not subject to the unauthorized rule.
    struct RawRequest
    {
        QByteArray method = QByteArrayLiteral("GET");
        QString path;
        QueryItems query;
        std::optional<QByteArray> body;
        QByteArray contentType;
        int timeoutSeconds = 60; // clamped to 60..500

        int timeoutMs() const;
        bool isUpload() const { return contentType.startsWith("multipart/"); }
        // See deadlineFactor.
        qint64 deadlineMs() const;
    };
    // Sends, checks the status (not 200: http), unwraps the envelope into T.
    template<class T>
    QCoro::Task<T> sendRaw(RawRequest request, CancelToken cancel = CancelToken());
    // Starts the request and hands back the live reply for streaming. The
    // caller owns it (deleteLater) and checks its status; to stop it, abort it.
    QNetworkReply *startRaw(const RawRequest &request);
    // startRaw for a long-lived answer (an event stream): sent on a network
    // manager of its own, whose connections to the host no JSON request
    // waits for, so open streams never starve the ordinary calls.
    QNetworkReply *startStream(const RawRequest &request);

    // Bounds what Qt holds of the reply's answer (its read buffer: Qt's
    // network thread stops reading while this much waits unread), for a
    // request with a body too: Qt drops a bound set before such a request
    // has started in its network thread, so it is set now, again on the next
    // turn of the event loop and when the answer's headers come.
    static void boundReadBuffer(QNetworkReply *reply, qint64 bytes);

    // The full URL of a path (one leading "/" dropped) with its query.
    QUrl resolve(const QString &path, const QueryItems &query = {}) const;
    static QString trimmedPath(const QString &path);
    static QByteArray encodeQuery(const QueryItems &query);

private:
    // Ended first: a call whose answer is being read on a worker ends as
    // cancelled when it resumes after the client went.
    Lifetime m_lifetime;

    enum class Method { Get, Post };
    using DataReader = std::function<void(const QJsonValue &)>;

    QCoro::Task<void> perform(Method method, QString path, QueryItems query, QJsonObject body, DataReader readData,
                              bool voidAnswer, CancelToken cancel);
    QCoro::Task<QByteArray> performRaw(RawRequest request, CancelToken cancel);
    void applyUnauthorizedRule(const APIError &error, const QString &path, const std::optional<QString> &sentToken);
    void report(const QString &path, int code, const QString &msg);

    // Qt 6.4 opens at most 6 HTTP/1.1 connections to one host per manager.
    // When those are busy, JSON requests spill over to further managers
    // (children of the given one), so that bounded batches ("10 at a time")
    // really run side by side.
    static constexpr int connectionsPerManager = 6;
    static constexpr int maxManagers = 4;
    struct Lane
    {
        QPointer<QNetworkAccessManager> network;
        std::shared_ptr<int> active;
    };
    Lane pickLane();
    QNetworkReply *startOn(QNetworkAccessManager *network, const RawRequest &request);
    // A further manager beside the given one: same redirect policy and proxy.
    QNetworkAccessManager *makeSiblingManager() const;

    QUrl m_baseURL;
    QUrl m_topicBaseURL;
    QPointer<QNetworkAccessManager> m_network;
    QList<Lane> m_lanes;
    QPointer<QNetworkAccessManager> m_streamNetwork;
    ClientErrorReporter *m_reporter;
    Clock *m_clock;
    int m_timeoutMs = defaultTimeoutMs;
    qint64 m_answerCap = maxAnswerBytes;
};

template<class T>
QCoro::Task<T> APIClient::get(QString path, QueryItems query, CancelToken cancel)
{
    std::optional<T> out;
    // Named first: no closure is built inside the awaited expression.
    DataReader readData = [&out](const QJsonValue &v) { out.emplace(JsonDecode<T>::decode(v)); };
    co_await perform(Method::Get, std::move(path), std::move(query), {}, std::move(readData), false, std::move(cancel));
    co_return std::move(*out);
}

template<class T>
QCoro::Task<T> APIClient::post(QString path, QJsonObject body, CancelToken cancel)
{
    std::optional<T> out;
    // Named first: no closure is built inside the awaited expression.
    DataReader readData = [&out](const QJsonValue &v) { out.emplace(JsonDecode<T>::decode(v)); };
    co_await perform(Method::Post, std::move(path), {}, std::move(body), std::move(readData), false, std::move(cancel));
    co_return std::move(*out);
}

template<class T>
T APIClient::unwrap(const QByteArray &bytes)
{
    std::optional<T> out;
    EnvelopeReading::unwrapInto(bytes, [&out](const QJsonValue &v) { out.emplace(JsonDecode<T>::decode(v)); });
    return std::move(*out);
}

template<class T>
QCoro::Task<T> APIClient::sendRaw(RawRequest request, CancelToken cancel)
{
    const QByteArray bytes = co_await performRaw(std::move(request), std::move(cancel));
    co_return unwrap<T>(bytes);
}
