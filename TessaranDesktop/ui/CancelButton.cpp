/*
 * Builds an outlined LabelButton with no fill that stretches across its layout at a fixed height;
 * a fixed width set afterwards overrides the stretching.
 */
#include "ui/CancelButton.h"

#include "client/DSColor.h"
#include "ui/LabelButton.h"

LabelButton *cancelButtonLabel(QWidget *parent)
{
    LabelButton::Look look;
    look.fill = Qt::transparent;
    look.text = DSColor::inkSecondary();
    look.border = DSColor::stroke();
    look.pointSize = 13.5;
    look.weight = QFont::DemiBold;
    look.radius = 10;
    auto *button = new LabelButton(QStringLiteral("取消"), look, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(40);
    return button;
}
