#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Everything the home dashboard shows, already worded, counted and ordered.
// Compared field by field.
struct DashboardSnapshot
{
    // One metric card's figures.
    struct CardMetric
    {
        QString number;                      // the big figure
        QString caption;                     // the line under it
        std::optional<QString> captionAccent; // a part of caption drawn accented
        std::optional<QString> help;          // the caption's help line

        bool operator==(const CardMetric &) const = default;
    };

    enum class BatchKind { video, copy, reference };

    // One running batch ("batch.video", "batch.copy", "batch.reference").
    struct BatchRow
    {
        QString id;
        BatchKind kind = BatchKind::video;
        QString title;
        std::optional<QString> chip;
        std::optional<double> progress; // nominally 0…1
        QString stateText;
        std::optional<QString> actionTitle;

        bool operator==(const BatchRow &) const = default;
    };

    // Today's settlement line.
    struct Settle
    {
        QString text;
        std::optional<QString> accent; // a part of text drawn accented
        QString value;                 // the short figure beside it

        bool operator==(const Settle &) const = default;
    };

    enum class StuckKind { persona, avatar, prefs, subscription };

    // An account that blocks batch work.
    struct StuckRow
    {
        quint64 id = 0; // the account id
        StuckKind kind = StuckKind::persona;
        QString nickname;
        QString reason;
        QString actionTitle;

        bool operator==(const StuckRow &) const = default;
    };

    QString dateText;
    QString accountsText;
    std::optional<QString> runningText;
    CardMetric reviewCard;
    CardMetric videoCard;
    CardMetric outputCard;
    QList<BatchRow> batches;
    QString batchesEmptyText;
    Settle settle;
    QList<StuckRow> stuck;
    QString stuckCountText;
    QString stuckEmptyText;
    // Lists read only in part (their back-end announced more than was
    // read), and what the figures then cover; none when every read was whole.
    std::optional<QString> cutNotice;

    // What the dashboard shows before its first refresh: dashes everywhere.
    static const DashboardSnapshot &placeholder();

    bool operator==(const DashboardSnapshot &) const = default;
};

// Whether the dashboard has loaded once.
enum class DashboardPhase { loading, ready };
