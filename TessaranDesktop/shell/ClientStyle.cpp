#include "shell/ClientStyle.h"

#include "client/PaintedIcon.h"

#include <QApplication>
#include <QPalette>
#include <QStyleOption>

ClientStyle::ClientStyle(const QString &baseStyleName)
    : QProxyStyle(baseStyleName)
{
}

void ClientStyle::install()
{
    if (qobject_cast<ClientStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new ClientStyle(QApplication::style()->name()));
}

QIcon ClientStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    IconShape shape;
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
        shape = IconShape::chevronsRight;
        break;
    case SP_ToolBarVerticalExtensionButton:
        shape = IconShape::chevronsDown;
        break;
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    const QPalette palette = option ? option->palette : widget ? widget->palette() : QApplication::palette();
    const int side = pixelMetric(PM_SmallIconSize, option, widget);
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(paintedIcon(shape, side, palette.color(QPalette::Active, QPalette::ButtonText), ratio), QIcon::Normal);
        icon.addPixmap(paintedIcon(shape, side, palette.color(QPalette::Disabled, QPalette::ButtonText), ratio),
                       QIcon::Disabled);
    }
    return icon;
}
