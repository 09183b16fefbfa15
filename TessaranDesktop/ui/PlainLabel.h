#pragma once

#include <QFont>
#include <QString>

class QColor;
class QLabel;
class QWidget;

// Sets the colour of a widget's text (window text and text roles); leaves the
// palette alone when it already has that colour.
void setTextColor(QWidget *widget, const QColor &color);

// A label that shows its text as plain text (never rich text), in font and colour.
QLabel *makePlainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);

// A plain-text label in the design font at a size (points) and weight, in a
// colour; named objectName when one is given.
QLabel *makeLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent,
                  const QString &objectName = QString());
