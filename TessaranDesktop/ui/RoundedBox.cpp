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

// Drawn straight, never through the kept card pictures (paintCard): a box is
// repainted when it or its children change, at whatever size its contents
// give it, and drawing its shape costs a few dozen microseconds, while a
// picture of a size not met before costs a box-sized image to make, many
// times that (a desk's group frames, each as high as its cards, met each
// size once). Pictures suit a grid's delegate painting many cards of one
// size on every frame.
void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCardDirect(p, QRectF(rect()), m_radius, m_fill, m_outline, m_outlineWidth);
}
