/*
 * Holds the picker's state between the video service, which lists the digital humans, and the
 * launch store, which saves the choice. Loads and saves run as coroutines: each takes a lifetime
 * guard first and tests it after its wait, before touching a member. State changes are announced
 * through changed(), and dismissRequested() asks the owner to close. The pick is an id, so it
 * stays valid when a reload replaces the list.
 */
#include "pickers/AvatarPickerModel.h"

#include "client/APIError.h"
#include "client/Spawn.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/VideoService.h"

#include <exception>

QString pickerSaveError(const std::optional<QString> &storeError, const QString &prefix, const QString &fallback)
{
    const QString text = storeError ? storeError->trimmed() : QString();
    return text.isEmpty() ? fallback : prefix + text;
}

// m_picked reads the member m_target, not the moved-from parameter, so m_target must stay declared
// before m_picked.
AvatarPickerModel::AvatarPickerModel(VideoLaunchStore *store, VideoRowRef target,
                                     std::shared_ptr<VideoService> service, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_target(std::move(target))
    , m_service(std::move(service))
    , m_picked(m_target.avatarId)
{
}

AvatarPickerModel::~AvatarPickerModel()
{
    m_lifetime.end();
}

std::optional<QString> AvatarPickerModel::coverURL(const AvatarItem &item)
{
    if (!item.triviewURL.isEmpty())
        return item.triviewURL;
    if (item.defaultFaceURL && !item.defaultFaceURL->isEmpty())
        return item.defaultFaceURL;
    return std::nullopt;
}

void AvatarPickerModel::start()
{
    // Needed because a dialog can get several show events, and each one calls start().
    if (m_started)
        return;
    m_started = true;
    spawn(load(), "AvatarPicker.load");
}

void AvatarPickerModel::reload()
{
    spawn(load(), "AvatarPicker.reload");
}

QCoro::Task<void> AvatarPickerModel::load()
{
    const auto alive = m_lifetime.guard();
    m_loading = true;
    Q_EMIT changed();
    QList<AvatarItem> items;
    std::exception_ptr error;
    try {
        items = co_await m_service->listAvatars(m_lifetime.token());
    } catch (...) {
        // Only stored here, because the model may already be gone; the guard is tested first
        // below.
        error = std::current_exception();
    }
    if (!alive || (error && isCancellation(error)))
        co_return;
    if (error) {
        m_errorLine = QStringLiteral("数字人清单加载失败,请稍后重试");
    } else {
        m_items = std::move(items);
        // Runs only without a pick, so a reload keeps the user's choice. With default 5 at status
        // 3 and default 8 at status 4, 8 is picked.
        if (m_picked == 0) {
            for (const AvatarItem &item : std::as_const(m_items)) {
                if (item.isDefault.value_or(false) && isReady(item)) {
                    m_picked = item.id;
                    break;
                }
            }
        }
    }
    m_loading = false;
    Q_EMIT changed();
}

void AvatarPickerModel::pick(quint64 avatarId)
{
    for (const AvatarItem &item : std::as_const(m_items)) {
        // Picking the current id again emits nothing, which spares the sheet a refresh.
        if (item.id == avatarId && isReady(item) && m_picked != avatarId) {
            m_picked = avatarId;
            Q_EMIT changed();
            return;
        }
    }
}

void AvatarPickerModel::save()
{
    if (m_picked == 0) {
        Q_EMIT dismissRequested();
        return;
    }
    if (m_saving)
        return;
    m_saving = true;
    m_errorLine.reset();
    Q_EMIT changed();
    spawn(runSave(m_picked), "AvatarPicker.save");
}

QCoro::Task<void> AvatarPickerModel::runSave(quint64 avatarId)
{
    const auto alive = m_lifetime.guard();
    bool saved = false;
    // The store saves under its own lifetime; a closed picker only stops
    // waiting for it.
    QPointer<VideoLaunchStore> store = m_store;
    if (store)
        saved = co_await store->applyAvatar(m_target.id, avatarId, 0, 0);
    if (!alive)
        co_return;
    m_saving = false;
    if (saved) {
        Q_EMIT changed();
        Q_EMIT dismissRequested();
        co_return;
    }
    // The store may have gone during the wait; the error is then empty and the fallback text is
    // shown.
    m_errorLine = pickerSaveError(store ? store->errorMsg() : std::nullopt, QStringLiteral("没存上:"),
                                  QStringLiteral("没存上,请稍后重试"));
    Q_EMIT changed();
}
