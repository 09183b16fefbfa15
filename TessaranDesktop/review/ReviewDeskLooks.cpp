#include "review/ReviewDeskLooks.h"

#include "client/DSColor.h"

#include <QPalette>
#include <QWidget>

namespace ReviewDeskLooks {

void fillBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

ReviewWidgets::ButtonLook outlinedLook(const QColor &text, const QColor &fill, int hPadding, int vPadding)
{
    ReviewWidgets::ButtonLook look;
    look.text = text;
    look.fill = fill;
    look.outlineOpacity = 0.15;
    look.hPadding = hPadding;
    look.vPadding = vPadding;
    look.disabledText = DSColor::inkFaint();
    return look;
}

} // namespace ReviewDeskLooks
