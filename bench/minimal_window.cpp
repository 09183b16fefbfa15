// The baseline of bench_startup: the smallest Qt Widgets program, an empty
// window of the client's default content size (1200 x 780), built with the
// client's compiler flags and linking Qt Widgets only. It reports its first
// frame through the same opt-in diagnostic as the client
// (TESSARAN_STARTUP_TRACE, shell/StartupTrace).

#include "shell/StartupTrace.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1200, 780);
    StartupTrace::watchFirstFrame(&window);
    window.show();
    return app.exec();
}
