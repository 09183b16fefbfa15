/*
 * Turns video, avatar, scene and batch operations into HTTP requests and unpacks the replies.
 * Small helpers at the top shape queries and JSON bodies, which the service methods send through
 * the APIClient's get, post and postVoid. Uploads take another route: a static builder reads the
 * file and lays out a RawRequest on a worker, then sendPrepared passes it to sendRaw. A triview
 * upload needs an order of calls, three staged photos and then one commit. The state shared by the
 * methods is the client pointer, which each method reads before its first suspension.
 */
#include "videoservice/HTTPVideoService.h"

#include "client/OnWorker.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <functional>
#include <limits>

// Request shapes are built outside the coroutines. Ids go into bodies as JSON
// numbers, into queries and form fields as decimal texts.
namespace {

// Several paths serve more than one call, so changing one here can move two operations at once.
// This one is read with get and saved with postVoid, and the reference prepare path takes both
// link and bench bodies. The paths for renaming and deleting a scene are not in this list, because
// they carry the id inside the path and are put together where they are used.
const QString kGenPrefsPath = QStringLiteral("api/v1/video/genPrefs");
const QString kGenPrefsListPath = QStringLiteral("api/v1/video/genPrefs/list");
const QString kAccountDefaultPath = QStringLiteral("api/v1/video/avatar/account-default");
const QString kSetDefaultAvatarPath = QStringLiteral("api/v1/video/avatar/setDefault");
const QString kAvatarListPath = QStringLiteral("api/v1/video/avatar/list");
const QString kSceneListPath = QStringLiteral("api/v1/video/scene/list");
const QString kRefHistoryPath = QStringLiteral("api/v1/video/reference/history");
const QString kRefPreparePath = QStringLiteral("api/v1/video/reference/prepare");
const QString kRefStatusPath = QStringLiteral("api/v1/video/reference/status");
const QString kRefBenchPath = QStringLiteral("api/v1/video/reference/bench");
const QString kRefPreviewPath = QStringLiteral("api/v1/video/reference/preview");
const QString kBalancePath = QStringLiteral("api/v1/pay/getUserGoldToken");
const QString kTaskCreatePath = QStringLiteral("api/v1/video/task/create");
const QString kTaskListPath = QStringLiteral("api/v1/video/task/list");
const QString kTaskStatusPath = QStringLiteral("api/v1/video/task/status");
const QString kRegeneratePath = QStringLiteral("api/v1/video/segment/regenerate");
const QString kDiscardPath = QStringLiteral("api/v1/video/segment/discard");
const QString kCompositePath = QStringLiteral("api/v1/video/task/composite");
const QString kCancelPath = QStringLiteral("api/v1/video/task/cancel");
const QString kRerunPath = QStringLiteral("api/v1/video/task/rerun");
const QString kBatchPath = QStringLiteral("api/v1/video/batch");
const QString kBatchListPath = QStringLiteral("api/v1/video/batch/list");
const QString kBatchRenamePath = QStringLiteral("api/v1/video/batch/rename");
const QString kAvatarDetailPath = QStringLiteral("api/v1/video/avatar/detail");
const QString kOutfitListPath = QStringLiteral("api/v1/video/avatar/outfit/list");
const QString kOutfitPath = QStringLiteral("api/v1/video/avatar/outfit");
const QString kOutfitDefaultPath = QStringLiteral("api/v1/video/avatar/outfit/setDefault");
const QString kOutfitDeletePath = QStringLiteral("api/v1/video/avatar/outfit/delete");
const QString kTriviewListPath = QStringLiteral("api/v1/video/avatar/triview/list");
const QString kTriviewDefaultPath = QStringLiteral("api/v1/video/avatar/triview/default");
const QString kTriviewPath = QStringLiteral("api/v1/video/avatar/triview");
const QString kTriviewStagePath = QStringLiteral("api/v1/video/avatar/triview/stage");
const QString kTriviewCommitPath = QStringLiteral("api/v1/video/avatar/triview/commit");
const QString kVoicePath = QStringLiteral("api/v1/video/avatar/uploadVoice");
const QString kSceneUploadPath = QStringLiteral("api/v1/video/scene/upload");

// Timeouts in seconds for the hand-built requests, copied into RawRequest::timeoutSeconds. Calls
// made through get, post and postVoid set no timeout here.
constexpr int kStageTimeout = 120;
constexpr int kVoiceTimeout = 90;
constexpr int kSceneTimeout = 60;
constexpr int kDeleteTimeout = 60;
constexpr int kCommitTimeout = 500;
constexpr int kOutfitTimeout = 500;
// Size bounds handed to readUploadFile with the file. Triview and outfit photos share this pair,
// scene images use the next one, and voice files pass std::nullopt instead.
constexpr std::pair<double, double> kPhotoBounds{2560, 1280};
constexpr std::pair<double, double> kSceneBounds{1280, 1280};

// An unsigned id as a JSON number: exact up to 2^63-1.
QJsonValue jsonId(quint64 id)
{
    // The qint64 constructor keeps each digit, whereas a double is exact only up to 2^53. For
    // example, 9007199254740993 survives here but would become 9007199254740992 as a double.
    if (id <= quint64(std::numeric_limits<qint64>::max()))
        return QJsonValue(qint64(id));
    // Beyond 2^63-1 the id is rounded to the nearest double, so 2^63+1 is sent as 2^63. Task ids
    // can't get here through parseTaskId, which rejects such values.
    return QJsonValue(double(id));
}

QJsonArray jsonIds(const QList<quint64> &ids)
{
    // Order and duplicates are kept as given, and an empty list gives an empty array rather than a
    // missing field.
    QJsonArray array;
    for (const quint64 id : ids)
        array.append(jsonId(id));
    return array;
}

QString decimal(quint64 value)
{
    // Text has no precision limit, so the full quint64 range is exact here, unlike in jsonId.
    return QString::number(value);
}

QueryItems oneItem(const QString &name, const QString &value)
{
    // The outer braces make the list and the inner ones its single name and value pair.
    return {{name, value}};
}

QueryItems pageQuery(qint64 index, qint64 size)
{
    // Pages count from 1 and hold 1 to 50 entries; values outside are pulled to the nearest limit
    // instead of failing. A call with index 0 and size 200 sends index=1 and size=50, so a caller
    // that asks for more than 50 must expect a shorter page.
    return {{QStringLiteral("index"), QString::number(std::max<qint64>(index, 1))},
            {QStringLiteral("size"), QString::number(std::clamp<qint64>(size, 1, 50))}};
}

QueryItems batchTasksQuery(qint64 index, qint64 size, quint64 batchId)
{
    QueryItems query = pageQuery(index, size);
    // Batch id 0 stands for "no batch filter" and is left out of the query, which is how listTasks
    // and listTasksCounted reuse this helper.
    if (batchId != 0)
        query.append({QStringLiteral("batch_id"), decimal(batchId)});
    return query;
}

QJsonObject genPrefsBody(quint64 tpaId, const GenPrefs &prefs)
{
    // Each field is sent on each save, including ids that are 0, so the caller has to pass a
    // complete GenPrefs and not just the values that changed.
    return QJsonObject{{QStringLiteral("tpa_id"), jsonId(tpaId)},
                       {QStringLiteral("face_asset_id"), jsonId(prefs.faceAssetId)},
                       {QStringLiteral("voice_asset_id"), jsonId(prefs.voiceAssetId)},
                       {QStringLiteral("ref_mode"), prefs.refMode},
                       {QStringLiteral("ref_asset_id"), jsonId(prefs.refAssetId)},
                       {QStringLiteral("scene_id"), jsonId(prefs.sceneId)},
                       {QStringLiteral("scene_type"), prefs.sceneType}};
}

QJsonObject taskBody(quint64 taskId)
{
    return QJsonObject{{QStringLiteral("task_id"), jsonId(taskId)}};
}

QJsonObject segmentBody(quint64 taskId, qint64 segIndex)
{
    // segIndex goes in as a signed number without a range check. discardSegment adds its own flag
    // to the object returned here.
    return QJsonObject{{QStringLiteral("task_id"), jsonId(taskId)}, {QStringLiteral("seg_index"), segIndex}};
}

QString shortageMessage(qint64 shortage)
{
    // A shortage of 120 puts "120" between the two texts. The amount is printed as received, with
    // no scaling.
    return QStringLiteral("词元不足,还差 ") + QString::number(shortage) + QStringLiteral(" 词元,请先充值");
}

QString sizeMessage(const QString &prefix, int megabytes, const QString &suffix = QString())
{
    // The number is only text for the user and has to be kept in step with the byte limit passed
    // to readUploadFile beside it. The suffix closes a bracket opened in the prefix, as the scene
    // message does.
    return prefix + QString::number(megabytes) + QStringLiteral("MB") + suffix;
}

// Builds the request on a worker (file read, downscale, body), then sends it.
template<class T>
QCoro::Task<T> sendPrepared(APIClient *client, std::function<APIClient::RawRequest()> build, CancelToken cancel)
{
    // A request cancelled before it starts costs no file read and no worker time.
    if (cancel.isCancelled())
        throw APIError::cancelled();
    // The builder is moved to the worker, so what it captures must be held by value. An exception
    // from it, such as a file that is too large, comes out of this co_await and nothing is sent.
    APIClient::RawRequest request = co_await runOnWorker(std::move(build));
    // Reading and downscaling can take a while, and the builder doesn't see the token. This second
    // check catches a cancel that arrived meanwhile, before the finished body is handed to the
    // client; from then on sendRaw has the token.
    if (cancel.isCancelled())
        throw APIError::cancelled();
    co_return co_await client->sendRaw<T>(std::move(request), cancel);
}

QCoro::Task<TriviewStageResult> stage(APIClient *client, quint64 avatarId, TriviewSlot slot, QString file,
                                      CancelToken cancel)
{
    // Captures copies of the arguments and calls a static builder, so the worker touches neither
    // the service nor this coroutine's parameters.
    std::function<APIClient::RawRequest()> build = [avatarId, slot, file] {
        return HTTPVideoService::stageRequest(avatarId, slot, file);
    };
    co_return co_await sendPrepared<TriviewStageResult>(client, std::move(build), std::move(cancel));
}

QCoro::Task<TriviewCommitResult> commit(APIClient *client, quint64 avatarId, CancelToken cancel)
{
    // The commit reads no file, so its request is built directly on the calling thread and needs
    // no worker.
    co_return co_await client->sendRaw<TriviewCommitResult>(HTTPVideoService::commitRequest(avatarId), std::move(cancel));
}

} // namespace

HTTPVideoService::HTTPVideoService(APIClient &client)
    : m_client(&client)
{
}

quint64 HTTPVideoService::parseTaskId(const QString &taskId)
{
    // The view points into taskId, so trimming and dropping the sign copy nothing. taskId outlives
    // it because it is the caller's string.
    QStringView text = QStringView(taskId).trimmed();
    // Just one plus sign is dropped: " +42 " gives 42, while in "++42" the second sign is left for
    // the digit parser.
    if (text.startsWith(u'+'))
        text = text.mid(1);
    const auto value = parseUnsignedDigits(text);
    // Zero is refused as well as unreadable text. The upper limit keeps the result in the range
    // where jsonId writes an exact integer, so the id in the body is the one the user's text
    // named.
    if (!value || *value == 0 || *value > quint64(std::numeric_limits<qint64>::max()))
        throw APIError::business(1000, QStringLiteral("task_id 不是合法数字:") + taskId);
    // Inside the coroutines below this exception is stored in the returned task and appears when
    // it is awaited, before any request has gone out.
    return *value;
}

QCoro::Task<GenPrefs> HTTPVideoService::fetchGenPrefs(quint64 tpaId, CancelToken cancel)
{
    // Without a co_await this is an ordinary function: the query is built during the call and the
    // client's own task is returned, so no extra coroutine frame is made. Other methods that
    // return the client's task directly work the same way.
    return m_client->get<GenPrefs>(kGenPrefsPath, oneItem(QStringLiteral("tpa_id"), decimal(tpaId)), std::move(cancel));
}

QCoro::Task<QList<GenPrefsBatchItem>> HTTPVideoService::fetchGenPrefsBatch(QList<quint64> tpaIds, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("tpa_ids"), jsonIds(tpaIds)}};
    // The reply wraps the list in an object, so the method has to await it and take the list out.
    // An empty tpaIds is still posted.
    const GenPrefsBatchRes res = co_await m_client->post<GenPrefsBatchRes>(kGenPrefsListPath, body, std::move(cancel));
    co_return res.list;
}

QCoro::Task<void> HTTPVideoService::saveGenPrefs(quint64 tpaId, GenPrefs prefs, CancelToken cancel)
{
    return m_client->postVoid(kGenPrefsPath, genPrefsBody(tpaId, prefs), std::move(cancel));
}

QCoro::Task<quint64> HTTPVideoService::fetchAccountDefaultAvatar(quint64 tpaId, CancelToken cancel)
{
    // The awaited reply is reduced to its id; whatever value the reply holds is passed on without
    // a check for 0.
    const AccountDefaultAvatarRes res = co_await m_client->get<AccountDefaultAvatarRes>(
        kAccountDefaultPath, oneItem(QStringLiteral("tpa_id"), decimal(tpaId)), std::move(cancel));
    co_return res.avatarId;
}

QCoro::Task<void> HTTPVideoService::setAccountDefaultAvatar(quint64 tpaId, quint64 avatarId, CancelToken cancel)
{
    // The avatar goes under the general name candidate_id, and asset_type tells the endpoint what
    // that id refers to. Both have to be sent together.
    const QJsonObject body{{QStringLiteral("asset_type"), QStringLiteral("avatar")},
                           {QStringLiteral("candidate_id"), jsonId(avatarId)},
                           {QStringLiteral("tpa_id"), jsonId(tpaId)}};
    return m_client->postVoid(kSetDefaultAvatarPath, body, std::move(cancel));
}

QCoro::Task<QList<AvatarItem>> HTTPVideoService::listAvatars(CancelToken cancel)
{
    // Takes no account id, so the query is empty.
    const AvatarListRes res = co_await m_client->get<AvatarListRes>(kAvatarListPath, {}, std::move(cancel));
    co_return res.avatars;
}

QCoro::Task<ScenePage> HTTPVideoService::listScenes(quint64 tpaId, CancelToken cancel)
{
    // Here 0 drops the parameter from the query. The other lookups by tpaId send "0" as an
    // ordinary value.
    const QueryItems query = tpaId != 0 ? oneItem(QStringLiteral("tpa_id"), decimal(tpaId)) : QueryItems{};
    return m_client->get<ScenePage>(kSceneListPath, query, std::move(cancel));
}

QCoro::Task<QList<RefItem>> HTTPVideoService::listReferenceHistory(quint64 tpaId, CancelToken cancel)
{
    const RefHistoryRes res = co_await m_client->get<RefHistoryRes>(
        kRefHistoryPath, oneItem(QStringLiteral("tpa_id"), decimal(tpaId)), std::move(cancel));
    co_return res.list;
}

QCoro::Task<quint64> HTTPVideoService::prepareReferenceFromLink(quint64 tpaId, QString shareLink, CancelToken cancel)
{
    // source_type selects the form of the body: "link" goes with share_link, while
    // prepareReferenceFromBench posts "bench" with its own fields to the same path.
    const QJsonObject body{{QStringLiteral("tpa_id"), jsonId(tpaId)},
                           {QStringLiteral("source_type"), QStringLiteral("link")},
                           {QStringLiteral("share_link"), shareLink}};
    const RefPrepareRes res = co_await m_client->post<RefPrepareRes>(kRefPreparePath, body, std::move(cancel));
    co_return res.id;
}

QCoro::Task<ReferenceStatus> HTTPVideoService::fetchReferenceStatus(quint64 id, CancelToken cancel)
{
    const RefStatusRes res = co_await m_client->get<RefStatusRes>(
        kRefStatusPath, oneItem(QStringLiteral("id"), decimal(id)), std::move(cancel));
    // An absent error text becomes an empty string, so callers need no optional handling but can't
    // tell absent from empty.
    co_return ReferenceStatus{res.status, res.errorMsg.value_or(QString())};
}

QCoro::Task<qint64> HTTPVideoService::fetchTokenBalance(CancelToken cancel)
{
    const GoldTokenRes res = co_await m_client->get<GoldTokenRes>(kBalancePath, {}, std::move(cancel));
    // Integer division drops the remainder, so an amount of 12399 is returned as 123 and 99 as 0.
    // The result must not be multiplied back to recover the exact amount.
    co_return res.amount / 100;
}

QCoro::Task<CreateTaskResult> HTTPVideoService::createTask(QJsonObject body, CancelToken cancel)
{
    // The body is sent as the caller built it, without checks or added fields. The wire form is
    // then turned into the result type by fromWire.
    const CreateTaskWire wire = co_await m_client->post<CreateTaskWire>(kTaskCreatePath, body, std::move(cancel));
    co_return CreateTaskResult::fromWire(wire);
}

QCoro::Task<QList<TaskListItem>> HTTPVideoService::listTasks(qint64 index, qint64 size, CancelToken cancel)
{
    // Batch id 0 means no filter, so this yields the same entries as the counted variant below but
    // without the rest of the reply.
    return listBatchTasks(index, size, 0, std::move(cancel));
}

QCoro::Task<TaskListRes> HTTPVideoService::listTasksCounted(qint64 index, qint64 size, CancelToken cancel)
{
    // Returns the whole reply object, for callers that need more than its list.
    return m_client->get<TaskListRes>(kTaskListPath, batchTasksQuery(index, size, 0), std::move(cancel));
}

QCoro::Task<TaskStatus> HTTPVideoService::fetchTaskStatus(QString taskId, CancelToken cancel)
{
    // The id goes into a query, where text is expected, so it is passed as given and parseTaskId
    // is not applied. Spaces or a plus sign in it are not removed here.
    return m_client->get<TaskStatus>(kTaskStatusPath, oneItem(QStringLiteral("task_id"), taskId), std::move(cancel));
}

QCoro::Task<void> HTTPVideoService::regenerateSegment(QString taskId, qint64 segIndex, CancelToken cancel)
{
    // The id is parsed before the first co_await, so a malformed one fails without a request.
    const QJsonObject body = segmentBody(parseTaskId(taskId), segIndex);
    const RegenWire wire = co_await m_client->post<RegenWire>(kRegeneratePath, body, std::move(cancel));
    // A reply can succeed as a request and still report too few tokens. That case is turned into
    // error 4002, so callers handle it like any other failure. A missing flag counts as enough,
    // and a missing amount is shown as 0.
    if (wire.insufficient.value_or(false))
        throw APIError::business(4002, shortageMessage(wire.shortageTokens.value_or(0)));
}

QCoro::Task<void> HTTPVideoService::discardSegment(QString taskId, qint64 segIndex, bool discarded, CancelToken cancel)
{
    QJsonObject body = segmentBody(parseTaskId(taskId), segIndex);
    // The same endpoint takes both values: true discards the segment and false sends the opposite
    // state.
    body.insert(QStringLiteral("discarded"), discarded);
    co_await m_client->postVoid(kDiscardPath, body, std::move(cancel));
}

QCoro::Task<void> HTTPVideoService::compositeTask(QString taskId, CancelToken cancel)
{
    const QJsonObject body = taskBody(parseTaskId(taskId));
    // The reply is awaited for its errors and its content is dropped.
    co_await m_client->post<CompositeRes>(kCompositePath, body, std::move(cancel));
}

QCoro::Task<qint64> HTTPVideoService::cancelTask(QString taskId, CancelToken cancel)
{
    const QJsonObject body = taskBody(parseTaskId(taskId));
    const CancelRes res = co_await m_client->post<CancelRes>(kCancelPath, body, std::move(cancel));
    // The refund is returned as received; the division by 100 in fetchTokenBalance is not applied
    // here.
    co_return res.refundedTokens;
}

QCoro::Task<RerunResult> HTTPVideoService::rerunTask(QString taskId, CancelToken cancel)
{
    const QJsonObject body = taskBody(parseTaskId(taskId));
    // The reply has the same wire type as that of createTask but is mapped by RerunResult, so a
    // change to CreateTaskWire affects both results.
    const CreateTaskWire wire = co_await m_client->post<CreateTaskWire>(kRerunPath, body, std::move(cancel));
    co_return RerunResult::fromWire(wire);
}

QCoro::Task<QList<TaskListItem>> HTTPVideoService::listBatchTasks(qint64 index, qint64 size, quint64 batchId,
                                                                  CancelToken cancel)
{
    // The page limits of pageQuery apply here too, so getting more than 50 tasks takes several
    // calls with a rising index.
    const TaskListRes res =
        co_await m_client->get<TaskListRes>(kTaskListPath, batchTasksQuery(index, size, batchId), std::move(cancel));
    co_return res.list;
}

QCoro::Task<BatchNaming> HTTPVideoService::createBatch(QString kind, QString name, QString sourceLabel,
                                                       qint64 plannedCount, QList<quint64> tpaIds, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("kind"), kind},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("source_label"), sourceLabel},
                           {QStringLiteral("planned_count"), plannedCount},
                           {QStringLiteral("tpa_ids"), jsonIds(tpaIds)}};
    const CreateBatchRes res = co_await m_client->post<CreateBatchRes>(kBatchPath, body, std::move(cancel));
    // The name comes from the reply and not from the argument, so callers should show the returned
    // one.
    co_return BatchNaming{res.batchId, res.name};
}

QCoro::Task<QList<BatchItem>> HTTPVideoService::listBatches(qint64 index, qint64 size, CancelToken cancel)
{
    QueryItems query = pageQuery(index, size);
    // The kind is fixed to video and put ahead of the paging values, giving for example
    // kind=video, index=1, size=50.
    query.prepend({QStringLiteral("kind"), QStringLiteral("video")});
    const BatchListRes res = co_await m_client->get<BatchListRes>(kBatchListPath, query, std::move(cancel));
    co_return res.list;
}

QCoro::Task<BatchNaming> HTTPVideoService::renameBatch(quint64 id, QString name, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("id"), jsonId(id)}, {QStringLiteral("name"), name}};
    const RenameBatchRes res = co_await m_client->post<RenameBatchRes>(kBatchRenamePath, body, std::move(cancel));
    // Both the id and the name are taken from the reply, as in createBatch.
    co_return BatchNaming{res.id, res.name};
}

QCoro::Task<AvatarDetail> HTTPVideoService::fetchAvatarDetail(quint64 id, CancelToken cancel)
{
    return m_client->get<AvatarDetail>(kAvatarDetailPath, oneItem(QStringLiteral("id"), decimal(id)), std::move(cancel));
}

QCoro::Task<BenchVideoPage> HTTPVideoService::listBenchVideos(quint64 benchTpaId, QString cursor, CancelToken cancel)
{
    // The cursor is passed through unread, and an empty one is still sent as a parameter.
    const QueryItems query{{QStringLiteral("bench_tpa_id"), decimal(benchTpaId)}, {QStringLiteral("cursor"), cursor}};
    return m_client->get<BenchVideoPage>(kRefBenchPath, query, std::move(cancel));
}

QCoro::Task<QString> HTTPVideoService::fetchReferencePreview(quint64 tpaId, QString awemeId, CancelToken cancel)
{
    // The source is fixed to "bench", so this asks for previews of bench videos; it needs both the
    // video's id and the account's.
    const QueryItems query{{QStringLiteral("aweme_id"), awemeId},
                           {QStringLiteral("tpa_id"), decimal(tpaId)},
                           {QStringLiteral("source"), QStringLiteral("bench")}};
    const RefPreviewRes res = co_await m_client->get<RefPreviewRes>(kRefPreviewPath, query, std::move(cancel));
    co_return res.playURL;
}

QCoro::Task<quint64> HTTPVideoService::prepareReferenceFromBench(quint64 tpaId, QString awemeId, QString title,
                                                                 QString coverURL, CancelToken cancel)
{
    // Title and cover address travel with the id, as the caller supplies them. Neither is checked
    // for being empty.
    const QJsonObject body{{QStringLiteral("tpa_id"), jsonId(tpaId)},
                           {QStringLiteral("source_type"), QStringLiteral("bench")},
                           {QStringLiteral("aweme_id"), awemeId},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("cover_url"), coverURL}};
    const RefPrepareRes res = co_await m_client->post<RefPrepareRes>(kRefPreparePath, body, std::move(cancel));
    co_return res.id;
}

QCoro::Task<QList<AvatarOutfit>> HTTPVideoService::listOutfits(quint64 avatarId, CancelToken cancel)
{
    const AvatarOutfitListRes res = co_await m_client->get<AvatarOutfitListRes>(
        kOutfitListPath, oneItem(QStringLiteral("avatar_id"), decimal(avatarId)), std::move(cancel));
    co_return res.list;
}

QCoro::Task<AvatarOutfitUploadResult> HTTPVideoService::addOutfit(quint64 avatarId, QString filePath, QString name,
                                                                  CancelToken cancel)
{
    // outfitRequest is static, so the lambda needs no this pointer and the service may be gone by
    // the time the worker runs it. Paths and names are captured as copies for the same reason.
    std::function<APIClient::RawRequest()> build = [avatarId, filePath, name] {
        return outfitRequest(avatarId, filePath, name);
    };
    return sendPrepared<AvatarOutfitUploadResult>(m_client, std::move(build), std::move(cancel));
}

QCoro::Task<quint64> HTTPVideoService::setDefaultOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("avatar_id"), jsonId(avatarId)}, {QStringLiteral("outfit_id"), jsonId(outfitId)}};
    const AvatarOutfitDefaultRes res =
        co_await m_client->post<AvatarOutfitDefaultRes>(kOutfitDefaultPath, body, std::move(cancel));
    // The default id is the one in the reply, which callers should use instead of assuming their
    // own outfitId took effect.
    co_return res.defaultId;
}

QCoro::Task<quint64> HTTPVideoService::deleteOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("avatar_id"), jsonId(avatarId)}, {QStringLiteral("outfit_id"), jsonId(outfitId)}};
    const AvatarOutfitDeleteRes res =
        co_await m_client->post<AvatarOutfitDeleteRes>(kOutfitDeletePath, body, std::move(cancel));
    // Returns the default outfit id reported after the deletion, so a caller can update its
    // selection without listing the outfits again.
    co_return res.newDefaultId;
}

QCoro::Task<QList<TriviewSet>> HTTPVideoService::listSets(quint64 avatarId, CancelToken cancel)
{
    const TriviewSetListRes res = co_await m_client->get<TriviewSetListRes>(
        kTriviewListPath, oneItem(QStringLiteral("avatar_id"), decimal(avatarId)), std::move(cancel));
    co_return res.list;
}

QCoro::Task<quint64> HTTPVideoService::setDefaultSet(quint64 id, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("id"), jsonId(id)}};
    const TriviewSetDefaultRes res =
        co_await m_client->post<TriviewSetDefaultRes>(kTriviewDefaultPath, body, std::move(cancel));
    // Unlike setDefaultOutfit, the set's own id is enough and no avatar id is sent.
    co_return res.defaultId;
}

QCoro::Task<quint64> HTTPVideoService::deleteSet(quint64 id, CancelToken cancel)
{
    // The id travels in the query of a hand-built DELETE, and the reply carries the default set's
    // id after the deletion.
    const TriviewSetDeleteRes res = co_await m_client->sendRaw<TriviewSetDeleteRes>(deleteSetRequest(id), std::move(cancel));
    co_return res.newDefaultId;
}

QCoro::Task<void> HTTPVideoService::uploadTriview(quint64 avatarId, QString front, QString left, QString right,
                                                  CancelToken cancel)
{
    // The service is not touched after the first suspension.
    APIClient *client = m_client;
    // The photos go one after another, and a failure or cancel throws out of the method at once.
    // If the left photo fails, the front one has already been staged, the right one is not sent
    // and no commit follows. Nothing here withdraws a photo that was staged, and a repeated call
    // starts again from the front.
    co_await stage(client, avatarId, TriviewSlot::Front, front, cancel);
    co_await stage(client, avatarId, TriviewSlot::Left, left, cancel);
    co_await stage(client, avatarId, TriviewSlot::Right, right, cancel);
    co_await commit(client, avatarId, cancel);
}

QCoro::Task<TriviewStageResult> HTTPVideoService::stageTriviewPhoto(quint64 avatarId, TriviewSlot slot, QString file,
                                                                    CancelToken cancel)
{
    // Handles a single slot and doesn't commit; a caller who goes step by step has to call
    // commitTriview once the photos are staged.
    return stage(m_client, avatarId, slot, std::move(file), std::move(cancel));
}

QCoro::Task<TriviewCommitResult> HTTPVideoService::commitTriview(quint64 avatarId, CancelToken cancel)
{
    return commit(m_client, avatarId, std::move(cancel));
}

QCoro::Task<void> HTTPVideoService::uploadVoice(quint64 avatarId, QString file, qint64 durationSec, QString source,
                                                CancelToken cancel)
{
    std::function<APIClient::RawRequest()> build = [avatarId, file, durationSec, source] {
        return voiceRequest(avatarId, file, durationSec, source);
    };
    // Errors from reading the file, from the duration check and from the request all come out of
    // this one co_await. The reply itself is not passed on.
    co_await sendPrepared<VoiceUploadResult>(m_client, std::move(build), std::move(cancel));
}

QCoro::Task<quint64> HTTPVideoService::uploadScene(quint64 tpaId, QString name, QString file, CancelToken cancel)
{
    std::function<APIClient::RawRequest()> build = [tpaId, name, file] { return sceneRequest(tpaId, name, file); };
    // The file work runs off the calling thread, and the reply brings the id of the new scene.
    const SceneUploadResult res = co_await sendPrepared<SceneUploadResult>(m_client, std::move(build), std::move(cancel));
    co_return res.sceneId;
}

QCoro::Task<void> HTTPVideoService::deleteScene(quint64 sceneId, CancelToken cancel)
{
    co_await m_client->sendRaw<SceneDeleteRes>(deleteSceneRequest(sceneId), std::move(cancel));
}

QCoro::Task<QString> HTTPVideoService::renameScene(quint64 sceneId, QString name, CancelToken cancel)
{
    // The scene id is part of the path and not of the body, so it is written as decimal text. The
    // returned name is again the one from the reply.
    const QString path = QStringLiteral("api/v1/video/scene/") + decimal(sceneId) + QStringLiteral("/rename");
    const QJsonObject body{{QStringLiteral("name"), name}};
    const SceneRenameRes res = co_await m_client->post<SceneRenameRes>(path, body, std::move(cancel));
    co_return res.name;
}

APIClient::RawRequest HTTPVideoService::multipartRequest(const QString &path, const QList<MultipartPart> &parts,
                                                         int timeoutSeconds)
{
    const QString boundary = newMultipartBoundary();
    APIClient::RawRequest request;
    request.method = QByteArrayLiteral("POST");
    request.path = path;
    // The body and the content type must use the same boundary, since the receiver splits the body
    // by the value in the header. Both therefore come from the one local string.
    request.body = buildMultipartBody(parts, boundary);
    request.contentType = QByteArrayLiteral("multipart/form-data; boundary=") + boundary.toUtf8();
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

APIClient::RawRequest HTTPVideoService::stageRequest(quint64 avatarId, TriviewSlot slot, const QString &file)
{
    // The limit and the text must agree: photoLimitBytes is 50 * 1024 * 1024 = 52428800 bytes,
    // which the message gives as 50MB. The slot's label opens the message, so the user can see
    // which of the three photos was too large.
    UploadPayload payload = readUploadFile(file, photoLimitBytes, sizeMessage(triviewSlotLabel(slot) + QStringLiteral("超过 "), 50),
                                           kPhotoBounds);
    // The bytes are moved out of the payload to avoid a copy, so payload.data must not be used
    // after this. Name and type are separate members and are not affected by the move.
    const QList<MultipartPart> parts{
        MultipartPart::file(QStringLiteral("file"), payload.filename, payload.mime, std::move(payload.data)),
        MultipartPart::field(QStringLiteral("avatar_id"), decimal(avatarId)),
        MultipartPart::field(QStringLiteral("slot"), triviewSlotText(slot))};
    return multipartRequest(kTriviewStagePath, parts, kStageTimeout);
}

APIClient::RawRequest HTTPVideoService::commitRequest(quint64 avatarId)
{
    APIClient::RawRequest request;
    request.method = QByteArrayLiteral("POST");
    request.path = kTriviewCommitPath;
    // This request bypasses the client's post, so the JSON text and its content type are set by
    // hand. Going raw also lets it carry its own 500 second timeout.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("avatar_id"), jsonId(avatarId)}}).toJson(QJsonDocument::Compact);
    request.contentType = QByteArrayLiteral("application/json");
    request.timeoutSeconds = kCommitTimeout;
    return request;
}

APIClient::RawRequest HTTPVideoService::voiceRequest(quint64 avatarId, const QString &file, qint64 durationSec,
                                                     const QString &source)
{
    // The file is read first: an unreadable file fails with its read error
    // even when the duration is also out of range.
    UploadPayload payload = readUploadFile(file, voiceLimitBytes, sizeMessage(QStringLiteral("音色文件超过 "), 5), std::nullopt);
    // Both ends are allowed: 5 and 15 pass, 4 and 16 are refused.
    if (durationSec < 5 || durationSec > 15)
        throw APIError::business(1000, QStringLiteral("录音时长必须 5-15 秒(火山生视频要求音色 ≤15 秒)"));
    // Anything but the exact text "upload" is sent as "record", including an empty or unknown
    // source.
    const QString sourceType = source == QStringLiteral("upload") ? QStringLiteral("upload") : QStringLiteral("record");
    // The duration sent is capped at 14, so an accepted 15 goes out as 14, while 5 to 14 are sent
    // unchanged. The file's own bytes are not cut to match.
    const QList<MultipartPart> parts{
        MultipartPart::file(QStringLiteral("file"), payload.filename, payload.mime, std::move(payload.data)),
        MultipartPart::field(QStringLiteral("avatar_id"), decimal(avatarId)),
        MultipartPart::field(QStringLiteral("duration_sec"), QString::number(std::min<qint64>(durationSec, 14))),
        MultipartPart::field(QStringLiteral("source_type"), sourceType)};
    return multipartRequest(kVoicePath, parts, kVoiceTimeout);
}

APIClient::RawRequest HTTPVideoService::sceneRequest(quint64 tpaId, const QString &name, const QString &file)
{
    UploadPayload payload = readUploadFile(
        file, photoLimitBytes, sizeMessage(QStringLiteral("场景图过大(>"), 50, QStringLiteral(")")), kSceneBounds);
    // The name field is sent even when it is empty, unlike in outfitRequest.
    const QList<MultipartPart> parts{
        MultipartPart::file(QStringLiteral("file"), payload.filename, payload.mime, std::move(payload.data)),
        MultipartPart::field(QStringLiteral("name"), name),
        MultipartPart::field(QStringLiteral("tpa_id"), decimal(tpaId))};
    return multipartRequest(kSceneUploadPath, parts, kSceneTimeout);
}

APIClient::RawRequest HTTPVideoService::outfitRequest(quint64 avatarId, const QString &file, const QString &name)
{
    UploadPayload payload =
        readUploadFile(file, photoLimitBytes, sizeMessage(QStringLiteral("全身正面照超过 "), 50), kPhotoBounds);
    QList<MultipartPart> parts{
        MultipartPart::file(QStringLiteral("file"), payload.filename, payload.mime, std::move(payload.data)),
        MultipartPart::field(QStringLiteral("avatar_id"), decimal(avatarId))};
    // An empty name leaves the field out altogether, so the receiver sees no name rather than a
    // blank one.
    if (!name.isEmpty())
        parts.append(MultipartPart::field(QStringLiteral("name"), name));
    return multipartRequest(kOutfitPath, parts, kOutfitTimeout);
}

APIClient::RawRequest HTTPVideoService::deleteSceneRequest(quint64 sceneId)
{
    APIClient::RawRequest request;
    request.method = QByteArrayLiteral("DELETE");
    // The scene id is a path segment here, while deleteSetRequest puts its id in the query. Body
    // and content type stay at their defaults.
    request.path = QStringLiteral("api/v1/video/scene/") + decimal(sceneId);
    request.timeoutSeconds = kDeleteTimeout;
    return request;
}

APIClient::RawRequest HTTPVideoService::deleteSetRequest(quint64 id)
{
    APIClient::RawRequest request;
    request.method = QByteArrayLiteral("DELETE");
    request.path = kTriviewPath;
    request.query = oneItem(QStringLiteral("id"), decimal(id));
    request.timeoutSeconds = kDeleteTimeout;
    return request;
}
