#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QPainter;
class QLayout;
class QPointF;

// A widget drawn by a function (backdrops, placeholders, veils, pills).
class PaintedBox final : public QWidget
{
    Q_OBJECT

public:
    using Painter = std::function<void(QPainter &painter, const QRect &rect)>;

    PaintedBox(Painter painter, QWidget *parent = nullptr);
    void setPainter(Painter painter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Painter m_painter;
};

// The small indeterminate progress mark: a three-quarter ring of 14 points
// centred on centre.
void paintSmallSpinner(QPainter &painter, const QPointF &centre, const QColor &color);

// A small spinner widget (16 x 16).
QWidget *makeSmallSpinner(QWidget *parent, const QColor &color);

// Hides widget, clears its and its children's names and deletes it on a
// later turn, so it may be replaced from inside one of its own signals.
void discardWidget(QWidget *widget);
// Discards every item of layout (widgets and nested layouts).
void discardLayoutItems(QLayout *layout);
