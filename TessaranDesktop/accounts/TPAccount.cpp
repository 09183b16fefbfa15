/*
 * Reads accounts and account pages from JSON, and adds two helpers for lists of accounts: one
 * gives up a list cheaply, the other looks for a platform user.
 */
#include "accounts/TPAccount.h"

#include "client/Json.h"
#include "client/OnWorker.h"

#include <algorithm>

TPAccount TPAccount::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    TPAccount a;
    a.id = Json::requireUInt(o, u"id");
    a.nickname = Json::requireString(o, u"nickname");
    a.avatar = Json::optionalString(o, u"avatar");
    a.fansCount = Json::requireInt(o, u"fans_count");
    a.status = Json::requireInt(o, u"status");
    a.videoCount = Json::requireInt(o, u"video_count");
    a.vipExpiryTime = Json::requireInt(o, u"vip_expiry_time");
    a.isVip = Json::requireBool(o, u"is_vip");
    a.childTagName = Json::optionalString(o, u"child_tag_name");
    a.secUserId = Json::optionalString(o, u"sec_user_id");
    a.personaMode = Json::optionalInt(o, u"persona_mode");
    a.personaSourceTpaId = Json::optionalUInt(o, u"persona_source_tpa_id");
    a.personaSourceNickname = Json::optionalString(o, u"persona_source_nickname");
    a.lastOutputAt = Json::optionalString(o, u"last_output_at");
    a.lastOutputTitle = Json::optionalString(o, u"last_output_title");
    a.todayOutputCount = Json::optionalInt(o, u"today_output_count");
    return a;
}

TPAccountPage TPAccountPage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    TPAccountPage page;
    page.total = Json::optionalInt(o, u"total");
    page.list = Json::strictList<TPAccount>(Json::requireArray(o, u"list"));
    return page;
}

void releaseAccounts(QList<TPAccount> accounts)
{
    constexpr qsizetype freedAtOnce = 1024;
    // The list arrives by value and is moved on, so callers should move theirs in: a copy they
    // keep shares the same data and holds the accounts in memory.
    letGoOnWorker(std::move(accounts), freedAtOnce);
}

bool rosterHoldsUser(const QList<TPAccount> &roster, const QString &userId)
{
    if (userId.isEmpty())
        return false;
    return std::any_of(roster.cbegin(), roster.cend(), [&userId](const TPAccount &account) {
        // The optional is tested before it is read, since an account may come without sec_user_id.
        // The comparison is exact, including case.
        return account.secUserId && !account.secUserId->isEmpty() && *account.secUserId == userId;
    });
}
