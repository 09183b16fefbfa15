#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QString;
class QWidget;

// The labels the credits panels share.
namespace PanelParts {

// A plain-text label in designFont(points, weight) and color.
QLabel *makeLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent);

} // namespace PanelParts
