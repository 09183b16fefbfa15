/*
 * Keeps a row of chips in step with a list of faces by comparing each shown chip with its wanted
 * face, so unchanged chips keep their widgets.
 */
#include "board/BoardChipRow.h"

#include "ui/Chip.h"
#include "ui/ClearLayout.h"

#include <QBoxLayout>
#include <QLayoutItem>

namespace {

bool shows(const Chip *chip, const BoardChipFace &face)
{
    return chip->objectName() == face.name && chip->text() == face.text && chip->fg() == face.fg
        && chip->bg() == face.bg;
}

Chip *makeChip(QWidget *box, const BoardChipFace &face)
{
    auto *chip = new Chip(face.text, face.fg, face.bg, box);
    chip->setObjectName(face.name);
    chip->setAccessibleName(face.text);
    return chip;
}

} // namespace

QList<Chip *> chipsOf(const QBoxLayout *row)
{
    QList<Chip *> chips;
    for (int i = 0; i < row->count(); ++i) {
        // A stretch item has no widget, so the cast gives null and the stretch is not counted as a
        // chip.
        if (auto *chip = qobject_cast<Chip *>(row->itemAt(i)->widget()))
            chips.append(chip);
    }
    return chips;
}

bool showChips(QWidget *box, QBoxLayout *row, const QList<BoardChipFace> &chips, bool stretch)
{
    const QList<Chip *> shown = chipsOf(row);
    if (shown.size() != chips.size()) {
        clearLayout(row);
        for (const BoardChipFace &face : chips)
            row->addWidget(makeChip(box, face));
        if (stretch)
            row->addStretch(1);
        return true;
    }
    bool changed = false;
    for (qsizetype i = 0; i < chips.size(); ++i) {
        Chip *old = shown.at(i);
        if (shows(old, chips.at(i)))
            continue;
        // replaceWidget returns the old layout item, which the caller must delete. That leaves the
        // old chip itself alive, so it is retired separately.
        delete row->replaceWidget(old, makeChip(box, chips.at(i)));
        retireWidget(old);
        changed = true;
    }
    return changed;
}
