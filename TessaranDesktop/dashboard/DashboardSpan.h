#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>

// A run to mark in a text: its text (absent or empty marks nothing) and its
// colour (absent: the surrounding colour).
struct DashboardSpan
{
    std::optional<QString> text;
    std::optional<QColor> color;
};

// One piece of a styled text: plain, or marked bold in an optional colour.
struct DashboardStyledRun
{
    QString text;
    bool bold = false;
    std::optional<QColor> color;

    bool operator==(const DashboardStyledRun &) const = default;
};

// The text cut into plain pieces and marked runs: each span in list order
// marks the first occurrence of its text at or after the end of the previous
// match (case-sensitive); a span not found is skipped. Adjacent pieces are
// never merged, empty plain pieces are left out.
QList<DashboardStyledRun> dashboardSpanText(const QString &text, const QList<DashboardSpan> &spans);

// The runs as one text with a format over each marked run (bold, in its
// colour when it has one), for WrappedLabel::setRuns: the text is shown as
// it is, never read as markup.
struct DashboardRunsText
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
};
DashboardRunsText dashboardRunsText(const QList<DashboardStyledRun> &runs);
