#pragma once

// What the square plays: the shared player target of the video board and
// the player's test address. Until the board's player files are part of the
// tree, the same shapes are declared here (without a test address).
#if __has_include("board/VideoPlayTarget.h")
#include "board/VideoPlayTarget.h"
#else
#include <QString>
#include <QUrl>

#include <optional>

struct VideoPlayTarget
{
    QString id;
    QString title;
    QString subtitle;
    QUrl url;

    bool operator==(const VideoPlayTarget &) const = default;
};

inline std::optional<QUrl> blackHoleVideoURL()
{
    return std::nullopt;
}
#endif
