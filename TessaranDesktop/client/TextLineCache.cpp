#include "client/TextLineCache.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

TextLineCache::TextLineCache(int capacity)
    : m_lines(std::max(1, capacity))
{
}

int TextLineCache::size() const
{
    return int(m_lines.size());
}

qreal TextLineCache::draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                          Qt::Alignment align)
{
    const qreal room = std::max<qreal>(0, rect.width());
    Key key{text, font, qint64(std::floor(room * 64))};
    Line *line = m_lines.object(key);
    if (!line) {
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QChar::LineSeparator, QLatin1Char(' '))
            .replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        const QFontMetricsF metrics(font);
        const QString shown = metrics.elidedText(flat, Qt::ElideRight, room);
        auto made = std::make_unique<Line>();
        made->text.setTextFormat(Qt::PlainText);
        made->text.setPerformanceHint(QStaticText::AggressiveCaching);
        made->text.setText(shown);
        made->text.prepare(painter.transform(), font);
        made->width = std::min(metrics.horizontalAdvance(shown), room);
        made->height = metrics.ascent() + metrics.descent();
        line = made.get();
        m_lines.insert(std::move(key), made.release());
    }
    if (line->text.text().isEmpty())
        return 0;
    const qreal x = (align & Qt::AlignRight) ? rect.right() - line->width : rect.left();
    const qreal y = rect.top() + (rect.height() - line->height) / 2;
    const QFont previous = painter.font();
    painter.setFont(font);
    painter.drawStaticText(QPointF(x, y), line->text);
    painter.setFont(previous);
    return line->width;
}
