#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// What is known about one managed account's generation set-up: its digital
// human and its reference mode. Compared field by field.
struct DashboardAccountFacts
{
    quint64 avatarId = 0;              // the account's digital human; 0 when none
    std::optional<qint64> avatarStatus; // that avatar's status; 4 = ready
    QString refMode;                   // "video" or "scene"; empty when none is set

    // avatarId not 0, avatarStatus 4 and refMode not empty.
    bool isComplete() const { return avatarId != 0 && avatarStatus == 4 && !refMode.isEmpty(); }

    bool operator==(const DashboardAccountFacts &) const = default;
};
