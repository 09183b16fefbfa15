/*
 * Holds the state behind the reference picker of one launch row and calls notify() as that state
 * changes. start() reads the reference history, then the scenes, then the benchmark accounts and
 * the videos of the first one. A pick is handed to the launch store, which does the work, and
 * dismissRequested then asks for the picker to close; m_busy keeps a second pick out meanwhile.
 * The coroutines take a lifetime guard first and test it after each wait, because the picker can
 * be destroyed while they are suspended.
 */
#include "pickers/ReferencePickerModel.h"

#include "accounts/AccountsService.h"
#include "assets/AssetsStore.h"
#include "client/APIError.h"
#include "client/SessionPeriod.h"
#include "client/SessionPeriodToken.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "pickers/PickerTexts.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/VideoService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <exception>

namespace {

// Two mode strings count as video. Anything else, an empty string included, is read as scene mode
// by currentSceneId.
bool isVideoMode(const QString &refMode)
{
    return refMode == QStringLiteral("video") || refMode == QStringLiteral("reference");
}

// The file name without its last extension; a leading dot starts no
// extension.
QString sceneNameOf(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes: "room.v2.png" becomes "room.v2", while ".png" (dot at 0) and
    // "room" (dot at -1) stay whole.
    if (dot > 0)
        name.truncate(dot);
    return name.isEmpty() ? QStringLiteral("场景图") : name;
}

} // namespace

ReferencePickerModel::ReferencePickerModel(VideoLaunchStore *store, VideoRowRef target, ReferenceFocus focus,
                                           std::shared_ptr<VideoService> service,
                                           std::shared_ptr<AccountsService> accounts, PickSceneFile pickSceneFile,
                                           std::optional<QString> link, MakeAssets makeAssets, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_target(std::move(target))
    , m_service(std::move(service))
    , m_accounts(std::move(accounts))
    , m_pickSceneFile(std::move(pickSceneFile))
    , m_makeAssets(std::move(makeAssets))
    , m_side(focus == ReferenceFocus::scene ? Side::scene : Side::video)
    , m_link(link.value_or(QString()))
{
    // The current reference and scene are read from the store's row on demand, so a change of rows
    // must notify here for the view to follow it.
    if (store)
        connect(store, &VideoLaunchStore::rowsChanged, this, &ReferencePickerModel::notify);
}

ReferencePickerModel::~ReferencePickerModel()
{
    // Ends the lifetime behind the coroutines' guards while the members still exist, so one that
    // resumes later stops at its alive check.
    m_lifetime.end();
}

QString ReferencePickerModel::sideName(Side side)
{
    return side == Side::scene ? QStringLiteral("scene") : QStringLiteral("video");
}

QString ReferencePickerModel::tabName(Tab tab)
{
    return tabTexts(tab).first;
}

QString ReferencePickerModel::sideTitle(Side side)
{
    return side == Side::scene ? QStringLiteral("参考场景(图)") : QStringLiteral("参考视频");
}

QString ReferencePickerModel::tabTitle(Tab tab)
{
    return tabTexts(tab).second;
}

// The first text is the internal name, the second the title on screen; tabName and tabTitle each
// take one half.
std::pair<QString, QString> ReferencePickerModel::tabTexts(Tab tab)
{
    switch (tab) {
    case Tab::history:
        return {QStringLiteral("history"), QStringLiteral("我的历史")};
    case Tab::bench:
        return {QStringLiteral("bench"), QStringLiteral("对标的爆款")};
    case Tab::link:
        return {QStringLiteral("link"), QStringLiteral("贴链接")};
    }
    return {};
}

void ReferencePickerModel::setSide(Side side)
{
    if (m_side == side)
        return;
    m_side = side;
    notify();
}

void ReferencePickerModel::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    notify();
}

void ReferencePickerModel::setLink(const QString &link)
{
    if (m_link == link)
        return;
    m_link = link;
    notify();
}

void ReferencePickerModel::clearPlaying()
{
    if (!m_playing)
        return;
    m_playing.reset();
    notify();
}

std::shared_ptr<AssetsStore> ReferencePickerModel::assets()
{
    // The store is made on first use and then kept. Its upload signal is connected at that moment,
    // so the scene note and the add button can follow the upload's progress.
    if (!m_assets && m_makeAssets) {
        m_assets = m_makeAssets();
        if (m_assets)
            connect(m_assets.get(), &AssetsStore::uploadChanged, this, &ReferencePickerModel::notify);
    }
    return m_assets;
}

void ReferencePickerModel::start()
{
    if (m_started)
        return;
    // Set before the spawn and not reset here, so further calls to start() do not load again.
    m_started = true;
    spawn(load(), "ReferencePicker.load");
}

// Reads the lists one after another, and a failure in one does not stop the next. A failed list is
// left empty; the error line is set only when history and scenes both fail, so with one of them
// failing the other is still shown without an error. A cancelled request ends the whole load
// quietly.
QCoro::Task<void> ReferencePickerModel::load()
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    m_loading = true;
    notify();

    bool historyFailed = false;
    try {
        QList<RefItem> history = co_await m_service->listReferenceHistory(m_target.tpaId, token);
        if (!alive)
            co_return;
        m_history = std::move(history);
    } catch (...) {
        if (!alive || isCancellation(std::current_exception()))
            co_return;
        m_history.clear();
        historyFailed = true;
    }

    try {
        ScenePage page = co_await m_service->listScenes(0, token);
        if (!alive)
            co_return;
        m_scenes = std::move(page.user);
    } catch (...) {
        if (!alive || isCancellation(std::current_exception()))
            co_return;
        m_scenes.clear();
        if (historyFailed)
            m_errorLine = QStringLiteral("参考素材加载失败,请稍后重试");
    }
    // Loading ends before the benchmark accounts are read, so history and scenes can be used while
    // that slower part still runs.
    m_loading = false;
    notify();

    co_await loadBenchAccounts();
    if (!alive)
        co_return;
    m_loadFinished = true;
}

// Keeps the accounts that passed the status test and picks the first one when none is picked yet.
// A failure empties the list and goes to m_benchError, apart from the error line of the other
// lists.
QCoro::Task<void> ReferencePickerModel::loadBenchAccounts()
{
    const auto alive = m_lifetime.guard();
    QList<BenchAccount> accounts;
    std::exception_ptr error;
    try {
        accounts = co_await m_accounts->listBenchmarks(m_target.tpaId, m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive || (error && isCancellation(error)))
        co_return;
    if (error) {
        m_benchAccounts.clear();
        m_benchError = apiErrorText(error);
        notify();
        co_return;
    }
    QList<BenchAccount> analysed;
    for (const BenchAccount &account : std::as_const(accounts)) {
        // An unset status is dropped as well: accounts with unset, 1 and 2 leave just the last.
        if (account.benchStatus && *account.benchStatus == 2)
            analysed.append(account);
    }
    m_benchAccounts = std::move(analysed);
    m_benchError.reset();
    notify();
    if (!m_benchPicked && !m_benchAccounts.isEmpty()) {
        const quint64 first = m_benchAccounts.first().id;
        // The pick must be set before the videos are loaded, since loadBenchVideos drops a result
        // whose account is not the picked one.
        m_benchPicked = first;
        notify();
        co_await loadBenchVideos(first);
    }
}

// Several of these can run at once when the user switches accounts. If B is picked while A's
// videos load, A's reply returns early and leaves m_benchLoading alone, because the flag now
// stands for B's load.
QCoro::Task<void> ReferencePickerModel::loadBenchVideos(quint64 accountId)
{
    const auto alive = m_lifetime.guard();
    m_benchLoading = true;
    m_benchError.reset();
    notify();
    BenchVideoPage page;
    std::exception_ptr error;
    try {
        page = co_await m_service->listBenchVideos(accountId, QStringLiteral("0"), m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive || (error && isCancellation(error)))
        co_return;
    // A load for an account that is no longer picked is dropped: its videos
    // would show (and preview) under another account.
    if (m_benchPicked != accountId)
        co_return;
    if (error) {
        m_benchVideos.clear();
        m_benchError = apiErrorText(error);
    } else {
        m_benchVideos = std::move(page.list);
    }
    m_benchLoading = false;
    notify();
}

// The row is looked up by id on each call because its index can change. The pointer leads into the
// store's rows, so use it at once and do not hold it across a co_await.
const GenPrefs *ReferencePickerModel::targetPrefs() const
{
    if (!m_store)
        return nullptr;
    const std::optional<int> index = m_store->rowIndex(m_target.id);
    if (!index)
        return nullptr;
    return &m_store->rows().at(*index).prefs;
}

// Gives 0 when the row is gone or in scene mode. Together with currentSceneId at most one of the
// two is non-zero, so a video and a scene are not both marked as current.
quint64 ReferencePickerModel::currentReferenceId() const
{
    const GenPrefs *prefs = targetPrefs();
    return prefs && isVideoMode(prefs->refMode) ? prefs->refAssetId : 0;
}

quint64 ReferencePickerModel::currentSceneId() const
{
    const GenPrefs *prefs = targetPrefs();
    return prefs && !isVideoMode(prefs->refMode) ? prefs->sceneId : 0;
}

void ReferencePickerModel::applyHistoryVideo(const RefItem &item)
{
    if (m_busy || !isReady(item))
        return;
    // Set here and not in the coroutine, so a second click is refused from this point on.
    m_busy = true;
    notify();
    spawn(runApply(QStringLiteral("reference"), item.id, 0, QString()), "ReferencePicker.applyHistoryVideo");
}

void ReferencePickerModel::applySceneImage(const SceneItem &item)
{
    if (m_busy)
        return;
    m_busy = true;
    notify();
    spawn(runApply(QStringLiteral("scene"), 0, item.id, QStringLiteral("user")), "ReferencePicker.applySceneImage");
}

// The strings are taken by value because the coroutine can outlive the caller's arguments. The id
// that does not belong to the mode is passed as 0.
QCoro::Task<void> ReferencePickerModel::runApply(QString refMode, quint64 refAssetId, quint64 sceneId,
                                                 QString sceneType)
{
    const auto alive = m_lifetime.guard();
    // The store applies and saves under its own lifetime; the picker only
    // waits for it.
    if (QPointer<VideoLaunchStore> store = m_store)
        co_await store->applyMaterial(m_target.id, refMode, refAssetId, sceneId, sceneType);
    if (!alive)
        co_return;
    // A slot may destroy the picker during this signal, so alive is tested again before m_busy is
    // touched.
    Q_EMIT dismissRequested();
    if (!alive)
        co_return;
    m_busy = false;
    notify();
}

bool ReferencePickerModel::canUseLink() const
{
    return !m_busy && !m_link.trimmed().isEmpty();
}

// The preparation is handed to the store without waiting for it. m_busy stays set after the
// signal, so nothing else can be picked while the picker closes.
void ReferencePickerModel::useLink()
{
    const QString link = m_link.trimmed();
    if (!canUseLink())
        return;
    m_busy = true;
    notify();
    if (m_store)
        m_store->prepareFromLink(m_target.id, link);
    Q_EMIT dismissRequested();
}

// Picking the account already shown does nothing. For another one the pick changes at once, which
// also makes a load still running for the old account void.
void ReferencePickerModel::selectBench(quint64 accountId)
{
    if (m_busy || m_benchPicked == accountId)
        return;
    m_benchPicked = accountId;
    notify();
    spawn(loadBenchVideos(accountId), "ReferencePicker.loadBenchVideos");
}

void ReferencePickerModel::pickBenchVideo(const BenchVideoItem &video)
{
    if (m_busy)
        return;
    m_busy = true;
    notify();
    // The store cancels the row's running preparation and owns the new one.
    if (m_store && m_store->rowIndex(m_target.id))
        m_store->prepareFromBench(m_target.id, video.awemeId, benchVideoTitle(video), video.coverURL.value_or(QString()));
    Q_EMIT dismissRequested();
}

void ReferencePickerModel::previewBench(const BenchVideoItem &video)
{
    // One preview is fetched at a time, and only while an account is picked, since the request
    // needs that account's id.
    if (!m_benchPicked || m_busy || m_previewingAwemeId)
        return;
    m_previewingAwemeId = video.awemeId;
    m_benchError.reset();
    notify();
    // The account id is passed by value, so switching accounts during the request does not change
    // which one it asks for.
    spawn(runPreview(video, *m_benchPicked), "ReferencePicker.preview");
}

QCoro::Task<void> ReferencePickerModel::runPreview(BenchVideoItem video, quint64 accountId)
{
    const auto alive = m_lifetime.guard();
    QString playURL;
    std::exception_ptr error;
    try {
        playURL = co_await m_service->fetchReferencePreview(accountId, video.awemeId, m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive || (error && isCancellation(error)))
        co_return;
    if (error) {
        m_benchError = apiErrorText(error);
    } else {
        // http and https only; the test black hole replaces the address.
        std::optional<VideoPlayTarget> target = makeVideoPlayTarget(
            QStringLiteral("bench-") + video.awemeId, benchVideoTitle(video), benchVideoStats(video), playURL);
        // No target means the address was not accepted; the user then gets a text in place of a
        // player.
        if (target)
            m_playing = std::move(target);
        else
            m_benchError = QStringLiteral("视频源暂不可用");
    }
    // Cleared on success and on failure alike, otherwise previewBench would refuse every later
    // preview.
    m_previewingAwemeId.reset();
    notify();
}

// Reads m_assets directly rather than through assets(), so asking for the note does not create a
// store. An upload of another kind in the same store counts as no flow here.
std::optional<UploadFlow> ReferencePickerModel::sceneUploadFlow() const
{
    if (!m_assets || m_assets->upload().kind != UploadKind::scene)
        return std::nullopt;
    return m_assets->upload();
}

bool ReferencePickerModel::sceneFlowBusy() const
{
    const std::optional<UploadFlow> flow = sceneUploadFlow();
    return flow && flow->phase.isBusy();
}

bool ReferencePickerModel::sceneFlowFailed() const
{
    const std::optional<UploadFlow> flow = sceneUploadFlow();
    return flow && flow->phase.kind == UploadPhase::Kind::failed;
}

// The limit is tested against the scenes last read, so the count follows load() and the reread
// after an upload.
bool ReferencePickerModel::canAddScene() const
{
    return !m_busy && m_scenes.size() < sceneLimit && !sceneFlowBusy();
}

QString ReferencePickerModel::sceneNote() const
{
    return sceneAddNote(sceneUploadFlow(), m_scenes.size() >= sceneLimit);
}

void ReferencePickerModel::addScene()
{
    if (!canAddScene())
        return;
    spawn(runAddScene(), "ReferencePicker.addScene");
}

// Lets the user choose a file, uploads it as a scene and then reads the scene list again. The
// upload may outlive the picker but not the sign-in period, while the reread is made only if both
// are still there.
QCoro::Task<void> ReferencePickerModel::runAddScene()
{
    const auto alive = m_lifetime.guard();
    std::shared_ptr<AssetsStore> assets = this->assets();
    if (!assets || !m_pickSceneFile)
        co_return;
    // The chooser may run a modal loop in which the picker closes.
    const std::optional<QString> file = m_pickSceneFile();
    if (!alive || !file || !assets->pickScene(*file))
        co_return;
    // The upload and its follow-up keep the store alive when the picker
    // closes meanwhile, for the sign-in period only: sign-out lets the store
    // go (on a later turn, never from inside its own task), which ends them.
    const SessionPeriod::Number period = SessionPeriod::current();
    const CancelToken periodToken = SessionPeriod::token();
    // The pointer sits in a shared slot: release is copied into the sign-out callback, and through
    // the slot both copies let go of the same reference.
    auto keep = std::make_shared<std::shared_ptr<AssetsStore>>(std::move(assets));
    const auto release = [keep]() {
        QTimer::singleShot(0, QCoreApplication::instance(), [store = std::move(*keep)]() {});
        keep->reset();
    };
    const CancelToken::CallbackId onSignOut = periodToken.onCancel(release);
    QCoro::Task<std::optional<quint64>> upload = (*keep)->uploadScene(0, sceneNameOf(*file));
    const std::optional<quint64> id = co_await std::move(upload);
    // The callback is removed before the direct release, so a later sign-out does not run it for
    // an upload that has ended.
    periodToken.removeOnCancel(onSignOut);
    release();
    // The period number tells a sign-out, even one followed by a new sign-in, from the period in
    // which the upload began; its id is then dropped.
    if (!alive || !id || SessionPeriod::current() != period)
        co_return;
    const CancelToken token = m_lifetime.token();
    // The list request listens to the picker's token only, so sign-out is passed on to it by hand.
    const CancelToken::CallbackId stop = periodToken.onCancel([token]() { token.cancel(); });
    std::optional<ScenePage> page;
    try {
        page = co_await m_service->listScenes(0, token);
    } catch (...) {
        // The old list stays; the new tile shows next time.
    }
    if (!alive || SessionPeriod::current() != period)
        co_return;
    periodToken.removeOnCancel(stop);
    if (page)
        m_scenes = std::move(page->user);
    // Set even when the reread failed, because the upload itself succeeded.
    m_justAdded = id;
    notify();
}
