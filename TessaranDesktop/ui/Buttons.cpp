/*
 * Turns a kind of button and a size into a look. The kinds share sized, which joins the size's
 * font and padding with two colours; outlined then adds its border. A caller may adjust the look
 * before make builds the button from it.
 */
#include "ui/Buttons.h"

#include "client/DSColor.h"

namespace Buttons {

namespace {
// Fields not set here, the border among them, keep the defaults of LabelButton::Look.
LabelButton::Look sized(const Size &size, const QColor &fill, const QColor &text)
{
    LabelButton::Look look;
    look.fill = fill;
    look.text = text;
    look.pointSize = size.pointSize;
    look.weight = size.weight;
    look.hPadding = size.hPadding;
    look.vPadding = size.vPadding;
    look.radius = size.radius;
    return look;
}
} // namespace

LabelButton::Look primary(const Size &size)
{
    return sized(size, DSColor::brand(), DSColor::white());
}

LabelButton::Look secondary(const Size &size)
{
    return sized(size, DSColor::control(), DSColor::inkSecondary());
}

LabelButton::Look outlined(const Size &size)
{
    LabelButton::Look look = sized(size, Qt::transparent, DSColor::inkSecondary());
    look.border = DSColor::stroke();
    return look;
}

LabelButton::Look text(const QColor &color, qreal pointSize, QFont::Weight weight)
{
    // The values follow the order of Size's fields: 2 across, 2 down, radius 0.
    return sized(Size{pointSize, weight, 2, 2, 0}, Qt::transparent, color);
}

LabelButton::Look danger(const Size &size)
{
    return sized(size, DSColor::dangerTint(), DSColor::danger());
}

LabelButton *make(const QString &title, const LabelButton::Look &look, const QString &objectName, QWidget *parent)
{
    auto *button = new LabelButton(title, look, parent);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    return button;
}

} // namespace Buttons
