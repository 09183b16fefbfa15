#include "copywriting/CopyBatchStore.h"

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/PublishValue.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingService.h"
#include "copywriting/OrderedRun.h"
#include "credits/BalanceCenter.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

QString refundedText()
{
    return QStringLiteral("生成失败(词元已自动退回)");
}

} // namespace

// What one run shares with its jobs: whether any job obtained a hash.
struct CopyBatchStore::Run
{
    bool anyHash = false;
};

CopyBatchStore::CopyBatchStore(std::shared_ptr<CopywritingService> service, BalanceCenter &center, Clock *clock,
                               QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_center(&center)
    , m_clock(clock)
{
}

CopyBatchStore::~CopyBatchStore()
{
    m_lifetime.end();
}

void CopyBatchStore::setJobs(const QList<GenJob> &jobs)
{
    writeValue(this, &CopyBatchStore::jobsChanged, m_jobs, jobs);
}

bool CopyBatchStore::setPollInterval(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return false;
    m_pollInterval = seconds;
    return true;
}

bool CopyBatchStore::setPollLimit(int limit)
{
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
    QList<quint64> out = m_unknownRoutes.keys();
    std::sort(out.begin(), out.end());
    return out;
}

QList<GenJob> CopyBatchStore::markFreeFirstJobs(QList<GenJob> jobs)
{
    QSet<quint64> seen;
    for (GenJob &job : jobs) {
        if (seen.contains(job.tpaId))
            continue;
        seen.insert(job.tpaId);
        job.request.free = true;
    }
    return jobs;
}

std::optional<QString> CopyBatchStore::failReasonFor(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        if (e.isCancelled())
            return std::nullopt;
        if (e.isBusiness())
            return e.code() == 4002 ? QStringLiteral("词元不足") : e.msg();
    } catch (...) {
    }
    return QStringLiteral("网络异常,请重试");
}

bool CopyBatchStore::answerLost(const std::exception_ptr &error)
{
    return !error || isAnswerLost(error);
}

QString CopyBatchStore::lostStartText()
{
    return QStringLiteral("回执丢失,可能已开始生成并扣费 · 请先到文案历史查看,确认没有再重发");
}

QString CopyBatchStore::lostProgressText()
{
    return QStringLiteral("已开始生成并扣费,进度没读到 · 请到文案历史查看,确认没出稿再重发");
}

QString CopyBatchStore::timedOutText()
{
    return QStringLiteral("生成超时 · 已扣费,可能还在出稿 · 请到文案历史查看,确认没出稿再重发");
}

QString CopyBatchStore::spendReason(qsizetype jobCount)
{
    return QStringLiteral("文案生成扣费(本批 ") + QString::number(jobCount) + QStringLiteral(" 路)");
}

qint64 CopyBatchStore::pollIntervalMs() const
{
    // Whole nanoseconds (fractions dropped), then whole milliseconds.
    const double nanos = std::floor(m_pollInterval * 1e9);
    if (nanos >= 9.2e18)
        return std::numeric_limits<qint64>::max() / 1000000;
    return qint64(nanos) / 1000000;
}

GenJob *CopyBatchStore::findJob(const QUuid &id)
{
    for (GenJob &job : m_jobs) {
        if (job.id == id)
            return &job;
    }
    return nullptr;
}

void CopyBatchStore::failJob(const QUuid &id, std::optional<QString> reason)
{
    GenJob *job = findJob(id);
    if (!job)
        return;
    job->status = GenJob::Status::failed;
    job->failReason = std::move(reason);
    Q_EMIT jobsChanged();
}

void CopyBatchStore::failUnknown(GenJob &job, const QString &reason)
{
    job.outcomeUnknown = true;
    job.status = GenJob::Status::failed;
    job.failReason = reason;
    const QUuid id = job.id;
    const quint64 tpaId = job.tpaId;
    const std::optional<QString> hash = job.hash;
    const bool added = !m_unknownRoutes.contains(tpaId);
    m_unknownRoutes[tpaId].insert(id);
    Q_EMIT jobsChanged();
    if (added)
        Q_EMIT unknownAccountsChanged();
    if (hash)
        spawn(follow(id, tpaId, *hash), "CopyBatchStore.follow");
}

void CopyBatchStore::settleRoute(quint64 tpaId, const QUuid &id)
{
    const auto found = m_unknownRoutes.find(tpaId);
    if (found == m_unknownRoutes.end() || !found->remove(id) || !found->isEmpty())
        return;
    m_unknownRoutes.erase(found);
    Q_EMIT unknownAccountsChanged();
}

QCoro::Task<void> CopyBatchStore::follow(QUuid id, quint64 tpaId, QString hash)
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    const std::shared_ptr<CopywritingService> service = m_service;
    const auto stillUnknown = [this, tpaId, id] { return m_unknownRoutes.value(tpaId).contains(id); };
    qint64 wait = followFirstWaitMs;
    for (int read = 0; read < followReads; ++read) {
        const bool slept = co_await sleepFor(wait, token, m_clock);
        if (!alive || !slept || !stillUnknown())
            co_return;
        wait *= 2;
        std::optional<OralHashPage> page;
        try {
            page = co_await service->byHash(hash, token);
        } catch (...) {
            // Nothing read: a later read may tell.
        }
        if (!alive || !stillUnknown())
            co_return;
        if (!page || (page->status != 1 && page->status != 2))
            continue;
        if (GenJob *job = findJob(id)) {
            job->outcomeUnknown = false;
            if (page->status == 2) {
                job->status = GenJob::Status::done;
                job->texts = page->list;
                job->failReason.reset();
            } else {
                job->failReason = refundedText();
            }
            Q_EMIT jobsChanged();
        }
        settleRoute(tpaId, id);
        co_return;
    }
}

void CopyBatchStore::start(const QList<GenJob> &jobs)
{
    m_jobs = markFreeFirstJobs(jobs);
    // The accounts' latest routes are these.
    bool settled = false;
    for (const GenJob &job : std::as_const(m_jobs))
        settled = m_unknownRoutes.remove(job.tpaId) || settled;
    Q_EMIT jobsChanged();
    if (settled)
        Q_EMIT unknownAccountsChanged();
    m_running = true;
    Q_EMIT runningChanged();
    QList<QUuid> ids;
    ids.reserve(m_jobs.size());
    for (const GenJob &job : std::as_const(m_jobs))
        ids.append(job.id);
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
    if (m_runs.isNewest(ticket)) {
        m_running = false;
        Q_EMIT runningChanged();
    }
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
    GenJob *job = findJob(id);
    if (!job)
        co_return;
    job->status = GenJob::Status::generating;
    GenRequest sent = job->request;
    Q_EMIT jobsChanged();
    // While the start request is out, a failure may be a lost answer.
    bool starting = false;
    try {
        if (sent.genType == 3 && !sent.myIdea.isEmpty() && sent.value == 0 && sent.shareLink.isEmpty()) {
            const quint64 ideaId = co_await service->addInspire(sent.myIdea, token);
            if (!alive || !findJob(id))
                co_return;
            sent.value = ideaId;
            sent.myIdea.clear();
        }
        starting = true;
        const QString hash = co_await service->start(sent, token);
        starting = false;
        if (!alive)
            co_return;
        run->anyHash = true;
        job = findJob(id);
        if (!job)
            co_return;
        job->hash = hash;
        Q_EMIT jobsChanged();
        for (int poll = 0; poll < m_pollLimit; ++poll) {
            const OralHashPage page = co_await service->byHash(hash, token);
            if (!alive)
                co_return;
            job = findJob(id);
            if (!job)
                co_return;
            if (page.status == 2) {
                job->texts = page.list;
                job->status = GenJob::Status::done;
                Q_EMIT jobsChanged();
                co_return;
            }
            if (page.status == 1) {
                job->status = GenJob::Status::failed;
                job->failReason = refundedText();
                Q_EMIT jobsChanged();
                co_return;
            }
            if (page.list != job->texts) {
                job->texts = page.list;
                Q_EMIT jobsChanged();
            }
            const bool slept = co_await sleepFor(pollIntervalMs(), token, m_clock);
            if (!alive)
                co_return;
            if (!findJob(id))
                co_return;
            if (!slept) {
                failJob(id, std::nullopt);
                co_return;
            }
        }
        // Started and charged, still not done: it may yet be.
        if (GenJob *late = findJob(id))
            failUnknown(*late, timedOutText());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        GenJob *failed = findJob(id);
        if (!failed)
            co_return;
        const std::optional<QString> reason = failReasonFor(error);
        if (starting && answerLost(error)) {
            failUnknown(*failed, lostStartText());
        } else if (failed->hash && reason) {
            // Started and charged; how it went was not read.
            failUnknown(*failed, answerLost(error) ? lostProgressText() : *reason);
        } else {
            failJob(id, reason);
        }
    }
}
