#include "shell/FontWarmUp.h"

#include <dlfcn.h>

#include <mutex>
#include <thread>

namespace {

std::mutex &warmUpLock()
{
    static std::mutex lock;
    return lock;
}

std::thread &warmUpThread()
{
    static std::thread thread;
    return thread;
}

bool &warmUpStarted()
{
    static bool started = false;
    return started;
}

} // namespace

void startFontConfigurationWarmUp()
{
    std::lock_guard<std::mutex> locker(warmUpLock());
    if (warmUpStarted())
        return;
    warmUpStarted() = true;
    using FcInitFunction = int (*)();
    auto *fcInit = reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!fcInit)
        return;
    warmUpThread() = std::thread([fcInit] { fcInit(); });
}

void finishFontConfigurationWarmUp()
{
    std::lock_guard<std::mutex> locker(warmUpLock());
    if (warmUpThread().joinable())
        warmUpThread().join();
}
