/*
 * Keeps a button's expanded state in a dynamic property, whose mere presence also marks the button
 * for the accessible reading made here. setExpanded writes it, and DisclosureReading reads it back
 * through isExpanded at each query. Later changes are announced by an event.
 */
#include "ui/Disclosure.h"

#include "ui/AccessibleTell.h"
#include "ui/ButtonReading.h"

#include <QAbstractButton>
#include <QAccessible>

namespace {

constexpr const char *kExpandedProperty = "kit.disclosureExpanded";

// Qt reads a button by its role and pressed or checked state alone.
class DisclosureReading final : public ButtonReading
{
public:
    explicit DisclosureReading(QAbstractButton *button)
        : ButtonReading(button, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = ButtonReading::state();
        const bool expanded = Disclosure::isExpanded(button());
        state.expandable = true;
        state.expanded = expanded;
        state.collapsed = !expanded;
        state.pressed = button()->isDown();
        return state;
    }
};

QAccessibleInterface *readDisclosure(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    // Null for an unmarked button lets Qt try its other factories.
    if (!button || !button->property(kExpandedProperty).isValid())
        return nullptr;
    return new DisclosureReading(button);
}

} // namespace

namespace Disclosure {

void setExpanded(QAbstractButton *button, bool expanded)
{
    // Asked before Qt's own readings.
    static const bool readingInstalled = [] {
        QAccessible::installFactory(readDisclosure);
        return true;
    }();
    Q_UNUSED(readingInstalled);
    const QVariant was = button->property(kExpandedProperty);
    // An unset property reads as false, so without the validity test a first call with false would
    // return here and leave the button unmarked.
    if (was.isValid() && was.toBool() == expanded)
        return;
    // Stored before the query below, so that the factory already finds the property.
    button->setProperty(kExpandedProperty, expanded);
    if (!was.isValid()) {
        // A reading made before (setting a button's text makes one) gives
        // way to this one.
        QAccessibleInterface *reading = QAccessible::queryAccessibleInterface(button);
        // Deleting drops the cached reading; the next query builds one through the factory.
        if (reading && !dynamic_cast<DisclosureReading *>(reading))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(reading));
        return;
    }
    // The flags name what changed, not the new values, so both are set either way.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent told(button, changed);
    AccessibleTell::send(told);
}

bool isExpanded(const QAbstractButton *button)
{
    return button->property(kExpandedProperty).toBool();
}

} // namespace Disclosure
