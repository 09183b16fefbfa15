/*
 * Draws a ring with a quarter arc turning on it. A timer that runs from show to hide advances the
 * angle and asks for a repaint, and painting reads that angle; 12 steps of 80 ms make one turn in
 * 960 ms.
 */
#include "client/ActivityIndicator.h"

#include "client/DSColor.h"
#include "client/WidgetPaint.h"

#include <QPainter>
#include <QTimerEvent>

ActivityIndicator::ActivityIndicator(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ActivityIndicator::sizeHint() const
{
    return QSize(m_side, m_side);
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WidgetPaint::PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the side, but at least 1.5: a side of 14 gives 1.75.
    const qreal pen = std::max<qreal>(1.5, m_side / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(DSColor::hairline(), pen));
    painter.drawEllipse(r);
    painter.setPen(QPen(DSColor::inkMuted(), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated start turns the
    // arc clockwise.
    painter.drawArc(r, -m_angle * 16, 90 * 16);
}

void ActivityIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_angle = (m_angle + 30) % 360;
    update();
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start(80, this);
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
