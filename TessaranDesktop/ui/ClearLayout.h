#pragma once

class QLayout;

// Takes every item out of a layout, nested layouts emptied and deleted with
// it. Its widgets are hidden and leave the widget tree at once (nothing finds
// them by name any more) and are deleted on a later turn, so a button may
// clear the layout it sits in from its own click.
void clearLayout(QLayout *layout);

// Takes every item out of a layout and leaves its widgets where they are,
// for a layout about to place the same widgets again.
void detachLayoutItems(QLayout *layout);
