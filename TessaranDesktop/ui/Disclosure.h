#pragma once

class QAbstractButton;

// A button that shows and hides a part of its view (the board's list of
// batches) whatever its face (a chevron): assistive technology reads it as
// a button by the name its owner gives it, expandable, expanded while the
// part shows and collapsed while not, and is told when that changes; its
// action presses it as a click does.
namespace Disclosure {

// Shows the part's state on the button (the first call makes it one).
void setExpanded(QAbstractButton *button, bool expanded);
bool isExpanded(const QAbstractButton *button);

} // namespace Disclosure
