#pragma once

class QColor;
class QWidget;

// A rule across its column, one point high, filled with a colour.
QWidget *makeDivider(const QColor &color, QWidget *parent);
