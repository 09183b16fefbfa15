/*
 * Keeps the published lists of an assets library and runs the coroutines that fill and change
 * them. The loaders here take a ticket, await a service, then check the lifetime guard, the token
 * and the ticket before they publish. load() and refreshAll() wrap loaders in one exclusive run,
 * opened by beginLoad() and closed by endLoad(); the public single loaders run outside it. Avatar
 * and scene cards are computed from the account maps that materialsWith() fills, so that read has
 * to finish before the cards are built. Video history and uploads are handed to two helpers, which
 * publish back through methods that ask for a StepKey.
 */
#include "assets/AssetsStore.h"

#include "assets/AssetTexts.h"
#include "assets/AssetUploadChecks.h"
#include "assets/AssetUploadFlow.h"
#include "assets/UnimplementedAssetsUploader.h"
#include "assets/VideoHistoryReader.h"
#include "client/APIError.h"
#include "client/FetchAllPages.h"
#include "client/Graphemes.h"
#include "client/PublishValue.h"
#include "copywriting/CopywritingService.h"
#include "videoservice/GenPrefsLedger.h"
#include "videoservice/VideoService.h"

#include <algorithm>
#include <iterator>
#include <vector>

// The initialisers run in the order the members are declared. The uploader is resolved from
// m_video because the parameter has already been moved from, and the two helpers come last, so the
// rest of the store exists when they receive it.
AssetsStore::AssetsStore(std::shared_ptr<VideoService> video, std::shared_ptr<AssetsUploading> uploader,
                         std::shared_ptr<CopywritingService> copywriting, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_video(std::move(video))
    , m_uploader(resolveAssetsUploader(m_video, std::move(uploader)))
    , m_copywriting(std::move(copywriting))
    , m_clock(Clock::required(clock, "AssetsStore"))
    , m_videoHistory(std::make_unique<VideoHistoryReader>(*this, StepKey()))
    , m_uploads(std::make_unique<AssetUploadFlow>(*this, StepKey()))
{
}

AssetsStore::~AssetsStore()
{
    // The guards turn false before the load token is cancelled, so a coroutine that resumes
    // because of that cancel already finds the store gone.
    m_lifetime.end();
    // Runs of load() and refreshAll() hold this separate token, which ending the lifetime does not
    // cancel.
    m_loadToken.cancel();
}

// Published state.

void AssetsStore::setTab(AssetsTab tab)
{
    publishValue(this, &AssetsStore::tabChanged, m_tab, tab);
}

// A counter instead of a flag: two requests in a row give two different values, so neither is lost
// on a listener that compares them.
void AssetsStore::raiseInviteFocus()
{
    ++m_inviteFocusTick;
    Q_EMIT inviteFocusTickChanged();
}

void AssetsStore::setStatusFilter(VideoStatusFilter filter)
{
    publishValue(this, &AssetsStore::statusFilterChanged, m_statusFilter, filter);
}

void AssetsStore::clearError()
{
    setError(std::nullopt);
}

void AssetsStore::reportSceneGone(SceneGoneAction action, const QString &unsavedName)
{
    setError(sceneGoneText(action, unsavedName));
}

// The account maps are not touched here; they follow a new account list only when materialsWith()
// runs again.
void AssetsStore::setAccounts(QList<TPAccount> accounts)
{
    publishValue(this, &AssetsStore::accountsChanged, m_accounts, std::move(accounts));
}

void AssetsStore::reportError(const StepKey &, const QString &text)
{
    setError(text);
}

void AssetsStore::publishUpload(const StepKey &)
{
    Q_EMIT uploadChanged();
}

void AssetsStore::publishVideos(const StepKey &, QList<VideoHistoryRow> rows, std::optional<VideosCut> cut)
{
    if (!m_bulkRound)
        setError(std::nullopt);
    m_videos = std::move(rows);
    m_videosCut = cut;
    Q_EMIT videosChanged();
    markLoaded(AssetsTab::video);
}

void AssetsStore::setError(std::optional<QString> text)
{
    publishValue(this, &AssetsStore::errorMsgChanged, m_errorMsg, std::move(text));
}

void AssetsStore::setLoading(bool loading)
{
    publishValue(this, &AssetsStore::loadingChanged, m_loading, loading);
}

// A tab enters the set at its first published result, even an empty one, and is not taken out
// again, so the signal comes at most once per tab.
void AssetsStore::markLoaded(AssetsTab tab)
{
    if (m_loadedTabs.contains(tab))
        return;
    m_loadedTabs.insert(tab);
    Q_EMIT loadedTabsChanged();
}

// Avatar reads may overlap, so they are counted. With two of them the count goes 0, 1, 2, 1, 0 and
// the signal is emitted only at the first and the last step.
void AssetsStore::changeAvatarsLoads(int delta)
{
    const bool was = avatarsLoading();
    m_avatarsLoads = std::max(0, m_avatarsLoads + delta);
    if (was != avatarsLoading())
        Q_EMIT avatarsLoadingChanged();
}

// Derived lists.

QList<AssetAccountOption> AssetsStore::accountOptions() const
{
    QList<AssetAccountOption> options;
    options.reserve(m_accounts.size());
    for (const TPAccount &account : m_accounts)
        options.append({account.id, account.nickname});
    return options;
}

QString AssetsStore::accountFilterLabel() const
{
    const QString all = QStringLiteral("全部账号");
    if (!m_accountFilter)
        return all;
    const auto found = std::find_if(m_accounts.cbegin(), m_accounts.cend(),
                                    [id = *m_accountFilter](const TPAccount &a) { return a.id == id; });
    // A filter on an account that is no longer in the list reads like no filter here, although the
    // filter itself stays set.
    if (found == m_accounts.cend())
        return all;
    const QString label = found->nickname.isEmpty() ? QStringLiteral("账号") + QString::number(found->id)
                                                    : found->nickname;
    // Counted in graphemes, so a composed character is not cut in half. Eight stay whole, nine
    // become eight plus the ellipsis. The fallback label is cut too: with id 1234567 it has 2 + 7
    // = 9 and keeps only the first six digits.
    if (graphemeCount(label) >= 9)
        return leftGraphemes(label, 8) + QStringLiteral("…");
    return label;
}

namespace {

// The rows `admits` keeps, in their order.
template<class Row, class Admits>
QList<Row> rowsWhere(const QList<Row> &rows, Admits admits)
{
    QList<Row> kept;
    std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(kept), admits);
    return kept;
}

} // namespace

QList<AvatarCard> AssetsStore::filteredAvatars() const
{
    if (!m_accountFilter)
        return m_avatars;
    // An avatar belongs to an account only as that account's default, so avatars that no account
    // uses disappear under any filter.
    return rowsWhere(m_avatars, [id = *m_accountFilter](const AvatarCard &card) {
        return card.usedByTpaIds.contains(id);
    });
}

QList<HistoryRow> AssetsStore::filteredCopyRows() const
{
    if (!m_accountFilter)
        return m_copyRows;
    // The service has already filtered these rows, but by the filter set when the read began.
    // Filtering again hides the previous account's rows until the new read is published.
    return rowsWhere(m_copyRows, [id = *m_accountFilter](const HistoryRow &row) { return row.tpaId == id; });
}

QList<VideoHistoryRow> AssetsStore::filteredVideos() const
{
    // Both conditions must hold. The two filters work on rows already loaded, so changing the
    // status filter needs no request.
    return rowsWhere(m_videos, [this](const VideoHistoryRow &row) {
        if (m_accountFilter && row.tpaId != *m_accountFilter)
            return false;
        return videoStatusFilterAdmits(m_statusFilter, row.status);
    });
}

qint64 AssetsStore::tabCount(AssetsTab tab) const
{
    switch (tab) {
    case AssetsTab::avatar:
        return filteredAvatars().size();
    case AssetsTab::copy:
        // The total that came with the page can exceed the rows held: 120 matches with 50 loaded
        // rows count as 120. The other tabs count what is loaded, and scenes ignore the account
        // filter.
        return m_copyTotal ? *m_copyTotal : filteredCopyRows().size();
    case AssetsTab::video:
        return filteredVideos().size();
    case AssetsTab::scene:
        return m_scenes.size();
    }
    // Reached only by a value outside the listed tabs. Leaving out a default label lets the
    // compiler warn when a new tab is not handled above.
    return 0;
}

std::optional<AvatarCard> AssetsStore::avatarCard(quint64 id) const
{
    for (const AvatarCard &card : m_avatars) {
        if (card.id == id)
            return card;
    }
    return std::nullopt;
}

AvatarCard AssetsStore::makeAvatarCard(const AvatarItem &item) const
{
    AvatarCard card;
    card.id = item.id;
    card.name = item.name;
    card.status = item.status;
    card.triviewURL = item.triviewURL;
    card.voiceCount = item.voiceCount;
    card.faceURL = item.defaultFaceURL.value_or(QString());
    card.voiceURL = item.voiceURL.value_or(QString());
    card.isDefault = item.isDefault.value_or(false);
    // The map goes from account to avatar, so finding an avatar's accounts means scanning all of
    // it. The result is fixed in the card; a later materials read shows only after the cards are
    // built again.
    for (auto it = m_accountDefaultAvatar.cbegin(); it != m_accountDefaultAvatar.cend(); ++it) {
        if (it.value() == item.id)
            card.usedByTpaIds.append(it.key());
    }
    // QHash iterates in no defined order; sorting keeps the ids in the same order from one build
    // to the next.
    std::sort(card.usedByTpaIds.begin(), card.usedByTpaIds.end());
    // In these two statuses nothing is reported as missing. Otherwise the face entry needs all
    // three picture URLs to be empty, and the voice entry needs both no voice URL and a count
    // below 1, so a count of 1 without a URL is enough.
    if (item.status != 4 && item.status != 5) {
        const bool hasFace = !item.faceURL.isEmpty() || !item.defaultFaceURL.value_or(QString()).isEmpty();
        if (item.triviewURL.isEmpty() && !hasFace)
            card.missing.append(QStringLiteral("人脸三张"));
        if (card.voiceURL.isEmpty() && item.voiceCount < 1)
            card.missing.append(QStringLiteral("15 秒声音"));
    }
    return card;
}

QList<SceneCard> AssetsStore::makeSceneCards(const QList<SceneItem> &items) const
{
    QList<SceneCard> cards;
    cards.reserve(items.size());
    for (const SceneItem &item : items) {
        SceneCard card;
        card.id = item.id;
        card.name = item.name.value_or(QString());
        card.url = item.url.value_or(QString());
        card.isUserDefault = item.isDefault.value_or(0) != 0;
        card.standardizeStatus = item.standardizeStatus;
        // The scene id alone does not decide: the account must also be in scene mode with a scene
        // of type "user", or an equal id of another type would be shown as its default.
        // isUserDefault above comes from the item and is independent of this.
        for (auto it = m_accountPrefs.cbegin(); it != m_accountPrefs.cend(); ++it) {
            const GenPrefs &prefs = it.value();
            if (prefs.refMode == QLatin1String("scene") && prefs.sceneId == item.id
                && prefs.sceneType == QLatin1String("user"))
                card.defaultForTpaIds.append(it.key());
        }
        std::sort(card.defaultForTpaIds.begin(), card.defaultForTpaIds.end());
        cards.append(card);
    }
    return cards;
}

// Loading.

bool AssetsStore::beginLoad(bool bulk)
{
    if (m_loading)
        return false;
    // Number and token are renewed together. A coroutine of a cancelled run keeps its own copies
    // of the old ones, so it stays cancelled and cannot close this run.
    ++m_loadRun;
    m_loadToken = CancelToken();
    setLoading(true);
    if (bulk) {
        // A refresh clears the shown error only here. While the bulk flag is set, a list that
        // loads well leaves the error in place, so it cannot wipe out the failure of another list
        // in the same round.
        setError(std::nullopt);
        m_bulkRound = true;
    }
    return true;
}

// Example: run 5 is cancelled, which moves the number to 6, and a new load becomes run 7. When run
// 5 finally gets here, 5 differs from 7 and the flags of run 7 stay as they are.
bool AssetsStore::endLoad(quint64 run)
{
    if (run != m_loadRun)
        return false; // cancelled: cancelLoading() already cleared the flags
    m_bulkRound = false;
    setLoading(false);
    // Reads and clears the debt in one step, so several filter changes during a run lead to one
    // reload. A run that was cancelled returns above and leaves the debt for a later run.
    return std::exchange(m_copyReloadOwed, false);
}

void AssetsStore::cancelLoading()
{
    if (!m_loading)
        return;
    m_loadToken.cancel();
    // Moving the number on turns the cancelled run's endLoad() into a no-op. Loading can therefore
    // drop at once, and a new load may start before the old coroutines have wound down.
    ++m_loadRun;
    m_bulkRound = false;
    setLoading(false);
}

QCoro::Task<void> AssetsStore::load(AssetsTab tab)
{
    // The store may be destroyed during any co_await. The guard is a local that survives it, so it
    // has to be tested after each wait before a member is touched.
    const auto alive = m_lifetime.guard();
    if (!beginLoad(false))
        co_return;
    // Copied before the first wait, because afterwards the members may already belong to a later
    // run.
    const quint64 run = m_loadRun;
    const CancelToken token = m_loadToken;
    // This load reads the current filter itself, which settles any earlier debt. It must be
    // cleared before the read starts, so that a filter change during the read can set it again.
    if (tab == AssetsTab::copy)
        m_copyReloadOwed = false;
    switch (tab) {
    case AssetsTab::avatar:
        co_await materialsWith(token);
        if (!alive)
            co_return;
        co_await avatarsWith(token);
        break;
    case AssetsTab::copy:
        co_await copyRowsWith(token);
        break;
    case AssetsTab::video:
        co_await m_videoHistory->load(token);
        break;
    case AssetsTab::scene:
        co_await materialsWith(token);
        if (!alive)
            co_return;
        co_await scenesWith(0, token);
        break;
    }
    if (!alive)
        co_return;
    // endLoad() has lowered the loading flag by now, so the nested load is accepted. If the filter
    // changes again meanwhile, that load ends the same way with one more.
    if (endLoad(run))
        co_await load(AssetsTab::copy);
}

QCoro::Task<void> AssetsStore::refreshAll()
{
    const auto alive = m_lifetime.guard();
    if (!beginLoad(true))
        co_return;
    const quint64 run = m_loadRun;
    const CancelToken token = m_loadToken;
    m_copyReloadOwed = false;
    // QCoro tasks start running when called, so this read and the next are under way while the
    // three below run one after another.
    QCoro::Task<void> copyRows = copyRowsWith(token);
    QCoro::Task<void> videos = m_videoHistory->load(token);
    co_await materialsWith(token);
    if (alive)
        co_await avatarsWith(token);
    if (alive)
        co_await scenesWith(0, token);
    // The children check their own guard; wait for them either way.
    co_await std::move(copyRows);
    co_await std::move(videos);
    if (!alive)
        co_return;
    if (endLoad(run))
        co_await load(AssetsTab::copy);
}

QCoro::Task<void> AssetsStore::setAccountFilter(std::optional<quint64> id)
{
    const auto alive = m_lifetime.guard();
    if (m_accountFilter == id)
        co_return;
    // Set and announced before any fetch, so the lists filtered on read follow immediately. Only
    // the copy rows are filtered by the service and have to be fetched again.
    m_accountFilter = id;
    Q_EMIT accountFilterChanged();
    if (m_loading) {
        // Fetched once when the running load ends.
        m_copyReloadOwed = true;
        co_return;
    }
    co_await load(AssetsTab::copy);
}

QCoro::Task<void> AssetsStore::refreshAccountMaterials()
{
    // With the lifetime token this read neither raises loading nor stops on cancelLoading(). It
    // may overlap a running load; the ticket then decides which result counts.
    return materialsWith(m_lifetime.token());
}

QCoro::Task<void> AssetsStore::loadAvatars()
{
    return avatarsWith(m_lifetime.token());
}

QCoro::Task<void> AssetsStore::loadCopyRows()
{
    return copyRowsWith(m_lifetime.token());
}

QCoro::Task<void> AssetsStore::loadScenes(quint64 tpaId)
{
    return scenesWith(tpaId, m_lifetime.token());
}

QCoro::Task<void> AssetsStore::loadVideos()
{
    return m_videoHistory->load(m_lifetime.token());
}

QCoro::Task<QHash<QString, TaskStatus>> AssetsStore::fetchStatuses(QStringList taskIds)
{
    return m_videoHistory->statuses(std::move(taskIds), m_lifetime.token());
}

QCoro::Task<void> AssetsStore::materialsWith(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    // The ids are copied because setAccounts() may replace the list while the reads are waiting.
    QList<quint64> ids;
    for (const TPAccount &account : std::as_const(m_accounts))
        ids.append(account.id);
    // Returns before taking a ticket, so a call without accounts neither empties the maps nor
    // outdates a read already under way.
    if (ids.isEmpty())
        co_return;
    const NewestWins::Ticket ticket = m_materialsOrder.start();
    const std::shared_ptr<VideoService> video = m_video;
    auto result = std::make_shared<Materials>();
    // What the coroutine needs comes as parameters, which are copied into its frame; captures
    // would live in the lambda object instead.
    const auto readOne = [](std::shared_ptr<VideoService> video, Limiter *limiter, quint64 id, CancelToken token,
                            std::shared_ptr<Materials> into) -> QCoro::Task<void> {
        try {
            // Held until both requests for the account are done, so the limiter counts accounts at
            // work.
            const Limiter::Permit permit = co_await limiter->acquire(token);
            try {
                const quint64 avatarId = co_await video->fetchAccountDefaultAvatar(id, token);
                if (avatarId != 0)
                    into->defaults.insert(id, avatarId);
            } catch (...) {
                // A failed default avatar read costs only that entry and the preferences are still
                // fetched. A cancellation is passed on to the outer handler, which skips them.
                if (isCancellation(std::current_exception()))
                    throw;
            }
            // Taken before the request goes out; a mark taken after the answer would hide a save
            // made in between.
            const quint64 mark = video->prefsLedger().readMark();
            const GenPrefs read = co_await video->fetchGenPrefs(id, token);
            // What was saved through this service since the read began is newer.
            const unsigned parts = GenPrefsLedger::look | GenPrefsLedger::reference
                | (read.avatarId != 0 ? GenPrefsLedger::defaultAvatar : 0u);
            // The ledger's answer is stored, not the raw read. A record with avatarId 0 is noted
            // for look and reference only, so it makes no claim about the default avatar.
            into->prefs.insert(id, video->prefsLedger().noteRead(id, read, mark, parts));
        } catch (...) {
            // A failed read leaves the account out; a cancelled one ends
            // the refresh, which then publishes nothing.
        }
    };
    std::vector<QCoro::Task<void>> reads;
    reads.reserve(ids.size());
    // All reads are started before the first is awaited; the limiter spaces them out. readOne
    // swallows its exceptions, so the waiting loop below runs to its end.
    for (const quint64 id : std::as_const(ids))
        reads.push_back(readOne(video, &m_accountReads, id, token, result));
    for (QCoro::Task<void> &read : reads)
        co_await std::move(read);
    // The guard is tested first because the ticket check already uses a member.
    if (!alive || token.isCancelled() || !m_materialsOrder.isNewest(ticket))
        co_return;
    // The maps are replaced whole: an account whose read failed loses its former entry. No signal
    // is emitted, so the change becomes visible when avatarsWith() or scenesWith() builds cards
    // next.
    m_accountDefaultAvatar = std::move(result->defaults);
    m_accountPrefs = std::move(result->prefs);
}

QCoro::Task<void> AssetsStore::avatarsWith(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const NewestWins::Ticket ticket = m_avatarsOrder.start();
    // A reference of its own keeps the service alive through the wait, even if the store goes
    // meanwhile.
    const std::shared_ptr<VideoService> video = m_video;
    changeAvatarsLoads(+1);
    QList<AvatarItem> items;
    std::exception_ptr error;
    try {
        items = co_await video->listAvatars(token);
    } catch (...) {
        // Kept for later, since success and failure alike must pass the guard before any member is
        // used.
        error = std::current_exception();
    }
    if (!alive)
        co_return;
    // Lowered before the cancel and ticket checks, so an outdated or cancelled read is counted out
    // too; otherwise avatarsLoading() would stay true.
    changeAvatarsLoads(-1);
    if (token.isCancelled() || isCancellation(error) || !m_avatarsOrder.isNewest(ticket))
        co_return;
    if (error) {
        const QString text = assetsErrorMessage(error);
        // Kept apart from errorMsg, which another list's success or clearError() may remove. This
        // one lasts until an avatar read succeeds, and the old cards stay listed.
        if (m_avatarsError != text) {
            m_avatarsError = text;
            Q_EMIT avatarsErrorChanged();
        }
        setError(text);
        co_return;
    }
    if (!m_bulkRound)
        setError(std::nullopt);
    if (m_avatarsError) {
        m_avatarsError.reset();
        Q_EMIT avatarsErrorChanged();
    }
    QList<AvatarCard> cards;
    cards.reserve(items.size());
    for (const AvatarItem &item : std::as_const(items))
        cards.append(makeAvatarCard(item));
    m_avatars = std::move(cards);
    Q_EMIT avatarsChanged();
    markLoaded(AssetsTab::avatar);
}

QCoro::Task<void> AssetsStore::copyRowsWith(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const NewestWins::Ticket ticket = m_copyOrder.start();
    const std::shared_ptr<CopywritingService> copywriting = m_copywriting;
    // Fixed when the read starts, with 0 for no filter. A later filter change does not alter this
    // request; setAccountFilter() sends a newer one, at once or after the running load.
    const quint64 tpaId = m_accountFilter.value_or(0);
    const QList<qint64> types;
    const QString title;
    FilteredHistory page;
    std::exception_ptr error;
    try {
        page = co_await copywriting->listFiltered(tpaId, 1, m_pageSize, types, 0, title, token);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive || token.isCancelled() || isCancellation(error) || !m_copyOrder.isNewest(ticket))
        co_return;
    if (error) {
        setError(assetsErrorMessage(error));
        co_return;
    }
    // The first page alone, never more than asked for: at most pageSize rows.
    m_copyRows = boundPage(std::move(page.rows), m_pageSize).items;
    m_copyTotal = page.total;
    Q_EMIT copyRowsChanged();
    markLoaded(AssetsTab::copy);
}

QCoro::Task<void> AssetsStore::scenesWith(quint64 tpaId, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const NewestWins::Ticket ticket = m_scenesOrder.start();
    const std::shared_ptr<VideoService> video = m_video;
    ScenePage page;
    std::exception_ptr error;
    // Counts reads still waiting for an answer, outdated ones included; renameScene() uses it to
    // tell whether an old name may still arrive.
    ++m_sceneReads;
    try {
        page = co_await video->listScenes(tpaId, token);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive)
        co_return;
    --m_sceneReads;
    if (token.isCancelled() || isCancellation(error) || !m_scenesOrder.isNewest(ticket))
        co_return;
    if (error) {
        setError(assetsErrorMessage(error));
        co_return;
    }
    if (!m_bulkRound)
        setError(std::nullopt);
    QList<SceneCard> cards = makeSceneCards(page.user);
    if (!m_pendingSceneIds.isEmpty()) {
        // Example: 7 and 9 are pending and the answer lists 7. Then 7 stops being pending and
        // shows the service's card, while 9 keeps its present card, added at the end.
        for (const SceneCard &card : std::as_const(cards))
            m_pendingSceneIds.remove(card.id);
        if (!m_pendingSceneIds.isEmpty()) {
            // Takes the cards from the old list, so it must run before m_scenes is replaced below.
            for (const SceneCard &card : std::as_const(m_scenes)) {
                if (m_pendingSceneIds.contains(card.id))
                    cards.append(card);
            }
        }
    }
    m_scenes = std::move(cards);
    Q_EMIT scenesChanged();
    markLoaded(AssetsTab::scene);
}

void AssetsStore::addPendingScene(const StepKey &, quint64 id, const QString &name)
{
    if (id == 0)
        return;
    for (const SceneCard &card : std::as_const(m_scenes)) {
        if (card.id == id)
            return;
    }
    SceneCard card;
    card.id = id;
    card.name = name;
    card.standardizeStatus = 1;
    m_scenes.append(card);
    m_pendingSceneIds.insert(id);
    Q_EMIT scenesChanged();
}

// Scene changes.

QCoro::Task<void> AssetsStore::deleteScene(quint64 id)
{
    const auto alive = m_lifetime.guard();
    const bool listed = std::any_of(m_scenes.cbegin(), m_scenes.cend(), [id](const SceneCard &c) { return c.id == id; });
    if (!listed)
        co_return;
    // Checked against the list held here, before any request: with one card the delete is refused,
    // with two it is sent.
    if (m_scenes.size() < 2) {
        setError(QStringLiteral("至少留一张场景,不能全删光"));
        co_return;
    }
    const std::shared_ptr<AssetsUploading> uploader = m_uploader;
    std::exception_ptr error;
    try {
        co_await uploader->deleteScene(id, m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive)
        co_return;
    if (error) {
        setError(assetsErrorMessage(error));
        co_return;
    }
    // Cleared before the list is read again, so that a failure of that read stays visible. No card
    // is removed here; the list changes only through the read.
    setError(std::nullopt);
    co_await scenesWith(0, m_lifetime.token());
}

QCoro::Task<void> AssetsStore::renameScene(quint64 id, QString name)
{
    const auto alive = m_lifetime.guard();
    // The iterator is good only until the first wait, since a list read may replace m_scenes.
    // After it the scene is looked up again by id.
    const auto card = std::find_if(m_scenes.cbegin(), m_scenes.cend(), [id](const SceneCard &c) { return c.id == id; });
    if (card == m_scenes.cend()) {
        reportSceneGone(SceneGoneAction::rename, name);
        co_return;
    }
    if (const std::optional<QString> refusal = validateSceneName(name)) {
        setError(*refusal);
        co_return;
    }
    // Typing " A " for a scene named "A" sends nothing, but still clears an error left by an
    // earlier attempt.
    if (name.trimmed() == card->name) {
        setError(std::nullopt);
        co_return;
    }
    const std::shared_ptr<AssetsUploading> uploader = m_uploader;
    QString stored;
    std::exception_ptr error;
    try {
        stored = co_await uploader->renameScene(id, name, m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive)
        co_return;
    if (error) {
        setError(assetsErrorMessage(error));
        co_return;
    }
    for (SceneCard &scene : m_scenes) {
        if (scene.id == id) {
            // Shows the name the service returned, which need not equal the text that was typed.
            scene.name = stored;
            Q_EMIT scenesChanged();
            // Leaving right after the signal also means the loop does not go on over a list that a
            // slot may have changed.
            break;
        }
    }
    setError(std::nullopt);
    // A list read sent before the rename was stored may answer with the old
    // name after it: a read of our own, sent now, overtakes it.
    if (m_sceneReads > 0)
        co_await scenesWith(0, m_lifetime.token());
}

QCoro::Task<void> AssetsStore::setAccountDefaultScene(quint64 sceneId, quint64 tpaId)
{
    const auto alive = m_lifetime.guard();
    const bool listed =
        std::any_of(m_scenes.cbegin(), m_scenes.cend(), [sceneId](const SceneCard &c) { return c.id == sceneId; });
    if (!listed) {
        reportSceneGone(SceneGoneAction::setDefault);
        co_return;
    }
    const std::shared_ptr<VideoService> video = m_video;
    const CancelToken token = m_lifetime.token();
    GenPrefs prefs;
    // A known record saves the request. Otherwise it is fetched first, because the save carries
    // the whole record and not just the scene.
    if (const auto cached = m_accountPrefs.constFind(tpaId); cached != m_accountPrefs.constEnd()) {
        prefs = cached.value();
    } else {
        std::exception_ptr error;
        const quint64 mark = video->prefsLedger().readMark();
        try {
            prefs = co_await video->fetchGenPrefs(tpaId, token);
        } catch (...) {
            error = std::current_exception();
        }
        if (!alive)
            co_return;
        if (error) {
            setError(assetsErrorMessage(error));
            co_return;
        }
        // The record the save builds on was read.
        const unsigned parts = GenPrefsLedger::look | GenPrefsLedger::reference
            | (prefs.avatarId != 0 ? GenPrefsLedger::defaultAvatar : 0u);
        prefs = video->prefsLedger().noteRead(tpaId, prefs, mark, parts);
    }
    // The scene is this save's choice; the rest of the record comes from
    // the account's newest known one, after the account's earlier saves.
    GenPrefsLedger::Change change{GenPrefsLedger::reference, video->prefsLedger().newest(tpaId, prefs), false};
    // Only these three fields differ from the newest known record, matching the reference part
    // named in the change.
    change.values.refMode = QStringLiteral("scene");
    change.values.sceneId = sceneId;
    change.values.sceneType = QStringLiteral("user");
    std::exception_ptr error;
    try {
        prefs = co_await GenPrefsLedger::save(video, tpaId, change, prefs, token);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive)
        co_return;
    if (error) {
        setError(assetsErrorMessage(error));
        co_return;
    }
    // Must come before the list read, which derives each card's default accounts from this map. A
    // failed save returns above and leaves the map as it was.
    m_accountPrefs.insert(tpaId, prefs);
    setError(std::nullopt);
    co_await scenesWith(0, token);
}

// The video history.

const QHash<QString, TaskStatus> &AssetsStore::statusCache() const
{
    return m_videoHistory->statusCache();
}

QList<VideoHistoryRow> AssetsStore::makeVideoRows(const QList<TaskListItem> &items,
                                                  const QHash<QString, TaskStatus> &loadOnly) const
{
    return m_videoHistory->makeVideoRows(items, loadOnly);
}

QString AssetsStore::createdAtText(const std::optional<QDateTime> &date, const QString &raw) const
{
    return m_videoHistory->createdAtText(date, raw);
}

// The upload flow.

const UploadFlow &AssetsStore::upload() const
{
    // The flow's state lives in the helper; uploadChanged, emitted through publishUpload(), tells
    // when to read it again.
    return m_uploads->flow();
}

bool AssetsStore::pickTriview(QStringList files)
{
    return m_uploads->pickTriview(std::move(files));
}

QCoro::Task<void> AssetsStore::uploadTriview(quint64 avatarId)
{
    return m_uploads->uploadTriview(avatarId);
}

bool AssetsStore::pickVoice(QString file, qint64 seconds)
{
    return m_uploads->pickVoice(std::move(file), seconds);
}

QCoro::Task<void> AssetsStore::uploadVoice(quint64 avatarId, qint64 seconds, QString source)
{
    return m_uploads->uploadVoice(avatarId, seconds, std::move(source));
}

bool AssetsStore::pickScene(QString file)
{
    return m_uploads->pickScene(std::move(file));
}

QCoro::Task<std::optional<quint64>> AssetsStore::uploadScene(quint64 tpaId, QString name)
{
    return m_uploads->uploadScene(tpaId, std::move(name));
}

bool AssetsStore::resetUpload()
{
    return m_uploads->resetUpload();
}
