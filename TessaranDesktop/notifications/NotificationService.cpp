/*
 * Talks to the notification endpoints through APIClient and turns their JSON answers into typed
 * items. An answer goes through two steps: the fromJson functions fill plain wire structs that
 * still hold kind, link and creation time as text, then notificationItem maps those texts to enums
 * and a date. Only list needs the second step; the unread count and the read calls hand on what
 * the envelope holds. A kind, link or date text that isn't recognised doesn't drop its row.
 */
#include "notifications/NotificationService.h"

#include "client/APIClient.h"
#include "client/DateFormat.h"
#include "client/Json.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace NotificationKinds {

// Gives the server's text for a kind, and a null string for Unknown. The switch has no default
// label, so a compiler can warn when a new enumerator is missing here.
QString rawValue(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::BatchDone:
        return QStringLiteral("batch_done");
    case NotificationKind::CompositeDone:
        return QStringLiteral("composite_done");
    case NotificationKind::TaskFailedRefunded:
        return QStringLiteral("task_failed_refunded");
    case NotificationKind::InsufficientBalance:
        return QStringLiteral("insufficient_balance");
    case NotificationKind::SubscriptionExpired:
        return QStringLiteral("subscription_expired");
    case NotificationKind::Unknown:
        break;
    }
    return QString();
}

NotificationKind fromRaw(const QString &text)
{
    // Compares against rawValue, so each text is spelled in one place. A new kind must join this
    // list as well as the switch, or its text reads as Unknown. The match is exact and
    // case-sensitive.
    for (NotificationKind kind : {NotificationKind::BatchDone, NotificationKind::CompositeDone,
                                  NotificationKind::TaskFailedRefunded, NotificationKind::InsufficientBalance,
                                  NotificationKind::SubscriptionExpired}) {
        if (text == rawValue(kind))
            return kind;
    }
    return NotificationKind::Unknown;
}

} // namespace NotificationKinds

namespace NotificationLinks {

QString rawValue(NotificationLink link)
{
    switch (link) {
    case NotificationLink::Downloads:
        return QStringLiteral("downloads");
    case NotificationLink::Bill:
        return QStringLiteral("bill");
    case NotificationLink::Recharge:
        return QStringLiteral("recharge");
    case NotificationLink::Renew:
        return QStringLiteral("renew");
    }
    return QString();
}

// Unlike a kind, an unrecognised link has no enumerator of its own and comes back as none, the
// same as an empty text. A new link must be added both to the list below and to rawValue.
std::optional<NotificationLink> fromRaw(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (NotificationLink link :
         {NotificationLink::Downloads, NotificationLink::Bill, NotificationLink::Recharge, NotificationLink::Renew}) {
        if (text == rawValue(link))
            return link;
    }
    return std::nullopt;
}

} // namespace NotificationLinks

namespace NotificationWire {

Row Row::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    Row row;
    row.id = Json::requireUInt(o, u"id");
    row.kind = Json::stringOr(o, u"kind");
    row.title = Json::stringOr(o, u"title");
    row.body = Json::stringOr(o, u"body");
    row.link = Json::stringOr(o, u"link");
    row.refId = Json::uintOr(o, u"ref_id");
    // An 8-bit value: anything outside 0...255 is of the wrong kind.
    const quint64 isRead = Json::uintOr(o, u"is_read");
    // The range is checked before narrowing because a bare cast would wrap: 257 would become 1 and
    // pass as read. Here it becomes 0, unread.
    row.isRead = isRead <= 255 ? quint8(isRead) : 0;
    row.createdAt = Json::stringOr(o, u"created_at");
    return row;
}

ListEnvelope ListEnvelope::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    ListEnvelope envelope;
    envelope.list = Json::listOr<Row>(o, u"list");
    envelope.count = Json::intOr(o, u"count");
    return envelope;
}

UnreadCountEnvelope UnreadCountEnvelope::fromJson(const QJsonValue &value)
{
    UnreadCountEnvelope envelope;
    envelope.unread = Json::intOr(Json::asObject(value), u"unread");
    return envelope;
}

ReadEnvelope ReadEnvelope::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    ReadEnvelope envelope;
    envelope.affected = Json::intOr(o, u"affected");
    envelope.unread = Json::intOr(o, u"unread");
    return envelope;
}

} // namespace NotificationWire

std::optional<QDateTime> parseNotificationDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Full date, T, full time, optional fraction, then the zone: Qt alone
    // would also take a time without a zone (as local time) and other forms.
    static const QRegularExpression internetDate(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    if (internetDate.match(text).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        // The pattern checks only the shape, so month 13 gets past it and comes out of Qt invalid.
        // Such a text goes on to parseServerDate, like one without a zone.
        if (parsed.isValid())
            return parsed;
    }
    return parseServerDate(text);
}

NotificationItem notificationItem(const NotificationWire::Row &row)
{
    NotificationItem item;
    item.id = row.id;
    item.kind = NotificationKinds::fromRaw(row.kind);
    item.title = row.title;
    item.body = row.body;
    item.link = NotificationLinks::fromRaw(row.link);
    item.refId = row.refId;
    // Any nonzero value counts as read, not just 1.
    item.isRead = row.isRead != 0;
    item.createdAt = parseNotificationDate(row.createdAt);
    // The text is kept beside the parsed date, so it is still there when createdAt is none.
    item.createdAtRaw = row.createdAt;
    return item;
}

HTTPNotificationService::HTTPNotificationService(APIClient &client)
    : m_client(client)
{
}

QCoro::Task<NotificationPage> HTTPNotificationService::list(int index, int size, bool unreadOnly, CancelToken cancel)
{
    // Both values are raised to at least 1, so list(0, 0) asks for index 1 and size 1. There is no
    // upper limit here.
    QueryItems query{{QStringLiteral("index"), QString::number(std::max(index, 1))},
                     {QStringLiteral("size"), QString::number(std::max(size, 1))}};
    if (unreadOnly)
        query.append({QStringLiteral("only_unread"), QStringLiteral("1")});
    const NotificationWire::ListEnvelope envelope =
        co_await m_client.get<NotificationWire::ListEnvelope>(listPath, std::move(query), cancel);
    NotificationPage page;
    // The total is the count the server sent, not the number of rows in this page, so the two can
    // differ.
    page.total = envelope.count;
    page.items.reserve(envelope.list.size());
    for (const NotificationWire::Row &row : envelope.list)
        page.items.append(notificationItem(row));
    co_return page;
}

QCoro::Task<qint64> HTTPNotificationService::unreadCount(CancelToken cancel)
{
    const NotificationWire::UnreadCountEnvelope envelope =
        co_await m_client.get<NotificationWire::UnreadCountEnvelope>(unreadCountPath, {}, cancel);
    co_return envelope.unread;
}

QCoro::Task<NotificationWire::ReadEnvelope> HTTPNotificationService::markRead(quint64 id, CancelToken cancel)
{
    // QJsonValue takes a signed 64-bit integer or a double but no unsigned one, hence the two
    // branches. Casting 2^63+1 straight to qint64 would send a negative id; as a double it goes as
    // 2^63.
    QJsonObject body;
    // Exact up to 2^63-1; a larger id goes as the nearest double.
    body.insert(QStringLiteral("id"), id <= quint64(std::numeric_limits<qint64>::max()) ? QJsonValue(qint64(id))
                                                                                           : QJsonValue(double(id)));
    const NotificationWire::ReadEnvelope envelope =
        co_await m_client.post<NotificationWire::ReadEnvelope>(readPath, std::move(body), cancel);
    // The whole envelope is returned, so a caller gets the unread figure along with the affected
    // one and needs no separate unreadCount call.
    co_return envelope;
}

QCoro::Task<NotificationWire::ReadEnvelope> HTTPNotificationService::readAll(CancelToken cancel)
{
    // No id is sent, just an empty object; the answer has the same form as markRead's, so callers
    // can handle both alike.
    const NotificationWire::ReadEnvelope envelope =
        co_await m_client.post<NotificationWire::ReadEnvelope>(readAllPath, QJsonObject(), cancel);
    co_return envelope;
}
