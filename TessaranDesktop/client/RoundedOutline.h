#pragma once

#include <QColor>
#include <QWidget>

// A layer over the rest of its parent that strokes a rounded outline along
// the parent's edge, drawn above the parent's children as a card's outline
// is; clicks and hovering pass through it. `clipToShape` cuts a child of
// the same parent to the rounded shape, so a picture or a filled part that
// reaches the card's edge keeps the card's corners.
class RoundedOutline final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundedOutline)

public:
    RoundedOutline(qreal radius, QColor color, qreal width, QWidget *parent);

    QColor color() const { return m_color; }
    qreal lineWidth() const { return m_width; }

    // Follows the parent's size and stays above its other children; call
    // from the parent's resize event, after placing the children.
    void fitParent();
    // Cuts `child` (a child of this outline's parent) to the parent's
    // rounded shape; call again whenever the child moves or resizes.
    void clipToShape(QWidget *child) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    QColor m_color;
    qreal m_width;
};
