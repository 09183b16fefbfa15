/*
 * Builds the value that a card hands to the sheets, and the figures shown or judged for its text.
 * The two count lines both go through graphemeCount and spokenSeconds, so one text gets the same
 * numbers in either. The line estimate walks the graphemes itself, since it has to see the line
 * feeds.
 */
#include "review/ReviewCardRef.h"

#include "client/Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <cmath>

ReviewCardRef cardRef(const ReviewStore::Card &card, const ReviewStore::Group &group, int index)
{
    ReviewCardRef ref;
    ref.id = card.copy.id;
    ref.title = card.copy.title.value_or(QString());
    ref.text = card.copy.text;
    ref.accountName = group.accountName;
    ref.altLabel = card.confirmed ? QStringLiteral("已确定") : QStringLiteral("备选 ") + QString::number(index + 1);
    return ref;
}

int estimatedLineCount(const QString &text, qreal width)
{
    // A width that is not a number counts one character a line; an endless
    // one puts every line on one row.
    const qreal perLineReal = std::isnan(width) ? 1 : std::trunc(width / 12);
    // A width under 12 truncates to 0 or less and is held at 1, so linesOf never divides by zero;
    // the upper bound lets an endless width convert to an integer.
    const qint64 perLine = qint64(std::clamp<qreal>(perLineReal, 1, 1e9));
    const auto linesOf = [perLine](qint64 n) { return std::max<qint64>((n + perLine - 1) / perLine, 1); };

    qint64 total = 0;
    qint64 current = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = toNextGraphemeBoundary(finder);
        if (end < 0)
            end = text.size();
        if (end - start == 1 && text.at(start) == QLatin1Char('\n')) {
            total += linesOf(current);
            current = 0;
        } else {
            ++current;
        }
        start = end;
    }
    // The last line has no line feed to close it. At width 36, three characters a line, "abcd\n"
    // gives 2 for the first line and 1 for the empty one after it: 3.
    total += linesOf(current);
    return int(std::min<qint64>(total, INT_MAX));
}

int spokenSeconds(qsizetype characters)
{
    if (characters <= 0)
        return 0;
    // Adding 6 before the division rounds up: 7 characters give 1 second, 8 give 2.
    return int(std::min<qsizetype>((characters + 6) / 7, INT_MAX));
}

QString editCountText(const QString &text)
{
    const qsizetype count = graphemeCount(text);
    return QString::number(count) + QStringLiteral(" 字 · 口播约 ") + QString::number(spokenSeconds(count))
        + QStringLiteral(" 秒");
}

QString cardLengthText(const QString &text)
{
    const qsizetype count = graphemeCount(text);
    return QString::number(count) + QStringLiteral(" 字 · 读完约 ") + QString::number(spokenSeconds(count))
        + QStringLiteral(" 秒");
}

bool canSaveEdit(bool saving, const QString &title, const QString &text)
{
    return !saving && !title.trimmed().isEmpty() && !text.trimmed().isEmpty();
}
