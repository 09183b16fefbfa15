#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

class APIClient;

// A new QR sign-in session. All three fields are required strings.
struct QRCodeSession
{
    QString qrcode; // base64 PNG of the code to scan, no data-URL prefix
    QString state;  // handed back unchanged with every poll
    QString secret; // handed back unchanged with every poll

    static QRCodeSession fromJson(const QJsonValue &value);
    bool operator==(const QRCodeSession &) const = default;
};

// The state of a QR sign-in session. Both fields may be missing or null.
struct QRPollResult
{
    std::optional<QString> status; // "pending", "scanned", "complete", or anything else
    std::optional<QString> token;  // sent with "complete"

    static QRPollResult fromJson(const QJsonValue &value);
    bool operator==(const QRPollResult &) const = default;
};

// The back-end side of the QR sign-in. Both operations throw APIError; an
// expired session is APIError::business with code 4008.
class LoginService
{
public:
    static constexpr qint64 expiredCode = 4008;

    virtual ~LoginService() = default;
    virtual QCoro::Task<QRCodeSession> getQRCode() = 0;
    virtual QCoro::Task<QRPollResult> pollStatus(QString state, QString secret) = 0;
};

// The sign-in endpoints through the API client. Neither path is subject to
// the client's unaccepted-token rule.
class HTTPLoginService final : public LoginService
{
public:
    static inline const QString qrCodePath = QStringLiteral("api/v1/getQRCode");
    static inline const QString statusPath = QStringLiteral("api/v1/getQRCodeStatus");

    explicit HTTPLoginService(APIClient &client);

    QCoro::Task<QRCodeSession> getQRCode() override;
    QCoro::Task<QRPollResult> pollStatus(QString state, QString secret) override;

private:
    APIClient &m_client;
};
