/*
 * Keeps task creations of unknown outcome in QSettings, one compact JSON string per copy id, and
 * reads them back as a hash keyed by that id. Writing and removing address an entry by its full
 * group path, while reading enters the group and works with bare child keys. An entry that fails
 * to parse is deleted during the read, so reading can change the settings too.
 */
#include "videolaunch/UnsettledCreates.h"

#include "client/Json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <optional>

namespace {

const QString kTpaId = QStringLiteral("tpa_id");
const QString kBatchId = QStringLiteral("batch_id");
const QString kLostAt = QStringLiteral("lost_at");
const QString kMessage = QStringLiteral("message");

QString keyOf(quint64 copyId)
{
    return UnsettledCreates::settingsGroup + QLatin1Char('/') + QString::number(copyId);
}

// The stored time: UTC with milliseconds and its zone ("…Z").
QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<UnsettledCreate> parse(const QString &key, const QVariant &value)
{
    bool numeric = false;
    const quint64 copyId = key.toULongLong(&numeric);
    // Only the plain decimal form is accepted: "007" parses to 7 but prints as "7" and is refused,
    // so two keys cannot stand for one copy.
    if (!numeric || copyId == 0 || QString::number(copyId) != key)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const std::optional<quint64> tpaId = Json::lenientUInt(o, kTpaId);
    const std::optional<quint64> batchId = Json::lenientUInt(o, kBatchId);
    const std::optional<QString> lostAt = Json::lenientString(o, kLostAt);
    // Without the zone mark Qt would take the text as local time and shift the moment of loss by
    // the UTC offset.
    if (!tpaId || !batchId || !lostAt || !lostAt->endsWith(QLatin1Char('Z')))
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*lostAt, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return UnsettledCreate{copyId, *tpaId, *batchId, time, Json::stringOr(o, kMessage)};
}

} // namespace

QHash<quint64, UnsettledCreate> UnsettledCreates::read(QSettings &settings)
{
    QHash<quint64, UnsettledCreate> out;
    settings.beginGroup(settingsGroup);
    const QStringList keys = settings.childKeys();
    QStringList unreadable;
    for (const QString &key : keys) {
        if (const auto create = parse(key, settings.value(key)))
            out.insert(create->copyId, *create);
        else
            unreadable.append(key);
    }
    // Has to run before endGroup, because these bare keys are relative to the group.
    for (const QString &key : std::as_const(unreadable))
        settings.remove(key);
    settings.endGroup();
    return out;
}

void UnsettledCreates::write(QSettings &settings, const UnsettledCreate &create)
{
    // The ids are cast to qint64 because QJsonValue has no unsigned 64-bit constructor.
    const QJsonObject o{
        {kTpaId, qint64(create.tpaId)},
        {kBatchId, qint64(create.batchId)},
        {kLostAt, timeText(create.lostAt)},
        {kMessage, create.message},
    };
    settings.setValue(keyOf(create.copyId), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

void UnsettledCreates::remove(QSettings &settings, quint64 copyId)
{
    settings.remove(keyOf(copyId));
}
