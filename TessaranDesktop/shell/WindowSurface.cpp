#include "shell/WindowSurface.h"

#include "shell/StartupHelpers.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Maps the pages of [first, end) and reads a byte of each, within the range;
// false when the kernel does not map ahead.
bool mapAhead(std::uintptr_t first, std::uintptr_t end, std::uintptr_t page)
{
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t begin = first & ~(page - 1);
    if (madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE) != 0)
        return false;
    unsigned char seen = 0;
    for (std::uintptr_t at = first; at < end; at = (at & ~(page - 1)) + page)
        seen ^= *reinterpret_cast<const volatile unsigned char *>(at);
    (void)seen;
    return true;
#else
    (void)first;
    (void)end;
    (void)page;
    return false;
#endif
}

} // namespace

bool WindowSurface::worksOn(const QString &platform, double devicePixelRatio)
{
    return platform == QLatin1String("xcb") && devicePixelRatio == 1.0;
}

WindowSurface::WindowSurface(QWidget *window)
{
    // Elsewhere the native window is not made ahead either. (The ratio is
    // the window's screen's; a window that comes up at another one has no
    // picture to map below.)
    if (!window || !window->isWindow() || !StartupHelpers::isOn(StartupHelpers::Helper::WindowSurface)
        || !worksOn(QGuiApplication::platformName(), window->devicePixelRatioF()))
        return;
    // The native window, and with it the window's backing store.
    (void)window->winId();
    QBackingStore *store = window->backingStore();
    if (!store)
        return;
    // The size the first paint asks of the store; at that size the store is
    // kept.
    store->resize(window->size());
    QPaintDevice *device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto *image = static_cast<const QImage *>(device);
    if (image->isNull())
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(image->constBits());
    const std::uintptr_t end = first + std::uintptr_t(image->sizeInBytes());
    m_mapper = std::thread([this, first, end, page] { m_mapped = mapAhead(first, end, page); });
}

WindowSurface::~WindowSurface()
{
    finish();
}

bool WindowSurface::finish()
{
    if (m_mapper.joinable())
        m_mapper.join();
    return m_mapped;
}
