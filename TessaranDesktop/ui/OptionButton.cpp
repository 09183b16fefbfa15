#include "ui/OptionButton.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLayout>

OptionButton::OptionButton(QWidget *parent)
    : ChoiceButton<QRadioButton>(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // An exclusive group of its own: no click, key or toggle unchecks the
    // chosen option (a radio button alone in its parent would uncheck).
    auto *alone = new QButtonGroup(this);
    alone->addButton(this);
}

QSize OptionButton::sizeHint() const
{
    return layout() ? layout()->totalSizeHint() : QRadioButton::sizeHint();
}

QSize OptionButton::minimumSizeHint() const
{
    return layout() ? layout()->totalMinimumSize() : QRadioButton::minimumSizeHint();
}

bool OptionButton::event(QEvent *event)
{
    // The face's layout changed: the layout holding the button asks again.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QRadioButton::event(event);
}

bool OptionButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void OptionButton::paintEvent(QPaintEvent *)
{
    // The face (its child widgets) is the whole drawing.
}
