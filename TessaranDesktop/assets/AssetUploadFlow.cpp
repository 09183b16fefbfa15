/*
 * Runs one upload at a time through picked, uploading and processing to ready or failed. A pick
 * stores the checked files under a new generation number; the upload method of the same kind then
 * sends them and polls the store until its lists show the result. State changes are written to
 * m_upload and then published through the store. The coroutines carry their generation and a
 * lifetime guard, since the flow can be replaced and the store can go while they wait.
 */
#include "assets/AssetUploadFlow.h"

#include "assets/AssetTexts.h"
#include "assets/AssetUploadChecks.h"
#include "assets/AssetsStore.h"
#include "client/APIError.h"
#include "client/Clock.h"
#include "videoservice/VideoService.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// The hint once the follow-up saw the upload ready, and the failure text
// when it gave up.
struct FollowUpTexts
{
    QString ready;
    QString timeout;
};

FollowUpTexts followUpTexts(UploadKind kind)
{
    switch (kind) {
    case UploadKind::triview:
        return {QStringLiteral("这套照片已就绪"), QStringLiteral("这套照片还在处理,稍后回来看看")};
    case UploadKind::voice:
        return {QStringLiteral("音色已就绪"), QStringLiteral("音色还在处理,稍后回来看看")};
    case UploadKind::scene:
        return {QStringLiteral("场景已就绪"), QStringLiteral("场景还在标准化,稍后回来看看")};
    }
    return {};
}

// Seconds as whole milliseconds, never negative (NaN counts as 0).
qint64 toMs(double seconds)
{
    // Written as a negated test because NaN fails the comparison and so ends here too.
    if (!(seconds > 0))
        return 0;
    // The cap keeps the conversion in range even for infinity; 2.5 seconds become 2500.
    return qint64(std::min(seconds * 1000.0, 1e15));
}

// The file name without its extension ("beach.png" -> "beach"); a leading
// dot does not start an extension.
QString baseName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name;
}

} // namespace

AssetUploadFlow::AssetUploadFlow(AssetsStore &store, AssetsStore::StepKey key)
    : m_store(store)
    , m_key(key)
{
}

AssetUploadFlow::~AssetUploadFlow() = default;

bool AssetUploadFlow::pick(UploadKind kind, std::optional<QString> error, QStringList files, QString hint)
{
    // A new number makes isCurrentFlow false for a coroutine still holding the old one, so its
    // later setFlow calls do nothing.
    m_uploadGeneration = ++m_lastGeneration;
    UploadFlow flow;
    flow.kind = kind;
    if (error) {
        // A refused pick also replaces the earlier one: the flow then holds no files, and the
        // upload methods refuse to start from the failed phase.
        flow.phase = UploadPhase::failed(*error);
    } else {
        flow.phase = UploadPhase::picked();
        flow.files = std::move(files);
        flow.hint = std::move(hint);
    }
    m_upload = std::move(flow);
    m_store.publishUpload(m_key);
    return !error;
}

bool AssetUploadFlow::pickTriview(QStringList files)
{
    // Picks and resets are refused while busy, so an upload under way keeps its generation until
    // it is ready or failed.
    if (m_upload.phase.isBusy())
        return false;
    return pick(UploadKind::triview, validateTriviewFiles(files), files,
                QStringLiteral("已选 3 张:上半身正面 / 上半身左斜 / 上半身右斜"));
}

bool AssetUploadFlow::pickVoice(QString file, qint64 seconds)
{
    if (m_upload.phase.isBusy())
        return false;
    return pick(UploadKind::voice, validateVoiceFile(file, seconds), QStringList{file},
                QStringLiteral("已录 ") + QString::number(seconds) + QStringLiteral(" 秒"));
}

bool AssetUploadFlow::pickScene(QString file)
{
    if (m_upload.phase.isBusy())
        return false;
    return pick(UploadKind::scene, validateSceneFile(file, m_store.scenes().size()), QStringList{file},
                QStringLiteral("已选 ") + QFileInfo(file).fileName());
}

bool AssetUploadFlow::resetUpload()
{
    if (m_upload.phase.isBusy())
        return false;
    m_uploadGeneration = ++m_lastGeneration;
    if (m_upload == UploadFlow::idle())
        return true;
    m_upload = UploadFlow::idle();
    m_store.publishUpload(m_key);
    return true;
}

void AssetUploadFlow::setFlow(quint64 generation, std::optional<UploadPhase> phase, std::optional<QString> hint,
                              std::optional<QStringList> files)
{
    if (!isCurrentFlow(generation))
        return;
    // A missing argument leaves its field as it is; an empty hint, by contrast, clears the old
    // one.
    if (phase)
        m_upload.phase = std::move(*phase);
    if (hint)
        m_upload.hint = std::move(*hint);
    if (files)
        m_upload.files = std::move(*files);
    m_store.publishUpload(m_key);
}

bool AssetUploadFlow::followUpReady(UploadKind kind, quint64 targetId) const
{
    if (kind == UploadKind::scene) {
        for (const SceneCard &card : m_store.scenes()) {
            // Anything but 1 ends the wait, so a failed standardization (3) or an absent status
            // also counts as ready.
            if (card.id == targetId)
                return card.standardizeStatus != 1;
        }
        return false;
    }
    const std::optional<AvatarCard> card = m_store.avatarCard(targetId);
    if (!card)
        return false;
    // Status 4 counts as ready even while the photo URL is still empty.
    if (kind == UploadKind::triview)
        return !card->triviewURL.isEmpty() || card->status == 4;
    return !card->voiceURL.isEmpty();
}

QCoro::Task<void> AssetUploadFlow::followUp(quint64 generation, UploadKind kind, quint64 targetId)
{
    const auto alive = m_store.lifetimeGuard();
    Clock *clock = m_store.clock();
    const CancelToken token = m_store.lifetimeToken();
    // The deadline is fixed once, so the time spent reloading counts against the timeout as well.
    const qint64 deadline = clock->elapsedMs() + toMs(m_store.pollTimeout());
    while (true) {
        if (!isCurrentFlow(generation))
            co_return; // the flow was replaced: stop polling
        // Tested before the reload: a timeout of 0 fails without any reload, while a reload that
        // runs past the deadline still gets its result checked.
        if (clock->elapsedMs() >= deadline) {
            setFlow(generation, UploadPhase::failed(followUpTexts(kind).timeout), QString());
            co_return;
        }
        if (kind == UploadKind::scene)
            co_await m_store.loadScenes(0);
        else
            co_await m_store.loadAvatars();
        // alive comes first, since isCurrentFlow reads a member that may be gone with the store.
        if (!alive || !isCurrentFlow(generation))
            co_return;
        if (followUpReady(kind, targetId)) {
            setFlow(generation, UploadPhase::ready(), followUpTexts(kind).ready);
            co_return;
        }
        // At least 1 ms, so an interval of 0 cannot turn the loop into polling without a pause.
        const qint64 pause = std::max<qint64>(toMs(m_store.pollInterval()), 1);
        const bool slept = co_await sleepFor(pause, token, clock);
        if (!alive || !slept)
            co_return;
    }
}

QCoro::Task<bool> AssetUploadFlow::awaitUpload(quint64 generation, QCoro::Task<void> send)
{
    const auto alive = m_store.lifetimeGuard();
    std::exception_ptr error;
    try {
        co_await std::move(send);
    } catch (...) {
        // Kept for later, so that the lifetime check below comes before any access to the flow, on
        // success and failure alike.
        error = std::current_exception();
    }
    if (!alive)
        co_return false;
    if (error) {
        setFlow(generation, UploadPhase::failed(assetsErrorMessage(error)), QString());
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> AssetUploadFlow::uploadTriview(quint64 avatarId)
{
    const auto alive = m_store.lifetimeGuard();
    // Only a fresh pick can start. The phase turns to uploading before the first co_await, so a
    // second call returns here.
    if (m_upload.kind != UploadKind::triview || m_upload.phase != UploadPhase::picked() || m_upload.files.size() != 3)
        co_return;
    const quint64 generation = m_uploadGeneration;
    const QStringList files = m_upload.files;
    m_upload.avatarId = avatarId;
    setFlow(generation, UploadPhase::uploading(), QStringLiteral("正在上传三张照片"));
    QCoro::Task<void> send = m_store.uploader()->uploadTriview(avatarId, files.at(0), files.at(1), files.at(2), m_store.lifetimeToken());
    const bool sent = co_await awaitUpload(generation, std::move(send));
    if (!alive || !sent)
        co_return;
    setFlow(generation, UploadPhase::processing(), QStringLiteral("正在校验三张照片"));
    co_await followUp(generation, UploadKind::triview, avatarId);
    if (!alive)
        co_return;
    // The files are dropped only if this flow is still the ready one: publishing ready ends the
    // busy state, so a new pick may have replaced it by now.
    if (isCurrentFlow(generation) && m_upload.phase == UploadPhase::ready())
        setFlow(generation, std::nullopt, std::nullopt, QStringList());
}

QCoro::Task<void> AssetUploadFlow::uploadVoice(quint64 avatarId, qint64 seconds, QString source)
{
    const auto alive = m_store.lifetimeGuard();
    if (m_upload.kind != UploadKind::voice || m_upload.phase != UploadPhase::picked() || m_upload.files.isEmpty())
        co_return;
    const quint64 generation = m_uploadGeneration;
    const QString file = m_upload.files.first();
    m_upload.avatarId = avatarId;
    setFlow(generation, UploadPhase::uploading(), QStringLiteral("正在上传音色"));
    QCoro::Task<void> send = m_store.uploader()->uploadVoice(avatarId, file, seconds, source, m_store.lifetimeToken());
    const bool sent = co_await awaitUpload(generation, std::move(send));
    if (!alive || !sent)
        co_return;
    setFlow(generation, UploadPhase::processing(), QStringLiteral("正在转码并克隆音色"));
    co_await followUp(generation, UploadKind::voice, avatarId);
}

QCoro::Task<std::optional<quint64>> AssetUploadFlow::uploadScene(quint64 tpaId, QString name)
{
    const auto alive = m_store.lifetimeGuard();
    if (m_upload.kind != UploadKind::scene || m_upload.phase != UploadPhase::picked() || m_upload.files.isEmpty())
        co_return std::nullopt;
    const quint64 generation = m_uploadGeneration;
    const QString file = m_upload.files.first();
    setFlow(generation, UploadPhase::uploading(), QStringLiteral("正在上传场景图"));
    QString sceneName = name;
    // Without a name the file gives one: "/a/beach.png" becomes "beach".
    if (sceneName.isEmpty())
        sceneName = baseName(file);
    if (sceneName.isEmpty())
        sceneName = QStringLiteral("场景图");
    // The local shared pointer keeps the uploader alive across the wait even if the store goes.
    const std::shared_ptr<AssetsUploading> uploader = m_store.uploader();
    quint64 id = 0;
    std::exception_ptr error;
    try {
        id = co_await uploader->uploadScene(tpaId, sceneName, file, m_store.lifetimeToken());
    } catch (...) {
        error = std::current_exception();
    }
    // Without an error the scene is already uploaded, so the caller still gets its id although the
    // flow can no longer be updated.
    if (!alive) {
        if (error)
            co_return std::nullopt;
        co_return id;
    }
    if (error) {
        setFlow(generation, UploadPhase::failed(assetsErrorMessage(error)), QString());
        co_return std::nullopt;
    }
    setFlow(generation, UploadPhase::processing(), QStringLiteral("正在标准化(通常 1 分钟内)"));
    m_store.addPendingScene(m_key, id, sceneName);
    co_await followUp(generation, UploadKind::scene, id);
    // Returned even when the follow-up timed out, as the upload itself succeeded.
    co_return id;
}
