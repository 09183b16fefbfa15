/*
 * Paints a text on a capsule in a font chosen at construction. sizeHint measures with the same
 * font and horizontal padding as paintEvent uses, so the two must stay in step.
 */
#include "ui/Chip.h"

#include "client/DesignFont.h"
#include "ui/WidgetPaint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

Chip::Chip(QString text, QColor fg, QColor bg, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_fg(std::move(fg))
    , m_bg(std::move(bg))
    , m_font(designFont(11, QFont::Medium))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is painted, not held by a label, so it is given as the accessible name.
    setAccessibleName(m_text);
}

QSize Chip::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const QSizeF size = WidgetPaint::chipSize(m_text, m_font, kHPadding, metrics.height() + 2 * kVPadding);
    // Rounded up so that no fraction is cut off: 19.2 becomes 20.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize Chip::minimumSizeHint() const
{
    return sizeHint();
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WidgetPaint::paintChip(painter, QRectF(rect()), m_text, m_font, m_bg, m_fg, kHPadding);
}
