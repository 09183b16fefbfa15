#pragma once

#include <QFont>
#include <QString>

class QColor;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Small building blocks shared by the copywriting section's tabs.
namespace CopyWidgets {

// A flat push button drawn as its text alone, in the font and colour, with
// its identifier.
QPushButton *plainButton(const QString &text, const QString &id, const QFont &font, const QColor &color,
                         QWidget *parent);
// Gives such a button another text colour.
void setButtonColor(QPushButton *button, const QColor &color);

// A plain-text label at a design size, weight and colour, with an
// identifier when given.
QLabel *label(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent,
              const QString &id = QString());

// The launch form's text box: 80 points tall, 12-point text, a rounded
// brand-coloured border, with its identifier.
QPlainTextEdit *textBox(const QString &id, QWidget *parent);

// A one-point horizontal line in black at 7 %.
QWidget *hairline(QWidget *parent);

// Takes every row out of the column. Its widgets leave the view at once
// (their identifiers go with them) and are deleted on a later turn, since
// a row's own button may be the one being clicked.
void clearLayout(QVBoxLayout *layout);

} // namespace CopyWidgets
