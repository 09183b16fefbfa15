/*
 * Turns the JSON answers of the user search and of adding an account into plain structs. Each
 * reader first takes the value as an object and then pulls its keys into a fresh struct, while the
 * search page hands its whole array to a strict list reader.
 */
#include "accounts/SearchedUser.h"

#include "client/Json.h"

SearchedUser SearchedUser::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    SearchedUser u;
    u.userId = Json::requireString(o, u"user_id");
    u.uniqueId = Json::requireString(o, u"unique_id");
    u.nickName = Json::requireString(o, u"nick_name");
    u.avatarUrl = Json::optionalString(o, u"avatar_url");
    u.fansCnt = Json::requireInt(o, u"fans_cnt");
    u.publishCnt = Json::requireInt(o, u"publish_cnt");
    return u;
}

SearchPage SearchPage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    SearchPage page;
    page.list = Json::strictList<SearchedUser>(Json::requireArray(o, u"list"));
    return page;
}

AddedAccount AddedAccount::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    AddedAccount added;
    added.platformAccountId = Json::requireUInt(o, u"platform_account_id");
    return added;
}
