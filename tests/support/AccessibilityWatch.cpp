/*
 * Collects events through a callback held in AccessibleTell, then filters the collected list on
 * request.
 */
#include "support/AccessibilityWatch.h"

#include "ui/AccessibleTell.h"

AccessibilityWatch::AccessibilityWatch()
{
    AccessibleTell::setWatcher([this](QAccessibleEvent &event) {
        Told told;
        told.type = event.type();
        told.object = event.object();
        told.child = event.child();
        // An event with no interface is still recorded, with an empty name.
        if (QAccessibleInterface *about = event.accessibleInterface())
            told.name = about->text(QAccessible::Name);
        m_told.append(told);
    });
}

AccessibilityWatch::~AccessibilityWatch()
{
    // The watcher captures this object, so it must be removed before m_told goes.
    AccessibleTell::setWatcher({});
}

QList<AccessibilityWatch::Told> AccessibilityWatch::told(QAccessible::Event type, const QObject *object) const
{
    QList<Told> found;
    for (const Told &told : m_told) {
        if (told.type == type && told.object == object)
            found.append(told);
    }
    return found;
}
