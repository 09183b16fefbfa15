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
        cursor = at + span.text->size();
    }
    if (cursor < text.size())
        runs.append({text.mid(cursor), false, std::nullopt});
    return runs;
}

QString dashboardRunsHtml(const QList<DashboardStyledRun> &runs)
{
    QString html;
    for (const DashboardStyledRun &run : runs) {
        // Line breaks stay breaks in rich text.
        const QString escaped = run.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (!run.bold) {
            html += escaped;
            continue;
        }
        html += QLatin1String("<span style=\"font-weight:700");
        if (run.color)
            html += QLatin1String(";color:") + run.color->name(QColor::HexRgb);
        html += QLatin1String("\">") + escaped + QLatin1String("</span>");
    }
    return html;
}
