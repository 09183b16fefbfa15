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

// Single lines of text laid out once and drawn many times: each line is
// elided to its width and shaped the first time it is drawn, then kept
// (up to `capacity` lines, the least recently drawn go first). Painted
// lists draw the same few hundred texts on every repaint; shaping them
// each time is most of a repaint's cost.
class TextLineCache
{
public:
    explicit TextLineCache(int capacity = 4096);

    // Draws `text` on one line in `rect`, vertically centred, at its left
    // or right edge (`align`), elided at the right when wider than `rect`;
    // line breaks show as spaces. Returns the width drawn.
    qreal draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
               Qt::Alignment align = Qt::AlignLeft);

    int size() const;

private:
    struct Line
    {
        QTextLayout layout;
        qreal width = 0;
        qreal height = 0;
    };

    QCache<TextLineKey, Line> m_lines;
};
