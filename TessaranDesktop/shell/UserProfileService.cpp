/*
 * Fetches the signed-in user's profile through the API client and offers the trimming that turns a
 * blank enterprise name into none.
 */
#include "shell/UserProfileService.h"

#include "client/APIClient.h"
#include "client/Json.h"

UserProfile UserProfile::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::asObject(value);
    UserProfile profile;
    profile.enterpriseName = Json::stringOr(object, u"enterprise_name");
    return profile;
}

std::optional<QString> normalizedEnterpriseName(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // " Acme " gives "Acme"; a text of spaces alone gives none, like an absent one.
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

HTTPUserProfileService::HTTPUserProfileService(APIClient &client)
    : m_client(client)
{
}

QCoro::Task<UserProfile> HTTPUserProfileService::fetchProfile(CancelToken cancel)
{
    // The client is held by reference and must outlive this request.
    const UserProfile profile = co_await m_client.get<UserProfile>(userInfoPath, {}, cancel);
    co_return profile;
}
