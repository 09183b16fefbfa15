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

// The launch form's text box: 80 points tall, a rounded brand-coloured
// outline around a frameless 12-point edit with the identifier (put in edit).
RoundedBox *textBox(const QString &id, QPlainTextEdit *&edit, QWidget *parent);

} // namespace CopyWidgets
