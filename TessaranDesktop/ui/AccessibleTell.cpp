/*
 * Hands each accessibility event first to an optional process-wide watcher and then to Qt, so the
 * watcher hears it even when Qt drops it.
 */
#include "ui/AccessibleTell.h"

#include <QAccessible>

namespace AccessibleTell {

namespace {

std::function<void(QAccessibleEvent &)> &watcher()
{
    static std::function<void(QAccessibleEvent &)> watching;
    return watching;
}

} // namespace

void send(QAccessibleEvent &event)
{
    if (watcher())
        watcher()(event);
    QAccessible::updateAccessibility(&event);
}

void setWatcher(std::function<void(QAccessibleEvent &)> watching)
{
    watcher() = std::move(watching);
}

} // namespace AccessibleTell
