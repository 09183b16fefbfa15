#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A widget of the credits panels filled with one colour behind its children
// (rounded when radius > 0), optionally outlined, with a divider along its
// bottom edge when asked.
class Backdrop : public QWidget
{
public:
    Backdrop(QColor fill, qreal radius, std::optional<QColor> outline, QWidget *parent);

    bool bottomDivider = false;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
    std::optional<QColor> m_outline;
};
