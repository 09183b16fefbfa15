#pragma once

#include "ui/KitButton.h"

#include <utility>

#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QFocusEvent;
class QKeyEvent;

// A row of choices of which one is chosen, the base of the kit's segmented
// control and tab strip: each choice a checkable button in one exclusive
// group, known by its id. The user's choice (a click, a key, assistive
// technology's action) shows at once and is reported by chosen(); the owner
// shows its own state with setCurrent(), which reports nothing. A row that
// waits for its owner shows only the owner's state: the user's choice is
// reported, and shows once the owner sets it (for a row its owner makes anew
// from its state). Assistive technology reads each choice as a page tab,
// selected while chosen, or, in a row of options, as a radio button, checked
// while chosen; its one action (press, and toggle too) chooses it as a
// click does.
class ChoiceRow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChoiceRow)

public:
    QButtonGroup *group() const { return m_group; }
    QAbstractButton *choice(int id) const;

    // Shows the choice chosen, as its owner's state says; emits nothing.
    // An unknown id changes nothing.
    void setCurrent(int id);
    // The id of the choice shown chosen, -1 before any.
    int current() const;
    void setWaitsForOwner(bool waits) { m_waitsForOwner = waits; }
    // A row that picks a value (a preference) rather than a part of the
    // screen: its choices are read as radio buttons, not page tabs.
    void setChoicesAreOptions(bool options) { m_options = options; }
    bool choicesAreOptions() const { return m_options; }
    // A new title for the choice, read by assistive technology too.
    void setTitle(int id, const QString &title);

Q_SIGNALS:
    // The user chose the choice (click, Space, Return, Enter or an arrow).
    void chosen(int id);

protected:
    ChoiceRow(int inset, int spacing, QWidget *parent);

    // Adds the choice at the row's end, with the stretch it takes.
    void addChoice(QAbstractButton *button, int id, int stretch);
    // Shows a new title on the choice: its text and accessible name.
    virtual void retitle(QAbstractButton *choice, const QString &title);

private:
    // Checks the choice of that id, or none for an unknown one.
    void showChecked(int id);

    QBoxLayout *m_row;
    QButtonGroup *m_group;
    int m_current = -1;
    bool m_waitsForOwner = false;
    bool m_options = false;
};

namespace ChoiceKeys {
// Return and Enter choose the focused choice, as Space does: whether the key
// was one of them (and is taken).
bool chooseOnReturn(QAbstractButton *choice, QKeyEvent *event);
// Qt leaves only the focused button of an exclusive group in the Tab chain;
// called as a choice takes focus, it keeps every choice a stop.
void keepChoicesInTabChain(QAbstractButton *choice);
// Chooses the choice as a click does, unless it is chosen already or
// disabled.
void choose(QAbstractButton *choice);
} // namespace ChoiceKeys

// A choice's keys: a stop of the Tab chain, chosen by Space, Return or
// Enter; the arrows (the button's own) move the choice along its group.
template <typename Button>
class ChoiceButton : public Button
{
public:
    template<class... Args>
    explicit ChoiceButton(Args &&...args)
        : Button(std::forward<Args>(args)...)
    {
        KitKeys::markPressedByReturn(this);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!ChoiceKeys::chooseOnReturn(this, event))
            Button::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        Button::focusInEvent(event);
        ChoiceKeys::keepChoicesInTabChain(this);
    }
};
