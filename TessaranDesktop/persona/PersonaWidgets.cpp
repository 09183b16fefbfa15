#include "persona/PersonaWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"

#include <QLabel>
#include <QLayout>

QLabel *personaLabel(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return makePlainLabel(text, designFont(size, weight), color, parent);
}

void clearLayoutLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *child = item->layout()) {
            clearLayoutLater(child);
        }
        delete item;
    }
}

LabelButton::Look actionLook(bool enabled)
{
    LabelButton::Look look = Buttons::primary(kActionSize);
    if (!enabled)
        look.fill = DSColor::inkFaint();
    return look;
}

void setPrimaryState(LabelButton *button, const QString &title, bool enabled)
{
    LabelButton::Look look = button->look();
    look.fill = actionLook(enabled).fill;
    button->setLook(look);
    button->setTitle(title);
    button->setEnabled(enabled);
}
