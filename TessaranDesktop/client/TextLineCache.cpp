#include "client/TextLineCache.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

TextLineCache::TextLineCache(int capacity)
    : m_lines(std::max(1, capacity))
{
}

qint64 TextLineKey::roomOf(qreal width)
{
    return qint64(std::floor(std::max<qreal>(0, width) * 64));
}

int TextLineCache::size() const
{
    return int(m_lines.size());
}

qreal TextLineCache::draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                          Qt::Alignment align)
{
    const qreal room = std::max<qreal>(0, rect.width());
    TextLineKey key{text, font, TextLineKey::roomOf(room)};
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
        made->height = textLine.isValid() ? textLine.height() : 0;
        line = made.get();
        m_lines.insert(std::move(key), made.release());
    }
    if (line->layout.text().isEmpty())
        return 0;
    const qreal x = (align & Qt::AlignRight) ? rect.right() - line->width : rect.left();
    const qreal y = rect.top() + (rect.height() - line->height) / 2;
    line->layout.draw(&painter, QPointF(x, y));
    return line->width;
}
