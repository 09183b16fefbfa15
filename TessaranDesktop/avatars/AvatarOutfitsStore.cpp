#include "avatars/AvatarOutfitsStore.h"

#include "assets/AssetTexts.h"
#include "client/APIError.h"
#include "client/Texts.h"

#include <utility>

AvatarOutfitsStore::AvatarOutfitsStore(std::shared_ptr<AvatarOutfitsServing> service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_onAvatarsShouldReload(ownerReloadOrNothing())
{
}

AvatarOutfitsStore::~AvatarOutfitsStore()
{
    m_lifetime.end();
}

bool AvatarOutfitsStore::requestDelete(const AvatarOutfit &outfit)
{
    if (isBusy())
        return false;
    setActionError(std::nullopt);
    setPendingDelete(outfit);
    return true;
}

void AvatarOutfitsStore::cancelDelete()
{
    setPendingDelete(std::nullopt);
}

void AvatarOutfitsStore::setOnAvatarsShouldReload(Callback callback)
{
    m_onAvatarsShouldReload = ownerReloadOrNothing(std::move(callback));
}

QCoro::Task<void> AvatarOutfitsStore::load(quint64 avatarId)
{
    const auto alive = m_lifetime.guard();
    if (avatarId != m_avatarId) {
        ++m_binding;
        setOutfits({});
        setPendingDelete(std::nullopt);
        setActionError(std::nullopt);
        setBusyRow(std::nullopt);
    }
    setAvatarId(avatarId);
    co_await reload();
}

QCoro::Task<void> AvatarOutfitsStore::reload()
{
    const auto alive = m_lifetime.guard();
    if (m_avatarId == 0)
        co_return;
    const quint64 requested = m_avatarId;
    const auto ticket = m_reloadOrder.start();
    setPhase(Phase::loading());
    try {
        const QList<AvatarOutfit> outfits = co_await m_service->listOutfits(requested, m_lifetime.token());
        if (!alive || m_avatarId != requested || !m_reloadOrder.isNewest(ticket))
            co_return;
        setOutfits(outfits);
        setPhase(Phase::loaded());
    } catch (...) {
        const auto error = std::current_exception();
        if (!alive || isCancellation(error) || m_avatarId != requested || !m_reloadOrder.isNewest(ticket))
            co_return;
        setPhase(Phase::failed(outfitErrorMessage(error)));
    }
}

QCoro::Task<void> AvatarOutfitsStore::add(QString filePath, QString name)
{
    const auto alive = m_lifetime.guard();
    if (m_avatarId == 0 || isBusy())
        co_return;
    if (m_outfits.size() >= kOutfitLimit) {
        setActionError(outfitLimitMessage());
        co_return;
    }
    co_await runChange(Change::add, AvatarOutfit(), filePath, name);
}

QCoro::Task<void> AvatarOutfitsStore::setDefault(AvatarOutfit outfit)
{
    const auto alive = m_lifetime.guard();
    if (outfit.isDefault || isBusy())
        co_return;
    co_await runChange(Change::setDefault, outfit, QString(), QString());
}

QCoro::Task<void> AvatarOutfitsStore::confirmDelete()
{
    const auto alive = m_lifetime.guard();
    if (!m_pendingDelete)
        co_return;
    const AvatarOutfit outfit = *m_pendingDelete;
    setPendingDelete(std::nullopt);
    co_await runChange(Change::remove, outfit, QString(), QString());
}

QCoro::Task<void> AvatarOutfitsStore::runChange(Change change, AvatarOutfit outfit, QString filePath, QString name)
{
    const auto alive = m_lifetime.guard();
    const quint64 binding = m_binding;
    const quint64 avatarId = m_avatarId;
    const quint64 ticket = change == Change::add ? ++m_addTicket : 0;
    setActionError(std::nullopt);
    if (change == Change::add)
        setUploading(true);
    else
        setBusyRow(outfit.id);
    bool done = false;
    try {
        switch (change) {
        case Change::add:
            co_await m_service->addOutfit(avatarId, filePath, name, m_lifetime.token());
            break;
        case Change::setDefault:
            co_await m_service->setDefaultOutfit(avatarId, outfit.id, m_lifetime.token());
            break;
        case Change::remove:
            co_await m_service->deleteOutfit(avatarId, outfit.id, m_lifetime.token());
            break;
        }
        if (!alive)
            co_return;
        done = true;
    } catch (...) {
        const auto error = std::current_exception();
        if (!alive || isCancellation(error))
            co_return;
        if (binding == m_binding)
            setActionError(outfitErrorMessage(error));
    }
    if (done) {
        co_await afterChange(binding);
        if (!alive)
            co_return;
    }
    // Only the flag this change set, while it is still its own.
    if (change == Change::add) {
        if (m_uploading && m_addTicket == ticket)
            setUploading(false);
    } else if (m_busyRow == outfit.id) {
        setBusyRow(std::nullopt);
    }
}

QCoro::Task<void> AvatarOutfitsStore::afterChange(quint64 binding)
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

void AvatarOutfitsStore::reset()
{
    ++m_binding;
    m_reloadOrder.invalidate();
    setAvatarId(0);
    setOutfits({});
    setPhase(Phase::idle());
    setPendingDelete(std::nullopt);
    setActionError(std::nullopt);
    setBusyRow(std::nullopt);
    setUploading(false);
}

void AvatarOutfitsStore::setPhase(const Phase &phase)
{
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void AvatarOutfitsStore::setOutfits(QList<AvatarOutfit> outfits)
{
    m_outfits = std::move(outfits);
    Q_EMIT outfitsChanged();
}

void AvatarOutfitsStore::setAvatarId(quint64 id)
{
    m_avatarId = id;
    Q_EMIT avatarIdChanged();
}

void AvatarOutfitsStore::setUploading(bool uploading)
{
    m_uploading = uploading;
    Q_EMIT uploadingChanged();
}

void AvatarOutfitsStore::setBusyRow(std::optional<quint64> row)
{
    m_busyRow = row;
    Q_EMIT busyRowChanged();
}

void AvatarOutfitsStore::setActionError(std::optional<QString> text)
{
    m_actionError = std::move(text);
    Q_EMIT actionErrorChanged();
}

void AvatarOutfitsStore::setPendingDelete(std::optional<AvatarOutfit> outfit)
{
    m_pendingDelete = std::move(outfit);
    Q_EMIT pendingDeleteChanged();
}

QString outfitErrorMessage(const std::exception_ptr &error)
{
    return assetsErrorMessage(error);
}

QString outfitErrorMessage(const std::exception &error)
{
    return assetsErrorMessage(error);
}

QString outfitLimitMessage()
{
    return friendlyServerMessage(QStringLiteral("OUTFIT_LIMIT_REACHED:已达 ")
                                 + QString::number(AvatarOutfitsStore::kOutfitLimit)
                                 + QStringLiteral(" 套上限 · 请先删除旧的"));
}

QCoro::Task<QList<AvatarOutfit>> UnimplementedAvatarOutfitsService::listOutfits(quint64, CancelToken)
{
    throw APIError::business(5000, QStringLiteral("服装套列表未实装"));
    co_return {};
}

QCoro::Task<AvatarOutfitUploadResult> UnimplementedAvatarOutfitsService::addOutfit(quint64, QString, QString,
                                                                                   CancelToken)
{
    throw APIError::business(5000, QStringLiteral("新增服装套未实装"));
    co_return {};
}

QCoro::Task<quint64> UnimplementedAvatarOutfitsService::setDefaultOutfit(quint64, quint64, CancelToken)
{
    throw APIError::business(5000, QStringLiteral("设默认服装套未实装"));
    co_return quint64(0);
}

QCoro::Task<quint64> UnimplementedAvatarOutfitsService::deleteOutfit(quint64, quint64, CancelToken)
{
    throw APIError::business(5000, QStringLiteral("删除服装套未实装"));
    co_return quint64(0);
}

std::shared_ptr<AvatarOutfitsStore> makeAvatarOutfitsStore(std::shared_ptr<VideoService> video)
{
    std::shared_ptr<AvatarOutfitsServing> service = std::dynamic_pointer_cast<AvatarOutfitsServing>(std::move(video));
    if (!service)
        service = std::make_shared<UnimplementedAvatarOutfitsService>();
    return std::make_shared<AvatarOutfitsStore>(std::move(service));
}
