#include "ui/ChoiceRow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>

ChoiceRow::ChoiceRow(int inset, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this))
{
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
    if (!event->isAutoRepeat() && !choice->isChecked())
        choice->click();
    event->accept();
    return true;
}

void keepChoicesInTabChain(QAbstractButton *choice)
{
    if (QButtonGroup *choices = choice->group()) {
        for (QAbstractButton *each : choices->buttons())
            each->setFocusPolicy(Qt::TabFocus);
    }
}

} // namespace ChoiceKeys
