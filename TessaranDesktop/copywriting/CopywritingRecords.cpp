/*
 * Reads the copywriting back-end's JSON answers into plain records. Each fromJson takes the value
 * as an object and then fetches its fields by key, and the helper chosen for a field decides
 * whether it is required, optional or lenient. The two page records read their rows through the
 * row type's own fromJson.
 */
#include "copywriting/CopywritingRecords.h"

#include "client/Json.h"

OralCopy OralCopy::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    OralCopy c;
    c.id = Json::requireUInt(o, u"id");
    c.title = Json::optionalString(o, u"title");
    c.text = Json::requireString(o, u"text");
    c.type = Json::optionalInt(o, u"type");
    c.confirmedAt = Json::optionalString(o, u"confirmed_at");
    return c;
}

OralHashPage OralHashPage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    OralHashPage page;
    page.list = Json::strictList<OralCopy>(Json::requireArray(o, u"list"));
    // The number is taken as it comes, with no check against the known states, so the caller has
    // to handle other values.
    page.status = Json::requireInt(o, u"status");
    return page;
}

GenStartRes GenStartRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    GenStartRes res;
    res.hash = Json::requireString(o, u"hash");
    return res;
}

InspireAddedRes InspireAddedRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    InspireAddedRes res;
    res.id = Json::optionalUInt(o, u"id");
    return res;
}

HistoryRow HistoryRow::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    HistoryRow r;
    r.id = Json::requireUInt(o, u"id");
    r.title = Json::optionalString(o, u"title");
    // Lenient here, while OralCopy requires the same key: a history row without a text still
    // loads, with an empty one.
    r.text = Json::stringOr(o, u"text");
    r.type = Json::optionalInt(o, u"type");
    r.confirmedAt = Json::optionalString(o, u"confirmed_at");
    r.tpaId = Json::uintOr(o, u"tpa_id");
    r.nickname = Json::optionalString(o, u"nickname");
    // An absent key becomes 0, but a value of the wrong kind still fails the row, unlike the
    // lenient tpa_id above.
    r.usedTaskId = Json::optionalUInt(o, u"used_task_id").value_or(0);
    r.hasVideo = Json::optionalInt(o, u"has_video").value_or(0);
    r.platformCode = Json::optionalString(o, u"platform_code").value_or(QString());
    r.createdAt = Json::optionalString(o, u"created_at");
    r.dedupKey = Json::optionalString(o, u"dedup_key").value_or(QString());
    r.avatar = Json::optionalString(o, u"avatar");
    return r;
}

OralTextListPage OralTextListPage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    OralTextListPage page;
    page.list = Json::strictList<HistoryRow>(Json::requireArray(o, u"list"));
    // This total covers all pages, so it can be larger than the number of rows in the list.
    page.count = Json::requireInt(o, u"count");
    page.index = Json::requireInt(o, u"index");
    page.size = Json::requireInt(o, u"size");
    return page;
}
