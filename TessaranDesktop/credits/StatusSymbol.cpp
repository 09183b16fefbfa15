/*
 * Draws small status glyphs, either as a fixed-size widget or directly into a caller's painter.
 * The widget only keeps kind, side and colour, and its paint event hands them to the static paint
 * function, which holds the drawing code. Shapes are laid out as fractions of a square's side, so
 * the same ratios serve different sizes, while stroke widths have a lower limit.
 */
#include "credits/StatusSymbol.h"

#include "client/DSColor.h"
#include "ui/WidgetPaint.h"

#include <QPainter>
#include <QPainterPath>

StatusSymbol::StatusSymbol(Kind kind, int side, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_side(side)
    , m_color(std::move(color))
{
    setFixedSize(side, side);
    // Mouse events pass through to the widget underneath, so a symbol placed on a clickable row
    // does not swallow its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusSymbol::setColor(const QColor &color)
{
    // Setting the same colour again schedules no repaint.
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QSize StatusSymbol::sizeHint() const
{
    return QSize(m_side, m_side);
}

void StatusSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_kind, m_color);
}

void StatusSymbol::paint(QPainter &painter, const QRectF &rect, Kind kind, const QColor &color)
{
    WidgetPaint::PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // The glyph fills the largest centred square: a 30 by 20 rect gives s = 20 and a square
    // starting 5 in from the left.
    const qreal s = std::min(rect.width(), rect.height());
    const QRectF r(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    const QColor inner = DSColor::white();
    switch (kind) {
    case Kind::exclamationCircle:
    case Kind::checkmarkCircle: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(r);
        // At s = 18 the stroke is 2 wide; at s = 9 the limit of 1.2 applies instead of 1. The
        // round cap also turns the drawPoint below into a round dot.
        QPen pen(inner, std::max<qreal>(1.2, s / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // Without this the open check path would be filled as a triangle.
        painter.setBrush(Qt::NoBrush);
        if (kind == Kind::checkmarkCircle) {
            QPainterPath check;
            check.moveTo(r.left() + s * 0.28, r.top() + s * 0.52);
            check.lineTo(r.left() + s * 0.44, r.top() + s * 0.68);
            check.lineTo(r.left() + s * 0.73, r.top() + s * 0.36);
            painter.drawPath(check);
        } else {
            painter.drawLine(QPointF(r.center().x(), r.top() + s * 0.25), QPointF(r.center().x(), r.top() + s * 0.58));
            painter.drawPoint(QPointF(r.center().x(), r.top() + s * 0.74));
        }
        break;
    }
    case Kind::exclamationTriangle: {
        QPainterPath tri;
        tri.moveTo(r.center().x(), r.top() + s * 0.06);
        tri.lineTo(r.right(), r.bottom() - s * 0.08);
        tri.lineTo(r.left(), r.bottom() - s * 0.08);
        tri.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(tri);
        painter.setPen(QPen(inner, std::max<qreal>(1.2, s / 9.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(r.center().x(), r.top() + s * 0.36), QPointF(r.center().x(), r.top() + s * 0.62));
        painter.drawPoint(QPointF(r.center().x(), r.top() + s * 0.78));
        break;
    }
    case Kind::dot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(r);
        break;
    case Kind::xmark: {
        painter.setPen(QPen(color, std::max<qreal>(1.4, s / 6.0), Qt::SolidLine, Qt::RoundCap));
        // At s = 24 the stroke is 4 and the inset 4.8, which keeps the round caps inside the
        // square.
        const qreal m = s * 0.2;
        painter.drawLine(r.topLeft() + QPointF(m, m), r.bottomRight() - QPointF(m, m));
        painter.drawLine(QPointF(r.right() - m, r.top() + m), QPointF(r.left() + m, r.bottom() - m));
        break;
    }
    case Kind::qrcode: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The glyph sits on a grid of 7 units, with 3-unit finder squares in three corners.
        const qreal u = s / 7.0;
        auto finder = [&](qreal x, qreal y) {
            QPainterPath ring;
            ring.addRect(QRectF(x, y, 3 * u, 3 * u));
            // A path fills odd-even by default, so this inner rect becomes a hole and leaves a
            // frame 0.6 units thick.
            ring.addRect(QRectF(x + u * 0.6, y + u * 0.6, u * 1.8, u * 1.8));
            painter.drawPath(ring);
            painter.drawRect(QRectF(x + u, y + u, u, u));
        };
        finder(r.left(), r.top());
        finder(r.right() - 3 * u, r.top());
        finder(r.left(), r.bottom() - 3 * u);
        painter.drawRect(QRectF(r.left() + 4 * u, r.top() + 4 * u, u, u));
        painter.drawRect(QRectF(r.left() + 5.5 * u, r.top() + 5.5 * u, u * 1.5, u * 1.5));
        painter.drawRect(QRectF(r.left() + 4 * u, r.top() + 5.8 * u, u, u * 1.2));
        break;
    }
    }
}
