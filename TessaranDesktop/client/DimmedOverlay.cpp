/*
 * Paints a white card, and a dimming layer that a subclass shows over a host widget. The layer
 * watches its host through an event filter, to copy its size and to stay on top, and turns a left
 * press and release on itself into backdropClicked(). Neither widget passes mouse events to its
 * parent, so a click on a card inside the layer is not taken for one on the backdrop.
 */
#include "client/DimmedOverlay.h"

#include "client/DSColor.h"
#include "client/WidgetPaint.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>

OverlayCard::OverlayCard(const QString &identifier, int width, qreal shadowOpacity, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(identifier);
    setFixedWidth(width);
    setAttribute(Qt::WA_NoMousePropagation);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * shadowOpacity)));
    setGraphicsEffect(shadow);
}

void OverlayCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), 12, DSColor::white());
}

DimmedOverlay::DimmedOverlay(QWidget *host)
    : QWidget(host)
{
    setAttribute(Qt::WA_NoMousePropagation);
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    hide();
}

void DimmedOverlay::setPresent(bool present)
{
    if (present) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        show();
        raise();
    } else {
        // Drops a press still held while the layer hides, so that a release after the next show is
        // not taken for a click.
        m_pressed = false;
        hide();
    }
}

bool DimmedOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
            setGeometry(parentWidget()->rect());
            if (isVisible())
                raise();
            break;
        case QEvent::ChildAdded:
            // A child added later must not cover the layer.
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
    }
    // The filter only watches; the event still goes on to the host.
    return QWidget::eventFilter(watched, event);
}

void DimmedOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.28)));
}

void DimmedOverlay::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DimmedOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // The flag is cleared before backdropClicked() runs. Pressing on the backdrop and letting go
    // outside it is no click.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        backdropClicked();
}
