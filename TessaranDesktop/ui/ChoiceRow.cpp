#include "ui/ChoiceRow.h"

#include "ui/ButtonReading.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>

namespace {

// What assistive technology reads of a choice: a page tab (selected while
// chosen) or, in a row of options, a radio button (checked while chosen).
// Qt's reading of a checkable button is a check box whose action toggles
// it: a tab shown chosen while the screen stays on the old page.
class ChoiceReading final : public ButtonReading
{
public:
    explicit ChoiceReading(QAbstractButton *choice)
        : ButtonReading(choice, QAccessible::PageTab)
    {
    }

    QAccessible::Role role() const override
    {
        const auto *row = qobject_cast<const ChoiceRow *>(widget()->parentWidget());
        return row && row->choicesAreOptions() ? QAccessible::RadioButton : QAccessible::PageTab;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = ButtonReading::state();
        const bool chosen = button()->isChecked();
        if (role() == QAccessible::PageTab) {
            state.selectable = true;
            state.selected = chosen;
        } else {
            state.checkable = true;
            state.checked = chosen;
        }
        return state;
    }

protected:
    // Toggle too: what assistive technology asks of a radio button.
    bool presses(const QString &action) const override
    {
        return action == pressAction() || action == toggleAction();
    }

    void press() override { ChoiceKeys::choose(button()); }
};

QAccessibleInterface *readChoice(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button || !qobject_cast<ChoiceRow *>(button->parentWidget()))
        return nullptr;
    return new ChoiceReading(button);
}

// Tells assistive technology that the choice's state changed.
void sayStateChanged(QAbstractButton *choice, bool pages)
{
    QAccessible::State changed;
    if (pages)
        changed.selected = true;
    else
        changed.checked = true;
    QAccessibleStateChangeEvent event(choice, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

ChoiceRow::ChoiceRow(int inset, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this))
{
    // Asked before Qt's own readings (made after the application).
    static const bool readingInstalled = [] {
        QAccessible::installFactory(readChoice);
        return true;
    }();
    Q_UNUSED(readingInstalled);
    m_row->setContentsMargins(inset, inset, inset, inset);
    m_row->setSpacing(spacing);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Waiting for its owner, the row shows the owner's state: the click
        // only asks for the choice, which shows once the owner makes it its
        // state.
        if (m_waitsForOwner)
            showChecked(m_current);
        Q_EMIT chosen(id);
    });
}

void ChoiceRow::addChoice(QAbstractButton *button, int id, int stretch)
{
    m_group->addButton(button, id);
    m_row->addWidget(button, stretch);
    connect(button, &QAbstractButton::toggled, this, [this, button] { sayStateChanged(button, !m_options); });
}

QAbstractButton *ChoiceRow::choice(int id) const
{
    return m_group->button(id);
}

void ChoiceRow::setCurrent(int id)
{
    if (!m_group->button(id))
        return;
    m_current = id;
    showChecked(id);
}

void ChoiceRow::setTitle(int id, const QString &title)
{
    QAbstractButton *button = m_group->button(id);
    if (button && button->text() != title)
        retitle(button, title);
}

void ChoiceRow::retitle(QAbstractButton *choice, const QString &title)
{
    choice->setText(title);
    choice->setAccessibleName(title);
    choice->updateGeometry();
}

int ChoiceRow::current() const
{
    return m_group->checkedId();
}

void ChoiceRow::showChecked(int id)
{
    if (QAbstractButton *button = m_group->button(id)) {
        button->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An exclusive group keeps one checked: none is, before any state.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

namespace ChoiceKeys {

bool chooseOnReturn(QAbstractButton *choice, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (!event->isAutoRepeat())
        choose(choice);
    event->accept();
    return true;
}

void choose(QAbstractButton *choice)
{
    if (choice->isEnabled() && !choice->isChecked())
        choice->click();
}

void keepChoicesInTabChain(QAbstractButton *choice)
{
    if (QButtonGroup *choices = choice->group()) {
        for (QAbstractButton *each : choices->buttons())
            each->setFocusPolicy(Qt::TabFocus);
    }
}

} // namespace ChoiceKeys
