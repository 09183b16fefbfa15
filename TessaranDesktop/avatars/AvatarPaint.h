#pragma once

class QWidget;

// Hides widget, clears its and its children's names and deletes it on a
// later turn, so it may be replaced from inside one of its own signals.
void discardWidget(QWidget *widget);
