/*
 * Strokes a rounded outline from a widget laid over its siblings, and masks siblings to the same
 * radius. Nothing here watches the parent, so geometry, stacking and masks hold only until the
 * next change and the owner has to renew them.
 */
#include "client/RoundedOutline.h"

#include "client/WidgetPaint.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

RoundedOutline::RoundedOutline(qreal radius, QColor color, qreal width, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_color(std::move(color))
    , m_width(width)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent)
        setGeometry(parent->rect());
    raise();
}

void RoundedOutline::fitParent()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    raise();
}

void RoundedOutline::clipToShape(QWidget *child) const
{
    if (!child || !parentWidget() || child->parentWidget() != parentWidget())
        return;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(parentWidget()->rect()), m_radius, m_radius);
    const QRegion region = QRegion(shape.toFillPolygon().toPolygon()).intersected(child->geometry());
    // A mask is in the child's own coordinates, the shape in the parent's: for a child at (10, 20)
    // the region moves by (-10, -20).
    child->setMask(region.translated(-child->pos()));
}

void RoundedOutline::paintEvent(QPaintEvent *)
{
    if (m_width <= 0 || !m_color.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::strokeRoundedRect(painter, QRectF(rect()), m_radius, m_color, m_width);
}
