#pragma once

#include <QColor>
#include <QWidget>

// Shows its parent, children and all, at an opacity below one: lays the
// colour under the parent over it at one less that opacity. Over a backdrop
// of one colour (that of the nearest ancestor filling its background, or of
// the window) this is what drawing the parent translucent gives, pixel for
// pixel, without drawing the parent a second time off screen on each paint
// as an opacity effect does. Covers the parent, stays above the children it
// gains later, and takes no pointer input; hidden at full opacity.
class OpacityVeil final : public QWidget
{
    Q_OBJECT

public:
    explicit OpacityVeil(QWidget *parent);

    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

    // The colour the parent is drawn over.
    QColor backdrop() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_opacity = 1.0;
};
