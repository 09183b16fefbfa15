#include "avatars/AvatarPaint.h"

#include <QLayout>
#include <QWidget>

void discardWidget(QWidget *widget)
{
    if (!widget)
        return;
    // Hidden and nameless until it goes, so nothing finds it meanwhile.
    widget->hide();
    widget->setObjectName(QString());
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setObjectName(QString());
    widget->deleteLater();
}

void discardLayoutItems(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            discardWidget(widget);
        if (QLayout *inner = item->layout())
            discardLayoutItems(inner);
        delete item;
    }
}
