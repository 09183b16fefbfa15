#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// Wire records of the video back-end: the data of its answers. Each field is
// read by one rule:
//   required        missing, null or the wrong kind fails the record;
//   optional        missing or null gives none, the wrong kind fails;
//   default (d)     missing, null or the wrong kind gives d;
//   number-or-flag  a whole number (not 0 is true) or a boolean, else false.
// A list field with a default takes the empty list when one element fails.
// No field converts between texts and numbers.

// Generation defaults of one platform account. All fields required.
struct GenPrefs
{
    quint64 avatarId = 0;     // "avatar_id"
    quint64 faceAssetId = 0;  // "face_asset_id"
    quint64 voiceAssetId = 0; // "voice_asset_id"
    QString refMode;          // "ref_mode": "video"/"reference", "scene", else none
    quint64 refAssetId = 0;   // "ref_asset_id"
    quint64 sceneId = 0;      // "scene_id"
    QString sceneType;        // "scene_type"

    static GenPrefs fromJson(const QJsonValue &value);
    bool operator==(const GenPrefs &) const = default;
};

// One account's defaults in the many-accounts read. All fields required.
struct GenPrefsBatchItem
{
    quint64 tpaId = 0; // "tpa_id"
    quint64 avatarId = 0;
    quint64 faceAssetId = 0;
    quint64 voiceAssetId = 0;
    QString refMode;
    quint64 refAssetId = 0;
    quint64 sceneId = 0;
    QString sceneType;
    quint64 effectiveAvatarId = 0; // "effective_avatar_id"

    static GenPrefsBatchItem fromJson(const QJsonValue &value);
    bool operator==(const GenPrefsBatchItem &) const = default;
};

struct GenPrefsBatchRes
{
    QList<GenPrefsBatchItem> list; // "list", required

    static GenPrefsBatchRes fromJson(const QJsonValue &value);
};

// One digital human of the avatar list.
struct AvatarItem
{
    quint64 id = 0;                        // "id", required
    QString name;                          // default
    qint64 status = 0;                     // default
    std::optional<QString> defaultFaceURL; // "default_face_url", optional
    std::optional<QString> voiceURL;       // "voice_url", optional
    // "is_default": a whole number or a boolean; missing or null none; any
    // other value fails the record.
    std::optional<bool> isDefault;
    qint64 faceCount = 0;   // default
    qint64 voiceCount = 0;  // default
    QString faceURL;        // default
    QString triviewURL;     // default
    QString triviewAssetId; // default
    QString createdAt;      // default

    static AvatarItem fromJson(const QJsonValue &value);
    bool operator==(const AvatarItem &) const = default;
};

struct AvatarListRes
{
    QList<AvatarItem> avatars; // "avatars", required

    static AvatarListRes fromJson(const QJsonValue &value);
};

struct AccountDefaultAvatarRes
{
    quint64 avatarId = 0; // "avatar_id", required

    static AccountDefaultAvatarRes fromJson(const QJsonValue &value);
};

// A face photo of an avatar. Every field defaults.
struct AvatarFaceAsset
{
    quint64 id = 0;
    QString ossURL;  // "oss_url"
    QString assetId; // "asset_id"
    bool isDefault = false; // number-or-flag
    QString status;

    static AvatarFaceAsset fromJson(const QJsonValue &value);
    bool operator==(const AvatarFaceAsset &) const = default;
};

// A voice sample of an avatar. Every field defaults.
struct AvatarVoiceAsset
{
    quint64 id = 0;
    QString ossURL;         // "oss_url"
    qint64 durationSec = 0; // "duration_sec"
    QString refText;        // "ref_text"
    bool isDefault = false; // number-or-flag

    static AvatarVoiceAsset fromJson(const QJsonValue &value);
    bool operator==(const AvatarVoiceAsset &) const = default;
};

// One set of three upper-body photos. Every field defaults.
struct TriviewSet
{
    quint64 id = 0;
    QString triviewURL;  // "triview_url"
    QString frontURL;    // "front_url"
    QString leftURL;     // "left_url"
    QString rightURL;    // "right_url"
    QString volcAssetId; // "volc_asset_id"
    bool isDefault = false;
    QString createdAt;

    static TriviewSet fromJson(const QJsonValue &value);
    bool operator==(const TriviewSet &) const = default;
};

// One full-body outfit photo. Every field defaults.
struct AvatarOutfit
{
    quint64 id = 0;
    QString name;
    QString fullbodyURL;     // "fullbody_url"
    QString fullbodyAssetId; // "fullbody_asset_id"
    bool isDefault = false;
    QString createdAt;

    static AvatarOutfit fromJson(const QJsonValue &value);
    bool operator==(const AvatarOutfit &) const = default;
};

// The full record of one avatar.
struct AvatarDetail
{
    // The header. Every field defaults.
    struct Meta
    {
        quint64 id = 0;
        QString name;
        bool isDefault = false; // number-or-flag
        qint64 status = 0;
        QString createdAt;
        QString triviewURL;
        QString triviewAssetId;
        // "fullbody_url": none when missing, null or not text; "" stays "".
        std::optional<QString> fullbodyURL;

        static Meta fromJson(const QJsonValue &value);
        bool operator==(const Meta &) const = default;
    };

    Meta avatar;                    // "avatar", required
    QList<AvatarFaceAsset> faces;   // default empty
    QList<AvatarVoiceAsset> voices; // default empty
    QList<TriviewSet> triviews;     // default empty
    QList<AvatarOutfit> outfits;    // default empty

    static AvatarDetail fromJson(const QJsonValue &value);
    bool operator==(const AvatarDetail &) const = default;
};

// The slot of a staged triview photo, in this order.
enum class TriviewSlot { Front, Left, Right };
QString triviewSlotText(TriviewSlot slot);  // "front", "left", "right"
QString triviewSlotLabel(TriviewSlot slot); // the photo's name in the size message
QList<TriviewSlot> allTriviewSlots();

// One scene image. Only the id is required; a scene's default marker is an
// integer, not a flag.
struct SceneItem
{
    quint64 id = 0;
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<qint64> isDefault;         // "is_default"
    std::optional<qint64> standardizeStatus; // "standardize_status"
    std::optional<QString> originalURL;      // "original_url"
    std::optional<QString> thumbURL;         // "thumb_url"
    std::optional<quint64> tpaId;            // "tpa_id"

    static SceneItem fromJson(const QJsonValue &value);
    bool operator==(const SceneItem &) const = default;
};

struct ScenePage
{
    QList<SceneItem> preset; // required
    QList<SceneItem> user;   // required

    static ScenePage fromJson(const QJsonValue &value);
};

// A prepared reference video. status: 1 ready, 2 failed, else preparing.
struct RefItem
{
    quint64 id = 0;                     // required
    std::optional<QString> title;       // optional
    qint64 status = 0;                  // required
    std::optional<QString> orientation; // optional
    std::optional<QString> coverURL;    // "cover_url", optional

    static RefItem fromJson(const QJsonValue &value);
    bool operator==(const RefItem &) const = default;
};

struct RefHistoryRes
{
    QList<RefItem> list; // required

    static RefHistoryRes fromJson(const QJsonValue &value);
};

struct RefPrepareRes
{
    quint64 id = 0;    // required
    qint64 status = 0; // required

    static RefPrepareRes fromJson(const QJsonValue &value);
};

struct RefStatusRes
{
    quint64 id = 0;                   // required
    qint64 status = 0;                // required
    std::optional<QString> errorMsg;  // "error_msg", optional

    static RefStatusRes fromJson(const QJsonValue &value);
};

struct RefPreviewRes
{
    QString playURL; // "play_url", required

    static RefPreviewRes fromJson(const QJsonValue &value);
};

// One video of a benchmark account.
struct BenchVideoItem
{
    QString awemeId;                 // "aweme_id", required
    std::optional<QString> desc;     // optional
    std::optional<qint64> digg;      // optional
    std::optional<qint64> comment;   // optional
    std::optional<qint64> play;      // optional
    std::optional<QString> coverURL; // "cover_url", optional

    static BenchVideoItem fromJson(const QJsonValue &value);
    bool operator==(const BenchVideoItem &) const = default;
};

struct BenchVideoPage
{
    QList<BenchVideoItem> list;            // default empty
    QString nextCursor = QStringLiteral("0"); // "next_cursor", default "0"
    bool hasMore = false;                  // "has_more", default false (a boolean only)

    static BenchVideoPage fromJson(const QJsonValue &value);
    bool operator==(const BenchVideoPage &) const = default;
};

// Answers of uploads.
struct TriviewStageResult
{
    QString staged; // required

    static TriviewStageResult fromJson(const QJsonValue &value);
    bool operator==(const TriviewStageResult &) const = default;
};

struct TriviewCommitResult
{
    QString triviewURL; // "triview_url"
    QString assetId;    // "asset_id"
    quint64 id = 0;
    bool isDefault = false;

    static TriviewCommitResult fromJson(const QJsonValue &value);
    bool operator==(const TriviewCommitResult &) const = default;
};

struct VoiceUploadResult
{
    quint64 voiceAssetId = 0; // "voice_asset_id"
    QString ossURL;
    qint64 durationSec = 0;
    bool isDefault = false;

    static VoiceUploadResult fromJson(const QJsonValue &value);
    bool operator==(const VoiceUploadResult &) const = default;
};

struct SceneUploadResult
{
    quint64 sceneId = 0; // "scene_id"
    QString url;
    QString originalURL; // "original_url"
    bool isDefault = false;
    qint64 standardizeStatus = 2; // "standardize_status", default 2

    static SceneUploadResult fromJson(const QJsonValue &value);
    bool operator==(const SceneUploadResult &) const = default;
};

struct AvatarOutfitUploadResult
{
    quint64 id = 0;
    QString name;
    bool isDefault = false;
    QString fullbodyURL; // "fullbody_url"

    static AvatarOutfitUploadResult fromJson(const QJsonValue &value);
    bool operator==(const AvatarOutfitUploadResult &) const = default;
};

// Small answers: one id or one lenient list each, every field defaults.
// The default left after a delete.
struct NewDefaultRes
{
    quint64 newDefaultId = 0; // "new_default_id"
    static NewDefaultRes fromJson(const QJsonValue &value);
};
using SceneDeleteRes = NewDefaultRes;
using TriviewSetDeleteRes = NewDefaultRes;
using AvatarOutfitDeleteRes = NewDefaultRes;

// The default just set.
struct DefaultIdRes
{
    quint64 defaultId = 0; // "default_id"
    static DefaultIdRes fromJson(const QJsonValue &value);
};
using TriviewSetDefaultRes = DefaultIdRes;
using AvatarOutfitDefaultRes = DefaultIdRes;

// A "list" whose absence means empty; defined for TriviewSet and AvatarOutfit.
template<class T>
struct LenientListRes
{
    QList<T> list; // default empty
    static LenientListRes fromJson(const QJsonValue &value);
};
using TriviewSetListRes = LenientListRes<TriviewSet>;
using AvatarOutfitListRes = LenientListRes<AvatarOutfit>;

struct SceneRenameRes
{
    quint64 sceneId = 0; // "scene_id", default
    QString name;        // required

    static SceneRenameRes fromJson(const QJsonValue &value);
};
