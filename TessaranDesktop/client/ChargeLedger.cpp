/*
 * Keeps charged requests in an indexed table and mirrors its changes into a journal file, so that
 * an unknown outcome outlives the process. A change goes into the table at once and is queued in
 * m_pending; callers that need it on disk wait until m_written reaches the m_queued count they
 * noted. Given a path, construction starts reading the file, and queued changes are held back
 * until that read is merged. File work runs on a worker, one batch at a time, while the coroutines
 * check the lifetime guard after a suspension before they use members again.
 */
#include "client/ChargeLedger.h"

#include "client/APIError.h"
#include "client/Clock.h"
#include "client/LedgerJournal.h"
#include "client/OnWorker.h"
#include "client/SessionPeriodToken.h"
#include "client/Spawn.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcLedger, "tessaran.ledger")

// Entries recorded before the file is read are numbered from here, after
// everything the file can hold.
constexpr quint64 kBeforeLoadSeq = quint64(1) << 40;
// Entries without an owner taken by the first owner in one turn.
constexpr int kAdoptedPerTurn = 100;
// Records whose write ended resumed in one turn: a burst's thousands go on
// (to their sends, their answers) a share a turn.
constexpr int kResumedPerTurn = 200;

} // namespace

ChargeLedger::ChargeLedger(const QString &path, QObject *parent)
    : ChargeLedger(path, Bounds{maxEntries, maxFileBytes}, parent)
{
}

ChargeLedger::ChargeLedger(const QString &path, Bounds bounds, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_bounds(bounds)
    , m_seq(kBeforeLoadSeq)
{
    // With no file there is nothing to wait for: the ledger counts as loaded at once, and queued
    // changes count as written at once.
    if (m_path.isEmpty()) {
        m_loaded = true;
        return;
    }
    spawn(load(), "ChargeLedger::load");
}

ChargeLedger::~ChargeLedger()
{
    // Ended first, so that coroutines and callbacks still to run find their guard false and leave
    // the members alone. The waiters below are still resumed, since their frames would otherwise
    // stay suspended for good.
    m_lifetime.end();
    if (m_periodToken)
        m_periodToken->removeOnCancel(m_periodWatch);
    if (m_retryTimer && m_clock)
        m_clock->cancel(m_retryTimer);
    for (const auto handle : std::as_const(m_loadWaiters))
        resumeLater(handle);
    for (const auto handle : std::as_const(m_readyWaiters))
        resumeLater(handle);
    for (const auto &waiter : m_writeWaiters)
        resumeLater(waiter.second);
    for (const auto handle : m_waking)
        resumeLater(handle);
    // A full ledger's entries are many allocations to free.
    letGoOnWorker(std::move(m_table.entries), 1000);
}

QString ChargeLedger::ownerKeyOf(const std::optional<QString> &enterpriseName)
{
    // No name and a blank name both become the empty name here, so those users share one key.
    const QString name = enterpriseName.value_or(QString()).trimmed();
    // The name is kept nowhere: a hash of it, long enough to tell users
    // apart, short enough for every line.
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// ---- the table ----

void ChargeLedger::Table::insert(Held held)
{
    const QString entryId = id(held.entry.owner, held.entry.kind, held.entry.key);
    // Taking out the old entry first also clears its number from the order maps and its share of
    // the owner's count, which overwriting the hash value alone would leave behind.
    erase(entryId);
    // Read before held is moved from. The number decides the place in both maps, so an entry
    // inserted again with its old number returns to its old place.
    const quint64 seq = held.seq;
    ++countByOwner[held.entry.owner];
    byKind[kindId(held.entry.owner, held.entry.kind)].emplace(seq, entryId);
    order.emplace(seq, entryId);
    entries.insert(entryId, std::move(held));
}

bool ChargeLedger::Table::erase(const QString &entryId)
{
    const auto it = entries.find(entryId);
    if (it == entries.end())
        return false;
    // The indexes are cleaned while the iterator still gives the entry's number, owner and kind;
    // the entry itself goes last.
    order.erase(it->seq);
    if (const auto kind = byKind.find(kindId(it->entry.owner, it->entry.kind)); kind != byKind.end()) {
        kind->erase(it->seq);
        if (kind->empty())
            byKind.erase(kind);
    }
    // The count is lowered inside the condition, and an owner whose last entry goes loses the row
    // altogether.
    if (const auto count = countByOwner.find(it->entry.owner); count != countByOwner.end() && --*count <= 0)
        countByOwner.erase(count);
    entries.erase(it);
    return true;
}

// ---- owner and readiness ----

void ChargeLedger::setOwner(const QString &owner, SessionPeriod::Number period)
{
    // A profile that arrives after its period ended must not name the user of the next one. An
    // empty key is refused because it marks entries without an owner.
    if (period != SessionPeriod::current() || owner.isEmpty())
        return;
    // The same owner in a new period does go on, because the watch has to move to the new period's
    // token.
    if (m_ownerKnown && m_owner == owner && m_ownerPeriod == period)
        return;
    ownerSet(owner, period);
}

void ChargeLedger::ownerSet(const QString &owner, SessionPeriod::Number period)
{
    // The old watch has to go first, or the end of the earlier period would clear the owner set
    // here.
    if (m_periodToken)
        m_periodToken->removeOnCancel(m_periodWatch);
    // Let go when the period ends (a sign-out): nothing of this user is
    // shown to the next until their own profile is read.
    m_periodToken = SessionPeriod::token();
    m_periodWatch = m_periodToken->onCancel([guard = m_lifetime.guard(), this] {
        if (guard)
            clearOwner();
    });
    // Compared before the members are overwritten; the same user in a new period needs no adoption
    // and no signals.
    const bool changedOwner = !m_ownerKnown || m_owner != owner;
    m_owner = owner;
    m_ownerKnown = true;
    m_ownerPeriod = period;
    if (!changedOwner)
        return;
    // Comes before wakeReady(): if one turn does not finish the adoption, m_adopting keeps
    // isReady() false and the waiters stay until the last share.
    adoptOwnerless();
    wakeReady();
    Q_EMIT ownerChanged();
    Q_EMIT loadedChanged();
}

// The table is left alone, so the user's entries are there again when the same owner is set later.
// An adoption under way goes on too, since it works from m_adopter and not from m_owner.
void ChargeLedger::clearOwner()
{
    if (m_periodToken) {
        m_periodToken->removeOnCancel(m_periodWatch);
        m_periodToken.reset();
    }
    if (!m_ownerKnown)
        return;
    m_ownerKnown = false;
    m_owner.clear();
    m_ownerPeriod = 0;
    Q_EMIT ownerChanged();
    Q_EMIT loadedChanged();
}

std::optional<QString> ChargeLedger::owner() const
{
    return m_ownerKnown ? std::optional<QString>(m_owner) : std::nullopt;
}

void ChargeLedger::adoptOwnerless()
{
    // Tells a queued further turn from the first call. 250 ownerless entries go as 100, 100 and 50
    // over three turns, and the ledger can become ready after the third.
    const bool continuing = m_adopting;
    if (!m_adopting) {
        if (!m_loaded || !m_ownerKnown || m_table.countByOwner.value(QString()) == 0)
            return;
        // The first owner takes them all, even should another come before
        // the last share is taken.
        m_adopter = m_owner;
        m_adopting = true;
    }
    // This turn's share, oldest first within each kind.
    QStringList share;
    // Ids are gathered before anything is changed, because erasing would alter the maps being
    // walked.
    for (auto kind = m_table.byKind.cbegin(); kind != m_table.byKind.cend() && share.size() < kAdoptedPerTurn; ++kind) {
        // A kind's key is owner, newline, kind, so a leading newline means an empty owner.
        if (!kind.key().startsWith(QLatin1Char('\n')))
            continue;
        for (const auto &[seq, entryId] : *kind) {
            share.append(entryId);
            if (share.size() >= kAdoptedPerTurn)
                break;
        }
    }
    for (const QString &ownerless : std::as_const(share)) {
        // A copy, since the erase below destroys the entry in the table.
        Held h = m_table.entries.value(ownerless);
        erase(ownerless);
        // Queued even when the adopter's own entry wins below, so that the ownerless one does not
        // come back with the next read of the file.
        queueDel(QString(), h.entry.kind, h.entry.key);
        h.entry.owner = m_adopter;
        const QString own = id(m_adopter, h.entry.kind, h.entry.key);
        // Its own entry of the same kind and key is newer; one removed
        // before the file was read stays removed.
        if (m_table.entries.contains(own) || m_removedEarly.contains(own))
            continue;
        // The entry keeps its number and wire period, so adoption changes neither its age nor
        // whether it counts as on the wire.
        queuePut(h.entry);
        m_table.insert(std::move(h));
    }
    if (m_table.countByOwner.value(QString()) > 0) {
        // The rest on the next turn: no turn takes long, and the ledger is
        // not ready until all are taken.
        QMetaObject::invokeMethod(this, &ChargeLedger::adoptOwnerless, Qt::QueuedConnection);
        return;
    }
    m_adopting = false;
    m_adopter.clear();
    // When one turn was enough, the callers, ownerSet() and load(), do the waking and signalling
    // themselves.
    if (!continuing)
        return;
    wakeReady();
    Q_EMIT loadedChanged();
}

void ChargeLedger::wakeReady()
{
    if (!isReady())
        return;
    // The list is emptied before the handles are resumed, so a waiter that finds the ledger not
    // ready again joins a fresh list, and a cancellation no longer finds a handle already taken.
    const auto waiters = std::exchange(m_readyWaiters, {});
    for (const auto handle : waiters)
        resumeLater(handle);
}

QCoro::Task<void> ChargeLedger::loaded()
{
    if (m_loaded)
        co_return;
    struct Awaiter
    {
        ChargeLedger *ledger;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { ledger->m_loadWaiters.append(h); }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{this};
    co_await awaiter;
}

QCoro::Task<void> ChargeLedger::ready()
{
    return readyOr(CancelToken());
}

QCoro::Task<void> ChargeLedger::readyOr(CancelToken cancel)
{
    const auto alive = m_lifetime.guard();
    // Checked again after each wake, because the owner may have gone between the wake and the
    // resumption. It also ends on cancellation or when the ledger is gone, so the caller must test
    // for readiness itself.
    while (alive && !isReady() && !cancel.isCancelled()) {
        struct Awaiter
        {
            ChargeLedger *ledger;
            CancelToken cancel;
            CancelToken::CallbackId watch = 0;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h)
            {
                ledger->m_readyWaiters.append(h);
                // A cancellation takes the waiter back and resumes it.
                watch = cancel.onCancel([guard = ledger->m_lifetime.guard(), ledger = ledger, h] {
                    // removeOne decides who resumes the coroutine: once wakeReady() has taken the
                    // list it finds nothing, and the handle is not resumed twice.
                    if (guard && ledger->m_readyWaiters.removeOne(h))
                        resumeLater(h);
                });
            }
            void await_resume() const noexcept {}
        };
        Awaiter awaiter{this, cancel};
        co_await awaiter;
        // Taken off after each wait; otherwise further rounds of the loop would leave callbacks
        // behind that hold old handles.
        cancel.removeOnCancel(awaiter.watch);
    }
}

// ---- the door ----

QCoro::Task<ChargeOutcome> ChargeLedger::charge(LedgerEntry entry, ChargeSend send, ChargeOptions options)
{
    const auto alive = m_lifetime.guard();
    ChargeOutcome outcome;
    if (!isReady())
        co_await readyOr(options.cancel);
    // The outcome starts as Cancelled, so the early returns that set no result report that nothing
    // was sent.
    if (!alive || !isReady() || options.cancel.isCancelled())
        co_return outcome;
    // Owner and period are fixed here, since both may change while this coroutine is suspended;
    // the later steps compare with them or use the id built from them.
    const QString owner = m_owner;
    const SessionPeriod::Number period = SessionPeriod::current();
    const QString entryKey = id(owner, entry.kind, entry.key);
    std::optional<Held> earlier;
    if (const auto it = m_table.entries.constFind(entryKey); it != m_table.entries.cend()) {
        // Still on the wire blocks whatever the caller says: its answer may
        // yet come.
        if (heldOnWire(*it) || !(options.releasing || options.resendSameRequest)) {
            // Nothing has been queued yet, so a blocked call leaves the table and the journal as
            // they were.
            outcome.result = ChargeResult::Blocked;
            outcome.earlier = it->entry;
            co_return outcome;
        }
        // A copy, because put() below replaces this entry and a failed attempt has to bring it
        // back.
        earlier = *it;
    }
    entry.owner = owner;
    entry.lostAt = QDateTime();
    // A repeat of the same request keeps the time of its first send, and its earlier data when the
    // caller brings none: a request first sent at 10:00 and repeated at 10:05 still shows 10:00.
    if (options.resendSameRequest && earlier) {
        entry.sentAt = earlier->entry.sentAt;
        if (entry.data.isEmpty())
            entry.data = earlier->entry.data;
    }
    if (!entry.sentAt.isValid())
        entry.sentAt = QDateTime::currentDateTimeUtc();
    LedgerJournal::bound(entry);
    queuePut(entry);
    // Noted before put(), which may queue deletions of old entries; the wait needs to cover this
    // entry's own line and what was queued before it.
    const quint64 mark = m_queued;
    put(Held{entry, 0, period});
    // put() gave the entry a new number. It identifies this attempt: the door's later steps act
    // only while the entry still carries it.
    const quint64 seq = m_table.entries.value(entryKey).seq;
    Q_EMIT changed(entry.kind, entry.key);
    WrittenAwaiter written = waitWritten(mark);
    // A failed write ends this wait too, so the request can go while the entry is held in memory
    // alone.
    co_await written;
    if (!alive)
        co_return outcome;
    // Cancelled, or its user signed out, while it was being written: it
    // never goes (nothing of one period is sent with the next one's token).
    if (options.cancel.isCancelled() || !m_ownerKnown || m_owner != owner || SessionPeriod::current() != period) {
        // Takes this attempt out again and puts back the earlier entry, if there was one.
        doorSettle(entryKey, seq, earlier);
        co_return outcome;
    }

    std::exception_ptr error;
    try {
        // The ledger may be destroyed during the send. The result is still worked out from locals,
        // and the table is touched only if alive holds.
        co_await send();
    } catch (...) {
        error = std::current_exception();
    }
    outcome.error = error;
    if (!error) {
        outcome.result = ChargeResult::Made;
        if (alive && !options.keepWhenMade)
            doorSettle(entryKey, seq, std::nullopt);
        co_return outcome;
    }
    switch (classifyFailure(error)) {
    case RequestFailure::Lost:
        outcome.result = ChargeResult::Lost;
        if (alive)
            doorLose(entryKey, seq);
        break;
    case RequestFailure::Refused:
        outcome.result = ChargeResult::Refused;
        // The back-end's answer to that very request settles it; a warned
        // new request refused leaves the earlier one as unknown as it was.
        if (alive)
            doorSettle(entryKey, seq, options.resendSameRequest ? std::nullopt : earlier);
        break;
    case RequestFailure::NeverSent:
        outcome.result = ChargeResult::NotSent;
        // The back-end saw nothing of this attempt, so the earlier entry returns for a repeat and
        // for a confirmed new request alike.
        if (alive)
            doorSettle(entryKey, seq, earlier);
        break;
    }
    co_return outcome;
}

void ChargeLedger::doorSettle(const QString &entryId, quint64 seq, const std::optional<Held> &earlier)
{
    const auto it = m_table.entries.constFind(entryId);
    // Replaced or settled meanwhile (evidence, another record): not the
    // door's any more.
    if (it == m_table.entries.cend() || it->seq != seq)
        return;
    // Copied out because the erase ends the iterator, while the journal and the signal still need
    // them.
    const QString kind = it->entry.kind;
    const QString key = it->entry.key;
    const QString owner = it->entry.owner;
    erase(entryId);
    if (earlier) {
        // Put back as it was: lost, with its data, times and place.
        Held back = *earlier;
        back.wirePeriod = 0;
        // An entry still marked as on the wire in a period that has ended has no loss time yet;
        // its send time stands in, as load() does for entries of the file.
        if (!back.entry.lostAt.isValid())
            back.entry.lostAt = back.entry.sentAt;
        queuePut(back.entry);
        // The old number is not 0, so put() keeps it and the entry returns to its former place in
        // the order.
        put(std::move(back));
    } else {
        queueDel(owner, kind, key);
    }
    Q_EMIT changed(kind, key);
}

void ChargeLedger::doorLose(const QString &entryId, quint64 seq)
{
    const auto it = m_table.entries.find(entryId);
    if (it == m_table.entries.end() || it->seq != seq)
        return;
    // Changed in place: number and position stay, and the entry now blocks later sends as a lost
    // one.
    it->wirePeriod = 0;
    it->entry.lostAt = QDateTime::currentDateTimeUtc();
    const QString kind = it->entry.kind;
    const QString key = it->entry.key;
    queuePut(it->entry);
    Q_EMIT changed(kind, key);
}

// ---- reading the file ----

QCoro::Task<void> ChargeLedger::load()
{
    const auto alive = m_lifetime.guard();
    const QString path = m_path;
    const Bounds bounds = m_bounds;
    struct Loaded
    {
        LedgerJournal::Read read;
        Table table;
    };
    // Read, trimmed and indexed on a worker: a full ledger's file is no
    // turn of the window's.
    Loaded loaded = co_await runOnWorker([path, bounds] {
        Loaded out;
        out.read = LedgerJournal::read(path, bounds.entries, bounds.fileBytes);
        quint64 seq = 0;
        for (LedgerEntry &e : out.read.entries) {
            // Entries of the file were written by an earlier period or
            // process: any still on the wire then has lost its answer.
            if (!e.lostAt.isValid())
                e.lostAt = e.sentAt;
            // Numbers from the file start at 1, far below kBeforeLoadSeq, so they sort as older
            // than anything recorded meanwhile.
            out.table.insert(Held{std::move(e), ++seq, 0});
        }
        // The moved-from list is released here, on the worker, and not on the ledger's thread.
        out.read.entries = QList<LedgerEntry>();
        return out;
    });
    if (!alive)
        co_return;
    const LedgerJournal::Read &read = loaded.read;
    if (!read.problem.isEmpty())
        qCWarning(lcLedger) << "the ledger's file:" << read.problem;
    if (!read.setAsideAs.isEmpty())
        qCWarning(lcLedger) << "the ledger's file was set aside as" << read.setAsideAs;
    // What was written here meanwhile is newer than the file, and what was
    // removed here meanwhile is not taken from it.
    Table early = std::exchange(m_table, std::move(loaded.table));
    for (const QString &gone : std::as_const(m_removedEarly)) {
        // An id that was removed and then recorded again is in early, and its newer entry replaces
        // the file's in the loop below.
        if (!early.entries.contains(gone))
            m_table.erase(gone);
    }
    m_removedEarly.clear();
    // These keep the numbers they were given, so they follow the file's entries in the order they
    // were recorded.
    for (const auto &[seq, entryId] : early.order)
        m_table.insert(early.entries.value(entryId));
    m_fileLines = read.lines;
    // Set before the steps below, because adoptOwnerless(), isReady() and scheduleWrite() do
    // nothing useful until it is true.
    m_loaded = true;
    if (read.start == LedgerJournal::Start::memoryOnly) {
        // Never written over: what this run holds stays in memory, and the
        // user is told so.
        m_memoryOnly = true;
        // The changes are discarded but their waiters are not forgotten: scheduleWrite() at the
        // end sees m_memoryOnly and releases them.
        m_pending.clear();
        wrote(false, DurableFile::Failure::other);
    }
    noteDropped(read.trimmed);
    // put() does not apply the bound before the load, so the merged table is cut here. A full file
    // of 20000 entries and 3 new ones recorded meanwhile lose the file's 3 oldest.
    dropOverBound();
    adoptOwnerless();
    const auto waiters = std::exchange(m_loadWaiters, {});
    for (const auto handle : waiters)
        resumeLater(handle);
    wakeReady();
    Q_EMIT loadedChanged();
    // Sends off what was queued during the read, or releases the waiters when there is nothing to
    // write.
    scheduleWrite();
}

// ---- the entries ----

bool ChargeLedger::heldOnWire(const Held &held) const
{
    // 0 marks a lost entry and is ruled out first. An entry sent in period 3 reads as lost once
    // period 4 is current, without being changed.
    return held.wirePeriod != 0 && held.wirePeriod == SessionPeriod::current();
}

const ChargeLedger::Held *ChargeLedger::held(const QString &kind, const QString &key) const
{
    // The pointer returned points into the hash, so it must not be kept across a change of the
    // table.
    const auto it = m_table.entries.constFind(currentId(kind, key));
    return it == m_table.entries.cend() ? nullptr : &*it;
}

void ChargeLedger::put(Held held)
{
    if (held.seq == 0)
        held.seq = ++m_seq;
    m_table.insert(std::move(held));
    // Before the file is read the bound has to wait: dropping now would let go of new entries
    // while older ones are still in the file.
    if (m_loaded)
        dropOverBound();
}

void ChargeLedger::dropOverBound()
{
    quint64 dropped = 0;
    while (m_table.entries.size() > m_bounds.entries && !m_table.order.empty()) {
        // A copy, not a reference: erase() removes the map node that holds this string.
        const QString oldest = m_table.order.begin()->second;
        const LedgerEntry entry = m_table.entries.value(oldest).entry;
        erase(oldest);
        queueDel(entry.owner, entry.kind, entry.key);
        ++dropped;
        Q_EMIT entryDropped(entry);
    }
    noteDropped(dropped);
}

void ChargeLedger::noteDropped(quint64 count)
{
    if (count == 0)
        return;
    m_droppedCount += count;
    Q_EMIT droppedChanged();
}

QCoro::Task<void> ChargeLedger::record(LedgerEntry entry)
{
    if (!entry.sentAt.isValid())
        entry.sentAt = QDateTime::currentDateTimeUtc();
    entry.lostAt = QDateTime();
    // There is no wait for readiness here. Recorded before a user is known, the entry gets an
    // empty owner and is adopted later.
    entry.owner = currentOwner();
    LedgerJournal::bound(entry);
    const QString kind = entry.kind;
    const QString key = entry.key;
    queuePut(entry);
    const quint64 mark = m_queued;
    put(Held{std::move(entry), 0, SessionPeriod::current()});
    Q_EMIT changed(kind, key);
    WrittenAwaiter written = waitWritten(mark);
    // Nothing of the ledger is used after this wait, so no lifetime guard is needed.
    co_await written;
}

QCoro::Task<void> ChargeLedger::update(const QString &kind, const QString &key, QJsonObject data)
{
    // kind and key are references and are read before the first suspension only; the caller's
    // strings may be gone afterwards.
    const auto it = m_table.entries.find(currentId(kind, key));
    if (it == m_table.entries.end())
        co_return;
    // Edited in place, so the entry keeps its number, its times and its wire state.
    it->entry.data = std::move(data);
    LedgerJournal::bound(it->entry);
    queuePut(it->entry);
    const quint64 mark = m_queued;
    Q_EMIT changed(kind, key);
    WrittenAwaiter written = waitWritten(mark);
    co_await written;
}

void ChargeLedger::markLost(const QString &kind, const QString &key, std::optional<QJsonObject> data,
                            const QDateTime &at)
{
    const auto it = m_table.entries.find(currentId(kind, key));
    // An entry already lost is left alone unless new data comes, which keeps its first loss time.
    // One left over from an ended period still has a wire period, so it goes on and gets its loss
    // time.
    if (it == m_table.entries.end() || (it->wirePeriod == 0 && it->entry.lostAt.isValid() && !data))
        return;
    if (data) {
        it->entry.data = std::move(*data);
        LedgerJournal::bound(it->entry);
    }
    it->wirePeriod = 0;
    it->entry.lostAt = at.isValid() ? at : QDateTime::currentDateTimeUtc();
    queuePut(it->entry);
    Q_EMIT changed(kind, key);
}

void ChargeLedger::keepLost(LedgerEntry entry)
{
    if (contains(entry.kind, entry.key))
        return;
    if (!entry.sentAt.isValid())
        entry.sentAt = QDateTime::currentDateTimeUtc();
    if (!entry.lostAt.isValid())
        entry.lostAt = entry.sentAt;
    entry.owner = currentOwner();
    LedgerJournal::bound(entry);
    m_removedEarly.remove(id(entry.owner, entry.kind, entry.key));
    const QString kind = entry.kind;
    const QString key = entry.key;
    queuePut(entry);
    // Number 0 takes the next one, and wire period 0 marks the entry as lost from the start.
    put(Held{std::move(entry), 0, 0});
    Q_EMIT changed(kind, key);
}

void ChargeLedger::settle(const QString &kind, const QString &key)
{
    const QString k = currentId(kind, key);
    // Remembered even when memory holds no such entry, since the file still being read may; load()
    // then leaves it out of the table.
    if (!m_loaded)
        m_removedEarly.insert(k);
    if (!erase(k))
        return;
    queueDel(currentOwner(), kind, key);
    Q_EMIT changed(kind, key);
}

bool ChargeLedger::answer(const QString &kind, const QString &key, const std::exception_ptr &error)
{
    const bool lost = isAnswerLost(error);
    if (lost)
        markLost(kind, key);
    else
        settle(kind, key);
    return lost;
}

std::optional<LedgerEntry> ChargeLedger::find(const QString &kind, const QString &key) const
{
    if (const Held *h = held(kind, key))
        return h->entry;
    return std::nullopt;
}

bool ChargeLedger::contains(const QString &kind, const QString &key) const
{
    return held(kind, key) != nullptr;
}

bool ChargeLedger::isOnWire(const QString &kind, const QString &key) const
{
    const Held *h = held(kind, key);
    return h && heldOnWire(*h);
}

bool ChargeLedger::isLost(const QString &kind, const QString &key) const
{
    const Held *h = held(kind, key);
    return h && !heldOnWire(*h);
}

QList<LedgerEntry> ChargeLedger::entries(const QString &kind) const
{
    QList<LedgerEntry> out;
    const auto byKind = m_table.byKind.constFind(kindId(currentOwner(), kind));
    if (byKind == m_table.byKind.cend())
        return out;
    out.reserve(qsizetype(byKind->size()));
    // The map runs by rising number, which gives the oldest entry first.
    for (const auto &[seq, entryId] : *byKind)
        out.append(m_table.entries.value(entryId).entry);
    return out;
}

int ChargeLedger::size() const
{
    return m_table.countByOwner.value(currentOwner());
}

// ---- writing the file ----

void ChargeLedger::queuePut(const LedgerEntry &entry)
{
    // Counted even when nothing goes to a file; m_written then follows at once, so a caller
    // waiting on this mark does not suspend.
    ++m_queued;
    if (m_path.isEmpty() || m_memoryOnly) {
        m_written = m_queued;
        return;
    }
    m_pending.append(LedgerChange{true, entry});
    scheduleWrite();
}

void ChargeLedger::queueDel(const QString &owner, const QString &kind, const QString &key)
{
    ++m_queued;
    if (m_path.isEmpty() || m_memoryOnly) {
        m_written = m_queued;
        return;
    }
    // A removal needs just the three fields that identify the entry; the rest stays empty.
    LedgerEntry gone;
    gone.owner = owner;
    gone.kind = kind;
    gone.key = key;
    m_pending.append(LedgerChange{false, std::move(gone)});
    scheduleWrite();
}

void ChargeLedger::scheduleWrite()
{
    // Before the load, changes stay in m_pending and load() calls this again. During a write, the
    // loop in writeQueued() picks them up. Leaving here also matters for the waiters: m_pending is
    // empty while a batch is on its way, and the next check would release them too early.
    if (!m_loaded || m_writeScheduled || m_writing || m_path.isEmpty())
        return;
    if (m_pending.isEmpty() || m_memoryOnly) {
        wakeWaiters(m_queued);
        return;
    }
    m_writeScheduled = true;
    // Every change of this turn goes in one write.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the write starts, so that this flag does not stop a later change from
            // scheduling its own.
            m_writeScheduled = false;
            spawn(writeQueued(), "ChargeLedger::writeQueued");
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> ChargeLedger::writeQueued()
{
    if (m_writing)
        co_return;
    const auto alive = m_lifetime.guard();
    // Stays set across the suspensions below, so two writes never overlap and batches reach the
    // file in the order they were queued.
    m_writing = true;
    while (!m_pending.isEmpty() && !m_memoryOnly) {
        QList<LedgerChange> changes = std::exchange(m_pending, {});
        // Taken together with the batch, so it covers what was queued up to now; a change made
        // during the write has a higher mark and waits for the next round.
        const quint64 mark = m_queued;
        const QString path = m_path;
        const Bounds bounds = m_bounds;
        // Written whole again once the file holds twice the lines it needs:
        // the journal stays within a bound.
        const bool compact = m_fileLines + changes.size() > 2 * qint64(m_table.entries.size()) + 64;
        // The worker has its own copy of the changes; this one stays here to be put back if the
        // write fails.
        const LedgerJournal::Written written = co_await runOnWorker([path, bounds, changes, compact] {
            return LedgerJournal::write(path, LedgerJournal::linesOf(changes), compact, bounds.entries,
                                        bounds.fileBytes);
        });
        if (!alive)
            co_return;
        if (!written.ok) {
            // Kept, in order, for the next try: at the next change or when
            // the retry comes. The records waiting return now: the ledger in
            // memory holds them.
            qCWarning(lcLedger) << "the ledger could not be written:" << written.problem;
            // The failed batch goes ahead of what was queued during the write; otherwise an
            // entry's later removal could be written before the entry itself.
            m_pending = changes + m_pending;
            wrote(false, written.failure);
            wakeWaiters(mark);
            scheduleRetry();
            // Leaves the loop, as going round again would retry at once with the same changes.
            break;
        }
        // After a compaction the count starts afresh from what the new file holds; after an append
        // it grows by the lines added.
        m_fileLines = written.compacted ? written.lines : m_fileLines + written.appended;
        noteDropped(written.trimmed);
        letGoOnWorker(std::move(changes), 1000);
        wrote(true, DurableFile::Failure::none);
        wakeWaiters(mark);
    }
    m_writing = false;
}

void ChargeLedger::wrote(bool ok, DurableFile::Failure failure)
{
    const DurableFile::Failure now = ok ? DurableFile::Failure::none : failure;
    // Repeated results of the same kind give no signal. A new failure reason does, but it does not
    // start a new stretch: fail, fail, succeed, fail counts as two.
    if (m_durable == ok && m_failure == now)
        return;
    if (m_durable && !ok)
        ++m_failureStretch;
    m_durable = ok;
    m_failure = now;
    Q_EMIT durabilityChanged();
}

void ChargeLedger::scheduleRetry()
{
    if (!m_clock)
        m_clock = &Clock::system();
    // One timer at a time: further failures while it is pending rely on it.
    if (m_retryTimer)
        return;
    m_retryTimer = m_clock->schedule(retryWriteMs, [guard = m_lifetime.guard(), this] {
        if (!guard)
            return;
        // Cleared before the write is scheduled, so that another failure can set the next timer.
        m_retryTimer = 0;
        // A write that succeeded in the meantime has already taken the pending changes along.
        if (!m_durable)
            scheduleWrite();
    });
}

void ChargeLedger::wakeWaiters(quint64 upTo)
{
    // Counts changes whose write has ended, well or badly, and never goes back.
    m_written = std::max(m_written, upTo);
    // Splits the waiters, keeping the order within both groups: marks 3, 4 and 5 with upTo 4
    // become 5, then 3 and 4, and the last two are moved to m_waking.
    auto due = std::stable_partition(m_writeWaiters.begin(), m_writeWaiters.end(),
                                     [upTo](const auto &w) { return w.first > upTo; });
    for (auto it = due; it != m_writeWaiters.end(); ++it)
        m_waking.push_back(it->second);
    m_writeWaiters.erase(due, m_writeWaiters.end());
    if (m_waking.empty() || m_wakeScheduled)
        return;
    m_wakeScheduled = true;
    QMetaObject::invokeMethod(this, &ChargeLedger::resumeWaking, Qt::QueuedConnection);
}

void ChargeLedger::resumeWaking()
{
    // Cleared first, because a coroutine resumed below may cause more wakes and must be able to
    // schedule them; the check at the end then avoids posting twice.
    m_wakeScheduled = false;
    const auto alive = m_lifetime.guard();
    // A resumed coroutine may destroy the ledger, so alive is tested before m_waking is read. 450
    // waiters take three turns: 200, 200 and 50.
    for (int i = 0; i < kResumedPerTurn && alive && !m_waking.empty(); ++i) {
        const std::coroutine_handle<> handle = m_waking.front();
        // Removed before it is resumed: if the ledger is destroyed during the resumption, the
        // destructor must not find this handle again.
        m_waking.pop_front();
        handle.resume();
    }
    if (alive && !m_waking.empty() && !m_wakeScheduled) {
        m_wakeScheduled = true;
        QMetaObject::invokeMethod(this, &ChargeLedger::resumeWaking, Qt::QueuedConnection);
    }
}

QCoro::Task<void> ChargeLedger::flushed()
{
    scheduleWrite();
    // Covers what is queued at this moment, not later changes. A failed write ends the wait as
    // well, so isDurable() tells whether the changes reached the disk.
    WrittenAwaiter written = waitWritten(m_queued);
    co_await written;
}
