#pragma once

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
// then kept (up to `capacity` lines, the least recently drawn go first).
// Painted lists draw the same few hundred texts on every repaint; shaping
// them each time is most of a repaint's cost. Every text drawn is reported
// to PaintedText's watcher, so tests can check where painted texts land.
class TextLineCache
{
public:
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

    int size() const;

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
};
