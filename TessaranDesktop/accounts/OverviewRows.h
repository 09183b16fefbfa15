#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// Rows of the three lists the monthly overview pages through, reduced to
// what it counts. Each row is read leniently (a key that cannot be read takes
// its default); a row that is not a JSON object fails its page.

// One copy of the account's copy list.
struct OverviewCopyRow
{
    // "created_at": an ISO 8601 internet date-time with or without fractional
    // seconds and with a zone ("Z" or "+08:00"); anything else is absent.
    std::optional<QDateTime> createdAt;
    bool confirmed = false; // "confirmed_at" present as a non-empty text

    static OverviewCopyRow fromJson(const QJsonValue &value);

    bool operator==(const OverviewCopyRow &) const = default;
};

// One video task of the task list (all the user's accounts).
struct OverviewTaskRow
{
    std::optional<QDateTime> createdAt; // "created_at", "yyyy-MM-dd HH:mm:ss" local time
    quint64 tpaId = 0;                  // "tpa_id"
    QString status;                     // "status"; "settled" is a finished video
    QString compositeURL;               // "composite_url"

    static OverviewTaskRow fromJson(const QJsonValue &value);

    bool operator==(const OverviewTaskRow &) const = default;
};

// One bill record of the account.
struct OverviewBillRow
{
    std::optional<QDateTime> createdAt; // "created_at", read as for copy rows
    qint64 tokens = 0;                  // "amount" / 100, truncated toward zero
    qint64 orderType = 0;               // "order_type"

    static OverviewBillRow fromJson(const QJsonValue &value);

    bool operator==(const OverviewBillRow &) const = default;
};

// The pages: "list" is required; only the rows are lenient.
struct OverviewCopyPage
{
    QList<OverviewCopyRow> list;
    static OverviewCopyPage fromJson(const QJsonValue &value);
};

struct OverviewTaskPage
{
    QList<OverviewTaskRow> list;
    static OverviewTaskPage fromJson(const QJsonValue &value);
};

struct OverviewBillPage
{
    QList<OverviewBillRow> list;
    static OverviewBillPage fromJson(const QJsonValue &value);
};

// An ISO 8601 internet date-time: "yyyy-MM-ddTHH:mm:ss", optionally a
// fraction of 1 to 9 digits, then "Z" or a signed "HH:MM" offset. None for
// any other form (no zone, a space for the "T", an offset without colon).
std::optional<QDateTime> parseInternetDateTime(const QString &text);
