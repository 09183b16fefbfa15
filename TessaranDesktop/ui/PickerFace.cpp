/*
 * Measures a picker's face, places the text in it and paints its card and chevron.
 */
#include "ui/PickerFace.h"

#include "client/DSColor.h"
#include "ui/PaintedIcon.h"
#include "ui/WidgetPaint.h"

#include <QFontMetrics>
#include <QPainter>

namespace PickerFace {

QColor outline()
{
    return DSColor::stroke();
}

QSize sizeFor(const QFontMetrics &metrics, int textWidth)
{
    // Padding stands before the text, before the chevron and after it: a text 100 wide makes 100 +
    // 27 + 10 = 137, and textRect takes off 9 and 28.
    return QSize(textWidth + 3 * hPadding + chevron, metrics.height() + 2 * vPadding);
}

QRect textRect(const QRect &rect)
{
    return rect.adjusted(hPadding, 0, -(2 * hPadding + chevron), 0);
}

void paint(QPainter &painter, const QRect &rect, bool enabled)
{
    WidgetPaint::paintCard(painter, QRectF(rect), radius, DSColor::white(), outline(), 1.0);
    const QRectF mark(rect.right() + 1 - hPadding - chevron, rect.top() + (rect.height() - chevron) / 2.0, chevron,
                      chevron);
    paintIcon(painter, IconShape::chevronDown, mark, enabled ? DSColor::inkMuted() : DSColor::inkFaint());
}

} // namespace PickerFace
