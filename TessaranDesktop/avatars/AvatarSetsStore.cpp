/*
 * Holds one avatar's material sets and a cache of ready-set counts keyed by avatar, and sends
 * set-default and delete to a sets service. Rows arrive through readRows, which hands back a
 * closure that writes them. A delete takes two steps, requestDelete and then confirmDelete; it and
 * setDefault both end in runAction, which marks the row busy during the call. refreshReadyCounts
 * fills the cache for avatars that are not in it, and readySetsBadge reads it.
 */
#include "avatars/AvatarSetsStore.h"

#include "assets/AssetTexts.h"
#include "client/APIError.h"
#include "client/BoundedRun.h"
#include "client/PublishValue.h"

#include <utility>

namespace {

// The ready sets of one avatar into counts; a failed list adds nothing (the
// next refresh asks again).
QCoro::Task<void> countReadySets(std::shared_ptr<AvatarSetsServing> service, quint64 avatarId, CancelToken token,
                                 std::shared_ptr<QHash<quint64, qint64>> counts)
{
    try {
        const QList<TriviewSet> records = co_await service->listSets(avatarId, token);
        // A count of 0 is stored too, so an avatar with no ready set counts as known and is not
        // asked about again, unlike one whose list failed.
        counts->insert(avatarId, readySetCount(avatarAssetSets(records)));
    } catch (...) {
    }
}

} // namespace

AvatarSetsStore::AvatarSetsStore(std::shared_ptr<AvatarSetsServing> service, QObject *parent)
    : AvatarMaterialStore(parent)
    , m_service(std::move(service))
{
}

AvatarSetsStore::~AvatarSetsStore()
{
    // Called here because this class's members still exist now; by the time the base destructor
    // runs they are gone.
    endLifetime();
}

bool AvatarSetsStore::requestDelete(const AvatarAssetSet &set)
{
    if (busyRow())
        return false;
    setActionError(std::nullopt);
    setPendingDelete(set);
    return true;
}

QCoro::Task<std::function<void()>> AvatarSetsStore::readRows(quint64 avatarId, CancelToken token)
{
    const QList<TriviewSet> records = co_await m_service->listSets(avatarId, token);
    // Nothing is written before the closure runs. It captures this, so it may run only while the
    // store lives.
    co_return [this, avatarId, sets = avatarAssetSets(records)] {
        setSets(sets);
        m_readyCounts.insert(avatarId, readySetCount(m_sets));
        Q_EMIT readyCountsChanged();
    };
}

bool AvatarSetsStore::canSetDefault(const AvatarAssetSet &set) const
{
    return set.phase == AvatarSetPhase::ready && !set.isDefault && !busyRow();
}

QCoro::Task<void> AvatarSetsStore::setDefault(AvatarAssetSet set)
{
    // Taken before the first suspension, so that a resumed coroutine can tell whether the store
    // still exists.
    const auto alive = guard();
    if (!canSetDefault(set))
        co_return;
    co_await runAction(Action::setDefault, set);
}

QCoro::Task<void> AvatarSetsStore::confirmDelete()
{
    const auto alive = guard();
    if (!m_pendingDelete)
        co_return;
    // Copied out first: the next line empties the optional that the set is read from.
    const AvatarAssetSet set = *m_pendingDelete;
    setPendingDelete(std::nullopt);
    co_await runAction(Action::remove, set);
}

QCoro::Task<void> AvatarSetsStore::runAction(Action action, AvatarAssetSet set)
{
    const auto alive = guard();
    setActionError(std::nullopt);
    setBusyRow(set.id);
    // The lambda captures copies and calls a static coroutine that keeps its own, so the running
    // request needs neither this store nor the lambda.
    const auto call = [service = m_service, action, id = set.id, token = lifetimeToken()] {
        return sendAction(service, action, id, token);
    };
    const bool settled = co_await awaitChange(call);
    // alive is tested first; once the store is gone, no member may be touched, the busy row
    // included.
    if (!alive || !settled)
        co_return;
    releaseBusyRow(set.id);
}

QCoro::Task<void> AvatarSetsStore::sendAction(std::shared_ptr<AvatarSetsServing> service, Action action, quint64 id,
                                              CancelToken token)
{
    if (action == Action::setDefault)
        co_await service->setDefaultSet(id, token);
    else
        co_await service->deleteSet(id, token);
}

QCoro::Task<void> AvatarSetsStore::refreshReadyCounts(QList<quint64> ids, int batchSize)
{
    const auto alive = guard();
    QList<quint64> missing;
    for (const quint64 id : std::as_const(ids)) {
        // The cache does not change in this loop, so an id given twice is also listed twice; both
        // results land under the same key.
        if (!m_readyCounts.contains(id))
            missing.append(id);
    }
    if (missing.isEmpty())
        co_return;
    // At least 1, since a step of 0 would never advance the loop. With 5 ids and a batch of 2, the
    // slices hold 2, 2 and 1.
    const int batch = std::max(batchSize, 1);
    const std::shared_ptr<AvatarSetsServing> service = m_service;
    const CancelToken token = lifetimeToken();
    for (qsizetype start = 0; start < missing.size(); start += batch) {
        const QList<quint64> slice = missing.mid(start, batch);
        // The tasks write to this shared hash and not to the store, so a late one cannot touch a
        // store that is gone.
        auto counts = std::make_shared<QHash<quint64, qint64>>();
        auto countOne = [service, token, counts](quint64 id) { return countReadySets(service, id, token, counts); };
        co_await runBounded(slice, batch, token, countOne);
        if (!alive)
            co_return;
        if (counts->isEmpty())
            continue;
        for (auto it = counts->cbegin(); it != counts->cend(); ++it)
            m_readyCounts.insert(it.key(), it.value());
        Q_EMIT readyCountsChanged();
    }
}

std::optional<QString> AvatarSetsStore::readySetsBadge(quint64 avatarId, bool fallback) const
{
    // An unknown avatar and a known count of 0 read the same here, so the fallback flag gives "1
    // 套" for both.
    const qint64 count = m_readyCounts.value(avatarId, 0);
    if (count >= 1)
        return QString::number(count) + QStringLiteral(" 套");
    if (fallback)
        return QStringLiteral("1 套");
    return std::nullopt;
}

void AvatarSetsStore::clearRows()
{
    setSets({});
}

void AvatarSetsStore::clearPendingDelete()
{
    setPendingDelete(std::nullopt);
}

void AvatarSetsStore::setSets(QList<AvatarAssetSet> sets)
{
    writeValue(this, &AvatarSetsStore::setsChanged, m_sets, std::move(sets));
}

void AvatarSetsStore::setPendingDelete(std::optional<AvatarAssetSet> set)
{
    writeValue(this, &AvatarSetsStore::pendingDeleteChanged, m_pendingDelete, std::move(set));
}

QCoro::Task<QList<TriviewSet>> UnimplementedAvatarSetsService::listSets(quint64, CancelToken)
{
    throw APIError::business(5000, QStringLiteral("素材套列表未实装"));
    // Not reached, but co_return makes this function a coroutine: the error is kept in the task
    // and thrown where it is awaited, not at the call.
    co_return {};
}

QCoro::Task<quint64> UnimplementedAvatarSetsService::setDefaultSet(quint64, CancelToken)
{
    throw APIError::business(5000, QStringLiteral("设默认套未实装"));
    co_return quint64(0);
}

QCoro::Task<quint64> UnimplementedAvatarSetsService::deleteSet(quint64, CancelToken)
{
    throw APIError::business(5000, QStringLiteral("删除套未实装"));
    co_return quint64(0);
}

std::shared_ptr<AvatarSetsStore> makeAvatarSetsStore(std::shared_ptr<VideoService> video)
{
    // The cast shares ownership with video and gives null for a null video or one that serves no
    // sets, so the store built here has a service in either case.
    std::shared_ptr<AvatarSetsServing> service = std::dynamic_pointer_cast<AvatarSetsServing>(std::move(video));
    if (!service)
        service = std::make_shared<UnimplementedAvatarSetsService>();
    return std::make_shared<AvatarSetsStore>(std::move(service));
}
