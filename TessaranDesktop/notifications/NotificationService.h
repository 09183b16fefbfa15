#pragma once

#include "client/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class APIClient;

// What a notification is about; raw values are the wire texts of "kind".
enum class NotificationKind { BatchDone, CompositeDone, TaskFailedRefunded, InsufficientBalance, SubscriptionExpired, Unknown };
// Where a notification leads; raw values are the wire texts of "link".
enum class NotificationLink { Downloads, Bill, Recharge, Renew };

namespace NotificationKinds {
QString rawValue(NotificationKind kind);
// The kind whose raw value equals text exactly; Unknown for any other text.
NotificationKind fromRaw(const QString &text);
} // namespace NotificationKinds

namespace NotificationLinks {
QString rawValue(NotificationLink link);
// The link whose raw value equals text exactly; none for the empty text and
// any other text.
std::optional<NotificationLink> fromRaw(const QString &text);
} // namespace NotificationLinks

// One in-app notification as the application holds it.
struct NotificationItem
{
    quint64 id = 0;
    NotificationKind kind = NotificationKind::Unknown;
    QString title;
    QString body;
    std::optional<NotificationLink> link;
    // The object it refers to (for a renewal, the platform account id); 0 when absent.
    quint64 refId = 0;
    bool isRead = false;
    std::optional<QDateTime> createdAt;
    // The wire text of the creation time, unchanged.
    QString createdAtRaw;

    bool operator==(const NotificationItem &) const = default;
};

// The wire records of the notification endpoints. Every field is lenient
// (missing, null or of the wrong kind gives its default) except a row's "id".
namespace NotificationWire {

struct Row
{
    quint64 id = 0;       // "id", required
    QString kind;         // "kind"
    QString title;        // "title"
    QString body;         // "body"
    QString link;         // "link"
    quint64 refId = 0;    // "ref_id"
    quint8 isRead = 0;    // "is_read": 0 unread, anything else read
    QString createdAt;    // "created_at"

    static Row fromJson(const QJsonValue &value);
};

// The list answer: one row that fails to decode empties the whole list.
struct ListEnvelope
{
    QList<Row> list;  // "list"
    qint64 count = 0; // "count": how many match on the server

    static ListEnvelope fromJson(const QJsonValue &value);
};

struct UnreadCountEnvelope
{
    qint64 unread = 0; // "unread"

    static UnreadCountEnvelope fromJson(const QJsonValue &value);
};

// The answer of read and read-all.
struct ReadEnvelope
{
    qint64 affected = 0; // "affected": rows changed
    qint64 unread = 0;   // "unread": the unread count after the change

    static ReadEnvelope fromJson(const QJsonValue &value);
    bool operator==(const ReadEnvelope &) const = default;
};

} // namespace NotificationWire

// The creation time of a row: an internet date-time with a zone (Z or a
// signed offset with a colon), with or without fractional seconds, or
// "yyyy-MM-dd HH:mm:ss" in local time; none for anything else, a date-time
// without a zone included.
std::optional<QDateTime> parseNotificationDate(const QString &text);

// A wire row as an item; no text is rewritten.
NotificationItem notificationItem(const NotificationWire::Row &row);

// One page of the list.
struct NotificationPage
{
    QList<NotificationItem> items;
    qint64 total = 0;

    bool operator==(const NotificationPage &) const = default;
};

// The user's in-app notifications. Every operation throws APIError.
class NotificationServing
{
public:
    virtual ~NotificationServing() = default;

    // Page index (1-based) of size notifications, only unread ones when asked.
    virtual QCoro::Task<NotificationPage> list(int index, int size, bool unreadOnly,
                                               CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<qint64> unreadCount(CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<NotificationWire::ReadEnvelope> markRead(quint64 id, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<NotificationWire::ReadEnvelope> readAll(CancelToken cancel = CancelToken()) = 0;
};

// The notification endpoints through the API client; failures pass through.
class HTTPNotificationService final : public NotificationServing
{
public:
    static inline const QString listPath = QStringLiteral("api/v1/notification/list");
    static inline const QString unreadCountPath = QStringLiteral("api/v1/notification/unread-count");
    static inline const QString readPath = QStringLiteral("api/v1/notification/read");
    static inline const QString readAllPath = QStringLiteral("api/v1/notification/read-all");

    explicit HTTPNotificationService(APIClient &client);

    QCoro::Task<NotificationPage> list(int index, int size, bool unreadOnly, CancelToken cancel = CancelToken()) override;
    QCoro::Task<qint64> unreadCount(CancelToken cancel = CancelToken()) override;
    QCoro::Task<NotificationWire::ReadEnvelope> markRead(quint64 id, CancelToken cancel = CancelToken()) override;
    QCoro::Task<NotificationWire::ReadEnvelope> readAll(CancelToken cancel = CancelToken()) override;

private:
    APIClient &m_client;
};
