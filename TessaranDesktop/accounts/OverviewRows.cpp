/*
 * Turns the JSON of an overview page into typed rows. A page's fromJson requires an object with an
 * array under "list" and has its elements read by the row's own fromJson, where unreadable fields
 * fall back to defaults. Copy and bill rows pass their creation time through the strict zoned
 * parser below, while task rows use parseServerDate. A creation time that cannot be read leaves
 * the row in place with an absent date.
 */
#include "accounts/OverviewRows.h"

#include "client/DateFormat.h"
#include "client/Json.h"

#include <QRegularExpression>

std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    // Anchored at the true end: "$" would also pass a trailing line feed.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:(Z)|([+-])(\d{2}):(\d{2})))")));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };

    // The pattern checks digits alone, so a day such as 2024-02-30 gets this far and is turned
    // away here.
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    // Digits past the third are cut, not rounded, and short fractions are padded: ".5" becomes
    // "500", so 500 ms, and ".1239" becomes 123 ms.
    if (m.capturedLength(7) > 0)
        ms = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time(number(4), number(5), number(6), ms);
    // QTime rejects hours above 23, minutes and seconds above 59.
    if (!time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    // Group 8 is the "Z". When it is empty, groups 9 to 11 hold the offset: "-03:30" gives (3 * 60
    // + 30) * 60 = 12600, then -12600 seconds.
    if (m.capturedLength(8) == 0) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (m.capturedView(9) == u"-")
            offsetSeconds = -offsetSeconds;
    }
    // The result keeps the written offset instead of being converted to local time; QDateTime
    // comparisons go by the instant, so rows with different offsets still compare correctly.
    const QDateTime moment(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

namespace {

std::optional<QDateTime> internetCreatedAt(const QJsonObject &o)
{
    // A missing key, an empty text and a malformed one all end as an absent date.
    const auto text = Json::lenientString(o, u"created_at");
    if (!text || text->isEmpty())
        return std::nullopt;
    return parseInternetDateTime(*text);
}

} // namespace

OverviewCopyRow OverviewCopyRow::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    OverviewCopyRow row;
    row.createdAt = internetCreatedAt(o);
    // The time is not parsed: a non-empty text of whatever form counts as confirmed.
    const auto confirmedAt = Json::lenientString(o, u"confirmed_at");
    row.confirmed = confirmedAt && !confirmedAt->isEmpty();
    return row;
}

OverviewTaskRow OverviewTaskRow::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    OverviewTaskRow row;
    if (const auto text = Json::lenientString(o, u"created_at"))
        row.createdAt = parseServerDate(*text);
    row.tpaId = Json::uintOr(o, u"tpa_id", 0);
    row.status = Json::stringOr(o, u"status");
    row.compositeURL = Json::stringOr(o, u"composite_url");
    return row;
}

OverviewBillRow OverviewBillRow::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    OverviewBillRow row;
    row.createdAt = internetCreatedAt(o);
    // Hundredths of a credit; integer division truncates toward zero.
    row.tokens = Json::intOr(o, u"amount", 0) / 100;
    row.orderType = Json::intOr(o, u"order_type", 0);
    return row;
}

OverviewCopyPage OverviewCopyPage::fromJson(const QJsonValue &value)
{
    return {Json::strictList<OverviewCopyRow>(Json::requireArray(Json::asObject(value), u"list"))};
}

OverviewTaskPage OverviewTaskPage::fromJson(const QJsonValue &value)
{
    return {Json::strictList<OverviewTaskRow>(Json::requireArray(Json::asObject(value), u"list"))};
}

OverviewBillPage OverviewBillPage::fromJson(const QJsonValue &value)
{
    return {Json::strictList<OverviewBillRow>(Json::requireArray(Json::asObject(value), u"list"))};
}
