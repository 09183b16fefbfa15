#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>

#include <functional>

class QLabel;
class QPainter;
class QRect;
class QString;
class QWidget;

// Fonts, colours, labels and the close button shared by the credits panels.
namespace PanelParts {

// Black at opacity (0 to 1).
QColor blackAlpha(qreal opacity);

// A plain-text label in designFont(points, weight) and color.
QLabel *makeLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent);

// A flat 25 x 25 close button: a disc of discColor with the cross that
// paintCross draws over it (inside the button's rect).
class CloseDisc : public QPushButton
{
public:
    using CrossPainter = std::function<void(QPainter &, const QRect &)>;

    CloseDisc(QColor discColor, CrossPainter paintCross, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_discColor;
    CrossPainter m_paintCross;
};

} // namespace PanelParts
