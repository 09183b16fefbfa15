#include "avatars/AvatarPaint.h"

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
