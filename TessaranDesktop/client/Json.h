#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>

// Shared readers for wire records. A record's `static T fromJson(const QJsonValue &)`
// reads its fields with these and throws Json::DecodeError when a field it
// requires is missing or of the wrong kind.
//
// Kinds of field:
//   require*  : missing, null or wrong kind fails the record.
//   optional* : missing or null gives none; a present value of the wrong kind fails.
//   *Or       : missing, null or wrong kind gives the default (lenient).
//   lenient*  : missing, null or wrong kind gives none (lenient optional).
// Integers are read exactly (never through a lossy double); a number with a
// fraction, or one outside the type's range, is the wrong kind. A number sent
// as text is the wrong kind.
namespace Json {

class DecodeError final : public std::exception
{
public:
    explicit DecodeError(QString what = {})
        : m_what(what.toUtf8())
    {
    }
    const char *what() const noexcept override { return m_what.isEmpty() ? "JSON decode error" : m_what.constData(); }

private:
    QByteArray m_what;
};

// The value as an object / array, or DecodeError.
QJsonObject asObject(const QJsonValue &value);
QJsonArray asArray(const QJsonValue &value);

// Exact integer readings of a single value.
std::optional<qint64> toInt64(const QJsonValue &value);
std::optional<quint64> toUInt64(const QJsonValue &value);
// true/false, or a whole number within qint64 (0 is false, any other true);
// a fraction, text or anything else is none.
std::optional<bool> toNumberOrBool(const QJsonValue &value);

QString requireString(const QJsonObject &o, QStringView key);
qint64 requireInt(const QJsonObject &o, QStringView key);
quint64 requireUInt(const QJsonObject &o, QStringView key);
double requireDouble(const QJsonObject &o, QStringView key);
bool requireBool(const QJsonObject &o, QStringView key);
bool requireNumberOrBool(const QJsonObject &o, QStringView key);
QJsonObject requireObject(const QJsonObject &o, QStringView key);
QJsonArray requireArray(const QJsonObject &o, QStringView key);

std::optional<QString> optionalString(const QJsonObject &o, QStringView key);
std::optional<qint64> optionalInt(const QJsonObject &o, QStringView key);
std::optional<quint64> optionalUInt(const QJsonObject &o, QStringView key);
std::optional<double> optionalDouble(const QJsonObject &o, QStringView key);
std::optional<bool> optionalBool(const QJsonObject &o, QStringView key);
std::optional<bool> optionalNumberOrBool(const QJsonObject &o, QStringView key);
std::optional<QJsonObject> optionalObject(const QJsonObject &o, QStringView key);
std::optional<QJsonArray> optionalArray(const QJsonObject &o, QStringView key);

QString stringOr(const QJsonObject &o, QStringView key, const QString &fallback = QString());
qint64 intOr(const QJsonObject &o, QStringView key, qint64 fallback = 0);
quint64 uintOr(const QJsonObject &o, QStringView key, quint64 fallback = 0);
double doubleOr(const QJsonObject &o, QStringView key, double fallback = 0);
bool boolOr(const QJsonObject &o, QStringView key, bool fallback = false);
bool numberOrBoolOr(const QJsonObject &o, QStringView key, bool fallback = false);

std::optional<QString> lenientString(const QJsonObject &o, QStringView key);
std::optional<qint64> lenientInt(const QJsonObject &o, QStringView key);
std::optional<quint64> lenientUInt(const QJsonObject &o, QStringView key);
std::optional<double> lenientDouble(const QJsonObject &o, QStringView key);
std::optional<bool> lenientBool(const QJsonObject &o, QStringView key);

// Every element through T::fromJson; one bad element fails the list.
template<class T>
QList<T> strictList(const QJsonArray &array)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array)
        out.append(T::fromJson(v));
    return out;
}

// Elements that fail T::fromJson are skipped.
template<class T>
QList<T> lenientList(const QJsonArray &array)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        try {
            out.append(T::fromJson(v));
        } catch (const DecodeError &) {
        }
    }
    return out;
}

// A list field with a default: missing, null, not an array, or one element
// that fails T::fromJson gives the empty list (the whole default).
template<class T>
QList<T> listOr(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return {};
    try {
        return strictList<T>(v.toArray());
    } catch (const DecodeError &) {
        return {};
    }
}

} // namespace Json

// Strict text-to-number forms (QString::toULongLong accepts spaces and signs).
// Only ASCII digits, at least one, no sign, no space: "0042" -> 42; " 42", "4a", "+4" -> none.
std::optional<quint64> parseUnsignedDigits(QStringView text);
// An optional "+" or "-", then ASCII digits and nothing else, within qint64.
std::optional<qint64> parseSignedDecimal(QStringView text);

// How a payload type is read from the envelope's data. Records provide
// `static T fromJson(const QJsonValue &)`; lists of records are read strictly.
template<class T>
struct JsonDecode
{
    static T decode(const QJsonValue &value) { return T::fromJson(value); }
};

template<class T>
struct JsonDecode<QList<T>>
{
    static QList<T> decode(const QJsonValue &value) { return Json::strictList<T>(Json::asArray(value)); }
};
