/*
 * Draws small symbols as vector shapes, so they scale to any size and take any colour. paintIcon()
 * holds all the drawing; paintedIcon() runs it on a transparent pixmap and IconView runs it in its
 * paint event, so both show the same shapes.
 */
#include "ui/PaintedIcon.h"

#include "client/DSColor.h"

#include <QPainter>
#include <QPainterPath>

void paintIcon(QPainter &painter, IconShape shape, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The largest centred square that fits: a 20 by 32 rect gives s = 20, an origin 6 below the
    // top and a scale of 1.25.
    const qreal s = std::min(rect.width(), rect.height());
    const QPointF origin = rect.center() - QPointF(s / 2, s / 2);
    // Shapes are drawn on a 16 by 16 grid.
    painter.translate(origin);
    painter.scale(s / 16.0, s / 16.0);
    // The width is in grid units and scales with the icon: 1.8 becomes 3.6 at a side of 32.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (shape) {
    case IconShape::magnifier:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(6.8, 6.8), 4.6, 4.6);
        pen.setWidthF(2.2);
        // The painter holds a copy of the pen, so the new width counts only once it is set again.
        // The handle starts inside the ring's line, leaving no gap.
        painter.setPen(pen);
        painter.drawLine(QPointF(10.3, 10.3), QPointF(14.2, 14.2));
        break;
    case IconShape::flame: {
        QPainterPath outer;
        outer.moveTo(8, 0.8);
        outer.cubicTo(9.2, 4.2, 13.8, 6.2, 13.8, 10.2);
        outer.cubicTo(13.8, 13.4, 11.2, 15.4, 8, 15.4);
        outer.cubicTo(4.8, 15.4, 2.2, 13.4, 2.2, 10.2);
        outer.cubicTo(2.2, 7.6, 3.8, 6.2, 4.8, 4.8);
        outer.cubicTo(5.2, 6.6, 6.0, 7.4, 6.8, 7.6);
        outer.cubicTo(6.6, 5.0, 7.0, 2.8, 8, 0.8);
        outer.closeSubpath();
        QPainterPath inner;
        inner.moveTo(8, 8.2);
        inner.cubicTo(9.4, 9.6, 10.6, 10.8, 10.6, 12.4);
        inner.cubicTo(10.6, 13.8, 9.4, 14.6, 8, 14.6);
        inner.cubicTo(6.6, 14.6, 5.4, 13.8, 5.4, 12.4);
        inner.cubicTo(5.4, 10.8, 6.8, 9.8, 8, 8.2);
        inner.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The tongue is cut out first; drawn over the full flame in the same colour, it would not
        // show.
        painter.drawPath(outer.subtracted(inner));
        // The inner tongue in the same colour, fainter.
        painter.setOpacity(painter.opacity() * DSColor::Opacity::glyphInner);
        painter.drawPath(inner);
        break;
    }
    case IconShape::link:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Moves the origin to the grid's centre, so the rotation turns the links about it. They
        // overlap from -0.8 to 0.8.
        painter.translate(8, 8);
        painter.rotate(-45);
        painter.drawRoundedRect(QRectF(-7.4, -2.8, 8.2, 5.6), 2.8, 2.8);
        painter.drawRoundedRect(QRectF(-0.8, -2.8, 8.2, 5.6), 2.8, 2.8);
        break;
    case IconShape::clock:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(8, 8), 6.4, 6.4);
        painter.drawLine(QPointF(8, 8), QPointF(8, 4.4));
        painter.drawLine(QPointF(8, 8), QPointF(10.6, 9.6));
        break;
    case IconShape::chevronDown:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({QPointF(3.6, 5.8), QPointF(8, 10.2), QPointF(12.4, 5.8)}));
        break;
    case IconShape::chevronsDown:
        // The right-pointing pair turned a quarter clockwise.
        painter.translate(16, 0);
        // Together with the shift, maps (x, y) to (16 - y, x): the tip at (13, 8) lands at (8,
        // 13), still inside the grid.
        painter.rotate(90);
        [[fallthrough]];
    case IconShape::chevronsRight:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({QPointF(3.4, 3.6), QPointF(7.8, 8), QPointF(3.4, 12.4)}));
        painter.drawPolyline(QPolygonF({QPointF(8.6, 3.6), QPointF(13, 8), QPointF(8.6, 12.4)}));
        break;
    }
    // Undoes the transform, pen, brush and opacity for the caller; a case that returned early
    // would leave them changed.
    painter.restore();
}

QPixmap paintedIcon(IconShape shape, int side, const QColor &color, qreal devicePixelRatio)
{
    // Side 16 at a ratio of 2 makes 32 by 32 pixels, still painted in coordinates of 0 to 16.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintIcon(painter, shape, QRectF(0, 0, side, side), color);
    return pixmap;
}

IconView::IconView(IconShape shape, int side, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_shape(shape)
    , m_side(side)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks on the icon go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QSize IconView::sizeHint() const
{
    return QSize(m_side, m_side);
}

QSize IconView::minimumSizeHint() const
{
    return sizeHint();
}

void IconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Uses the actual rect, so a size other than the hint scales and centres the icon.
    paintIcon(painter, m_shape, QRectF(rect()), m_color);
}
