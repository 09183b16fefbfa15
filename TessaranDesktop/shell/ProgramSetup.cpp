#include "shell/ProgramSetup.h"

#include "client/DesignFont.h"
#include "shell/ClientStyle.h"
#include "shell/FontWarmUp.h"

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TESSARAN_CHECKS_LEAKS 1
#endif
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
}

void beforeAnyWidget()
{
    finishFontConfigurationWarmUp();
}

void endProcess(int code)
{
    std::fflush(nullptr);
#ifdef TESSARAN_CHECKS_LEAKS
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

} // namespace ProgramSetup
