#pragma once

#include "ui/Buttons.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QWidget;

// Small building blocks of the persona and batch sheets.

// A plain-text label at a design size, weight and colour.
QLabel *personaLabel(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent);

// Takes every item out of the layout. Widgets leave the widget tree at once
// and are deleted on a later turn, so a button may clear the layout it sits
// in from its own click.
void clearLayoutLater(QLayout *layout);

// The size of the sheets' 40 point action button, a Buttons::primary.
inline constexpr Buttons::Size kActionSize{13.5, QFont::Bold, 16, 8, 10};
// The action button's look: primary, on the faint ink while it cannot act.
LabelButton::Look actionLook(bool enabled);
// Sets the action button's title, fill (actionLook's) and enabled state.
void setPrimaryState(LabelButton *button, const QString &title, bool enabled);
