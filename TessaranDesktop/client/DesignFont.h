#pragma once

#include <QFont>

// The application font at one of the design's sizes and a weight, with
// optional extra spacing between letters. The design's sizes are in points
// of its coordinate system, where a point is one logical pixel (as for every
// other size of the views); Qt's points are 1/72 inch, 4/3 of a logical pixel
// at the standard 96 dpi, so the size is converted.
QFont designFont(qreal designPoints, QFont::Weight weight = QFont::Normal, qreal letterSpacing = 0);
