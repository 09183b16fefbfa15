#pragma once

#include "support/LayoutCheck.h"

#include <QList>

class QWidget;

// The keyboard check of a shown window (section, sheet, panel, popover): the
// window is made active and its Tab chain walked with the Tab key, from the
// window's start round to it again. A problem is returned for:
// - a visible, enabled button of the window that no stop of the chain is
//   (while a confirm layer is up, only the layer's buttons count: the rest
//   lies under its backdrop);
// - a stop that shows nothing: neither a text field nor a control with the
//   kit's focus ring on it ("focus.ring");
// - a stop that assistive technology reads without a name, and a button it
//   does not read as a button;
// - a button that Space does not press (it is pressed, not released: the
//   next Tab takes the focus away, which lets it go without a click), and a
//   painted button that is no kit button, which Return does not press;
// - a stop that keeps Tab (a text box that types it);
// - a stop reached after one that comes later in reading order (side by side
//   left first, above one another top first, judged at the widgets' nearest
//   common parent).
// The window keeps no focus afterwards.
QList<LayoutProblem> checkKeyboard(QWidget *top);

// The stops of top's Tab chain in the order Tab reaches them, from the
// window's start round to it again (no problem is judged).
QList<QWidget *> tabChain(QWidget *top);
