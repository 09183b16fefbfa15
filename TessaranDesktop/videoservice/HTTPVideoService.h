/*
 * Offers four service interfaces through one object whose network calls share a single APIClient.
 * The instance methods return QCoro tasks, which start running at the call and report failures
 * when awaited. Their arguments other than the token's default are plain values, because a
 * coroutine may still need them after the caller's own variables are gone. The request builders
 * are static so that they can run on a worker thread without an instance, and they can also be
 * called directly to inspect a request.
 */
#pragma once

#include "client/APIClient.h"
#include "videoservice/Multipart.h"
#include "videoservice/VideoService.h"

// The video back-end over the shared JSON client. Keeps no state. JSON
// requests go through APIClient (headers, reports, the unauthorized rule);
// uploads, the triview commit and the DELETE requests are hand-built raw
// requests (Authorization only, no report, no unauthorized rule). Files are
// read, downscaled and laid out into the multipart body on a worker thread.
class HTTPVideoService final : public VideoService,
                               public AvatarOutfitsServing,
                               public AvatarSetsServing,
                               public AssetsUploading
{
public:
    // Keeps the address of the client and takes no ownership.
    explicit HTTPVideoService(APIClient &client);

    // Limits and bounds of the uploads.
    static constexpr qint64 photoLimitBytes = 52428800;
    // 5 * 1024 * 1024 bytes. The user messages repeat the limits as 5 and 50 megabytes in literal
    // numbers, so a change here needs a change there.
    static constexpr qint64 voiceLimitBytes = 5242880;

    QCoro::Task<GenPrefs> fetchGenPrefs(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    // The items come back in the order of the reply, which need not match tpaIds; match them by
    // their content and not by position.
    QCoro::Task<QList<GenPrefsBatchItem>> fetchGenPrefsBatch(QList<quint64> tpaIds, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> saveGenPrefs(quint64 tpaId, GenPrefs prefs, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> fetchAccountDefaultAvatar(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> setAccountDefaultAvatar(quint64 tpaId, quint64 avatarId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<AvatarItem>> listAvatars(CancelToken cancel = CancelToken()) override;
    // A tpaId of 0 asks for scenes without an account filter.
    QCoro::Task<ScenePage> listScenes(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<RefItem>> listReferenceHistory(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> prepareReferenceFromLink(quint64 tpaId, QString shareLink, CancelToken cancel = CancelToken()) override;
    QCoro::Task<ReferenceStatus> fetchReferenceStatus(quint64 id, CancelToken cancel = CancelToken()) override;
    // Whole units: the received amount divided by 100 and rounded toward zero.
    QCoro::Task<qint64> fetchTokenBalance(CancelToken cancel = CancelToken()) override;
    QCoro::Task<CreateTaskResult> createTask(QJsonObject body, CancelToken cancel = CancelToken()) override;
    // index starts at 1 and size is held within 1 to 50; other values are adjusted silently.
    QCoro::Task<QList<TaskListItem>> listTasks(qint64 index, qint64 size, CancelToken cancel = CancelToken()) override;
    QCoro::Task<TaskListRes> listTasksCounted(qint64 index, qint64 size, CancelToken cancel = CancelToken()) override;
    // Takes the id as text and sends it unparsed, unlike the task methods below, which throw error
    // 1000 on a malformed id.
    QCoro::Task<TaskStatus> fetchTaskStatus(QString taskId, CancelToken cancel = CancelToken()) override;
    // Completes normally only if there were enough tokens; a shortage is thrown as error 4002.
    QCoro::Task<void> regenerateSegment(QString taskId, qint64 segIndex, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> discardSegment(QString taskId, qint64 segIndex, bool discarded, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> compositeTask(QString taskId, CancelToken cancel = CancelToken()) override;
    // Yields the number of refunded tokens from the reply.
    QCoro::Task<qint64> cancelTask(QString taskId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<RerunResult> rerunTask(QString taskId, CancelToken cancel = CancelToken()) override;
    // A batchId of 0 lists tasks without a batch filter.
    QCoro::Task<QList<TaskListItem>> listBatchTasks(qint64 index, qint64 size, quint64 batchId,
                                                    CancelToken cancel = CancelToken()) override;
    // The returned name can differ from the one passed in, so keep the returned one.
    QCoro::Task<BatchNaming> createBatch(QString kind, QString name, QString sourceLabel, qint64 plannedCount,
                                         QList<quint64> tpaIds, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<BatchItem>> listBatches(qint64 index, qint64 size, CancelToken cancel = CancelToken()) override;
    QCoro::Task<BatchNaming> renameBatch(quint64 id, QString name, CancelToken cancel = CancelToken()) override;
    QCoro::Task<AvatarDetail> fetchAvatarDetail(quint64 id, CancelToken cancel = CancelToken()) override;
    QCoro::Task<BenchVideoPage> listBenchVideos(quint64 benchTpaId, QString cursor, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QString> fetchReferencePreview(quint64 tpaId, QString awemeId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> prepareReferenceFromBench(quint64 tpaId, QString awemeId, QString title, QString coverURL,
                                                   CancelToken cancel = CancelToken()) override;

    QCoro::Task<QList<AvatarOutfit>> listOutfits(quint64 avatarId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<AvatarOutfitUploadResult> addOutfit(quint64 avatarId, QString filePath, QString name,
                                                    CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> setDefaultOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) override;
    // Yields the id of the default outfit after the deletion, not the deleted one.
    QCoro::Task<quint64> deleteOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) override;

    QCoro::Task<QList<TriviewSet>> listSets(quint64 avatarId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> setDefaultSet(quint64 id, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> deleteSet(quint64 id, CancelToken cancel = CancelToken()) override;

    // Stages front, left and right in that order and then commits. It is not all-or-nothing:
    // photos staged before a failure are not withdrawn.
    QCoro::Task<void> uploadTriview(quint64 avatarId, QString front, QString left, QString right,
                                    CancelToken cancel = CancelToken()) override;
    // durationSec must be 5 to 15, which is checked after the file has been read. A source other
    // than "upload" counts as a recording.
    QCoro::Task<void> uploadVoice(quint64 avatarId, QString file, qint64 durationSec, QString source,
                                  CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> uploadScene(quint64 tpaId, QString name, QString file, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> deleteScene(quint64 sceneId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QString> renameScene(quint64 sceneId, QString name, CancelToken cancel = CancelToken()) override;

    // The steps of a triview upload.
    QCoro::Task<TriviewStageResult> stageTriviewPhoto(quint64 avatarId, TriviewSlot slot, QString file,
                                                      CancelToken cancel = CancelToken());
    // Meant to follow the staging calls for the same avatar; the class doesn't track which slots
    // have been staged.
    QCoro::Task<TriviewCommitResult> commitTriview(quint64 avatarId, CancelToken cancel = CancelToken());

    // The task id of a body: trimmed, an optional "+", digits only, not 0,
    // within 2^63-1 (a JSON number carries no more). Otherwise
    // APIError::business(1000, "task_id 不是合法数字:" + the text as given).
    static quint64 parseTaskId(const QString &taskId);

    // The raw requests as built (synchronous: they read and prepare files).
    static APIClient::RawRequest stageRequest(quint64 avatarId, TriviewSlot slot, const QString &file);
    // Reads no file, so it can be called on any thread without blocking on disk.
    static APIClient::RawRequest commitRequest(quint64 avatarId);
    static APIClient::RawRequest voiceRequest(quint64 avatarId, const QString &file, qint64 durationSec,
                                              const QString &source);
    static APIClient::RawRequest sceneRequest(quint64 tpaId, const QString &name, const QString &file);
    // An empty name is left out of the request.
    static APIClient::RawRequest outfitRequest(quint64 avatarId, const QString &file, const QString &name);
    static APIClient::RawRequest deleteSceneRequest(quint64 sceneId);
    static APIClient::RawRequest deleteSetRequest(quint64 id);
    // A multipart POST of parts with a fresh boundary.
    static APIClient::RawRequest multipartRequest(const QString &path, const QList<MultipartPart> &parts,
                                                  int timeoutSeconds);

private:
    // Not owned. Running coroutines hold this pointer too, so the client must outlive the service
    // and its unfinished tasks.
    APIClient *m_client;
};
