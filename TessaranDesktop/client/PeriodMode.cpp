/*
 * Unwraps the mode, or ends the program through qFatal when it is empty.
 */
#include "client/PeriodMode.h"

#include <QtGlobal>

bool requiredMode(const std::optional<bool> &mode, const char *component)
{
    if (!mode)
        qFatal("%s: no mode (scripted or not); its owner hands it the period's", component);
    return *mode;
}
