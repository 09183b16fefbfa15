#include "shell/StartupTrace.h"

#include "ui/WindowFrameWatch.h"

#include <QWidget>

#include <cstdio>

namespace StartupTrace {

bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("TESSARAN_STARTUP_TRACE");
    return on;
}

void watchFirstFrame(QWidget *window)
{
    if (!enabled() || !window)
        return;
    // At the end of the repaint that flushed it, before the work the
    // program queued meanwhile (its launch work) runs.
    auto *watch = new WindowFrameWatch(window, window);
    QObject::connect(watch, &WindowFrameWatch::frameShown, watch, [watch] {
        write("first-frame");
        watch->setActive(false);
        watch->deleteLater();
    });
}

void write(const char *event)
{
    if (!enabled())
        return;
    std::fprintf(stderr, "startup-trace: %s\n", event);
    std::fflush(stderr);
}

} // namespace StartupTrace
