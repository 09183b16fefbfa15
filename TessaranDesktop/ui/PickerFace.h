#pragma once

#include <QRect>
#include <QSize>

class QColor;
class QFontMetrics;
class QPainter;

// The one face of the program's pickers, the drop-down list (PopUpPicker) and
// the menu button (MenuButton): the chosen value on a white rounded face
// outlined in the stroke colour, a down chevron at its trailing end.
namespace PickerFace {

constexpr int hPadding = 9;
constexpr int vPadding = 5;
constexpr int chevron = 10;
constexpr qreal radius = 6;

// The outline: the stroke colour.
QColor outline();
// The size of a face showing a text textWidth wide.
QSize sizeFor(const QFontMetrics &metrics, int textWidth);
// Where the value's text lies in a face of rect.
QRect textRect(const QRect &rect);
// The face without its text: the rounded white card and the chevron.
void paint(QPainter &painter, const QRect &rect, bool enabled);

} // namespace PickerFace
