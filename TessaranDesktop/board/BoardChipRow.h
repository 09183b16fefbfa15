#pragma once

#include <QColor>
#include <QList>
#include <QString>

class Chip;
class QBoxLayout;
class QWidget;

// One chip of a row of the board's chips: its name, text and colours.
struct BoardChipFace
{
    QString name;
    QString text;
    QColor fg;
    QColor bg;
};

// The chips of a row, in the row's order.
QList<Chip *> chipsOf(const QBoxLayout *row);

// Makes the chips of `row` (the layout of `box`) show `chips`, in their
// order, followed by a stretch when `stretch`: a chip that shows what it
// showed stays as it is, one that changed is replaced in its place, and the
// row is made again only when the number of chips changed. Whether anything
// changed.
bool showChips(QWidget *box, QBoxLayout *row, const QList<BoardChipFace> &chips, bool stretch);
