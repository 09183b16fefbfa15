#include "shell/FontWarmUp.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>

namespace {

struct WarmUp
{
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool configurationRead = false;
    bool databaseWanted = false;
    bool ended = false;
    std::thread thread;

    // Waits for the helper; one still waiting for the application object is
    // told it will not come. A program that ends before it built a widget
    // gets here too (a running thread must not be destroyed).
    void end()
    {
        {
            std::lock_guard<std::mutex> locker(lock);
            ended = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    ~WarmUp() { end(); }
};

WarmUp &warmUp()
{
    static WarmUp state;
    return state;
}

// The font database and the fall-back faces of the application font for
// Chinese text: what the window's first text would otherwise read.
void readFontDatabase()
{
    QFontDatabase::families();
    QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("微信扫码登录"));
}

void helper(int (*fcInit)())
{
    WarmUp &state = warmUp();
    if (fcInit)
        fcInit();
    std::unique_lock<std::mutex> locker(state.lock);
    state.configurationRead = true;
    state.changed.notify_all();
    state.changed.wait(locker, [&state] { return state.databaseWanted || state.ended; });
    if (state.ended)
        return;
    locker.unlock();
    readFontDatabase();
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
    state.thread = std::thread(helper, fcInit);
}

void finishFontConfigurationWarmUp()
{
    WarmUp &state = warmUp();
    std::unique_lock<std::mutex> locker(state.lock);
    state.changed.wait(locker, [&state] { return !state.started || state.configurationRead; });
}

FontDatabaseWarmUp::FontDatabaseWarmUp()
{
    WarmUp &state = warmUp();
    {
        std::lock_guard<std::mutex> locker(state.lock);
        if (!state.started || state.ended)
            return;
        state.databaseWanted = true;
    }
    state.changed.notify_all();
}

FontDatabaseWarmUp::~FontDatabaseWarmUp()
{
    warmUp().end();
}
