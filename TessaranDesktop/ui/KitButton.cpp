/*
 * Gives buttons one shared rule for Return: a key press is offered to KitKeys::pressOnReturn
 * first, and only what that refuses, such as Space, goes on to QAbstractButton.
 */
#include "ui/KitButton.h"

#include "ui/KeyboardFocus.h"

#include <QKeyEvent>

KitButton::KitButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    KitKeys::markPressedByReturn(this);
}

void KitButton::setRingRadius(qreal radius)
{
    KeyboardFocus::setRingRadius(this, radius);
}

void KitButton::keyPressEvent(QKeyEvent *event)
{
    if (!KitKeys::pressOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

namespace KitKeys {

bool pressOnReturn(QAbstractButton *button, QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that flag is masked out.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Return presses the focused button, as it does a dialog's buttons.
    if (!event->isAutoRepeat() && button->isEnabled())
        button->click();
    // Taken even when a repeat or a disabled button clicked nothing, so the key does not travel on
    // to a parent.
    event->accept();
    return true;
}

void markPressedByReturn(QAbstractButton *button)
{
    button->setProperty("kit.pressedByReturn", true);
}

bool isPressedByReturn(const QAbstractButton *button)
{
    return button->property("kit.pressedByReturn").toBool();
}

} // namespace KitKeys
