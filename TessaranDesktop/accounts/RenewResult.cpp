/*
 * Reads a renewal reply field by field, with replayed falling back to false.
 */
#include "accounts/RenewResult.h"

#include "client/Json.h"

RenewResult RenewResult::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    RenewResult r;
    r.expiresAt = Json::lenientString(o, u"expires_at");
    r.replayed = Json::boolOr(o, u"replayed", false);
    return r;
}
