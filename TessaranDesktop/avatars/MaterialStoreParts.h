#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// What the per-avatar material stores (sets, outfits) share.

// The loading state of a store's list.
struct MaterialListPhase
{
    enum class Kind { idle, loading, loaded, failed };
    Kind kind = Kind::idle;
    QString text; // failed: the user text

    static MaterialListPhase idle() { return {}; }
    static MaterialListPhase loading() { return {Kind::loading, {}}; }
    static MaterialListPhase loaded() { return {Kind::loaded, {}}; }
    static MaterialListPhase failed(const QString &text) { return {Kind::failed, text}; }
    bool operator==(const MaterialListPhase &) const = default;
};

// The owner's reload of its avatar list, awaited after every successful
// change.
using OwnerReload = std::function<QCoro::Task<void>()>;

// The callback that does nothing (a store's initial one); given an empty one,
// that callback too.
OwnerReload ownerReloadOrNothing(OwnerReload callback = {});

// Awaits callback; what it throws is the owner's to report and is dropped.
QCoro::Task<void> runOwnerReload(OwnerReload callback);
