#include "shell/ProgramSetup.h"

#include "client/DesignFont.h"
#include "client/SanitizerBuild.h"
#include "shell/ClientStyle.h"
#include "ui/KeyboardFocus.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#ifdef TESSARAN_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace ProgramSetup {

void afterApplication()
{
    useUnhintedApplicationFont();
    ClientStyle::install();
    KeyboardFocus::install();
}

void runEndedWork()
{
    // Each turn runs what the turn before posted: a chain of resumptions
    // (a resumed coroutine ending the next) takes several.
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void endProcess(int code)
{
    std::fflush(nullptr);
#ifdef TESSARAN_LEAK_CHECKER
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

} // namespace ProgramSetup
