#include "client/TextLineCache.h"

#include "client/Graphemes.h"
#include "client/PaintedText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// What an entry's bookkeeping takes: its node in the cache, the key's font
// and room, the pointer to what it keeps.
constexpr qsizetype kEntryBytes = 128;
// What a kept line's layout takes besides its glyphs: the layout, its
// engine, its item and line.
constexpr qsizetype kLayoutBytes = 1024;
// What a kept line's layout takes per UTF-16 unit of its text: the text, the
// glyphs, their advances, offsets and attributes, the clusters.
constexpr qsizetype kLayoutBytesPerUnit = 48;

// The text as a string of its own, no larger than it: what the cache keeps
// never holds on to the string it was cut from, whatever its owner does with
// that.
QString ownCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

// What a kept text takes: its characters and its string's header.
qsizetype textBytes(const QString &text)
{
    return 2 * text.size() + 32;
}

// The cost an entry of `bytes` bytes is counted at in a cache whose entries
// are each allowed `allowance` on average: at least that, so that it keeps
// no more entries than its capacity, and at most the whole cache, so that
// an entry larger than all of it is kept alone rather than not at all.
qsizetype counted(qsizetype bytes, qsizetype allowance, qsizetype share)
{
    return std::min(std::max(bytes, allowance), share);
}

} // namespace

TextLineCache::TextLineCache(int capacity)
    : m_lines(qsizetype(std::max(1, capacity)) * kLineBytes)
    , m_blocks(qsizetype(std::max(1, capacity / 4)) * kLineBytes)
    , m_advances(qsizetype(std::max(1, capacity / 4)) * kAdvanceBytes)
{
}

qreal TextLineCache::advance(const QString &text, const QFont &font)
{
    // A text longer than any line shows is measured each time: keeping it
    // would hold all of it. Painted rows measure what a line shows of a
    // text (WidgetPaint::chipSize), never more.
    if (text.size() > kMaxAdvanceUnits)
        return QFontMetricsF(font).horizontalAdvance(text);
    TextLineKey key{text, font, 0};
    if (const qreal *kept = m_advances.object(key))
        return *kept;
    const qreal measured = QFontMetricsF(font).horizontalAdvance(text);
    key.text = ownCopy(text);
    const qsizetype cost = counted(kEntryBytes + textBytes(key.text), kAdvanceBytes, m_advances.maxCost());
    m_advances.insert(std::move(key), new qreal(measured), cost);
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

qsizetype TextLineCache::bytes() const
{
    return m_lines.totalCost() + m_blocks.totalCost() + m_advances.totalCost();
}

TextLineCache::Line &TextLineCache::line(const QString &text, const QFont &font, qreal room)
{
    // Cut to what the room can ever show first: eliding the rest would cost
    // as much as a text of any length, and the line keeps (as its key) no
    // more of the text than that.
    const QString head = shownHead(text, std::min(kMaxLineCharacters, charactersFitting(font, room)));
    TextLineKey key{head, font, TextLineKey::roomOf(room)};
    if (Line *kept = m_lines.object(key))
        return *kept;
    key.text = ownCopy(head);
    const QString flat = PaintedText::flattened(key.text);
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
    const qsizetype bytes = kEntryBytes + textBytes(key.text) + kLayoutBytes + kLayoutBytesPerUnit * shown.size();
    m_lines.insert(std::move(key), made.release(), counted(bytes, kLineBytes, m_lines.maxCost()));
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
    // Keyed by what the lines can ever show, as a line is.
    const QString head = PaintedText::wrappedHead(text, font, width, maxLines);
    TextLineKey key{head, font, TextLineKey::roomOf(width) * 64 + std::clamp(maxLines, 0, 63)};
    if (const QStringList *kept = m_blocks.object(key))
        return *kept;
    key.text = ownCopy(head);
    auto made = std::make_unique<QStringList>(PaintedText::wrappedLinesOfHead(key.text, font, width, maxLines));
    qsizetype bytes = kEntryBytes + textBytes(key.text);
    for (const QString &line : std::as_const(*made))
        bytes += textBytes(line);
    const QStringList lines = *made;
    m_blocks.insert(std::move(key), made.release(), counted(bytes, kLineBytes, m_blocks.maxCost()));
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
