#include "avatars/AvatarSetsStore.h"

#include "assets/AssetTexts.h"
#include "client/APIError.h"
#include "client/BoundedRun.h"

#include <utility>

namespace {

// The ready sets of one avatar into counts; a failed list adds nothing (the
// next refresh asks again).
QCoro::Task<void> countReadySets(std::shared_ptr<AvatarSetsServing> service, quint64 avatarId, CancelToken token,
                                 std::shared_ptr<QHash<quint64, qint64>> counts)
{
    try {
        const QList<TriviewSet> records = co_await service->listSets(avatarId, token);
        counts->insert(avatarId, readySetCount(avatarAssetSets(records)));
    } catch (...) {
    }
}

} // namespace

AvatarSetsStore::AvatarSetsStore(std::shared_ptr<AvatarSetsServing> service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_onAvatarsShouldReload(ownerReloadOrNothing())
{
}

AvatarSetsStore::~AvatarSetsStore()
{
    m_lifetime.end();
}

bool AvatarSetsStore::requestDelete(const AvatarAssetSet &set)
{
    if (m_busyRow)
        return false;
    setActionError(std::nullopt);
    setPendingDelete(set);
    return true;
}

void AvatarSetsStore::cancelDelete()
{
    setPendingDelete(std::nullopt);
}

void AvatarSetsStore::setOnAvatarsShouldReload(Callback callback)
{
    m_onAvatarsShouldReload = ownerReloadOrNothing(std::move(callback));
}

QCoro::Task<void> AvatarSetsStore::load(quint64 avatarId)
{
    const auto alive = m_lifetime.guard();
    if (avatarId != m_avatarId) {
        ++m_binding;
        setSets({});
        setPendingDelete(std::nullopt);
        setActionError(std::nullopt);
        setBusyRow(std::nullopt);
    }
    setAvatarId(avatarId);
    co_await reload();
}

void AvatarSetsStore::reset()
{
    ++m_binding;
    m_reloadOrder.invalidate();
    setAvatarId(0);
    setSets({});
    setPhase(Phase::idle());
    setPendingDelete(std::nullopt);
    setActionError(std::nullopt);
    setBusyRow(std::nullopt);
}

QCoro::Task<void> AvatarSetsStore::reload()
{
    const auto alive = m_lifetime.guard();
    if (m_avatarId == 0)
        co_return;
    const quint64 requested = m_avatarId;
    const auto ticket = m_reloadOrder.start();
    setPhase(Phase::loading());
    try {
        const QList<TriviewSet> records = co_await m_service->listSets(requested, m_lifetime.token());
        if (!alive || m_avatarId != requested || !m_reloadOrder.isNewest(ticket))
            co_return;
        setSets(avatarAssetSets(records));
        m_readyCounts.insert(requested, readySetCount(m_sets));
        Q_EMIT readyCountsChanged();
        setPhase(Phase::loaded());
    } catch (...) {
        const auto error = std::current_exception();
        if (!alive || isCancellation(error) || m_avatarId != requested || !m_reloadOrder.isNewest(ticket))
            co_return;
        setPhase(Phase::failed(assetsErrorMessage(error)));
    }
}

bool AvatarSetsStore::canSetDefault(const AvatarAssetSet &set) const
{
    return set.phase == AvatarSetPhase::ready && !set.isDefault && !m_busyRow;
}

QCoro::Task<void> AvatarSetsStore::setDefault(AvatarAssetSet set)
{
    const auto alive = m_lifetime.guard();
    if (!canSetDefault(set))
        co_return;
    co_await runAction(Action::setDefault, set);
}

QCoro::Task<void> AvatarSetsStore::confirmDelete()
{
    const auto alive = m_lifetime.guard();
    if (!m_pendingDelete)
        co_return;
    const AvatarAssetSet set = *m_pendingDelete;
    setPendingDelete(std::nullopt);
    co_await runAction(Action::remove, set);
}

QCoro::Task<void> AvatarSetsStore::runAction(Action action, AvatarAssetSet set)
{
    const auto alive = m_lifetime.guard();
    const quint64 binding = m_binding;
    setActionError(std::nullopt);
    setBusyRow(set.id);
    try {
        if (action == Action::setDefault)
            co_await m_service->setDefaultSet(set.id, m_lifetime.token());
        else
            co_await m_service->deleteSet(set.id, m_lifetime.token());
        if (!alive)
            co_return;
    } catch (...) {
        const auto error = std::current_exception();
        if (!alive || isCancellation(error))
            co_return;
        if (binding == m_binding)
            setActionError(assetsErrorMessage(error));
        releaseBusyRow(set.id);
        co_return;
    }
    co_await afterChange(binding);
    if (!alive)
        co_return;
    releaseBusyRow(set.id);
}

QCoro::Task<void> AvatarSetsStore::afterChange(quint64 binding)
{
    const auto alive = m_lifetime.guard();
    // A copy: the owner may replace the callback meanwhile.
    const Callback callback = m_onAvatarsShouldReload;
    if (binding == m_binding) {
        co_await reload();
        if (!alive)
            co_return;
    }
    co_await runOwnerReload(callback);
}

QCoro::Task<void> AvatarSetsStore::refreshReadyCounts(QList<quint64> ids, int batchSize)
{
    const auto alive = m_lifetime.guard();
    QList<quint64> missing;
    for (const quint64 id : std::as_const(ids)) {
        if (!m_readyCounts.contains(id))
            missing.append(id);
    }
    if (missing.isEmpty())
        co_return;
    const int batch = std::max(batchSize, 1);
    const std::shared_ptr<AvatarSetsServing> service = m_service;
    const CancelToken token = m_lifetime.token();
    for (qsizetype start = 0; start < missing.size(); start += batch) {
        const QList<quint64> slice = missing.mid(start, batch);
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
    const qint64 count = m_readyCounts.value(avatarId, 0);
    if (count >= 1)
        return QString::number(count) + QStringLiteral(" 套");
    if (fallback)
        return QStringLiteral("1 套");
    return std::nullopt;
}

void AvatarSetsStore::setPhase(const Phase &phase)
{
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void AvatarSetsStore::setSets(QList<AvatarAssetSet> sets)
{
    m_sets = std::move(sets);
    Q_EMIT setsChanged();
}

void AvatarSetsStore::setAvatarId(quint64 id)
{
    m_avatarId = id;
    Q_EMIT avatarIdChanged();
}

void AvatarSetsStore::setBusyRow(std::optional<quint64> row)
{
    m_busyRow = row;
    Q_EMIT busyRowChanged();
}

void AvatarSetsStore::setActionError(std::optional<QString> text)
{
    m_actionError = std::move(text);
    Q_EMIT actionErrorChanged();
}

void AvatarSetsStore::setPendingDelete(std::optional<AvatarAssetSet> set)
{
    m_pendingDelete = std::move(set);
    Q_EMIT pendingDeleteChanged();
}

void AvatarSetsStore::releaseBusyRow(quint64 row)
{
    if (m_busyRow == row)
        setBusyRow(std::nullopt);
}

QCoro::Task<QList<TriviewSet>> UnimplementedAvatarSetsService::listSets(quint64, CancelToken)
{
    throw APIError::business(5000, QStringLiteral("素材套列表未实装"));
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
    std::shared_ptr<AvatarSetsServing> service = std::dynamic_pointer_cast<AvatarSetsServing>(std::move(video));
    if (!service)
        service = std::make_shared<UnimplementedAvatarSetsService>();
    return std::make_shared<AvatarSetsStore>(std::move(service));
}
