#pragma once

#include "client/Texts.h"

#include <QWidget>

// Sets the widget's accessible description to its choice's state, in the
// words of selectionStateText().
inline void setSelectionState(QWidget *widget, bool selected)
{
    widget->setAccessibleDescription(selectionStateText(selected));
}
