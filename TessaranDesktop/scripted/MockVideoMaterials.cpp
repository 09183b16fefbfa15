/*
 * Keeps each avatar's outfits, triview sets and voices, and the user's scenes, as lists with one
 * default entry. The avatar also carries the addresses of its current defaults, so an operation
 * that moves a default updates the flags and those fields together. Deleting a default picks a
 * successor and returns its id, while 0 means that no new default was chosen. Triview sets are
 * built in two steps, staging slots and then committing them. Commits and voice uploads both end
 * in markAvatarReadyIfComplete(), so either may complete an avatar. Scenes are standardized by due
 * times applied on later scene calls.
 */
#include "scripted/MockVideoMaterials.h"

#include "client/APIError.h"
#include "client/Graphemes.h"
#include "scripted/MockVideoSamples.h"

#include <algorithm>

namespace {

// Compared with the usable outfits alone; entries without a picture do not use up a place.
constexpr qsizetype kOutfitLimit = 5;
constexpr qsizetype kVoiceLimit = 5;
constexpr qsizetype kSceneLimit = 50;

// An outfit without a full-body picture stays in the stored list but is hidden from listings, not
// counted towards the limit and not eligible as default.
bool outfitUsable(const AvatarOutfit &outfit)
{
    return !outfit.fullbodyURL.isEmpty();
}

// The same rule for triview sets: without a composite picture a set is neither listed nor chosen
// as default.
bool setUsable(const TriviewSet &set)
{
    return !set.triviewURL.isEmpty();
}

// Latest createdAt text first, equal texts by id from high to low.
template<class T>
bool newerFirst(const T &a, const T &b)
{
    // Comparing text gives time order as long as the format is zero-padded and runs from year to
    // second, like the one used in addOutfitBody(). Two entries made within the same second are
    // told apart by id.
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    return a.id > b.id;
}

// Default first, then by id from high to low.
template<class T>
bool defaultThenHighestId(const T &a, const T &b)
{
    if (a.isDefault != b.isDefault)
        return a.isDefault;
    return a.id > b.id;
}

using MockVideoSamples::sampleMediaURL;

} // namespace

// Holds the service by reference for its clock, so the service must outlive this object. The
// created time goes to the sample avatars; the sample scenes take none.
MockVideoMaterials::MockVideoMaterials(const MockVideoService &service, const QDateTime &created)
    : m_service(service)
    , m_mockAvatars(MockVideoSamples::makeSampleAvatars(created))
    , m_userScenes(MockVideoSamples::makeSampleScenes())
{
}

MockVideoMaterials::~MockVideoMaterials() = default;

QDateTime MockVideoMaterials::now() const
{
    return m_service.now();
}

QList<AvatarOutfit> MockVideoMaterials::outfits(quint64 avatarId) const
{
    return sortedOutfits(m_mockAvatars.at(requireAvatar(avatarId)).outfits);
}

// Turns an id into a list position or throws through refuse(), so callers can index the list
// without a further check.
qsizetype MockVideoMaterials::requireAvatar(quint64 avatarId) const
{
    for (qsizetype i = 0; i < m_mockAvatars.size(); ++i) {
        if (m_mockAvatars.at(i).id == avatarId)
            return i;
    }
    MockVideoService::refuse(4003, QStringLiteral("AVATAR_NOT_FOUND"));
}

// Two separate conditions: the status must have reached 2, and a group id must be present. The
// first is tested first, so an avatar failing both is told to finish verification. Outfits, slot
// staging and commits pass through here; voice uploads make their own status check.
void MockVideoMaterials::requireLiveness(const MockAvatarState &avatar)
{
    if (avatar.status < 2)
        MockVideoService::refuse(4003, QStringLiteral("请先完成真人认证"));
    if (avatar.volcGroupId.isEmpty())
        MockVideoService::refuse(4003, QStringLiteral("数字人尚未完成活体认证,无法上传三视图"));
}

// Works on a copy, so the stored order stays as it was. Ids 3, 8 and 5 with 3 as default come out
// as 3, 8, 5.
QList<AvatarOutfit> MockVideoMaterials::sortedOutfits(const QList<AvatarOutfit> &outfits)
{
    QList<AvatarOutfit> usable;
    std::copy_if(outfits.cbegin(), outfits.cend(), std::back_inserter(usable), outfitUsable);
    std::stable_sort(usable.begin(), usable.end(), defaultThenHighestId<AvatarOutfit>);
    return usable;
}

// Raises status 2 or 3 to 4 once a face and a voice are both present. Other statuses are left
// alone, so an unverified avatar is not lifted by its materials. Call it after the new material
// has been stored on the avatar, or the check misses it.
void MockVideoMaterials::markAvatarReadyIfComplete(qsizetype avatarIndex)
{
    MockAvatarState &avatar = m_mockAvatars[avatarIndex];
    if (avatar.hasFace() && !avatar.voiceURL.isEmpty() && (avatar.status == 2 || avatar.status == 3))
        avatar.status = 4;
}

AvatarDetail MockVideoMaterials::avatarDetail(quint64 avatarId) const
{
    const MockAvatarState &a = m_mockAvatars.at(requireAvatar(avatarId));
    AvatarDetail detail;
    detail.avatar.id = a.id;
    detail.avatar.name = a.name;
    detail.avatar.isDefault = a.isDefault;
    detail.avatar.status = a.status;
    detail.avatar.createdAt = a.createdAt;
    detail.avatar.triviewURL = a.triviewURL;
    detail.avatar.triviewAssetId = a.triviewAssetId;
    detail.avatar.fullbodyURL = a.fullbodyURL;
    // Faces, voices and triview sets are passed on as stored, whereas outfits are filtered and
    // sorted; triviewSets() is the call that filters the sets.
    detail.faces = a.faces;
    detail.voices = a.voices;
    detail.triviews = a.triviews;
    detail.outfits = sortedOutfits(a.outfits);
    return detail;
}

// Outfits ----------------------------------------------------------------

AvatarOutfitUploadResult MockVideoMaterials::addOutfitBody(quint64 avatarId, const QString &name)
{
    const qsizetype index = requireAvatar(avatarId);
    MockAvatarState &avatar = m_mockAvatars[index];
    requireLiveness(avatar);
    const qsizetype usable = std::count_if(avatar.outfits.cbegin(), avatar.outfits.cend(), outfitUsable);
    if (usable >= kOutfitLimit) {
        MockVideoService::refuse(1000, QStringLiteral("OUTFIT_LIMIT_REACHED:已达 ") + QString::number(kOutfitLimit)
                                           + QStringLiteral(" 套上限 · 请先删除旧的"));
    }
    // The counter goes up after the checks and is not lowered by a delete, so a refused upload
    // uses no id and a freed id is not given out again.
    const quint64 id = ++m_nextOutfitId;
    AvatarOutfit outfit;
    outfit.id = id;
    // An unnamed outfit is numbered after the usable ones: with two present it becomes "套 3".
    outfit.name = name.isEmpty() ? QStringLiteral("套 ") + QString::number(usable + 1) : name;
    outfit.fullbodyURL = sampleMediaURL(QStringLiteral("/outfit/%1-%2.jpg").arg(avatarId).arg(id));
    outfit.fullbodyAssetId = QStringLiteral("mock-outfit-asset-") + QString::number(id);
    // The first usable outfit becomes the default, and its picture is copied to the avatar below.
    // Later uploads leave the current default in place.
    outfit.isDefault = usable == 0;
    outfit.createdAt = makeDateFormatter(QStringLiteral("yyyy-MM-dd HH:mm:ss")).format(now());
    avatar.outfits.append(outfit);
    if (outfit.isDefault)
        avatar.fullbodyURL = outfit.fullbodyURL;

    AvatarOutfitUploadResult result;
    result.id = outfit.id;
    result.name = outfit.name;
    result.isDefault = outfit.isDefault;
    result.fullbodyURL = outfit.fullbodyURL;
    return result;
}

quint64 MockVideoMaterials::setDefaultOutfitBody(quint64 avatarId, quint64 outfitId)
{
    MockAvatarState &avatar = m_mockAvatars[requireAvatar(avatarId)];
    const auto chosen = std::find_if(avatar.outfits.cbegin(), avatar.outfits.cend(), [outfitId](const AvatarOutfit &o) {
        return o.id == outfitId && outfitUsable(o);
    });
    if (chosen == avatar.outfits.cend())
        MockVideoService::refuse(1000, QStringLiteral("服装套不存在或无权"));
    // Copied before the loop, which walks the list through non-const access; that may detach a
    // shared QList and leave the iterator pointing at the old storage.
    const QString photo = chosen->fullbodyURL;
    // Writes the flag on each outfit, so the former default is cleared in the same pass that sets
    // the new one.
    for (AvatarOutfit &outfit : avatar.outfits)
        outfit.isDefault = outfit.id == outfitId;
    avatar.fullbodyURL = photo;
    return outfitId;
}

quint64 MockVideoMaterials::deleteOutfitBody(quint64 avatarId, quint64 outfitId)
{
    MockAvatarState &avatar = m_mockAvatars[requireAvatar(avatarId)];
    // The search does not ask for a picture, so an unusable outfit can be deleted too.
    const auto held = std::find_if(avatar.outfits.cbegin(), avatar.outfits.cend(),
                                   [outfitId](const AvatarOutfit &o) { return o.id == outfitId; });
    if (held == avatar.outfits.cend())
        MockVideoService::refuse(1000, QStringLiteral("服装套不存在或无权"));
    // Read now, because removing the entry invalidates the iterator.
    const bool wasDefault = held->isDefault;
    avatar.outfits.removeIf([outfitId](const AvatarOutfit &o) { return o.id == outfitId; });
    // 0 tells the caller that the default has not moved.
    if (!wasDefault)
        return 0;
    QList<AvatarOutfit> remaining;
    std::copy_if(avatar.outfits.cbegin(), avatar.outfits.cend(), std::back_inserter(remaining), outfitUsable);
    // With no usable outfit left the avatar must not keep the address of the deleted picture. The
    // early return also guarantees that min_element below has something to point at.
    if (remaining.isEmpty()) {
        avatar.fullbodyURL.clear();
        return 0;
    }
    // newerFirst puts newer entries first, so the minimum is the newest: with equal createdAt, ids
    // 4 and 6 give 6. This differs from the listing order, which looks at ids and not at times.
    const AvatarOutfit next = *std::min_element(remaining.cbegin(), remaining.cend(), newerFirst<AvatarOutfit>);
    for (AvatarOutfit &outfit : avatar.outfits)
        outfit.isDefault = outfit.id == next.id;
    avatar.fullbodyURL = next.fullbodyURL;
    return next.id;
}

// Triview sets -----------------------------------------------------------

QList<TriviewSet> MockVideoMaterials::triviewSets(quint64 avatarId) const
{
    const MockAvatarState &avatar = m_mockAvatars.at(requireAvatar(avatarId));
    // Filtered into a new list, so sorting for display does not disturb the stored order, in which
    // commits put the newest set first.
    QList<TriviewSet> usable;
    std::copy_if(avatar.triviews.cbegin(), avatar.triviews.cend(), std::back_inserter(usable), setUsable);
    std::stable_sort(usable.begin(), usable.end(), defaultThenHighestId<TriviewSet>);
    return usable;
}

quint64 MockVideoMaterials::setDefaultTriviewSetBody(quint64 setId)
{
    // The call carries no avatar id, so the avatars are searched in turn. The first one holding a
    // usable set with this id is changed, and the others keep their defaults.
    for (MockAvatarState &avatar : m_mockAvatars) {
        const auto chosen = std::find_if(avatar.triviews.cbegin(), avatar.triviews.cend(),
                                         [setId](const TriviewSet &s) { return s.id == setId && setUsable(s); });
        if (chosen == avatar.triviews.cend())
            continue;
        // Both values are copied before the flags are written, since the loop's non-const access
        // may detach the list and invalidate the iterator.
        const QString composite = chosen->triviewURL;
        const QString assetId = chosen->volcAssetId;
        for (TriviewSet &set : avatar.triviews)
            set.isDefault = set.id == setId;
        avatar.triviewURL = composite;
        avatar.triviewAssetId = assetId;
        return setId;
    }
    MockVideoService::refuse(1000, QStringLiteral("三视图套装不存在或无权"));
}

quint64 MockVideoMaterials::deleteTriviewSetBody(quint64 setId)
{
    for (MockAvatarState &avatar : m_mockAvatars) {
        // Any set with this id is found, with or without a picture; just the choice of a successor
        // is limited to usable ones.
        const auto held = std::find_if(avatar.triviews.cbegin(), avatar.triviews.cend(),
                                       [setId](const TriviewSet &s) { return s.id == setId; });
        if (held == avatar.triviews.cend())
            continue;
        const bool wasDefault = held->isDefault;
        avatar.triviews.removeIf([setId](const TriviewSet &s) { return s.id == setId; });
        // Removing a set that was not the default leaves the avatar's triview fields as they are,
        // and 0 reports that.
        if (!wasDefault)
            return 0;
        QList<TriviewSet> remaining;
        std::copy_if(avatar.triviews.cbegin(), avatar.triviews.cend(), std::back_inserter(remaining), setUsable);
        if (remaining.isEmpty()) {
            avatar.triviewURL.clear();
            avatar.triviewAssetId.clear();
            // Tested after the triview fields are cleared, so hasFace() judges the avatar as it
            // now stands. A ready avatar with no face left falls back to 2, from which
            // markAvatarReadyIfComplete() can raise it again; one that still has a face stays at
            // 4.
            if (!avatar.hasFace() && avatar.status == 4)
                avatar.status = 2;
            return 0;
        }
        // The successor is the newest usable set. Its picture and asset id move to the avatar
        // together, so the two fields describe the same set.
        const TriviewSet next = *std::min_element(remaining.cbegin(), remaining.cend(), newerFirst<TriviewSet>);
        for (TriviewSet &set : avatar.triviews)
            set.isDefault = set.id == next.id;
        avatar.triviewURL = next.triviewURL;
        avatar.triviewAssetId = next.volcAssetId;
        return next.id;
    }
    MockVideoService::refuse(1000, QStringLiteral("三视图套装不存在或无权"));
}

QString MockVideoMaterials::stageTriviewSlotBody(quint64 avatarId, TriviewSlot slot)
{
    MockAvatarState &avatar = m_mockAvatars[requireAvatar(avatarId)];
    requireLiveness(avatar);
    // A slot is recorded once; uploading it again succeeds without adding a second entry. The mark
    // stays until commitTriviewBody() clears the list.
    if (!avatar.staged.contains(slot))
        avatar.staged.append(slot);
    return triviewSlotText(slot);
}

TriviewCommitResult MockVideoMaterials::commitTriviewBody(quint64 avatarId)
{
    const qsizetype index = requireAvatar(avatarId);
    MockAvatarState &avatar = m_mockAvatars[index];
    requireLiveness(avatar);
    // Slots are checked in the order of allTriviewSlots(), and the first missing one is named in
    // the refusal. Nothing has been changed by then, so the slots already staged are kept for
    // another attempt.
    for (const TriviewSlot slot : allTriviewSlots()) {
        if (!avatar.staged.contains(slot))
            MockVideoService::refuse(1000, QStringLiteral("请先上传") + triviewSlotLabel(slot));
    }
    const quint64 id = ++m_nextTriviewSetId;
    // A committed set takes over as default, unlike a new outfit or voice, so the old flags are
    // cleared first to keep a single default.
    for (TriviewSet &set : avatar.triviews)
        set.isDefault = false;
    TriviewSet set;
    set.id = id;
    set.triviewURL = sampleMediaURL(QStringLiteral("/triview/%1-%2.jpg").arg(avatarId).arg(id));
    set.volcAssetId = QStringLiteral("mock-volc-asset-") + QString::number(id);
    set.isDefault = true;
    set.createdAt = mockTimestampFormatter().format(now());
    avatar.triviews.prepend(set);
    avatar.triviewURL = set.triviewURL;
    avatar.triviewAssetId = set.volcAssetId;
    // The next commit needs a full round of slots again.
    avatar.staged.clear();
    // Comes after the triview fields are filled, so the new face is seen. If a voice was uploaded
    // earlier, this commit is what makes the avatar ready.
    markAvatarReadyIfComplete(index);

    TriviewCommitResult result;
    result.triviewURL = set.triviewURL;
    result.assetId = set.volcAssetId;
    result.id = id;
    result.isDefault = true;
    return result;
}

// Voices -----------------------------------------------------------------

VoiceUploadResult MockVideoMaterials::uploadVoiceBody(quint64 avatarId, qint64 durationSec)
{
    const qsizetype index = requireAvatar(avatarId);
    MockAvatarState &avatar = m_mockAvatars[index];
    // Just the status is checked here; a missing group id, which requireLiveness() would refuse,
    // does not stop a voice.
    if (avatar.status <= 1)
        MockVideoService::refuse(4003, QStringLiteral("请先完成真人认证"));
    // Both ends are allowed: 5 and 15 pass, 4 and 16 are refused.
    if (durationSec < 5 || durationSec > 15)
        MockVideoService::refuse(1000, QStringLiteral("录音时长必须 5-15 秒(火山生视频要求音色 ≤15 秒)"));
    if (avatar.voices.size() >= kVoiceLimit)
        MockVideoService::refuse(1000, QStringLiteral("VOICE_LIMIT_REACHED:已达 5 段上限 · 请先删除旧的"));
    const quint64 id = ++m_nextVoiceAssetId;
    // Taken before the append, as the list is not empty afterwards. The first voice becomes the
    // default and gives the avatar its voice address; later ones leave both alone.
    const bool first = avatar.voices.isEmpty();
    AvatarVoiceAsset voice;
    voice.id = id;
    voice.ossURL = sampleMediaURL(QStringLiteral("/voice/%1-%2.mp3").arg(avatarId).arg(id));
    // The stored duration is capped at 14: an upload of 15 seconds is accepted and recorded as 14,
    // one of 9 stays 9.
    voice.durationSec = std::min<qint64>(durationSec, 14);
    voice.isDefault = first;
    avatar.voices.append(voice);
    if (first)
        avatar.voiceURL = voice.ossURL;
    // Runs after voiceURL is set, so a first voice can complete an avatar that already has a face.
    markAvatarReadyIfComplete(index);

    VoiceUploadResult result;
    result.voiceAssetId = id;
    result.ossURL = voice.ossURL;
    result.durationSec = voice.durationSec;
    result.isDefault = voice.isDefault;
    return result;
}

// Scenes -----------------------------------------------------------------

void MockVideoMaterials::refreshSceneStandardization()
{
    // One reading of the clock serves the whole pass. Entries whose time has come, the exact
    // instant included, are taken off the due list and their scenes set to status 2. The scene
    // operations call this first, so they work on current states.
    const QDateTime at = now();
    for (auto due = m_sceneStandardizeDue.begin(); due != m_sceneStandardizeDue.end();) {
        if (due.value() > at) {
            ++due;
            continue;
        }
        // The key is read before the erase, which invalidates the iterator; the returned iterator
        // continues the loop, so there is no increment on this path.
        const quint64 id = due.key();
        due = m_sceneStandardizeDue.erase(due);
        for (SceneItem &scene : m_userScenes) {
            if (scene.id == id)
                scene.standardizeStatus = 2;
        }
    }
}

std::optional<QString> MockVideoMaterials::normalizedName(const QString &name)
{
    // Outer whitespace is removed before counting, so a name of blanks has length 0 and is
    // rejected. The result is the trimmed text with 1 to 32 Unicode scalars; an empty result does
    // not say which bound was broken.
    const QString trimmed = name.trimmed();
    const qsizetype scalars = scalarCount(trimmed);
    if (scalars < 1 || scalars > 32)
        return std::nullopt;
    return trimmed;
}

SceneUploadResult MockVideoMaterials::uploadSceneBody(quint64 tpaId, const QString &name)
{
    refreshSceneStandardization();
    if (m_userScenes.size() >= kSceneLimit) {
        MockVideoService::refuse(1000, QStringLiteral("场景已达 ") + QString::number(kSceneLimit) + QStringLiteral(" 个上限 · 请先删除"));
    }
    const quint64 id = ++m_nextSceneId;
    const bool first = m_userScenes.isEmpty();
    // With a delay of 0 or less the scene starts at status 2 and gets no due entry; otherwise it
    // starts at 1 and a later scene call raises it once the time has passed.
    const bool processing = m_sceneStandardizeDelayMs > 0;
    const QString picture = sampleMediaURL(QStringLiteral("/scene/user-") + QString::number(id) + QStringLiteral(".jpg"));
    SceneItem scene;
    scene.id = id;
    scene.name = name;
    scene.url = picture;
    scene.originalURL = picture;
    // The flag is a number here but a bool in the upload result. Just a scene added to an empty
    // list becomes the default.
    scene.isDefault = first ? 1 : 0;
    scene.standardizeStatus = processing ? 1 : 2;
    scene.tpaId = tpaId;
    m_userScenes.append(scene);
    if (processing)
        m_sceneStandardizeDue.insert(id, now().addMSecs(m_sceneStandardizeDelayMs));

    SceneUploadResult result;
    result.sceneId = id;
    result.url = picture;
    result.originalURL = picture;
    result.isDefault = first;
    result.standardizeStatus = processing ? 1 : 2;
    return result;
}

quint64 MockVideoMaterials::deleteSceneBody(quint64 sceneId)
{
    refreshSceneStandardization();
    const auto found = std::find_if(m_userScenes.cbegin(), m_userScenes.cend(),
                                    [sceneId](const SceneItem &s) { return s.id == sceneId; });
    if (found == m_userScenes.cend())
        MockVideoService::refuse(4004, QStringLiteral("场景不存在或无权"));
    // Keeping one scene also means that the list is not empty after the erase, so max_element
    // below returns a valid element.
    if (m_userScenes.size() == 1)
        MockVideoService::refuse(1000, QStringLiteral("不能删除唯一一个场景"));
    // Read before the erase makes the iterator invalid.
    const bool wasDefault = found->isDefault == 1;
    m_userScenes.erase(found);
    // Drops a standardization still pending, so no due entry is left for a scene that is gone.
    m_sceneStandardizeDue.remove(sceneId);
    if (!wasDefault)
        return 0;
    // The highest id takes over, which is the one added last as ids rise: from 4, 9 and 7 it is 9.
    // The creation time plays no part, unlike for outfits and triview sets.
    const auto next = std::max_element(m_userScenes.begin(), m_userScenes.end(),
                                       [](const SceneItem &a, const SceneItem &b) { return a.id < b.id; });
    next->isDefault = 1;
    return next->id;
}

QString MockVideoMaterials::renameSceneBody(quint64 sceneId, const QString &name)
{
    refreshSceneStandardization();
    const auto scene = std::find_if(m_userScenes.begin(), m_userScenes.end(),
                                    [sceneId](const SceneItem &s) { return s.id == sceneId; });
    if (scene == m_userScenes.end())
        MockVideoService::refuse(4004, QStringLiteral("场景不存在或无权"));
    // Reached with a known scene, so an unknown id is reported before a bad name, the reverse of
    // the order in renameBatchBody().
    const auto normalized = normalizedName(name);
    if (!normalized) {
        // normalizedName() gives the same empty result for both failures, so the name is trimmed
        // again to choose the message; whatever is not blank must have been too long.
        if (name.trimmed().isEmpty())
            MockVideoService::refuse(1000, QStringLiteral("场景名不能为空"));
        MockVideoService::refuse(1000, QStringLiteral("场景名不能超过 32 个字"));
    }
    scene->name = *normalized;
    return *normalized;
}
