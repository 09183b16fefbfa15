#pragma once

#include "BenchDisplay.h"
#include "BenchMeasure.h"
#include "shell/ProgramSetup.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>

// The application every widget benchmark runs in: set up as the program sets
// up its own (ProgramSetup, after the application object), its
// windows shown on a private X server (BenchDisplay.h) unless QT_QPA_PLATFORM
// names a platform; the first line printed says which.
class BenchApplication : public QApplication
{
public:
    BenchApplication(int &argc, char **argv)
        : QApplication(beforeApplication(argc), argv)
    {
        ProgramSetup::afterApplication();
    }

private:
    static int &beforeApplication(int &argc)
    {
        const QString platform = Bench::useDisplay(false);
        std::printf("platform: %s\n", qPrintable(platform));
        std::fflush(stdout);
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

// A window already on screen that a screen is built into, as the signed-in
// window takes the sign-in screen's place or a section's: shown and painted
// before a benchmark's clock starts, so its frame memory was touched by its
// earlier frames, as the signed-in window's was.
class HostWindow
{
public:
    explicit HostWindow(QSize size)
        : m_column(new QVBoxLayout(&window))
    {
        m_column->setContentsMargins(0, 0, 0, 0);
        window.resize(size);
        window.show();
        runUntil([this] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);
        nextFrame(window);
        settle(100);
    }

    // Fills the window with `screen` (made as its child) and paints the
    // window's next frame.
    void place(QWidget *screen)
    {
        m_column->addWidget(screen);
        screen->show();
        nextFrame(window);
    }

    // After the screen is gone: the window's frame without it, settled.
    void cleared()
    {
        nextFrame(window);
        settle(50);
    }

    QWidget window;

private:
    QVBoxLayout *m_column;
};

} // namespace Bench
