/*
 * Loads short per-account generation defaults, readiness facts and read failures through
 * VideoService and replaces the published set. A load runs in steps: avatar ordinals and statuses,
 * account preferences in batches (one by one if the batch fails), voices, then entries built on a
 * worker thread and swapped in on the main thread. Refreshes of single accounts may interleave
 * wherever a load suspends, so start stamps decide which result an account keeps, and a write
 * counter catches refreshes that land during the worker step. Callers that join a load wait in
 * m_idleWaiters until the newest run finishes.
 */
#include "persona/AccountPrefsStore.h"

#include "accounts/TPAccount.h"
#include "client/APIError.h"
#include "client/Limiter.h"
#include "client/OnWorker.h"
#include "videolaunch/MaterialLabels.h"
#include "videoservice/VideoService.h"

#include <QCoreApplication>
#include <QHashFunctions>

#include <algorithm>
#include <vector>

namespace {

// Removes a cancel callback when the run that registered it ends.
struct CancelHook
{
    CancelToken token;
    CancelToken::CallbackId id = 0;
    ~CancelHook() { token.removeOnCancel(id); }
};

// Posts the callbacks to the application object's event queue, so no waiter resumes inside
// finishRun or the destructor. The application object is the context because the store may already
// be gone when they run.
void resumeWaitersLater(QList<std::function<void()>> waiters)
{
    if (waiters.isEmpty())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiters = std::move(waiters)] {
            for (const auto &resume : waiters)
                resume();
        },
        Qt::QueuedConnection);
}

} // namespace

size_t qHash(const AccountPrefsStore::LoadKey &key, size_t seed)
{
    // Built from the same members that operator== compares, so equal keys hash alike. The ids are
    // hashed in order: {1, 2} and {2, 1} are different keys.
    return qHashMulti(seed, key.ids.size(), qHashRange(key.ids.cbegin(), key.ids.cend()), key.spendRevision);
}

AccountPrefsStore::AccountPrefsStore(std::shared_ptr<VideoService> video, QObject *parent)
    : QObject(parent)
    , m_video(std::move(video))
{
}

AccountPrefsStore::~AccountPrefsStore()
{
    // The lifetime ends first, so that coroutines resumed later find their guard false and return
    // without touching the store. The waiters are still released, or their callers would stay
    // suspended for good.
    m_lifetime.end();
    m_runToken.cancel();
    resumeWaitersLater(std::exchange(m_idleWaiters, {}));
}

AccountPrefsStore::RefKind AccountPrefsStore::refKind(const GenPrefs &prefs)
{
    // A mode counts only with its own id set: "video" with refAssetId 0 is unset even if sceneId
    // is 7, and "scene" looks at sceneId alone.
    if ((prefs.refMode == QLatin1String("video") || prefs.refMode == QLatin1String("reference"))
        && prefs.refAssetId != 0)
        return RefKind::video;
    if (prefs.refMode == QLatin1String("scene") && prefs.sceneId != 0)
        return RefKind::scene;
    return RefKind::unset;
}

AccountPrefsStore::LoadKey AccountPrefsStore::keyOf(const QList<TPAccount> &accounts, qint64 spendRevision)
{
    LoadKey key;
    key.ids.reserve(accounts.size());
    for (const TPAccount &account : accounts)
        key.ids.append(account.id);
    key.spendRevision = spendRevision;
    return key;
}

AccountPrefsStore::Summary AccountPrefsStore::makeSummary(const GenPrefs &prefs, const QHash<quint64, int> &ordinals,
                                                          const VoiceMap &voices)
{
    std::optional<int> ordinal;
    // An avatar missing from the ordinals, or from the voices below, passes an empty optional to
    // the label. avatarSet depends on the id alone, so it is true even for an avatar whose ordinal
    // is unknown.
    if (const auto found = ordinals.constFind(prefs.avatarId); found != ordinals.constEnd())
        ordinal = *found;
    std::optional<int> voice;
    if (const auto found = voices.constFind(prefs.avatarId); found != voices.constEnd())
        voice = voiceOrdinal(*found, prefs.voiceAssetId);
    Summary summary;
    summary.avatarLabel = avatarLabelText(prefs.avatarId, ordinal, voice);
    summary.avatarSet = prefs.avatarId != 0;
    summary.refKind = refKind(prefs);
    return summary;
}

void AccountPrefsStore::Reads::takeIn(quint64 id, const GenPrefs &read)
{
    // Without an avatar the summary needs no ordinals or voices and is final now. Other accounts
    // wait in prefs until makeEntries has both, so a successfully read account is in exactly one
    // of the two maps.
    if (read.avatarId == 0)
        summaries.insert(id, makeSummary(read, {}, {}));
    else
        prefs.insert(id, read);
}

QCoro::Task<void> AccountPrefsStore::load(QList<TPAccount> accounts)
{
    const auto alive = m_lifetime.guard();
    // Without a key this load neither joins a running one nor is skipped.
    co_await run(keyOf(accounts, 0).ids, std::nullopt);
    if (!alive)
        co_return;
    // Still running after our own run returned means that a newer load overtook it, so wait for
    // that one to end.
    if (m_running)
        co_await waitIdle();
}

QCoro::Task<void> AccountPrefsStore::loadIfNeeded(QList<TPAccount> accounts, qint64 spendRevision)
{
    LoadKey key = keyOf(accounts, spendRevision);
    // Only the ids are needed from here; the list is not held for the
    // whole load, to be freed with its frame on the main thread.
    releaseAccounts(std::move(accounts));
    co_await loadIfNeeded(std::move(key));
}

QCoro::Task<void> AccountPrefsStore::loadIfNeeded(LoadKey key)
{
    const auto alive = m_lifetime.guard();
    // Joining does not start a run, so the reads already under way are not cancelled.
    if (m_running && m_runningKey == key) {
        co_await waitIdle();
        co_return;
    }
    // A loaded key counts only while idle. A running load with another key is about to replace the
    // entries, so this call starts its own run and overtakes it.
    if (!m_running && m_loadedKey == key)
        co_return;
    co_await run(key.ids, key);
    if (!alive)
        co_return;
    if (m_running)
        co_await waitIdle();
}

QCoro::Task<void> AccountPrefsStore::waitIdle()
{
    const auto alive = m_lifetime.guard();
    // Parks the caller's continuation until the newest run ends. Call this only while m_running is
    // true: with no run active, nothing would release the waiter until some later load finished.
    const std::function<void(std::function<void()>)> enlist = [this](std::function<void()> done) {
        m_idleWaiters.append(std::move(done));
    };
    co_await awaitCallback(enlist);
    if (!alive)
        co_return;
}

void AccountPrefsStore::finishRun(NewestWins::Ticket ticket)
{
    // An overtaken run must leave the running state and the waiters to its successor. If run 2
    // starts while run 1 is reading, the end of run 1 changes nothing here and run 2 releases
    // everyone.
    if (!m_loads.isNewest(ticket))
        return;
    m_running = false;
    m_runningKey.reset();
    resumeWaitersLater(std::exchange(m_idleWaiters, {}));
}

// Carries out one load from reads to publication. After each suspension it checks that the store
// is alive and the run is not cancelled before it touches members. An overtaken run may return
// without finishRun, since the newer run owns that state.
QCoro::Task<void> AccountPrefsStore::run(QList<quint64> ids, std::optional<LoadKey> key)
{
    const auto alive = m_lifetime.guard();
    // A newer load takes over: the older one's reads stop.
    m_runToken.cancel();
    const CancelToken token;
    m_runToken = token;
    // The run's token is separate from the store's, so a newer load can cancel this run alone
    // while the end of the store still reaches it. The hook unregisters the callback on every way
    // out, so finished runs do not pile up callbacks on the lifetime token.
    const CancelHook hook{m_lifetime.token(), m_lifetime.token().onCancel([token] { token.cancel(); })};
    const NewestWins::Ticket ticket = m_loads.start();
    // Taken before any read, so stamps follow start order. If this load holds 5, a refresh started
    // during it gets 6 and keeps its entries, while a refresh that started at 4 gives way to the
    // load.
    const quint64 stamp = ++m_stamp;
    m_running = true;
    m_runningKey = key;
    // Forgotten at the start, so a keyed load that fails or is cancelled leaves no loaded key and
    // the next loadIfNeeded reads again.
    if (key)
        m_loadedKey.reset();

    Reads reads;
    Ordinals ordinals;
    auto voices = std::make_shared<VoiceMap>();
    // An empty roster skips the reads but still goes on to publish, which clears the earlier
    // entries.
    if (!ids.isEmpty()) {
        const std::shared_ptr<VideoService> video = m_video;
        try {
            ordinals = co_await loadOrdinals(video, token);
            if (!alive || token.isCancelled())
                co_return;
            // Stays empty when the batch fails for a reason other than cancellation. Pieces
            // already read are then dropped and each account is read singly; cancellation is
            // rethrown instead, so it never starts that second round.
            std::optional<Reads> batch;
            try {
                batch = co_await fetchBatch(video, ids, ordinals.statusById, token);
            } catch (...) {
                if (isCancellation(std::current_exception()))
                    throw;
            }
            if (!alive || token.isCancelled())
                co_return;
            if (batch) {
                reads = std::move(*batch);
            } else {
                // One read per account, at most kReadWidth at once, in list order.
                Reads each = co_await fetchEach(video, ids, ordinals.statusById, token);
                if (!alive || token.isCancelled())
                    co_return;
                reads = std::move(each);
            }
            // Only accounts with an avatar are left in reads.prefs. Several may share one avatar;
            // loadVoices removes the duplicates.
            QList<quint64> avatarIds;
            for (const GenPrefs &read : std::as_const(reads.prefs))
                avatarIds.append(read.avatarId);
            co_await loadVoices(video, avatarIds, voices, token);
            if (!alive || token.isCancelled())
                co_return;
        } catch (...) {
            // A newer load took over or the store is going: nothing is
            // published. (Anything else ends the run the same way.)
            if (alive)
                finishRun(ticket);
            co_return;
        }
    }
    if (!m_loads.isNewest(ticket))
        co_return;

    // The entries are made on a worker thread from the store's as they are
    // now; what a refresh writes meanwhile is brought in after.
    const quint64 writes = m_entryWrites;
    EntriesJob job;
    job.ids = ids;
    job.stamp = stamp;
    job.reads = std::move(reads);
    job.ordinals = ordinals.ordinals;
    job.voices = *voices;
    // Qt containers are implicitly shared, so this snapshot copies no elements. A refresh that
    // writes to a member during the worker step detaches it and leaves the job's data unchanged.
    job.current = Entries{m_summaries, m_failed, m_facts, m_entryStamp, false};
    auto make = [job = std::move(job)]() mutable { return makeEntries(std::move(job)); };
    Entries entries = co_await runOnWorker(std::move(make));
    if (!alive || token.isCancelled() || !m_loads.isNewest(ticket)) {
        // Overtaken: its entries, as long as the roster, go off the window's
        // thread as published ones do.
        letGoOnWorker(std::move(entries.summaries));
        letGoOnWorker(std::move(entries.failed));
        letGoOnWorker(std::move(entries.facts));
        letGoOnWorker(std::move(entries.entryStamp));
        co_return;
    }
    // A changed counter means that a refresh wrote after the snapshot was taken, so the entries
    // made from it lack that write.
    if (writes != m_entryWrites)
        keepWritesSince(writes, ids, entries);
    // Published before finishRun, so that callers released by it find the new entries in place.
    publish(key, std::move(entries), ordinals, *voices, !ids.isEmpty());
    finishRun(ticket);
}

// One read per account, at most kReadWidth at once, started in list order;
// the answers are taken in the order they finish. A cancelled read leaves
// its account out (not counted as failed).
QCoro::Task<AccountPrefsStore::Reads> AccountPrefsStore::fetchEach(std::shared_ptr<VideoService> video,
                                                                   QList<quint64> ids,
                                                                   std::optional<StatusMap> statusById,
                                                                   CancelToken token)
{
    // Lives in this frame while the reads hold a pointer to it. Each read must therefore be
    // awaited before the function returns, and readOne swallows its exceptions so that the
    // awaiting loop cannot end early.
    Limiter limiter(kReadWidth);
    auto results = std::make_shared<Reads>();
    // Captures nothing and takes everything as parameters: a coroutine keeps copies of its
    // parameters in its frame, whereas captures would stay in the lambda object.
    const auto readOne = [](std::shared_ptr<VideoService> video, Limiter *limiter, quint64 id,
                            std::optional<StatusMap> statusById, CancelToken token,
                            std::shared_ptr<Reads> into) -> QCoro::Task<void> {
        try {
            // The permit is held until the end of the try block, so the slot covers the whole
            // account read, including a fallback to the default avatar.
            const Limiter::Permit permit = co_await limiter->acquire(token);
            const AccountRead read = co_await fetchAccountPrefs(video, id, statusById, token);
            if (read.prefs)
                into->takeIn(id, *read.prefs);
            else
                into->failed.insert(id);
            // Absent when the read failed or when the avatar statuses are unknown.
            if (read.facts)
                into->facts.insert(id, *read.facts);
        } catch (...) {
            // Cancelled: this run publishes nothing, and the
            // account is not counted as failed.
        }
    };
    std::vector<QCoro::Task<void>> reads;
    reads.reserve(ids.size());
    for (const quint64 id : std::as_const(ids))
        reads.push_back(readOne(video, &limiter, id, statusById, token, results));
    for (QCoro::Task<void> &read : reads)
        co_await std::move(read);
    co_return std::move(*results);
}

// The entries of a finished load of ids: their summaries, failures and
// facts, except for accounts written after the load started (stamp), which
// keep their entries.
AccountPrefsStore::Entries AccountPrefsStore::makeEntries(EntriesJob job)
{
    Entries made;
    // The summaries not made as the accounts were taken in: those with a
    // digital human, now that its voices are read.
    made.summaries = std::move(job.reads.summaries);
    for (auto it = job.reads.prefs.cbegin(); it != job.reads.prefs.cend(); ++it)
        made.summaries.insert(it.key(), makeSummary(it.value(), job.ordinals, job.voices));
    // Must be taken before the next line moves the failures away.
    made.complete = job.reads.failed.isEmpty();
    made.failed = std::move(job.reads.failed);
    made.facts = std::move(job.reads.facts);
    made.entryStamp = std::move(job.current.entryStamp);
    made.entryStamp.reserve(made.entryStamp.size() + job.ids.size());
    for (const quint64 id : std::as_const(job.ids)) {
        // An account never written gets stamp 0 here, so the load's result is accepted for it.
        quint64 &entryStamp = made.entryStamp[id];
        if (entryStamp <= job.stamp) {
            entryStamp = job.stamp;
            continue;
        }
        // The newer writer's state replaces the load's completely, absences included: an account
        // that a refresh read successfully must not stay marked failed because this load could not
        // read it.
        made.summaries.remove(id);
        made.failed.remove(id);
        made.facts.remove(id);
        if (const auto kept = job.current.summaries.constFind(id); kept != job.current.summaries.constEnd())
            made.summaries.insert(id, *kept);
        if (job.current.failed.contains(id))
            made.failed.insert(id);
        if (const auto kept = job.current.facts.constFind(id); kept != job.current.facts.constEnd())
            made.facts.insert(id, *kept);
    }
    return made;
}

void AccountPrefsStore::stampEntry(quint64 id, quint64 stamp)
{
    // Two numbers are kept because start order and write order can differ. The stamp says which
    // result is newer; the write number says whether it landed after a snapshot. A refresh that
    // started early may still write late.
    m_entryStamp.insert(id, stamp);
    m_lastWrite.insert(id, ++m_entryWrites);
}

void AccountPrefsStore::keepWritesSince(quint64 since, const QList<quint64> &ids, Entries &entries) const
{
    // Repeats the makeEntries stamp rule for late writes. With since at 3, an account last written
    // as number 4 is examined, and its entries replace the load's only if its stamp is also the
    // higher one.
    for (auto it = m_lastWrite.cbegin(); it != m_lastWrite.cend(); ++it) {
        if (it.value() <= since)
            continue;
        const quint64 id = it.key();
        const quint64 written = m_entryStamp.value(id);
        quint64 &made = entries.entryStamp[id];
        // Written before the load started: the load's entries are newer.
        if (written <= made)
            continue;
        made = written;
        // An account the load did not read leaves the entries anyway.
        if (!ids.contains(id))
            continue;
        // Clears the load's result first, so that entries the refresh removed stay removed.
        entries.summaries.remove(id);
        entries.failed.remove(id);
        entries.facts.remove(id);
        if (const auto kept = m_summaries.constFind(id); kept != m_summaries.constEnd())
            entries.summaries.insert(id, *kept);
        if (m_failed.contains(id))
            entries.failed.insert(id);
        if (const auto kept = m_facts.constFind(id); kept != m_facts.constEnd())
            entries.facts.insert(id, *kept);
    }
}

// Publishes a finished load's entries; the ones they replace are let go on a
// worker thread.
void AccountPrefsStore::publish(const std::optional<LoadKey> &key, Entries entries, const Ordinals &ordinals,
                                const VoiceMap &voices, bool anyIds)
{
    // A load of no accounts reads no avatars, so the ordinals, statuses and voices already held
    // are kept rather than overwritten with empty ones.
    if (anyIds) {
        m_ordinals = ordinals.ordinals;
        m_avatarStatusById = ordinals.statusById;
        m_avatarVoices = voices;
    }
    letGoOnWorker(std::exchange(m_entryStamp, std::move(entries.entryStamp)));
    // Each signal follows its own swap. A slot called directly on summariesChanged still sees the
    // earlier failed() and facts(), and must wait for their signals to read the new ones.
    letGoOnWorker(std::exchange(m_summaries, std::move(entries.summaries)));
    Q_EMIT summariesChanged();
    letGoOnWorker(std::exchange(m_failed, std::move(entries.failed)));
    Q_EMIT failedChanged();
    letGoOnWorker(std::exchange(m_facts, std::move(entries.facts)));
    Q_EMIT factsChanged();
    // With any failed read the key is not recorded, so the next loadIfNeeded with the same key
    // tries again.
    if (key && entries.complete)
        m_loadedKey = key;
}

// The batch read of ids in pieces of kBatchSize accounts, one after the
// other, each piece's answer taken in on a worker thread as it arrives (the
// first item of an account counts; an account without one failed), with
// what the pieces before it made: no turn of the window's looks at the
// accounts of a piece. Throws when a piece fails or the token is cancelled.
QCoro::Task<AccountPrefsStore::Reads> AccountPrefsStore::fetchBatch(std::shared_ptr<VideoService> video,
                                                                    QList<quint64> ids,
                                                                    std::optional<StatusMap> statusById,
                                                                    CancelToken token)
{
    Reads result;
    // 2500 ids with kBatchSize 1000 give pieces starting at 0, 1000 and 2000, the last holding
    // 500.
    for (qsizetype from = 0; from < ids.size(); from += kBatchSize) {
        if (token.isCancelled())
            throw APIError::cancelled();
        QList<quint64> piece = ids.mid(from, kBatchSize);
        QCoro::Task<QList<GenPrefsBatchItem>> read = video->fetchGenPrefsBatch(piece, token);
        QList<GenPrefsBatchItem> items = co_await std::move(read);
        // The result so far moves into the worker job and comes back through the assignment below,
        // so only one thread holds it at a time.
        auto takeIn = [reads = std::move(result), piece = std::move(piece), items = std::move(items), statusById,
                       expected = ids.size()]() mutable {
            // True for the first piece only, since each id of a piece lands in one of these three.
            // Space is reserved once for the whole roster instead of growing with each piece.
            if (reads.summaries.isEmpty() && reads.prefs.isEmpty() && reads.failed.isEmpty()) {
                reads.summaries.reserve(expected);
                if (statusById)
                    reads.facts.reserve(expected);
            }
            takeInPiece(reads, piece, items, statusById);
            return std::move(reads);
        };
        result = co_await runOnWorker(std::move(takeIn));
    }
    // Catches a cancellation that came while the last piece was being taken in, after the check in
    // the loop had passed.
    if (token.isCancelled())
        throw APIError::cancelled();
    co_return result;
}

void AccountPrefsStore::takeInPiece(Reads &into, const QList<quint64> &piece, const QList<GenPrefsBatchItem> &items,
                                    const std::optional<StatusMap> &statusById)
{
    // Holds pointers into items, which must stay unchanged until this function returns.
    QHash<quint64, const GenPrefsBatchItem *> byAccount;
    byAccount.reserve(items.size());
    for (const GenPrefsBatchItem &item : items) {
        if (!byAccount.contains(item.tpaId))
            byAccount.insert(item.tpaId, &item);
    }
    for (const quint64 id : piece) {
        const GenPrefsBatchItem *item = byAccount.value(id);
        if (!item) {
            into.failed.insert(id);
            continue;
        }
        // Filled by position, so the order must match the fields of GenPrefs. The avatar comes
        // from effectiveAvatarId, and unlike fetchAccountPrefs no default avatar is read
        // afterwards.
        const GenPrefs read{item->effectiveAvatarId, item->faceAssetId, item->voiceAssetId, item->refMode,
                            item->refAssetId,        item->sceneId,     item->sceneType};
        into.takeIn(id, read);
        if (statusById) {
            // Facts are recorded even for an avatar that is not in the status map; its status is
            // then left empty.
            const auto status = statusById->constFind(read.avatarId);
            into.facts.insert(id, DashboardAccountFacts{read.avatarId,
                                                        status != statusById->constEnd() ? std::optional<qint64>(*status)
                                                                                          : std::nullopt,
                                                        read.refMode});
        }
    }
}

QCoro::Task<void> AccountPrefsStore::refreshAccount(quint64 tpaId)
{
    const auto alive = m_lifetime.guard();
    const quint64 stamp = ++m_stamp;
    const std::shared_ptr<VideoService> video = m_video;
    // The store's token rather than a run's, so a load that starts meanwhile does not cancel this
    // refresh.
    const CancelToken token = m_lifetime.token();
    try {
        // Ordinals are read only when none are held. A failed read leaves them empty, so the next
        // refresh asks again.
        if (m_ordinals.isEmpty()) {
            const Ordinals ordinals = co_await loadOrdinals(video, token);
            if (!alive)
                co_return;
            m_ordinals = ordinals.ordinals;
            m_avatarStatusById = ordinals.statusById;
        }
        const AccountRead read = co_await fetchAccountPrefs(video, tpaId, m_avatarStatusById, token);
        // Something that started later has already written this account, so this older answer is
        // dropped. The same check is repeated after the voices are read, because that suspends
        // again.
        if (!alive || m_entryStamp.value(tpaId) > stamp)
            co_return;
        // A failed read removes the old summary and facts, so the account shows up only as failed.
        if (!read.prefs) {
            stampEntry(tpaId, stamp);
            m_summaries.remove(tpaId);
            Q_EMIT summariesChanged();
            m_facts.remove(tpaId);
            Q_EMIT factsChanged();
            m_failed.insert(tpaId);
            Q_EMIT failedChanged();
            co_return;
        }
        const quint64 avatarId = read.prefs->avatarId;
        // The cached voices are dropped and read again into a new map, because loadVoices skips
        // avatars its map already holds.
        m_avatarVoices.remove(avatarId);
        auto voices = std::make_shared<VoiceMap>();
        const QList<quint64> avatarIds{avatarId};
        co_await loadVoices(video, avatarIds, voices, token);
        if (!alive || m_entryStamp.value(tpaId) > stamp)
            co_return;
        if (const auto found = voices->constFind(avatarId); found != voices->constEnd())
            m_avatarVoices.insert(avatarId, *found);
        // Stamped in the same turn as the writes below, with no suspension between, so a load sees
        // either all of this refresh or none of it.
        stampEntry(tpaId, stamp);
        m_summaries.insert(tpaId, makeSummary(*read.prefs, m_ordinals, m_avatarVoices));
        Q_EMIT summariesChanged();
        m_failed.remove(tpaId);
        Q_EMIT failedChanged();
        if (read.facts)
            m_facts.insert(tpaId, *read.facts);
        else
            m_facts.remove(tpaId);
        Q_EMIT factsChanged();
    } catch (...) {
        // Cancelled: the store is going.
    }
}

QCoro::Task<AccountPrefsStore::Ordinals> AccountPrefsStore::loadOrdinals(std::shared_ptr<VideoService> video,
                                                                         CancelToken token)
{
    Ordinals result;
    QList<AvatarItem> avatars;
    try {
        avatars = co_await video->listAvatars(token);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        // Leaving statusById empty is different from an empty map: without a map no facts are made
        // at all, while an empty one gives facts with no status.
        co_return result; // no ordinals, statuses unknown
    }
    StatusMap statuses;
    int position = 0;
    // Positions count from 1 and the first occurrence of an id wins, but a repeat still uses up a
    // number: ids 7, 9, 7, 4 give 7→1, 9→2, 4→4.
    for (const AvatarItem &avatar : std::as_const(avatars)) {
        ++position;
        if (!result.ordinals.contains(avatar.id))
            result.ordinals.insert(avatar.id, position);
        if (!statuses.contains(avatar.id))
            statuses.insert(avatar.id, avatar.status);
    }
    result.statusById = std::move(statuses);
    co_return result;
}

QCoro::Task<AccountPrefsStore::AccountRead> AccountPrefsStore::fetchAccountPrefs(std::shared_ptr<VideoService> video,
                                                                                 quint64 tpaId,
                                                                                 std::optional<StatusMap> statusById,
                                                                                 CancelToken token)
{
    AccountRead result;
    GenPrefs prefs;
    try {
        prefs = co_await video->fetchGenPrefs(tpaId, token);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        // Neither prefs nor facts are set, which callers take as a failed account.
        co_return result;
    }
    // The account's own default stands in for a missing avatar. If that read fails, the id stays 0
    // and the account still counts as read, just without an avatar.
    if (prefs.avatarId == 0) {
        try {
            prefs.avatarId = co_await video->fetchAccountDefaultAvatar(tpaId, token);
        } catch (...) {
            if (isCancellation(std::current_exception()))
                throw;
        }
    }
    // Made after the fallback, so the facts name the same avatar as the summary.
    if (statusById) {
        const auto status = statusById->constFind(prefs.avatarId);
        result.facts = DashboardAccountFacts{
            prefs.avatarId, status != statusById->constEnd() ? std::optional<qint64>(*status) : std::nullopt,
            prefs.refMode};
    }
    result.prefs = prefs;
    co_return result;
}

QCoro::Task<void> AccountPrefsStore::loadVoices(std::shared_ptr<VideoService> video, QList<quint64> avatarIds,
                                                std::shared_ptr<VoiceMap> into, CancelToken token)
{
    QList<quint64> wanted;
    for (const quint64 id : std::as_const(avatarIds)) {
        if (id != 0 && !into->contains(id))
            wanted.append(id);
    }
    // std::unique removes only neighbouring duplicates, hence the sort: 5, 3, 5 becomes 3, 5 and
    // each avatar is read once.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.isEmpty())
        co_return;
    // Shared by pointer with the reads below, which are all awaited before this frame ends.
    Limiter limiter(kReadWidth);
    const auto readOne = [](std::shared_ptr<VideoService> video, Limiter *limiter, quint64 id, CancelToken token,
                            std::shared_ptr<VoiceMap> into) -> QCoro::Task<void> {
        try {
            const Limiter::Permit permit = co_await limiter->acquire(token);
            const AvatarDetail detail = co_await video->fetchAvatarDetail(id, token);
            into->insert(id, detail.voices);
        } catch (...) {
            // An avatar whose read fails gets an empty list, so one failure does not end the load.
            // A cancelled read adds nothing.
            if (!isCancellation(std::current_exception()))
                into->insert(id, {}); // no voices until the next full load
        }
    };
    std::vector<QCoro::Task<void>> reads;
    reads.reserve(wanted.size());
    for (const quint64 id : std::as_const(wanted))
        reads.push_back(readOne(video, &limiter, id, token, into));
    for (QCoro::Task<void> &read : reads)
        co_await std::move(read);
    // The reads swallow cancellation, so it is raised again here; otherwise the caller would take
    // an incomplete voice map for a finished one.
    if (token.isCancelled())
        throw APIError::cancelled();
}
