/*
 * Gives services that implement only the plain list read a counted task page, and turns a creation
 * request into the JSON object that createTask takes as its body. Neither function keeps state.
 */
#include "videoservice/VideoService.h"

#include "client/APIClient.h"
#include "videoservice/HTTPVideoService.h"

namespace {

// Ids are sent as exact JSON integers (never through a double).
QJsonValue idValue(quint64 id)
{
    // Qt's JSON integers are signed, so an id keeps its value only up to 2^63 - 1.
    return QJsonValue(qint64(id));
}

// The match is exact and case-sensitive, so an empty or unknown mode counts as a scene.
bool isReferenceMode(const QString &refMode)
{
    return refMode == QLatin1String("video") || refMode == QLatin1String("reference");
}

} // namespace

QCoro::Task<TaskListRes> VideoService::listTasksCounted(qint64 index, qint64 size, CancelToken cancel)
{
    TaskListRes page;
    // Only the list is filled; an error from listTasks passes on to the caller.
    page.list = co_await listTasks(index, size, std::move(cancel));
    co_return page;
}

QJsonObject buildCreateTaskBody(const CreateTaskRequest &request, quint64 batchId)
{
    const GenPrefs &prefs = request.prefs;
    // Decides which side's ids are blanked: mode "video" with refAssetId 3 and sceneId 9 sends
    // reference_asset_id 3, scene_id 0 and an empty scene_type; mode "scene" sends scene_id 9 and
    // reference_asset_id 0.
    const bool reference = isReferenceMode(prefs.refMode);
    QJsonObject body{
        {QStringLiteral("oral_text_id"), idValue(request.copyId)},
        {QStringLiteral("oral_text"), request.text},
        {QStringLiteral("avatar_id"), idValue(prefs.avatarId)},
        {QStringLiteral("face_asset_id"), idValue(prefs.faceAssetId)},
        {QStringLiteral("voice_asset_id"), idValue(prefs.voiceAssetId)},
        {QStringLiteral("material_mode"), reference ? QStringLiteral("reference") : QStringLiteral("scene")},
        {QStringLiteral("scene_id"), idValue(reference ? 0 : prefs.sceneId)},
        {QStringLiteral("scene_type"), reference ? QString() : prefs.sceneType},
        {QStringLiteral("reference_asset_id"), idValue(reference ? prefs.refAssetId : 0)},
        {QStringLiteral("tpa_id"), idValue(request.tpaId)},
        {QStringLiteral("style_tag"), QStringLiteral("搞笑剧情")},
        {QStringLiteral("opening_hook_type"), QStringLiteral("curiosity")},
        {QStringLiteral("ack_understand"), true},
    };
    if (batchId != 0)
        body.insert(QStringLiteral("batch_id"), idValue(batchId));
    return body;
}
