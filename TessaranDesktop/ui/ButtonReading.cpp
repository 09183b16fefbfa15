/*
 * Presents a button to assistive technology with a press action of its own. An action arrives at
 * doAction, presses decides whether it belongs to this reading and press carries it out; other
 * actions go to the base class.
 */
#include "ui/ButtonReading.h"

#include <QAbstractButton>

ButtonReading::ButtonReading(QAbstractButton *button, QAccessible::Role role)
    : QAccessibleWidget(button, role)
{
}

QAbstractButton *ButtonReading::button() const
{
    // The cast holds because the constructor takes only a QAbstractButton.
    return static_cast<QAbstractButton *>(widget());
}

QString ButtonReading::text(QAccessible::Text t) const
{
    const QString text = QAccessibleWidget::text(t);
    return t == QAccessible::Name && text.isEmpty() ? button()->text() : text;
}

QStringList ButtonReading::actionNames() const
{
    QStringList names;
    if (widget()->isEnabled())
        names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void ButtonReading::doAction(const QString &action)
{
    if (presses(action))
        press();
    else
        QAccessibleWidget::doAction(action);
}

bool ButtonReading::presses(const QString &action) const
{
    return action == pressAction();
}

void ButtonReading::press()
{
    button()->click();
}
