#include "shell/ProgramSetup.h"

#include "client/DesignFont.h"
#include "shell/ClientStyle.h"
#include "shell/FontWarmUp.h"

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

} // namespace ProgramSetup
