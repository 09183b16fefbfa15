#include "client/Graphemes.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Whether position at of text lies between a high and a low surrogate.
bool insidePair(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
}

// The finder's boundary it moves to by `move`, a boundary inside a surrogate
// pair skipped.
qsizetype toGraphemeBoundary(QTextBoundaryFinder &finder, qsizetype (QTextBoundaryFinder::*move)())
{
    const QString text = finder.string();
    qsizetype at = (finder.*move)();
    while (insidePair(text, at))
        at = (finder.*move)();
    return at;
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
    return toGraphemeBoundary(finder, &QTextBoundaryFinder::toNextBoundary);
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

namespace {

// The finder's previous grapheme boundary, or -1 before the start.
qsizetype toPreviousGraphemeBoundary(QTextBoundaryFinder &finder)
{
    return toGraphemeBoundary(finder, &QTextBoundaryFinder::toPreviousBoundary);
}

// A cluster as shown: at most maxClusterUnits units, never half a pair.
QStringView shownCluster(QStringView cluster, qsizetype maxClusterUnits)
{
    if (cluster.size() <= maxClusterUnits)
        return cluster;
    return cluster.left(insidePair(cluster, maxClusterUnits) ? maxClusterUnits - 1 : maxClusterUnits);
}

enum class Walk { whole, leftOut, windowEnded };

// Walks the clusters of the window of text, from its start (fromEnd false)
// or its end, keeping at most maxCharacters shown clusters in `kept` (in
// the order walked). windowEnded: the window ended inside the text before
// the walk was done (the cluster there may go on past it and is not kept).
Walk walkClusters(const QString &window, bool whole, bool fromEnd, qsizetype maxCharacters,
                  qsizetype maxClusterUnits, QList<QStringView> &kept)
{
    kept.clear();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    if (fromEnd)
        finder.toEnd();
    qsizetype from = fromEnd ? window.size() : 0;
    bool cut = false;
    for (;;) {
        const qsizetype to = fromEnd ? toPreviousGraphemeBoundary(finder) : toNextGraphemeBoundary(finder);
        if (to < 0)
            return cut ? Walk::leftOut : Walk::whole;
        if (qsizetype(kept.size()) == maxCharacters)
            return Walk::leftOut;
        if (!whole && to == (fromEnd ? 0 : window.size())) {
            // The cluster may go on past the window. From its start, all
            // that is shown of it may lie inside already (and the unit after
            // that, to tell a pair cut in two).
            if (fromEnd || to - from <= maxClusterUnits)
                return Walk::windowEnded;
            kept.append(shownCluster(QStringView(window).mid(from), maxClusterUnits));
            return Walk::leftOut;
        }
        const QStringView cluster = fromEnd ? QStringView(window).mid(to, from - to)
                                            : QStringView(window).mid(from, to - from);
        const QStringView shown = shownCluster(cluster, maxClusterUnits);
        cut = cut || shown.size() < cluster.size();
        kept.append(shown);
        from = to;
    }
}

// shownHead and shownTail: the clusters of a head (or tail) of the text just
// long enough, grown as needed up to what maxCharacters + 1 clusters of
// maxClusterUnits units can take, so that boundaries are found only in it.
QString shownEnd(const QString &text, qsizetype maxCharacters, qsizetype maxClusterUnits, bool tail)
{
    // A cluster keeps at least a whole surrogate pair.
    maxClusterUnits = std::max<qsizetype>(maxClusterUnits, 2);
    const QChar ellipsis(0x2026);
    // No more units than characters allowed: no more characters either.
    if (text.size() <= std::min(std::max<qsizetype>(maxCharacters, 0), maxClusterUnits))
        return text;
    if (maxCharacters <= 0)
        return QString(ellipsis);
    const qsizetype most = std::min(text.size(), (maxCharacters + 1) * maxClusterUnits);
    qsizetype size = std::min(most, (maxCharacters + 1) * 2);
    QList<QStringView> kept;
    for (;;) {
        const bool whole = size == text.size();
        // Never cut inside a surrogate pair: half a scalar at its edge would
        // move the boundaries next to it.
        const qsizetype cut = whole || !insidePair(text, tail ? text.size() - size : size) ? size : size - 1;
        // Copied into a string of its own, so the finder shares it rather
        // than copying it at every boundary.
        const QString window = whole ? text : (tail ? text.right(cut) : text.left(cut));
        const Walk walk = walkClusters(window, whole, tail, maxCharacters, maxClusterUnits, kept);
        if (walk == Walk::whole)
            return text;
        if (walk == Walk::windowEnded && size < most) {
            size = std::min(most, size * 4);
            continue;
        }
        QString out;
        qsizetype units = 1;
        for (const QStringView cluster : std::as_const(kept))
            units += cluster.size();
        out.reserve(units);
        if (tail) {
            out += ellipsis;
            for (auto it = kept.crbegin(); it != kept.crend(); ++it)
                out += *it;
        } else {
            for (const QStringView cluster : std::as_const(kept))
                out += cluster;
            out += ellipsis;
        }
        return out;
    }
}

} // namespace

QString shownHead(const QString &text, qsizetype maxCharacters, qsizetype maxClusterUnits)
{
    return shownEnd(text, maxCharacters, maxClusterUnits, false);
}

QString shownTail(const QString &text, qsizetype maxCharacters, qsizetype maxClusterUnits)
{
    return shownEnd(text, maxCharacters, maxClusterUnits, true);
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
