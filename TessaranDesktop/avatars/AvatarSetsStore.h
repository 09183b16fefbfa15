#pragma once

#include "avatars/AvatarAssetSet.h"
#include "avatars/MaterialStoreParts.h"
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
// Set-default and delete run one at a time (busyRow). Service calls carry
// the store's lifetime token; the rest is as AvatarMaterialStore says.
class AvatarSetsStore final : public AvatarMaterialStore
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarSetsStore)

public:
    explicit AvatarSetsStore(std::shared_ptr<AvatarSetsServing> service, QObject *parent = nullptr);
    ~AvatarSetsStore() override;

    // Published state.
    const QList<AvatarAssetSet> &sets() const { return m_sets; }
    const std::optional<AvatarAssetSet> &pendingDelete() const { return m_pendingDelete; }
    const QHash<quint64, qint64> &readyCounts() const { return m_readyCounts; }

    // A row's delete action: asks for confirmation of set (clearing
    // actionError); refused (false) while a row is busy.
    bool requestDelete(const AvatarAssetSet &set);

    std::shared_ptr<AvatarSetsServing> service() const { return m_service; }

    // reset() unbinds the store; readyCounts stay.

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
    void setsChanged();
    void readyCountsChanged();

private:
    enum class Action { setDefault, remove };

    QCoro::Task<void> runAction(Action action, AvatarAssetSet set);
    static QCoro::Task<void> sendAction(std::shared_ptr<AvatarSetsServing> service, Action action, quint64 id,
                                        CancelToken token);

    QCoro::Task<std::function<void()>> readRows(quint64 avatarId, CancelToken token) override;
    void clearRows() override;
    void clearPendingDelete() override;

    void setSets(QList<AvatarAssetSet> sets);
    void setPendingDelete(std::optional<AvatarAssetSet> set);

    std::shared_ptr<AvatarSetsServing> m_service;

    QList<AvatarAssetSet> m_sets;
    std::optional<AvatarAssetSet> m_pendingDelete;
    QHash<quint64, qint64> m_readyCounts;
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
