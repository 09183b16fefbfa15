/*
 * Runs the cycle of binding, reading and changing that the per-avatar lists share, and leaves the
 * rows themselves to subclasses. A load sets the avatar and goes on to reload, which gets a
 * publishing function from readRows and calls it only if the answer still counts. A change passes
 * through awaitChange, then a reload, then the owner's callback. What may still write after a wait
 * is decided by the lifetime guard, the binding number for changes and the reload order for reads.
 */
#include "avatars/MaterialStoreParts.h"

#include "assets/AssetTexts.h"
#include "client/APIError.h"
#include "client/PublishValue.h"

#include <utility>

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

AvatarMaterialStore::AvatarMaterialStore(QObject *parent)
    : QObject(parent)
    , m_onAvatarsShouldReload(ownerReloadOrNothing())
{
}

AvatarMaterialStore::~AvatarMaterialStore()
{
    m_lifetime.end();
}

void AvatarMaterialStore::setOnAvatarsShouldReload(Callback callback)
{
    m_onAvatarsShouldReload = ownerReloadOrNothing(std::move(callback));
}

QCoro::Task<void> AvatarMaterialStore::load(quint64 avatarId)
{
    const auto alive = m_lifetime.guard();
    // Loading the same avatar again keeps its rows, pending delete and error in place while the
    // new read runs.
    if (avatarId != m_avatarId) {
        ++m_binding;
        clearRows();
        clearPendingDelete();
        setActionError(std::nullopt);
        setBusyRow(std::nullopt);
    }
    setAvatarId(avatarId);
    co_await reload();
}

QCoro::Task<void> AvatarMaterialStore::reload()
{
    const auto alive = m_lifetime.guard();
    if (m_avatarId == 0)
        co_return;
    const quint64 requested = m_avatarId;
    const auto ticket = m_reloadOrder.start();
    const CancelToken token = m_lifetime.token();
    setPhase(Phase::loading());
    try {
        const std::function<void()> publish = co_await readRows(requested, token);
        // The guard comes first because the other tests read members of a store that may be gone.
        // If a second reload starts while the first still waits, the first finds its ticket
        // outdated and leaves both rows and phase to the second.
        if (!alive || m_avatarId != requested || !m_reloadOrder.isNewest(ticket))
            co_return;
        publish();
        // Set after publish, so whoever reacts to the loaded phase finds the new rows.
        setPhase(Phase::loaded());
    } catch (...) {
        const auto error = std::current_exception();
        if (!alive || isCancellation(error) || m_avatarId != requested || !m_reloadOrder.isNewest(ticket))
            co_return;
        setPhase(Phase::failed(assetsErrorMessage(error)));
    }
}

void AvatarMaterialStore::reset()
{
    ++m_binding;
    m_reloadOrder.invalidate();
    setAvatarId(0);
    clearRows();
    setPhase(Phase::idle());
    clearPendingDelete();
    setActionError(std::nullopt);
    setBusyRow(std::nullopt);
}

void AvatarMaterialStore::cancelDelete()
{
    clearPendingDelete();
}

QCoro::Task<bool> AvatarMaterialStore::awaitChange(std::function<QCoro::Task<void>()> change)
{
    const auto alive = m_lifetime.guard();
    // Remembered before the wait: if binding 4 has become 5 when the change fails, the error
    // belongs to the earlier avatar and is not shown.
    const quint64 binding = m_binding;
    try {
        co_await change();
        if (!alive)
            co_return false;
    } catch (...) {
        const auto error = std::current_exception();
        if (!alive || isCancellation(error))
            co_return false;
        if (binding == m_binding)
            setActionError(assetsErrorMessage(error));
        // A failure answers true as well: the result tells whether the store may still be touched,
        // not whether the change succeeded.
        co_return true;
    }
    co_await afterChange(binding);
    co_return alive.alive();
}

QCoro::Task<void> AvatarMaterialStore::afterChange(quint64 binding)
{
    const auto alive = m_lifetime.guard();
    // A copy: the owner may replace the callback meanwhile.
    const Callback callback = m_onAvatarsShouldReload;
    // After a switch of avatar the rows on show were not the ones changed, so only the owner's
    // reload is left to do.
    if (binding == m_binding) {
        co_await reload();
        if (!alive)
            co_return;
    }
    co_await runOwnerReload(callback);
}

void AvatarMaterialStore::setPhase(const Phase &phase)
{
    writeValue(this, &AvatarMaterialStore::phaseChanged, m_phase, phase);
}

void AvatarMaterialStore::setAvatarId(quint64 id)
{
    writeValue(this, &AvatarMaterialStore::avatarIdChanged, m_avatarId, id);
}

void AvatarMaterialStore::setBusyRow(std::optional<quint64> row)
{
    writeValue(this, &AvatarMaterialStore::busyRowChanged, m_busyRow, row);
}

void AvatarMaterialStore::releaseBusyRow(quint64 row)
{
    // A change that ends late must not free another's row: releasing 5 while 9 is busy leaves 9.
    if (m_busyRow == row)
        setBusyRow(std::nullopt);
}

void AvatarMaterialStore::setActionError(std::optional<QString> text)
{
    writeValue(this, &AvatarMaterialStore::actionErrorChanged, m_actionError, std::move(text));
}
