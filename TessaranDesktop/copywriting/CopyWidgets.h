#pragma once

#include <QFont>
#include <QString>

class QColor;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;
class RoundedBox;

// Small building blocks shared by the copywriting section's tabs.
namespace CopyWidgets {

// A plain-text label at a design size, weight and colour, with an
// identifier when given.
QLabel *label(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent,
              const QString &id = QString());

// The launch form's text box: 80 points tall, a rounded brand-coloured
// outline around a frameless 12-point edit with the identifier (put in edit).
RoundedBox *textBox(const QString &id, QPlainTextEdit *&edit, QWidget *parent);

// A one-point horizontal hairline.
QWidget *hairline(QWidget *parent);

// Takes every row out of the column. Its widgets leave the view at once
// (their identifiers go with them) and are deleted on a later turn, since
// a row's own button may be the one being clicked.
void clearLayout(QVBoxLayout *layout);

} // namespace CopyWidgets
