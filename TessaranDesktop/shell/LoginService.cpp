/*
 * Maps the two sign-in requests onto GET calls of the API client, which is asked for the result
 * types whose fromJson functions stand here.
 */
#include "shell/LoginService.h"

#include "client/APIClient.h"
#include "client/Json.h"

QRCodeSession QRCodeSession::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    return QRCodeSession{Json::requireString(o, u"qrcode"), Json::requireString(o, u"state"),
                         Json::requireString(o, u"secret")};
}

QRPollResult QRPollResult::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    // Read as optional, unlike the session's fields, so a poll reply without a token still parses.
    return QRPollResult{Json::optionalString(o, u"status"), Json::optionalString(o, u"token")};
}

HTTPLoginService::HTTPLoginService(APIClient &client)
    : m_client(client)
{
}

QCoro::Task<QRCodeSession> HTTPLoginService::getQRCode()
{
    co_return co_await m_client.get<QRCodeSession>(qrCodePath);
}

// Taken by value: the coroutine's frame then owns both strings, whatever becomes of the caller's.
QCoro::Task<QRPollResult> HTTPLoginService::pollStatus(QString state, QString secret)
{
    QueryItems query{{QString::fromUtf8("state"), std::move(state)}, {QString::fromUtf8("secret"), std::move(secret)}};
    co_return co_await m_client.get<QRPollResult>(statusPath, std::move(query));
}
