#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Records and state values of the assets library: its four tabs, the status
// narrowing of the video history, the account options, the one upload flow
// and the cards and rows the lists show.

enum class AssetsTab { avatar, copy, video, scene };

inline size_t qHash(AssetsTab tab, size_t seed = 0)
{
    return ::qHash(int(tab), seed);
}

// Every tab, in display order.
QList<AssetsTab> allAssetsTabs();
// "avatar", "copy", "video", "scene".
QString assetsTabName(AssetsTab tab);

enum class VideoStatusFilter { all, running, composable, settlePending, done, failed };

QList<VideoStatusFilter> allVideoStatusFilters();
// "all", "running", "composable", "settlePending", "done", "failed".
QString videoStatusFilterName(VideoStatusFilter filter);
// Whether the filter admits a task of this status text.
bool videoStatusFilterAdmits(VideoStatusFilter filter, const QString &status);

struct AssetAccountOption
{
    quint64 id = 0;
    QString name;

    bool operator==(const AssetAccountOption &) const = default;
};

enum class UploadKind { triview, voice, scene };

// "triview", "voice", "scene".
QString uploadKindName(UploadKind kind);

struct UploadPhase
{
    enum class Kind { idle, picked, uploading, processing, ready, failed };

    Kind kind = Kind::idle;
    QString message; // failed only

    static UploadPhase idle() { return {}; }
    static UploadPhase picked() { return {Kind::picked, {}}; }
    static UploadPhase uploading() { return {Kind::uploading, {}}; }
    static UploadPhase processing() { return {Kind::processing, {}}; }
    static UploadPhase ready() { return {Kind::ready, {}}; }
    static UploadPhase failed(const QString &message) { return {Kind::failed, message}; }

    // Uploading or processing: a flow is under way.
    bool isBusy() const { return kind == Kind::uploading || kind == Kind::processing; }

    bool operator==(const UploadPhase &) const = default;
};

// The one upload the store runs. Files are local paths.
struct UploadFlow
{
    std::optional<UploadKind> kind;
    UploadPhase phase;
    QStringList files;
    QString hint;
    quint64 avatarId = 0;

    // The resting value: no kind, idle, no files, no hint, avatar 0.
    static UploadFlow idle() { return {}; }

    bool operator==(const UploadFlow &) const = default;
};

// One digital human as the library lists it.
struct AvatarCard
{
    quint64 id = 0;
    QString name;
    qint64 status = 0;
    QString triviewURL;
    QString faceURL;
    QString voiceURL;
    bool isDefault = false;
    QList<quint64> usedByTpaIds; // ascending
    QStringList missing;         // "人脸三张", "15 秒声音"
    qint64 voiceCount = 0;

    bool operator==(const AvatarCard &) const = default;
};

// One scene image.
struct SceneCard
{
    quint64 id = 0;
    QString name;
    QString url;
    bool isUserDefault = false;
    std::optional<qint64> standardizeStatus; // 1 processing, 2 standardized, 3 failed
    QList<quint64> defaultForTpaIds;         // ascending

    bool operator==(const SceneCard &) const = default;
};

// One video task of the history list.
struct VideoHistoryRow
{
    QString taskId;
    QString title;
    QString status;
    qint64 totalCount = 0;
    qint64 doneCount = 0;
    quint64 tpaId = 0;
    QString accountName;
    QString createdAtText;
    std::optional<QDateTime> createdAt;
    qint64 costPreCharged = 0;
    std::optional<qint64> costSettled;    // present when the status record reports more than 0
    std::optional<qint64> shortageTokens; // present when at least 1
    std::optional<QDateTime> settlePendingUntil;
    QString errorMsg;
    qint64 refundedTokens = 0;
    QString thumbnailURL;
    QString compositeURL;

    // The status caption of the row.
    QString statusText() const;
    // The title of the row's action button (rows waiting for settlement show
    // the settle button instead).
    QString actionTitle() const;

    bool operator==(const VideoHistoryRow &) const = default;
};
