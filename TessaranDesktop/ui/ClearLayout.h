#pragma once

class QLayout;

class QWidget;

// A widget taken out of what shows it: hidden and out of the widget tree at
// once (nothing finds it by name any more), deleted on a later turn, so it
// may be the one whose event (its own button's click) is being handled.
void retireWidget(QWidget *widget);

// Takes every item out of a layout, nested layouts emptied and deleted with
// it. Its widgets are hidden and leave the widget tree at once (nothing finds
// them by name any more) and are deleted on a later turn, so a button may
// clear the layout it sits in from its own click.
void clearLayout(QLayout *layout);

// Takes every item out of a layout and leaves its widgets where they are,
// for a layout about to place the same widgets again.
void detachLayoutItems(QLayout *layout);
