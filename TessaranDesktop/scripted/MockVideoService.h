#pragma once

#include "client/AsyncQueue.h"
#include "client/Clock.h"
#include "client/DateFormat.h"
#include "videoservice/VideoService.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <type_traits>

class MockCopyUse;
class MockVideoBoard;
class MockVideoMaterials;

// The scripted video back-end of the "-uiTestMockLogin" mode: sample
// avatars, scenes, references, preferences, tasks and batches in memory,
// with timed state changes worked out lazily from due times when a call
// arrives (nothing runs in the background) and the switches that preset
// failures. Each instance has its own freshly seeded state; a task created
// from a copy marks the copy used by it in the ledger it shares with the
// scripted copy history (MockCopyUse).
//
// The board (tasks, segments, batches) and the materials (avatars, scenes)
// are held by helpers of their own (MockVideoBoard, MockVideoMaterials), the
// sample content is MockVideoSamples'.
//
// Calls are serialised: a call sleeps its scripted delay (only the list
// calls and, with "-uiTestSlowPrefs", the preference reads) on the caller's
// token before its turn, then runs a body that does not suspend. Every call
// suspends at least once.
class MockVideoService final : public VideoService,
                               public AvatarOutfitsServing,
                               public AvatarSetsServing,
                               public AssetsUploading,
                               public std::enable_shared_from_this<MockVideoService>
{
public:
    // The switches of the scripted mode, read once per process.
    struct Options
    {
        qint64 delayMs = 0;                       // "-uiTestMockDelayMs": list calls sleep this long
        bool compositeFail = false;               // "-uiTestCompositeFail": every composite ends failed
        bool rerunUnavailable = false;            // "-uiTestRerunUnavailable": rerun answers HTTP 404
        bool lostAnswers = false;                 // "-uiTestLostAnswers": see ChargedCall
        std::optional<qint64> slowPrefsDelayMs;   // "-uiTestSlowPrefs" (with "-uiTestMockLogin"): 700 ms
        std::optional<qint64> insufficientAfter;  // creations from this count on are refused (never set by a switch)
        Clock *clock = nullptr; // required: the owner's clock
        // The copies tasks were made from; none: the one of the services alive (MockCopyUse::shared()).
        std::shared_ptr<MockCopyUse> copyUse;

        static Options fromProcess();
        // The defaults on clock.
        static Options on(Clock *clock)
        {
            Options options;
            options.clock = clock;
            return options;
        }
    };

    static constexpr qint64 slowPrefsMs = 700;

    // The charged requests, each counted on its own under "-uiTestLostAnswers":
    // the first of a kind and every third after it (the 1st, 4th, 7th …) lose
    // their answer as a dropped connection does (the network error "Connection
    // closed"); of those, every other one is carried out before its answer is
    // lost (the 4th, 10th …), the others not at all. A carried-out call that
    // is refused answers its refusal.
    enum class ChargedCall { Create, Rerun, Regenerate, Composite };

    // One scripted segment (fields in the back-end's order).
    struct MockSegState
    {
        qint64 segIndex = 0;
        QString status;
        qint64 durationSec = 0;
        QString outputURL;
        QString thumbnailURL;
        QString prompt;
        QString errorMsg;
        qint64 regenCount = 0;
        qint64 retryCount = 0;
        bool discarded = false;
        std::optional<QDateTime> regenDueAt;
    };

    // One scripted board task.
    struct MockTaskState
    {
        quint64 id = 0;
        QString taskId;
        QString title;
        QString status;
        QString scriptText;
        qint64 estimatedSeconds = 0;
        qint64 costPreCharged = 0;
        qint64 costSettled = 0;
        qint64 costRegenerateTotal = 0;
        qint64 actualSeconds = 0;
        QString compositeURL;
        QString thumbnailURL;
        QString errorMsg;
        qint64 refundedTokens = 0;
        qint64 queuePos = 0;
        qint64 queueETASeconds = 0;
        QString settlePendingUntil;
        QDateTime createdAt;
        QList<MockSegState> segs;
        std::optional<QDateTime> compositeDueAt;
        bool compositeWillFail = false;
        std::optional<QString> avatar;
        quint64 tpaId = 0;
        QString nickname;
        quint64 batchId = 0;
        quint64 oralTextId = 0;
        quint64 rerunTaskId = 0;
    };

    // One scripted digital human.
    struct MockAvatarState
    {
        quint64 id = 0;
        QString name;
        qint64 status = 0;
        bool isDefault = false;
        QString faceURL;
        QString defaultFaceURL;
        QString voiceURL;
        QString triviewURL;
        QString triviewAssetId;
        QString fullbodyURL;
        QList<AvatarOutfit> outfits;
        QString createdAt;
        QList<AvatarFaceAsset> faces;
        QList<AvatarVoiceAsset> voices;
        QList<TriviewSet> triviews; // newest first
        QList<TriviewSlot> staged;  // slots staged since the last commit
        QString volcGroupId;        // empty: liveness check not done

        // A default face with an asset id, else a face URL, else a triview asset.
        bool hasFace() const;
    };

    // Makes an instance with fresh sample state.
    static std::shared_ptr<MockVideoService> create(Options options);
    ~MockVideoService() override;

    // VideoService
    QCoro::Task<GenPrefs> fetchGenPrefs(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<GenPrefsBatchItem>> fetchGenPrefsBatch(QList<quint64> tpaIds, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> saveGenPrefs(quint64 tpaId, GenPrefs prefs, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> fetchAccountDefaultAvatar(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> setAccountDefaultAvatar(quint64 tpaId, quint64 avatarId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<AvatarItem>> listAvatars(CancelToken cancel = CancelToken()) override;
    QCoro::Task<ScenePage> listScenes(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<RefItem>> listReferenceHistory(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> prepareReferenceFromLink(quint64 tpaId, QString shareLink, CancelToken cancel = CancelToken()) override;
    QCoro::Task<ReferenceStatus> fetchReferenceStatus(quint64 id, CancelToken cancel = CancelToken()) override;
    QCoro::Task<qint64> fetchTokenBalance(CancelToken cancel = CancelToken()) override;
    QCoro::Task<CreateTaskResult> createTask(QJsonObject body, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<TaskListItem>> listTasks(qint64 index, qint64 size, CancelToken cancel = CancelToken()) override;
    QCoro::Task<TaskStatus> fetchTaskStatus(QString taskId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> regenerateSegment(QString taskId, qint64 segIndex, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> discardSegment(QString taskId, qint64 segIndex, bool discarded, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> compositeTask(QString taskId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<qint64> cancelTask(QString taskId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<RerunResult> rerunTask(QString taskId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<TaskListItem>> listBatchTasks(qint64 index, qint64 size, quint64 batchId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<BatchNaming> createBatch(QString kind, QString name, QString sourceLabel, qint64 plannedCount,
                                        QList<quint64> tpaIds, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<BatchItem>> listBatches(qint64 index, qint64 size, CancelToken cancel = CancelToken()) override;
    QCoro::Task<BatchNaming> renameBatch(quint64 id, QString name, CancelToken cancel = CancelToken()) override;
    QCoro::Task<AvatarDetail> fetchAvatarDetail(quint64 id, CancelToken cancel = CancelToken()) override;
    QCoro::Task<BenchVideoPage> listBenchVideos(quint64 benchTpaId, QString cursor, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QString> fetchReferencePreview(quint64 tpaId, QString awemeId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> prepareReferenceFromBench(quint64 tpaId, QString awemeId, QString title, QString coverURL,
                                                   CancelToken cancel = CancelToken()) override;

    // AvatarOutfitsServing
    QCoro::Task<QList<AvatarOutfit>> listOutfits(quint64 avatarId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<AvatarOutfitUploadResult> addOutfit(quint64 avatarId, QString file, QString name, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> setDefaultOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> deleteOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) override;

    // AvatarSetsServing
    QCoro::Task<QList<TriviewSet>> listSets(quint64 avatarId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> setDefaultSet(quint64 id, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> deleteSet(quint64 id, CancelToken cancel = CancelToken()) override;

    // AssetsUploading
    QCoro::Task<void> uploadTriview(quint64 avatarId, QString front, QString left, QString right, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> uploadVoice(quint64 avatarId, QString file, qint64 durationSec, QString source, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> uploadScene(quint64 tpaId, QString name, QString file, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> deleteScene(quint64 sceneId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QString> renameScene(quint64 sceneId, QString name, CancelToken cancel = CancelToken()) override;

    // The two steps of a triview upload, each one turn: stage a slot (answers
    // its text), then commit the staged front, left and right as a new set.
    QCoro::Task<QString> stageTriviewSlot(quint64 avatarId, TriviewSlot slot, CancelToken cancel = CancelToken());
    QCoro::Task<TriviewCommitResult> commitTriview(quint64 avatarId, CancelToken cancel = CancelToken());

    // Sample content (MockVideoSamples); times are worked out from now.
    static QList<MockTaskState> makeSampleBoardTasks(const QDateTime &now);
    static QList<MockSegState> makeSampleSegments(const QString &taskId, const QList<qint64> &durations);
    static QString makeSegmentPrompt(const QString &preamble, const QString &shot, const QString &link,
                                     const QString &emotion, const QString &action, const QString &line);
    static QString makeTaskTitle(const QString &text);
    static const QStringList &sampleSegmentLines();
    static const QString &sceneMaterialPreamble();
    static const QString &referenceVideoPreamble();
    static QList<BatchItem> makeSampleBatches(const QDateTime &now);
    static QList<MockAvatarState> makeSampleAvatars(const QDateTime &now);
    static MockAvatarState makeSampleAvatar(quint64 id, const QString &name, bool isDefault, int daysAgo, const QDateTime &now);
    static QList<SceneItem> makeSampleScenes();
    static const QList<RefItem> &sampleReferenceHistory();
    static const QList<SceneItem> &presetScenes();
    static const QHash<quint64, QList<BenchVideoItem>> &sampleBenchVideos();
    // An https address on the sample media host.
    static QString sampleMediaURL(const QString &path);

    // "M·D label 等n个号" at time in the local zone ("视频批次" without a label).
    static QString makeBatchName(const QDateTime &time, const QString &label, qint64 count);
    // A request-body number given as any JSON kind; 0 when unreadable.
    static qint64 parseLooseInt(const QJsonValue &value);

    // Read-only views of the state, for tests.
    const QList<MockTaskState> &boardTasks() const;
    const QList<MockAvatarState> &mockAvatars() const;
    const QList<SceneItem> &userScenes() const;
    const QList<BatchItem> &mockBatches() const;
    const Options &options() const { return m_options; }
    // Replace the avatars or the user scenes, so that tests can reach states
    // no call leads to.
    void setMockAvatars(QList<MockAvatarState> avatars);
    void setUserScenes(QList<SceneItem> scenes);

private:
    friend class MockVideoBoard;
    friend class MockVideoMaterials;

    explicit MockVideoService(Options options);

    QDateTime now() const;
    // A business refusal of this back-end.
    [[noreturn]] static void refuse(qint64 code, const QString &msg);

    // The turn of a call without a scripted delay.
    QCoro::Task<Limiter::Permit> turn();
    // Runs `body` on its turn and answers what it returns; the service lives
    // until then.
    template<class Body>
    QCoro::Task<std::invoke_result_t<Body &>> inTurn(Body body);
    // `body` as a charged call of kind: under "-uiTestLostAnswers" it may
    // lose its answer (see ChargedCall), decided in its turn.
    template<class Body>
    auto charged(ChargedCall kind, Body body);
    // What becomes of the next charged call of kind.
    enum class Fate { Answered, LostUnmade, LostMade };
    Fate nextFate(ChargedCall kind);
    [[noreturn]] static void loseAnswer();
    // The scripted delay of the list calls, then the turn; cancelled before
    // or during either throws the cancellation outcome.
    QCoro::Task<Limiter::Permit> delayedTurn(CancelToken cancel);
    // The "-uiTestSlowPrefs" wait (cut short by a cancellation), then the turn.
    QCoro::Task<Limiter::Permit> slowPrefsTurn(CancelToken cancel);

    // Preferences, references and task creation.
    GenPrefs prefsOf(quint64 tpaId) const;
    QList<GenPrefsBatchItem> prefsBatch(const QList<quint64> &tpaIds) const;
    void storePrefs(quint64 tpaId, const GenPrefs &prefs);
    void storeDefaultAvatar(quint64 tpaId, quint64 avatarId);
    QList<AvatarItem> avatarItems() const;
    ScenePage scenePage(quint64 tpaId);
    quint64 startPreparation(const QString &shareLink, const std::optional<QString> &benchAwemeId);
    ReferenceStatus referenceStatus(quint64 id) const;
    QString referencePreview(quint64 tpaId, const QString &awemeId) const;
    BenchVideoPage benchVideoPage(quint64 benchTpaId) const;
    CreateTaskResult createTaskBody(const QJsonObject &body);

    Options m_options;

    // Preferences, references and task creation.
    QHash<quint64, GenPrefs> m_prefs;
    QHash<quint64, QDateTime> m_prepared;
    QHash<quint64, QString> m_preparedFailures;
    QHash<quint64, QString> m_benchPrepared;
    quint64 m_nextRefId = 9100;
    qint64 m_createSeq = 0;
    qint64 m_prepareDelayMs = 1000;
    std::optional<qint64> m_insufficientAfter;
    std::shared_ptr<MockCopyUse> m_copyUse;
    std::array<qint64, 4> m_chargedCalls{}; // by ChargedCall

    // The board and the materials.
    std::unique_ptr<MockVideoBoard> m_board;
    std::unique_ptr<MockVideoMaterials> m_materials;

    AsyncQueue m_queue;
};

// The one formatter of the scripted video back-end's time texts:
// "yyyy-MM-dd HH:mm:ss", C locale, local time zone.
const DateFormatter &mockTimestampFormatter();

// The local moment at hour:minute:00 on the day days after now's local date.
// A clock time that does not exist that day (a daylight-saving gap) moves
// forward to the first moment after the gap; a clock time that occurs twice
// gives its first occurrence.
QDateTime mockSampleTime(const QDateTime &now, int days, int hour, int minute);
