#pragma once

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

// Small line icons drawn with the painter, for the places where a symbol
// character would depend on a font that may not have it (a box would show).
enum class IconShape { magnifier, flame, link, clock, chevronsRight, chevronsDown, chevronDown };

// The icon in a square of side points, in color, for a device pixel ratio.
QPixmap paintedIcon(IconShape shape, int side, const QColor &color, qreal devicePixelRatio = 1.0);

// Draws the icon into rect.
void paintIcon(QPainter &painter, IconShape shape, const QRectF &rect, const QColor &color);

// A widget showing one painted icon, side points square.
class IconView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconView)

public:
    IconView(IconShape shape, int side, const QColor &color, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    IconShape shape() const { return m_shape; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconShape m_shape;
    int m_side;
    QColor m_color;
};
