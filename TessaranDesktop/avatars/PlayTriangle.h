#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;

// The play mark of a voice chip: a triangle (0,0) (6,4) (0,8) filled with
// one colour, centred in a 6 x 8 frame; hidden from accessibility.
class PlayTriangle final : public QWidget
{
    Q_OBJECT

public:
    explicit PlayTriangle(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // Paints the mark centred in frame (for delegates that draw chips).
    static void paint(QPainter &painter, const QRectF &frame, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
