#pragma once

#include "client/CancelToken.h"
#include "client/Lifetime.h"
#include "client/NewestWins.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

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

// The part of a per-avatar material store that does not depend on its rows:
// the avatar it is bound to, the phase of its list, the row a change is busy
// on, the last change's error, and the reloads that follow a change. A
// subclass holds the rows and the pending delete, and reads the rows.
//
// Operations never throw: a failed list ends in phase failed(text), a failed
// change in actionError. An answer that arrives after a reset or a switch to
// another avatar writes nothing; a successful change still awaits
// onAvatarsShouldReload while the store exists. Main thread only.
class AvatarMaterialStore : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarMaterialStore)

public:
    using Phase = MaterialListPhase;
    using Callback = OwnerReload;

    ~AvatarMaterialStore() override;

    // Published state.
    const Phase &phase() const { return m_phase; }
    quint64 avatarId() const { return m_avatarId; }
    std::optional<quint64> busyRow() const { return m_busyRow; }
    const std::optional<QString> &actionError() const { return m_actionError; }

    // Awaited after every successful change; the owner reloads its avatar
    // list. Initially does nothing.
    void setOnAvatarsShouldReload(Callback callback);

    // Binds the store to avatarId (another avatar drops the rows, the pending
    // delete, the error and the busy row) and reads its rows.
    QCoro::Task<void> load(quint64 avatarId);
    // Reads the bound avatar's rows; nothing without one.
    QCoro::Task<void> reload();
    // Unbinds the store: no avatar, no rows, phase idle.
    virtual void reset();
    // The delete confirmation's cancel action.
    void cancelDelete();

Q_SIGNALS:
    void phaseChanged();
    void avatarIdChanged();
    void busyRowChanged();
    void actionErrorChanged();
    void pendingDeleteChanged();

protected:
    explicit AvatarMaterialStore(QObject *parent);

    // Reads the rows of avatarId; what it returns publishes them, and is
    // called only while the answer is still wanted.
    virtual QCoro::Task<std::function<void()>> readRows(quint64 avatarId, CancelToken token) = 0;
    // Publish no rows / no pending delete.
    virtual void clearRows() = 0;
    virtual void clearPendingDelete() = 0;

    // Awaits change, a change of the bound avatar. A failure shows in
    // actionError while the binding still holds; a success reloads the rows
    // (while the binding holds) and awaits the owner's reload. False when the
    // store went away or the change was cancelled: then nothing is to be
    // touched.
    QCoro::Task<bool> awaitChange(std::function<QCoro::Task<void>()> change);

    // The first statement of a subclass's destructor.
    void endLifetime() { m_lifetime.end(); }
    Lifetime::Guard guard() const { return m_lifetime.guard(); }
    const CancelToken &lifetimeToken() const { return m_lifetime.token(); }

    void setBusyRow(std::optional<quint64> row);
    // Clears busyRow only while it names row.
    void releaseBusyRow(quint64 row);
    void setActionError(std::optional<QString> text);

private:
    // The reload (while binding is current) and the owner's callback that
    // follow a successful change.
    QCoro::Task<void> afterChange(quint64 binding);

    void setPhase(const Phase &phase);
    void setAvatarId(quint64 id);

    Lifetime m_lifetime;
    Callback m_onAvatarsShouldReload;

    Phase m_phase;
    quint64 m_avatarId = 0;
    std::optional<quint64> m_busyRow;
    std::optional<QString> m_actionError;

    // Advanced by reset() and by a load of another avatar: a change's answer
    // writes only while its binding is current.
    quint64 m_binding = 0;
    NewestWins m_reloadOrder;
};
