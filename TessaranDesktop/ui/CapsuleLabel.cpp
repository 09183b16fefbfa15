/*
 * Draws a capsule behind a plain-text QLabel: paintEvent lays down the fill, then QLabel draws the
 * text over it. The contents margins set by makeCapsuleLabel serve as the padding.
 */
#include "ui/CapsuleLabel.h"

#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"

#include <QPainter>

CapsuleLabel::CapsuleLabel(QColor fill, QWidget *parent)
    : QLabel(parent)
    , m_fill(std::move(fill))
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setFill(const QColor &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void CapsuleLabel::paintEvent(QPaintEvent *event)
{
    {
        // The block ends this painter before QLabel opens its own, since a widget can have only
        // one active painter.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // Half the height as radius: 10 for a label 20 high.
        WidgetPaint::paintCard(painter, box, box.height() / 2.0, m_fill);
    }
    QLabel::paintEvent(event);
}

CapsuleLabel *makeCapsuleLabel(const QString &text, const QFont &font, const QColor &textColor, const QColor &fill,
                               int hPadding, int vPadding, QWidget *parent)
{
    auto *label = new CapsuleLabel(fill, parent);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, textColor);
    label->setContentsMargins(hPadding, vPadding, hPadding, vPadding);
    return label;
}
