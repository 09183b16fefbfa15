/*
 * Turns the expose and update-request events of one window into a signal sent once the painting
 * they cause is done. The filter delivers such an event itself, notes paint events passing through
 * meanwhile, then checks whether a frame went out.
 */
#include "ui/WindowFrameWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

WindowFrameWatch::WindowFrameWatch(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    setActive(true);
}

WindowFrameWatch::~WindowFrameWatch()
{
    setActive(false);
}

void WindowFrameWatch::setWindow(QWidget *window)
{
    m_window = window;
}

void WindowFrameWatch::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool WindowFrameWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_active || !m_window)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        if (m_delivering && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
            m_painted = true;
        return false;
    case QEvent::Expose:
    case QEvent::UpdateRequest:
        // An event arriving during a delivery takes the usual way, so deliver never nests and its
        // flags belong to the outer event.
        if (m_delivering || (watched != m_window && watched != m_window->windowHandle()))
            return false;
        deliver(watched, event);
        // The receiver has already handled the event; true keeps Qt from delivering it twice.
        return true;
    default:
        return false;
    }
}

void WindowFrameWatch::deliver(QObject *receiver, QEvent *event)
{
    // Handling the event can run code that deletes this watch, after which no member may be
    // touched.
    const QPointer<WindowFrameWatch> alive(this);
    m_delivering = true;
    m_painted = false;
    receiver->event(event);
    if (!alive)
        return;
    m_delivering = false;
    const QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
    if (m_painted && handle && handle->isExposed())
        Q_EMIT frameShown();
}
