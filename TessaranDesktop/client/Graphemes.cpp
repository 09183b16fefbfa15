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

QString leftGraphemes(const QString &text, qsizetype n, qsizetype maxClusterUnits)
{
    if (n <= 0 || text.isEmpty())
        return QString();
    if (text.size() <= maxClusterUnits)
        return leftGraphemes(text, n);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    QString out;
    qsizetype start = 0;
    for (qsizetype seen = 0; seen < n; ++seen) {
        const qsizetype end = toNextGraphemeBoundary(finder);
        if (end < 0)
            break;
        const QStringView cluster = QStringView(text).mid(start, end - start);
        if (cluster.size() <= maxClusterUnits)
            out += cluster;
        else
            out += cluster.left(insidePair(cluster, maxClusterUnits) ? maxClusterUnits - 1 : maxClusterUnits);
        start = end;
    }
    return out;
}

QString leftWholeScalars(const QString &text, qsizetype units)
{
    if (units >= text.size())
        return text;
    if (units <= 0)
        return QString();
    return text.left(insidePair(text, units) ? units - 1 : units);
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
