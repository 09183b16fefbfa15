/*
 * Draws a fixed number of text lines whose height is settled once from the font, while the width
 * is left to the layout. Measuring and painting share one line cache, so shownLines reports the
 * wrapping that paintEvent uses.
 */
#include "outputs/OutputTextLine.h"

#include "client/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>

OutputTextLine::OutputTextLine(const QFont &font, const QColor &color, int maxLines, qreal lineSpacing,
                               QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_maxLines(std::max(1, maxLines))
    , m_lineSpacing(lineSpacing)
{
    setFont(font);
    // Ignored lets the layout give any width, since long text is wrapped and cut instead of
    // widening the widget.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void OutputTextLine::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    update();
}

QStringList OutputTextLine::shownLines() const
{
    return m_lines.wrapped(m_text, font(), std::max(1, width()), m_maxLines);
}

QSize OutputTextLine::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Spacing lies between lines only: two lines of 15.2 with spacing 4 make 34.4, rounded up to
    // 35 so the last line is not clipped.
    const qreal height = metrics.height() * m_maxLines + m_lineSpacing * (m_maxLines - 1);
    return QSize(40, int(std::ceil(height)));
}

QSize OutputTextLine::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void OutputTextLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    const PaintedText::Card card(painter, QRectF(rect()));
    m_lines.drawWrapped(painter, QRectF(0, 0, std::max(1, width()), height()), m_text, font(), m_maxLines,
                        m_lineSpacing);
}
