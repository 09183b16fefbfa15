#include "shell/FontWarmUp.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <mutex>
#include <thread>

#include <dlfcn.h>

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

namespace {

// The font database and the fall-back faces of the application font for
// Chinese text: what the window's first text would otherwise read. After the
// configuration, which fontconfig must not read on two threads at once.
void readFontDatabase()
{
    finishFontConfigurationWarmUp();
    QFontDatabase::families();
    QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("微信扫码登录"));
}

} // namespace

FontDatabaseWarmUp::FontDatabaseWarmUp()
    : m_reader(readFontDatabase)
{
}

FontDatabaseWarmUp::~FontDatabaseWarmUp()
{
    m_reader.join();
}
