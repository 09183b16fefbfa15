/*
 * Reads the avatar and reference material of accounts for the store's rows, and applies a user's
 * new choice to them before its save has finished. Each choice is kept in m_choices while its save
 * runs, with the stamps and fallback material of the rows showing it. Stamps come from one growing
 * counter, m_editSeq, so comparing them tells whether a choice, a settled save or a read is newer.
 * settleChoice uses them to keep a choice or to put back what it replaced. The coroutines take the
 * store's lifetime guard and test it after an await before touching members again.
 */
#include "videolaunch/LaunchMaterials.h"

#include "client/BoundedRun.h"
#include "client/Texts.h"
#include "videolaunch/LaunchPreparations.h"
#include "videolaunch/LaunchTexts.h"
#include "videolaunch/MaterialLabels.h"
#include "videoservice/GenPrefsLedger.h"
#include "videoservice/VideoService.h"

namespace {

// None means the id is not in the history, which includes a history emptied after a failed read.
// The label text is then made without a title.
std::optional<QString> referenceTitle(const QList<RefItem> &history, quint64 refAssetId)
{
    for (const RefItem &item : history) {
        if (item.id == refAssetId)
            return item.title;
    }
    return std::nullopt;
}

// The preset scenes are searched first, so a preset wins if a user scene carries the same id.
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
    // A null pointer means the save succeeded. Keeping the failure as a value lets a caller look
    // at it later, after other awaits.
    std::exception_ptr failure;
};

// A choice's save through the account's line; never throws. It runs on when
// its caller is gone.
QCoro::Task<SaveOutcome> saveChoice(std::shared_ptr<VideoService> video, quint64 tpaId, GenPrefsLedger::Change change,
                                    GenPrefs base, CancelToken token)
{
    // The parameters are taken by value, so they live in this coroutine's own frame and don't
    // depend on the caller's variables.
    SaveOutcome outcome;
    try {
        co_await GenPrefsLedger::save(std::move(video), tpaId, std::move(change), std::move(base), std::move(token));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Both spellings are accepted from a caller, but applyMaterial stores "video" for either.
// deriveRefState relies on that, as it tests for "video" alone.
bool isReferenceVideoMode(const QString &refMode)
{
    return refMode == QLatin1String("video") || refMode == QLatin1String("reference");
}

constexpr VideoLaunchStore::MaterialPart materialParts[] = {VideoLaunchStore::MaterialPart::avatar,
                                                            VideoLaunchStore::MaterialPart::reference};

} // namespace

LaunchMaterials::LaunchMaterials(VideoLaunchStore &store, VideoLaunchStore::StepKey key)
    : m_store(store)
    , m_key(key)
{
}

LaunchMaterials::~LaunchMaterials() = default;

// Works from the cached ordinals and voices alone and reads nothing from the service. The caches
// must be filled first: an avatar missing from them gives a label without its ordinal or voice
// number.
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

// Marks the row's avatar as changed now. Both parts draw on the same counter, so a later stamp is
// larger whichever part it belongs to. A row without a stamp reads as 0 through QHash::value.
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

// Callers keep the returned id rather than a reference, because other choices can be opened or
// settled while they wait for a save.
quint64 LaunchMaterials::openChoice(Choice choice)
{
    m_choices.insert(++m_choiceSeq, std::move(choice));
    return m_choiceSeq;
}

// Finds a row's entry among the running choices. By default it matches the choice that set the
// given stamp; with madeOver it matches the choice that was made on top of that stamp. The pointer
// leads into m_choices, so use it before that container changes.
LaunchMaterials::ChoiceRow *LaunchMaterials::choiceEntry(MaterialPart part, quint64 copyId, quint64 stamp, bool madeOver)
{
    for (Choice &choice : m_choices) {
        if (choice.part != part)
            continue;
        for (ChoiceRow &entry : choice.rows) {
            if (entry.copyId == copyId && (madeOver ? entry.before : entry.stamp) == stamp)
                return &entry;
        }
    }
    return nullptr;
}

// Offers a fresh read to the running choice shown on the row and returns whether there is one. Say
// choice A has stamp 5 over 0, and B has stamp 6 over 5. The walk goes from B to A, and a read
// begun at 4 becomes A's fallback since 0 <= 4. If A fails, settleChoice hands that fallback on to
// B.
bool LaunchMaterials::holdForChoice(const Row &row, MaterialPart part, const Material &read, quint64 startSeq)
{
    ChoiceRow *entry = choiceEntry(part, row.copyId, stampsOf(part).value(row.copyId));
    if (!entry)
        return false;
    // Down the running choices this one was made over: the oldest falls
    // back on the read, unless what it was made over is newer.
    while (ChoiceRow *older = choiceEntry(part, row.copyId, entry->before))
        entry = older;
    if (entry->before <= startSeq)
        entry->fallback = read;
    return true;
}

// True when the row must not take the read for this part. holdForChoice has to stay on the left:
// it also records the read as a fallback, which would be skipped if the stamp test came first and
// was already true.
bool LaunchMaterials::keepsChoice(const Row &row, MaterialPart part, const Material &read, quint64 startSeq)
{
    return holdForChoice(row, part, read, startSeq) || stampsOf(part).value(row.copyId) > startSeq;
}

// Brings a row into its account's running choices, so that it shows the same pending material and
// is settled with them. This covers reference choices too, although applyMaterial itself lists
// only the chosen row.
void LaunchMaterials::adoptRunningChoices(Row &row)
{
    m_unsavedReference.remove(row.copyId);
    // Captured before the loop changes the row, so the entries of both parts fall back on the
    // material the row came with.
    const Material none{row.prefs, row.refState};
    for (const MaterialPart part : materialParts) {
        Choice *latest = nullptr;
        for (Choice &choice : m_choices) {
            if (choice.part == part && choice.tpaId == row.tpaId)
                latest = &choice;
        }
        if (!latest)
            continue;
        // Takes over only this part, so a pending avatar choice leaves the row's reference alone
        // and the other way round.
        row.take(part, latest->material);
        const quint64 stamp = part == MaterialPart::avatar ? stampAvatar(row.copyId) : stampReference(row.copyId);
        // The 0 says the row had no earlier stamp. holdForChoice then accepts a read from any
        // starting point as a newer fallback.
        latest->rows.append(ChoiceRow{row.copyId, stamp, 0, none});
    }
    // Comes after the loop because an adopted avatar choice changes the prefs from which the label
    // is made.
    row.avatarLabel = avatarLabelFor(row.prefs);
}

void LaunchMaterials::markReferenceUnsaved(quint64 copyId, bool unsaved)
{
    if (unsaved)
        m_unsavedReference.insert(copyId);
    else
        m_unsavedReference.remove(copyId);
}

// Ends a choice once its save is over. For each row the choice is either confirmed with a new
// stamp, taken back to its fallback, or, where something newer is shown, only passed on to the
// choice made over it.
void LaunchMaterials::settleChoice(quint64 choiceId, bool saved)
{
    // Taken out of the map first, so the choiceEntry search below sees only choices that are still
    // running.
    const Choice choice = m_choices.take(choiceId);
    const bool reference = choice.part == MaterialPart::reference;
    QHash<quint64, quint64> &stamps = stampsOf(choice.part);
    QHash<quint64, Material> restored;
    for (const ChoiceRow &entry : choice.rows) {
        // The row may have left the store while the save ran; there is then nothing to confirm or
        // restore.
        if (!m_store.findRow(entry.copyId))
            continue;
        if (stamps.value(entry.copyId) != entry.stamp) {
            // A later choice (or a preparation) replaced this one there. A
            // running choice made over it falls back on this one once saved,
            // else on what this one fell back on.
            if (ChoiceRow *over = choiceEntry(choice.part, entry.copyId, entry.stamp, true)) {
                // Example: A has stamp 5 over 0, B has stamp 6 over 5, and the counter is at 6. If
                // A is saved, B's before becomes 7, so a read begun at 6 can't replace B's
                // fallback. If A fails, B takes A's 0 and A's fallback, as though B had been made
                // directly over the older state.
                if (saved) {
                    over->before = ++m_editSeq;
                } else {
                    over->before = entry.before;
                    over->fallback = entry.fallback;
                }
            }
            continue;
        }
        // Without a fallback there is nothing to go back to, so a failed choice stays on the row.
        // For a reference it is then marked unsaved.
        if (saved || !entry.fallback) {
            // A reload whose read began before this point leaves it.
            stamps.insert(entry.copyId, ++m_editSeq);
            if (reference)
                markReferenceUnsaved(entry.copyId, !saved);
            continue;
        }
        // Putting the old stamp back below matters when an earlier choice is still running: its
        // stamp is current again, so its own settling treats the row as showing it.
        restored.insert(entry.copyId, *entry.fallback);
        if (reference)
            markReferenceUnsaved(entry.copyId, false);
        // As if the choice had not been made.
        stamps.insert(entry.copyId, entry.before);
    }
    m_store.restoreMaterials(m_key, choice.part, restored);
}

// Reads in a fixed order: the avatar list for the ordinals, then each account's material, then the
// voices of the avatars found there, whose ids aren't known earlier. An empty result also comes
// back when the store went away during a read.
QCoro::Task<QHash<quint64, VideoLaunchStore::Material>> LaunchMaterials::readForFillIn(QList<quint64> tpaIds)
{
    const auto alive = m_store.lifetimeGuard();
    QHash<quint64, int> ordinals;
    try {
        const QList<AvatarItem> avatars = co_await m_store.video()->listAvatars(m_store.lifetimeToken());
        // Ordinals count from 1 in the order of the list. If an id occurs twice, its first place
        // counts.
        for (int i = 0; i < avatars.size(); ++i) {
            if (!ordinals.contains(avatars.at(i).id))
                ordinals.insert(avatars.at(i).id, i + 1);
        }
    } catch (...) {
        // A failed list costs only the ordinals: the materials are still read, and the labels are
        // made without the number.
        ordinals.clear();
    }
    if (!alive)
        co_return QHash<quint64, Material>();
    m_avatarOrdinals = ordinals;

    const QHash<quint64, Material> materials = co_await loadMaterials(tpaIds);
    if (!alive)
        co_return QHash<quint64, Material>();

    QSet<quint64> avatarIds;
    // Gathers the avatars whose voices are needed and updates m_unreadAccounts both ways, so an
    // account whose prefs now read correctly leaves the set.
    for (auto it = materials.cbegin(); it != materials.cend(); ++it) {
        avatarIds.insert(it->prefs.avatarId);
        if (it->prefsRead)
            m_unreadAccounts.remove(it.key());
        else
            m_unreadAccounts.insert(it.key());
    }
    co_await loadAvatarVoices(avatarIds);
    if (!alive)
        co_return QHash<quint64, Material>();
    co_return materials;
}

QCoro::Task<QHash<quint64, VideoLaunchStore::Material>> LaunchMaterials::loadMaterials(QList<quint64> tpaIds)
{
    const auto alive = m_store.lifetimeGuard();
    // Shared with each read, so a read that finishes after this coroutine has returned still has a
    // map to write to.
    auto results = std::make_shared<QHash<quint64, Material>>();
    // Only forwards to a member coroutine, whose arguments live in its own frame. Making the
    // lambda itself a coroutine would tie its captures to the closure's lifetime.
    auto readOne = [this, results](quint64 tpaId) { return loadMaterialInto(tpaId, results); };
    co_await runBounded(tpaIds, VideoLaunchStore::materialReadLimit, m_store.lifetimeToken(), readOne);
    if (!alive)
        co_return QHash<quint64, Material>();
    const QHash<quint64, Material> copy = *results;
    co_return copy;
}

QCoro::Task<void> LaunchMaterials::loadMaterialInto(quint64 tpaId, std::shared_ptr<QHash<quint64, Material>> into)
{
    const auto alive = m_store.lifetimeGuard();
    const Material material = co_await loadMaterial(tpaId);
    if (!alive)
        co_return;
    into->insert(tpaId, material);
}

// Reads the prefs, fills in the account's default avatar if they name none, merges newer saves and
// derives the reference state last. Failed service reads are caught here, so one account's failure
// gives defaults with prefsRead false and doesn't stop the others.
QCoro::Task<VideoLaunchStore::Material> LaunchMaterials::loadMaterial(quint64 tpaId)
{
    const auto alive = m_store.lifetimeGuard();
    const CancelToken token = m_store.lifetimeToken();
    // Must be taken before the fetch. Taken later, a save made during the fetch would look older
    // than the answer, and the stale answer could win.
    const quint64 mark = m_store.video()->prefsLedger().readMark();
    Material material;
    bool read = true;
    try {
        material.prefs = co_await m_store.video()->fetchGenPrefs(tpaId, token);
    } catch (...) {
        material.prefs = GenPrefs();
        read = false;
    }
    material.prefsRead = read;
    if (!alive)
        co_return material;
    // Tells the ledger whether the avatar id is known. It starts as the result of the prefs read,
    // since an id found in the prefs needs no second fetch, and turns false if the default avatar
    // can't be read.
    bool avatarRead = read;
    if (material.prefs.avatarId == 0) {
        try {
            material.prefs.avatarId = co_await m_store.video()->fetchAccountDefaultAvatar(tpaId, token);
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
        material.prefs = m_store.video()->prefsLedger().noteRead(tpaId, material.prefs, mark, parts);
    }
    // Uses the prefs after the merge, so the state describes the reference that was saved last.
    material.refState = co_await deriveRefState(tpaId, material.prefs);
    co_return material;
}

// Turns the prefs into what a row shows for its reference. A video depends on its status: 0 is
// preparing, 1 is ready, and other codes are failures. A scene has no such status and is ready at
// once. No reference, or a status that can't be read, counts as missing.
QCoro::Task<RefState> LaunchMaterials::deriveRefState(quint64 tpaId, GenPrefs prefs)
{
    const auto alive = m_store.lifetimeGuard();
    const CancelToken token = m_store.lifetimeToken();
    if (prefs.refMode == QLatin1String("video") && prefs.refAssetId != 0) {
        ReferenceStatus status;
        try {
            status = co_await m_store.video()->fetchReferenceStatus(prefs.refAssetId, token);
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
        // The history serves only to find the title. The status has already made the video ready,
        // so a failed history read changes the label and not the state.
        QList<RefItem> history;
        try {
            history = co_await m_store.video()->listReferenceHistory(tpaId, token);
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

// Looks the scene up in up to two lists and returns a label even if neither has it. When the store
// is gone it returns an empty string, so callers test their own guard before using the result.
QCoro::Task<QString> LaunchMaterials::sceneLabel(quint64 tpaId, quint64 sceneId)
{
    const auto alive = m_store.lifetimeGuard();
    const CancelToken token = m_store.lifetimeToken();
    const std::shared_ptr<VideoService> video = m_store.video();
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

// Reads the voices only of avatars not yet cached; id 0 means no avatar and is skipped. It touches
// no member after the await, so it needs no guard of its own.
QCoro::Task<void> LaunchMaterials::loadAvatarVoices(QSet<quint64> avatarIds)
{
    QList<quint64> wanted;
    for (const quint64 id : std::as_const(avatarIds)) {
        if (id != 0 && !m_avatarVoices.contains(id))
            wanted.append(id);
    }
    if (wanted.isEmpty())
        co_return;
    // A QSet has no fixed order; sorting makes the reads start in the same order for the same ids.
    std::sort(wanted.begin(), wanted.end());
    auto readOne = [this](quint64 avatarId) { return loadVoicesOf(avatarId); };
    co_await runBounded(wanted, VideoLaunchStore::materialReadLimit, m_store.lifetimeToken(), readOne);
}

QCoro::Task<void> LaunchMaterials::loadVoicesOf(quint64 avatarId)
{
    const auto alive = m_store.lifetimeGuard();
    QList<AvatarVoiceAsset> voices;
    try {
        const AvatarDetail detail = co_await m_store.video()->fetchAvatarDetail(avatarId, m_store.lifetimeToken());
        voices = detail.voices;
    } catch (...) {
        // A failed read is cached as an empty list, just like an avatar without voices, so labels
        // don't trigger the same failing read again.
        voices.clear();
    }
    if (!alive)
        co_return;
    // An empty list too: it is not read again until a voice choice drops it.
    m_avatarVoices.insert(avatarId, voices);
}

// Shows the new avatar, face and voice on the account's rows, saves them, then settles the choice
// and refreshes the labels. Returns true only if the save succeeded and the store still exists; an
// unknown copy gives false without any change.
QCoro::Task<bool> LaunchMaterials::applyAvatar(quint64 copyId, quint64 avatarId, quint64 faceAssetId,
                                               quint64 voiceAssetId)
{
    const auto alive = m_store.lifetimeGuard();
    const Row *chosen = m_store.findRow(copyId);
    if (!chosen)
        co_return false;
    // Copied because the pointer leads into the store's rows, which can change in showChoice and
    // during the awaits.
    const Row row = *chosen;
    const quint64 tpaId = row.tpaId;
    m_store.setErrorMsg(std::nullopt);

    // Every row of the account shows the choice; a failure takes it back.
    Choice choice;
    choice.tpaId = tpaId;
    choice.part = MaterialPart::avatar;
    // Must run before showChoice, while the rows still carry their old stamps and material; these
    // become each entry's before and fallback. The 0 is a placeholder until the new stamps exist.
    for (const Row &shown : m_store.rows()) {
        if (shown.tpaId == tpaId)
            choice.rows.append(ChoiceRow{shown.copyId, 0, m_edits.avatar.value(shown.copyId), Material{shown.prefs, shown.refState}});
    }

    GenPrefs prefs = row.prefs;
    prefs.avatarId = avatarId;
    prefs.faceAssetId = faceAssetId;
    prefs.voiceAssetId = voiceAssetId;
    choice.material = Material{prefs, row.refState};
    m_store.showChoice(m_key, copyId, MaterialPart::avatar, prefs);
    // showChoice has given the rows their new stamps by now. settleChoice later compares them with
    // the current ones to see whether this choice is still the one shown.
    for (ChoiceRow &entry : choice.rows)
        entry.stamp = m_edits.avatar.value(entry.copyId);
    const quint64 choiceId = openChoice(std::move(choice));

    // The account's saves go out in the order of the choices; the record
    // takes the other parts from the newest known one, not from this row.
    const GenPrefsLedger::Change change{GenPrefsLedger::defaultAvatar | GenPrefsLedger::look, prefs, true};
    const SaveOutcome outcome = co_await saveChoice(m_store.video(), tpaId, change, prefs, m_store.lifetimeToken());
    const std::exception_ptr failure = outcome.failure;
    const bool saved = !failure;
    if (!alive)
        co_return false;
    if (failure)
        m_store.setErrorMsg(apiErrorText(failure));
    settleChoice(choiceId, saved);

    // A chosen voice that isn't in the cached list, such as one added since the last read, makes
    // that list outdated. Dropping it lets the read below fetch it again; a list that has the
    // voice is kept.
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
    // Comes after the voices are loaded, since the labels take the voice number from that cache.
    // It runs after a failed save as well.
    m_store.refreshAvatarLabels(tpaId);
    co_return saved;
}

// Shows a new reference on the chosen row, starts its save and reads its label meanwhile, then
// settles the choice. A copy that is no longer in the store ends the call before anything is
// changed.
QCoro::Task<void> LaunchMaterials::applyMaterial(quint64 copyId, QString refMode, quint64 refAssetId, quint64 sceneId,
                                                 QString sceneType)
{
    const auto alive = m_store.lifetimeGuard();
    const Row *chosen = m_store.findRow(copyId);
    if (!chosen)
        co_return;
    const bool video = isReferenceVideoMode(refMode);
    GenPrefs prefs = chosen->prefs;
    // Each branch clears the other kind's ids, so the prefs never name a video and a scene at
    // once.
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
    const quint64 tpaId = chosen->tpaId;
    // The choice carries the old state until the label is known; a row adopted in the meantime
    // shows that state too.
    const RefState shown = chosen->refState;
    markReferenceUnsaved(copyId, false);
    // Read on both sides of showChoice, which restamps the row: the old stamp becomes the entry's
    // before, the new one identifies this choice.
    const quint64 before = m_edits.reference.value(copyId);
    m_store.showChoice(m_key, copyId, MaterialPart::reference, prefs);
    const quint64 stamp = m_edits.reference.value(copyId);
    // Only the chosen row shows the choice; a failed save leaves it there.
    const quint64 choiceId =
        openChoice(Choice{tpaId, MaterialPart::reference, Material{prefs, shown}, {ChoiceRow{copyId, stamp, before, std::nullopt}}});
    // The save takes its place in the account's line now, in the order of
    // the choices, while the label is read.
    const GenPrefsLedger::Change change{GenPrefsLedger::reference, prefs, false};
    // A QCoro task starts running when it is created, not when it is awaited, so the save proceeds
    // during the label reads below.
    QCoro::Task<SaveOutcome> saving = saveChoice(m_store.video(), tpaId, change, prefs, m_store.lifetimeToken());

    QString label;
    if (video) {
        QList<RefItem> history;
        try {
            history = co_await m_store.video()->listReferenceHistory(tpaId, m_store.lifetimeToken());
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
    // Also stored in the choice itself, so a row adopted from now on gets the finished label. Rows
    // adopted during the label read are already in choice.rows and are covered by the loop below.
    choice.material.refState = RefState::ready(label);
    QList<quint64> showing;
    for (const ChoiceRow &entry : std::as_const(choice.rows)) {
        if (m_edits.reference.value(entry.copyId) == entry.stamp)
            showing.append(entry.copyId);
    }
    m_store.showChoiceLabel(m_key, showing, choice.material.refState);

    // The label is shown before the save's result is awaited, so a slow save doesn't hold it back.
    const SaveOutcome outcome = co_await std::move(saving);
    const std::exception_ptr failure = outcome.failure;
    if (!alive)
        co_return;
    // A cancelled save shows no error, but it still counts as not saved when the choice is settled
    // below.
    if (failure && !isCancellation(failure))
        m_store.setErrorMsg(apiErrorText(failure));
    settleChoice(choiceId, !failure);
}
