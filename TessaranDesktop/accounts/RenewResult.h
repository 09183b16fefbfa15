#pragma once

#include <QString>

#include <optional>

class QJsonValue;

// The answer of one renewal request. Read leniently.
struct RenewResult
{
    std::optional<QString> expiresAt; // "expires_at", the new end day "yyyy-MM-dd"
    bool replayed = false;            // "replayed": the request id was processed before

    static RenewResult fromJson(const QJsonValue &value);

    bool operator==(const RenewResult &) const = default;
};
