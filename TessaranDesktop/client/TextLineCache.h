#pragma once

#include "client/Graphemes.h"

#include <QCache>
#include <QFont>
#include <QRectF>
#include <QTextLayout>
#include <QString>

class QPainter;

// A line of text as painted lists keep it: the text, its font and the room
// it is drawn in (in 1/64 px, so widths that round to the same room share an
// entry; 0 where the room does not matter).
struct TextLineKey
{
    QString text;
    QFont font;
    qint64 room = 0;

    static qint64 roomOf(qreal width);
    bool operator==(const TextLineKey &other) const
    {
        return room == other.room && text == other.text && font == other.font;
    }
    friend size_t qHash(const TextLineKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.text, key.font, key.room);
    }
};

// The texts of painted lists and cards, laid out once and drawn many times:
// each line is elided to its width and shaped the first time it is drawn,
// then kept (the least recently drawn go first). Painted lists draw the same
// few hundred texts on every repaint; shaping them each time is most of a
// repaint's cost. Every text drawn is reported to PaintedText's watcher, so
// tests can check where painted texts land.
//
// What is kept is bounded in bytes, whatever the texts' length: a line keeps
// only what its room can ever show (the text cut by shownHead to
// charactersFitting, as its key and as what it lays out), never the text it
// was drawn from; wrapped lines likewise (PaintedText::wrappedHead); an
// advance keeps its text, and texts longer than a line can show are measured
// each time rather than kept. Each entry is counted (`bytes`) at what it
// takes, and at least its kind's allowance: the lines hold at most
// `capacity` x kLineBytes bytes (so no more than `capacity` lines), the
// wrapped texts a quarter of that, the advances a quarter as many
// kAdvanceBytes; a single entry larger than its kind's share is kept alone.
class TextLineCache
{
public:
    // What a kept line is allowed on average, and a kept advance.
    static constexpr qsizetype kLineBytes = 2048;
    static constexpr qsizetype kAdvanceBytes = 256;
    // The longest text (in UTF-16 units) whose advance is kept: what a line
    // can ever show (kMaxLineCharacters), twice over.
    static constexpr qsizetype kMaxAdvanceUnits = 2 * kMaxLineCharacters;

    // Keeps at most `capacity` lines (capacity x kLineBytes bytes of them),
    // a quarter as many wrapped texts and advances.
    explicit TextLineCache(int capacity = 4096);

    // Draws `text` on one line in `rect`, vertically centred, at its left
    // or right edge (`align`), elided at the right when wider than `rect`;
    // line breaks show as spaces. Returns the width drawn.
    qreal draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
               Qt::Alignment align = Qt::AlignLeft);

    // Draws `text` wrapped within `rect`'s width on at most `maxLines` lines
    // (PaintedText::wrappedLines), from the top of `rect`, `lineSpacing`
    // between lines. Returns the height drawn.
    qreal drawWrapped(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, int maxLines,
                      qreal lineSpacing = 0, Qt::Alignment align = Qt::AlignLeft);
    // The lines drawWrapped draws at that width.
    QStringList wrapped(const QString &text, const QFont &font, qreal width, int maxLines);
    // The height of `lines` lines of `font` with `lineSpacing` between them.
    static qreal linesHeight(const QFont &font, int lines, qreal lineSpacing = 0);
    // The advance of `text` in `font` (QFontMetricsF::horizontalAdvance),
    // measured once: a painted row that lays its parts out by their widths
    // would shape the same texts on every repaint.
    qreal advance(const QString &text, const QFont &font);

    // Lines kept.
    int size() const;
    // The bytes the kept lines, wrapped texts and advances take, as the
    // cache counts them: each entry its texts, its laid-out glyphs and its
    // bookkeeping, and at least its kind's allowance.
    qsizetype bytes() const;

private:
    struct Line
    {
        QTextLayout layout;
        qreal width = 0;
        qreal height = 0;
        // Part of the text is not shown and no "…" says so.
        bool cut = false;
    };

    Line &line(const QString &text, const QFont &font, qreal room);
    qreal drawLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, Qt::Alignment align,
                   bool reported);

    QCache<TextLineKey, Line> m_lines;
    // Wrapped texts: the key's room carries the line count in its low bits.
    QCache<TextLineKey, QStringList> m_blocks;
    QCache<TextLineKey, qreal> m_advances;
};

// The most characters a line `room` pixels wide in `font` can show: as many
// as fit at the narrowest advance a printing character takes (a tenth of
// the font's height), and one. A text is cut to this many characters
// (shownHead) before it is elided or laid out to the room, so the cost
// follows the room, not the text.
qsizetype charactersFitting(const QFont &font, qreal room);

// One line of text cut to fit its room, kept between paints, for a widget
// that draws a line of its own (a button's title, a picker's choice, a
// label): the text is first cut to what a line can ever show
// (kMaxLineCharacters: its head, its tail for a line elided at its start),
// then to what its room can show (charactersFitting) and elided to the room;
// each is made again only when the text, the font or the room changes, so
// neither a repaint nor a text of any length costs more than the room's
// worth of it.
class ElidedLine
{
public:
    explicit ElidedLine(Qt::TextElideMode mode = Qt::ElideRight);

    // text as a line `room` pixels wide in `font` shows it.
    const QString &elided(const QString &text, const QFont &font, int room);
    // text cut to what a line can ever show.
    const QString &bounded(const QString &text);

private:
    // text cut to at most `characters` characters at the end the mode keeps.
    QString cut(const QString &text, qsizetype characters) const;

    Qt::TextElideMode m_mode;
    QString m_text;
    QString m_bounded;
    bool m_hasText = false;
    QFont m_font;
    int m_room = -1;
    QString m_elided;
};
