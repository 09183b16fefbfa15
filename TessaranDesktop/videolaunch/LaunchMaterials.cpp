#include "videolaunch/LaunchMaterials.h"

#include "client/BoundedRun.h"
#include "client/Texts.h"
#include "videolaunch/LaunchPreparations.h"
#include "videolaunch/LaunchTexts.h"
#include "videolaunch/MaterialLabels.h"
#include "videoservice/GenPrefsLedger.h"
#include "videoservice/VideoService.h"

namespace {

std::optional<QString> referenceTitle(const QList<RefItem> &history, quint64 refAssetId)
{
    for (const RefItem &item : history) {
        if (item.id == refAssetId)
            return item.title;
    }
    return std::nullopt;
}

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

// How a choice's save ended: its failure, or none.
struct SaveOutcome
{
    std::exception_ptr failure;
};

// A choice's save through the account's line; never throws. It runs on when
// its caller is gone.
QCoro::Task<SaveOutcome> saveChoice(std::shared_ptr<VideoService> video, quint64 tpaId, GenPrefsLedger::Change change,
                                    GenPrefs base, CancelToken token)
{
    SaveOutcome outcome;
    try {
        co_await GenPrefsLedger::save(std::move(video), tpaId, std::move(change), std::move(base), std::move(token));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

bool isReferenceVideoMode(const QString &refMode)
{
    return refMode == QLatin1String("video") || refMode == QLatin1String("reference");
}

// Writes one kind of a material into the row: the digital human with its
// face and voice, or the reference with its state.
void takeMaterial(VideoLaunchStore::Row &row, bool avatar, const VideoLaunchStore::Material &material)
{
    const GenPrefs &from = material.prefs;
    if (avatar) {
        row.prefs.avatarId = from.avatarId;
        row.prefs.faceAssetId = from.faceAssetId;
        row.prefs.voiceAssetId = from.voiceAssetId;
        return;
    }
    row.prefs.refMode = from.refMode;
    row.prefs.refAssetId = from.refAssetId;
    row.prefs.sceneId = from.sceneId;
    row.prefs.sceneType = from.sceneType;
    row.refState = material.refState;
}

} // namespace

LaunchMaterials::LaunchMaterials(VideoLaunchStore &store)
    : m_store(store)
{
}

LaunchMaterials::~LaunchMaterials() = default;

QString LaunchMaterials::avatarLabelFor(const GenPrefs &prefs) const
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

quint64 LaunchMaterials::stampAvatar(quint64 copyId)
{
    m_edits.avatar.insert(copyId, ++m_editSeq);
    return m_editSeq;
}

quint64 LaunchMaterials::stampReference(quint64 copyId)
{
    m_edits.reference.insert(copyId, ++m_editSeq);
    return m_editSeq;
}

quint64 LaunchMaterials::openChoice(Choice choice)
{
    m_choices.insert(++m_choiceSeq, std::move(choice));
    return m_choiceSeq;
}

LaunchMaterials::ChoiceRow *LaunchMaterials::choiceEntry(bool avatar, quint64 copyId, quint64 stamp, bool madeOver)
{
    for (Choice &choice : m_choices) {
        if (choice.avatar != avatar)
            continue;
        for (ChoiceRow &entry : choice.rows) {
            if (entry.copyId == copyId && (madeOver ? entry.before : entry.stamp) == stamp)
                return &entry;
        }
    }
    return nullptr;
}

bool LaunchMaterials::holdForChoice(const Row &row, bool avatar, const Material &read, quint64 startSeq)
{
    ChoiceRow *entry = choiceEntry(avatar, row.copyId, stampsOf(avatar).value(row.copyId));
    if (!entry)
        return false;
    // Down the running choices this one was made over: the oldest falls
    // back on the read, unless what it was made over is newer.
    while (ChoiceRow *older = choiceEntry(avatar, row.copyId, entry->before))
        entry = older;
    if (entry->before <= startSeq)
        entry->fallback = read;
    return true;
}

void LaunchMaterials::adoptRunningChoices(Row &row)
{
    m_unsavedReference.remove(row.copyId);
    const Material none{row.prefs, row.refState};
    for (const bool avatar : {true, false}) {
        Choice *latest = nullptr;
        for (Choice &choice : m_choices) {
            if (choice.avatar == avatar && choice.tpaId == row.tpaId)
                latest = &choice;
        }
        if (!latest)
            continue;
        takeMaterial(row, avatar, latest->material);
        const quint64 stamp = avatar ? stampAvatar(row.copyId) : stampReference(row.copyId);
        latest->rows.append(ChoiceRow{row.copyId, stamp, 0, none});
    }
    row.avatarLabel = avatarLabelFor(row.prefs);
}

void LaunchMaterials::markReferenceUnsaved(quint64 copyId, bool unsaved)
{
    if (unsaved)
        m_unsavedReference.insert(copyId);
    else
        m_unsavedReference.remove(copyId);
}

void LaunchMaterials::settleChoice(quint64 choiceId, bool saved)
{
    const Choice choice = m_choices.take(choiceId);
    QHash<quint64, quint64> &stamps = stampsOf(choice.avatar);
    bool changed = false;
    for (const ChoiceRow &entry : choice.rows) {
        const auto at = m_store.rowIndex(entry.copyId);
        if (!at)
            continue;
        if (stamps.value(entry.copyId) != entry.stamp) {
            // A later choice (or a preparation) replaced this one there. A
            // running choice made over it falls back on this one once saved,
            // else on what this one fell back on.
            if (ChoiceRow *over = choiceEntry(choice.avatar, entry.copyId, entry.stamp, true)) {
                if (saved) {
                    over->before = ++m_editSeq;
                } else {
                    over->before = entry.before;
                    over->fallback = entry.fallback;
                }
            }
            continue;
        }
        if (saved || !entry.fallback) {
            // A reload whose read began before this point leaves it.
            stamps.insert(entry.copyId, ++m_editSeq);
            if (!choice.avatar)
                markReferenceUnsaved(entry.copyId, !saved);
            continue;
        }
        Row &row = m_store.m_rows[*at];
        takeMaterial(row, choice.avatar, *entry.fallback);
        if (!choice.avatar)
            markReferenceUnsaved(entry.copyId, false);
        row.avatarLabel = avatarLabelFor(row.prefs);
        row.included = row.included && row.isEligible();
        // As if the choice had not been made.
        stamps.insert(entry.copyId, entry.before);
        changed = true;
    }
    if (changed)
        m_store.publishRows();
}

QCoro::Task<void> LaunchMaterials::fillIn(QHash<quint64, Carried> carried, quint64 startSeq)
{
    const auto alive = m_store.m_lifetime.guard();
    QHash<quint64, int> ordinals;
    try {
        const QList<AvatarItem> avatars = co_await m_store.m_video->listAvatars(m_store.m_lifetime.token());
        for (int i = 0; i < avatars.size(); ++i) {
            if (!ordinals.contains(avatars.at(i).id))
                ordinals.insert(avatars.at(i).id, i + 1);
        }
    } catch (...) {
        ordinals.clear();
    }
    if (!alive)
        co_return;
    m_avatarOrdinals = ordinals;

    QList<quint64> accounts;
    QSet<quint64> seen;
    for (const Row &row : std::as_const(m_store.m_rows)) {
        if (!seen.contains(row.tpaId)) {
            seen.insert(row.tpaId);
            accounts.append(row.tpaId);
        }
    }
    const QHash<quint64, Material> materials = co_await loadMaterials(accounts);
    if (!alive)
        co_return;

    QSet<quint64> avatarIds;
    for (auto it = materials.cbegin(); it != materials.cend(); ++it) {
        avatarIds.insert(it->prefs.avatarId);
        if (it->prefsRead)
            m_unreadAccounts.remove(it.key());
        else
            m_unreadAccounts.insert(it.key());
    }
    co_await loadAvatarVoices(avatarIds);
    if (!alive)
        co_return;

    // Rows may have changed in place meanwhile, never in number or order: a
    // second reload cannot start while this one runs. What the user chose
    // since the reload began, a choice whose saves still run and a running
    // preparation stay.
    for (Row &row : m_store.m_rows) {
        const auto material = materials.constFind(row.tpaId);
        if (material == materials.constEnd())
            continue;
        for (const bool avatar : {true, false}) {
            if (holdForChoice(row, avatar, *material, startSeq) || stampsOf(avatar).value(row.copyId) > startSeq)
                continue;
            if (!avatar && m_store.m_preparations->isRunning(row.copyId))
                continue;
            takeMaterial(row, avatar, *material);
            if (!avatar)
                markReferenceUnsaved(row.copyId, false);
        }
        row.avatarLabel = avatarLabelFor(row.prefs);
        row.included = row.isEligible() && !carried.value(row.copyId).userUnchecked;
    }
    m_store.publishRows();
}

QCoro::Task<QHash<quint64, VideoLaunchStore::Material>> LaunchMaterials::loadMaterials(QList<quint64> tpaIds)
{
    const auto alive = m_store.m_lifetime.guard();
    auto results = std::make_shared<QHash<quint64, Material>>();
    auto readOne = [this, results](quint64 tpaId) { return loadMaterialInto(tpaId, results); };
    co_await runBounded(tpaIds, VideoLaunchStore::materialReadLimit, m_store.m_lifetime.token(), readOne);
    if (!alive)
        co_return QHash<quint64, Material>();
    const QHash<quint64, Material> copy = *results;
    co_return copy;
}

QCoro::Task<void> LaunchMaterials::loadMaterialInto(quint64 tpaId, std::shared_ptr<QHash<quint64, Material>> into)
{
    const auto alive = m_store.m_lifetime.guard();
    const Material material = co_await loadMaterial(tpaId);
    if (!alive)
        co_return;
    into->insert(tpaId, material);
}

QCoro::Task<VideoLaunchStore::Material> LaunchMaterials::loadMaterial(quint64 tpaId)
{
    const auto alive = m_store.m_lifetime.guard();
    const CancelToken token = m_store.m_lifetime.token();
    const quint64 mark = m_store.m_video->prefsLedger().readMark();
    Material material;
    bool read = true;
    try {
        material.prefs = co_await m_store.m_video->fetchGenPrefs(tpaId, token);
    } catch (...) {
        material.prefs = GenPrefs();
        read = false;
    }
    material.prefsRead = read;
    if (!alive)
        co_return material;
    bool avatarRead = read;
    if (material.prefs.avatarId == 0) {
        try {
            material.prefs.avatarId = co_await m_store.m_video->fetchAccountDefaultAvatar(tpaId, token);
        } catch (...) {
            material.prefs.avatarId = 0;
            avatarRead = false;
        }
        if (!alive)
            co_return material;
    }
    // What was saved through this service since the read began is newer.
    if (read) {
        const unsigned parts = GenPrefsLedger::look | GenPrefsLedger::reference | (avatarRead ? GenPrefsLedger::defaultAvatar : 0u);
        material.prefs = m_store.m_video->prefsLedger().noteRead(tpaId, material.prefs, mark, parts);
    }
    material.refState = co_await deriveRefState(tpaId, material.prefs);
    co_return material;
}

QCoro::Task<RefState> LaunchMaterials::deriveRefState(quint64 tpaId, GenPrefs prefs)
{
    const auto alive = m_store.m_lifetime.guard();
    const CancelToken token = m_store.m_lifetime.token();
    if (prefs.refMode == QLatin1String("video") && prefs.refAssetId != 0) {
        ReferenceStatus status;
        try {
            status = co_await m_store.m_video->fetchReferenceStatus(prefs.refAssetId, token);
        } catch (...) {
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
            history = co_await m_store.m_video->listReferenceHistory(tpaId, token);
        } catch (...) {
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

QCoro::Task<QString> LaunchMaterials::sceneLabel(quint64 tpaId, quint64 sceneId)
{
    const auto alive = m_store.m_lifetime.guard();
    const CancelToken token = m_store.m_lifetime.token();
    const std::shared_ptr<VideoService> video = m_store.m_video;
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

QCoro::Task<void> LaunchMaterials::loadAvatarVoices(QSet<quint64> avatarIds)
{
    QList<quint64> wanted;
    for (const quint64 id : std::as_const(avatarIds)) {
        if (id != 0 && !m_avatarVoices.contains(id))
            wanted.append(id);
    }
    if (wanted.isEmpty())
        co_return;
    std::sort(wanted.begin(), wanted.end());
    auto readOne = [this](quint64 avatarId) { return loadVoicesOf(avatarId); };
    co_await runBounded(wanted, VideoLaunchStore::materialReadLimit, m_store.m_lifetime.token(), readOne);
}

QCoro::Task<void> LaunchMaterials::loadVoicesOf(quint64 avatarId)
{
    const auto alive = m_store.m_lifetime.guard();
    QList<AvatarVoiceAsset> voices;
    try {
        const AvatarDetail detail = co_await m_store.m_video->fetchAvatarDetail(avatarId, m_store.m_lifetime.token());
        voices = detail.voices;
    } catch (...) {
        voices.clear();
    }
    if (!alive)
        co_return;
    // An empty list too: it is not read again until a voice choice drops it.
    m_avatarVoices.insert(avatarId, voices);
}

void LaunchMaterials::setAvatarForAccount(quint64 tpaId, quint64 avatarId)
{
    for (Row &row : m_store.m_rows) {
        if (row.tpaId == tpaId) {
            row.prefs.avatarId = avatarId;
            stampAvatar(row.copyId);
        }
    }
    m_store.publishRows();
}

void LaunchMaterials::refreshAvatarLabels(quint64 tpaId)
{
    for (Row &row : m_store.m_rows) {
        if (row.tpaId == tpaId)
            row.avatarLabel = avatarLabelFor(row.prefs);
    }
    m_store.publishRows();
}

QCoro::Task<bool> LaunchMaterials::applyAvatar(quint64 copyId, quint64 avatarId, quint64 faceAssetId,
                                               quint64 voiceAssetId)
{
    const auto alive = m_store.m_lifetime.guard();
    const auto index = m_store.rowIndex(copyId);
    if (!index)
        co_return false;
    const quint64 tpaId = m_store.m_rows.at(*index).tpaId;
    m_store.setErrorMsg(std::nullopt);

    // Every row of the account shows the choice; a failure takes it back.
    Choice choice;
    choice.tpaId = tpaId;
    choice.avatar = true;
    for (const Row &row : std::as_const(m_store.m_rows)) {
        if (row.tpaId == tpaId)
            choice.rows.append(ChoiceRow{row.copyId, 0, m_edits.avatar.value(row.copyId), Material{row.prefs, row.refState}});
    }

    GenPrefs prefs = m_store.m_rows.at(*index).prefs;
    prefs.avatarId = avatarId;
    prefs.faceAssetId = faceAssetId;
    prefs.voiceAssetId = voiceAssetId;
    m_store.m_rows[*index].prefs = prefs;
    choice.material = Material{prefs, m_store.m_rows.at(*index).refState};
    // Only the chosen row takes the new face and voice; the account's other
    // rows take the digital human and keep their own.
    setAvatarForAccount(tpaId, avatarId);
    refreshAvatarLabels(tpaId);
    for (ChoiceRow &entry : choice.rows)
        entry.stamp = m_edits.avatar.value(entry.copyId);
    const quint64 choiceId = openChoice(std::move(choice));

    // The account's saves go out in the order of the choices; the record
    // takes the other parts from the newest known one, not from this row.
    const GenPrefsLedger::Change change{GenPrefsLedger::defaultAvatar | GenPrefsLedger::look, prefs, true};
    const SaveOutcome outcome = co_await saveChoice(m_store.m_video, tpaId, change, prefs, m_store.m_lifetime.token());
    const std::exception_ptr failure = outcome.failure;
    const bool saved = !failure;
    if (!alive)
        co_return false;
    if (failure)
        m_store.setErrorMsg(apiErrorText(failure));
    settleChoice(choiceId, saved);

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
    refreshAvatarLabels(tpaId);
    co_return saved;
}

QCoro::Task<void> LaunchMaterials::applyMaterial(quint64 copyId, QString refMode, quint64 refAssetId, quint64 sceneId,
                                                 QString sceneType)
{
    const auto alive = m_store.m_lifetime.guard();
    const auto index = m_store.rowIndex(copyId);
    if (!index)
        co_return;
    const bool video = isReferenceVideoMode(refMode);
    GenPrefs prefs = m_store.m_rows.at(*index).prefs;
    if (video) {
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
    const quint64 tpaId = m_store.m_rows.at(*index).tpaId;
    m_store.m_rows[*index].prefs = prefs;
    markReferenceUnsaved(copyId, false);
    const quint64 before = m_edits.reference.value(copyId);
    const quint64 stamp = stampReference(copyId);
    m_store.publishRows();
    // Only the chosen row shows the choice; a failed save leaves it there.
    const quint64 choiceId =
        openChoice(Choice{tpaId, false, Material{prefs, m_store.m_rows.at(*index).refState}, {ChoiceRow{copyId, stamp, before, std::nullopt}}});
    // The save takes its place in the account's line now, in the order of
    // the choices, while the label is read.
    const GenPrefsLedger::Change change{GenPrefsLedger::reference, prefs, false};
    QCoro::Task<SaveOutcome> saving = saveChoice(m_store.m_video, tpaId, change, prefs, m_store.m_lifetime.token());

    QString label;
    if (video) {
        QList<RefItem> history;
        try {
            history = co_await m_store.m_video->listReferenceHistory(tpaId, m_store.m_lifetime.token());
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
    // The rows still showing the choice (not replaced by a later choice or
    // a preparation) show its label.
    Choice &choice = m_choices[choiceId];
    choice.material.refState = RefState::ready(label);
    bool labelled = false;
    for (const ChoiceRow &entry : std::as_const(choice.rows)) {
        const auto at = m_store.rowIndex(entry.copyId);
        if (at && m_edits.reference.value(entry.copyId) == entry.stamp) {
            m_store.m_rows[*at].refState = choice.material.refState;
            labelled = true;
        }
    }
    if (labelled)
        m_store.publishRows();

    const SaveOutcome outcome = co_await std::move(saving);
    const std::exception_ptr failure = outcome.failure;
    if (!alive)
        co_return;
    if (failure && !isCancellation(failure))
        m_store.setErrorMsg(apiErrorText(failure));
    settleChoice(choiceId, !failure);
}
