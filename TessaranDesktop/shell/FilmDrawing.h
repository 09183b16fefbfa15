#pragma once

#include <QIcon>
#include <QRectF>

class QPainter;

// The program's symbol: a strip of film with two frames and perforations,
// drawn into `bounds` (a square; the drawing keeps its 64-unit proportions).
void paintFilmStrip(QPainter &painter, const QRectF &bounds);

// The film drawing as an icon of one 64-pixel picture.
QIcon filmStripIcon();
