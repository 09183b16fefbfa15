#include "client/WidgetPaint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace WidgetPaint {

PainterStateGuard::PainterStateGuard(QPainter &painter)
    : m_painter(painter)
{
    m_painter.save();
}

PainterStateGuard::~PainterStateGuard()
{
    m_painter.restore();
}

namespace {

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

} // namespace

void paintCard(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
               std::optional<QColor> stroke, qreal strokeWidth)
{
    {
        PainterStateGuard guard(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(roundedPath(rect, radius));
    }
    if (stroke)
        strokeRoundedRect(painter, rect, radius, *stroke, strokeWidth);
}

void strokeRoundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal width)
{
    if (width <= 0)
        return;
    PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path: inset by half its width so the stroke
    // stays inside rect.
    const qreal inset = width / 2.0;
    painter.drawPath(roundedPath(rect.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, radius - inset)));
}

QSizeF chipSize(const QString &text, const QFont &font, qreal hPadding, qreal height)
{
    const QFontMetricsF metrics(font);
    return QSizeF(std::ceil(metrics.horizontalAdvance(text)) + 2 * hPadding, height);
}

void paintChip(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
               const QColor &background, const QColor &foreground, qreal hPadding)
{
    PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawPath(roundedPath(rect, rect.height() / 2.0));

    const QRectF textRect = rect.adjusted(hPadding, 0, -hPadding, 0);
    if (textRect.width() <= 0 || text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, textRect.width()));
}

void fillLinearGradient(QPainter &painter, const QRectF &rect, const QColor &from, const QColor &to,
                        Qt::Orientation orientation, qreal radius)
{
    QLinearGradient gradient(rect.topLeft(), orientation == Qt::Vertical ? rect.bottomLeft() : rect.topRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(roundedPath(rect, radius));
}

} // namespace WidgetPaint
