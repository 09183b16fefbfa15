#pragma once

#include <QString>

class QWidget;

// What assistive technology reads for a control that acts on one row of a
// list, where every row has one saying the same (选它, 移除, 编辑, 重抽这段):
// the control's own text, then the row's name, "选它 · 小明 @xiaoming", so
// that the rows' controls are told apart wherever a reader meets them. The
// control shows its text alone. Without a row name the text stands alone.
QString rowControlName(const QString &text, const QString &row);

// Names control so. Its owner calls it again whenever the text or the row
// changes (a button whose title follows its state).
void nameForRow(QWidget *control, const QString &text, const QString &row);
