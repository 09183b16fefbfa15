#pragma once

#include "client/APIError.h"
#include "client/Json.h"

#include <QByteArray>
#include <QJsonValue>

#include <functional>
#include <optional>

// The data type of calls whose data is ignored: reading it succeeds for any value.
struct EmptyPayload
{
    static EmptyPayload fromJson(const QJsonValue &) { return {}; }
    bool operator==(const EmptyPayload &) const = default;
};

// The raw envelope every answer is: {"code": integer, "msg": text, "data": any}.
struct RawEnvelope
{
    qint64 code = 0;
    QString msg;
    QJsonValue data; // Undefined when missing or null
    bool hasData() const { return !data.isUndefined() && !data.isNull(); }

    // None when the bytes are not a JSON object or "code" is not a signed 64-bit integer.
    static std::optional<RawEnvelope> read(const QByteArray &bytes);
};

namespace EnvelopeReading {
// Reads the envelope and, when data is present, hands it to decodeData
// (which throws Json::DecodeError on a bad payload). Throws APIError:
// decode (unreadable, bad payload, or success without data when dataRequired),
// business (non-zero code).
void unwrapInto(const QByteArray &bytes, const std::function<void(const QJsonValue &)> &decodeData, bool dataRequired = true);
} // namespace EnvelopeReading
