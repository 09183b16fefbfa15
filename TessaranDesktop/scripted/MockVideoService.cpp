/*
 * Answers video calls from memory with scripted sample data, delays and failures. A typical call
 * copies its arguments into a small body, waits for its turn on the one queue of the instance and
 * runs the body there. Board and material work goes on to two helpers built on this service, while
 * preferences, reference preparation and task creation are handled here. Instances must come from
 * create(), because calls that touch state keep the service alive through shared_from_this().
 * Requests wrapped by charged() may lose their answer before or after the body has run.
 */
#include "scripted/MockVideoService.h"

#include "client/APIError.h"
#include "client/Graphemes.h"
#include "client/Json.h"
#include "client/LaunchArgs.h"
#include "scripted/MockCopyUse.h"
#include "scripted/MockVideoBoard.h"
#include "scripted/MockVideoMaterials.h"
#include "scripted/MockVideoSamples.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

// The static flags are evaluated on the first call and kept for the process. The clock stays null
// here, so the owner has to set it before handing the options to create().
MockVideoService::Options MockVideoService::Options::fromProcess()
{
    static const bool compositeFail = hasLaunchFlag(QStringLiteral("-uiTestCompositeFail"));
    static const bool rerunUnavailable = hasLaunchFlag(QStringLiteral("-uiTestRerunUnavailable"));
    static const bool lostAnswers = hasLaunchFlag(QStringLiteral("-uiTestLostAnswers"));
    // The slow preference reads need both the mock login run and their own flag; either one alone
    // leaves slowPrefsDelayMs unset.
    static const bool slowPrefs = isMockLoginRun() && hasLaunchFlag(QStringLiteral("-uiTestSlowPrefs"));
    Options options;
    options.delayMs = mockDelayMs();
    options.compositeFail = compositeFail;
    options.rerunUnavailable = rerunUnavailable;
    options.lostAnswers = lostAnswers;
    if (slowPrefs)
        options.slowPrefsDelayMs = slowPrefsMs;
    return options;
}

std::shared_ptr<MockVideoService> MockVideoService::create(Options options)
{
    // The constructor is private, which std::make_shared could not reach. Ownership by a
    // shared_ptr is also what makes shared_from_this() work in the calls.
    return std::shared_ptr<MockVideoService>(new MockVideoService(std::move(options)));
}

// The comma expression passes the clock to Clock::required before the options are moved away.
// Later initialisers read m_options, not the moved-from parameter, which relies on m_options being
// declared first in the class. A negative delay becomes 0.
MockVideoService::MockVideoService(Options options)
    : m_options((Clock::required(options.clock, "MockVideoService"), std::move(options)))
    , m_insufficientAfter(m_options.insufficientAfter)
    , m_copyUse(m_options.copyUse ? m_options.copyUse : MockCopyUse::shared())
    , m_queue(std::max<qint64>(0, m_options.delayMs), m_options.clock)
{
    // One creation moment is shared by the board and the materials, so both work out their sample
    // times from the same instant.
    const QDateTime created = now();
    auto seed = [this](quint64 tpaId, quint64 avatarId, quint64 faceId, quint64 voiceId, const QString &refMode,
                       quint64 refAssetId, quint64 sceneId, const QString &sceneType) {
        GenPrefs prefs;
        prefs.avatarId = avatarId;
        prefs.faceAssetId = faceId;
        prefs.voiceAssetId = voiceId;
        prefs.refMode = refMode;
        prefs.refAssetId = refAssetId;
        prefs.sceneId = sceneId;
        prefs.sceneType = sceneType;
        m_prefs.insert(tpaId, prefs);
    };
    // Accounts 1 to 3 start with an entry: one in video mode, one with a preset scene and one
    // without a reference mode. Other accounts read as a default GenPrefs until something is
    // stored for them.
    seed(1, 11, 101, 201, QStringLiteral("video"), 9001, 0, QString());
    seed(2, 12, 102, 202, QStringLiteral("scene"), 0, 5001, QStringLiteral("preset"));
    seed(3, 13, 103, 203, QString(), 0, 0, QString());

    // The helpers receive the service while its constructor is still running. The other members
    // exist by now, but no shared_ptr owns the object yet, so shared_from_this() would throw if a
    // helper's constructor reached it.
    m_board = std::make_unique<MockVideoBoard>(*this, created);
    m_materials = std::make_unique<MockVideoMaterials>(*this, created);
}

// Defined here because the header only forward-declares the two helpers, and destroying their
// unique_ptr needs the complete types.
MockVideoService::~MockVideoService() = default;

bool MockVideoService::MockAvatarState::hasFace() const
{
    // The search stops at the first default face. If that one has no asset id, the answer is not
    // yet false: the face URL and the triview asset below still count.
    const auto defaultFace = std::find_if(faces.cbegin(), faces.cend(), [](const AvatarFaceAsset &f) { return f.isDefault; });
    if (defaultFace != faces.cend() && !defaultFace->assetId.isEmpty())
        return true;
    return !faceURL.isEmpty() || !triviewAssetId.isEmpty();
}

// The four views hand out references to live state and take no turn, so the contents may change
// with the next call that runs.
const QList<MockVideoService::MockTaskState> &MockVideoService::boardTasks() const
{
    return m_board->tasks();
}

const QList<MockVideoService::MockAvatarState> &MockVideoService::mockAvatars() const
{
    return m_materials->avatars();
}

const QList<SceneItem> &MockVideoService::userScenes() const
{
    return m_materials->scenes();
}

const QList<BatchItem> &MockVideoService::mockBatches() const
{
    return m_board->batches();
}

void MockVideoService::setMockAvatars(QList<MockAvatarState> avatars)
{
    // Replaces the state at once, outside the queue. Bodies do not suspend, so on the service's
    // own thread this cannot land in the middle of one.
    m_materials->setAvatars(std::move(avatars));
}

void MockVideoService::setUserScenes(QList<SceneItem> scenes)
{
    m_materials->setScenes(std::move(scenes));
}

QDateTime MockVideoService::now() const
{
    // The time comes from the owner's clock, not the system, so due times follow whatever that
    // clock says.
    return m_options.clock->now();
}

void MockVideoService::refuse(qint64 code, const QString &msg)
{
    throw APIError::business(code, msg);
}

// Turns ------------------------------------------------------------------

QCoro::Task<Limiter::Permit> MockVideoService::turn()
{
    // The returned permit holds the turn until it is destroyed, so callers keep it in a local
    // variable while they work on the state.
    co_return co_await m_queue.enter();
}

// The sleep comes before the queue is entered, so a delayed list call does not hold up others. The
// token goes to both steps, so a cancellation can end either.
QCoro::Task<Limiter::Permit> MockVideoService::delayedTurn(CancelToken cancel)
{
    co_await m_queue.delay(cancel);
    co_return co_await m_queue.enter(cancel);
}

QCoro::Task<Limiter::Permit> MockVideoService::slowPrefsTurn(CancelToken cancel)
{
    // A cancellation ends the wait early; the read still answers.
    if (m_options.slowPrefsDelayMs)
        co_await sleepFor(*m_options.slowPrefsDelayMs, cancel, m_options.clock);
    // The token is left out here, unlike in delayedTurn: a cancelled preference read still waits
    // for its turn and answers.
    co_return co_await m_queue.enter();
}

// The public methods that use this are not coroutines themselves: their parameters are gone once
// they return. The body is therefore taken by value into the coroutine frame, and its lambda must
// capture arguments by copy.
template<class Body>
QCoro::Task<std::invoke_result_t<Body &>> MockVideoService::inTurn(Body body)
{
    // Keeps the service alive for the raw this inside the body. It is declared before the permit,
    // so the permit is released first, while the service and its queue still exist.
    const auto self = shared_from_this();
    const auto permit = co_await turn();
    // An exception from the body, such as a refusal, reaches the awaiting caller, and unwinding
    // releases the turn as well.
    co_return body();
}

// Each kind has its own counter, indexed by the enumerator's value, so m_chargedCalls must have as
// many places as ChargedCall has kinds. Without the switch the counters stay untouched.
MockVideoService::Fate MockVideoService::nextFate(ChargedCall kind)
{
    if (!m_options.lostAnswers)
        return Fate::Answered;
    // n is the number of earlier calls of this kind, so the first call sees 0.
    const qint64 n = m_chargedCalls.at(size_t(kind))++;
    if (n % 3 != 0)
        return Fate::Answered;
    // Only n = 0, 3, 6, 9 and so on get here. n = 0 gives 0 / 3 = 0, even, so the call is not
    // made; n = 3 gives 1, odd, so it is made and then loses its answer; n = 6 is not made again.
    return (n / 3) % 2 == 0 ? Fate::LostUnmade : Fate::LostMade;
}

void MockVideoService::loseAnswer()
{
    // Thrown as a network error rather than a business one, so the caller cannot tell whether the
    // request was carried out.
    throw APIError::network(QStringLiteral("Connection closed"), QNetworkReply::RemoteHostClosedError);
}

template<class Body>
auto MockVideoService::charged(ChargedCall kind, Body body)
{
    // The fate is drawn inside the returned lambda, so calls are counted in the order they get
    // their turn, not the order they were issued. The lambda is mutable because the body is
    // invoked as a non-const object.
    return [this, kind, body = std::move(body)]() mutable {
        const Fate fate = nextFate(kind);
        if (fate == Fate::LostUnmade)
            loseAnswer();
        // A void result cannot be held in a variable while the fate is checked, hence the two
        // branches. In both, a refusal thrown by the body leaves before loseAnswer() is reached.
        if constexpr (std::is_void_v<std::invoke_result_t<Body &>>) {
            body();
            if (fate == Fate::LostMade)
                loseAnswer();
        } else {
            auto answer = body();
            if (fate == Fate::LostMade)
                loseAnswer();
            return answer;
        }
    };
}

// VideoService -----------------------------------------------------------

QCoro::Task<GenPrefs> MockVideoService::fetchGenPrefs(quint64 tpaId, CancelToken cancel)
{
    // Taken before the first wait, because the service could otherwise be destroyed during the
    // slow read.
    const auto self = shared_from_this();
    const auto permit = co_await slowPrefsTurn(cancel);
    co_return prefsOf(tpaId);
}

QCoro::Task<QList<GenPrefsBatchItem>> MockVideoService::fetchGenPrefsBatch(QList<quint64> tpaIds, CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto permit = co_await slowPrefsTurn(cancel);
    co_return prefsBatch(tpaIds);
}

QCoro::Task<void> MockVideoService::saveGenPrefs(quint64 tpaId, GenPrefs prefs, CancelToken)
{
    return inTurn([this, tpaId, prefs] { storePrefs(tpaId, prefs); });
}

QCoro::Task<quint64> MockVideoService::fetchAccountDefaultAvatar(quint64 tpaId, CancelToken)
{
    // The default avatar has no store of its own; it is the avatarId of the account's preference
    // entry.
    return inTurn([this, tpaId] { return prefsOf(tpaId).avatarId; });
}

QCoro::Task<void> MockVideoService::setAccountDefaultAvatar(quint64 tpaId, quint64 avatarId, CancelToken)
{
    return inTurn([this, tpaId, avatarId] { storeDefaultAvatar(tpaId, avatarId); });
}

QCoro::Task<QList<AvatarItem>> MockVideoService::listAvatars(CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto permit = co_await delayedTurn(cancel);
    co_return avatarItems();
}

QCoro::Task<ScenePage> MockVideoService::listScenes(quint64 tpaId, CancelToken)
{
    return inTurn([this, tpaId] { return scenePage(tpaId); });
}

QCoro::Task<QList<RefItem>> MockVideoService::listReferenceHistory(quint64, CancelToken cancel)
{
    // Reads no state, so it takes no turn; it still suspends at least once.
    const auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    co_await yieldToEventLoop();
    co_return MockVideoSamples::sampleReferenceHistory();
}

QCoro::Task<quint64> MockVideoService::prepareReferenceFromLink(quint64, QString shareLink, CancelToken)
{
    return inTurn([this, shareLink] { return startPreparation(shareLink, std::nullopt); });
}

QCoro::Task<ReferenceStatus> MockVideoService::fetchReferenceStatus(quint64 id, CancelToken)
{
    return inTurn([this, id] { return referenceStatus(id); });
}

QCoro::Task<qint64> MockVideoService::fetchTokenBalance(CancelToken)
{
    co_await yieldToEventLoop();
    // A fixed balance: creating or rerunning tasks does not lower it. Nothing of the instance is
    // read, so no turn and no self reference are needed.
    co_return 5000;
}

QCoro::Task<CreateTaskResult> MockVideoService::createTask(QJsonObject body, CancelToken)
{
    // With lost answers on and no refusals, the first creation fails without using a number, the
    // second and third return mock-task-1 and mock-task-2, and the fourth makes mock-task-3 but
    // its caller sees only the connection error.
    return inTurn(charged(ChargedCall::Create, [this, body] { return createTaskBody(body); }));
}

QCoro::Task<QList<TaskListItem>> MockVideoService::listTasks(qint64 index, qint64 size, CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto permit = co_await delayedTurn(cancel);
    co_return m_board->taskPage(index, size, 0);
}

QCoro::Task<TaskStatus> MockVideoService::fetchTaskStatus(QString taskId, CancelToken)
{
    return inTurn([this, taskId] { return m_board->taskStatusBody(taskId); });
}

QCoro::Task<void> MockVideoService::regenerateSegment(QString taskId, qint64 segIndex, CancelToken)
{
    return inTurn(charged(ChargedCall::Regenerate, [this, taskId, segIndex] { m_board->regenerateBody(taskId, segIndex); }));
}

QCoro::Task<void> MockVideoService::discardSegment(QString taskId, qint64 segIndex, bool discarded, CancelToken)
{
    return inTurn([this, taskId, segIndex, discarded] { m_board->discardBody(taskId, segIndex, discarded); });
}

QCoro::Task<void> MockVideoService::compositeTask(QString taskId, CancelToken)
{
    return inTurn(charged(ChargedCall::Composite, [this, taskId] { m_board->compositeBody(taskId); }));
}

QCoro::Task<qint64> MockVideoService::cancelTask(QString taskId, CancelToken)
{
    return inTurn([this, taskId] { return m_board->cancelBody(taskId); });
}

QCoro::Task<RerunResult> MockVideoService::rerunTask(QString taskId, CancelToken)
{
    return inTurn(charged(ChargedCall::Rerun, [this, taskId] { return m_board->rerunBody(taskId); }));
}

QCoro::Task<QList<TaskListItem>> MockVideoService::listBatchTasks(qint64 index, qint64 size, quint64 batchId,
                                                                  CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto permit = co_await delayedTurn(cancel);
    co_return m_board->taskPage(index, size, batchId);
}

QCoro::Task<BatchNaming> MockVideoService::createBatch(QString kind, QString name, QString sourceLabel,
                                                       qint64 plannedCount, QList<quint64> tpaIds, CancelToken)
{
    return inTurn([this, kind, name, sourceLabel, plannedCount, tpaIds] {
        return m_board->createBatchBody(kind, name, sourceLabel, plannedCount, tpaIds);
    });
}

QCoro::Task<QList<BatchItem>> MockVideoService::listBatches(qint64 index, qint64 size, CancelToken)
{
    return inTurn([this, index, size] { return m_board->batchPage(index, size); });
}

QCoro::Task<BatchNaming> MockVideoService::renameBatch(quint64 id, QString name, CancelToken)
{
    return inTurn([this, id, name] { return m_board->renameBatchBody(id, name); });
}

QCoro::Task<AvatarDetail> MockVideoService::fetchAvatarDetail(quint64 id, CancelToken)
{
    return inTurn([this, id] { return m_materials->avatarDetail(id); });
}

QCoro::Task<BenchVideoPage> MockVideoService::listBenchVideos(quint64 benchTpaId, QString, CancelToken)
{
    return inTurn([this, benchTpaId] { return benchVideoPage(benchTpaId); });
}

QCoro::Task<QString> MockVideoService::fetchReferencePreview(quint64 tpaId, QString awemeId, CancelToken)
{
    return inTurn([this, tpaId, awemeId] { return referencePreview(tpaId, awemeId); });
}

QCoro::Task<quint64> MockVideoService::prepareReferenceFromBench(quint64, QString awemeId, QString, QString, CancelToken)
{
    return inTurn([this, awemeId] { return startPreparation(QString(), awemeId); });
}

// AvatarOutfitsServing ---------------------------------------------------

QCoro::Task<QList<AvatarOutfit>> MockVideoService::listOutfits(quint64 avatarId, CancelToken)
{
    return inTurn([this, avatarId] { return m_materials->outfits(avatarId); });
}

QCoro::Task<AvatarOutfitUploadResult> MockVideoService::addOutfit(quint64 avatarId, QString, QString name, CancelToken)
{
    return inTurn([this, avatarId, name] { return m_materials->addOutfitBody(avatarId, name); });
}

QCoro::Task<quint64> MockVideoService::setDefaultOutfit(quint64 avatarId, quint64 outfitId, CancelToken)
{
    return inTurn([this, avatarId, outfitId] { return m_materials->setDefaultOutfitBody(avatarId, outfitId); });
}

QCoro::Task<quint64> MockVideoService::deleteOutfit(quint64 avatarId, quint64 outfitId, CancelToken)
{
    return inTurn([this, avatarId, outfitId] { return m_materials->deleteOutfitBody(avatarId, outfitId); });
}

// AvatarSetsServing ------------------------------------------------------

QCoro::Task<QList<TriviewSet>> MockVideoService::listSets(quint64 avatarId, CancelToken)
{
    return inTurn([this, avatarId] { return m_materials->triviewSets(avatarId); });
}

QCoro::Task<quint64> MockVideoService::setDefaultSet(quint64 id, CancelToken)
{
    return inTurn([this, id] { return m_materials->setDefaultTriviewSetBody(id); });
}

QCoro::Task<quint64> MockVideoService::deleteSet(quint64 id, CancelToken)
{
    return inTurn([this, id] { return m_materials->deleteTriviewSetBody(id); });
}

// AssetsUploading --------------------------------------------------------

QCoro::Task<void> MockVideoService::uploadTriview(quint64 avatarId, QString, QString, QString, CancelToken)
{
    // Four turns: other calls may run between the stages and the commit.
    const auto self = shared_from_this();
    // No permit is held here: each stage and the commit wait for a turn of their own, and holding
    // one across them would leave them waiting forever. A stage that throws ends the upload before
    // the commit.
    for (const TriviewSlot slot : allTriviewSlots())
        co_await stageTriviewSlot(avatarId, slot);
    co_await commitTriview(avatarId); // the richer answer is not handed on
}

QCoro::Task<QString> MockVideoService::stageTriviewSlot(quint64 avatarId, TriviewSlot slot, CancelToken)
{
    return inTurn([this, avatarId, slot] { return m_materials->stageTriviewSlotBody(avatarId, slot); });
}

QCoro::Task<TriviewCommitResult> MockVideoService::commitTriview(quint64 avatarId, CancelToken)
{
    return inTurn([this, avatarId] { return m_materials->commitTriviewBody(avatarId); });
}

QCoro::Task<void> MockVideoService::uploadVoice(quint64 avatarId, QString, qint64 durationSec, QString, CancelToken)
{
    // The richer answer is not handed on.
    return inTurn([this, avatarId, durationSec] { m_materials->uploadVoiceBody(avatarId, durationSec); });
}

QCoro::Task<quint64> MockVideoService::uploadScene(quint64 tpaId, QString name, QString, CancelToken)
{
    return inTurn([this, tpaId, name] { return m_materials->uploadSceneBody(tpaId, name).sceneId; });
}

QCoro::Task<void> MockVideoService::deleteScene(quint64 sceneId, CancelToken)
{
    // The new default is not handed on.
    return inTurn([this, sceneId] { m_materials->deleteSceneBody(sceneId); });
}

QCoro::Task<QString> MockVideoService::renameScene(quint64 sceneId, QString name, CancelToken)
{
    return inTurn([this, sceneId, name] { return m_materials->renameSceneBody(sceneId, name); });
}

// Preferences, references and task creation ----------------------------------

GenPrefs MockVideoService::prefsOf(quint64 tpaId) const
{
    // A missing account answers default preferences without an entry being added, which storePrefs
    // relies on to tell a first save from a later one.
    return m_prefs.value(tpaId, GenPrefs());
}

// Answers in the order of first appearance, skipping zero ids and repeats: 3, 0, 1, 3 gives items
// for 3 and 1. An account without an entry still gets an item, filled with defaults.
QList<GenPrefsBatchItem> MockVideoService::prefsBatch(const QList<quint64> &tpaIds) const
{
    QList<GenPrefsBatchItem> items;
    QSet<quint64> seen;
    for (const quint64 tpaId : tpaIds) {
        if (tpaId == 0 || seen.contains(tpaId))
            continue;
        seen.insert(tpaId);
        const GenPrefs prefs = prefsOf(tpaId);
        GenPrefsBatchItem item;
        item.tpaId = tpaId;
        item.avatarId = prefs.avatarId;
        item.faceAssetId = prefs.faceAssetId;
        item.voiceAssetId = prefs.voiceAssetId;
        item.refMode = prefs.refMode;
        item.refAssetId = prefs.refAssetId;
        item.sceneId = prefs.sceneId;
        item.sceneType = prefs.sceneType;
        // No fallback is applied: the effective avatar equals the stored one.
        item.effectiveAvatarId = prefs.avatarId;
        items.append(item);
    }
    return items;
}

// For example, account 1 is seeded with avatar 11: saving preferences that name avatar 12 keeps 11
// and replaces the other fields. An account without an entry takes avatar 12 from its first save.
void MockVideoService::storePrefs(quint64 tpaId, const GenPrefs &prefs)
{
    // The default avatar changes only through setAccountDefaultAvatar once
    // the account has an entry.
    GenPrefs stored = prefs;
    const auto existing = m_prefs.constFind(tpaId);
    if (existing != m_prefs.constEnd())
        stored.avatarId = existing->avatarId;
    // The insert comes after the last use of the iterator, since inserting into a QHash may
    // invalidate it.
    m_prefs.insert(tpaId, stored);
}

// Changes the avatar alone and keeps the other preferences. For an unknown account this creates
// the entry, after which storePrefs can no longer change its avatar.
void MockVideoService::storeDefaultAvatar(quint64 tpaId, quint64 avatarId)
{
    GenPrefs prefs = prefsOf(tpaId);
    prefs.avatarId = avatarId;
    m_prefs.insert(tpaId, prefs);
}

QList<AvatarItem> MockVideoService::avatarItems() const
{
    QList<AvatarItem> items;
    for (const MockAvatarState &a : m_materials->avatars()) {
        AvatarItem item;
        item.id = a.id;
        item.name = a.name;
        item.status = a.status;
        // Empty texts are not copied, so the item's field keeps its initial value instead of being
        // set to an empty address.
        if (!a.defaultFaceURL.isEmpty())
            item.defaultFaceURL = a.defaultFaceURL;
        if (!a.voiceURL.isEmpty())
            item.voiceURL = a.voiceURL;
        item.isDefault = a.isDefault;
        // Only faces with the status "Active" are counted, while voiceCount below takes all
        // voices. Three faces of which one has another status give a faceCount of 2.
        qint64 activeFaces = 0;
        for (const AvatarFaceAsset &face : a.faces) {
            if (face.status == QLatin1String("Active"))
                ++activeFaces;
        }
        item.faceCount = activeFaces;
        item.voiceCount = a.voices.size();
        item.faceURL = a.faceURL;
        item.triviewURL = a.triviewURL;
        item.triviewAssetId = a.triviewAssetId;
        item.createdAt = a.createdAt;
        items.append(item);
    }
    return items;
}

ScenePage MockVideoService::scenePage(quint64 tpaId)
{
    // Scene states change lazily, so they must be brought up to date before the list is copied, or
    // the page would show outdated ones.
    m_materials->refreshSceneStandardization();
    ScenePage page;
    page.preset = MockVideoSamples::presetScenes();
    for (const SceneItem &scene : m_materials->scenes()) {
        // Account 0 lists the user scenes of all accounts. For another account, scenes without an
        // owner are left out.
        if (tpaId == 0 || (scene.tpaId && *scene.tpaId == tpaId))
            page.user.append(scene);
    }
    return page;
}

// Hands out an id and records the start time; no work runs afterwards, referenceStatus() derives
// the outcome from that time. The first id is 9101, because the counter is raised before use.
quint64 MockVideoService::startPreparation(const QString &shareLink, const std::optional<QString> &benchAwemeId)
{
    const quint64 id = ++m_nextRefId;
    m_prepared.insert(id, now());
    // The bench case has to be tested first: it comes with an empty link, which the link check
    // below would record as a failure.
    if (benchAwemeId)
        m_benchPrepared.insert(id, *benchAwemeId);
    else if (!shareLink.toLower().contains(QLatin1String("douyin")))
        m_preparedFailures.insert(id, QStringLiteral("视频地址解析失败,请换一条视频试试"));
    return id;
}

// The states are 0 while preparing, 1 when done and 2 for a failure with its message. With the
// delay of 1000 ms, a preparation answers 0 at 999 ms and its outcome from 1000 ms on.
ReferenceStatus MockVideoService::referenceStatus(quint64 id) const
{
    ReferenceStatus status;
    const auto started = m_prepared.constFind(id);
    // An id that was not prepared in this instance counts as done at once, as with reference 9001
    // of the seeded preferences.
    if (started == m_prepared.constEnd()) {
        status.status = 1;
        return status;
    }
    if (started->msecsTo(now()) < m_prepareDelayMs) {
        status.status = 0;
        return status;
    }
    // Checked only after the delay, so a link that was already rejected at the start still appears
    // as preparing first.
    const auto failure = m_preparedFailures.constFind(id);
    if (failure != m_preparedFailures.constEnd()) {
        status.status = 2;
        status.errorMsg = *failure;
        return status;
    }
    status.status = 1;
    return status;
}

// A preview exists only for a video listed under that very account. An unknown account and an
// unknown video end in the same refusal, which throws, so the function needs no final return.
QString MockVideoService::referencePreview(quint64 tpaId, const QString &awemeId) const
{
    const auto &table = MockVideoSamples::sampleBenchVideos();
    const auto videos = table.constFind(tpaId);
    if (videos != table.constEnd()) {
        for (const BenchVideoItem &video : *videos) {
            if (video.awemeId == awemeId)
                return MockVideoSamples::sampleMediaURL(QStringLiteral("/bench/play/") + awemeId + QStringLiteral(".mp4"));
        }
    }
    refuse(1000, QStringLiteral("对标账号不存在或未完成分析"));
}

BenchVideoPage MockVideoService::benchVideoPage(quint64 benchTpaId) const
{
    const auto &table = MockVideoSamples::sampleBenchVideos();
    const auto videos = table.constFind(benchTpaId);
    // refuse() does not return, so the iterator is valid when it is dereferenced below.
    if (videos == table.constEnd())
        refuse(1000, QStringLiteral("对标账号不存在或未完成分析"));
    BenchVideoPage page;
    // The whole list goes into one page, a copy of the fixed table's entry, so hasMore is false
    // and callers have no reason to ask for a second page.
    page.list = *videos;
    page.nextCursor = QStringLiteral("0");
    page.hasMore = false;
    return page;
}

qint64 MockVideoService::parseLooseInt(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        // The exact reading is tried first, because a double cannot represent every integer above
        // 2^53.
        if (const auto exact = Json::toInt64(value))
            return *exact;
        // A number with a fraction: its integer part, when it fits.
        const double d = value.toDouble();
        // Converting a double outside the qint64 range is undefined, so it answers 0. The upper
        // bound is 2^63, which itself no longer fits, hence >=; -2^63 does fit, hence <. In range,
        // 12.9 becomes 12 and -12.9 becomes -12.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return 0;
        return qint64(d);
    }
    case QJsonValue::String:
        return parseSignedDecimal(value.toString()).value_or(0);
    // Null, missing, boolean, array and object values all read as 0.
    default:
        return 0;
    }
}

// Estimates the cost, decides on a refusal and numbers the task; the board is not touched. For an
// accepted task the copy named by oral_text_id is marked under the same number as the task id,
// with negative ids raised to 0 before the unsigned cast.
CreateTaskResult MockVideoService::createTaskBody(const QJsonObject &body)
{
    const QJsonValue oralText = body.value(QStringLiteral("oral_text"));
    // Counts graphemes, so a character made of several code units counts once. A missing or
    // non-text value counts as 0.
    const qint64 characters = oralText.isString() ? graphemeCount(oralText.toString()) : 0;
    // Seven characters a second, rounded up: 14 give 20 / 7 = 2 seconds, 15 give 21 / 7 = 3
    // seconds and so a pre-charge of 30. An empty text costs 0.
    const qint64 seconds = (characters + 6) / 7;
    const qint64 preCharge = seconds * 10;
    const qint64 tpaId = parseLooseInt(body.value(QStringLiteral("tpa_id")));
    // Compares the count before this creation: with insufficientAfter = 2, the first two pass and
    // the third is refused. Account 99 is refused regardless of the count.
    const bool refused = tpaId == 99 || (m_insufficientAfter && m_createSeq >= *m_insufficientAfter);
    // Refused creations are counted too, so task numbers can have gaps: after one refusal the next
    // accepted task is mock-task-2.
    ++m_createSeq;

    CreateTaskResult result;
    result.insufficient = refused;
    result.taskId = refused ? QString() : QStringLiteral("mock-task-") + QString::number(m_createSeq);
    // The estimate and the pre-charge are filled in for a refused creation as well; insufficient
    // and the empty task id tell the two apart.
    result.estimatedSeconds = seconds;
    result.costPreCharged = preCharge;
    result.shortageTokens = refused ? 500 : 0;
    // The copy is used by its task from now on, as the service keeps it.
    if (!refused)
        m_copyUse->markUsed(quint64(std::max<qint64>(0, parseLooseInt(body.value(QStringLiteral("oral_text_id"))))),
                            quint64(m_createSeq));
    return result;
}

// Sample content ---------------------------------------------------------

QList<MockVideoService::MockTaskState> MockVideoService::makeSampleBoardTasks(const QDateTime &now)
{
    // The namespace has to be spelled out here and in the forwards below: the bare name would find
    // this class's own member and recurse.
    return MockVideoSamples::makeSampleBoardTasks(now);
}

QList<MockVideoService::MockSegState> MockVideoService::makeSampleSegments(const QString &taskId,
                                                                           const QList<qint64> &durations)
{
    return MockVideoSamples::makeSampleSegments(taskId, durations);
}

QString MockVideoService::makeSegmentPrompt(const QString &preamble, const QString &shot, const QString &link,
                                            const QString &emotion, const QString &action, const QString &line)
{
    return MockVideoSamples::makeSegmentPrompt(preamble, shot, link, emotion, action, line);
}

QString MockVideoService::makeTaskTitle(const QString &text)
{
    return MockVideoSamples::makeTaskTitle(text);
}

const QStringList &MockVideoService::sampleSegmentLines()
{
    return MockVideoSamples::sampleSegmentLines();
}

const QString &MockVideoService::sceneMaterialPreamble()
{
    return MockVideoSamples::sceneMaterialPreamble();
}

const QString &MockVideoService::referenceVideoPreamble()
{
    return MockVideoSamples::referenceVideoPreamble();
}

QList<BatchItem> MockVideoService::makeSampleBatches(const QDateTime &now)
{
    return MockVideoSamples::makeSampleBatches(now);
}

QList<MockVideoService::MockAvatarState> MockVideoService::makeSampleAvatars(const QDateTime &now)
{
    return MockVideoSamples::makeSampleAvatars(now);
}

MockVideoService::MockAvatarState MockVideoService::makeSampleAvatar(quint64 id, const QString &name, bool isDefault,
                                                                     int daysAgo, const QDateTime &now)
{
    return MockVideoSamples::makeSampleAvatar(id, name, isDefault, daysAgo, now);
}

QList<SceneItem> MockVideoService::makeSampleScenes()
{
    return MockVideoSamples::makeSampleScenes();
}

const QList<RefItem> &MockVideoService::sampleReferenceHistory()
{
    return MockVideoSamples::sampleReferenceHistory();
}

const QList<SceneItem> &MockVideoService::presetScenes()
{
    return MockVideoSamples::presetScenes();
}

const QHash<quint64, QList<BenchVideoItem>> &MockVideoService::sampleBenchVideos()
{
    return MockVideoSamples::sampleBenchVideos();
}

QString MockVideoService::sampleMediaURL(const QString &path)
{
    return MockVideoSamples::sampleMediaURL(path);
}

QString MockVideoService::makeBatchName(const QDateTime &time, const QString &label, qint64 count)
{
    // Unlike the sample forwards above, the naming rule lives with the board, so batch names have
    // a single definition.
    return MockVideoBoard::makeBatchName(time, label, count);
}
