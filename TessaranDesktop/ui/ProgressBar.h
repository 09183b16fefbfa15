#pragma once

#include <QColor>
#include <QWidget>

// The program's progress bar: a capsule track with a share of it filled
// from the leading edge. The fraction is clamped to 0…1 (a number that is
// not finite counts as 0). The track is `thickness` high, centred in a
// widget of the thickness rounded up; the bar asks for 40 of width at least
// and grows to the width it is given.
class ProgressBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressBar)

public:
    explicit ProgressBar(qreal thickness = 4, QWidget *parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    // The width of the drawn fill at the current width.
    qreal fillWidth() const { return width() * m_fraction; }

    // The fill (the brand colour unless told) and the track (a light grey
    // unless told).
    void setColors(const QColor &fill, const QColor &track = defaultTrack());
    QColor fill() const { return m_fill; }
    static QColor defaultTrack();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_thickness;
    double m_fraction = 0;
    QColor m_fill;
    QColor m_track;
};
