#pragma once

#include "shell/ProgramSetup.h"

#include <QApplication>

// The application every widget benchmark runs in: set up as the program sets
// up its own (ProgramSetup, before and after the application object), on the
// offscreen platform unless QT_QPA_PLATFORM names another.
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
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        ProgramSetup::beforeApplication();
        return argc;
    }
};
