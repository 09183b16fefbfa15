/*
 * Styles the sheets' action button, with one function deciding its enabled and disabled fill for
 * creation and later changes alike.
 */
#include "persona/PersonaWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"

#include <QLabel>
#include <QLayout>

LabelButton::Look actionLook(bool enabled)
{
    LabelButton::Look look = Buttons::primary(kActionSize);
    if (!enabled)
        look.fill = DSColor::inkFaint();
    return look;
}

void setPrimaryState(LabelButton *button, const QString &title, bool enabled)
{
    // Starts from the button's present look so that only the fill changes.
    LabelButton::Look look = button->look();
    look.fill = actionLook(enabled).fill;
    button->setLook(look);
    button->setTitle(title);
    button->setEnabled(enabled);
}
