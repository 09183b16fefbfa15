#pragma once

#include "ui/LabelButton.h"

#include <QColor>
#include <QFont>

class QWidget;

// The looks the review desk's bars share.
namespace ReviewDeskLooks {

// A widget with a flat background colour.
void fillBackground(QWidget *widget, const QColor &color);
// The desk's outlined button at 12 points in the weight, inset by the
// padding: secondary ink on white, brand ink on the brand's soft fill while
// on, faint ink while disabled.
LabelButton::Look outlinedLook(QFont::Weight weight, int hPadding, int vPadding, bool on = false, bool enabled = true);

} // namespace ReviewDeskLooks
