#include "shell/ProgramSetup.h"

#include "client/DesignFont.h"
#include "client/SanitizerBuild.h"
#include "shell/ClientStyle.h"
#include "shell/FontWarmUp.h"
#include "ui/KeyboardFocus.h"

#include <cstdio>
#include <cstdlib>

#ifdef TESSARAN_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace ProgramSetup {

void beforeApplication()
{
    startFontConfigurationWarmUp();
}

void afterApplication()
{
    useUnhintedApplicationFont();
    ClientStyle::install();
    KeyboardFocus::install();
}

void beforeAnyWidget()
{
    finishFontConfigurationWarmUp();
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
