#pragma once

#include "avatars/AvatarAssetSet.h"
#include "avatars/MaterialStoreParts.h"
#include "client/Lifetime.h"
#include "client/NewestWins.h"
#include "videoservice/VideoService.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The material sets of one avatar, and the count of ready sets of every
// avatar it has listed. Main thread only.
//
// Operations never throw: a failed list ends in phase failed(text), a failed
// set-default or delete in actionError. Set-default and delete run one at a
// time (busyRow). An answer that arrives after a reset or a switch to another
// avatar writes nothing; a successful change still awaits
// onAvatarsShouldReload while the store exists. Service calls carry the
// store's lifetime token.
class AvatarSetsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarSetsStore)

public:
    using Phase = MaterialListPhase;
    using Callback = OwnerReload;

    explicit AvatarSetsStore(std::shared_ptr<AvatarSetsServing> service, QObject *parent = nullptr);
    ~AvatarSetsStore() override;

    // Published state.
    const Phase &phase() const { return m_phase; }
    const QList<AvatarAssetSet> &sets() const { return m_sets; }
    quint64 avatarId() const { return m_avatarId; }
    std::optional<quint64> busyRow() const { return m_busyRow; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    const std::optional<AvatarAssetSet> &pendingDelete() const { return m_pendingDelete; }
    const QHash<quint64, qint64> &readyCounts() const { return m_readyCounts; }

    // A row's delete action: asks for confirmation of set (clearing
    // actionError); refused (false) while a row is busy.
    bool requestDelete(const AvatarAssetSet &set);
    // The confirmation's cancel action.
    void cancelDelete();

    // Awaited after every successful set-default or delete; the owner reloads
    // its avatar list. Initially does nothing.
    void setOnAvatarsShouldReload(Callback callback);
    std::shared_ptr<AvatarSetsServing> service() const { return m_service; }

    // Binds the store to avatarId (another avatar drops the list, the pending
    // delete, the error and the busy row) and reads its sets.
    QCoro::Task<void> load(quint64 avatarId);
    // Unbinds the store; readyCounts stay.
    void reset();
    // Reads the bound avatar's sets; nothing without one.
    QCoro::Task<void> reload();
    bool canSetDefault(const AvatarAssetSet &set) const;
    QCoro::Task<void> setDefault(AvatarAssetSet set);
    // Deletes the set waiting in pendingDelete.
    QCoro::Task<void> confirmDelete();
    // Counts the ready sets of the ids without an entry, batchSize lists at a
    // time, slice after slice; failed lists leave no entry.
    QCoro::Task<void> refreshReadyCounts(QList<quint64> ids, int batchSize);
    // "<n> 套" for a count of 1 or more; "1 套" with the fallback flag; else
    // none.
    std::optional<QString> readySetsBadge(quint64 avatarId, bool fallback) const;

Q_SIGNALS:
    void phaseChanged();
    void setsChanged();
    void avatarIdChanged();
    void busyRowChanged();
    void actionErrorChanged();
    void pendingDeleteChanged();
    void readyCountsChanged();

private:
    enum class Action { setDefault, remove };

    QCoro::Task<void> runAction(Action action, AvatarAssetSet set);
    // The reload (while binding is current) and the owner's callback that
    // follow a successful change.
    QCoro::Task<void> afterChange(quint64 binding);

    void setPhase(const Phase &phase);
    void setSets(QList<AvatarAssetSet> sets);
    void setAvatarId(quint64 id);
    void setBusyRow(std::optional<quint64> row);
    void setActionError(std::optional<QString> text);
    void setPendingDelete(std::optional<AvatarAssetSet> set);
    // Clears busyRow only while it names row.
    void releaseBusyRow(quint64 row);

    Lifetime m_lifetime;
    std::shared_ptr<AvatarSetsServing> m_service;
    Callback m_onAvatarsShouldReload;

    Phase m_phase;
    QList<AvatarAssetSet> m_sets;
    quint64 m_avatarId = 0;
    std::optional<quint64> m_busyRow;
    std::optional<QString> m_actionError;
    std::optional<AvatarAssetSet> m_pendingDelete;
    QHash<quint64, qint64> m_readyCounts;

    // Advanced by reset() and by a load of another avatar: an action's answer
    // writes only while its binding is current.
    quint64 m_binding = 0;
    NewestWins m_reloadOrder;
};

// The sets service that is not there: every operation fails with a business
// error, code 5000.
class UnimplementedAvatarSetsService final : public AvatarSetsServing
{
public:
    QCoro::Task<QList<TriviewSet>> listSets(quint64 avatarId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> setDefaultSet(quint64 id, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> deleteSet(quint64 id, CancelToken cancel = CancelToken()) override;
};

// A new store over video (the period's) when it serves sets, else over the
// unimplemented service.
std::shared_ptr<AvatarSetsStore> makeAvatarSetsStore(std::shared_ptr<VideoService> video);
