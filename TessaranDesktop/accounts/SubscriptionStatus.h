#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Subscription of one account, as the back-end reports it.
struct SubscriptionStatus
{
    // 0 no subscription record, 1 active, 2 ended; any other value is judged
    // by the end day.
    qint64 status = 0;
    // End day "yyyy-MM-dd" (JSON key "expires_at").
    std::optional<QString> expiresAt;

    bool operator==(const SubscriptionStatus &) const = default;
};
