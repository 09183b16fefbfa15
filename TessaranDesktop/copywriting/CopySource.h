#pragma once

#include "copywriting/CopyBatchStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A hit video to replicate: picked in the trending square or pasted as a link.
struct CopySource
{
    enum class Origin { square, pastedLink };

    QString key;    // square: the item id; pasted: the trimmed link line
    Origin origin = Origin::square;
    QString title;  // pasted without facts: the line itself
    QString coverURL;
    QString author;
    std::optional<qint64> playCount;
    std::optional<qint64> diggCount;

    // "@author · 1.2万播放 · 678赞 · 来自爆款广场": author, counts when known,
    // always the origin label.
    QString metaLine() const;

    // "square" / "pastedLink"; any other text: none.
    static std::optional<Origin> originFromText(const QString &text);
    static QString originText(Origin origin);

    bool operator==(const CopySource &) const = default;
};

using CopySourceCatalog = QHash<QString, CopySource>;

// The launch form's choices, kept for the signed-in period. Main thread.
class CopyLaunchState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyLaunchState)

public:
    explicit CopyLaunchState(QObject *parent = nullptr);

    const QSet<quint64> &selected() const { return m_selected; }
    void setSelected(const QSet<quint64> &selected);
    BatchMath::CopyMode mode() const { return m_mode; }
    void setMode(BatchMath::CopyMode mode);
    const QList<CopySource> &picks() const { return m_picks; }
    void setPicks(const QList<CopySource> &picks);

Q_SIGNALS:
    void selectedChanged();
    void modeChanged();
    void picksChanged();

private:
    QSet<quint64> m_selected;
    BatchMath::CopyMode m_mode = BatchMath::CopyMode::replicate;
    QList<CopySource> m_picks;
};

// The non-blank lines of a text, trimmed of spaces and tabs, in order
// (duplicates kept). Lines end at a line feed not preceded by a carriage
// return (a CR LF pair is one character that is not a line feed).
QStringList splitNonEmptyLines(const QString &text);

// The square picks (first of each key), then the pasted lines not seen yet,
// each from the catalog when it knows the line, else a bare pasted source.
QList<CopySource> mergeSources(const QList<CopySource> &picks, const QString &linksText, const CopySourceCatalog &catalog);

// A bare square source of a basket item the catalog does not know.
CopySource bareSquareSource(const QString &itemId, const QString &title);
// A bare pasted source of a line the catalog does not know.
CopySource barePastedSource(const QString &line);

// The picks with the basket items (item id, title) appended whose id is not
// picked yet, each from the catalog when it knows the id.
QList<CopySource> appendBasketEntries(const QList<std::pair<QString, QString>> &items, const CopySourceCatalog &catalog,
                                      const QList<CopySource> &picks);

// The same for the square's basket items (anything with itemId and title).
template<class Item>
QList<CopySource> appendBasketItems(const QList<Item> &items, const CopySourceCatalog &catalog,
                                    const QList<CopySource> &picks)
{
    QList<std::pair<QString, QString>> entries;
    entries.reserve(items.size());
    for (const Item &item : items)
        entries.append({item.itemId, item.title});
    return appendBasketEntries(entries, catalog, picks);
}

// The catalog with a square source stored under each card's item id (an
// existing entry of the id replaced). Cards have itemId, title, coverURL,
// author, playCount and diggCount.
template<class Card>
CopySourceCatalog addCardsToCatalog(const QList<Card> &cards, CopySourceCatalog catalog)
{
    for (const Card &card : cards) {
        CopySource source;
        source.key = card.itemId;
        source.origin = CopySource::Origin::square;
        source.title = card.title;
        source.coverURL = card.coverURL;
        source.author = card.author;
        source.playCount = card.playCount;
        source.diggCount = card.diggCount;
        catalog.insert(card.itemId, source);
    }
    return catalog;
}

// The text without every line whose trimmed form (spaces and tabs) equals
// line; other lines, blank ones included, stay untouched.
QString removeLinkLine(const QString &line, const QString &text);
