#include "avatars/MaterialStoreParts.h"

OwnerReload ownerReloadOrNothing(OwnerReload callback)
{
    if (callback)
        return callback;
    return []() -> QCoro::Task<void> { co_return; };
}

QCoro::Task<void> runOwnerReload(OwnerReload callback)
{
    try {
        co_await callback();
    } catch (...) {
        // The owner's reload reports its own failures.
    }
}
