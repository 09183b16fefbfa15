#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// The program's rounded box: a widget that paints a rounded rectangle (a
// fill and an optional outline drawn inside the shape) behind its children.
class RoundedBox : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundedBox)

public:
    explicit RoundedBox(QColor fill, qreal radius, QWidget *parent = nullptr);

    // The outline, drawn inside the shape; none: no outline.
    void setFill(const QColor &fill);
    void setOutline(std::optional<QColor> color, qreal width = 1.0);
    QColor fill() const { return m_fill; }
    std::optional<QColor> outline() const { return m_outline; }
    qreal outlineWidth() const { return m_outlineWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
    std::optional<QColor> m_outline;
    qreal m_outlineWidth = 1.0;
};
