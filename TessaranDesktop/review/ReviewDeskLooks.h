#pragma once

#include "review/ReviewWidgets.h"

#include <QColor>

class QWidget;

// The looks the review desk's bars share.
namespace ReviewDeskLooks {

// A widget with a flat background colour.
void fillBackground(QWidget *widget, const QColor &color);
// A button with its text and fill, a faint outline and a faint text while disabled.
ReviewWidgets::ButtonLook outlinedLook(const QColor &text, const QColor &fill, int hPadding, int vPadding);

} // namespace ReviewDeskLooks
