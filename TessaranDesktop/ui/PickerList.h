#pragma once

#include <QtGlobal>

class QComboBox;
class QWidget;

// The open list of a drop-down list: a white card with rounded corners and a
// faint outline, its rows in the ink, the row under the pointer or the
// keyboard on the soft brand fill in the deep brand ink, the chosen row in
// semibold.
namespace PickerList {

// The card's corner radius; a lit row's fill, inset from the card's sides,
// and its corner radius (the program's menus take the same).
constexpr qreal cardRadius = 8;
constexpr int rowInset = 4;
constexpr qreal rowRadius = 5;

// Gives the combo box's pop-up list that look.
void dress(QComboBox *combo);

// Cuts a pop-up window's corners round at the card's radius, whatever size
// it takes (the list's window, a menu).
void cutRound(QWidget *window);

} // namespace PickerList
