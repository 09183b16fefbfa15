/*
 * Fills the whole widget with one card and, if bottomDivider is set at paint time, draws a
 * half-opaque line over its lowest pixel row.
 */
#include "credits/Backdrop.h"

#include "client/DSColor.h"
#include "client/WidgetPaint.h"

#include <QPainter>

Backdrop::Backdrop(QColor fill, qreal radius, std::optional<QColor> outline, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
    , m_outline(std::move(outline))
{
}

void Backdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WidgetPaint::paintCard(painter, QRectF(rect()), m_radius, m_fill, m_outline, 1.0);
    if (bottomDivider) {
        WidgetPaint::PainterStateGuard guard(painter);
        painter.setOpacity(0.5);
        painter.setPen(DSColor::inkFaint());
        // Row height() - 1 is the last one inside the widget.
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
}
