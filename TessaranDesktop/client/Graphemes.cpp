#include "client/Graphemes.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace {

// Whether position at of text lies between a high and a low surrogate.
bool insidePair(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
}

// Position after the n-th grapheme boundary (n >= 1), or -1 when the text
// has fewer than n clusters.
qsizetype endOfCluster(QTextBoundaryFinder &finder, qsizetype n)
{
    qsizetype seen = 0;
    while (toNextGraphemeBoundary(finder) != -1) {
        if (++seen == n)
            return finder.position();
    }
    return -1;
}

} // namespace

qsizetype toNextGraphemeBoundary(QTextBoundaryFinder &finder)
{
    const QString text = finder.string();
    qsizetype at = finder.toNextBoundary();
    while (insidePair(text, at))
        at = finder.toNextBoundary();
    return at;
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (toNextGraphemeBoundary(finder) != -1)
        ++count;
    return count;
}

QString leftGraphemes(const QString &text, qsizetype n)
{
    if (n <= 0 || text.isEmpty())
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = endOfCluster(finder, n);
    return end < 0 ? text : text.left(end);
}

qsizetype scalarCount(const QString &text)
{
    return text.toUcs4().size();
}

QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    if (maxBytes <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype used = 0;
    qsizetype start = 0;
    while (toNextGraphemeBoundary(finder) != -1) {
        const qsizetype end = finder.position();
        const qsizetype size = QStringView(text).mid(start, end - start).toUtf8().size();
        if (used + size > maxBytes)
            break;
        used += size;
        kept = end;
        start = end;
    }
    return text.left(kept);
}
