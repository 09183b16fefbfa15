/*
 * Makes a coloured box with only its height fixed.
 */
#include "ui/Divider.h"

#include "ui/RoundedBox.h"

QWidget *makeDivider(const QColor &color, QWidget *parent)
{
    auto *line = new RoundedBox(color, 0, parent);
    line->setFixedHeight(1);
    return line;
}
