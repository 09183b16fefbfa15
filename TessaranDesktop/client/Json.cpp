/*
 * Turns Qt JSON values into typed C++ values at three levels of strictness. The require functions
 * throw DecodeError when a field is missing or of the wrong kind; the optional ones return nothing
 * for a missing or null field but still throw on a wrong kind; the lenient ones and those ending
 * in Or never throw for either, and treat a wrong kind like a missing field. Integers in all of
 * them pass through toInt64() or toUInt64(), so the range rules are kept there. The two parsers at
 * the end read decimal text and do not depend on the JSON part.
 */
#include "client/Json.h"

#include <QVariant>

#include <cmath>
#include <limits>

namespace Json {

namespace {

// Builds messages such as: field "id": required integer. It never returns, which lets callers
// dereference their optional right after the check.
[[noreturn]] void fail(QStringView key, const char *what)
{
    throw DecodeError(QStringLiteral("field \"%1\": %2").arg(key, QLatin1String(what)));
}

// QJsonObject::value() gives Undefined for a key that is not there, so a missing field and an
// explicit null are treated alike.
bool absent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

} // namespace

QJsonObject asObject(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError(QStringLiteral("expected an object"));
    return value.toObject();
}

QJsonArray asArray(const QJsonValue &value)
{
    if (!value.isArray())
        throw DecodeError(QStringLiteral("expected an array"));
    return value.toArray();
}

// Gives a whole number only when it is held exactly; text, booleans, fractions and values out of
// range give nothing.
std::optional<qint64> toInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The variant keeps an integer stored as such in full. Through a double, 9007199254740993
    // would become 9007199254740992.
    const QVariant var = value.toVariant();
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    if (var.typeId() == QMetaType::ULongLong) {
        const quint64 u = var.toULongLong();
        // Above 9223372036854775807 the cast below would come out negative.
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    const double d = value.toDouble();
    // A whole double within the range that a double holds exactly.
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    // 3.0 passes and 2.5 does not. The limit also keeps the cast below defined, since converting a
    // double outside the range of qint64 is undefined behaviour.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > exactLimit)
        return std::nullopt;
    return qint64(d);
}

std::optional<quint64> toUInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant var = value.toVariant();
    if (var.typeId() == QMetaType::ULongLong)
        return var.toULongLong();
    // Everything else takes the signed path, so a number that comes as a double is held to 2^53
    // here too, and -1 gives nothing.
    const auto signedValue = toInt64(value);
    if (!signedValue || *signedValue < 0)
        return std::nullopt;
    return quint64(*signedValue);
}

// true and 1 give true, 0 gives false, and any other whole number, -1 included, gives true. The
// text "true" gives nothing.
std::optional<bool> toNumberOrBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    // Only a whole number within qint64 counts: 2.5 is neither a number nor
    // a flag here.
    if (const auto number = toInt64(value))
        return *number != 0;
    return std::nullopt;
}

// Empty text passes; null and a missing field both throw.
QString requireString(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        fail(key, "required text");
    return v.toString();
}

qint64 requireInt(const QJsonObject &o, QStringView key)
{
    // A missing field, a wrong kind and a number out of range all come back empty here and throw
    // the same message.
    const auto r = toInt64(o.value(key));
    if (!r)
        fail(key, "required integer");
    return *r;
}

quint64 requireUInt(const QJsonObject &o, QStringView key)
{
    const auto r = toUInt64(o.value(key));
    if (!r)
        fail(key, "required unsigned integer");
    return *r;
}

// Fractions are accepted, and whole numbers beyond 2^53 may be rounded, unlike with requireInt().
double requireDouble(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        fail(key, "required number");
    return v.toDouble();
}

// Strictly a JSON boolean: 0 and 1 throw here, while requireNumberOrBool() takes them.
bool requireBool(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        fail(key, "required boolean");
    return v.toBool();
}

bool requireNumberOrBool(const QJsonObject &o, QStringView key)
{
    const auto r = toNumberOrBool(o.value(key));
    if (!r)
        fail(key, "required number or boolean");
    return *r;
}

QJsonObject requireObject(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        fail(key, "required object");
    return v.toObject();
}

QJsonArray requireArray(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        fail(key, "required array");
    return v.toArray();
}

std::optional<QString> optionalString(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        fail(key, "text");
    return v.toString();
}

std::optional<qint64> optionalInt(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    // Tested before the conversion, because toInt64() returns nothing both for an absent field and
    // for a wrong one, and only the second may throw.
    if (absent(v))
        return std::nullopt;
    const auto r = toInt64(v);
    if (!r)
        fail(key, "integer");
    return r;
}

std::optional<quint64> optionalUInt(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    const auto r = toUInt64(v);
    if (!r)
        fail(key, "unsigned integer");
    return r;
}

std::optional<double> optionalDouble(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isDouble())
        fail(key, "number");
    return v.toDouble();
}

std::optional<bool> optionalBool(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isBool())
        fail(key, "boolean");
    return v.toBool();
}

std::optional<bool> optionalNumberOrBool(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    // With absence ruled out above, an empty result can only mean a wrong kind, such as text or
    // 2.5.
    const auto r = toNumberOrBool(v);
    if (!r)
        fail(key, "number or boolean");
    return r;
}

std::optional<QJsonObject> optionalObject(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isObject())
        fail(key, "object");
    return v.toObject();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isArray())
        fail(key, "array");
    return v.toArray();
}

// The fallback stands in for a missing, null or non-text field; empty text that is present is
// returned as it is.
QString stringOr(const QJsonObject &o, QStringView key, const QString &fallback)
{
    return lenientString(o, key).value_or(fallback);
}

qint64 intOr(const QJsonObject &o, QStringView key, qint64 fallback)
{
    // A field holding 2.5 or "7" yields the fallback as well, since toInt64() refuses both.
    return lenientInt(o, key).value_or(fallback);
}

quint64 uintOr(const QJsonObject &o, QStringView key, quint64 fallback)
{
    return lenientUInt(o, key).value_or(fallback);
}

double doubleOr(const QJsonObject &o, QStringView key, double fallback)
{
    return lenientDouble(o, key).value_or(fallback);
}

bool boolOr(const QJsonObject &o, QStringView key, bool fallback)
{
    return lenientBool(o, key).value_or(fallback);
}

bool numberOrBoolOr(const QJsonObject &o, QStringView key, bool fallback)
{
    return toNumberOrBool(o.value(key)).value_or(fallback);
}

std::optional<QString> lenientString(const QJsonObject &o, QStringView key)
{
    // A missing field reads as Undefined, which is not a string, so no separate test for absence
    // is needed.
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> lenientInt(const QJsonObject &o, QStringView key)
{
    return toInt64(o.value(key));
}

std::optional<quint64> lenientUInt(const QJsonObject &o, QStringView key)
{
    return toUInt64(o.value(key));
}

std::optional<double> lenientDouble(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> lenientBool(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

} // namespace Json

// Accepts ASCII digits alone: a sign, a space or a digit of another script makes the whole text
// fail. Leading zeros are allowed, so "007" gives 7.
std::optional<quint64> parseUnsignedDigits(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tested before multiplying, as unsigned arithmetic would wrap silently. With value at
        // 1844674407370955161, a digit 5 still fits and gives the largest quint64, while 6 is
        // refused.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Takes one optional sign and then digits. A sign alone fails, as no digits are left, and so does
// "+-5".
std::optional<qint64> parseSignedDecimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    QStringView digits = text;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        digits = text.mid(1);
    }
    const auto magnitude = parseUnsignedDigits(digits);
    if (!magnitude)
        return std::nullopt;
    constexpr quint64 maxPositive = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        // The negative side reaches one further than the positive: -9223372036854775808 is valid,
        // +9223372036854775808 is not.
        if (*magnitude > maxPositive + 1)
            return std::nullopt;
        // The lowest value is returned directly, because its magnitude does not fit in a qint64
        // that could then be negated.
        return *magnitude == maxPositive + 1 ? std::numeric_limits<qint64>::min() : -qint64(*magnitude);
    }
    if (*magnitude > maxPositive)
        return std::nullopt;
    return qint64(*magnitude);
}
