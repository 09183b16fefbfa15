#include "client/DesignFont.h"

#include <QGuiApplication>

QFont designFont(qreal designPoints, QFont::Weight weight, qreal letterSpacing)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(designPoints * 72.0 / 96.0);
    font.setWeight(weight);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}
