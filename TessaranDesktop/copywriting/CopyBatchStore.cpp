/*
 * Runs a batch of generation jobs and keeps account of starts whose result is uncertain. start()
 * replaces the list and spawns run(), which hands the jobs to runJob() in order; each is recorded
 * in the ledger, sent, then polled by its hash. A final answer goes through settleRoute(), which
 * closes the ledger entry; an uncertain one goes through loseRoute(), and if it has a hash the
 * pacer reads for it later through readEvidence(). The list may be replaced during any wait, so
 * coroutines hold job ids and look the job up again, after checking that the store still exists.
 */
#include "copywriting/CopyBatchStore.h"

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/ChargeLedger.h"
#include "client/PublishValue.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingService.h"
#include "copywriting/OrderedRun.h"
#include "credits/BalanceCenter.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// The field of an entry's data that holds the hash. Its presence is also the sign that the start
// was answered.
const QString kHash = QStringLiteral("hash");

QString refundedText()
{
    return QStringLiteral("生成失败(词元已自动退回)");
}

// A route's key: the account's id, "/", the route's (its job's) id.
quint64 accountOf(const QString &key) { return key.section(u'/', 0, 0).toULongLong(); }
// Takes everything after the first slash: for "42/<uuid>" accountOf() gives 42 and this gives the
// uuid, the reverse of routeKey().
QUuid routeOf(const QString &key) { return QUuid::fromString(key.section(u'/', 1)); }

// The failure reason of a start that was not made.
QString failReason(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        // Code 4002 gets its own text and other business errors show their message; an APIError of
        // another sort falls through to the network text, as do foreign exceptions.
        if (e.isBusiness())
            return e.code() == 4002 ? QStringLiteral("词元不足") : e.msg();
    } catch (...) {
    }
    return QStringLiteral("网络异常,请重试");
}

} // namespace

// What one run shares with its jobs: whether any job obtained a hash.
struct CopyBatchStore::Run
{
    // Set by the first job whose start is answered and read by run() once the jobs are over, to
    // decide whether a spend is recorded.
    bool anyHash = false;
};

CopyBatchStore::CopyBatchStore(std::shared_ptr<CopywritingService> service, BalanceCenter &center,
                               ChargeLedger &ledger, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_center(&center)
    , m_clock(clock)
    , m_ledger(&ledger)
    , m_pacer(new EvidencePacer(clock, [this](QStringList keys) { return readEvidence(std::move(keys)); }, this))
{
    // A route's reason follows how the reads for it stand.
    connect(m_pacer, &EvidencePacer::phaseChanged, this, [this](const QString &key, EvidencePacer::Phase phase) {
        GenJob *job = findJob(routeOf(key));
        // A route with a known outcome keeps its reason. None is passed over because
        // unknownRouteText() would word it as still being checked.
        if (job && job->outcomeUnknown && phase != EvidencePacer::Phase::None) {
            job->failReason = unknownRouteText(phase);
            Q_EMIT jobsChanged();
        }
    });
    connect(m_ledger, &ChargeLedger::changed, this, [this](const QString &kind) {
        // The ledger also reports changes of other kinds, which do not concern this list.
        if (kind == ledgerKind)
            Q_EMIT unknownAccountsChanged();
    });
    spawn(readLedger(), "CopyBatchStore.readLedger");
}

CopyBatchStore::~CopyBatchStore()
{
    m_lifetime.end();
    // Cut off before the entries are marked, so that the ledger's signals no longer reach a store
    // that is being destroyed.
    disconnect(m_ledger, nullptr, this, nullptr);
    // Starts still on the wire end with the store (a sign-out): lost.
    for (const LedgerEntry &entry : m_ledger->entries(ledgerKind))
        m_ledger->markLost(ledgerKind, entry.key);
}

QString CopyBatchStore::routeKey(const GenJob &job)
{
    // The job id keeps two routes of one account apart in the ledger.
    return QString::number(job.tpaId) + u'/' + job.id.toString(QUuid::WithoutBraces);
}

QCoro::Task<void> CopyBatchStore::readLedger()
{
    const auto alive = m_lifetime.guard();
    co_await m_ledger->loaded();
    if (!alive)
        co_return;
    // Routes lost in an earlier period or process: read for those with a hash.
    for (const LedgerEntry &entry : m_ledger->entries(ledgerKind)) {
        // Without a hash there is nothing to read by; such a route only stays listed in
        // unknownAccounts().
        if (m_ledger->isLost(ledgerKind, entry.key) && entry.data.contains(kHash))
            m_pacer->add(entry.key);
    }
    Q_EMIT unknownAccountsChanged();
}

void CopyBatchStore::setJobs(const QList<GenJob> &jobs)
{
    // A list without a job that is still being polled does not cancel its route: runJob() misses
    // the job and passes the route to loseRoute().
    writeValue(this, &CopyBatchStore::jobsChanged, m_jobs, jobs);
}

bool CopyBatchStore::setPollInterval(double seconds)
{
    // NaN, infinity and negative values are refused and the old interval stays; 0 is accepted.
    if (!std::isfinite(seconds) || seconds < 0)
        return false;
    m_pollInterval = seconds;
    return true;
}

bool CopyBatchStore::setPollLimit(int limit)
{
    // A limit of 0 is valid: a started job is then not polled at all and goes straight to
    // loseRoute().
    if (limit < 0)
        return false;
    m_pollLimit = limit;
    return true;
}

int CopyBatchStore::doneCount() const
{
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const GenJob &j) { return j.status == GenJob::Status::done; }));
}

int CopyBatchStore::failedCount() const
{
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const GenJob &j) { return j.status == GenJob::Status::failed; }));
}

QList<quint64> CopyBatchStore::unknownAccounts() const
{
    QList<quint64> out;
    for (const LedgerEntry &entry : m_ledger->entries(ledgerKind)) {
        const quint64 tpaId = accountOf(entry.key);
        // Entries not marked lost belong to starts still under way and are left out. Two lost
        // routes of account 7 and one of account 3 give [3, 7].
        if (m_ledger->isLost(ledgerKind, entry.key) && !out.contains(tpaId))
            out.append(tpaId);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QList<GenJob> CopyBatchStore::markFreeFirstJobs(QList<GenJob> jobs)
{
    QSet<quint64> seen;
    for (GenJob &job : jobs) {
        // Only the first job of each account is marked: for accounts 5, 5, 8 these are the first
        // and the third job. The others keep the flag they came with.
        if (seen.contains(job.tpaId))
            continue;
        seen.insert(job.tpaId);
        job.request.free = true;
    }
    return jobs;
}

QString CopyBatchStore::lostStartText()
{
    return QStringLiteral("回执丢失,可能已开始生成并扣费 · 请先到文案历史查看,确认没有再重发");
}

QString CopyBatchStore::unknownRouteText(EvidencePacer::Phase phase)
{
    if (phase == EvidencePacer::Phase::Unknown)
        return QStringLiteral("已开始生成并扣费,结果核对不上 · 请到文案历史查看,确认没出稿再重发");
    if (phase == EvidencePacer::Phase::Stopped)
        return QStringLiteral("已开始生成并扣费,结果核对不上,已停止核对 · 请到文案历史查看,确认没出稿再重发");
    return QStringLiteral("已开始生成并扣费,结果还没读到 · 正在核对");
}

QString CopyBatchStore::spendReason(qsizetype jobCount)
{
    return QStringLiteral("文案生成扣费(本批 ") + QString::number(jobCount) + QStringLiteral(" 路)");
}

qint64 CopyBatchStore::pollIntervalMs() const
{
    // Whole nanoseconds (fractions dropped), then whole milliseconds.
    const double nanos = std::floor(m_pollInterval * 1e9);
    // The largest qint64 is about 9.22e18, and casting a larger double to it is undefined, so long
    // intervals are capped. In the normal case 0.0015 s becomes 1500000 ns and then 1 ms.
    if (nanos >= 9.2e18)
        return std::numeric_limits<qint64>::max() / 1000000;
    return qint64(nanos) / 1000000;
}

// The pointer leads into m_jobs and holds only until the list is replaced, so look the job up
// again after a co_await.
GenJob *CopyBatchStore::findJob(const QUuid &id)
{
    for (GenJob &job : m_jobs) {
        if (job.id == id)
            return &job;
    }
    return nullptr;
}

void CopyBatchStore::loseRoute(const QUuid &id, const QString &key, bool started)
{
    // The ledger and the pacer come before the lookup, so a route is followed even when its job
    // has left the list.
    m_ledger->markLost(ledgerKind, key);
    if (started)
        m_pacer->add(key);
    GenJob *job = findJob(id);
    if (!job)
        return;
    job->outcomeUnknown = true;
    // An unknown outcome counts as failed, so failedCount() includes it; outcomeUnknown tells the
    // two apart.
    job->status = GenJob::Status::failed;
    // Read after the key was added to the pacer, so the text fits the phase the route has now.
    job->failReason = started ? unknownRouteText(m_pacer->phase(key)) : lostStartText();
    Q_EMIT jobsChanged();
}

bool CopyBatchStore::settleRoute(const QString &key, const OralHashPage &page)
{
    // Only a final answer settles it: done, or failed and refunded.
    if (page.status != 1 && page.status != 2)
        return false;
    m_ledger->settle(ledgerKind, key);
    m_pacer->remove(key);
    // The job may be gone; the ledger entry is settled all the same and the answer is still true.
    // A failed job keeps the texts it had.
    if (GenJob *job = findJob(routeOf(key))) {
        job->outcomeUnknown = false;
        if (page.status == 2)
            job->texts = page.list;
        job->status = page.status == 2 ? GenJob::Status::done : GenJob::Status::failed;
        job->failReason = page.status == 2 ? std::nullopt : std::optional<QString>(refundedText());
        Q_EMIT jobsChanged();
    }
    return true;
}

QCoro::Task<void> CopyBatchStore::readEvidence(QStringList keys)
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    // A copy of the shared pointer keeps the service in being across the waits, even if the store
    // goes.
    const std::shared_ptr<CopywritingService> service = m_service;
    for (const QString &key : std::as_const(keys)) {
        const std::optional<LedgerEntry> entry = m_ledger->find(ledgerKind, key);
        std::optional<OralHashPage> page;
        try {
            // The entry may have been settled since the pacer asked; then nothing is read for this
            // key. An error ends this key's read only, and the loop goes on to the next.
            if (entry)
                page = co_await service->byHash(entry->data.value(kHash).toString(), token);
        } catch (...) {
            // Nothing read: a later read may tell.
        }
        if (!alive)
            co_return;
        // Checked again after the wait, because start() may have let this route go meanwhile. An
        // answer that is not final changes nothing and the route stays lost.
        if (page && m_ledger->contains(ledgerKind, key))
            settleRoute(key, *page);
    }
}

void CopyBatchStore::start(const QList<GenJob> &jobs)
{
    m_jobs = markFreeFirstJobs(jobs);
    // The user starts these accounts again: their lost routes are let go.
    for (const LedgerEntry &entry : m_ledger->entries(ledgerKind)) {
        const quint64 tpaId = accountOf(entry.key);
        const auto ofAccount = [tpaId](const GenJob &job) { return job.tpaId == tpaId; };
        // Only lost routes of accounts in the new batch are dropped; entries of an earlier run
        // still on the wire stay, as their jobs have yet to report.
        if (m_ledger->isLost(ledgerKind, entry.key) && std::any_of(m_jobs.cbegin(), m_jobs.cend(), ofAccount)) {
            m_ledger->settle(ledgerKind, entry.key);
            m_pacer->remove(entry.key);
        }
    }
    Q_EMIT jobsChanged();
    m_running = true;
    Q_EMIT runningChanged();
    QList<QUuid> ids;
    ids.reserve(m_jobs.size());
    for (const GenJob &job : std::as_const(m_jobs))
        ids.append(job.id);
    // The ticket ranks this run: a later start() makes it the older one.
    spawn(run(ids, m_runs.start()), "CopyBatchStore.run");
}

QCoro::Task<void> CopyBatchStore::run(QList<QUuid> ids, NewestWins::Ticket ticket)
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    // The jobs begin after start() has returned.
    co_await yieldToEventLoop();
    if (!alive)
        co_return;
    const auto state = std::make_shared<Run>();
    const OrderedTaskStart begin = [this, ids, state](qsizetype i, Limiter::Permit permit) {
        return runJob(ids.at(i), std::move(permit), state);
    };
    co_await runInOrder(ids.size(), copyBatchWidth, token, begin);
    if (!alive)
        co_return;
    // If a second batch starts while the first is running, the end of the first must not report
    // the store as idle.
    if (m_runs.isNewest(ticket)) {
        m_running = false;
        Q_EMIT runningChanged();
    }
    // Recorded once per run, also for one that is no longer the newest. The text names the whole
    // batch: with 3 jobs and a single hash it still says 3.
    if (state->anyHash && m_center)
        m_center->recordSpend(spendReason(ids.size()));
}

QCoro::Task<void> CopyBatchStore::runJob(QUuid id, Limiter::Permit permit, std::shared_ptr<Run> run)
{
    // A local, not the parameter: parameters live as long as the task
    // object, locals end with the body, so the next job begins at once.
    const Limiter::Permit held = std::move(permit);
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    const std::shared_ptr<CopywritingService> service = m_service;
    // The ledger outlives the store (checked where the store may be gone).
    const QPointer<ChargeLedger> ledger = m_ledger;
    GenJob *job = findJob(id);
    // A job dropped from the list before its turn is neither recorded nor sent.
    if (!job)
        co_return;
    job->status = GenJob::Status::generating;
    // The request is copied before the signal and the waits, after which the job pointer may no
    // longer hold.
    GenRequest sent = job->request;
    const QString key = routeKey(*job);
    LedgerEntry entry{ledgerKind, key, {}, {}, {}};
    Q_EMIT jobsChanged();
    // Tells the catch block whether an error can stem from the start itself; only then can a lost
    // answer mean a charge.
    bool sending = false;
    try {
        // An idea given as text, with neither value nor link, is stored first; its id then takes
        // the place of the text in the request.
        if (sent.genType == 3 && !sent.myIdea.isEmpty() && sent.value == 0 && sent.shareLink.isEmpty()) {
            const quint64 ideaId = co_await service->addInspire(sent.myIdea, token);
            if (!alive || !findJob(id))
                co_return;
            sent.value = ideaId;
            sent.myIdea.clear();
        }
        // Recorded before the request goes out, so a start that is cut short leaves an entry
        // behind.
        co_await ledger->record(entry);
        if (!alive || !findJob(id)) {
            if (ledger)
                ledger->settle(ledgerKind, key); // never sent
            co_return;
        }
        sending = true;
        const QString hash = co_await service->start(sent, token);
        // Nothing to do for the ledger here: the destructor has already marked the entry lost.
        if (!alive)
            co_return;
        run->anyHash = true;
        // What a later read (this period's or a later one's) follows it by.
        entry.data.insert(kHash, hash);
        // The hash is put into the entry before this wait, so if the write throws, the catch block
        // still knows that the route was started.
        co_await ledger->record(entry);
        if (!alive)
            co_return;
        if ((job = findJob(id))) {
            job->hash = hash;
            Q_EMIT jobsChanged();
        }
        // The first read comes at once, and a sleep follows each read, the last included: with
        // limit 3 and 2 s between reads the route is given up after about 6 s, plus the time of
        // the reads.
        for (int poll = 0; job && poll < m_pollLimit; ++poll) {
            const OralHashPage page = co_await service->byHash(hash, token);
            if (!alive)
                co_return;
            if (!(job = findJob(id)))
                break;
            if (settleRoute(key, page))
                co_return;
            if (page.list != job->texts) {
                job->texts = page.list;
                Q_EMIT jobsChanged();
            }
            const bool slept = co_await sleepFor(pollIntervalMs(), token, m_clock);
            if (!alive)
                co_return;
            // A sleep that was cut short clears the pointer, which ends the loop and leads to
            // loseRoute().
            job = slept ? findJob(id) : nullptr;
        }
        // Started and charged, not done (or its job left the list): it may yet be.
        loseRoute(id, key, true);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const bool started = entry.data.contains(kHash);
        if (!alive)
            co_return;
        // With a hash the route has been charged, so a single failed read while polling hands it
        // to the pacer. Without one, only a start whose answer was lost is uncertain.
        if (started || (sending && isAnswerLost(error))) {
            loseRoute(id, key, started);
            co_return;
        }
        // Refused, never sent, or before the start: not made.
        ledger->settle(ledgerKind, key);
        if (GenJob *failed = findJob(id)) {
            failed->status = GenJob::Status::failed;
            failed->failReason = failReason(error);
            Q_EMIT jobsChanged();
        }
    }
}
