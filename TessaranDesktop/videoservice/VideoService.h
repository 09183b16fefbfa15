#pragma once

#include "client/CancelToken.h"
#include "videoservice/GenPrefsLedger.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// A reference preparation as the status read reports it.
struct ReferenceStatus
{
    qint64 status = 0; // 1 ready, 2 failed, else preparing
    QString errorMsg;  // "" when the back-end sent none

    bool operator==(const ReferenceStatus &) const = default;
};

// What a task creation asks for: a video of one copy (its id and text) for
// its account, made with the account's generation preferences.
struct CreateTaskRequest
{
    quint64 copyId = 0;
    QString text;
    quint64 tpaId = 0;
    GenPrefs prefs;

    bool operator==(const CreateTaskRequest &) const = default;
};

// The body of a task creation (every key but "batch_id" always present; that
// one only when batchId is not 0). A reference mode of "video" or
// "reference" makes a reference task, any other a scene task. Ids are exact
// JSON integers.
QJsonObject buildCreateTaskBody(const CreateTaskRequest &request, quint64 batchId);

// A batch id with the batch name the back-end stored.
struct BatchNaming
{
    quint64 id = 0;
    QString name;

    bool operator==(const BatchNaming &) const = default;
};

// The video back-end: generation preferences, avatars, scenes, references,
// tasks, segments, batches and the credit balance. Every operation may throw
// APIError and takes a cancellation token last. Paged lists raise index to at
// least 1 and keep size within 1..50; totals are not handed back. Creating or
// rerunning with too few credits is a result; a refused segment regeneration
// is an error with code 4002. Task ids are texts.
class VideoService
{
public:
    virtual ~VideoService() = default;

    // The newest known preferences of each account and the line their saves
    // wait in: every whole-record save goes through GenPrefsLedger::save.
    GenPrefsLedger &prefsLedger() { return m_prefsLedger; }

    virtual QCoro::Task<GenPrefs> fetchGenPrefs(quint64 tpaId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<QList<GenPrefsBatchItem>> fetchGenPrefsBatch(QList<quint64> tpaIds,
                                                                     CancelToken cancel = CancelToken()) = 0;
    // The avatar id of prefs is not sent. Stores save through the ledger
    // (prefsLedger()), never directly.
    virtual QCoro::Task<void> saveGenPrefs(quint64 tpaId, GenPrefs prefs, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<quint64> fetchAccountDefaultAvatar(quint64 tpaId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> setAccountDefaultAvatar(quint64 tpaId, quint64 avatarId,
                                                      CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<QList<AvatarItem>> listAvatars(CancelToken cancel = CancelToken()) = 0;
    // With 0 the request names no account.
    virtual QCoro::Task<ScenePage> listScenes(quint64 tpaId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<QList<RefItem>> listReferenceHistory(quint64 tpaId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<quint64> prepareReferenceFromLink(quint64 tpaId, QString shareLink,
                                                          CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<ReferenceStatus> fetchReferenceStatus(quint64 id, CancelToken cancel = CancelToken()) = 0;
    // Whole credits, truncated toward zero.
    virtual QCoro::Task<qint64> fetchTokenBalance(CancelToken cancel = CancelToken()) = 0;
    // body (buildCreateTaskBody) is sent unchanged.
    virtual QCoro::Task<CreateTaskResult> createTask(QJsonObject body, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<QList<TaskListItem>> listTasks(qint64 index, qint64 size, CancelToken cancel = CancelToken()) = 0;
    // The same page with the number of tasks the back-end announces over all
    // pages (none when it announces none, as this default does).
    virtual QCoro::Task<TaskListRes> listTasksCounted(qint64 index, qint64 size, CancelToken cancel = CancelToken());
    virtual QCoro::Task<TaskStatus> fetchTaskStatus(QString taskId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> regenerateSegment(QString taskId, qint64 segIndex, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> discardSegment(QString taskId, qint64 segIndex, bool discarded,
                                             CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> compositeTask(QString taskId, CancelToken cancel = CancelToken()) = 0;
    // The credits given back.
    virtual QCoro::Task<qint64> cancelTask(QString taskId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<RerunResult> rerunTask(QString taskId, CancelToken cancel = CancelToken()) = 0;
    // With batch id 0 the same request as listTasks.
    virtual QCoro::Task<QList<TaskListItem>> listBatchTasks(qint64 index, qint64 size, quint64 batchId,
                                                            CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<BatchNaming> createBatch(QString kind, QString name, QString sourceLabel, qint64 plannedCount,
                                                 QList<quint64> tpaIds, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<QList<BatchItem>> listBatches(qint64 index, qint64 size, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<BatchNaming> renameBatch(quint64 id, QString name, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<AvatarDetail> fetchAvatarDetail(quint64 id, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<BenchVideoPage> listBenchVideos(quint64 benchTpaId, QString cursor,
                                                        CancelToken cancel = CancelToken()) = 0;
    // A playable address.
    virtual QCoro::Task<QString> fetchReferencePreview(quint64 tpaId, QString awemeId,
                                                       CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<quint64> prepareReferenceFromBench(quint64 tpaId, QString awemeId, QString title,
                                                           QString coverURL, CancelToken cancel = CancelToken()) = 0;

private:
    GenPrefsLedger m_prefsLedger;
};

// The full-body outfit photos of an avatar. Results that are an id are the
// default outfit afterwards.
class AvatarOutfitsServing
{
public:
    virtual ~AvatarOutfitsServing() = default;

    virtual QCoro::Task<QList<AvatarOutfit>> listOutfits(quint64 avatarId, CancelToken cancel = CancelToken()) = 0;
    // filePath: the local photo; an empty name is not sent.
    virtual QCoro::Task<AvatarOutfitUploadResult> addOutfit(quint64 avatarId, QString filePath, QString name,
                                                            CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<quint64> setDefaultOutfit(quint64 avatarId, quint64 outfitId,
                                                  CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<quint64> deleteOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) = 0;
};

// The triview photo sets of an avatar. Results that are an id are the
// default set afterwards.
class AvatarSetsServing
{
public:
    virtual ~AvatarSetsServing() = default;

    virtual QCoro::Task<QList<TriviewSet>> listSets(quint64 avatarId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<quint64> setDefaultSet(quint64 id, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<quint64> deleteSet(quint64 id, CancelToken cancel = CancelToken()) = 0;
};

// Uploads of an avatar's triview photos and voices and of scene images, and
// scene delete and rename. File arguments are local paths.
class AssetsUploading
{
public:
    virtual ~AssetsUploading() = default;

    // Stages front, left, right one after another, then commits; the first
    // failure ends the upload.
    virtual QCoro::Task<void> uploadTriview(quint64 avatarId, QString front, QString left, QString right,
                                            CancelToken cancel = CancelToken()) = 0;
    // source "upload" for a picked file, anything else counts as "record".
    virtual QCoro::Task<void> uploadVoice(quint64 avatarId, QString file, qint64 durationSec, QString source,
                                          CancelToken cancel = CancelToken()) = 0;
    // The id of the new scene.
    virtual QCoro::Task<quint64> uploadScene(quint64 tpaId, QString name, QString file,
                                             CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> deleteScene(quint64 sceneId, CancelToken cancel = CancelToken()) = 0;
    // The name as the back-end stored it.
    virtual QCoro::Task<QString> renameScene(quint64 sceneId, QString name, CancelToken cancel = CancelToken()) = 0;
};
