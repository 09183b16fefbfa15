/*
 * Paints a track and, over it, a fill whose width follows the stored fraction. The setters
 * schedule a repaint only when a value really changes, so callers may repeat the same one freely.
 */
#include "ui/ProgressBar.h"

#include "client/DSColor.h"
#include "ui/WidgetPaint.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

ProgressBar::ProgressBar(qreal thickness, QWidget *parent)
    : QWidget(parent)
    , m_thickness(thickness)
    , m_fill(DSColor::brand())
    , m_track(defaultTrack())
{
    setFixedHeight(qCeil(thickness));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::setFraction(double fraction)
{
    // Finiteness is tested first because clamp would let NaN through and turn infinity into 1. So
    // 1.5 gives 1, but infinity gives 0.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (clamped == m_fraction)
        return;
    m_fraction = clamped;
    update();
}

void ProgressBar::setColors(const QColor &fill, const QColor &track)
{
    if (fill == m_fill && track == m_track)
        return;
    m_fill = fill;
    m_track = track;
    update();
}

QColor ProgressBar::defaultTrack()
{
    return DSColor::stroke();
}

QSize ProgressBar::sizeHint() const
{
    return QSize(40, height());
}

QSize ProgressBar::minimumSizeHint() const
{
    return QSize(40, height());
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_thickness / 2;
    // A thickness of 2.5 makes the widget 3 high, so the track starts at 0.25.
    const QRectF track(0, (height() - m_thickness) / 2, width(), m_thickness);
    WidgetPaint::paintCard(painter, track, radius, m_track);
    if (m_fraction > 0)
        WidgetPaint::paintCard(painter, QRectF(track.topLeft(), QSizeF(track.width() * m_fraction, m_thickness)),
                               radius, m_fill);
}
