#include "shell/UserProfileService.h"

#include "client/APIClient.h"
#include "client/Json.h"
#include "client/LaunchArgs.h"
#include "scripted/MockUserProfileService.h"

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
    const QString path = userInfoPath;
    const QueryItems noQuery;
    co_return co_await m_client.get<UserProfile>(path, noQuery, cancel);
}

std::shared_ptr<UserProfileService> makeUserProfileService()
{
    if (isMockLoginRun()) {
        const bool noEnterprise = hasLaunchFlag(QStringLiteral("-uiTestNoEnterprise"));
        return std::make_shared<MockUserProfileService>(noEnterprise ? QString() : MockUserProfileService::sampleName());
    }
    return std::make_shared<HTTPUserProfileService>(APIClient::shared());
}
