#include "shell/WindowSurface.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

bool prepareWindowSurface(QWidget *window)
{
    if (!window || !window->isWindow())
        return false;
    // The native window, and with it the window's backing store.
    (void)window->winId();
    QBackingStore *store = window->backingStore();
    if (!store)
        return false;
    // The size the first paint asks of the store; at that size the store is
    // kept.
    store->resize(window->size());
    QPaintDevice *device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    const auto *image = static_cast<const QImage *>(device);
    if (image->isNull())
        return false;
#ifdef MADV_POPULATE_WRITE
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(image->constBits());
    const std::uintptr_t begin = first & ~(page - 1);
    const std::uintptr_t end = first + std::uintptr_t(image->sizeInBytes());
    return madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}
