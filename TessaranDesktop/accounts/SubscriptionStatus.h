#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// Subscription of one account, as the back-end reports it. Read leniently:
// each key that cannot be read takes its default; only a value that is not a
// JSON object fails.
struct SubscriptionStatus
{
    // 0 no subscription record, 1 active, 2 ended; any other value is judged
    // by the end day.
    qint64 status = 0;
    // End day "yyyy-MM-dd" (JSON key "expires_at").
    std::optional<QString> expiresAt;

    static SubscriptionStatus fromJson(const QJsonValue &value);

    bool operator==(const SubscriptionStatus &) const = default;
};
