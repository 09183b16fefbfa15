/*
 * Builds fonts from the application font, so the hinting set on it carries into each font made
 * afterwards.
 */
#include "client/DesignFont.h"

#include <QGuiApplication>

QFont designFont(qreal designPoints, QFont::Weight weight, qreal letterSpacing)
{
    QFont font = QGuiApplication::font();
    // A design size of 16 gives 16 * 72 / 96 = 12 Qt points.
    font.setPointSizeF(designPoints * 72.0 / 96.0);
    font.setWeight(weight);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

void useUnhintedApplicationFont()
{
    QFont font = QGuiApplication::font();
    if (font.hintingPreference() == QFont::PreferNoHinting)
        return;
    font.setHintingPreference(QFont::PreferNoHinting);
    QGuiApplication::setFont(font);
}
