#pragma once

#include "ui/LabelButton.h"

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;

// The program's buttons, in five kinds over LabelButton's look: primary (the
// brand fill), secondary (a quiet fill, or outlined), text (the label only),
// danger and close (roundCloseButton). A kind says the colours; a size says
// the font and the padding. A screen that needs one colour of its own
// changes it on the look the kind returns.
namespace Buttons {

struct Size
{
    qreal pointSize = 12;
    QFont::Weight weight = QFont::DemiBold;
    int hPadding = 16;
    int vPadding = 8;
    qreal radius = 9;
};

// White text on the brand fill.
LabelButton::Look primary(const Size &size = {});
// Secondary ink on the control fill.
LabelButton::Look secondary(const Size &size = {});
// Secondary ink on no fill, outlined in the stroke colour.
LabelButton::Look outlined(const Size &size = {});
// The label alone in a colour, padded 2 on each side, no fill.
LabelButton::Look text(const QColor &color, qreal pointSize = 12, QFont::Weight weight = QFont::Normal);
// The danger colour on its tint.
LabelButton::Look danger(const Size &size = {});

// A button of a look, with an object name (none when empty).
LabelButton *make(const QString &title, const LabelButton::Look &look, const QString &objectName, QWidget *parent);

} // namespace Buttons
