#pragma once

#include <thread>

class QString;
class QWidget;

// A window's pixels, made ready while the window's content is still being
// built. A window's backing store is made at its first paint, which then
// writes each page of it for the first time: for a window of the default
// size some thousand pages, each a fault of its own, which the first frame
// waits for. A WindowSurface makes the window's native surface and its
// backing store at the window's size at once (on the calling thread, the
// window's), then a helper thread has the kernel map the store's memory in
// one call (MADV_POPULATE_WRITE, from Linux 5.14 on) and reads a byte of
// each page, which is what still costs on a virtual machine whose hypervisor
// backs a page at its first access. The store's contents are not changed.
// Where the call is missing, or the store is not a picture in the program's
// memory, the pages are left to the first paint as before.
//
// It does its work only on X11 (xcb) at a device pixel ratio of 1, where the
// store's picture is there before the first paint and measured start-ups
// show the first frame earlier. Elsewhere it does nothing: Qt's Wayland store
// has no buffer (and its paint device is not to be asked for) until its
// first paint, at another ratio Qt hands out the store's picture only while
// it paints, and the offscreen platform shows no window to a user.
//
// Make it once the window has its size, before it is first shown; finish()
// before the window is shown (where it stands in the start-up: Program.cpp). Until then the window must be neither shown
// nor destroyed (its store must stay as it is while the helper reads it);
// resizing it is fine: a window resized before its first paint gets a new
// store then. The destructor finishes too.
class WindowSurface
{
public:
    explicit WindowSurface(QWidget *window);
    ~WindowSurface();
    WindowSurface(const WindowSurface &) = delete;
    WindowSurface &operator=(const WindowSurface &) = delete;

    // Waits for the helper. Returns whether the store's memory was mapped
    // ahead.
    bool finish();

    // Whether a window on `platform` (QGuiApplication::platformName()) at
    // `devicePixelRatio` gets its store made and mapped ahead.
    static bool worksOn(const QString &platform, double devicePixelRatio);

private:
    std::thread m_mapper;
    bool m_mapped = false; // read once the helper is joined
};
