#pragma once

#include "outputs/DownloadState.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// The two lists of the output screen.
enum class OutputTab { Today, All };

namespace OutputTabs {
// "today", "all".
QString rawValue(OutputTab tab);
} // namespace OutputTabs

// One finished video ("成片"), identified by its task id.
struct OutputItem
{
    QString taskId;
    std::optional<QString> accountName; // none when the nickname is empty
    QString title;
    qint64 seconds = 0;           // the status's actual length when known, else the estimate
    qint64 costSettled = 0;       // from the cached status; 0 without one
    QString compositeURL;         // never empty in the list
    QString finishedAtText;       // "今天 14:05 合成", ...
    DownloadState download;       // the download manager's state, idle without one
    QString thumbnailURL;
    QString scriptText;           // from the cached status; empty without one
    std::optional<QDateTime> finishedAt;
    qint64 costRegenerateTotal = 0; // from the cached status; 0 without one
    std::optional<QString> avatar;

    bool operator==(const OutputItem &) const = default;
};
