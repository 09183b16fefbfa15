#include "board/BoardChipRow.h"

#include "ui/Chip.h"
#include "ui/ClearLayout.h"

#include <QBoxLayout>
#include <QLayoutItem>

namespace {

bool shows(const Chip *chip, const BoardChipSpec &spec)
{
    return chip->objectName() == spec.name && chip->text() == spec.text && chip->fg() == spec.fg
        && chip->bg() == spec.bg;
}

Chip *makeChip(QWidget *box, const BoardChipSpec &spec)
{
    auto *chip = new Chip(spec.text, spec.fg, spec.bg, box);
    chip->setObjectName(spec.name);
    chip->setAccessibleName(spec.text);
    return chip;
}

} // namespace

QList<Chip *> chipsOf(const QBoxLayout *row)
{
    QList<Chip *> chips;
    for (int i = 0; i < row->count(); ++i) {
        if (auto *chip = qobject_cast<Chip *>(row->itemAt(i)->widget()))
            chips.append(chip);
    }
    return chips;
}

bool showChips(QWidget *box, QBoxLayout *row, const QList<BoardChipSpec> &chips, bool stretch)
{
    const QList<Chip *> shown = chipsOf(row);
    if (shown.size() != chips.size()) {
        clearLayout(row);
        for (const BoardChipSpec &spec : chips)
            row->addWidget(makeChip(box, spec));
        if (stretch)
            row->addStretch(1);
        return true;
    }
    bool changed = false;
    for (qsizetype i = 0; i < chips.size(); ++i) {
        Chip *old = shown.at(i);
        if (shows(old, chips.at(i)))
            continue;
        delete row->replaceWidget(old, makeChip(box, chips.at(i)));
        // As a cleared row's: out of the widget tree at once, deleted later.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
        changed = true;
    }
    return changed;
}
