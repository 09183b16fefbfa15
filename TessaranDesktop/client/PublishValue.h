#pragma once

#include <QObject>

#include <utility>

// The setter of a value an object publishes with a change signal (its own or
// a base class's): writes value into field and emits changed on owner, only
// when the two differ.
template<class Object, class Owner, class T, class V>
void publishValue(Object *owner, void (Owner::*changed)(), T &field, V &&value)
{
    if (field == value)
        return;
    field = std::forward<V>(value);
    Q_EMIT (owner->*changed)();
}

// The same for a value whose every write is told, equal or not.
template<class Object, class Owner, class T, class V>
void writeValue(Object *owner, void (Owner::*changed)(), T &field, V &&value)
{
    field = std::forward<V>(value);
    Q_EMIT (owner->*changed)();
}
