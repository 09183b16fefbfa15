#pragma once

#include "client/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

class APIClient;

// The answer of the user-info endpoint. Lenient: "enterprise_name" missing,
// null or not a text gives the empty name.
struct UserProfile
{
    QString enterpriseName; // "enterprise_name"

    static UserProfile fromJson(const QJsonValue &value);
    bool operator==(const UserProfile &) const = default;
};

// The text with white space and line breaks removed at both ends; none when
// nothing is left.
std::optional<QString> normalizedEnterpriseName(const std::optional<QString> &text);

// The signed-in user's profile. Throws APIError.
class UserProfileService
{
public:
    virtual ~UserProfileService() = default;
    virtual QCoro::Task<UserProfile> fetchProfile(CancelToken cancel = CancelToken()) = 0;
};

// GET "api/v1/user/userInfo" through the API client; failures pass through.
class HTTPUserProfileService final : public UserProfileService
{
public:
    static inline const QString userInfoPath = QStringLiteral("api/v1/user/userInfo");

    explicit HTTPUserProfileService(APIClient &client);

    QCoro::Task<UserProfile> fetchProfile(CancelToken cancel = CancelToken()) override;

private:
    APIClient &m_client;
};
