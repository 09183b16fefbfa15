#include "ui/PopUpPicker.h"

#include "client/DSColor.h"
#include "client/Graphemes.h"
#include "ui/PaintedIcon.h"
#include "ui/WidgetPaint.h"

#include <QPainter>

namespace {

constexpr int kHPadding = 9;
constexpr int kVPadding = 5;
constexpr int kChevron = 10;
constexpr qreal kRadius = 6;

QColor outlineColor()
{
    QColor color = DSColor::ink();
    color.setAlphaF(0.15);
    return color;
}

} // namespace

PopUpPicker::PopUpPicker(QWidget *parent)
    : QComboBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

QSize PopUpPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(shownHead(itemText(i), kMaxLineCharacters)));
    return QSize(widest + 3 * kHPadding + kChevron, metrics.height() + 2 * kVPadding);
}

QSize PopUpPicker::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("全部…")) + 3 * kHPadding + kChevron,
                 metrics.height() + 2 * kVPadding);
}

void PopUpPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect());
    WidgetPaint::paintCard(painter, face, kRadius, DSColor::white(), outlineColor(), 1.0);
    const QRect text = rect().adjusted(kHPadding, 0, -(2 * kHPadding + kChevron), 0);
    painter.setFont(font());
    painter.setPen(isEnabled() ? DSColor::ink() : DSColor::inkFaint());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     m_shownChoice.elided(currentText(), font(), text.width()));
    const QRectF chevron(width() - kHPadding - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron);
    paintIcon(painter, IconShape::chevronDown, chevron, DSColor::inkMuted());
}
