// The launch store's account materials: the fill-in on reload, the avatar
// and voice caches behind the labels, and the user's choices of digital
// human and reference material.

#include "videolaunch/VideoLaunchStore.h"

#include "client/BoundedRun.h"
#include "client/Texts.h"
#include "videolaunch/LaunchTexts.h"
#include "videolaunch/MaterialLabels.h"
#include "videoservice/VideoService.h"

namespace {

// Gives none when the asset is not in the history, and the label then falls back to the bare
// "参考视频".
std::optional<QString> referenceTitle(const QList<RefItem> &history, quint64 refAssetId)
{
    for (const RefItem &item : history) {
        if (item.id == refAssetId)
            return item.title;
    }
    return std::nullopt;
}

// Presets are searched before the user's scenes, and the first match wins.
std::optional<QString> sceneName(const ScenePage &scenes, quint64 sceneId)
{
    for (const QList<SceneItem> *list : {&scenes.preset, &scenes.user}) {
        for (const SceneItem &scene : *list) {
            if (scene.id == sceneId)
                return scene.name;
        }
    }
    return std::nullopt;
}

// Both spellings mean a reference video. applyMaterial treats every other mode as a scene.
bool isReferenceVideoMode(const QString &refMode)
{
    return refMode == QLatin1String("video") || refMode == QLatin1String("reference");
}

} // namespace

// Reads the two caches and fetches nothing, so callers load ordinals and voices first. Until then
// an avatar shows as "形象1" without a voice part.
QString VideoLaunchStore::avatarLabelFor(const GenPrefs &prefs) const
{
    std::optional<int> avatarOrdinal;
    if (const auto it = m_avatarOrdinals.constFind(prefs.avatarId); it != m_avatarOrdinals.constEnd())
        avatarOrdinal = *it;
    std::optional<int> voice;
    if (prefs.avatarId != 0) {
        if (const auto it = m_avatarVoices.constFind(prefs.avatarId); it != m_avatarVoices.constEnd())
            voice = voiceOrdinal(*it, prefs.voiceAssetId);
    }
    return avatarLabelText(prefs.avatarId, avatarOrdinal, voice);
}

// Takes a fresh number from the counter shared with reference edits. Code that awaits compares
// stamps to see whether a newer edit came in between: a row noted at 5 that now holds 6 was
// changed. A row never edited reads as 0.
quint64 VideoLaunchStore::stampAvatar(quint64 copyId)
{
    m_edits.avatar.insert(copyId, ++m_editSeq);
    return m_editSeq;
}

// Kept in a map apart from the avatar stamps, so choosing a digital human does not mark the row's
// reference as edited.
quint64 VideoLaunchStore::stampReference(quint64 copyId)
{
    m_edits.reference.insert(copyId, ++m_editSeq);
    return m_editSeq;
}

// Works in stages: avatar ordinals, each account's preferences and reference state, then the
// avatars' voices, and only then the rows, because their labels need both caches. noted holds the
// edit stamps to compare against, and carried tells which copies the user had unchecked.
QCoro::Task<void> VideoLaunchStore::fillInMaterials(QHash<quint64, Carried> carried, EditStamps noted)
{
    // The store can be gone when a co_await returns, so the guard is tested before any member is
    // touched again.
    const auto alive = m_lifetime.guard();
    QHash<quint64, int> ordinals;
    try {
        const QList<AvatarItem> avatars = co_await m_video->listAvatars(m_lifetime.token());
        for (int i = 0; i < avatars.size(); ++i) {
            // A repeated id keeps its first position: ids 7, 9, 7 give 7 the ordinal 1 and 9 the
            // ordinal 2.
            if (!ordinals.contains(avatars.at(i).id))
                ordinals.insert(avatars.at(i).id, i + 1);
        }
    } catch (...) {
        // A failed list leaves no ordinals but does not stop the fill-in; the labels then use 1.
        ordinals.clear();
    }
    if (!alive)
        co_return;
    m_avatarOrdinals = ordinals;

    QList<quint64> accounts;
    QSet<quint64> seen;
    for (const Row &row : std::as_const(m_rows)) {
        // Several rows can share an account, which is read once, in order of first appearance.
        if (!seen.contains(row.tpaId)) {
            seen.insert(row.tpaId);
            accounts.append(row.tpaId);
        }
    }
    const QHash<quint64, Material> materials = co_await loadMaterials(accounts);
    if (!alive)
        co_return;

    QSet<quint64> avatarIds;
    for (const Material &material : materials)
        avatarIds.insert(material.prefs.avatarId);
    co_await loadAvatarVoices(avatarIds);
    if (!alive)
        co_return;

    // Rows may have changed in place meanwhile, never in number or order: a
    // second reload cannot start while this one runs. What the user chose
    // since the reload began, and a running preparation, stay.
    for (Row &row : m_rows) {
        // An account without a result leaves its rows as they are, ticks included.
        const auto material = materials.constFind(row.tpaId);
        if (material == materials.constEnd())
            continue;
        const GenPrefs &read = material->prefs;
        // Equal stamps mean no avatar choice since the reload began. Noted 0 against a current 4
        // means the user chose meanwhile, and the values read are dropped.
        if (m_edits.avatar.value(row.copyId) == noted.avatar.value(row.copyId)) {
            row.prefs.avatarId = read.avatarId;
            row.prefs.faceAssetId = read.faceAssetId;
            row.prefs.voiceAssetId = read.voiceAssetId;
        }
        // Tested apart from the avatar, so a digital human picked during the reload does not keep
        // the reference from being refreshed.
        if (m_edits.reference.value(row.copyId) == noted.reference.value(row.copyId)
            && !m_prepareTasks.contains(row.copyId)) {
            row.prefs.refMode = read.refMode;
            row.prefs.refAssetId = read.refAssetId;
            row.prefs.sceneId = read.sceneId;
            row.prefs.sceneType = read.sceneType;
            row.refState = material->refState;
        }
        row.avatarLabel = avatarLabelFor(row.prefs);
        // Set after the row's preferences and reference state, so eligibility is judged on the
        // final values. An eligible row is ticked unless the user had unchecked it.
        row.included = row.isEligible() && !carried.value(row.copyId).userUnchecked;
    }
    publishRows();
}

// Reads the accounts with at most materialReadLimit at a time. Each read shares ownership of the
// result map, so the map lasts as long as any of them still needs it.
QCoro::Task<QHash<quint64, VideoLaunchStore::Material>> VideoLaunchStore::loadMaterials(QList<quint64> tpaIds)
{
    const auto alive = m_lifetime.guard();
    auto results = std::make_shared<QHash<quint64, Material>>();
    auto readOne = [this, results](quint64 tpaId) { return loadMaterialInto(tpaId, results); };
    co_await runBounded(tpaIds, materialReadLimit, m_lifetime.token(), readOne);
    if (!alive)
        co_return QHash<quint64, Material>();
    const QHash<quint64, Material> copy = *results;
    co_return copy;
}

QCoro::Task<void> VideoLaunchStore::loadMaterialInto(quint64 tpaId, std::shared_ptr<QHash<quint64, Material>> into)
{
    const auto alive = m_lifetime.guard();
    const Material material = co_await loadMaterial(tpaId);
    if (!alive)
        co_return;
    into->insert(tpaId, material);
}

// Failed reads turn into defaults instead of exceptions, so one account's trouble does not end the
// others' fill-in.
QCoro::Task<VideoLaunchStore::Material> VideoLaunchStore::loadMaterial(quint64 tpaId)
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    Material material;
    try {
        material.prefs = co_await m_video->fetchGenPrefs(tpaId, token);
    } catch (...) {
        material.prefs = GenPrefs();
    }
    if (!alive)
        co_return material;
    // The account's default is asked for only when the preferences name no digital human. If that
    // read fails too, the id stays 0 and the label says "未设默认".
    if (material.prefs.avatarId == 0) {
        try {
            material.prefs.avatarId = co_await m_video->fetchAccountDefaultAvatar(tpaId, token);
        } catch (...) {
            material.prefs.avatarId = 0;
        }
        if (!alive)
            co_return material;
    }
    material.refState = co_await deriveRefState(tpaId, material.prefs);
    co_return material;
}

// A video's state comes from the back-end, while a scene with an id is ready at once and only
// needs its name. prefs is taken by value because a reference might not outlive the suspensions.
QCoro::Task<RefState> VideoLaunchStore::deriveRefState(quint64 tpaId, GenPrefs prefs)
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    if (prefs.refMode == QLatin1String("video") && prefs.refAssetId != 0) {
        ReferenceStatus status;
        try {
            status = co_await m_video->fetchReferenceStatus(prefs.refAssetId, token);
        } catch (...) {
            // A status that could not be read gives missing; failed is kept for what the back-end
            // itself reported.
            co_return RefState::missing();
        }
        if (!alive)
            co_return RefState::missing();
        if (status.status == 0)
            co_return RefState::preparing();
        if (status.status != 1) {
            // 2, and any code this client does not know, is a failure.
            co_return RefState::failed(status.errorMsg.isEmpty() ? referenceFetchFailedText() : status.errorMsg);
        }
        QList<RefItem> history;
        try {
            history = co_await m_video->listReferenceHistory(tpaId, token);
        } catch (...) {
            // Losing the history costs only the title: the status already said the video is
            // usable, so the row becomes ready as "参考视频".
            history.clear();
        }
        if (!alive)
            co_return RefState::missing();
        co_return RefState::ready(referenceVideoLabel(referenceTitle(history, prefs.refAssetId)));
    }
    if (prefs.refMode == QLatin1String("scene") && prefs.sceneId != 0) {
        const QString label = co_await sceneLabel(tpaId, prefs.sceneId);
        if (!alive)
            co_return RefState::missing();
        co_return RefState::ready(label);
    }
    co_return RefState::missing();
}

QCoro::Task<QString> VideoLaunchStore::sceneLabel(quint64 tpaId, quint64 sceneId)
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    // Held by this coroutine so that the service outlives both reads, whatever the store does with
    // its own pointer.
    const std::shared_ptr<VideoService> video = m_video;
    ScenePage scenes;
    try {
        scenes = co_await video->listScenes(tpaId, token);
    } catch (...) {
        scenes = ScenePage();
    }
    if (!alive)
        co_return QString();
    std::optional<QString> name = sceneName(scenes, sceneId);
    // The reference picker offers the scenes of every account (and those
    // uploaded there, which belong to none): a scene not among the
    // account's own is looked up among all of them.
    if (!name && tpaId != 0) {
        // Account 0 asks for the scenes of all accounts, so a first read made with 0 is not
        // repeated. A failed first read also comes here, as it found no name.
        try {
            scenes = co_await video->listScenes(0, token);
        } catch (...) {
            scenes = ScenePage();
        }
        if (!alive)
            co_return QString();
        name = sceneName(scenes, sceneId);
    }
    co_return referenceSceneLabel(name);
}

// Fills the cache only for avatars not in it yet, so a caller that wants fresh voices must remove
// the entry first, as applyAvatar does.
QCoro::Task<void> VideoLaunchStore::loadAvatarVoices(QSet<quint64> avatarIds)
{
    QList<quint64> wanted;
    for (const quint64 id : std::as_const(avatarIds)) {
        if (id != 0 && !m_avatarVoices.contains(id))
            wanted.append(id);
    }
    if (wanted.isEmpty())
        co_return;
    // A QSet has no defined order; sorting makes the order of the reads repeatable.
    std::sort(wanted.begin(), wanted.end());
    auto readOne = [this](quint64 avatarId) { return loadVoicesOf(avatarId); };
    co_await runBounded(wanted, materialReadLimit, m_lifetime.token(), readOne);
}

QCoro::Task<void> VideoLaunchStore::loadVoicesOf(quint64 avatarId)
{
    const auto alive = m_lifetime.guard();
    QList<AvatarVoiceAsset> voices;
    try {
        const AvatarDetail detail = co_await m_video->fetchAvatarDetail(avatarId, m_lifetime.token());
        voices = detail.voices;
    } catch (...) {
        // A failed read is cached as an empty list, and the label simply shows no voice.
        voices.clear();
    }
    if (!alive)
        co_return;
    // An empty list too: it is not read again until a voice choice drops it.
    m_avatarVoices.insert(avatarId, voices);
}

// Changes the avatar id and stamps each row of the account, so a reload under way leaves them
// alone. The labels stay old until refreshAvatarLabels runs.
void VideoLaunchStore::setAvatarForAccount(quint64 tpaId, quint64 avatarId)
{
    for (Row &row : m_rows) {
        if (row.tpaId == tpaId) {
            row.prefs.avatarId = avatarId;
            stampAvatar(row.copyId);
        }
    }
    publishRows();
}

void VideoLaunchStore::refreshAvatarLabels(quint64 tpaId)
{
    for (Row &row : m_rows) {
        if (row.tpaId == tpaId)
            row.avatarLabel = avatarLabelFor(row.prefs);
    }
    publishRows();
}

// Shows the choice at once, then saves the account's default and after it the chosen row's
// preferences. If either save fails, rows still showing this choice go back to their earlier one.
// The result is true only when both saves succeeded and the store is still alive at the end.
QCoro::Task<bool> VideoLaunchStore::applyAvatar(quint64 copyId, quint64 avatarId, quint64 faceAssetId,
                                                quint64 voiceAssetId)
{
    const auto alive = m_lifetime.guard();
    const auto index = rowIndex(copyId);
    if (!index)
        co_return false;
    const quint64 tpaId = m_rows.at(*index).tpaId;
    setErrorMsg(std::nullopt);

    struct Snapshot
    {
        quint64 copyId;
        GenPrefs prefs;
        QString avatarLabel;
        quint64 stamp = 0; // the edit stamp of this choice
    };
    QList<Snapshot> snapshot;
    // Taken before any row changes, and for the whole account, because the new avatar id goes to
    // all of its rows.
    for (const Row &row : std::as_const(m_rows)) {
        if (row.tpaId == tpaId)
            snapshot.append(Snapshot{row.copyId, row.prefs, row.avatarLabel, 0});
    }

    GenPrefs prefs = m_rows.at(*index).prefs;
    prefs.avatarId = avatarId;
    prefs.faceAssetId = faceAssetId;
    prefs.voiceAssetId = voiceAssetId;
    m_rows[*index].prefs = prefs;
    // Only the chosen row takes the new face and voice; the account's other
    // rows take the digital human and keep their own.
    setAvatarForAccount(tpaId, avatarId);
    refreshAvatarLabels(tpaId);
    // The stamps can be noted only now, since setAvatarForAccount has just handed them out.
    for (Snapshot &before : snapshot)
        before.stamp = m_edits.avatar.value(before.copyId);

    bool saved = false;
    std::exception_ptr failure;
    try {
        co_await m_video->setAccountDefaultAvatar(tpaId, avatarId, m_lifetime.token());
        // The store may have ended during the first save; the second would then reach through a
        // dead object.
        if (alive) {
            co_await m_video->saveGenPrefs(tpaId, prefs, m_lifetime.token());
            saved = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return false;
    if (failure)
        setErrorMsg(apiErrorText(failure));
    // Rows still showing this choice: a failure takes it back; either way a
    // reload read before the saves ended must not overwrite them. A row
    // changed by a later choice keeps that one.
    bool rolledBack = false;
    for (const Snapshot &before : std::as_const(snapshot)) {
        const auto at = rowIndex(before.copyId);
        // Suppose this choice stamped two rows 5 and 6, and a later one stamped them 7 and 8:
        // neither matches, so a late failure here does not undo the newer choice. Rows are looked
        // up by copy id because positions may have changed during the saves.
        if (!at || m_edits.avatar.value(before.copyId) != before.stamp)
            continue;
        stampAvatar(before.copyId);
        if (failure) {
            GenPrefs &now = m_rows[*at].prefs;
            // Only the avatar fields go back, not the whole snapshot, so a reference chosen during
            // the saves survives.
            now.avatarId = before.prefs.avatarId;
            now.faceAssetId = before.prefs.faceAssetId;
            now.voiceAssetId = before.prefs.voiceAssetId;
            m_rows[*at].avatarLabel = before.avatarLabel;
            rolledBack = true;
        }
    }
    if (rolledBack)
        publishRows();

    // A chosen voice that the cached list lacks shows the list is out of date, so it is dropped
    // and read again below. Voice 0 names no particular voice and leaves the cache alone.
    if (voiceAssetId != 0) {
        const auto cached = m_avatarVoices.constFind(avatarId);
        const bool known = cached != m_avatarVoices.constEnd()
            && std::any_of(cached->cbegin(), cached->cend(),
                           [voiceAssetId](const AvatarVoiceAsset &voice) { return voice.id == voiceAssetId; });
        if (!known)
            m_avatarVoices.remove(avatarId);
    }
    const QSet<quint64> reread{avatarId};
    co_await loadAvatarVoices(reread);
    if (!alive)
        co_return false;
    // The first refresh may have run without this avatar's voices; now that they are loaded, the
    // voice ordinal can appear.
    refreshAvatarLabels(tpaId);
    co_return saved;
}

// Changes one row, not the whole account: the new preferences show first, the label follows once
// its name is read, and the save comes last. A failed save shows an error but leaves the choice on
// the row.
QCoro::Task<void> VideoLaunchStore::applyMaterial(quint64 copyId, QString refMode, quint64 refAssetId, quint64 sceneId,
                                                  QString sceneType)
{
    const auto alive = m_lifetime.guard();
    const auto index = rowIndex(copyId);
    if (!index)
        co_return;
    const bool video = isReferenceVideoMode(refMode);
    GenPrefs prefs = m_rows.at(*index).prefs;
    if (video) {
        // "reference" is stored as "video" too, the only video mode deriveRefState recognises.
        // Each branch clears the other's fields, so a row never names both a video and a scene.
        prefs.refMode = QStringLiteral("video");
        prefs.refAssetId = refAssetId;
        prefs.sceneId = 0;
        prefs.sceneType = QString();
    } else {
        prefs.refMode = QStringLiteral("scene");
        prefs.refAssetId = 0;
        prefs.sceneId = sceneId;
        prefs.sceneType = sceneType;
    }
    const quint64 tpaId = m_rows.at(*index).tpaId;
    m_rows[*index].prefs = prefs;
    // Noted before the first co_await, so that a later choice on this row can be told from this
    // one.
    const quint64 stamp = stampReference(copyId);
    publishRows();

    QString label;
    if (video) {
        QList<RefItem> history;
        try {
            history = co_await m_video->listReferenceHistory(tpaId, m_lifetime.token());
        } catch (...) {
            history.clear();
        }
        if (!alive)
            co_return;
        label = referenceVideoLabel(referenceTitle(history, refAssetId));
    } else {
        label = co_await sceneLabel(tpaId, sceneId);
        if (!alive)
            co_return;
    }
    // Unless a later choice (or a preparation) of the row replaced this one.
    const auto at = rowIndex(copyId);
    if (at && m_edits.reference.value(copyId) == stamp) {
        m_rows[*at].refState = RefState::ready(label);
        publishRows();
    }

    std::exception_ptr failure;
    try {
        co_await m_video->saveGenPrefs(tpaId, prefs, m_lifetime.token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // A cancelled save is not reported, as it is no failure the user could act on.
    if (failure && !isCancellation(failure))
        setErrorMsg(apiErrorText(failure));
    // A reload that read the preferences before this save ended leaves the
    // choice alone.
    if (m_edits.reference.value(copyId) == stamp)
        stampReference(copyId);
}
