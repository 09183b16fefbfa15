/*
 * Holds the desk's groups of copy cards and keeps them in step with two sources: the batch's jobs,
 * filed by ingest(), and pages of pending history, merged by loadPendingHistory(). Confirming,
 * editing and adopting a refined copy go to the back-end first or are repeated until they pass,
 * and the cards and the per-account counts follow. Counts are changed before groupsChanged is
 * emitted, so observers read matching numbers. The coroutines test a lifetime guard after each
 * await, and look cards up again by copy id because the groups may have changed meanwhile.
 */
#include "review/ReviewStore.h"

#include "accounts/TPAccount.h"
#include "client/APIError.h"
#include "client/FetchAllPages.h"
#include "client/Texts.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingService.h"

#include <QUuid>

#include <algorithm>
#include <climits>

namespace {

const QString kGroupFailed = QStringLiteral("生成失败(词元已自动退回)");
const QString kCardGone = QStringLiteral("这条文案在列表里找不到了,回审核台刷新一下再试");
const QString kPendingSource = QStringLiteral("往期待选");

// Sets a published field and tells its observers, when the value changes.
template<class T>
void assignField(ReviewStore *store, T &field, T value, void (ReviewStore::*changed)())
{
    // An equal value returns before the signal, so setters can be called freely without waking
    // observers. The signal comes after the assignment, and a slot reading the field sees the new
    // value.
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT(store->*changed)();
}

bool isConfirmedText(const std::optional<QString> &confirmedAt)
{
    return confirmedAt && !confirmedAt->isEmpty();
}

} // namespace

ReviewStore::ReviewStore(std::shared_ptr<CopywritingService> service, ChargeLedger &ledger, QObject *parent)
    : QObject(parent)
    , m_ledger(&ledger)
    , m_service(std::move(service))
{
}

ReviewStore::~ReviewStore()
{
    // Coroutines still waiting on the back-end test this lifetime's guard when they resume and
    // return without touching the store's members.
    m_lifetime.end();
}

void ReviewStore::setUnlockMulti(bool on)
{
    assignField(this, m_unlockMulti, on, &ReviewStore::unlockMultiChanged);
}

void ReviewStore::setOnlyPending(bool on)
{
    assignField(this, m_onlyPending, on, &ReviewStore::onlyPendingChanged);
}

void ReviewStore::setViewingAllPending(bool on)
{
    assignField(this, m_viewingAllPending, on, &ReviewStore::viewingAllPendingChanged);
}

void ReviewStore::setBusy(std::optional<quint64> id)
{
    assignField(this, m_busyCardId, id, &ReviewStore::busyCardIdChanged);
}

void ReviewStore::setError(std::optional<QString> text)
{
    assignField(this, m_errorMsg, std::move(text), &ReviewStore::errorMsgChanged);
}

void ReviewStore::showFailure(const std::exception_ptr &error)
{
    // A cancelled call is no failure to the user, so the message shown before stays as it is.
    if (!isCancellation(error))
        setError(apiErrorText(error));
}

void ReviewStore::setRecovering(bool on)
{
    assignField(this, m_recovering, on, &ReviewStore::recoveringChanged);
}

void ReviewStore::publishGroups()
{
    Q_EMIT groupsChanged();
}

QString ReviewStore::jobKey(const GenJob &job)
{
    // This text is the group's id and is matched as a string, so its form has to stay the same
    // everywhere: upper case, without braces.
    return job.id.toString(QUuid::WithoutBraces).toUpper();
}

QHash<quint64, TPAccount> ReviewStore::accountsById(const QList<TPAccount> &accounts)
{
    QHash<quint64, TPAccount> byId;
    for (const TPAccount &account : accounts) {
        // The first account of an id wins; later duplicates are ignored.
        if (!byId.contains(account.id))
            byId.insert(account.id, account);
    }
    return byId;
}

std::pair<QString, ReviewStore::PersonaStyle> ReviewStore::personaLabel(const TPAccount *account)
{
    // No account, no persona mode and any mode other than 1 or 2 all read as the account's own
    // persona. Mode 2 with the nickname "Lin" gives "用 @Lin 的人设".
    if (!account || !account->personaMode)
        return {QStringLiteral("自己的人设"), PersonaStyle::selfOwn};
    const QString source = account->personaSourceNickname.value_or(QString());
    switch (*account->personaMode) {
    case 2:
        return {QStringLiteral("用 @") + source + QStringLiteral(" 的人设"), PersonaStyle::benchmark};
    case 1:
        return {QStringLiteral("借的人设(借自 @") + source + QStringLiteral(")"), PersonaStyle::borrowed};
    default:
        return {QStringLiteral("自己的人设"), PersonaStyle::selfOwn};
    }
}

std::optional<ReviewStore::Group> ReviewStore::makeGroup(const GenJob &job, const QString &key, const Group *before,
                                                         const QHash<quint64, TPAccount> &accounts)
{
    // Only a generating group follows its job. Once ready or failed it holds the user's picks and
    // edits, which a rebuild from the job's texts would overwrite.
    if (before && before->state.kind != GroupState::Kind::generating)
        return *before; // settled: kept as the user left it
    // A finished job without texts has nothing to show and gets no group, so callers must handle
    // the empty result.
    if (job.status == GenJob::Status::done && job.texts.isEmpty())
        return std::nullopt;

    const auto account = accounts.constFind(job.tpaId);
    const auto [personaText, personaStyle] = personaLabel(account != accounts.constEnd() ? &*account : nullptr);

    // A card picked while its group was still generating may not have a confirmed time in the
    // job's own copy. Its id is carried over so that the next step of the job does not undo the
    // pick.
    QSet<quint64> carried;
    if (before) {
        for (const Card &card : before->cards) {
            if (card.confirmed)
                carried.insert(card.copy.id);
        }
    }

    Group group;
    group.id = key;
    group.tpaId = job.tpaId;
    group.accountName = job.accountName;
    group.personaText = personaText;
    group.personaStyle = personaStyle;
    group.sourceLabel = job.label;
    group.cards.reserve(job.texts.size());
    for (const OralCopy &copy : job.texts)
        group.cards.append(Card{copy, isConfirmedText(copy.confirmedAt) || carried.contains(copy.id)});
    switch (job.status) {
    case GenJob::Status::pending:
    case GenJob::Status::generating:
        group.state = GroupState::generating();
        break;
    case GenJob::Status::done:
        group.state = GroupState::ready();
        break;
    case GenJob::Status::failed:
        group.state = GroupState::failed(job.failReason.value_or(kGroupFailed));
        break;
    }
    return group;
}

ReviewStore::FiledJob ReviewStore::FiledJob::of(const GenJob &job)
{
    return FiledJob{job.id, job.tpaId, job.accountName, job.label, int(job.status), job.texts, job.failReason};
}

bool ReviewStore::FiledJob::matches(const GenJob &job) const
{
    // Cheap fields are compared before the texts, so a changed status is noticed without walking
    // the copies.
    return id == job.id && status == int(job.status) && tpaId == job.tpaId && texts == job.texts
        && accountName == job.accountName && label == job.label && failReason == job.failReason;
}

void ReviewStore::ingest(const QList<GenJob> &jobs, const QList<TPAccount> &accounts)
{
    // While the same jobs are filed again, as on each step of a batch, only the changed groups are
    // remade. Any other case, and any return from the all-pending view, goes through the full
    // filing below.
    if (!m_viewingAllPending && refileChanged(jobs, accounts))
        return;

    // A job filed before keeps its key: a batch files itself on every job's
    // every step.
    QHash<QUuid, qsizetype> filedAt;
    filedAt.reserve(m_filedJobs.size());
    for (qsizetype f = 0; f < m_filedJobs.size(); ++f)
        filedAt.insert(m_filedJobs.at(f).id, f);
    QList<QString> keys;
    keys.reserve(jobs.size());
    QSet<QString> newIds;
    newIds.reserve(jobs.size());
    for (const GenJob &job : jobs) {
        const auto filed = filedAt.constFind(job.id);
        keys.append(filed != filedAt.cend() ? m_filedKeys.at(*filed) : jobKey(job));
        newIds.insert(keys.constLast());
    }
    // In the all-pending view, a filing of no jobs or of a batch already loaded is ignored, as it
    // would replace the history the user is looking at. Only a batch sharing no job with the
    // loaded one ends that view. If A and B were loaded, filing B and C changes nothing, while
    // filing C and D takes over.
    if (m_viewingAllPending) {
        if (newIds.isEmpty() || newIds.intersects(m_loadedJobIds))
            return;
        setViewingAllPending(false);
    }
    m_loadedJobIds = newIds;

    QHash<QString, qsizetype> previous;
    previous.reserve(m_groups.size());
    for (qsizetype g = 0; g < m_groups.size(); ++g)
        previous.insert(m_groups.at(g).id, g);
    const bool wasEmpty = m_groups.isEmpty();
    // A group still generating is made again when its job or the accounts
    // changed since the last filing (which made the groups as they are).
    const bool sameAccounts = m_groupsFiled && accounts == m_filedAccounts;

    // The accounts by id, made only when a group is built (a settled group
    // is kept as it is).
    std::optional<QHash<quint64, TPAccount>> byId;
    QList<Group> groups;
    groups.reserve(jobs.size());
    QList<qsizetype> groupOfJob;
    groupOfJob.reserve(jobs.size());
    for (qsizetype j = 0; j < jobs.size(); ++j) {
        const GenJob &job = jobs.at(j);
        const auto at = previous.constFind(keys.at(j));
        const Group *before = at != previous.cend() ? &m_groups.at(*at) : nullptr;
        // A settled group is kept whatever its job says now. A generating one is kept only when
        // both its job and the accounts equal those of the last filing, since its persona text
        // comes from the account.
        bool keep = before && before->state.kind != GroupState::Kind::generating;
        if (before && !keep && sameAccounts) {
            const auto filed = filedAt.constFind(job.id);
            keep = filed != filedAt.cend() && m_filedJobs.at(*filed).matches(job);
        }
        if (keep) {
            groupOfJob.append(groups.size());
            groups.append(*before);
            continue;
        }
        if (!byId)
            byId = accountsById(accounts);
        if (auto group = makeGroup(job, keys.at(j), before, *byId)) {
            groupOfJob.append(groups.size());
            groups.append(std::move(*group));
        } else {
            // The list keeps one entry per job, and -1 marks a job without a group. With jobs A,
            // B, C and no group for B it reads 0, -1, 1, which refileChanged() uses to find a
            // job's group.
            groupOfJob.append(-1);
        }
    }
    // Filing the same batch again (the section and the desk both file it)
    // tells nobody.
    const bool changed = groups != m_groups;
    if (changed) {
        m_groups = std::move(groups);
        recount();
    }
    // The record is taken before observers are told, so a slot that files again compares against
    // the groups it sees. It is also taken when nothing changed, because the jobs themselves may
    // have.
    noteFiled(jobs, std::move(keys), accounts, std::move(groupOfJob));
    if (changed)
        publishGroups();
    // Busy mark and message left from an empty desk do not belong to the groups now shown. With
    // groups already there they stay, as a call on one of their cards may be running.
    if (wasEmpty) {
        setBusy(std::nullopt);
        setError(std::nullopt);
    }
    resetHistoryPaging();
}

// Returns false, with nothing changed, when the jobs cannot be refiled in place; ingest() then
// files them whole. True means the filing is complete.
bool ReviewStore::refileChanged(const QList<GenJob> &jobs, const QList<TPAccount> &accounts)
{
    if (!m_groupsFiled || jobs.isEmpty() || jobs.size() != m_filedJobs.size() || !(accounts == m_filedAccounts))
        return false;
    // The same ids in the same order are required, because m_filedJobs, m_filedKeys and
    // m_groupOfJob are all read by the job's position. It also means m_loadedJobIds still holds.
    for (qsizetype j = 0; j < jobs.size(); ++j) {
        if (jobs.at(j).id != m_filedJobs.at(j).id)
            return false;
    }
    struct Remade
    {
        qsizetype group;
        Group made;
    };
    // Changes are gathered first and applied only after the whole loop, so that returning false
    // halfway leaves groups, counts and filed jobs untouched.
    QList<qsizetype> changedJobs;
    QList<Remade> remade;
    std::optional<QHash<quint64, TPAccount>> byId;
    for (qsizetype j = 0; j < jobs.size(); ++j) {
        const GenJob &job = jobs.at(j);
        if (m_filedJobs.at(j).matches(job))
            continue;
        changedJobs.append(j);
        const qsizetype g = m_groupOfJob.at(j);
        const Group *before = g >= 0 ? &m_groups.at(g) : nullptr;
        if (before && before->state.kind != GroupState::Kind::generating)
            continue; // settled: kept as the user left it
        if (!byId)
            byId = accountsById(accounts);
        std::optional<Group> made = makeGroup(job, m_filedKeys.at(j), before, *byId);
        // A group that comes or goes moves the others: filed again whole.
        if (bool(made) != bool(before))
            return false;
        if (made && *made != *before)
            remade.append(Remade{g, std::move(*made)});
    }
    // Settled jobs are noted too, although their groups stay, or they would count as changed on
    // every later filing.
    for (const qsizetype j : std::as_const(changedJobs))
        m_filedJobs[j] = FiledJob::of(jobs.at(j));
    for (Remade &change : remade) {
        Group &group = m_groups[change.group];
        // The group has to be counted out with its old cards before they are replaced; counted out
        // afterwards, the totals would drift.
        countGroup(group, -1);
        group = std::move(change.made);
        countGroup(group, 1);
    }
    if (!remade.isEmpty())
        publishGroups();
    if (m_groups.isEmpty()) {
        setBusy(std::nullopt);
        setError(std::nullopt);
    }
    // Raises the paging epoch even when no group changed, so a history page still on its way is
    // dropped.
    resetHistoryPaging();
    return true;
}

void ReviewStore::noteFiled(const QList<GenJob> &jobs, QList<QString> keys, const QList<TPAccount> &accounts,
                            QList<qsizetype> groupOfJob)
{
    // Filed jobs, keys and group positions run parallel, one entry per job, and are replaced
    // together.
    m_filedJobs.clear();
    m_filedJobs.reserve(jobs.size());
    for (const GenJob &job : jobs)
        m_filedJobs.append(FiledJob::of(job));
    m_filedKeys = std::move(keys);
    m_filedAccounts = accounts;
    m_groupOfJob = std::move(groupOfJob);
    m_groupsFiled = true;
}

QHash<quint64, QList<ReviewStore::Card>> ReviewStore::cardsByAccount() const
{
    QHash<quint64, QList<Card>> byAccount;
    for (const Group &group : m_groups)
        byAccount[group.tpaId].append(group.cards);
    return byAccount;
}

namespace {

int confirmedIn(const QList<ReviewStore::Card> &cards)
{
    int count = 0;
    for (const ReviewStore::Card &card : cards)
        count += card.confirmed ? 1 : 0;
    return count;
}

} // namespace

// Adds (sign 1) or takes out (sign -1) a group's cards. Totals depend on the whole account, so the
// account's old share is removed, its tally changed and the new share added. An account with
// groups of 3 and 2 cards and nothing confirmed has 5 pending. With one card confirmed it has 0
// pending, 1 confirmed account, 1 confirmed card and 4 stored to history.
void ReviewStore::countGroup(const Group &group, int sign)
{
    // An account's cards are pending while none of them is confirmed; once
    // one is, the unconfirmed ones go to the history.
    const auto add = [this](const AccountTally &tally, int by) {
        if (tally.confirmed == 0) {
            m_totals.pending += by * tally.cards;
        } else {
            m_totals.confirmedAccounts += by;
            m_totals.storedToHistory += by * (tally.cards - tally.confirmed);
        }
        m_totals.confirmed += by * tally.confirmed;
    };
    AccountTally &tally = m_tallies[group.tpaId];
    add(tally, -1);
    tally.cards += sign * int(group.cards.size());
    tally.confirmed += sign * confirmedIn(group.cards);
    add(tally, 1);
    // Drops accounts that have no cards left; the reference to the tally is dead after this.
    if (tally.cards == 0 && tally.confirmed == 0)
        m_tallies.remove(group.tpaId);
}

void ReviewStore::recount()
{
    m_tallies.clear();
    m_totals = Totals();
    // Builds all tallies from nothing, for when the whole list of groups was replaced. Single
    // changes use countGroup() in pairs instead.
    for (const Group &group : std::as_const(m_groups))
        countGroup(group, 1);
}

bool ReviewStore::accountHasConfirmed(quint64 tpaId) const
{
    const auto tally = m_tallies.constFind(tpaId);
    return tally != m_tallies.cend() && tally->confirmed > 0;
}

// Gives group and card position of the first card with this copy id. The positions hold only until
// the groups change, so they must not be kept across an await.
std::optional<std::pair<int, int>> ReviewStore::cardIndex(quint64 copyId) const
{
    for (int g = 0; g < m_groups.size(); ++g) {
        const QList<Card> &cards = m_groups.at(g).cards;
        for (int c = 0; c < cards.size(); ++c) {
            if (cards.at(c).copy.id == copyId)
                return std::pair{g, c};
        }
    }
    return std::nullopt;
}

QList<quint64> ReviewStore::confirmedCopyIds(quint64 tpaId) const
{
    QList<quint64> ids;
    for (const Group &group : m_groups) {
        if (group.tpaId != tpaId)
            continue;
        for (const Card &card : group.cards) {
            if (card.confirmed)
                ids.append(card.copy.id);
        }
    }
    return ids;
}

// Changes the shown state only, without a back-end call. An unknown copy or an unchanged state
// emits nothing.
void ReviewStore::setConfirmedLocally(quint64 copyId, bool confirmed)
{
    const auto at = cardIndex(copyId);
    if (!at)
        return;
    Group &group = m_groups[at->first];
    if (group.cards.at(at->second).confirmed == confirmed)
        return;
    countGroup(group, -1);
    group.cards[at->second].confirmed = confirmed;
    countGroup(group, 1);
    publishGroups();
}

bool ReviewStore::isConfirmed(quint64 copyId) const
{
    const auto at = cardIndex(copyId);
    return at && m_groups.at(at->first).cards.at(at->second).confirmed;
}

QCoro::Task<void> ReviewStore::confirm(quint64 copyId)
{
    const auto alive = m_lifetime.guard();
    // One card action at a time: a call made while another card is busy returns without an error,
    // so a caller that needs the result has to check isConfirmed().
    if (m_busyCardId)
        co_return;
    const auto at = cardIndex(copyId);
    if (!at)
        co_return;
    QList<quint64> toUnconfirm;
    // Unless several are unlocked, an account keeps one confirmed copy across all its groups. With
    // 11 confirmed, confirming 13 withdraws 11 first. The copy itself is taken off the list, so
    // confirming it again does not withdraw it.
    if (!m_unlockMulti) {
        toUnconfirm = confirmedCopyIds(m_groups.at(at->first).tpaId);
        toUnconfirm.removeAll(copyId);
    }
    setBusy(copyId);
    setError(std::nullopt);

    // The local pointer keeps the service alive through the awaits, even if the store is destroyed
    // meanwhile.
    const std::shared_ptr<CopywritingService> service = m_service;
    const CancelToken token = m_lifetime.token();
    QList<quint64> unconfirmed;
    try {
        for (const quint64 other : std::as_const(toUnconfirm)) {
            co_await service->confirm(other, false, token);
            if (!alive)
                co_return;
            unconfirmed.append(other);
        }
        co_await service->confirm(copyId, true, token);
        if (!alive)
            co_return;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        // What the back-end already took back is taken back here too.
        for (const quint64 other : std::as_const(unconfirmed))
            setConfirmedLocally(other, false);
        showFailure(error);
        setBusy(std::nullopt);
        co_return;
    }
    for (const quint64 other : std::as_const(unconfirmed))
        setConfirmedLocally(other, false);
    setConfirmedLocally(copyId, true);
    setBusy(std::nullopt);
}

QCoro::Task<void> ReviewStore::unconfirm(quint64 copyId)
{
    const auto alive = m_lifetime.guard();
    if (m_busyCardId || !cardIndex(copyId))
        co_return;
    setBusy(copyId);
    setError(std::nullopt);
    const std::shared_ptr<CopywritingService> service = m_service;
    try {
        co_await service->confirm(copyId, false, m_lifetime.token());
        if (!alive)
            co_return;
        setConfirmedLocally(copyId, false);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        showFailure(error);
    }
    // Reached after success and after failure alike, so the card does not stay busy.
    setBusy(std::nullopt);
}

QCoro::Task<void> ReviewStore::confirmFirstPerAccount()
{
    const auto alive = m_lifetime.guard();
    const auto byAccount = cardsByAccount();
    QSet<quint64> handled;
    // The picks are listed before the first await because confirm() changes the groups while it
    // runs.
    QList<quint64> picks;
    for (const Group &group : std::as_const(m_groups)) {
        if (handled.contains(group.tpaId) || confirmedIn(byAccount.value(group.tpaId)) > 0)
            continue;
        // The account is marked as handled only after this test, so an empty group does not use it
        // up. With a first group empty and a second holding 21 and 22, the pick is 21.
        if (group.cards.isEmpty())
            continue;
        handled.insert(group.tpaId);
        picks.append(group.cards.first().copy.id);
    }
    for (const quint64 id : std::as_const(picks)) {
        co_await confirm(id);
        if (!alive)
            co_return;
        // The first failure ends the run and leaves its message standing, since the next confirm()
        // would clear it. Accounts confirmed so far stay confirmed.
        if (m_errorMsg)
            co_return;
    }
}

QCoro::Task<bool> ReviewStore::saveEdit(quint64 copyId, QString title, QString text)
{
    const auto alive = m_lifetime.guard();
    if (m_busyCardId || !cardIndex(copyId))
        co_return false;
    setBusy(copyId);
    setError(std::nullopt);
    const std::shared_ptr<CopywritingService> service = m_service;
    try {
        co_await service->saveEdit(copyId, title, text, m_lifetime.token());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return false;
        showFailure(error);
        setBusy(std::nullopt);
        co_return false;
    }
    // The back-end has taken the edit by now, so the answer is true even though there is no store
    // left to update.
    if (!alive)
        co_return true;
    // The card may have gone during the await. The edit is saved all the same, so only the local
    // update is skipped.
    if (const auto at = cardIndex(copyId)) {
        OralCopy &copy = m_groups[at->first].cards[at->second].copy;
        copy.title = title;
        copy.text = text;
        publishGroups();
    }
    setBusy(std::nullopt);
    co_return true;
}

// Puts the refined copy in the old card's place at once, then has finishAdoption() make the
// back-end calls. What is still owed is kept in m_adoptions under the old copy's id. After a
// failure the caller repeats the call with that same old id, which no longer has a card and so
// leads into the branch below.
QCoro::Task<bool> ReviewStore::adoptRefined(quint64 oldCopyId, OralCopy refined, bool pick)
{
    const auto alive = m_lifetime.guard();
    const auto at = cardIndex(oldCopyId);
    if (!at) {
        const auto kept = m_adoptions.constFind(oldCopyId);
        if (kept == m_adoptions.cend()) {
            setError(kCardGone);
            co_return false;
        }
        // The card was replaced already; only the back-end calls that did
        // not go through are repeated, for this call's version and pick.
        PendingAdoption adoption = *kept;
        if (refined.id != adoption.refinedId) {
            const auto placed = cardIndex(adoption.refinedId);
            if (!placed) {
                setError(kCardGone);
                co_return false;
            }
            // A different version replaces the one placed earlier. If that one was confirmed
            // already, it joins the copies to withdraw. With 40 replaced by 41 and now by 42, a
            // confirmed 41 is owed a withdrawal as well.
            Group &group = m_groups[placed->first];
            if (group.cards.at(placed->second).confirmed)
                adoption.unconfirm.append(adoption.refinedId);
            countGroup(group, -1);
            group.cards[placed->second] = Card{refined, false};
            countGroup(group, 1);
            publishGroups();
            adoption.refinedId = refined.id;
        }
        adoption.pick = pick;
        m_adoptions.insert(oldCopyId, adoption);
        setError(std::nullopt);
        const bool result = co_await finishAdoption(oldCopyId);
        co_return result;
    }
    Group &group = m_groups[at->first];
    PendingAdoption adoption;
    adoption.refinedId = refined.id;
    if (group.cards.at(at->second).confirmed)
        adoption.unconfirm.append(oldCopyId);
    adoption.pick = pick;
    countGroup(group, -1);
    // The new card starts unconfirmed whatever the old one was; only a confirm that went through
    // marks it.
    group.cards[at->second] = Card{refined, false};
    countGroup(group, 1);
    publishGroups();
    m_adoptions.insert(oldCopyId, adoption);
    const bool result = co_await finishAdoption(oldCopyId);
    co_return result;
}

// Withdraws the replaced copies, then confirms the refined one when asked. If withdrawing 40 fails
// but 41 is confirmed, the result is false and 40 stays noted, so a repeat withdraws 40 and does
// not confirm 41 again.
QCoro::Task<bool> ReviewStore::finishAdoption(quint64 oldCopyId)
{
    const auto alive = m_lifetime.guard();
    PendingAdoption adoption = m_adoptions.value(oldCopyId);
    bool result = true;
    // A separate list to loop over, as ids that went through are removed from adoption.unconfirm
    // inside the loop.
    const QList<quint64> replaced = adoption.unconfirm;
    for (const quint64 id : replaced) {
        const std::shared_ptr<CopywritingService> service = m_service;
        std::exception_ptr error;
        try {
            co_await service->confirm(id, false, m_lifetime.token());
        } catch (...) {
            error = std::current_exception();
        }
        if (!alive)
            co_return false;
        if (error) {
            showFailure(error);
            result = false;
        } else {
            adoption.unconfirm.removeAll(id);
        }
    }
    if (adoption.pick && !cardIndex(adoption.refinedId)) {
        setError(kCardGone);
        result = false;
    } else if (adoption.pick && !isConfirmed(adoption.refinedId)) {
        // confirm() clears the message when it starts. Without putting it back, a failed
        // withdrawal above would go unreported once the confirm succeeds.
        const std::optional<QString> noted = m_errorMsg;
        co_await confirm(adoption.refinedId);
        if (!alive)
            co_return false;
        if (!m_errorMsg && noted)
            setError(noted);
        result = result && isConfirmed(adoption.refinedId);
    }
    // The note is dropped when nothing is owed, or when the refined card is no longer shown and a
    // repeat would have no card to work on.
    if (result || !cardIndex(adoption.refinedId)) {
        m_adoptions.remove(oldCopyId);
    } else if (m_adoptions.contains(oldCopyId)) {
        m_adoptions.insert(oldCopyId, adoption);
    }
    co_return result;
}

void ReviewStore::resetHistoryPaging()
{
    // A load in flight compares this number with the one it started from and discards its page
    // when they differ.
    ++m_pagingEpoch;
    m_historyRowIds.clear();
    m_historyIndex = 0;
    // Read before the fields are cleared, so that resetting an unused paging emits nothing.
    const bool changed = m_historyLoaded != 0 || m_historyTotal || m_historyHasMore;
    m_historyLoaded = 0;
    m_historyTotal.reset();
    m_historyHasMore = false;
    if (changed)
        Q_EMIT historyPagingChanged();
}

bool ReviewStore::canLoadMoreHistory() const
{
    return m_historyHasMore && !m_recovering && m_historyLoaded > 0;
}

QCoro::Task<void> ReviewStore::loadPendingHistory(QList<TPAccount> accounts, bool fresh)
{
    const auto alive = m_lifetime.guard();
    if (m_recovering)
        co_return;
    setRecovering(true);
    setError(std::nullopt);
    // The index moves on only when a page was taken in, so after a failure the same page is asked
    // for again.
    const int page = fresh ? 1 : m_historyIndex + 1;
    const quint64 epoch = m_pagingEpoch;
    const std::shared_ptr<CopywritingService> service = m_service;
    FilteredHistory answer;
    try {
        answer = co_await service->listFiltered(0, page, kHistoryPageSize, QList<qint64>(), 0, QString(),
                                                m_lifetime.token());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        // A failure of a view that has been replaced is not shown over the new one.
        if (epoch == m_pagingEpoch)
            showFailure(error);
        setRecovering(false);
        co_return;
    }
    if (!alive)
        co_return;
    if (epoch != m_pagingEpoch) {
        // An ingest reset the paging meanwhile: this page belongs to no
        // view any more.
        setRecovering(false);
        co_return;
    }
    // The old groups stay on the desk until the first page has arrived, so a failed load does not
    // empty it.
    if (fresh) {
        m_groups.clear();
        m_groupsFiled = false;
        recount();
        publishGroups();
        resetHistoryPaging();
    }
    // Has to follow the reset above, which sets the index back to 0.
    m_historyIndex = page;
    // A negative total becomes 0 and one beyond int is capped. No total stays unknown and does not
    // limit the paging.
    m_historyTotal = answer.total ? std::optional<int>(int(std::clamp<qint64>(*answer.total, 0, INT_MAX)))
                                  : std::nullopt;
    const BoundedPage<HistoryRow> kept = boundPage(std::move(answer.rows), kHistoryPageSize);
    const int loadedBefore = m_historyLoaded;
    mergeHistoryRows(kept.items, accounts);
    // Another page only after an exactly full one that brought copies not
    // shown yet, and never past kHistoryPageCap pages.
    m_historyHasMore = kept.leadsOn && m_historyLoaded > loadedBefore && page < kHistoryPageCap
                       && (!m_historyTotal || m_historyLoaded < *m_historyTotal);
    Q_EMIT historyPagingChanged();
    setRecovering(false);
}

void ReviewStore::mergeHistoryRows(const QList<HistoryRow> &rows, const QList<TPAccount> &accounts)
{
    const QHash<quint64, TPAccount> byId = accountsById(accounts);
    // Maps an account to its first group and is extended as groups are made. Rows of accounts 5,
    // 9, 5 give two groups, "tpa-5" with two cards and "tpa-9" with one.
    QHash<quint64, int> groupOf;
    for (int g = 0; g < m_groups.size(); ++g) {
        if (!groupOf.contains(m_groups.at(g).tpaId))
            groupOf.insert(m_groups.at(g).tpaId, g);
    }
    bool changed = false;
    for (const HistoryRow &row : rows) {
        // Pages can overlap when rows shift between requests. A repeated row adds no card and does
        // not raise m_historyLoaded, so a page of repeats alone also ends the paging.
        if (m_historyRowIds.contains(row.id))
            continue;
        m_historyRowIds.insert(row.id);
        const OralCopy copy{row.id, row.title, row.text, row.type, row.confirmedAt};
        const Card card{copy, isConfirmedText(row.confirmedAt)};
        changed = true;
        const auto existing = groupOf.constFind(row.tpaId);
        if (existing != groupOf.constEnd()) {
            m_groups[*existing].cards.append(card);
            continue;
        }
        const auto account = byId.constFind(row.tpaId);
        const TPAccount *known = account != byId.constEnd() ? &*account : nullptr;
        // The name is taken from the known account, then from the row, and last made from the id,
        // as in "账号 9".
        QString name;
        if (known && !known->nickname.isEmpty())
            name = known->nickname;
        else if (row.nickname && !row.nickname->isEmpty())
            name = *row.nickname;
        else
            name = QStringLiteral("账号 ") + QString::number(row.tpaId);
        const auto [personaText, personaStyle] = personaLabel(known);
        Group group;
        group.id = QStringLiteral("tpa-") + QString::number(row.tpaId);
        group.tpaId = row.tpaId;
        group.accountName = name;
        group.personaText = personaText;
        group.personaStyle = personaStyle;
        group.sourceLabel = kPendingSource;
        group.cards = {card};
        group.state = GroupState::ready();
        groupOf.insert(row.tpaId, int(m_groups.size()));
        m_groups.append(std::move(group));
    }
    m_historyLoaded = int(m_historyRowIds.size());
    if (changed) {
        // Groups of no job now: the next filing makes them all again.
        m_groupsFiled = false;
        // Counted anew because cards were appended above without countGroup().
        recount();
        publishGroups();
    }
}
