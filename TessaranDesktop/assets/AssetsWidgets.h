#pragma once

#include <QColor>

class QLabel;
class QString;
class QWidget;

// Small widget pieces shared by the assets views.

// Paints the widget's background in one colour.
void fillWidgetBackground(QWidget *widget, const QColor &color);

// The page error line: a warning sign and the wrapping text in the danger
// colour on the danger tint, padded 24 left and right and 8 above and below.
struct AssetsErrorLine
{
    QWidget *row = nullptr;
    QLabel *text = nullptr;
};
AssetsErrorLine makeAssetsErrorLine(const QString &objectName, QWidget *parent);
