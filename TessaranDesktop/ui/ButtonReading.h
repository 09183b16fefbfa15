#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// What assistive technology reads of a button whose reading the kit gives
// itself (a choice of a row, a disclosure), in the role asked: named by its
// accessible name, else by its text; one action, press (while enabled),
// which clicks it unless the reading says otherwise.
class ButtonReading : public QAccessibleWidget
{
public:
    ButtonReading(QAbstractButton *button, QAccessible::Role role);

    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString &action) override;

protected:
    QAbstractButton *button() const;
    // Whether the action is the reading's own (press).
    virtual bool presses(const QString &action) const;
    // What the reading's own action does: a click.
    virtual void press();
};
