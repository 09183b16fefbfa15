/*
 * Keeps the state behind the voice picker and announces changes through one signal. load() reads
 * the voices of the avatar in the target, while the current voice is worked out on demand from
 * them and the store's live row. setDefault() checks and marks a request, then runSetDefault()
 * passes it to the store and clears the mark. Both coroutines take a lifetime guard before waiting
 * and touch members afterwards only if the model is still there.
 */
#include "pickers/VoicePickerModel.h"

#include "client/APIError.h"
#include "client/Spawn.h"
#include "pickers/AvatarPickerModel.h"
#include "pickers/VoiceResolve.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/VideoService.h"

#include <exception>

VoicePickerModel::VoicePickerModel(VideoLaunchStore *store, VideoRowRef target,
                                   std::shared_ptr<VideoService> service, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_target(std::move(target))
    , m_service(std::move(service))
{
    // The current voice depends on the store's row, so row changes must reach the view too.
    if (store)
        connect(store, &VideoLaunchStore::rowsChanged, this, &VoicePickerModel::changed);
}

VoicePickerModel::~VoicePickerModel()
{
    m_lifetime.end();
}

GenPrefs VoicePickerModel::rowPrefs() const
{
    if (!m_store)
        return GenPrefs();
    const std::optional<int> index = m_store->rowIndex(m_target.id);
    return index ? m_store->rows().at(*index).prefs : GenPrefs();
}

quint64 VoicePickerModel::currentVoiceId() const
{
    return resolveVoiceId(m_voices, rowPrefs().voiceAssetId);
}

void VoicePickerModel::start()
{
    if (m_started)
        return;
    m_started = true;
    spawn(load(), "VoicePicker.load");
}

void VoicePickerModel::reload()
{
    spawn(load(), "VoicePicker.reload");
}

QCoro::Task<void> VoicePickerModel::load()
{
    const auto alive = m_lifetime.guard();
    m_loading = true;
    m_errorLine.reset();
    Q_EMIT changed();
    if (m_target.avatarId == 0) {
        m_voices.clear();
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    AvatarDetail detail;
    std::exception_ptr error;
    try {
        detail = co_await m_service->fetchAvatarDetail(m_target.avatarId, m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive || (error && isCancellation(error)))
        co_return;
    // A failure leaves m_voices as it was, so after a failed reload the earlier list shows
    // together with the error.
    if (error)
        m_errorLine = QStringLiteral("音色清单加载失败,请稍后重试");
    else
        m_voices = std::move(detail.voices);
    m_loading = false;
    Q_EMIT changed();
}

void VoicePickerModel::setDefault(const AvatarVoiceAsset &voice)
{
    const GenPrefs prefs = rowPrefs();
    // Reads the live row, not the target. A row that is gone yields zero preferences and ends here
    // as well.
    if (prefs.avatarId == 0) {
        m_errorLine = QStringLiteral("先给这个号选一个数字人,才能设默认声音");
        Q_EMIT changed();
        return;
    }
    if (m_settingId != 0)
        return;
    m_settingId = voice.id;
    m_errorLine.reset();
    Q_EMIT changed();
    spawn(runSetDefault(voice.id, prefs), "VoicePicker.setDefault");
}

QCoro::Task<void> VoicePickerModel::runSetDefault(quint64 voiceId, GenPrefs prefs)
{
    const auto alive = m_lifetime.guard();
    bool saved = false;
    // A local pointer, because the wait may outlast the model and its members.
    QPointer<VideoLaunchStore> store = m_store;
    if (store)
        saved = co_await store->applyAvatar(m_target.id, prefs.avatarId, prefs.faceAssetId, voiceId);
    if (!alive)
        co_return;
    m_settingId = 0;
    if (!saved)
        m_errorLine = pickerSaveError(store ? store->errorMsg() : std::nullopt, QStringLiteral("没设上:"),
                                      QStringLiteral("没设上,请稍后重试"));
    Q_EMIT changed();
}
