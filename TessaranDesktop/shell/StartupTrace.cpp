#include "shell/StartupTrace.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

// Waits for a paint of the window; the paint's whole repaint (painting, then
// the flush of the backing store) finishes before a zero timer runs.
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
        if (event->type() == QEvent::Paint && !m_pending && !m_done && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] { afterPaint(); });
        }
        return false;
    }

private:
    void afterPaint()
    {
        m_pending = false;
        const QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
        if (!handle || !handle->isExposed())
            return;
        m_done = true;
        StartupTrace::write("first-frame");
        deleteLater();
    }

    QPointer<QWidget> m_window;
    bool m_pending = false;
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
