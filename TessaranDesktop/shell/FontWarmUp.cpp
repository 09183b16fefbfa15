#include "shell/FontWarmUp.h"

#include <dlfcn.h>

#include <mutex>
#include <thread>

namespace {

struct WarmUp
{
    std::mutex lock;
    bool started = false;
    std::thread thread;

    // A program that ends before it built a widget still waits for the
    // helper (a running thread must not be destroyed).
    ~WarmUp()
    {
        if (thread.joinable())
            thread.join();
    }
};

WarmUp &warmUp()
{
    static WarmUp state;
    return state;
}

} // namespace

void startFontConfigurationWarmUp()
{
    WarmUp &state = warmUp();
    std::lock_guard<std::mutex> locker(state.lock);
    if (state.started)
        return;
    state.started = true;
    using FcInitFunction = int (*)();
    auto *fcInit = reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!fcInit)
        return;
    state.thread = std::thread([fcInit] { fcInit(); });
}

void finishFontConfigurationWarmUp()
{
    WarmUp &state = warmUp();
    std::lock_guard<std::mutex> locker(state.lock);
    if (state.thread.joinable())
        state.thread.join();
}
