/*
 * Draws a small filled triangle, either as a widget that ignores the mouse and focus or straight
 * onto a caller's painter. The static paint holds all the geometry; paintEvent only passes it the
 * widget's rect and stored colour, so both routes give the same shape.
 */
#include "avatars/PlayTriangle.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kWidth = 6;
constexpr qreal kHeight = 8;
} // namespace

PlayTriangle::PlayTriangle(const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(int(kWidth), int(kHeight));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A decoration: nothing for assistive technology to announce.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void PlayTriangle::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void PlayTriangle::paint(QPainter &painter, const QRectF &frame, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 20 x 20 frame at (0,0) has its centre at (10,10), so origin is (7,6) and the tip lands at
    // (13,10).
    const QPointF origin(frame.center().x() - kWidth / 2, frame.center().y() - kHeight / 2);
    QPainterPath path;
    path.moveTo(origin);
    path.lineTo(origin + QPointF(kWidth, kHeight / 2));
    path.lineTo(origin + QPointF(0, kHeight));
    path.closeSubpath();
    painter.fillPath(path, color);
    painter.restore();
}

void PlayTriangle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_color);
}
