#include "accounts/AccountsStore.h"

#include "accounts/BenchLosses.h"
#include "client/APIClient.h"
#include "client/APIError.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"
#include "client/Texts.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString listLoadFailedText()
{
    return QString::fromUtf8("账号列表加载失败，请检查网络后重试");
}

QString subscriptionReadFailedText()
{
    return QString::fromUtf8("订阅状态读取失败，请重试");
}

// Plain code-point order (QString's < compares UTF-16 units, which puts
// supplementary characters before U+E000...U+FFFF).
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

constexpr qint64 kBenchmarkPersonaMode = 2;

QString batchFailureFallback()
{
    return QString::fromUtf8("网络异常，请重试");
}

} // namespace

AccountsStore::AccountsStore(std::shared_ptr<AccountsService> service, Clock *clock, const QStringList &arguments,
                             ChargeLedger *ledger, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_clock(Clock::required(clock, "AccountsStore"))
    , m_ownLedger(ledger ? nullptr : std::make_unique<ChargeLedger>(QString()))
    , m_ledger(ledger ? ledger : m_ownLedger.get())
    , m_addPacer(std::make_unique<EvidencePacer>(
          m_clock, [this](QStringList keys) { return readAddEvidence(std::move(keys)); }))
{
    if (const auto keyword = launchArgumentValue(QStringLiteral("-uiTestAccountsKeyword"), arguments))
        m_keyword = *keyword;
    connect(m_ledger, &ChargeLedger::changed, this, [this](const QString &kind, const QString &) {
        if (kind == QLatin1String(addKind))
            Q_EMIT unknownAddsChanged();
    });
    connect(m_ledger, &ChargeLedger::loadedChanged, this, &AccountsStore::paceLostAdds);
    connect(m_addPacer.get(), &EvidencePacer::phaseChanged, this, [this]() { Q_EMIT unknownAddsChanged(); });
    paceLostAdds();
}

AccountsStore::~AccountsStore()
{
    // Losses written as the store's requests are cancelled are not told to a
    // store that is going.
    disconnect(m_ledger, nullptr, this, nullptr);
    disconnect(m_addPacer.get(), nullptr, this, nullptr);
    m_lifetime.end();
    // Cancelling wakes a pending wait so that it ends now instead of on a
    // clock that may be gone by then.
    if (m_searchTask)
        m_searchTask->cancel();
    if (m_addRefreshTask)
        m_addRefreshTask->cancel();
    if (m_loadReads)
        m_loadReads->cancel();
}

// ---- setters of the screens ----

void AccountsStore::setTagFilter(std::optional<QString> tag)
{
    m_tagFilter = std::move(tag);
    m_visibleSelection.reset();
    Q_EMIT tagFilterChanged();
}

void AccountsStore::setErrorMsg(std::optional<QString> message)
{
    // A message written by a batch or a renewal is newer than any load that
    // is still running; a cleared line is not.
    if (message)
        m_generations.errorMsg = ++m_generation;
    publishErrorMsg(std::move(message));
}

void AccountsStore::setShowAddSheet(bool shown)
{
    m_showAddSheet = shown;
    Q_EMIT showAddSheetChanged();
}

void AccountsStore::setPersonaTarget(std::optional<TPAccount> account)
{
    m_personaTarget = std::move(account);
    Q_EMIT personaTargetChanged();
}

void AccountsStore::setShowBatchBorrow(bool shown)
{
    m_showBatchBorrow = shown;
    Q_EMIT showBatchBorrowChanged();
}

void AccountsStore::setManageTarget(std::optional<TPAccount> account)
{
    m_manageTarget = std::move(account);
    Q_EMIT manageTargetChanged();
}

void AccountsStore::setRenewConfirm(std::optional<RenewConfirm> confirm)
{
    m_renewConfirm = std::move(confirm);
    Q_EMIT renewConfirmChanged();
}

void AccountsStore::requestRecharge()
{
    Q_EMIT rechargeRequested();
}

void AccountsStore::setRenewRun(std::optional<RenewRun> run)
{
    m_renewRun = std::move(run);
    Q_EMIT renewRunChanged();
}

void AccountsStore::beginRenewing(const QList<quint64> &ids)
{
    for (const quint64 id : ids)
        m_renewing.insert(id);
    Q_EMIT renewingChanged();
}

void AccountsStore::endRenewing(const QList<quint64> &ids)
{
    for (const quint64 id : ids)
        m_renewing.remove(id);
    Q_EMIT renewingChanged();
}

void AccountsStore::recordRenewOutcome(quint64 id, RenewOutcome outcome)
{
    m_renewOutcomes.insert(id, outcome);
    Q_EMIT renewOutcomesChanged();
}

void AccountsStore::recordRenewResult(quint64 id, const RenewResult &result)
{
    m_renewResults.insert(id, result);
    Q_EMIT renewResultsChanged();
}

void AccountsStore::clearRenewOutcomes(const QList<quint64> &ids)
{
    bool outcomesChanged = false;
    bool resultsChanged = false;
    for (const quint64 id : ids) {
        outcomesChanged |= m_renewOutcomes.remove(id);
        resultsChanged |= m_renewResults.remove(id);
    }
    if (outcomesChanged)
        Q_EMIT renewOutcomesChanged();
    if (resultsChanged)
        Q_EMIT renewResultsChanged();
}

void AccountsStore::keepRenewRequestId(quint64 id, const QString &requestId)
{
    m_renewRequestIds.insert(id, requestId);
}

void AccountsStore::dropRenewRequestId(quint64 id)
{
    m_renewRequestIds.remove(id);
}

void AccountsStore::showSubError(quint64 id, const QString &text)
{
    m_subErrors.insert(id, text);
    Q_EMIT subErrorsChanged();
}

void AccountsStore::clearSubError(quint64 id)
{
    if (m_subErrors.remove(id))
        Q_EMIT subErrorsChanged();
}

void AccountsStore::takeSubscription(quint64 id, const SubscriptionStatus &status)
{
    m_subscriptions.insert(id, status);
    Q_EMIT subscriptionsChanged();
}

void AccountsStore::deselect(const QList<quint64> &ids)
{
    if (ids.isEmpty())
        return;
    QSet<quint64> selection = m_selection;
    for (const quint64 id : ids)
        selection.remove(id);
    publishSelection(std::move(selection));
}

void AccountsStore::publishSelection(QSet<quint64> selection, std::optional<SelectionState> known)
{
    m_selection = std::move(selection);
    m_visibleSelection = known;
    Q_EMIT selectionChanged();
}

void AccountsStore::clearSelection()
{
    if (!m_selection.isEmpty())
        publishSelection({});
}

void AccountsStore::publishErrorMsg(std::optional<QString> message)
{
    m_errorMsg = std::move(message);
    Q_EMIT errorMsgChanged();
}

void AccountsStore::publishOverview(quint64 id, const AccountOverview &overview)
{
    m_overviews.insert(id, overview);
    Q_EMIT overviewsChanged();
}

// ---- loading ----
//
// Loads may overlap (a debounced search, a reload after spending or adding,
// a batch's reload). Every load takes a generation number when it starts;
// each of the fields accounts (with loaded), allAccounts (with totalCount),
// subStatus and errorMsg remembers the generation of its last writer, and a
// load writes a field only when its own generation is not older. The local
// filter's write takes a fresh generation, so it counts as the newest.
// Statuses count as new as the list they were read for; a load's failure
// text is not shown once a newer load has published a list.

QCoro::Task<void> AccountsStore::load()
{
    const auto alive = m_lifetime.guard();
    const quint64 generation = ++m_generation;
    const std::shared_ptr<AccountsService> service = m_service;
    // Sent untrimmed: a keyword of blanks is a keyword.
    const std::optional<QString> keyword = m_keyword.isEmpty() ? std::nullopt : std::optional<QString>(m_keyword);
    const CancelToken reads;

    std::optional<QList<TPAccount>> answer;
    try {
        answer = co_await service->listAccounts(keyword, m_lifetime.token());
    } catch (...) {
    }
    if (!alive)
        co_return;
    // A long list's tags are indexed on a worker thread before it is shown.
    std::optional<TagIndex> index;
    if (answer && answer->size() > filterAtOnce && generation >= m_generations.accounts) {
        index = co_await indexOnWorker(*answer);
        if (!alive)
            co_return;
    }

    if (answer) {
        if (generation >= m_generations.accounts) {
            m_generations.accounts = generation;
            m_accountsFiltered = false;
            // The filter of an earlier keystroke would publish an older list.
            dropFilter();
            publishAccounts(*answer, std::move(index));
            if (!m_loaded) {
                m_loaded = true;
                Q_EMIT loadedChanged();
            }
        }
        co_await refreshAllAccounts(generation, keyword, *answer);
        if (!alive)
            co_return;
        // Not held while the statuses are read: a list this load alone
        // still holds goes now, its last copy on a worker thread.
        releaseAccounts(std::move(*answer));
        answer.reset();
    } else if (generation >= m_generations.errorMsg && generation >= m_generations.accounts) {
        m_generations.errorMsg = generation;
        publishErrorMsg(listLoadFailedText());
    }
    co_await refreshSubscriptions(generation, reads);
}

QCoro::Task<void> AccountsStore::refreshAllAccounts(quint64 generation, std::optional<QString> keyword,
                                                     QList<TPAccount> answer)
{
    const auto alive = m_lifetime.guard();
    if (keyword) {
        const std::shared_ptr<AccountsService> service = m_service;
        std::optional<QList<TPAccount>> unfiltered;
        try {
            unfiltered = co_await service->listAccounts(std::nullopt, m_lifetime.token());
        } catch (...) {
        }
        if (!alive || !unfiltered)
            co_return;
        releaseAccounts(std::exchange(answer, std::move(*unfiltered)));
    }
    // An answer older than the list published is let go as any list is.
    if (generation < m_generations.allAccounts) {
        releaseAccounts(std::move(answer));
        co_return;
    }
    m_generations.allAccounts = generation;
    releaseAccounts(std::exchange(m_allAccounts, std::move(answer)));
    m_wholeTagIndex.reset();
    m_keptMatches.clear();
    m_accountsFiltered = false;
    if (m_tagIndex && m_accounts.constData() == m_allAccounts.constData() && m_accounts.size() == m_allAccounts.size())
        m_wholeTagIndex = m_tagIndex;
    else if (m_allAccounts.size() > filterAtOnce)
        spawn(indexWholeOnWorker(generation), "AccountsStore.indexWhole");
    // A filter still searching the old list searches this one instead, as
    // new as it was.
    if (m_filterPending) {
        dropFilter();
        if (m_filterGeneration >= m_generations.accounts)
            startFilter(m_filterGeneration);
    }
    // Any roster read is evidence for an add whose answer was lost.
    settleUnknownAdds(m_allAccounts);
    Q_EMIT allAccountsChanged();
    m_totalCount = m_allAccounts.size();
    Q_EMIT totalCountChanged();
}

QCoro::Task<void> AccountsStore::refreshSubscriptions(quint64 generation, CancelToken reads)
{
    const auto alive = m_lifetime.guard();
    QList<quint64> ids;
    ids.reserve(m_accounts.size());
    for (const TPAccount &account : std::as_const(m_accounts))
        ids.append(account.id);
    if (ids.isEmpty())
        co_return;
    // The newest load that reads statuses reads them all: an older load's
    // remaining reads are of no use any more, and an older load that gets
    // here later reads none.
    if (generation < m_readsGeneration)
        co_return;
    if (m_loadReads)
        m_loadReads->cancel();
    m_loadReads = reads;
    m_readsGeneration = generation;
    // The statuses are as new as the list they are read for.
    const quint64 listGeneration = m_generations.accounts;

    auto statuses = std::make_shared<QHash<quint64, SubscriptionStatus>>();
    // A few readers take the ids in list order, each read under a permit of
    // the limiter (arrival order), so a new read starts as soon as one
    // finishes; a task per account would cost the list's length in waiters
    // to start and, when a newer load cancels them, to withdraw.
    auto queue = std::make_shared<StatusQueue>();
    queue->ids = std::move(ids);
    std::vector<QCoro::Task<void>> readers;
    const qsizetype readerCount = std::min<qsizetype>(statusReadLimit, queue->ids.size());
    readers.reserve(size_t(readerCount));
    for (qsizetype i = 0; i < readerCount; ++i)
        readers.push_back(readStatuses(queue, statuses, reads));
    for (QCoro::Task<void> &reader : readers) {
        co_await std::move(reader);
        if (!alive)
            co_return;
    }
    // Superseded: a newer load publishes its own, complete set.
    if (reads.isCancelled() || listGeneration < m_generations.subStatus)
        co_return;
    m_generations.subStatus = listGeneration;
    m_subStatus = std::move(*statuses);
    Q_EMIT subStatusChanged();
}

QCoro::Task<void> AccountsStore::readStatuses(std::shared_ptr<StatusQueue> queue,
                                              std::shared_ptr<QHash<quint64, SubscriptionStatus>> into,
                                              CancelToken cancel)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<AccountsService> service = m_service;
    while (queue->next < queue->ids.size() && !cancel.isCancelled()) {
        const quint64 id = queue->ids.at(queue->next++);
        try {
            // Throws cancelled when the load is superseded or the store goes.
            QCoro::Task<Limiter::Permit> permitTask = m_statusLimiter.acquire(cancel);
            const Limiter::Permit permit = co_await std::move(permitTask);
            if (!alive)
                co_return;
            const SubscriptionStatus status = co_await service->fetchSubscriptionStatus(id, cancel);
            if (!alive)
                co_return;
            into->insert(id, status);
        } catch (...) {
            // A failed read leaves its account without an entry.
        }
        if (!alive)
            co_return;
    }
}

void AccountsStore::setKeyword(const QString &text)
{
    if (text == m_keyword)
        return;
    m_keyword = text;
    Q_EMIT keywordChanged();
    applyLocalFilter();
    cancelSearch();
    CancelToken token;
    m_searchTask = token;
    const qint64 delayMs = qRound64(std::max(0.0, m_searchDebounce) * 1000.0);
    spawn(runDebouncedSearch(text, delayMs, token), "AccountsStore.search");
}

QCoro::Task<void> AccountsStore::runDebouncedSearch(QString text, qint64 delayMs, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const bool waited = co_await sleepFor(delayMs, token, m_clock);
    if (!alive || !waited || token.isCancelled() || m_keyword != text)
        co_return;
    co_await load();
}

void AccountsStore::cancelSearch()
{
    if (m_searchTask) {
        m_searchTask->cancel();
        m_searchTask.reset();
    }
}

void AccountsStore::applyLocalFilter()
{
    dropFilter();
    if (m_allAccounts.isEmpty())
        return;
    m_generations.accounts = ++m_generation;
    if (m_keyword.trimmed().isEmpty()) {
        m_accountsFiltered = true;
        publishAccounts(m_allAccounts);
        return;
    }
    startFilter(m_generations.accounts);
}

void AccountsStore::dropFilter()
{
    ++m_filterRuns;
    m_filterPending = false;
}

void AccountsStore::startFilter(quint64 generation)
{
    FilterJob job;
    job.needle = m_keyword.trimmed();
    job.all = m_allAccounts;
    // A name that contains a needle contains every part of it: the matches
    // of a longer needle are among those of any needle it contains.
    const KeptMatch *narrowest = nullptr;
    for (const KeptMatch &kept : std::as_const(m_keptMatches)) {
        if (kept.needle == job.needle) {
            job.kept = kept.hits;
            break;
        }
        if (job.needle.contains(kept.needle, Qt::CaseInsensitive)
            && (!narrowest || kept.hits.size() < narrowest->hits.size()))
            narrowest = &kept;
    }
    if (!job.kept && narrowest)
        job.among = narrowest->hits;
    if (m_accountsFiltered)
        job.shownPick = m_accounts;
    const qsizetype searched = job.kept ? job.kept->size() : job.among ? job.among->size() : job.all.size();
    if (searched <= filterAtOnce) {
        applyFilter(generation, job.needle, runFilterJob(job));
        return;
    }
    const quint64 run = ++m_filterRuns;
    m_filterPending = true;
    m_filterGeneration = generation;
    spawn(runFilterOnWorker(run, generation, std::move(job)), "AccountsStore.filter");
}

QCoro::Task<void> AccountsStore::runFilterOnWorker(quint64 run, quint64 generation, FilterJob job)
{
    const auto alive = m_lifetime.guard();
    const QString needle = job.needle;
    auto work = [job = std::move(job)]() { return runFilterJob(job); };
    FilterResult result = co_await runOnWorker(std::move(work));
    // A newer keystroke, a list published or replaced meanwhile drops it.
    if (!alive || run != m_filterRuns) {
        releaseAccounts(std::move(result.picked));
        co_return;
    }
    m_filterPending = false;
    applyFilter(generation, needle, std::move(result));
}

QCoro::Task<AccountsStore::TagIndex> AccountsStore::indexOnWorker(QList<TPAccount> accounts)
{
    auto work = [accounts = std::move(accounts)]() { return indexTags(accounts); };
    TagIndex index = co_await runOnWorker(std::move(work));
    co_return index;
}

QCoro::Task<void> AccountsStore::indexWholeOnWorker(quint64 generation)
{
    const auto alive = m_lifetime.guard();
    TagIndex index = co_await indexOnWorker(m_allAccounts);
    // Of the whole list as it still is, when nothing indexed it meanwhile.
    if (!alive || generation != m_generations.allAccounts || m_wholeTagIndex)
        co_return;
    m_wholeTagIndex = std::move(index);
}

AccountsStore::FilterResult AccountsStore::runFilterJob(const FilterJob &job)
{
    FilterResult result;
    result.hits = job.kept ? *job.kept
        : job.among        ? matchPositionsAmong(job.all, *job.among, job.needle)
                           : matchPositions(job.all, job.needle);
    // A keystroke that keeps the same accounts (typing on within the same
    // names) changes nothing: no copy, and the screens over the list keep
    // their rows.
    result.same = job.shownPick && result.hits.size() == job.shownPick->size()
        && std::equal(result.hits.cbegin(), result.hits.cend(), job.shownPick->cbegin(),
                      [&](qsizetype hit, const TPAccount &shown) { return job.all.at(hit).id == shown.id; });
    if (result.same)
        return result;
    result.picked = pickAccounts(job.all, result.hits);
    result.index = indexTags(result.picked);
    return result;
}

void AccountsStore::applyFilter(quint64 generation, const QString &needle, FilterResult result)
{
    // Searched in the list as it is now: kept until it changes.
    if (std::none_of(m_keptMatches.cbegin(), m_keptMatches.cend(),
                     [&](const KeptMatch &kept) { return kept.needle == needle; })) {
        if (m_keptMatches.size() == keptMatches)
            m_keptMatches.removeFirst();
        m_keptMatches.append(KeptMatch{needle, result.hits});
    }
    // A list published since the keystroke (a search's answer) is newer.
    if (generation < m_generations.accounts || result.same) {
        releaseAccounts(std::move(result.picked));
        return;
    }
    m_accountsFiltered = true;
    publishAccounts(std::move(result.picked), std::move(result.index));
}

void AccountsStore::publishAccounts(QList<TPAccount> accounts, std::optional<TagIndex> index)
{
    QList<TPAccount> old = std::exchange(m_accounts, std::move(accounts));
    m_tagIndex = std::move(index);
    m_visibleSelection.reset();
    Q_EMIT accountsChanged();
    // The screens over the list have taken the new one by now.
    releaseAccounts(std::move(old));
}

void AccountsStore::refreshAfterAdd()
{
    // Directly: no filter and no search; a pending search finds the keyword
    // changed and ends.
    dropFilter();
    m_keyword = QString();
    Q_EMIT keywordChanged();
    if (m_addRefreshTask)
        m_addRefreshTask->cancel();
    CancelToken token;
    m_addRefreshTask = token;
    spawn(runRefreshAfterAdd(token), "AccountsStore.refreshAfterAdd");
}

QCoro::Task<void> AccountsStore::runRefreshAfterAdd(CancelToken token)
{
    if (token.isCancelled())
        co_return;
    co_await load();
}

// ---- adds whose answer was lost ----
//
// Only positive evidence settles such an add: a roster read that lists the
// user. The client never concludes that the add was not made; after the
// window the add stays unknown until the user releases it (confirming that
// it may be charged twice) or a later load lists it.

QList<AccountsStore::UnknownAdd> AccountsStore::unknownAdds() const
{
    QList<UnknownAdd> adds;
    for (const LedgerEntry &entry : m_ledger->entries(QLatin1String(addKind))) {
        if (!m_ledger->isLost(entry.kind, entry.key))
            continue;
        quint64 &key = m_unknownKeys[entry.key];
        if (key == 0)
            key = quint64(m_unknownKeys.size());
        adds.append(UnknownAdd{key, searchedUserFrom(entry.data)});
    }
    return adds;
}

std::optional<AccountsStore::UnknownAdd> AccountsStore::unknownAdd(const QString &userId) const
{
    for (const UnknownAdd &add : unknownAdds()) {
        if (add.user.userId == userId)
            return add;
    }
    return std::nullopt;
}

std::optional<AccountsStore::UnknownAdd> AccountsStore::unknownAddByKey(quint64 key) const
{
    for (const UnknownAdd &add : unknownAdds()) {
        if (add.key == key)
            return add;
    }
    return std::nullopt;
}

bool AccountsStore::checkingUnknownAdds() const
{
    for (const UnknownAdd &add : unknownAdds()) {
        const EvidencePacer::Phase phase = m_addPacer->phase(add.user.userId);
        if (phase == EvidencePacer::Phase::Checking || phase == EvidencePacer::Phase::Unknown)
            return true;
    }
    return false;
}

void AccountsStore::paceLostAdds()
{
    if (!m_ledger->isLoaded())
        return;
    for (const LedgerEntry &entry : m_ledger->entries(QLatin1String(addKind))) {
        if (!m_addPacer->contains(entry.key) && m_ledger->isLost(entry.kind, entry.key))
            m_addPacer->add(entry.key);
    }
}

AccountsStore::AddState AccountsStore::addState(const SearchedUser &user) const
{
    if (!user.userId.isEmpty() && (m_addsFound.contains(user.userId) || rosterHoldsUser(m_allAccounts, user.userId)))
        return AddState::added;
    if (unknownAdd(user.userId))
        return AddState::unknown;
    if (m_addsUnderWay.contains(user.userId))
        return AddState::underWay;
    return AddState::free;
}

std::optional<quint64> AccountsStore::startAdds(QList<SearchedUser> users)
{
    // Under way from here until the run ends, however it ends: no sheet
    // picks or sends them meanwhile, and a user given twice goes once.
    QList<SearchedUser> run;
    for (const SearchedUser &user : std::as_const(users)) {
        if (addState(user) == AddState::free) {
            m_addsUnderWay.insert(user.userId);
            run.append(user);
        }
    }
    if (run.isEmpty())
        return std::nullopt;
    Q_EMIT unknownAddsChanged();
    const quint64 number = ++m_addRuns;
    spawn(runAdds(number, std::move(run)), "AccountsStore.adds");
    return number;
}

QCoro::Task<void> AccountsStore::runAdds(quint64 run, QList<SearchedUser> users)
{
    const auto alive = m_lifetime.guard();
    AddResult result;
    for (qsizetype i = 0; i < users.size() && result.kind == AddResult::Kind::added; ++i) {
        const SearchedUser user = users.at(i);
        result = co_await addAccount(user);
        // The store went: the add on the wire is kept as lost.
        if (!alive)
            co_return;
        result.unsent = users.size() - i - 1;
        if (result.kind == AddResult::Kind::added)
            Q_EMIT addRunAdded(run, user);
    }
    for (const SearchedUser &user : std::as_const(users))
        m_addsUnderWay.remove(user.userId);
    Q_EMIT unknownAddsChanged();
    if (result.kind == AddResult::Kind::added)
        refreshAfterAdd();
    Q_EMIT addRunEnded(run, result);
}

QCoro::Task<AccountsStore::AddResult> AccountsStore::addAccount(SearchedUser user)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<AccountsService> service = m_service;
    const QPointer<ChargeLedger> ledger = m_ledger;
    const QString kind = QLatin1String(addKind);
    const CancelToken token = m_lifetime.token();
    LedgerEntry entry{kind, user.userId, searchedUserJson(user), QDateTime::currentDateTimeUtc(), {}};
    co_await ledger->record(std::move(entry));
    if (!alive || token.isCancelled()) {
        if (ledger)
            ledger->settle(kind, user.userId);
        co_return AddResult{AddResult::Kind::lost, {}, user};
    }
    std::exception_ptr failure;
    try {
        co_await service->addAccount(user, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Lost: the account may have been added and charged; a cancellation (the
    // store going at a sign-out) too.
    const bool lost = ledger ? ledger->answer(kind, user.userId, failure) : isAnswerLost(failure);
    if (lost) {
        if (alive)
            m_addPacer->add(user.userId, true);
        co_return AddResult{AddResult::Kind::lost, {}, user};
    }
    if (failure)
        co_return AddResult{AddResult::Kind::refused, apiErrorText(failure), user};
    if (alive) {
        // Added for every sheet, also before the roster is read again.
        m_addsFound.insert(user.userId);
        Q_EMIT unknownAddsChanged();
    }
    co_return AddResult{AddResult::Kind::added, {}, user};
}

bool AccountsStore::releaseUnknownAdd(quint64 key)
{
    const std::optional<UnknownAdd> add = unknownAddByKey(key);
    if (!add)
        return false;
    m_addPacer->remove(add->user.userId);
    m_ledger->settle(QLatin1String(addKind), add->user.userId);
    return true;
}

bool AccountsStore::settleUnknownAdds(const QList<TPAccount> &roster)
{
    bool settled = false;
    for (const UnknownAdd &add : unknownAdds()) {
        if (!rosterHoldsUser(roster, add.user.userId))
            continue;
        m_addsFound.insert(add.user.userId);
        m_addPacer->remove(add.user.userId);
        m_ledger->settle(QLatin1String(addKind), add.user.userId);
        settled = true;
    }
    return settled;
}

QCoro::Task<void> AccountsStore::readAddEvidence(QStringList userIds)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<AccountsService> service = m_service;
    const CancelToken token = m_lifetime.token();
    std::optional<QList<TPAccount>> roster;
    try {
        roster = co_await service->listAccounts(std::nullopt, token);
    } catch (...) {
        // A failed read tells nothing: the next one comes as paced.
    }
    if (!alive || !roster)
        co_return;
    Q_UNUSED(userIds);
    if (settleUnknownAdds(*roster))
        refreshAfterAdd();
}

QCoro::Task<void> AccountsStore::reloadIfSpent(int spendRevision)
{
    if (m_loaded && spendRevision == m_loadedSpendRevision)
        co_return;
    m_loadedSpendRevision = spendRevision;
    co_await load();
}

// ---- the account sheet ----

QCoro::Task<void> AccountsStore::loadSubscription(quint64 id)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<AccountsService> service = m_service;
    std::optional<SubscriptionStatus> status;
    std::exception_ptr failure;
    try {
        status = co_await service->fetchSubscriptionStatus(id, m_lifetime.token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || isCancellation(failure))
        co_return;
    if (status) {
        m_subscriptions.insert(id, *status);
        Q_EMIT subscriptionsChanged();
        m_subErrors.remove(id);
        Q_EMIT subErrorsChanged();
    } else {
        m_subErrors.insert(id, APIClient::errorMessage(failure, subscriptionReadFailedText()));
        Q_EMIT subErrorsChanged();
    }
}

QCoro::Task<void> AccountsStore::loadOverview(quint64 id, QDateTime now)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<AccountsService> service = m_service;
    const CancelToken lifetime = m_lifetime.token();
    const DateInterval month = monthInterval(now);

    AccountOverview overview = m_overviews.value(id);
    overview.loading = true;
    publishOverview(id, overview);

    // Each part is written with what this run holds; a failure blanks only
    // its own part.
    std::optional<AccountMonthlyCopy> copy;
    try {
        copy = co_await service->fetchMonthlyCopy(id, month, lifetime);
    } catch (...) {
    }
    if (!alive)
        co_return;
    overview.copy = copy;
    publishOverview(id, overview);

    std::optional<AccountMonthlyVideo> video;
    try {
        video = co_await service->fetchMonthlyVideo(id, month, lifetime);
    } catch (...) {
    }
    if (!alive)
        co_return;
    overview.video = video;
    publishOverview(id, overview);

    std::optional<AccountMonthlyConsume> consume;
    try {
        consume = co_await service->fetchMonthlyConsume(id, month, lifetime);
    } catch (...) {
    }
    if (!alive)
        co_return;
    overview.consume = consume;
    overview.loading = false;
    publishOverview(id, overview);
}

// ---- filter and selection ----

QList<TPAccount> AccountsStore::visibleAccounts() const
{
    if (!m_tagFilter)
        return m_accounts;
    return pickAccounts(m_accounts, visiblePositions());
}

const AccountsStore::TagIndex &AccountsStore::tagIndex() const
{
    if (m_tagIndex)
        return *m_tagIndex;
    const bool whole = m_accounts.size() == m_allAccounts.size() && m_accounts.constData() == m_allAccounts.constData();
    if (whole && m_wholeTagIndex) {
        m_tagIndex = m_wholeTagIndex;
        return *m_tagIndex;
    }
    m_tagIndex = indexTags(m_accounts);
    if (whole)
        m_wholeTagIndex = m_tagIndex;
    return *m_tagIndex;
}

AccountsStore::TagIndex AccountsStore::indexTags(const QList<TPAccount> &accounts)
{
    // A roster has a handful of tags: each account's tag is compared with
    // the ones met so far (the last one first), which costs far less than
    // hashing every name; a hash takes over when there are many.
    struct Slot
    {
        QString tag;
        QList<qsizetype> positions;
    };
    constexpr qsizetype kCompared = 16;
    std::vector<Slot> slots;
    QHash<QString, qsizetype> slotOf;
    qsizetype last = -1;
    TagIndex index;
    index.all.reserve(accounts.size());
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        index.all.append(i);
        // An empty tag is no option, yet a filter of "" picks its accounts.
        const std::optional<QString> &tag = accounts.at(i).childTagName;
        if (!tag)
            continue;
        qsizetype slot = -1;
        if (last >= 0 && slots[size_t(last)].tag == *tag) {
            slot = last;
        } else if (qsizetype(slots.size()) <= kCompared) {
            for (size_t j = 0; j < slots.size() && slot < 0; ++j) {
                if (slots[j].tag == *tag)
                    slot = qsizetype(j);
            }
        } else {
            slot = slotOf.value(*tag, -1);
        }
        if (slot < 0) {
            slot = qsizetype(slots.size());
            slots.push_back(Slot{*tag, {}});
            slotOf.insert(*tag, slot);
        }
        slots[size_t(slot)].positions.append(i);
        last = slot;
    }
    for (Slot &slot : slots) {
        if (!slot.tag.isEmpty())
            index.options.append(slot.tag);
        index.positions.insert(slot.tag, std::move(slot.positions));
    }
    std::sort(index.options.begin(), index.options.end(), codePointLess);
    return index;
}

const QList<qsizetype> &AccountsStore::visiblePositions() const
{
    static const QList<qsizetype> none;
    const TagIndex &index = tagIndex();
    if (!m_tagFilter)
        return index.all;
    const auto it = index.positions.constFind(*m_tagFilter);
    return it == index.positions.cend() ? none : *it;
}

QStringList AccountsStore::tagOptions() const
{
    return tagIndex().options;
}

void AccountsStore::toggleSelection(quint64 id)
{
    QSet<quint64> selection = m_selection;
    if (!selection.remove(id))
        selection.insert(id);
    publishSelection(std::move(selection));
}

SelectionState AccountsStore::visibleSelectionState() const
{
    if (m_visibleSelection)
        return *m_visibleSelection;
    const QList<qsizetype> &visible = visiblePositions();
    SelectionState state = SelectionState::none;
    if (!visible.isEmpty() && !m_selection.isEmpty()) {
        qsizetype ticked = 0;
        for (const qsizetype position : visible) {
            if (m_selection.contains(m_accounts.at(position).id))
                ++ticked;
        }
        state = ticked == 0 ? SelectionState::none
            : ticked == visible.size() ? SelectionState::all
                                       : SelectionState::some;
    }
    m_visibleSelection = state;
    return state;
}

void AccountsStore::toggleSelectAllVisible()
{
    const QList<qsizetype> visible = visiblePositions();
    if (visible.isEmpty())
        return;
    const bool untick = visibleSelectionState() == SelectionState::all;
    QSet<quint64> selection;
    if (untick) {
        selection = m_selection;
        for (const qsizetype position : visible)
            selection.remove(m_accounts.at(position).id);
    } else {
        // Sized once for all of them, rather than grown step by step.
        selection.reserve(m_selection.size() + visible.size());
        for (const quint64 id : std::as_const(m_selection))
            selection.insert(id);
        for (const qsizetype position : visible)
            selection.insert(m_accounts.at(position).id);
    }
    // Its state over the visible accounts is known: all of them ticked, or
    // none.
    publishSelection(std::move(selection), untick ? SelectionState::none : SelectionState::all);
}

// ---- names ----

QList<quint64> AccountsStore::orderedIds(const QList<quint64> &ids) const
{
    const QSet<quint64> wanted(ids.begin(), ids.end());
    QSet<quint64> listed;
    QList<quint64> ordered;
    for (const TPAccount &account : m_accounts) {
        listed.insert(account.id);
        if (wanted.contains(account.id))
            ordered.append(account.id);
    }
    for (const quint64 id : ids) {
        if (!listed.contains(id))
            ordered.append(id);
    }
    return ordered;
}

QString AccountsStore::displayName(quint64 id) const
{
    for (const TPAccount &account : m_accounts) {
        if (account.id == id)
            return account.nickname;
    }
    return QString::fromUtf8("账号 #") + QString::number(id);
}

// ---- free functions ----

QList<qsizetype> matchPositions(const QList<TPAccount> &accounts, const QString &keyword)
{
    const QString needle = keyword.trimmed();
    QList<qsizetype> hits;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (needle.isEmpty() || accounts.at(i).nickname.contains(needle, Qt::CaseInsensitive))
            hits.append(i);
    }
    return hits;
}

QList<qsizetype> matchPositionsAmong(const QList<TPAccount> &accounts, const QList<qsizetype> &positions,
                                     const QString &keyword)
{
    const QString needle = keyword.trimmed();
    if (needle.isEmpty())
        return positions;
    QList<qsizetype> hits;
    for (const qsizetype position : positions) {
        if (accounts.at(position).nickname.contains(needle, Qt::CaseInsensitive))
            hits.append(position);
    }
    return hits;
}

QList<TPAccount> pickAccounts(const QList<TPAccount> &accounts, const QList<qsizetype> &positions)
{
    // Exactly the room needed: the positions are known before an account is
    // copied.
    QList<TPAccount> picked;
    picked.reserve(positions.size());
    for (const qsizetype position : positions)
        picked.append(accounts.at(position));
    return picked;
}

QList<TPAccount> matchAccounts(const QList<TPAccount> &accounts, const QString &keyword)
{
    if (keyword.trimmed().isEmpty())
        return accounts;
    return pickAccounts(accounts, matchPositions(accounts, keyword));
}

int readyAccountCount(const QList<TPAccount> &accounts, const QHash<quint64, DashboardAccountFacts> &facts,
                      const QHash<quint64, SubscriptionStatus> &statuses, const QDateTime &now)
{
    int ready = 0;
    for (const TPAccount &account : accounts) {
        const bool personaSet = (account.personaMode && *account.personaMode != 0) || account.status == 3;
        if (!personaSet)
            continue;
        const auto fact = facts.constFind(account.id);
        if (fact != facts.constEnd() && !fact->isComplete())
            continue;
        const auto status = statuses.constFind(account.id);
        const std::optional<SubscriptionStatus> subscription =
            status != statuses.constEnd() ? std::optional<SubscriptionStatus>(*status) : std::nullopt;
        if (subscriptionDaysLeft(subscription, now).isExpired())
            continue;
        ++ready;
    }
    return ready;
}

// Batch persona operations: one benchmark account applied to many managed
// accounts, one request at a time.

QCoro::Task<void> AccountsStore::batchSetBenchmark(QList<quint64> ids, quint64 benchTpaId)
{
    co_await runBatch(QString::fromUtf8("批量设对标"), std::move(ids), benchTpaId, false);
}

QCoro::Task<void> AccountsStore::batchBorrowPersona(QList<quint64> ids, quint64 benchTpaId)
{
    co_await runBatch(QString::fromUtf8("批量借人设"), std::move(ids), benchTpaId, true);
}

QCoro::Task<void> AccountsStore::runBatch(QString title, QList<quint64> ids, quint64 benchTpaId, bool borrow)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<AccountsService> service = m_service;
    QList<quint64> done;
    for (const quint64 id : std::as_const(ids)) {
        std::exception_ptr failure;
        try {
            if (borrow)
                co_await service->borrowPersona(id, benchTpaId, m_lifetime.token());
            else
                co_await service->setPersonaMode(id, kBenchmarkPersonaMode, benchTpaId, m_lifetime.token());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive || isCancellation(failure))
            co_return;
        if (failure) {
            const QString message = APIClient::errorMessage(failure, batchFailureFallback());
            co_await finishBatch(title, ids, done, id, message);
            co_return;
        }
        done.append(id);
    }
    co_await finishBatch(title, ids, done, std::nullopt, std::nullopt);
}

QCoro::Task<void> AccountsStore::finishBatch(QString title, QList<quint64> ids, QList<quint64> done,
                                             std::optional<quint64> failedId, std::optional<QString> message)
{
    if (message) {
        const QString name = displayName(failedId.value_or(0));
        const qsizetype rest = ids.size() - done.size() - 1;
        QString text = title + QString::fromUtf8("：成功 ") + QString::number(done.size()) + QString::fromUtf8(" 个，第 ")
                       + QString::number(done.size() + 1) + QString::fromUtf8(" 个「") + name + QString::fromUtf8("」失败 · ")
                       + *message;
        if (rest >= 1)
            text += QString::fromUtf8("，后面 ") + QString::number(rest) + QString::fromUtf8(" 个还没发");
        text += QString::fromUtf8("。没成的号还选着，改好后原地再点一次");
        setErrorMsg(text);
        QSet<quint64> selection = m_selection;
        for (const quint64 id : std::as_const(done))
            selection.remove(id);
        publishSelection(std::move(selection));
    } else {
        publishSelection({});
    }
    co_await load();
}
