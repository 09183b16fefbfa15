#pragma once

#include "ui/Buttons.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QWidget;

// Small building blocks of the persona and batch sheets.

// The size of the sheets' 40 point action button, a Buttons::primary.
inline constexpr Buttons::Size kActionSize{13.5, QFont::Bold, 16, 8, 10};
// The action button's look: primary, on the faint ink while it cannot act.
LabelButton::Look actionLook(bool enabled);
// Sets the action button's title, fill (actionLook's) and enabled state.
void setPrimaryState(LabelButton *button, const QString &title, bool enabled);
