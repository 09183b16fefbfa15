#pragma once

class QColor;
class QFont;
class QLabel;
class QString;
class QWidget;

// Sets the colour of a widget's text (window text and text roles); leaves the
// palette alone when it already has that colour.
void setTextColor(QWidget *widget, const QColor &color);

// A label that shows its text as plain text (never rich text), in font and colour.
QLabel *makePlainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);
