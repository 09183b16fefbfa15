/*
 * Marks chosen words in a text in two steps: the first function cuts the text into plain and
 * marked runs, the second joins such runs again and records where the bold formats lie.
 */
#include "dashboard/DashboardSpan.h"

QList<DashboardStyledRun> dashboardSpanText(const QString &text, const QList<DashboardSpan> &spans)
{
    QList<DashboardStyledRun> runs;
    qsizetype cursor = 0;
    for (const DashboardSpan &span : spans) {
        if (!span.text || span.text->isEmpty())
            continue;
        const qsizetype at = text.indexOf(*span.text, cursor);
        if (at < 0)
            continue;
        if (at > cursor)
            runs.append({text.mid(cursor, at - cursor), false, std::nullopt});
        runs.append({*span.text, true, span.color});
        // The next search begins behind this match, so two spans "3" over "3 of 3" mark both
        // digits and give the runs "3", " of " and "3".
        cursor = at + span.text->size();
    }
    if (cursor < text.size())
        runs.append({text.mid(cursor), false, std::nullopt});
    return runs;
}

DashboardRunsText dashboardRunsText(const QList<DashboardStyledRun> &runs)
{
    DashboardRunsText shown;
    for (const DashboardStyledRun &run : runs) {
        if (run.bold && !run.text.isEmpty()) {
            QTextLayout::FormatRange range;
            // Taken before the run is appended, so it is the offset of the run's first character.
            range.start = int(shown.text.size());
            range.length = int(run.text.size());
            range.format.setFontWeight(QFont::Bold);
            if (run.color)
                range.format.setForeground(*run.color);
            shown.formats.append(range);
        }
        shown.text += run.text;
    }
    return shown;
}
