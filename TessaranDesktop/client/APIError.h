#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>

// The one error type every service operation throws.
class APIError final : public std::exception
{
public:
    enum class Kind { Http, Business, Network, Decode, Cancelled };

    static APIError http(int status);
    static APIError business(qint64 code, const QString &msg);
    // description has every URL query removed; networkError is Qt's code and
    // timedOut says whether the transfer timeout (not a cancellation) ended it.
    static APIError network(const QString &description,
                            QNetworkReply::NetworkError networkError = QNetworkReply::UnknownNetworkError,
                            bool timedOut = false);
    static APIError decode();
    // The operation was stopped on purpose (its token was cancelled, its
    // owner went away): never reported, never shown as an error text.
    static APIError cancelled();

    Kind kind() const { return m_kind; }
    bool isHttp() const { return m_kind == Kind::Http; }
    bool isBusiness() const { return m_kind == Kind::Business; }
    bool isNetwork() const { return m_kind == Kind::Network; }
    bool isDecode() const { return m_kind == Kind::Decode; }
    bool isCancelled() const { return m_kind == Kind::Cancelled; }

    int status() const { return m_status; }             // Http
    qint64 code() const { return m_code; }              // Business
    const QString &msg() const { return m_msg; }        // Business
    const QString &description() const { return m_msg; } // Network
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    bool timedOut() const { return m_timedOut; }

    // Equality compares the case and its contents (code and msg for business,
    // status for http, description for network).
    bool operator==(const APIError &other) const;

    const char *what() const noexcept override;

private:
    APIError() = default;

    Kind m_kind = Kind::Decode;
    int m_status = 0;
    qint64 m_code = 0;
    QString m_msg;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    bool m_timedOut = false;
    mutable QByteArray m_what;
};

// Removes the query (and fragment) of every URL found in a text, so that a
// transport error text can be logged or reported without its secrets.
QString stripURLQueries(const QString &text);

// True when error holds APIError::cancelled().
bool isCancellation(const std::exception_ptr &error);
bool isCancellation(const std::exception &error);
// What a failed request tells of what the back-end did with it. The one
// judgement of every request that may spend credits:
enum class RequestFailure {
    // The back-end answered with its refusal (a business code): not done.
    Refused,
    // Nothing left the machine: the connection was refused, the host (or
    // proxy) was not found, the TLS handshake failed, there was no address
    // to send to. Not done; the plain
    // error and retry.
    NeverSent,
    // Anything else once sent: an HTTP status, a dropped or cut connection,
    // an answer that does not read, a deadline, a cancellation, an error
    // that is not the API's. It may have been done, and charged.
    Lost,
};
RequestFailure classifyFailure(const std::exception_ptr &error);
// True when classifyFailure(error) is Lost. False for none.
bool isAnswerLost(const std::exception_ptr &error);
