/*
 * Paints a card from its stored fill, radius and stroke; setLook swaps the colours and stroke
 * width and schedules a repaint.
 */
#include "copywriting/FormCard.h"

#include "client/WidgetPaint.h"

#include <QPainter>

FormCard::FormCard(QColor fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
{
}

// The radius is not touched here; it stays as constructed.
void FormCard::setLook(const QColor &fill, std::optional<QColor> stroke, qreal strokeWidth)
{
    m_fill = fill;
    m_stroke = std::move(stroke);
    m_strokeWidth = strokeWidth;
    update();
}

void FormCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(p, QRectF(rect()), m_radius, m_fill, m_stroke, m_strokeWidth);
}
