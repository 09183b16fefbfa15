#include "shell/StartupTrace.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

// Notes the moment the window's first frame is on its surface. A widget
// window paints and flushes its backing store while it handles an expose
// event or an update request; the watch delivers those two itself, so it
// sees the end of their handling: the frame is out, and work the program
// queued meanwhile (its launch work) has not run yet.
class FirstFrameWatch final : public QObject
{
public:
    explicit FirstFrameWatch(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }

    ~FirstFrameWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_done || !m_window)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            if (m_delivering && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
                m_painted = true;
            return false;
        case QEvent::Expose:
        case QEvent::UpdateRequest:
            if (m_delivering || (watched != m_window && watched != m_window->windowHandle()))
                return false;
            deliver(watched, event);
            return true;
        default:
            return false;
        }
    }

private:
    void deliver(QObject *receiver, QEvent *event)
    {
        const QPointer<FirstFrameWatch> alive(this);
        m_delivering = true;
        m_painted = false;
        receiver->event(event);
        if (!alive)
            return;
        m_delivering = false;
        const QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
        if (!m_painted || !handle || !handle->isExposed())
            return;
        m_done = true;
        StartupTrace::write("first-frame");
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    bool m_delivering = false;
    bool m_painted = false;
    bool m_done = false;
};

} // namespace

namespace StartupTrace {

bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("TESSARAN_STARTUP_TRACE");
    return on;
}

void watchFirstFrame(QWidget *window)
{
    if (enabled() && window)
        new FirstFrameWatch(window);
}

void write(const char *event)
{
    if (!enabled())
        return;
    std::fprintf(stderr, "startup-trace: %s\n", event);
    std::fflush(stderr);
}

} // namespace StartupTrace
