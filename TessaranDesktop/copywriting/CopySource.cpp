/*
 * Turns square picks and pasted text into one list of hit videos, and edits the picks and the text
 * behind it. Pasted text is cut into trimmed lines, each the key of its own source, while a square
 * pick is keyed by its item id. Both kinds of key share one set when repeats are dropped and one
 * catalog when details are looked up; an unknown key gets a bare source. CopyLaunchState holds the
 * form's choices and pairs each with its own change signal.
 */
#include "copywriting/CopySource.h"

#include "client/PublishValue.h"
#include "client/Texts.h"

QString CopySource::metaLine() const
{
    QStringList parts;
    if (!author.isEmpty())
        parts.append(QStringLiteral("@") + author);
    // The optional is tested, not the number in it, so a known count of 0 is still listed.
    if (playCount)
        parts.append(compactCountText(*playCount) + QStringLiteral("播放"));
    if (diggCount)
        parts.append(compactCountText(*diggCount) + QStringLiteral("赞"));
    parts.append(origin == Origin::square ? QStringLiteral("来自爆款广场") : QStringLiteral("贴链接导入"));
    return parts.join(QStringLiteral(" · "));
}

std::optional<CopySource::Origin> CopySource::originFromText(const QString &text)
{
    if (text == QLatin1String("square"))
        return Origin::square;
    if (text == QLatin1String("pastedLink"))
        return Origin::pastedLink;
    return std::nullopt;
}

QString CopySource::originText(Origin origin)
{
    return origin == Origin::square ? QStringLiteral("square") : QStringLiteral("pastedLink");
}

CopyLaunchState::CopyLaunchState(QObject *parent)
    : QObject(parent)
{
}

void CopyLaunchState::setSelected(const QSet<quint64> &selected)
{
    writeValue(this, &CopyLaunchState::selectedChanged, m_selected, selected);
}

void CopyLaunchState::setMode(BatchMath::CopyMode mode)
{
    writeValue(this, &CopyLaunchState::modeChanged, m_mode, mode);
}

void CopyLaunchState::setPicks(const QList<CopySource> &picks)
{
    writeValue(this, &CopyLaunchState::picksChanged, m_picks, picks);
}

namespace {

bool isSpaceOrTab(QChar c)
{
    // A tab is a control character in Unicode, not a space separator, so it needs its own test. A
    // carriage return passes neither test and is therefore never trimmed.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimSpacesAndTabs(const QString &piece)
{
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && isSpaceOrTab(piece.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(piece.at(end - 1)))
        --end;
    return piece.mid(begin, end - begin);
}

// Pieces between line feeds; a line feed right after a carriage return does
// not separate (the pair is one character).
QStringList splitAtLineFeeds(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\n' || (i > 0 && text.at(i - 1) == u'\r'))
            continue;
        pieces.append(text.mid(start, i - start));
        start = i + 1;
    }
    // The rest after the last break is added even when empty, so joining the pieces with line
    // feeds gives back the exact text. An empty text gives one empty piece.
    pieces.append(text.mid(start));
    return pieces;
}

} // namespace

QStringList splitNonEmptyLines(const QString &text)
{
    QStringList lines;
    for (const QString &piece : splitAtLineFeeds(text)) {
        const QString trimmed = trimSpacesAndTabs(piece);
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

CopySource bareSquareSource(const QString &itemId, const QString &title)
{
    CopySource source;
    source.key = itemId;
    source.origin = CopySource::Origin::square;
    source.title = title;
    return source;
}

CopySource barePastedSource(const QString &line)
{
    CopySource source;
    source.key = line;
    source.origin = CopySource::Origin::pastedLink;
    source.title = line;
    return source;
}

QList<CopySource> mergeSources(const QList<CopySource> &picks, const QString &linksText, const CopySourceCatalog &catalog)
{
    // Picks go first, so they win over a pasted line with the same key. Pick keys 7, 7, 9 and the
    // lines L, 9, L give 7, 9, L.
    QSet<QString> seen;
    QList<CopySource> result;
    for (const CopySource &pick : picks) {
        if (seen.contains(pick.key))
            continue;
        seen.insert(pick.key);
        result.append(pick);
    }
    for (const QString &line : splitNonEmptyLines(linksText)) {
        if (seen.contains(line))
            continue;
        seen.insert(line);
        const auto known = catalog.constFind(line);
        result.append(known != catalog.cend() ? *known : barePastedSource(line));
    }
    return result;
}

QList<CopySource> appendBasketEntries(const QList<std::pair<QString, QString>> &items, const CopySourceCatalog &catalog,
                                      const QList<CopySource> &picks)
{
    QSet<QString> seen;
    for (const CopySource &pick : picks)
        seen.insert(pick.key);
    // The picks are taken over as they are, repeats included; only basket ids are checked. With 7
    // picked, a basket of 7, 8, 8 adds a single 8.
    QList<CopySource> result = picks;
    for (const auto &[itemId, title] : items) {
        if (seen.contains(itemId))
            continue;
        seen.insert(itemId);
        const auto known = catalog.constFind(itemId);
        result.append(known != catalog.cend() ? *known : bareSquareSource(itemId, title));
    }
    return result;
}

QString removeLinkLine(const QString &line, const QString &text)
{
    QStringList kept;
    for (const QString &piece : splitAtLineFeeds(text)) {
        // Trimming serves the comparison only; the piece is kept with its own spaces. The line
        // must come in already trimmed, as a pasted source's key is, or nothing matches.
        if (trimSpacesAndTabs(piece) != line)
            kept.append(piece);
    }
    return kept.join(u'\n');
}
