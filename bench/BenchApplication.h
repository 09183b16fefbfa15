#pragma once

#include "BenchDisplay.h"
#include "shell/ProgramSetup.h"

#include <QApplication>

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
