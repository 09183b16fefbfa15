/*
 * Turns the JSON answers about avatars, their assets, scenes, reference videos and generation
 * preferences into plain records, and gives the texts for the triview slots. Each fromJson takes
 * the value as an object and reads one key per member; the Json helper picked for the key sets the
 * rule, so changing a helper changes which answers are accepted. Required keys fail the read,
 * optional ones stay none, and the rest fall back to a default. Records that hold others pass
 * their arrays on with the element type, so one answer is read from the outer record inwards. No
 * state is kept between calls.
 */
#include "videoservice/VideoRecords.h"

#include "client/Json.h"

using namespace Json;

namespace {

// The seven preference fields shared by GenPrefs and GenPrefsBatchItem.
template<class T>
void readPrefs(const QJsonObject &o, T &p)
{
    // A template because the members are matched by name: T may be any record that has these
    // seven, with no common base. All are required, so a partial set of preferences fails instead
    // of being filled with zeros that could pass for a choice.
    p.avatarId = requireUInt(o, u"avatar_id");
    p.faceAssetId = requireUInt(o, u"face_asset_id");
    p.voiceAssetId = requireUInt(o, u"voice_asset_id");
    p.refMode = requireString(o, u"ref_mode");
    p.refAssetId = requireUInt(o, u"ref_asset_id");
    p.sceneId = requireUInt(o, u"scene_id");
    p.sceneType = requireString(o, u"scene_type");
}

} // namespace

GenPrefs GenPrefs::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    GenPrefs p;
    readPrefs(o, p);
    return p;
}

GenPrefsBatchItem GenPrefsBatchItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    GenPrefsBatchItem p;
    p.tpaId = requireUInt(o, u"tpa_id");
    // Adds the shared fields to the same record; tpa_id and effective_avatar_id exist only in the
    // batch form and are read around it.
    readPrefs(o, p);
    p.effectiveAvatarId = requireUInt(o, u"effective_avatar_id");
    return p;
}

GenPrefsBatchRes GenPrefsBatchRes::fromJson(const QJsonValue &value)
{
    // The "list" key must be present, so an answer of another shape does not read as an empty
    // batch.
    return {strictList<GenPrefsBatchItem>(requireArray(asObject(value), u"list"))};
}

AvatarItem AvatarItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    AvatarItem a;
    // The only required key of the row: without an id the avatar could not be named in a later
    // request, whereas a missing name or count still leaves a usable row.
    a.id = requireUInt(o, u"id");
    a.name = stringOr(o, u"name");
    a.status = intOr(o, u"status");
    a.defaultFaceURL = optionalString(o, u"default_face_url");
    a.voiceURL = optionalString(o, u"voice_url");
    // Kept optional in the list, so an answer that says nothing about the default differs from one
    // that says no. AvatarDetail::Meta reads the same key into a plain value with a default.
    a.isDefault = optionalNumberOrBool(o, u"is_default");
    a.faceCount = intOr(o, u"face_count");
    a.voiceCount = intOr(o, u"voice_count");
    a.faceURL = stringOr(o, u"face_url");
    a.triviewURL = stringOr(o, u"triview_url");
    // This asset id is text, while face_asset_id and voice_asset_id in the preferences are
    // unsigned numbers, so one cannot stand in for the other.
    a.triviewAssetId = stringOr(o, u"triview_asset_id");
    a.createdAt = stringOr(o, u"created_at");
    return a;
}

AvatarListRes AvatarListRes::fromJson(const QJsonValue &value)
{
    return {strictList<AvatarItem>(requireArray(asObject(value), u"avatars"))};
}

AccountDefaultAvatarRes AccountDefaultAvatarRes::fromJson(const QJsonValue &value)
{
    // Required, since a defaulted id could not be told from one the server sent.
    return {requireUInt(asObject(value), u"avatar_id")};
}

AvatarFaceAsset AvatarFaceAsset::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    AvatarFaceAsset f;
    f.id = uintOr(o, u"id");
    f.ossURL = stringOr(o, u"oss_url");
    f.assetId = stringOr(o, u"asset_id");
    // Accepts a number as well as a boolean, as the other is_default reads of the avatar's assets
    // do.
    f.isDefault = numberOrBoolOr(o, u"is_default");
    f.status = stringOr(o, u"status");
    return f;
}

AvatarVoiceAsset AvatarVoiceAsset::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    AvatarVoiceAsset v;
    v.id = uintOr(o, u"id");
    v.ossURL = stringOr(o, u"oss_url");
    v.durationSec = intOr(o, u"duration_sec");
    v.refText = stringOr(o, u"ref_text");
    v.isDefault = numberOrBoolOr(o, u"is_default");
    return v;
}

TriviewSet TriviewSet::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    TriviewSet t;
    t.id = uintOr(o, u"id");
    t.triviewURL = stringOr(o, u"triview_url");
    t.frontURL = stringOr(o, u"front_url");
    t.leftURL = stringOr(o, u"left_url");
    t.rightURL = stringOr(o, u"right_url");
    // Read from volc_asset_id, whereas TriviewCommitResult takes its asset id from asset_id; the
    // two answers name their keys differently.
    t.volcAssetId = stringOr(o, u"volc_asset_id");
    t.isDefault = numberOrBoolOr(o, u"is_default");
    t.createdAt = stringOr(o, u"created_at");
    return t;
}

AvatarOutfit AvatarOutfit::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    AvatarOutfit a;
    a.id = uintOr(o, u"id");
    a.name = stringOr(o, u"name");
    a.fullbodyURL = stringOr(o, u"fullbody_url");
    a.fullbodyAssetId = stringOr(o, u"fullbody_asset_id");
    a.isDefault = numberOrBoolOr(o, u"is_default");
    a.createdAt = stringOr(o, u"created_at");
    return a;
}

AvatarDetail::Meta AvatarDetail::Meta::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    Meta m;
    m.id = uintOr(o, u"id");
    m.name = stringOr(o, u"name");
    m.isDefault = numberOrBoolOr(o, u"is_default");
    m.status = intOr(o, u"status");
    m.createdAt = stringOr(o, u"created_at");
    m.triviewURL = stringOr(o, u"triview_url");
    m.triviewAssetId = stringOr(o, u"triview_asset_id");
    // Lenient: a value that is not text gives none instead of failing the whole detail. An empty
    // text is kept as it is, unlike the avatar of a TaskListItem, so a caller must test for both.
    m.fullbodyURL = lenientString(o, u"fullbody_url");
    return m;
}

AvatarDetail AvatarDetail::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    AvatarDetail d;
    // The one part that must be there. The four lists below default to empty, so an avatar with no
    // voices or outfits still reads, but a detail without its "avatar" object fails.
    d.avatar = Meta::fromJson(requireObject(o, u"avatar"));
    d.faces = listOr<AvatarFaceAsset>(o, u"faces");
    d.voices = listOr<AvatarVoiceAsset>(o, u"voices");
    d.triviews = listOr<TriviewSet>(o, u"triviews");
    d.outfits = listOr<AvatarOutfit>(o, u"outfits");
    return d;
}

QString triviewSlotText(TriviewSlot slot)
{
    // No default case, so a compiler that checks switches over enums can point at a slot added
    // later. The empty return below serves only a value outside the enumerators.
    switch (slot) {
    case TriviewSlot::Front:
        return QStringLiteral("front");
    case TriviewSlot::Left:
        return QStringLiteral("left");
    case TriviewSlot::Right:
        return QStringLiteral("right");
    }
    return {};
}

QString triviewSlotLabel(TriviewSlot slot)
{
    // Text for people, apart from the fixed words of triviewSlotText; changing a label does not
    // touch those.
    switch (slot) {
    case TriviewSlot::Front:
        return QStringLiteral("上半身正面照");
    case TriviewSlot::Left:
        return QStringLiteral("上半身左斜照");
    case TriviewSlot::Right:
        return QStringLiteral("上半身右斜照");
    }
    return {};
}

QList<TriviewSlot> allTriviewSlots()
{
    // The order is fixed as front, left, right for callers that walk the slots. A new slot must be
    // added here by hand, since no compiler check covers this list.
    return {TriviewSlot::Front, TriviewSlot::Left, TriviewSlot::Right};
}

SceneItem SceneItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    SceneItem s;
    s.id = requireUInt(o, u"id");
    s.name = optionalString(o, u"name");
    s.url = optionalString(o, u"url");
    // Read as an integer only, and none when missing. SceneUploadResult reads the same key as a
    // number or a boolean, so the two members are not alike in type or in what a missing key
    // gives.
    s.isDefault = optionalInt(o, u"is_default");
    s.standardizeStatus = optionalInt(o, u"standardize_status");
    s.originalURL = optionalString(o, u"original_url");
    s.thumbURL = optionalString(o, u"thumb_url");
    s.tpaId = optionalUInt(o, u"tpa_id");
    return s;
}

ScenePage ScenePage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    ScenePage p;
    // Both groups are required: a user without scenes of their own must come as an empty array,
    // not as a missing key.
    p.preset = strictList<SceneItem>(requireArray(o, u"preset"));
    p.user = strictList<SceneItem>(requireArray(o, u"user"));
    return p;
}

RefItem RefItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    RefItem r;
    r.id = requireUInt(o, u"id");
    r.title = optionalString(o, u"title");
    // Required along with the id, while the descriptive fields may be missing: a defaulted status
    // would pass for a real state of the item.
    r.status = requireInt(o, u"status");
    r.orientation = optionalString(o, u"orientation");
    r.coverURL = optionalString(o, u"cover_url");
    return r;
}

RefHistoryRes RefHistoryRes::fromJson(const QJsonValue &value)
{
    return {strictList<RefItem>(requireArray(asObject(value), u"list"))};
}

RefPrepareRes RefPrepareRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    RefPrepareRes r;
    r.id = requireUInt(o, u"id");
    r.status = requireInt(o, u"status");
    return r;
}

RefStatusRes RefStatusRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    RefStatusRes r;
    r.id = requireUInt(o, u"id");
    r.status = requireInt(o, u"status");
    // Optional, so a status without a message is not mistaken for one with an empty message.
    r.errorMsg = optionalString(o, u"error_msg");
    return r;
}

RefPreviewRes RefPreviewRes::fromJson(const QJsonValue &value)
{
    // The URL is all this answer carries, so without it the read fails and no caller receives an
    // empty address to play.
    return {requireString(asObject(value), u"play_url")};
}

BenchVideoItem BenchVideoItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    BenchVideoItem b;
    b.awemeId = requireString(o, u"aweme_id");
    b.desc = optionalString(o, u"desc");
    // The three counters stay none when they are not sent, which keeps an unknown count apart from
    // a count of 0.
    b.digg = optionalInt(o, u"digg");
    b.comment = optionalInt(o, u"comment");
    b.play = optionalInt(o, u"play");
    b.coverURL = optionalString(o, u"cover_url");
    return b;
}

BenchVideoPage BenchVideoPage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    BenchVideoPage p;
    // The page itself is lenient, so an empty object gives no rows and the cursor "0". The rows
    // are stricter, as each needs its aweme_id.
    p.list = listOr<BenchVideoItem>(o, u"list");
    // The cursor is text, and its fallback is given here in place of the helper's own default.
    p.nextCursor = stringOr(o, u"next_cursor", QStringLiteral("0"));
    p.hasMore = boolOr(o, u"has_more");
    return p;
}

TriviewStageResult TriviewStageResult::fromJson(const QJsonValue &value)
{
    // Required: with no "staged" text there would be nothing to refer to the uploaded picture by.
    return {requireString(asObject(value), u"staged")};
}

TriviewCommitResult TriviewCommitResult::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    TriviewCommitResult r;
    // All four fields have defaults, so an object without them still reads as a result; a caller
    // that needs the id or the URL has to check it.
    r.triviewURL = stringOr(o, u"triview_url");
    r.assetId = stringOr(o, u"asset_id");
    r.id = uintOr(o, u"id");
    r.isDefault = numberOrBoolOr(o, u"is_default");
    return r;
}

VoiceUploadResult VoiceUploadResult::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    VoiceUploadResult r;
    r.voiceAssetId = uintOr(o, u"voice_asset_id");
    r.ossURL = stringOr(o, u"oss_url");
    r.durationSec = intOr(o, u"duration_sec");
    r.isDefault = numberOrBoolOr(o, u"is_default");
    return r;
}

SceneUploadResult SceneUploadResult::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    SceneUploadResult r;
    r.sceneId = uintOr(o, u"scene_id");
    r.url = stringOr(o, u"url");
    r.originalURL = stringOr(o, u"original_url");
    r.isDefault = numberOrBoolOr(o, u"is_default");
    // Names its own fallback: an answer without the key gives 2, while SceneItem keeps a missing
    // standardize_status as none.
    r.standardizeStatus = intOr(o, u"standardize_status", 2);
    return r;
}

AvatarOutfitUploadResult AvatarOutfitUploadResult::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    AvatarOutfitUploadResult r;
    r.id = uintOr(o, u"id");
    r.name = stringOr(o, u"name");
    r.isDefault = numberOrBoolOr(o, u"is_default");
    r.fullbodyURL = stringOr(o, u"fullbody_url");
    return r;
}

NewDefaultRes NewDefaultRes::fromJson(const QJsonValue &value)
{
    // Read from new_default_id; DefaultIdRes below differs from this record only in its key,
    // default_id.
    return {uintOr(asObject(value), u"new_default_id")};
}

DefaultIdRes DefaultIdRes::fromJson(const QJsonValue &value)
{
    return {uintOr(asObject(value), u"default_id")};
}

template<class T>
LenientListRes<T> LenientListRes<T>::fromJson(const QJsonValue &value)
{
    // A missing list gives an empty one, in contrast to AvatarListRes and RefHistoryRes, where the
    // array is required.
    return {listOr<T>(asObject(value), u"list")};
}

// The definition above is visible in this source only, so each element type used elsewhere needs
// its instance here to link.
template struct LenientListRes<TriviewSet>;
template struct LenientListRes<AvatarOutfit>;

SceneRenameRes SceneRenameRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    SceneRenameRes r;
    r.sceneId = uintOr(o, u"scene_id");
    // The name is the result of the rename and must come back; the id may be missing and then
    // takes its default.
    r.name = requireString(o, u"name");
    return r;
}
