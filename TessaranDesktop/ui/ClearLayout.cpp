/*
 * Empties layouts by taking item 0 until none is left, either retiring the widgets found or
 * leaving them in place.
 */
#include "ui/ClearLayout.h"

#include <QLayout>
#include <QWidget>

void retireWidget(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            retireWidget(widget);
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        // takeAt hands over ownership; a nested layout is itself the item, so it goes here.
        delete item;
    }
}

void detachLayoutItems(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
}
