#pragma once

class QComboBox;

// The open list of a drop-down list: a white card with rounded corners and a
// faint outline, its rows in the ink, the row under the pointer or the
// keyboard on the soft brand fill in the deep brand ink, the chosen row in
// semibold.
namespace PickerList {

// Gives the combo box's pop-up list that look.
void dress(QComboBox *combo);

} // namespace PickerList
