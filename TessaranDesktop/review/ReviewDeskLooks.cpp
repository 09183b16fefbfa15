/*
 * Sets the background and button colours that the desk's bars have in common, so that they match.
 */
#include "review/ReviewDeskLooks.h"

#include "client/DSColor.h"
#include "ui/Buttons.h"

#include <QPalette>
#include <QWidget>

namespace ReviewDeskLooks {

void fillBackground(QWidget *widget, const QColor &color)
{
    // A child widget does not paint its palette's window colour unless this is on.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

LabelButton::Look outlinedLook(QFont::Weight weight, int hPadding, int vPadding, bool on, bool enabled)
{
    // The outline is drawn inside the padding's edge: one more point each side.
    LabelButton::Look look = Buttons::outlined(Buttons::Size{12, weight, hPadding + 1, vPadding + 1, 9});
    look.border = DSColor::strokeStrong();
    look.fill = on ? DSColor::brandSoft() : DSColor::white();
    // Disabled wins over on: such a button keeps the soft fill but takes the faint ink.
    look.text = !enabled ? DSColor::inkFaint() : on ? DSColor::brandDeep() : DSColor::inkSecondary();
    look.dimWhenDisabled = false;
    return look;
}

} // namespace ReviewDeskLooks
