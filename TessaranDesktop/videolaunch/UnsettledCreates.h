#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QtGlobal>

class QSettings;

// A task creation whose answer never came (lost on the way, or still on the
// wire when its signed-in period ended): the copy it was for, its account and
// batch (0: none), when the answer was lost and the text shown for it. The
// back-end may have made the task and charged for it, so the copy is not
// offered again until evidence settles it or the user releases it.
struct UnsettledCreate
{
    quint64 copyId = 0;
    quint64 tpaId = 0;
    quint64 batchId = 0;
    QDateTime lostAt;
    QString message;

    bool operator==(const UnsettledCreate &) const = default;
};

// The unsettled creations kept in the user's settings, one key per copy in
// the group "video.launch.unsettled", so that the next signed-in period
// settles them before it offers their copies. Writes go straight to the
// settings object (written back by QSettings); an unreadable entry is dropped
// when read.
namespace UnsettledCreates {
inline const QString settingsGroup = QStringLiteral("video.launch.unsettled");

QHash<quint64, UnsettledCreate> read(QSettings &settings);
void write(QSettings &settings, const UnsettledCreate &create);
void remove(QSettings &settings, quint64 copyId);
} // namespace UnsettledCreates
