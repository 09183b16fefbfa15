#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// Wire records of the copywriting back-end. Read strictly (a missing required
// key, a null required value or a value of the wrong JSON kind fails the
// record and with it the whole answer), except where a field says lenient.

// One generated spoken-copy text as the back-end stored it.
struct OralCopy
{
    quint64 id = 0;                     // "id"
    std::optional<QString> title;       // "title"
    QString text;                       // "text"
    std::optional<qint64> type;         // "type", the copy kind number
    std::optional<QString> confirmedAt; // "confirmed_at", a time text, not parsed

    static OralCopy fromJson(const QJsonValue &value);
    bool operator==(const OralCopy &) const = default;
};

// The answer of a poll by hash. status 2: finished, 1: failed (credits
// returned), any other value: still writing.
struct OralHashPage
{
    QList<OralCopy> list; // "list"
    qint64 status = 0;    // "status"

    static OralHashPage fromJson(const QJsonValue &value);
    bool operator==(const OralHashPage &) const = default;
};

// The answer of a generation start. An empty hash is accepted.
struct GenStartRes
{
    QString hash; // "hash"

    static GenStartRes fromJson(const QJsonValue &value);
};

// The answer of filing an idea; an absent id or 0 is refused by the service.
struct InspireAddedRes
{
    std::optional<quint64> id; // "id"

    static InspireAddedRes fromJson(const QJsonValue &value);
};

// One copy of the copy history. "text" and "tpa_id" are lenient (a missing,
// null or wrong-kind value gives "" and 0); every other field is strict.
struct HistoryRow
{
    quint64 id = 0;                     // "id"
    std::optional<QString> title;       // "title"
    QString text;                       // "text", lenient
    std::optional<qint64> type;         // "type"
    std::optional<QString> confirmedAt; // "confirmed_at"
    quint64 tpaId = 0;                  // "tpa_id", lenient
    std::optional<QString> nickname;    // "nickname"
    quint64 usedTaskId = 0;             // "used_task_id", 0 when absent
    qint64 hasVideo = 0;                // "has_video", 0 when absent
    QString platformCode;               // "platform_code", "" when absent
    std::optional<QString> createdAt;   // "created_at"
    QString dedupKey;                   // "dedup_key", "" when absent
    std::optional<QString> avatar;      // "avatar"

    static HistoryRow fromJson(const QJsonValue &value);
    bool operator==(const HistoryRow &) const = default;
};

// The answer of the history list call. One bad row fails the page.
struct OralTextListPage
{
    QList<HistoryRow> list; // "list"
    qint64 count = 0;       // "count", rows matching over all pages
    qint64 index = 0;       // "index"
    qint64 size = 0;        // "size"

    static OralTextListPage fromJson(const QJsonValue &value);
};

// Rows of a filtered history page and the total of matching rows.
struct FilteredHistory
{
    QList<HistoryRow> rows;
    std::optional<qint64> total;

    bool operator==(const FilteredHistory &) const = default;
};

// What one generation job asks for; written into the start request's body.
struct GenRequest
{
    quint64 tpaId = 0;  // "tpa_id"
    int genType = 1;    // "gen_type": 1 at random, 3 from a source or an idea
    quint64 value = 0;  // "value": a filed idea's id, 0 none
    QString myIdea;     // "my_idea"
    QString shareLink;  // "share_link"
    QString itemId;     // "item_id"
    bool free = false;  // "free"

    bool operator==(const GenRequest &) const = default;
};
