/*
 * Renews accounts one after another, singly or as a batch, and settles each as renewed, refused or
 * unknown. askRenew leaves a confirmation in the store; confirmRenew consumes it and calls
 * runRenewals, which gets a request id, writes it to the ledger, sends, records the answer and
 * reloads. Run model, outcomes and request ids live in the store, while the engine holds the
 * baselines that tell whether an end day has moved. An unknown renewal keeps its id, so that
 * retryRenewal can send the same one again and queryRenewal can settle it by comparing end days.
 */
#include "accounts/RenewalEngine.h"

#include "accounts/ExpiryDayFormatter.h"
#include "client/APIError.h"
#include "credits/BalanceCenter.h"

#include <QUuid>

#include <memory>

// Texts are built outside the coroutines.
namespace {

QString insufficientText()
{
    return QStringLiteral("词元不足，请先充值再续费");
}

// Used for every unknown outcome whatever its cause; the cause itself travels separately in
// Outcome and ends up on the run row.
QString unknownText()
{
    return QStringLiteral("结果未知：这一笔可能已经扣费并续上了，请刷新看到期日，先别急着再点一次");
}

// The promise of no second charge rests on retryRenewal, which asks requestIdFor to reuse the kept
// id even when it looks stale.
QString queryUnchangedNote()
{
    return QStringLiteral("查单：到期日没变 · 仍按结果未知处理，可点重试(同一笔不重复扣)");
}

QString queryFailedNote()
{
    return QStringLiteral("查单没查成 · 请稍后再点一次「刷新结果」");
}

// Accounts left out of a confirmed renewal because a renewal or an order
// query of theirs is still out.
QString busyAccountsText(const QString &firstName, int count)
{
    QString who = QStringLiteral("「") + firstName + QStringLiteral("」");
    // The count includes the named account: three busy accounts read as the first name followed by
    // 等 3 个号.
    if (count > 1)
        who += QStringLiteral("等 ") + QString::number(count) + QStringLiteral(" 个号");
    return who + QStringLiteral("还在续费或查单，这次没有再发续费，等结果出来再试");
}

QString spendReason(qsizetype renewed)
{
    return QStringLiteral("账号续费扣费(") + QString::number(renewed) + QStringLiteral(" 个号 × ")
        + QString::number(renewalPricePerMonth) + QStringLiteral(" 词元)");
}

// Builds the message line of a batch that met a problem. Counts of zero are left out, and position
// is the 1-based place of the first problem in the run: 3 renewed, 1 refused as the fourth and 2
// not sent gives 成功 3, 失败 1, 后面 2 and 第 4 个.
QString batchMessage(qsizetype renewed, int refused, int unknown, int notSent, int position, const QString &name,
                     const QString &problem)
{
    QString text = QStringLiteral("批量续费：成功 ") + QString::number(renewed) + QStringLiteral(" 个");
    if (refused >= 1)
        text += QStringLiteral("，失败 ") + QString::number(refused) + QStringLiteral(" 个");
    if (unknown >= 1)
        text += QStringLiteral("，结果未知 ") + QString::number(unknown) + QStringLiteral(" 个（可能已扣费，先别急着再点一次）");
    if (notSent >= 1)
        text += QStringLiteral("，后面 ") + QString::number(notSent) + QStringLiteral(" 个还没发");
    text += QStringLiteral("。第 ") + QString::number(position) + QStringLiteral(" 个「") + name + QStringLiteral("」· ")
        + problem;
    // Holds because closeRun deselects only the accounts that were renewed.
    return text + QStringLiteral("。没成的号还选着，改好后原地再点一次");
}

QString newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Keeps the first occurrence and the order: 7, 3, 7 becomes 7, 3. A repeated account would
// otherwise get two rows and two turns in one run.
QList<quint64> distinct(const QList<quint64> &ids)
{
    QList<quint64> out;
    QSet<quint64> seen;
    for (const quint64 id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

} // namespace

// The store is also the QObject parent, which is what lets of() find the engine among the store's
// direct children.
RenewalEngine::RenewalEngine(AccountsStore &store, BalanceCenter &center)
    : QObject(&store)
    , m_store(&store)
    , m_center(&center)
{
    // Both signals can bring a newer end day, which may show that a kept request id belongs to a
    // renewal already done.
    connect(&store, &AccountsStore::subStatusChanged, this, &RenewalEngine::dropStaleRequestIds);
    connect(&store, &AccountsStore::subscriptionsChanged, this, &RenewalEngine::dropStaleRequestIds);
}

RenewalEngine::~RenewalEngine()
{
    // Coroutines may still be suspended here; after resuming they test the guard taken from this
    // lifetime before they touch members again.
    m_lifetime.end();
}

// Looks the engine up by type among the store's direct children, under any object name. A store
// without an engine is a setup error and aborts the process, so callers need no null check.
RenewalEngine &RenewalEngine::of(AccountsStore &store)
{
    auto *engine = store.findChild<RenewalEngine *>(QString(), Qt::FindDirectChildrenOnly);
    if (!engine)
        qFatal("RenewalEngine::of: the accounts store has no renewal engine; its owner makes one with the period's "
               "balance centre");
    return *engine;
}

// ---- asking and confirming ----

void RenewalEngine::askRenew(Scope scope, const QList<quint64> &ids, std::optional<qint64> balance)
{
    if (!m_store)
        return;
    // The store's order becomes the order of the confirmation and later of the sending; nothing is
    // asked when no id is left.
    const QList<quint64> ordered = distinct(m_store->orderedIds(ids));
    if (ordered.isEmpty())
        return;
    RenewConfirm confirm;
    confirm.scope = scope;
    confirm.ids = ordered;
    for (const quint64 id : ordered)
        confirm.names.append(m_store->displayName(id));
    confirm.balance = balance;
    m_store->setRenewConfirm(confirm);
}

// Consumes the pending confirmation and starts its run. The result is false when there was nothing
// to confirm, when an earlier batch is still sending or when the balance is short; otherwise it is
// the answer of runRenewals.
QCoro::Task<bool> RenewalEngine::confirmRenew()
{
    if (!m_store || !m_store->renewConfirm())
        co_return false;
    // A copy, since the store's confirmation is cleared before the ids are used.
    const RenewConfirm confirm = *m_store->renewConfirm();
    if (confirm.scope == Scope::batch && m_batchLoopActive) {
        // An earlier batch is still sending: its loop would act on a new
        // run model. Nothing is sent; the folded panel shows that batch.
        m_store->setRenewConfirm(std::nullopt);
        reopenPanel();
        co_return false;
    }
    // The confirmation stays in the store here, unlike in the other exits, so it remains pending
    // while credits are short.
    if (confirm.isShort())
        co_return false;
    // Cleared before the first suspension, so a second confirm during the run finds nothing and
    // returns false.
    m_store->setRenewConfirm(std::nullopt);
    co_return co_await runRenewals(confirm.ids, confirm.scope, confirm.balance, false);
}

// ---- the run ----

QCoro::Task<bool> RenewalEngine::runRenewals(QList<quint64> ids, Scope scope, std::optional<qint64> balance,
                                             bool resuming)
{
    // The guard outlives the engine in the coroutine frame. After a co_await it has to be tested
    // before any member, m_store included, is read.
    const auto alive = m_lifetime.guard();
    if (!m_store)
        co_return false;
    const bool batch = scope == Scope::batch;
    // Repeated here because resumeRun comes in without passing through confirmRenew.
    if (batch && m_batchLoopActive) {
        reopenPanel();
        co_return false;
    }
    QList<quint64> runList;
    // Accounts whose renewal or order query is out are not sent again now;
    // the user is told so instead of the confirmation vanishing unanswered.
    QList<quint64> busy;
    for (const quint64 id : distinct(ids)) {
        if (m_store->renewing().contains(id))
            busy.append(id);
        else
            runList.append(id);
    }
    const std::optional<QString> busyNote
        = busy.isEmpty() ? std::nullopt : std::optional<QString>(busyAccountsText(m_store->displayName(busy.first()), int(busy.size())));
    if (runList.isEmpty()) {
        if (busyNote)
            reportRenewMessage(*busyNote, busy.first(), scope);
        co_return false;
    }

    // Marked before the first suspension, so that a run, retry or query started meanwhile sees
    // these accounts as busy. The marks stay until the reload at the end is through.
    m_store->beginRenewing(runList);
    if (batch) {
        m_batchLoopActive = true;
        startRun(runList, balance, resuming);
    }
    m_store->clearRenewOutcomes(runList);

    RunTally tally;
    // Service and ledger are taken once for the whole run. The shared pointer keeps the service
    // alive over the awaits, while the ledger belongs to others and is only watched.
    const std::shared_ptr<AccountsService> service = m_store->service();
    const QPointer<ChargeLedger> ledger = &m_store->ledger();

    for (qsizetype index = 0; index < runList.size(); ++index) {
        const quint64 id = runList.at(index);
        // A stop takes effect between accounts; a request already out is awaited and settled
        // first. The current account has not been sent and counts: with 5 accounts and a stop seen
        // at index 2, notSent is 3.
        if (batch && m_store->renewRun() && m_store->renewRun()->stopRequested) {
            tally.notSent = int(runList.size() - index);
            break;
        }
        // Renewed since the run started (the outcomes of the run's accounts
        // were cleared at its start): never a second request.
        const auto outcome = m_store->renewOutcomes().constFind(id);
        if (outcome != m_store->renewOutcomes().constEnd() && *outcome == RenewOutcome::ok)
            continue;
        if (batch)
            changeRunItem(id, [](RenewRunItem &item) { item.state = RenewItemState::running; });

        // With false, an id whose renewal has visibly gone through is replaced, as this is a new
        // renewal and not a repeat of the old one.
        const std::optional<QString> requestId = co_await requestIdFor(id, false);
        if (!alive || !m_store || !requestId)
            co_return false; // the store went away: nothing more is sent

        const Sent sent = co_await sendRenewal(service, ledger, id, *requestId);
        if (!alive || !m_store)
            co_return false;

        if (sent.result) {
            settleRenewed(id, *sent.result, batch);
            tally.renewed.append(id);
            continue;
        }
        if (settleFailed(id, sent.error, batch, int(index + 1), tally)) {
            // The current account was sent and refused, so it is not counted: short credits at
            // index 2 of 5 leave 2 not sent.
            tally.notSent = int(runList.size() - index - 1);
            break;
        }
    }

    // Runs without suspending and before the reload, so the finished panel and the message do not
    // wait for the network.
    closeRun(runList, tally, busy, busyNote, scope);

    co_await m_store->load();
    if (!alive || !m_store)
        co_return false;
    for (const quint64 id : std::as_const(runList)) {
        // Only accounts the store already holds a subscription for are read again, one at a time.
        // The check is repeated per account because the reload or an earlier await may have
        // changed the set.
        if (!m_store->subscriptions().contains(id))
            continue;
        co_await m_store->loadSubscription(id);
        if (!alive || !m_store)
            co_return false;
    }
    m_store->endRenewing(runList);
    // Compares with the accounts taken into this run; those left out as busy do not make it false.
    co_return tally.renewed.size() == runList.size();
}

// Writes a confirmed renewal to the store and, for a batch, to its row. Removing the request id
// also settles its ledger entry, so the next renewal of this account gets a fresh id.
void RenewalEngine::settleRenewed(quint64 id, const RenewResult &result, bool batch)
{
    m_store->recordRenewOutcome(id, RenewOutcome::ok);
    m_store->recordRenewResult(id, result);
    m_store->clearSubError(id);
    removeRequestId(id);
    if (batch) {
        changeRunItem(id, [&result](RenewRunItem &item) {
            item.state = RenewItemState::ok;
            item.expiresAt = result.expiresAt;
            item.replayed = result.replayed;
            item.busy = false;
        });
    }
}

// Counts a failure and returns whether the run must stop. Only insufficient credits stop it, since
// the accounts after it would meet the same shortage; other refusals and unknown answers let the
// loop go on.
bool RenewalEngine::settleFailed(quint64 id, const std::exception_ptr &error, bool batch, int position,
                                 RunTally &tally)
{
    const Outcome classified = recordFailed(id, error, batch);
    if (classified.kind == Classified::unknown)
        ++tally.unknown;
    else
        ++tally.refused;
    // Only the first problem is kept for the message line; later ones show in the counts and on
    // their rows.
    if (!tally.firstProblem)
        tally.firstProblem = Problem{classified.text, id, position};
    return classified.kind == Classified::insufficient;
}

// Classifies the error and stores the outcome, shared by the run loop and the retry. The request
// id is left in place, so an unknown renewal can be sent again under it.
RenewalEngine::Outcome RenewalEngine::recordFailed(quint64 id, const std::exception_ptr &error, bool markRow)
{
    const Outcome classified = classify(error);
    const bool isUnknown = classified.kind == Classified::unknown;
    m_store->recordRenewOutcome(id, isUnknown ? RenewOutcome::unknown : RenewOutcome::failed);
    if (markRow) {
        changeRunItem(id, [&classified, isUnknown](RenewRunItem &item) {
            item.busy = false;
            if (isUnknown) {
                item.state = RenewItemState::unknown;
                item.unknownCause = classified.cause;
            } else {
                item.state = RenewItemState::failed;
                item.rawReason = classified.text;
                item.insufficient = classified.kind == Classified::insufficient;
            }
        });
    }
    return classified;
}

// Ends the run model first, then reports, deselects and records the spend. It must be called once
// the loop has ended, as it clears the flag that keeps a second batch out.
void RenewalEngine::closeRun(const QList<quint64> &runList, const RunTally &tally, const QList<quint64> &busy,
                             const std::optional<QString> &busyNote, Scope scope)
{
    const bool batch = scope == Scope::batch;
    if (batch) {
        finishRun();
        m_batchLoopActive = false;
    }
    if (const auto &problem = tally.firstProblem) {
        // A run of one account shows the bare problem; counts and position would add nothing.
        QString text = runList.size() == 1
            ? problem->text
            : batchMessage(tally.renewed.size(), tally.refused, tally.unknown, tally.notSent, problem->position,
                           m_store->displayName(problem->id), problem->text);
        if (busyNote)
            text += QString::fromUtf8("；") + *busyNote;
        reportRenewMessage(text, problem->id, scope);
    } else if (busyNote) {
        reportRenewMessage(*busyNote, busy.first(), scope);
    }
    // Accounts that failed, stayed unknown or were not sent remain selected, and resumableIds
    // offers only selected ones.
    if (batch)
        m_store->deselect(tally.renewed);
    // Counts confirmed renewals only; an unknown one may have been charged but is not claimed
    // here.
    if (!tally.renewed.isEmpty() && m_center)
        m_center->recordSpend(spendReason(tally.renewed.size()));
}

// Sorts an error by what it proves. Only a business answer from the service counts as a refusal,
// with code 4002 set apart as insufficient credits. HTTP and network errors, foreign exceptions
// and a null pointer all end as unknown, because the renewal may have gone through.
RenewalEngine::Outcome RenewalEngine::classify(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError &e) {
        if (e.isBusiness()) {
            if (e.code() == 4002)
                return Outcome{Classified::insufficient, insufficientText(), std::nullopt};
            return Outcome{Classified::refusedBusiness, e.msg(), std::nullopt};
        }
    } catch (...) {
    }
    return Outcome{Classified::unknown, unknownText(), renewUnknownCause(error)};
}

// ---- request ids ----

QCoro::Task<std::optional<QString>> RenewalEngine::requestIdFor(quint64 id, bool reuseStale)
{
    // Works in order: the id kept in the store, then one from a lost ledger entry, then a new one.
    // An empty result means the engine or the store went away, and callers then send nothing.
    const auto alive = m_lifetime.guard();
    if (!m_store)
        co_return std::nullopt;
    std::optional<QString> requestId;
    if (m_store->renewRequestIds().contains(id)) {
        // A stale id belongs to a renewal already seen to work. Sending it for a new renewal would
        // repeat the old one instead of adding a month, so only a retry reuses it.
        if (reuseStale || !isStale(id))
            requestId = m_store->renewRequestIds().value(id);
        else
            removeRequestId(id);
    }
    if (!requestId && !m_store->renewRequestIds().contains(id)) {
        // The id of a renewal of the account whose answer was lost in an
        // earlier period or process: the same renewal, sent again with it.
        if (const std::optional<LedgerEntry> lost = lostRenewalOf(id)) {
            m_store->keepRenewRequestId(id, lost->key);
            // Must be restored before isStale is asked, which compares against this map. A known
            // baseline without the baseline key means the account had no end day, which is
            // different from knowing nothing.
            m_requestBaselines.insert(id, Baseline{lost->data.value(QStringLiteral("baseline_known")).toBool(),
                                                   lost->data.contains(QStringLiteral("baseline"))
                                                       ? std::optional(lost->data.value(QStringLiteral("baseline")).toString())
                                                       : std::nullopt});
            if (reuseStale || !isStale(id))
                requestId = lost->key;
            else
                removeRequestId(id);
        }
    }
    if (!requestId) {
        std::optional<Baseline> baseline = knownBaseline(id);
        if (!baseline) {
            // Nothing known of the account: its end day now is what an
            // order query compares with later.
            const std::shared_ptr<AccountsService> service = m_store->service();
            Baseline read;
            // A failed read does not hold up the renewal; it goes on without a known day, and
            // isStale then cannot call this id stale.
            try {
                const SubscriptionStatus status = co_await service->fetchSubscriptionStatus(id, m_lifetime.token());
                read.known = true;
                read.expiresAt = status.expiresAt;
            } catch (...) {
            }
            if (!alive || !m_store)
                co_return std::nullopt;
            baseline = read;
        }
        requestId = newRequestId();
        // Id and baseline are stored together, and removeRequestId drops them together; an id
        // without its baseline could never be recognised as stale.
        m_store->keepRenewRequestId(id, *requestId);
        m_requestBaselines.insert(id, *baseline);
        // The account number is written as text because a JSON number is a double and cannot hold
        // every 64-bit value; lostRenewalOf compares it as text too.
        QJsonObject data{{QStringLiteral("tpa_id"), QString::number(id)},
                         {QStringLiteral("months"), 1},
                         {QStringLiteral("baseline_known"), baseline->known}};
        if (baseline->expiresAt)
            data.insert(QStringLiteral("baseline"), *baseline->expiresAt);
        // Written before it goes: a renewal whose answer is lost keeps its id.
        LedgerEntry entry{renewKind(), *requestId, data, QDateTime::currentDateTimeUtc(), {}};
        // Awaited, so the request goes out only after the record call is through.
        co_await m_store->ledger().record(std::move(entry));
        if (!alive || !m_store)
            co_return std::nullopt;
    }
    // The run row compares with the day known when this renewal's id was made.
    const Baseline baseline = m_requestBaselines.value(id);
    if (baseline.known) {
        // Does nothing for an account without a row, so renewals outside a batch can pass here as
        // well.
        changeRunItem(id, [&baseline](RenewRunItem &item) {
            item.baselineKnown = true;
            item.baselineExpiresAt = baseline.expiresAt;
        });
    }
    co_return requestId;
}

// Returns the end day from the first cached status, looking in subStatus before subscriptions.
// Empty means no status is cached; a known baseline without a day means the account has a status
// but no end day.
std::optional<RenewalEngine::Baseline> RenewalEngine::knownBaseline(quint64 id) const
{
    for (const QHash<quint64, SubscriptionStatus> *statuses : {&m_store->subStatus(), &m_store->subscriptions()}) {
        const auto found = statuses->constFind(id);
        if (found != statuses->constEnd())
            return Baseline{true, found->expiresAt};
    }
    return std::nullopt;
}

// Tells whether the kept id's renewal has visibly taken effect, that is, either cached status
// shows a later end day than the baseline. Without a known baseline the answer is false and the id
// is kept.
bool RenewalEngine::isStale(quint64 id) const
{
    const auto baseline = m_requestBaselines.constFind(id);
    if (baseline == m_requestBaselines.constEnd() || !baseline->known)
        return false;
    for (const QHash<quint64, SubscriptionStatus> *statuses : {&m_store->subStatus(), &m_store->subscriptions()}) {
        const auto found = statuses->constFind(id);
        if (found != statuses->constEnd() && expiryAdvanced(baseline->expiresAt, found->expiresAt))
            return true;
    }
    return false;
}

void RenewalEngine::dropStaleRequestIds()
{
    if (!m_store)
        return;
    const std::optional<RenewRun> &run = m_store->renewRun();
    // A copy of the keys, as removeRequestId changes the store's map during the loop.
    const QList<quint64> kept = m_store->renewRequestIds().keys();
    for (const quint64 id : kept) {
        // A request may be in flight, or a run row still offers the
        // same-id retry: the id stays.
        if (m_store->renewing().contains(id))
            continue;
        if (run) {
            const RenewRunItem *item = run->item(id);
            if (item && item->state == RenewItemState::unknown)
                continue;
        }
        if (isStale(id))
            removeRequestId(id);
    }
}

// Finds the first ledger entry for this account that the ledger reports as lost, meaning that its
// answer never arrived. Returned by value, so it does not depend on the ledger's later changes.
std::optional<LedgerEntry> RenewalEngine::lostRenewalOf(quint64 id) const
{
    const ChargeLedger &ledger = m_store->ledger();
    for (const LedgerEntry &entry : ledger.entries(renewKind())) {
        if (entry.data.value(QStringLiteral("tpa_id")).toString() == QString::number(id)
            && ledger.isLost(entry.kind, entry.key))
            return entry;
    }
    return std::nullopt;
}

// Sends one renewal and returns either result or error, never throwing the service's failure.
// Service, ledger and id are taken by value, so they live in the coroutine frame even if the
// caller is gone when the answer comes.
QCoro::Task<RenewalEngine::Sent> RenewalEngine::sendRenewal(std::shared_ptr<AccountsService> service,
                                                            QPointer<ChargeLedger> ledger, quint64 id, QString requestId)
{
    Sent sent;
    try {
        sent.result = co_await service->renewSubscription(id, requestId, m_lifetime.token());
    } catch (...) {
        sent.error = std::current_exception();
    }
    // The engine may be gone: only the ledger is touched.
    if (ledger)
        ledger->answer(renewKind(), requestId, sent.error);
    co_return sent;
}

void RenewalEngine::removeRequestId(quint64 id)
{
    // The ledger entry is settled first, because its key is read from the store's map, which the
    // next line changes.
    if (const auto kept = m_store->renewRequestIds().constFind(id); kept != m_store->renewRequestIds().constEnd())
        m_store->ledger().settle(renewKind(), *kept);
    m_store->dropRenewRequestId(id);
    m_requestBaselines.remove(id);
}

// ---- the run model ----

void RenewalEngine::startRun(const QList<quint64> &ids, std::optional<qint64> balance, bool resuming)
{
    // Resuming keeps the old run and requeues only the given accounts, so rows already renewed
    // stay in the panel and in its counts. Without a run to resume, a fresh one is built below.
    if (resuming && m_store->renewRun()) {
        RenewRun run = *m_store->renewRun();
        const int okBefore = run.okCount();
        for (const quint64 id : ids) {
            if (RenewRunItem *item = run.item(id)) {
                item->state = RenewItemState::queued;
                item->unknownCause.reset();
                item->insufficient = false;
                item->busy = false;
                item->resolvedInPanel = false;
                item->noteOverride.reset();
            }
        }
        run.stopRequested = false;
        run.collapsed = false;
        run.finished = false;
        run.startBalance = balance;
        // The balance given now was taken after these renewals. With 3 done before the resume, the
        // snapshot is 3, so only the fourth success onwards falls after that balance.
        run.okCountAtBalanceSnapshot = okBefore;
        m_store->setRenewRun(std::move(run));
        return;
    }
    RenewRun run;
    for (const quint64 id : ids) {
        RenewRunItem item;
        item.id = id;
        item.name = m_store->displayName(id);
        if (const std::optional<Baseline> baseline = knownBaseline(id)) {
            item.baselineKnown = true;
            item.baselineExpiresAt = baseline->expiresAt;
        }
        item.state = RenewItemState::queued;
        run.items.append(item);
    }
    run.startBalance = balance;
    run.okCountAtBalanceSnapshot = 0;
    m_store->setRenewRun(std::move(run));
}

// Every small change of the run goes through here: copy, change, set back whole. The applies test
// comes first, so a change that does not apply leaves the store untouched.
template<class Applies, class Fn>
void RenewalEngine::changeRun(Applies &&applies, Fn &&change)
{
    if (!m_store || !m_store->renewRun() || !applies(*m_store->renewRun()))
        return;
    RenewRun run = *m_store->renewRun();
    change(run);
    m_store->setRenewRun(std::move(run));
}

// The row is looked up twice, once in the stored run for the test and once in the copy being
// changed; an account without a row is skipped.
template<class Fn>
void RenewalEngine::changeRunItem(quint64 id, Fn &&change)
{
    changeRun([id](const RenewRun &run) { return run.item(id) != nullptr; },
              [id, &change](RenewRun &run) { change(*run.item(id)); });
}

void RenewalEngine::finishRun()
{
    if (!m_store->renewRun())
        return;
    RenewRun run = *m_store->renewRun();
    // After a stop or short credits some rows are still queued; as the run is over they become
    // notSent instead of waiting forever.
    for (RenewRunItem &item : run.items) {
        if (item.state == RenewItemState::queued || item.state == RenewItemState::running)
            item.state = RenewItemState::notSent;
    }
    run.finished = true;
    // A run folded while it was going opens again to show its result.
    run.collapsed = false;
    m_store->setRenewRun(std::move(run));
}

void RenewalEngine::reopenPanel()
{
    changeRun([](const RenewRun &run) { return run.collapsed; }, [](RenewRun &run) { run.collapsed = false; });
}

// Only sets a flag, which the loop in runRenewals reads before its next account; a finished run is
// left alone.
void RenewalEngine::requestStop()
{
    changeRun([](const RenewRun &run) { return !run.finished; }, [](RenewRun &run) { run.stopRequested = true; });
}

void RenewalEngine::collapseRun()
{
    changeRun([](const RenewRun &run) { return !run.finished; }, [](RenewRun &run) { run.collapsed = true; });
}

void RenewalEngine::reportRenewMessage(const QString &text, quint64 id, Scope scope)
{
    // Row and batch renewals report on the list's message line; for other scopes the text is shown
    // at the account itself.
    if (scope == Scope::row || scope == Scope::batch) {
        m_store->setErrorMsg(text);
        return;
    }
    m_store->showSubError(id, text);
}


// ---- resuming, retries and order queries ----

QList<quint64> RenewalEngine::resumableIds() const
{
    QList<quint64> ids;
    if (!m_store || !m_store->renewRun())
        return ids;
    for (const quint64 id : m_store->renewRun()->remainingIds()) {
        if (m_store->selection().contains(id))
            ids.append(id);
    }
    return ids;
}

QCoro::Task<void> RenewalEngine::resumeRun(std::optional<qint64> balance)
{
    if (!m_store || !m_store->renewRun() || !m_store->renewRun()->finished)
        co_return;
    const QList<quint64> ids = resumableIds();
    if (ids.isEmpty())
        co_return;
    // The ids were gathered before the call and are passed by value, so the run can be rewritten
    // by startRun. Accounts that are busy by now are sorted out there.
    co_await runRenewals(ids, Scope::batch, balance, true);
}

// Sends an account's renewal again under its kept id and updates its row in place, without
// starting a run. It needs a row in the current run and does nothing while a renewal or query of
// the account is out.
QCoro::Task<void> RenewalEngine::retryRenewal(quint64 id)
{
    const auto alive = m_lifetime.guard();
    if (!m_store || !m_store->renewRun() || !m_store->renewRun()->item(id) || m_store->renewing().contains(id))
        co_return;
    m_store->beginRenewing({id});
    changeRunItem(id, [](RenewRunItem &item) {
        item.busy = true;
        item.noteOverride.reset();
    });
    const std::shared_ptr<AccountsService> service = m_store->service();
    const QPointer<ChargeLedger> ledger = &m_store->ledger();
    // The kept id is sent again, so a renewal that went through is replayed.
    const std::optional<QString> requestId = co_await requestIdFor(id, true);
    if (!alive || !m_store || !requestId)
        co_return;

    const Sent sent = co_await sendRenewal(service, ledger, id, *requestId);
    if (!alive || !m_store)
        co_return;

    if (sent.result) {
        m_store->recordRenewOutcome(id, RenewOutcome::ok);
        m_store->recordRenewResult(id, *sent.result);
        removeRequestId(id);
        m_store->deselect({id});
        const RenewResult answer = *sent.result;
        changeRunItem(id, [&answer](RenewRunItem &item) {
            item.state = RenewItemState::ok;
            item.expiresAt = answer.expiresAt;
            item.replayed = answer.replayed;
            item.unknownCause.reset();
            item.insufficient = false;
            item.busy = false;
            // Marks a row settled from the panel after the run, as opposed to one that succeeded
            // in the loop.
            item.resolvedInPanel = true;
        });
        co_await m_store->load();
        if (!alive || !m_store)
            co_return;
        if (m_store->subscriptions().contains(id)) {
            co_await m_store->loadSubscription(id);
            if (!alive || !m_store)
                co_return;
        }
    } else {
        // Also clears the row's busy mark; the row may move from unknown to refused when the
        // service now gives a clear answer.
        recordFailed(id, sent.error, true);
    }
    m_store->endRenewing({id});
}

// Settles an unknown renewal by reading the account's end day, without sending a renewal. A later
// day than the baseline counts as renewed, while an unchanged day or a failed read leaves the
// state as it was and puts a note on the row.
QCoro::Task<void> RenewalEngine::queryRenewal(quint64 id)
{
    const auto alive = m_lifetime.guard();
    if (!m_store || !m_store->renewRun() || !m_store->renewRun()->item(id))
        co_return;
    // A renewal of the account is out: its answer settles it.
    if (m_store->renewing().contains(id))
        co_return;
    // A copy of the row from before the read, so the comparison uses the old baseline whatever
    // happens to the run during the await.
    const RenewRunItem before = *m_store->renewRun()->item(id);
    // Besides blocking a second request, the mark makes dropStaleRequestIds pass over this account
    // while the new status is taken in.
    m_store->beginRenewing({id});
    changeRunItem(id, [](RenewRunItem &item) {
        item.busy = true;
        item.noteOverride.reset();
    });

    const std::shared_ptr<AccountsService> service = m_store->service();
    std::optional<SubscriptionStatus> status;
    try {
        status = co_await service->fetchSubscriptionStatus(id, m_lifetime.token());
    } catch (...) {
    }
    if (!alive || !m_store)
        co_return;

    if (!status) {
        const QString note = queryFailedNote();
        changeRunItem(id, [&note](RenewRunItem &item) {
            item.noteOverride = note;
            item.busy = false;
        });
    } else {
        m_store->takeSubscription(id, *status);
        // Without a day known before the renewal nothing can be compared;
        // the account stays unknown and a same-id retry stays safe.
        if (before.baselineKnown && expiryAdvanced(before.baselineExpiresAt, status->expiresAt)) {
            m_store->recordRenewOutcome(id, RenewOutcome::ok);
            removeRequestId(id);
            RenewResult settled;
            settled.expiresAt = status->expiresAt;
            settled.replayed = false;
            m_store->recordRenewResult(id, settled);
            m_store->deselect({id});
            changeRunItem(id, [&settled](RenewRunItem &item) {
                item.state = RenewItemState::ok;
                item.expiresAt = settled.expiresAt;
                item.unknownCause.reset();
                item.busy = false;
                item.resolvedInPanel = true;
            });
            co_await m_store->load();
            if (!alive || !m_store)
                co_return;
        } else {
            const QString note = queryUnchangedNote();
            changeRunItem(id, [&note](RenewRunItem &item) {
                item.noteOverride = note;
                item.busy = false;
            });
        }
    }
    m_store->endRenewing({id});
}

QCoro::Task<void> RenewalEngine::queryAllUnknown()
{
    const auto alive = m_lifetime.guard();
    if (!m_store || !m_store->renewRun())
        co_return;
    // Ids are collected first, because each query replaces the run, and a loop over its items
    // would not survive that.
    QList<quint64> ids;
    for (const RenewRunItem &item : m_store->renewRun()->items) {
        if (item.state == RenewItemState::unknown)
            ids.append(item.id);
    }
    for (const quint64 id : std::as_const(ids)) {
        // One query at a time. An account settled or made busy in the meantime is handled by the
        // checks in queryRenewal, which also returns at once when the store is gone.
        co_await queryRenewal(id);
        if (!alive)
            co_return;
    }
}

// ---- free functions ----

const QList<QNetworkReply::NetworkError> &unreachableNetworkErrors()
{
    static const QList<QNetworkReply::NetworkError> codes{
        QNetworkReply::ConnectionRefusedError,       // cannot connect to host
        QNetworkReply::HostNotFoundError,            // cannot find host, DNS lookup failed
        QNetworkReply::NetworkSessionFailedError,    // not connected
        QNetworkReply::TemporaryNetworkFailureError, // not connected
        QNetworkReply::RemoteHostClosedError,        // connection lost
        QNetworkReply::SslHandshakeFailedError,      // secure connection failed
    };
    return codes;
}

// The timedOut flag comes before the code, since a request aborted on a timeout can carry another
// code: OperationCanceledError gives timeout with the flag and unclear without it.
RenewUnknownCause networkErrorCause(QNetworkReply::NetworkError code, bool timedOut)
{
    if (timedOut || code == QNetworkReply::TimeoutError)
        return RenewUnknownCause::timeout;
    if (unreachableNetworkErrors().contains(code))
        return RenewUnknownCause::unreachable;
    return RenewUnknownCause::unclear;
}

// A status of 500 or above blames the server, so 503 gives server and 404 gives unclear. Other
// kinds of error than HTTP and network stay unclear.
RenewUnknownCause renewUnknownCause(const APIError &error)
{
    if (error.isHttp())
        return error.status() >= 500 ? RenewUnknownCause::server : RenewUnknownCause::unclear;
    if (error.isNetwork())
        return networkErrorCause(error.networkError(), error.timedOut());
    return RenewUnknownCause::unclear;
}

RenewUnknownCause renewUnknownCause(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError &e) {
        return renewUnknownCause(e);
    } catch (...) {
    }
    return RenewUnknownCause::unclear;
}

// Compares calendar days, not times: 10 May to 10 June is an advance, a later hour on 10 May is
// not. A missing or unreadable current day proves nothing and gives false.
bool expiryAdvanced(const std::optional<QString> &baseline, const std::optional<QString> &current)
{
    if (!current)
        return false;
    const std::optional<QDateTime> now = expiryDayFormatter().parse(*current);
    if (!now)
        return false;
    // An account that had no end day and has one now counts as advanced, and so does one whose old
    // day cannot be parsed. Callers must check that the baseline is known before relying on this.
    if (!baseline)
        return true;
    const std::optional<QDateTime> before = expiryDayFormatter().parse(*baseline);
    if (!before)
        return true;
    return now->date() > before->date();
}
