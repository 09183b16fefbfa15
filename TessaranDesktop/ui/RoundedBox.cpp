#include "ui/RoundedBox.h"

#include "ui/WidgetPaint.h"

#include <QPainter>

#include <utility>

RoundedBox::RoundedBox(QColor fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
{
}

void RoundedBox::setFill(const QColor &fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void RoundedBox::setOutline(std::optional<QColor> color, qreal width)
{
    if (m_outline == color && m_outlineWidth == width)
        return;
    m_outline = std::move(color);
    m_outlineWidth = width;
    update();
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(p, QRectF(rect()), m_radius, m_fill, m_outline, m_outlineWidth);
}
