#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A rounded rectangle behind its children: a fill and an optional stroke.
// The copywriting section's cards (the launch form's steps, its start
// panel) and rows are drawn on it.
class FormCard : public QWidget
{
public:
    FormCard(QColor fill, qreal radius, QWidget *parent = nullptr);

    void setLook(const QColor &fill, std::optional<QColor> stroke, qreal strokeWidth = 1.0);
    QColor fill() const { return m_fill; }
    std::optional<QColor> stroke() const { return m_stroke; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
    std::optional<QColor> m_stroke;
    qreal m_strokeWidth = 1.0;
};
