#pragma once

#include <QList>
#include <QString>

#include <optional>

class QJsonValue;

// One node of the billboard tag tree (any depth is read; the square uses two
// levels). "label" and "value" are required; "count" and "children" give 0
// and none when absent or null.
struct TagNode
{
    QString label;
    qint64 value = 0;
    qint64 count = 0;
    QList<TagNode> children;

    static TagNode fromJson(const QJsonValue &value);
    bool operator==(const TagNode &) const = default;
};

// One trending video. Every one of its seventeen keys is required and of its
// own JSON kind: a missing key, a null, a number sent as text, a fraction or
// an integer beyond 64 bits fails the whole answer.
struct SquareVideo
{
    QString itemId;       // "item_id": the platform's video id, the preview key
    QString itemTitle;    // "item_title"
    QString itemCoverUrl; // "item_cover_url"
    qint64 itemDuration = 0; // "item_duration", milliseconds
    QString nickName;     // "nick_name"
    QString avatarUrl;    // "avatar_url"
    qint64 fansCnt = 0;   // "fans_cnt"
    QString itemUrl;      // "item_url": directly playable, may be empty
    qint64 publishTime = 0; // "publish_time"
    qint64 mediaType = 0; // "media_type"
    qint64 playCnt = 0;   // "play_cnt": never shown
    qint64 likeCnt = 0;   // "like_cnt": never shown
    qint64 playCount = 0; // "play_count": the card's play count
    qint64 diggCount = 0; // "digg_count": the card's like count
    qint64 commentCount = 0; // "comment_count"
    qint64 shareCount = 0;   // "share_count"
    qint64 collectCount = 0; // "collect_count"

    static SquareVideo fromJson(const QJsonValue &value);
    bool operator==(const SquareVideo &) const = default;
};

// One page of videos: either a bare array of videos (no totals) or an object
// {"list", "total", "total_kind", "scan_exhausted"} whose keys may be absent
// or null (empty list, none).
struct SquareVideoPage
{
    QList<SquareVideo> rows;
    std::optional<qint64> total;
    std::optional<QString> totalKind; // "exact" or "scanned"
    std::optional<bool> scanExhausted;

    static SquareVideoPage fromJson(const QJsonValue &value);
    bool operator==(const SquareVideoPage &) const = default;
};

// The preview answer: "play_url" is required (it may be empty).
struct SquarePreviewRes
{
    QString playURL;

    static SquarePreviewRes fromJson(const QJsonValue &value);
    bool operator==(const SquarePreviewRes &) const = default;
};
