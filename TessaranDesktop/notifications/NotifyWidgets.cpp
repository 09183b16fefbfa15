#include "notifications/NotifyWidgets.h"

#include "client/DSColor.h"
#include "ui/WidgetPaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace NotifyColors {

QColor tileNeutral()
{
    return DSColor::control();
}

} // namespace NotifyColors

NotifyButton::NotifyButton(const QString &text, const QFont &font, const QColor &color, int height, int horizontal,
                           QWidget *parent)
    : KitButton(parent)
    , m_color(color)
    , m_height(height)
    , m_horizontal(horizontal)
{
    setText(text);
    setAccessibleName(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NotifyButton::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void NotifyButton::setFill(std::optional<QColor> fill, qreal radius)
{
    if (m_fill == fill && m_radius == radius)
        return;
    m_fill = fill;
    m_radius = radius;
    update();
}

void NotifyButton::setLabelFont(const QFont &font)
{
    if (this->font() == font)
        return;
    setFont(font);
    updateGeometry();
}

QSize NotifyButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2 + 2 * m_horizontal, m_height);
}

void NotifyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_fill)
        WidgetPaint::paintCard(painter, QRectF(rect()), m_radius, *m_fill);
    const QColor color = isDown() ? DSColor::pressed(m_color) : m_color;
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect().adjusted(m_horizontal, 0, -m_horizontal, 0), Qt::AlignCenter, text());
}

NotifySymbolTile::NotifySymbolTile(int size, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NotifySymbolTile::setSymbol(const QString &symbol, const QColor &tile, const QColor &ink)
{
    if (m_symbol == symbol && m_tile == tile && m_ink == ink)
        return;
    m_symbol = symbol;
    m_tile = tile;
    m_ink = ink;
    update();
}

void NotifySymbolTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTile(painter, QRectF(rect()), m_radius, m_symbol, m_tile, m_ink);
}

void NotifySymbolTile::paintTile(QPainter &painter, const QRectF &rect, qreal radius, const QString &symbol,
                                 const QColor &tile, const QColor &ink)
{
    WidgetPaint::PainterStateGuard guard(painter);
    WidgetPaint::paintCard(painter, rect, radius, tile);
    const qreal s = rect.width() * 0.42;
    const QRectF b(QPointF(rect.left() + (rect.width() - s) / 2, rect.top() + (rect.height() - s) / 2), QSizeF(s, s));
    QPen pen(ink, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (symbol == QStringLiteral("shippingbox")) {
        painter.drawRect(b.adjusted(0, b.height() * 0.2, 0, 0));
        painter.drawLine(QPointF(b.left(), b.top() + b.height() * 0.2), QPointF(b.center().x(), b.top()));
        painter.drawLine(QPointF(b.right(), b.top() + b.height() * 0.2), QPointF(b.center().x(), b.top()));
    } else if (symbol == QStringLiteral("video.badge.checkmark")) {
        painter.drawRoundedRect(b.adjusted(0, b.height() * 0.2, -b.width() * 0.25, -b.height() * 0.2), 1.5, 1.5);
        painter.drawLine(QPointF(b.right() - b.width() * 0.25, b.center().y()), QPointF(b.right(), b.top() + b.height() * 0.25));
        painter.drawLine(QPointF(b.right() - b.width() * 0.25, b.center().y()), QPointF(b.right(), b.bottom() - b.height() * 0.25));
    } else if (symbol == QStringLiteral("exclamationmark.circle")) {
        painter.drawEllipse(b);
        painter.drawLine(QPointF(b.center().x(), b.top() + b.height() * 0.25), QPointF(b.center().x(), b.center().y() + 1));
        painter.drawPoint(QPointF(b.center().x(), b.bottom() - b.height() * 0.22));
    } else if (symbol == QStringLiteral("lock")) {
        painter.drawRoundedRect(b.adjusted(0, b.height() * 0.45, 0, 0), 1.5, 1.5);
        painter.drawArc(b.adjusted(b.width() * 0.2, 0, -b.width() * 0.2, -b.height() * 0.3), 0, 180 * 16);
    } else if (symbol == QStringLiteral("creditcard")) {
        painter.drawRoundedRect(b.adjusted(0, b.height() * 0.15, 0, -b.height() * 0.15), 1.5, 1.5);
        painter.drawLine(QPointF(b.left(), b.top() + b.height() * 0.38), QPointF(b.right(), b.top() + b.height() * 0.38));
    } else if (symbol == QStringLiteral("calendar")) {
        painter.drawRoundedRect(b.adjusted(0, b.height() * 0.1, 0, 0), 1.5, 1.5);
        painter.drawLine(QPointF(b.left(), b.top() + b.height() * 0.35), QPointF(b.right(), b.top() + b.height() * 0.35));
    } else {
        // A bell.
        QPainterPath bell;
        bell.moveTo(b.left(), b.bottom() - b.height() * 0.2);
        bell.quadTo(QPointF(b.left() + b.width() * 0.15, b.top() + b.height() * 0.55),
                    QPointF(b.left() + b.width() * 0.2, b.top() + b.height() * 0.35));
        bell.quadTo(QPointF(b.center().x(), b.top() - b.height() * 0.1), QPointF(b.right() - b.width() * 0.2, b.top() + b.height() * 0.35));
        bell.quadTo(QPointF(b.right() - b.width() * 0.15, b.top() + b.height() * 0.55), QPointF(b.right(), b.bottom() - b.height() * 0.2));
        bell.closeSubpath();
        painter.drawPath(bell);
        painter.drawLine(QPointF(b.center().x() - 1.5, b.bottom()), QPointF(b.center().x() + 1.5, b.bottom()));
    }
}
