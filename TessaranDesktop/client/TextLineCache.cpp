#include "client/TextLineCache.h"

#include "client/Graphemes.h"
#include "client/PaintedText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

TextLineCache::TextLineCache(int capacity)
    : m_lines(std::max(1, capacity))
    , m_blocks(std::max(1, capacity / 4))
    , m_advances(std::max(1, capacity / 4))
{
}

qreal TextLineCache::advance(const QString &text, const QFont &font)
{
    TextLineKey key{text, font, 0};
    if (const qreal *kept = m_advances.object(key))
        return *kept;
    const qreal measured = QFontMetricsF(font).horizontalAdvance(text);
    m_advances.insert(std::move(key), new qreal(measured));
    return measured;
}

qint64 TextLineKey::roomOf(qreal width)
{
    return qint64(std::floor(std::max<qreal>(0, width) * 64));
}

int TextLineCache::size() const
{
    return int(m_lines.size());
}

TextLineCache::Line &TextLineCache::line(const QString &text, const QFont &font, qreal room)
{
    TextLineKey key{text, font, TextLineKey::roomOf(room)};
    if (Line *kept = m_lines.object(key))
        return *kept;
    // Cut to what the room can ever show first: eliding the rest would cost
    // as much as a text of any length.
    const QString flat =
        PaintedText::flattened(shownHead(text, std::min(kMaxLineCharacters, charactersFitting(font, room))));
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(flat, Qt::ElideRight, room);
    auto made = std::make_unique<Line>();
    made->layout.setText(shown);
    made->layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    made->layout.setTextOption(option);
    made->layout.setCacheEnabled(true);
    made->layout.beginLayout();
    QTextLine textLine = made->layout.createLine();
    if (textLine.isValid())
        textLine.setLineWidth(std::numeric_limits<int>::max() / 256);
    made->layout.endLayout();
    made->width = std::min(metrics.horizontalAdvance(shown), room);
    made->height = textLine.isValid() ? textLine.height() : metrics.height();
    made->cut = shown != flat && !shown.endsWith(QChar(0x2026));
    Line *kept = made.get();
    m_lines.insert(std::move(key), made.release());
    return *kept;
}

qreal TextLineCache::draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                          Qt::Alignment align)
{
    return drawLine(painter, rect, text, font, align, true);
}

qreal TextLineCache::drawLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                              Qt::Alignment align, bool reported)
{
    const Line &shown = line(text, font, std::max<qreal>(0, rect.width()));
    if (shown.layout.text().isEmpty()) {
        if (reported && !text.isEmpty())
            PaintedText::report(painter, QRectF(rect.left(), rect.top(), 0, rect.height()), text, {}, font, true);
        return 0;
    }
    const qreal x = (align & Qt::AlignRight) ? rect.right() - shown.width : rect.left();
    const qreal y = rect.top() + (rect.height() - shown.height) / 2;
    shown.layout.draw(&painter, QPointF(x, y));
    if (reported)
        PaintedText::report(painter, QRectF(x, y, shown.width, shown.height), text, {shown.layout.text()}, font,
                            shown.cut);
    return shown.width;
}

QStringList TextLineCache::wrapped(const QString &text, const QFont &font, qreal width, int maxLines)
{
    TextLineKey key{text, font, TextLineKey::roomOf(width) * 64 + std::clamp(maxLines, 0, 63)};
    if (const QStringList *kept = m_blocks.object(key))
        return *kept;
    auto made = std::make_unique<QStringList>(PaintedText::wrappedLines(text, font, width, maxLines));
    const QStringList lines = *made;
    m_blocks.insert(std::move(key), made.release());
    return lines;
}

qreal TextLineCache::linesHeight(const QFont &font, int lines, qreal lineSpacing)
{
    if (lines < 1)
        return 0;
    return QFontMetricsF(font).height() * lines + lineSpacing * (lines - 1);
}

qreal TextLineCache::drawWrapped(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                                 int maxLines, qreal lineSpacing, Qt::Alignment align)
{
    const QStringList lines = wrapped(text, font, rect.width(), maxLines);
    if (lines.isEmpty())
        return 0;
    const qreal lineHeight = QFontMetricsF(font).height();
    qreal y = rect.top();
    qreal left = rect.right();
    qreal right = rect.left();
    for (const QString &shown : lines) {
        const qreal width = drawLine(painter, QRectF(rect.left(), y, rect.width(), lineHeight), shown, font, align,
                                     false);
        const qreal x = (align & Qt::AlignRight) ? rect.right() - width : rect.left();
        left = std::min(left, x);
        right = std::max(right, x + width);
        y += lineHeight + lineSpacing;
    }
    const qreal height = y - lineSpacing - rect.top();
    if (PaintedText::watching()) {
        // Cut when less than the whole text shows and the last line does not say so.
        QString all = PaintedText::flattened(text);
        all.remove(QLatin1Char(' '));
        QString shownAll = lines.join(QString());
        shownAll.remove(QLatin1Char(' '));
        const bool cut = shownAll != all && !lines.constLast().endsWith(QChar(0x2026));
        PaintedText::report(painter, QRectF(left, rect.top(), std::max<qreal>(0, right - left), height), text, lines,
                            font, cut);
    }
    return height;
}

qsizetype charactersFitting(const QFont &font, qreal room)
{
    const qreal narrowest = std::max<qreal>(1, QFontMetricsF(font).height() / 10);
    return qsizetype(std::ceil(std::max<qreal>(0, room) / narrowest)) + 1;
}

ElidedLine::ElidedLine(Qt::TextElideMode mode)
    : m_mode(mode)
{
}

QString ElidedLine::cut(const QString &text, qsizetype characters) const
{
    switch (m_mode) {
    case Qt::ElideLeft:
        return shownTail(text, characters);
    case Qt::ElideMiddle: {
        const QString head = shownHead(text, characters);
        // Both ends of a long text, "…" between them.
        if (head.size() == text.size() && head == text)
            return text;
        return shownHead(text, characters / 2).chopped(1) + shownTail(text, characters - characters / 2);
    }
    default:
        return shownHead(text, characters);
    }
}

const QString &ElidedLine::bounded(const QString &text)
{
    if (m_hasText && (text.isSharedWith(m_text) || text == m_text))
        return m_bounded;
    m_text = text;
    m_hasText = true;
    m_room = -1;
    m_bounded = cut(text, kMaxLineCharacters);
    return m_bounded;
}

const QString &ElidedLine::elided(const QString &text, const QFont &font, int room)
{
    const QString &source = bounded(text);
    room = std::max(0, room);
    if (room == m_room && font == m_font)
        return m_elided;
    m_elided = QFontMetrics(font).elidedText(cut(source, charactersFitting(font, room)), m_mode, room);
    m_font = font;
    m_room = room;
    return m_elided;
}
