#pragma once

#include "BenchDisplay.h"
#include "shell/ProgramSetup.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

// The application every widget benchmark runs in: set up as the program sets
// up its own (ProgramSetup, before and after the application object), its
// windows shown on a private X server (BenchDisplay.h) unless QT_QPA_PLATFORM
// names a platform; the first line printed says which.
class BenchApplication : public QApplication
{
public:
    BenchApplication(int &argc, char **argv)
        : QApplication(beforeApplication(argc), argv)
    {
        ProgramSetup::afterApplication();
        ProgramSetup::beforeAnyWidget();
    }

private:
    static int &beforeApplication(int &argc)
    {
        const QString platform = Bench::useDisplay(false);
        std::printf("platform: %s\n", qPrintable(platform));
        std::fflush(stdout);
        ProgramSetup::beforeApplication();
        return argc;
    }
};

namespace Bench {

// The window's next frame after a change, as the screen gets it: the events
// the change posted (placement, layouts), then the window's own repaint of
// what they changed.
inline void nextFrame(QWidget &window)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
}

// Whether a widget it watches (or any widget, installed on the application)
// got a paint event since `painted` was last cleared.
class PaintProbe final : public QObject
{
public:
    bool painted = false;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted = true;
        return false;
    }
};

} // namespace Bench
