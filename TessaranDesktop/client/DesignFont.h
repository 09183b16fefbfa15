#pragma once

#include <QFont>

// The application font at one of the design's sizes and a weight, with
// optional extra spacing between letters. The design's sizes are in points
// of its coordinate system, where a point is one logical pixel (as for every
// other size of the views); Qt's points are 1/72 inch, 4/3 of a logical pixel
// at the standard 96 dpi, so the size is converted.
QFont designFont(qreal designPoints, QFont::Weight weight = QFont::Normal, qreal letterSpacing = 0);

// Makes the application font (and so every font derived from it) draw its
// glyphs unhinted, as the design's own platform does: shapes and advances
// keep their drawn proportions at every size, and no face has to be analysed
// by FreeType's auto-hinter first, which is most of the cost of a window's
// first text. Call once, after the application object is made and before any
// text is laid out.
void useUnhintedApplicationFont();
