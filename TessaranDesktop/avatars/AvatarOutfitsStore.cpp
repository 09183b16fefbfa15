/*
 * Keeps the outfits of one avatar and changes them through a service, publishing its state by
 * signals. The public operations check their conditions and hand over to runChange, which clears
 * the old error, marks the store busy, awaits the call and lifts its own mark. Nothing suspends
 * between the busy check and the mark in add or setDefault, so on the main thread two such calls
 * cannot both pass. Deleting takes two steps, requestDelete and then confirmDelete. Reading goes
 * through readRows, which returns a closure that installs the rows.
 */
#include "avatars/AvatarOutfitsStore.h"

#include "assets/AssetTexts.h"
#include "client/APIError.h"
#include "client/PublishValue.h"
#include "client/Texts.h"

#include <utility>

AvatarOutfitsStore::AvatarOutfitsStore(std::shared_ptr<AvatarOutfitsServing> service, QObject *parent)
    : AvatarMaterialStore(parent)
    , m_service(std::move(service))
{
}

AvatarOutfitsStore::~AvatarOutfitsStore()
{
    // Called here and not left to the base destructor, so the lifetime ends while this class's
    // members still exist.
    endLifetime();
}

// Sends nothing. The outfit is stored for confirmDelete, and a second request before the
// confirmation replaces the first.
bool AvatarOutfitsStore::requestDelete(const AvatarOutfit &outfit)
{
    if (isBusy())
        return false;
    setActionError(std::nullopt);
    setPendingDelete(outfit);
    return true;
}

// The rows are not written here but in the returned closure, which leaves the caller to decide
// whether the result still applies. The closure captures this, so it must run only while the store
// exists. If listOutfits throws, there is no closure and m_outfits stays as it was.
QCoro::Task<std::function<void()>> AvatarOutfitsStore::readRows(quint64 avatarId, CancelToken token)
{
    const QList<AvatarOutfit> outfits = co_await m_service->listOutfits(avatarId, token);
    co_return [this, outfits] { setOutfits(outfits); };
}

QCoro::Task<void> AvatarOutfitsStore::add(QString filePath, QString name)
{
    const auto alive = guard();
    // No avatar (id 0) or a running change ends the call silently. This comes before the limit
    // check, so a full but busy store shows no limit text.
    if (avatarId() == 0 || isBusy())
        co_return;
    if (m_outfits.size() >= kOutfitLimit) {
        setActionError(outfitLimitMessage());
        co_return;
    }
    co_await runChange(Change::add, AvatarOutfit(), filePath, name);
}

// The outfit is taken by value because the coroutine can outlive the caller's object once it
// suspends.
QCoro::Task<void> AvatarOutfitsStore::setDefault(AvatarOutfit outfit)
{
    const auto alive = guard();
    if (outfit.isDefault || isBusy())
        co_return;
    co_await runChange(Change::setDefault, outfit, QString(), QString());
}

QCoro::Task<void> AvatarOutfitsStore::confirmDelete()
{
    const auto alive = guard();
    if (!m_pendingDelete)
        co_return;
    // Copied out first, since the next line destroys the stored value. Clearing before the await
    // also makes a second confirmation find nothing pending and return.
    const AvatarOutfit outfit = *m_pendingDelete;
    setPendingDelete(std::nullopt);
    co_await runChange(Change::remove, outfit, QString(), QString());
}

QCoro::Task<void> AvatarOutfitsStore::runChange(Change change, AvatarOutfit outfit, QString filePath, QString name)
{
    const auto alive = guard();
    // Numbers the adds so that a late one cannot clear a newer one's flag. Say add 1 is running,
    // reset() lowers uploading, and add 2 raises it again: when add 1 returns, 1 no longer equals
    // m_addTicket and the flag stays up. Row changes are told apart by outfit id and use 0.
    const quint64 ticket = change == Change::add ? ++m_addTicket : 0;
    setActionError(std::nullopt);
    if (change == Change::add)
        setUploading(true);
    else
        setBusyRow(outfit.id);
    // Everything is captured by value, including the avatar id of this moment, so the call needs
    // nothing from the store and a later switch of avatar cannot redirect it.
    const auto call = [service = m_service, change, avatar = avatarId(), outfitId = outfit.id, filePath, name,
                       token = lifetimeToken()] {
        return sendChange(service, change, avatar, outfitId, filePath, name, token);
    };
    const bool settled = co_await awaitChange(call);
    // alive is tested before any member is touched, because the store may have been destroyed
    // during the await.
    if (!alive || !settled)
        co_return;
    // Only the flag this change set, while it is still its own.
    if (change == Change::add) {
        if (m_uploading && m_addTicket == ticket)
            setUploading(false);
    } else {
        releaseBusyRow(outfit.id);
    }
}

// Static, with its parameters by value, so its coroutine frame holds what it needs, the service
// included. The services' return values are dropped; a failure leaves as an exception.
QCoro::Task<void> AvatarOutfitsStore::sendChange(std::shared_ptr<AvatarOutfitsServing> service, Change change,
                                                 quint64 avatarId, quint64 outfitId, QString filePath, QString name,
                                                 CancelToken token)
{
    switch (change) {
    case Change::add:
        co_await service->addOutfit(avatarId, filePath, name, token);
        break;
    case Change::setDefault:
        co_await service->setDefaultOutfit(avatarId, outfitId, token);
        break;
    case Change::remove:
        co_await service->deleteOutfit(avatarId, outfitId, token);
        break;
    }
}

void AvatarOutfitsStore::reset()
{
    AvatarMaterialStore::reset();
    // m_addTicket is left alone on purpose of uniqueness: starting again from 0 would let an old
    // add match a new one's number.
    setUploading(false);
}

void AvatarOutfitsStore::clearRows()
{
    setOutfits({});
}

void AvatarOutfitsStore::clearPendingDelete()
{
    setPendingDelete(std::nullopt);
}

// The one place that writes m_outfits, with its signal passed along so that listeners hear of the
// change. The two setters below do the same for their fields.
void AvatarOutfitsStore::setOutfits(QList<AvatarOutfit> outfits)
{
    writeValue(this, &AvatarOutfitsStore::outfitsChanged, m_outfits, std::move(outfits));
}

void AvatarOutfitsStore::setUploading(bool uploading)
{
    writeValue(this, &AvatarOutfitsStore::uploadingChanged, m_uploading, uploading);
}

void AvatarOutfitsStore::setPendingDelete(std::optional<AvatarOutfit> outfit)
{
    writeValue(this, &AvatarOutfitsStore::pendingDeleteChanged, m_pendingDelete, std::move(outfit));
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
    // Builds the text in a "CODE:message" shape and passes it through friendlyServerMessage, so
    // the locally detected limit is worded by the same function as server messages.
    return friendlyServerMessage(QStringLiteral("OUTFIT_LIMIT_REACHED:已达 ")
                                 + QString::number(AvatarOutfitsStore::kOutfitLimit)
                                 + QStringLiteral(" 套上限 · 请先删除旧的"));
}

QCoro::Task<QList<AvatarOutfit>> UnimplementedAvatarOutfitsService::listOutfits(quint64, CancelToken)
{
    throw APIError::business(5000, QStringLiteral("服装套列表未实装"));
    // Not reached, but the co_return makes this function a coroutine. The exception is therefore
    // kept in the task and appears when it is awaited, not at the call. The three operations below
    // rely on the same thing.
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
    // The cast gives null both for a null video and for one that does not serve outfits. The
    // substitute keeps m_service non-null, which the store's calls depend on.
    if (!service)
        service = std::make_shared<UnimplementedAvatarOutfitsService>();
    return std::make_shared<AvatarOutfitsStore>(std::move(service));
}
