#pragma once

#include "ui/ChoiceRow.h"

#include <QPushButton>

// A segmented picker: its choices side by side on a sunken rounded track,
// the chosen one on a raised white face. Each segment is a checkable push
// button (found by its object name) in one exclusive group that reports
// the chosen segment's id; the segments share the width equally. Each
// segment is a stop of the Tab chain, chosen by Space, Return or Enter; the
// arrows move the choice to the next or previous segment. Assistive
// technology reads a segment as a page tab (a radio button in a row of
// options), by its title, its state as "已选" / "未选"; its action chooses
// the segment as a click does.
// The control sized Fixed gives each segment its title's width; otherwise
// the segments share the width it gets equally. The titles are in the
// control's font, the chosen one at the bolder weight.
class SegmentedControl final : public ChoiceRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SegmentedControl)

public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    QPushButton *addSegment(const QString &title, int id, const QString &objectName);

protected:
    void paintEvent(QPaintEvent *event) override;
};
