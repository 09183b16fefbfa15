#include "ui/LayoutButton.h"

#include <QEvent>
#include <QLayout>

LayoutButton::LayoutButton(QWidget *parent)
    : QPushButton(parent)
{
}

QSize LayoutButton::sizeHint() const
{
    return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint();
}

QSize LayoutButton::minimumSizeHint() const
{
    return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
}

bool LayoutButton::event(QEvent *event)
{
    // The face's layout changed: the layout holding the button asks again.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QPushButton::event(event);
}
