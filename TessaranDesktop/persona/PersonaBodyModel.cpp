/*
 * Drives the editor of one account's persona: its mode and source, its list of benchmark accounts,
 * the user search, and the attach, re-analyse and remove requests. An action checks and sets its
 * busy flag, then spawns a coroutine that does the work. Requests that may be charged without an
 * answer arriving are written to the charge ledger before they are sent, and each list read that
 * is applied is compared with the ledger to settle those that evidently went through. Such calls
 * can outlive the model, so members are used after an await only behind the lifetime guard.
 */
#include "persona/PersonaBodyModel.h"

#include "accounts/AccountsService.h"
#include "accounts/AccountsStore.h"
#include "client/APIClient.h"
#include "client/APIError.h"
#include "client/PublishValue.h"
#include "client/SessionPeriod.h"
#include "client/Spawn.h"
#include "credits/BalanceCenter.h"

#include <algorithm>
#include <utility>

namespace {

const QString kNetworkFallback = QStringLiteral("网络异常，请重试");

QString failureLine(const QString &prefix, std::exception_ptr error)
{
    return prefix + APIClient::errorMessage(error, kNetworkFallback);
}

// The key of a lost request in the editor's pacing and evidence floors.
QString evidenceKey(const BenchLosses::Loss &loss)
{
    // The pacer and the evidence floors share this key, so whatever adds an entry and whatever
    // removes it must both build it here.
    return loss.ledgerKind() + QLatin1Char(' ') + loss.ledgerKey();
}

// error is null on success. lost separates an unknown outcome from a clear refusal, which both
// carry an error.
struct CallOutcome
{
    std::exception_ptr error;
    bool lost = false;
};

// Runs a call that outlives the editor to its end; when it succeeds and was
// charged at the tap, records the spend note (unless the sign-in period
// ended meanwhile). A loss written to the ledger before the call (entry) is
// settled on a clear answer and kept as lost otherwise. Returns the call's
// failure, if any.
QCoro::Task<CallOutcome> runCharged(QCoro::Task<void> call, bool charged, BalanceCenter *center, QString note,
                                    QPointer<ChargeLedger> ledger = nullptr, std::optional<BenchLosses::Loss> loss = std::nullopt)
{
    const SessionPeriod::Number period = SessionPeriod::current();
    std::exception_ptr error;
    try {
        co_await std::move(call);
    } catch (...) {
        // Kept instead of rethrown, so that the ledger step below also runs for a failed call.
        error = std::current_exception();
    }
    if (!error && charged && SessionPeriod::current() == period)
        center->recordSpend(note);
    // Without a loss passed in, lost stays false, and a missing answer is then reported like any
    // other failure.
    const bool lost = loss && isAnswerLost(error);
    if (loss && ledger)
        ledger->answer(loss->ledgerKind(), loss->ledgerKey(), error);
    co_return CallOutcome{error, lost};
}

} // namespace

QString benchListErrorPrefix()
{
    return QStringLiteral("对标列表加载失败 · ");
}

// A null store leaves service and ledger null; the methods that send requests then return at once,
// while mode and source can still be chosen.
PersonaBodyModel::PersonaBodyModel(AccountsStore *store, TPAccount account, BalanceCenter &balance, Clock *clock,
                                   std::function<void()> onSaved, const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_onSaved(std::move(onSaved))
    , m_store(store)
    , m_service(store ? store->service() : nullptr)
    , m_account(std::move(account))
    , m_clock(clock)
    , m_balance(&balance)
    , m_ledger(store ? &store->ledger() : nullptr)
    , m_pacer(std::make_unique<EvidencePacer>(clock, [this](QStringList keys) { return readEvidence(std::move(keys)); }))
{
    if (m_ledger) {
        connect(m_ledger, &ChargeLedger::changed, this, [this](const QString &kind, const QString &) {
            // The ledger also reports other kinds of charge; only those starting with "bench."
            // concern this model.
            if (!kind.startsWith(QLatin1String("bench.")))
                return;
            paceLosses();
            Q_EMIT benchesChanged();
        });
        connect(m_ledger, &ChargeLedger::loadedChanged, this, &PersonaBodyModel::paceLosses);
    }
    connect(m_pacer.get(), &EvidencePacer::phaseChanged, this, &PersonaBodyModel::benchesChanged);
    m_mode = int(m_account.personaMode.value_or(0));
    // A source id of 0 is treated as no source, so m_sourceTpaId stays empty.
    if (m_account.personaSourceTpaId.value_or(0) != 0)
        m_sourceTpaId = m_account.personaSourceTpaId;
    m_benchSearch = launchArgumentValue(QStringLiteral("-uiTestBenchKeyword"), arguments).value_or(QString());
}

// Disconnected by hand because QObject drops connections only in its own destructor, after this
// class's members are gone; a late signal would otherwise reach a half-destroyed model. Ending the
// lifetime then stops the suspended coroutines.
PersonaBodyModel::~PersonaBodyModel()
{
    if (m_ledger)
        disconnect(m_ledger, nullptr, this, nullptr);
    disconnect(m_pacer.get(), nullptr, this, nullptr);
    m_lifetime.end();
}

BalanceCenter *PersonaBodyModel::balance() const
{
    return m_balance;
}

void PersonaBodyModel::start()
{
    if (m_started || !m_service)
        return;
    // Set before paceLosses(), which does nothing until the model has started. It also makes a
    // second start() harmless.
    m_started = true;
    spawn(runWatch(), "PersonaBody.watch");
    // Losses of an earlier editor, period or process: read for again.
    paceLosses();
}

// Called from start(), on ledger changes and when the ledger has loaded, because start and load
// can come in either order; the later one gets past this gate. Keys already paced are left alone,
// so repeated calls do not restart them.
void PersonaBodyModel::paceLosses()
{
    if (!m_started || !m_ledger || !m_ledger->isLoaded())
        return;
    for (const BenchLosses::Loss &loss : losses()) {
        if (!m_pacer->contains(evidenceKey(loss)))
            m_pacer->add(evidenceKey(loss));
    }
}

// One loss in phase Checking or Unknown is enough for true; with no losses the answer is false.
bool PersonaBodyModel::checkingLosses() const
{
    for (const BenchLosses::Loss &loss : losses()) {
        const EvidencePacer::Phase phase = m_pacer->phase(evidenceKey(loss));
        if (phase == EvidencePacer::Phase::Checking || phase == EvidencePacer::Phase::Unknown)
            return true;
    }
    return false;
}

// The keys are ignored because one list read serves as evidence for all losses; reloadBenches()
// hands its result to settleLosses().
QCoro::Task<void> PersonaBodyModel::readEvidence(QStringList keys)
{
    Q_UNUSED(keys);
    co_await reloadBenches();
}

// Reads the list once at the start, then wakes at each interval. A wake-up costs a request only if
// the last read failed or some row is still pending; otherwise the loop goes back to sleep. It
// ends when the sleep is cut short or the model is gone.
QCoro::Task<void> PersonaBodyModel::runWatch()
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    Clock *clock = m_clock;
    co_await reloadBenches();
    if (!alive)
        co_return;
    for (;;) {
        const bool slept = co_await sleepFor(refreshIntervalMs, token, clock);
        if (!alive || !slept)
            co_return;
        if (m_lastReloadFailed || !pendingBenches(m_benches).isEmpty()) {
            co_await reloadBenches();
            if (!alive)
                co_return;
        }
    }
}

QCoro::Task<void> PersonaBodyModel::reloadBenches()
{
    const auto alive = m_lifetime.guard();
    if (!m_service)
        co_return;
    // Tickets number the reads by start, as several can overlap. If read 6 answers before read 5,
    // m_readApplied is 6 and the late answer of 5 is dropped, so an older list cannot replace a
    // newer one.
    const quint64 ticket = ++m_readsStarted;
    std::optional<BenchPage> page;
    std::exception_ptr error;
    try {
        page = co_await m_service->listPersonaBenchmarks(m_account.id, m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    // A cancelled read says nothing about the list, so it neither sets the failure flag nor shows
    // a message.
    if (!alive || isCancellation(error))
        co_return;
    if (ticket < m_readApplied)
        co_return; // a later-started read has already answered
    // Failed reads advance this too, so an older success arriving after a newer failure is also
    // dropped.
    m_readApplied = ticket;
    if (page) {
        bool changed = false;
        if (page->list != m_benches) {
            m_benches = page->list;
            changed = true;
        }
        // A missing flag is read as not free, so an add is not taken for free without the server
        // saying so.
        const bool free = page->benchFree.value_or(false);
        if (free != m_benchFree) {
            m_benchFree = free;
            changed = true;
        }
        m_lastReloadFailed = false;
        // Clears only a message this method set, known by its prefix; a failed save or attach
        // stays on show.
        if (m_errorMsg && m_errorMsg->startsWith(benchListErrorPrefix()))
            setErrorMsg(std::nullopt);
        if (changed)
            Q_EMIT benchesChanged();
        // Runs after the new list is stored and announced. The ticket goes along because a read
        // that started too early proves nothing about a later request.
        settleLosses(page->list, ticket);
        co_return;
    }
    m_lastReloadFailed = true;
    // A message already shown is kept, since the failure of a background read matters less than
    // the failure of something the user did.
    if (!m_errorMsg || m_errorMsg->isEmpty())
        setErrorMsg(failureLine(benchListErrorPrefix(), error));
    // The rows stay as last read, but the free flag is dropped, so the next request is not priced
    // on an answer that could not be renewed.
    if (m_benchFree) {
        m_benchFree = false;
        Q_EMIT benchesChanged();
    }
}

void PersonaBodyModel::setErrorMsg(std::optional<QString> message)
{
    publishValue(this, &PersonaBodyModel::stateChanged, m_errorMsg, std::move(message));
}

void PersonaBodyModel::choosePersonaMode(int code)
{
    // Stays false for a code that is not among the account's options, so an unknown code is
    // refused like a disabled one.
    bool selectable = false;
    for (const auto &option : personaOptions(m_account)) {
        if (option.code == code)
            selectable = option.selectable;
    }
    if (!selectable || m_mode == code)
        return;
    m_mode = code;
    Q_EMIT choiceChanged();
}

void PersonaBodyModel::pickMenuSource(quint64 benchId)
{
    publishValue(this, &PersonaBodyModel::choiceChanged, m_sourceTpaId, benchId);
}

// A row is checked against the current mode before it becomes the source; pickMenuSource() takes
// its id unchecked.
void PersonaBodyModel::pickBenchSource(const BenchAccount &bench)
{
    if (isBenchSelectable(m_mode, bench))
        pickMenuSource(bench.id);
}

void PersonaBodyModel::cancel()
{
    Q_EMIT cancelled();
}

void PersonaBodyModel::savePersona()
{
    if (m_saving || !m_service)
        return;
    m_saving = true;
    Q_EMIT stateChanged();
    // In the own mode no source is sent, but m_sourceTpaId keeps its value, so switching back to
    // another mode finds the earlier pick.
    const std::optional<quint64> source = m_mode == personaOwn ? std::nullopt : m_sourceTpaId;
    spawn(runSave(m_mode, source), "PersonaBody.save");
}

// The steps are ordered: the mode is saved, the store reloaded, the callback run, and only then is
// the editor touched if it still exists. The save and the callback therefore take effect even when
// the editor closes early.
QCoro::Task<void> PersonaBodyModel::runSave(int mode, std::optional<quint64> source)
{
    // Everything this run needs after the editor is gone is copied first.
    const auto alive = m_lifetime.guard();
    const auto service = m_service;
    const QPointer<AccountsStore> store = m_store;
    const auto onSavedCopy = m_onSaved;
    const SessionPeriod::Number period = SessionPeriod::current();
    std::exception_ptr error;
    try {
        // No cancel token is passed, so closing the editor does not call the save back.
        co_await service->setPersonaMode(m_account.id, mode, source);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (!alive)
            co_return;
        // A cancellation frees the save button without showing an error.
        if (!isCancellation(error))
            setErrorMsg(APIClient::errorMessage(error, QStringLiteral("保存失败，请稍后重试")));
        m_saving = false;
        Q_EMIT stateChanged();
        co_return;
    }
    if (SessionPeriod::current() != period)
        co_return; // signed out meanwhile: nothing of this user is touched
    if (store)
        co_await store->load();
    // Checked again because the reload suspends, and the user may have signed out during it.
    if (SessionPeriod::current() != period)
        co_return;
    // Comes after the reload, so the callback finds the accounts as reloaded, and before the guard
    // check, so it runs without the editor too.
    if (onSavedCopy)
        onSavedCopy();
    if (!alive)
        co_return;
    m_saving = false;
    Q_EMIT stateChanged();
}

void PersonaBodyModel::toggleAddBench()
{
    m_showAddBench = !m_showAddBench;
    // Closing the panel drops the notice but keeps the search text and results for the next
    // opening.
    if (!m_showAddBench)
        m_benchSearchNotice.reset();
    Q_EMIT stateChanged();
}

void PersonaBodyModel::setBenchSearch(const QString &text)
{
    publishValue(this, &PersonaBodyModel::stateChanged, m_benchSearch, text);
}

void PersonaBodyModel::searchBenchUsers()
{
    if (m_benchSearching || !m_service)
        return;
    m_benchSearching = true;
    m_benchSearchNotice.reset();
    Q_EMIT stateChanged();
    // The text is passed by value, so typing during the search does not change what is looked up.
    spawn(runSearch(m_benchSearch), "PersonaBody.search");
}

QCoro::Task<void> PersonaBodyModel::runSearch(QString text)
{
    const auto alive = m_lifetime.guard();
    std::optional<QList<SearchedUser>> found;
    std::exception_ptr error;
    try {
        found = co_await m_service->searchUsers(text, m_lifetime.token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive || isCancellation(error))
        co_return;
    // There are three outcomes: hits replace the results and clear the notice, an empty answer
    // gives a notice not flagged as an error, and a failure clears the old results and gives one
    // that is.
    if (found) {
        m_benchResults = *found;
        if (found->isEmpty())
            m_benchSearchNotice = BenchSearchNotice{QStringLiteral("没搜到这个号，换个昵称或抖音号再试"), false};
        else
            m_benchSearchNotice.reset();
    } else {
        m_benchResults.clear();
        m_benchSearchNotice = BenchSearchNotice{failureLine(QStringLiteral("搜索失败 · "), error), true};
    }
    m_benchSearching = false;
    Q_EMIT stateChanged();
}

// One attach runs at a time. If an earlier attach of the same user is still unresolved, the tap
// leads to a question and nothing is sent until confirmAgain().
void PersonaBodyModel::addBenchUser(const SearchedUser &user)
{
    if (m_addingBenchUserId || !m_service)
        return;
    if (const auto loss = attachLoss(user.userId)) {
        ask(*loss, user, std::nullopt);
        return;
    }
    sendAttach(user);
}

void PersonaBodyModel::attachAgain(const QString &userId)
{
    if (m_addingBenchUserId || !m_service)
        return;
    // Works from the user stored in the loss, as the search results that led to it may be gone; a
    // loss without one cannot be sent again from here.
    if (const auto loss = attachLoss(userId); loss && loss->user)
        ask(*loss, loss->user, std::nullopt);
}

void PersonaBodyModel::sendAttach(const SearchedUser &user)
{
    m_addingBenchUserId = user.userId;
    m_errorMsg.reset();
    // Decided once, from the list and free flag on show at the tap, and handed on as a value; a
    // list read during the call does not change what is recorded as charged.
    const bool charged = !benchAddIsFree(user, m_benches, m_benchFree);
    Q_EMIT stateChanged();
    spawn(runAttach(user, charged), "PersonaBody.attach");
}

QCoro::Task<void> PersonaBodyModel::runAttach(SearchedUser user, bool charged)
{
    BenchLosses::Loss loss;
    loss.kind = BenchLosses::Loss::Kind::Attach;
    loss.tpaId = m_account.id;
    loss.userId = user.userId;
    loss.user = user;
    loss.nickname = user.nickName;
    loss.handle = user.uniqueId;
    loss.charged = charged;
    loss.spendNote = QStringLiteral("加对标扣费(tpa ") + QString::number(m_account.id) + QStringLiteral(" · @")
        + user.uniqueId + QStringLiteral(")");
    loss.sessionPeriod = SessionPeriod::current();
    // Notes how the list stood before the request: a failed row of this user sets listedFailed,
    // any other row listedOtherwise. Once a new list has arrived this could no longer be found
    // out.
    for (const BenchAccount &listed : std::as_const(m_benches)) {
        if (listed.secUserId == user.userId) {
            loss.listedFailed = isBenchFailed(listed);
            loss.listedOtherwise = !loss.listedFailed;
            break;
        }
    }
    // Captures service, id and user by value instead of the model, which may be gone before the
    // call ends.
    const auto attach = [service = m_service, tpaId = m_account.id, user] {
        return service->addBenchmarkUser(tpaId, user);
    };
    // Whether it is attached (and charged) is unknown until its answer
    // comes: kept also when the editor is gone, so that the next one asks.
    const std::optional<bool> made = co_await sendBenchCall(loss, true, QStringLiteral("加对标失败 · "), attach);
    if (!made)
        co_return; // the editor is gone
    // After a failure the panel and results stay open for another try; the busy flag is cleared
    // either way.
    if (*made) {
        m_benchResults.clear();
        m_benchSearchNotice.reset();
        m_showAddBench = false;
    }
    m_addingBenchUserId.reset();
    Q_EMIT stateChanged();
}

// Shared path of attach and re-analysis: record the loss, send, settle or keep it by the answer,
// then reload the list. Gives nullopt when the editor is gone, true on success, and false for a
// refusal or a lost answer. kept says whether the request enters the ledger at all.
QCoro::Task<std::optional<bool>> PersonaBodyModel::sendBenchCall(BenchLosses::Loss loss, bool kept, QString failurePrefix,
                                                                  std::function<QCoro::Task<void>()> call)
{
    const auto alive = m_lifetime.guard();
    const QPointer<ChargeLedger> ledger = m_ledger;
    BalanceCenter *center = balance();
    // The last read started before sending. With a floor of 8, read 8 cannot prove that this
    // request worked, since it may have left earlier; read 9 can.
    const quint64 floor = m_readsStarted;
    if (kept && ledger) {
        LedgerEntry entry = loss.entry();
        // Awaited before the call is made, so that a request cut off by the program ending still
        // leaves its entry behind.
        co_await ledger->record(std::move(entry));
    }
    // Must follow the record above: a QCoro task starts running as soon as it is called, not when
    // it is awaited.
    QCoro::Task<void> sending = call();
    const CallOutcome outcome = co_await runCharged(std::move(sending), loss.charged, center, loss.spendNote, ledger,
                                                    kept ? std::optional(loss) : std::nullopt);
    if (!alive)
        co_return std::nullopt;
    // A lost answer is shown through the loss texts, so it sets no error message; a clear failure
    // does.
    if (outcome.lost)
        watchLoss(loss, floor);
    else if (outcome.error)
        setErrorMsg(failureLine(failurePrefix, outcome.error));
    // Done whatever the outcome, and before the caller clears its busy flag, so the control is
    // freed with a fresh list on show.
    co_await reloadBenches();
    if (!alive)
        co_return std::nullopt;
    co_return !outcome.error;
}

void PersonaBodyModel::retryBench(const BenchAccount &bench)
{
    if (m_retryingBenchId || !m_service)
        return;
    // The row travels with the question, so that confirmAgain() can still resend it if it has left
    // the list by then.
    if (const auto loss = reanalysisLoss(bench.id)) {
        ask(*loss, std::nullopt, bench);
        return;
    }
    sendRetry(bench);
}

void PersonaBodyModel::sendRetry(const BenchAccount &bench)
{
    m_retryingBenchId = bench.id;
    m_errorMsg.reset();
    const auto failure = benchFailureRender(bench, m_benchFree);
    // Charged only when the row renders as a failure marked paid; a row with no failure to render
    // counts as free.
    const bool charged = failure && failure->paid;
    Q_EMIT stateChanged();
    spawn(runRetry(bench, charged), "PersonaBody.retry");
}

// Differs from runAttach() in that charged also decides whether the request is kept: a free re-run
// stays out of the ledger, and its lost answer shows as an ordinary retry error.
QCoro::Task<void> PersonaBodyModel::runRetry(BenchAccount bench, bool charged)
{
    BenchLosses::Loss loss;
    loss.kind = BenchLosses::Loss::Kind::Reanalyse;
    loss.tpaId = m_account.id;
    loss.benchId = bench.id;
    loss.nickname = bench.nickname;
    loss.charged = charged;
    loss.spendNote = QStringLiteral("对标重新分析扣费(tpa ") + QString::number(m_account.id) + QStringLiteral(" · bench ")
        + QString::number(bench.id) + QStringLiteral(")");
    loss.sessionPeriod = SessionPeriod::current();
    const auto reanalyse = [service = m_service, tpaId = m_account.id, benchId = bench.id] {
        return service->addBenchmark(tpaId, benchId);
    };
    // A free re-run may simply be tried again; a charged one whose answer is
    // lost may have run and charged.
    const std::optional<bool> made = co_await sendBenchCall(loss, charged, QStringLiteral("重试失败 · "), reanalyse);
    if (!made)
        co_return; // the editor is gone
    m_retryingBenchId.reset();
    Q_EMIT stateChanged();
}

// Read from the ledger on every call and returned by value, so there is no second copy to keep in
// step; empty without a ledger.
QList<BenchLosses::Loss> PersonaBodyModel::losses() const
{
    return m_ledger ? BenchLosses::of(*m_ledger, m_account.id) : QList<BenchLosses::Loss>();
}

std::optional<BenchLosses::Loss> PersonaBodyModel::attachLoss(const QString &userId) const
{
    for (const BenchLosses::Loss &loss : losses()) {
        if (loss.kind == BenchLosses::Loss::Kind::Attach && loss.userId == userId)
            return loss;
    }
    return std::nullopt;
}

std::optional<BenchLosses::Loss> PersonaBodyModel::reanalysisLoss(quint64 benchId) const
{
    for (const BenchLosses::Loss &loss : losses()) {
        if (loss.kind == BenchLosses::Loss::Kind::Reanalyse && loss.benchId == benchId)
            return loss;
    }
    return std::nullopt;
}

// Replaces any question still open. The new ticket makes an answer to the old one void: once
// question 4 has replaced 3, confirming 3 does nothing.
void PersonaBodyModel::ask(BenchLosses::Loss loss, std::optional<SearchedUser> user, std::optional<BenchAccount> bench)
{
    m_againAsk = AgainAsk{++m_askTickets, std::move(loss), std::move(user), std::move(bench)};
    Q_EMIT stateChanged();
}

void PersonaBodyModel::confirmAgain(quint64 ticket)
{
    if (!m_againAsk || m_againAsk->ticket != ticket)
        return;
    // Takes the question away before acting, so a second confirmation finds none and cannot send
    // twice.
    const AgainAsk asked = *std::exchange(m_againAsk, std::nullopt);
    const BenchLosses::Loss &loss = asked.loss;
    const bool attach = loss.kind == BenchLosses::Loss::Kind::Attach;
    // The loss may have been settled by a list read while the question was open, or another
    // request may have begun; in both cases nothing is sent and the view is just refreshed.
    const bool stillLost = attach ? attachLoss(loss.userId).has_value() : reanalysisLoss(loss.benchId).has_value();
    const bool busy = attach ? m_addingBenchUserId.has_value() : m_retryingBenchId.has_value();
    if (!stillLost || busy || !m_service) {
        Q_EMIT stateChanged();
        return;
    }
    // The user's deliberate act: the earlier request is theirs to judge now.
    m_pacer->remove(evidenceKey(loss));
    m_evidenceFloors.remove(evidenceKey(loss));
    // The ledger exists here, because a loss was just found in it. Settling comes before the new
    // send, whose run records an entry of its own; afterwards it could remove that one instead.
    m_ledger->settle(loss.ledgerKind(), loss.ledgerKey());
    if (attach) {
        // An attach question is asked with a user in both places that raise it, so the value is
        // present.
        sendAttach(*asked.user);
    } else {
        // The charge is decided from the row shown now.
        BenchAccount bench = *asked.bench;
        // The row stored with the question is the fallback when the benchmark is no longer listed.
        for (const BenchAccount &listed : std::as_const(m_benches)) {
            if (listed.id == bench.id)
                bench = listed;
        }
        sendRetry(bench);
    }
    Q_EMIT benchesChanged();
}

void PersonaBodyModel::cancelAgain()
{
    if (!m_againAsk)
        return;
    // Only the question goes; the loss stays in the ledger, so the next tap asks again.
    m_againAsk.reset();
    Q_EMIT stateChanged();
}

void PersonaBodyModel::watchLoss(const BenchLosses::Loss &loss, quint64 floor)
{
    // Stored before pacing begins, so that a read it triggers already meets the floor. The floor
    // is kept even if the model has not started.
    m_evidenceFloors.insert(evidenceKey(loss), floor);
    if (m_started)
        m_pacer->add(evidenceKey(loss), true);
    Q_EMIT benchesChanged();
}

// Goes through the open losses and closes those the given list proves were carried out. losses()
// returns a copy, so settling entries inside the loop does not disturb it.
void PersonaBodyModel::settleLosses(const QList<BenchAccount> &listed, quint64 ticket)
{
    bool settled = false;
    for (const BenchLosses::Loss &loss : losses()) {
        const QString key = evidenceKey(loss);
        // A key without a floor gives 0, which any ticket exceeds, so a loss left by an earlier
        // editor can be settled by the first read.
        if (ticket <= m_evidenceFloors.value(key, 0) || !benchLossShowsMade(loss, listed))
            continue;
        m_pacer->remove(key);
        m_evidenceFloors.remove(key);
        m_ledger->settle(loss.ledgerKind(), loss.ledgerKey());
        settled = true;
        // Made: charged as a success is, and noted so.
        if (loss.charged && SessionPeriod::current() == loss.sessionPeriod)
            balance()->recordSpend(loss.spendNote);
        // A question about this request has lost its point and is withdrawn; one about another
        // request stays.
        if (m_againAsk && m_againAsk->loss.sameRequest(loss))
            m_againAsk.reset();
    }
    if (!settled)
        return;
    Q_EMIT benchesChanged();
    Q_EMIT stateChanged();
}

void PersonaBodyModel::removeBench(const BenchAccount &bench)
{
    if (m_removingBenchId || !m_service)
        return;
    m_removingBenchId = bench.id;
    m_errorMsg.reset();
    Q_EMIT stateChanged();
    spawn(runRemove(bench), "PersonaBody.remove");
}

QCoro::Task<void> PersonaBodyModel::runRemove(BenchAccount bench)
{
    const auto alive = m_lifetime.guard();
    auto call = m_service->deleteBenchmark(m_account.id, bench.id);
    // A removal costs nothing and has no ledger entry; runCharged() serves here to catch its
    // failure and run it to the end.
    const CallOutcome outcome = co_await runCharged(std::move(call), false, balance(), QString());
    const std::exception_ptr error = outcome.error;
    if (!alive)
        co_return;
    if (error)
        setErrorMsg(failureLine(QStringLiteral("移除对标失败 · "), error));
    // Reloaded after a failure as well, so the rows show what the server holds; the busy mark is
    // lifted only after that.
    co_await reloadBenches();
    if (!alive)
        co_return;
    m_removingBenchId.reset();
    Q_EMIT stateChanged();
}
