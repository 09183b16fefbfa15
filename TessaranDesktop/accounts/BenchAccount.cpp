/*
 * Reads benchmark accounts and their list page from JSON, with id, nickname and list as required
 * keys and the rest as optional ones.
 */
#include "accounts/BenchAccount.h"

#include "client/Json.h"

BenchAccount BenchAccount::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    BenchAccount b;
    b.id = Json::requireUInt(o, u"id");
    b.nickname = Json::requireString(o, u"nickname");
    b.avatar = Json::optionalString(o, u"avatar");
    b.fansCount = Json::optionalInt(o, u"fans_count");
    // Left empty rather than set to a default, because listedNotFailed in BenchLosses.cpp treats a
    // missing state as no proof.
    b.benchStatus = Json::optionalInt(o, u"bench_status");
    b.childTagName = Json::optionalString(o, u"child_tag_name");
    b.secUserId = Json::optionalString(o, u"sec_user_id");
    b.benchRefunded = Json::optionalBool(o, u"bench_refunded");
    return b;
}

BenchPage BenchPage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    BenchPage page;
    page.list = Json::strictList<BenchAccount>(Json::requireArray(o, u"list"));
    page.benchFree = Json::optionalBool(o, u"bench_free");
    return page;
}
