/*
 * Runs FcInit on a helper thread; joining it in finish() makes its write to m_read visible to the
 * caller without a lock.
 */
#include "shell/FontConfigurationRead.h"

#include "shell/StartupHelpers.h"

#include <dlfcn.h>

FontConfigurationRead::FontConfigurationRead()
{
    if (!StartupHelpers::isOn(StartupHelpers::Helper::FontConfiguration))
        return;
    using FcInitFunction = int (*)();
    auto *fcInit = reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!fcInit)
        return;
    m_reader = std::thread([this, fcInit] { m_read = fcInit() != 0; });
}

FontConfigurationRead::~FontConfigurationRead()
{
    finish();
}

bool FontConfigurationRead::finish()
{
    // Joined only once, so the destructor may follow an explicit finish().
    if (m_reader.joinable())
        m_reader.join();
    return m_read;
}
