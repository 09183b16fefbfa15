/*
 * Reads one subscription from JSON, where an unreadable status falls back to 0, no record.
 */
#include "accounts/SubscriptionStatus.h"

#include "client/Json.h"

SubscriptionStatus SubscriptionStatus::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    SubscriptionStatus s;
    s.status = Json::intOr(o, u"status", 0);
    s.expiresAt = Json::lenientString(o, u"expires_at");
    return s;
}
