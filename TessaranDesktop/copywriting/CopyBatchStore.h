#pragma once

#include "client/Clock.h"
#include "client/Lifetime.h"
#include "client/Limiter.h"
#include "client/NewestWins.h"
#include "copywriting/CopywritingRecords.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

class BalanceCenter;
class CopywritingService;

// The copy modes of the launch form.
namespace BatchMath {
enum class CopyMode { replicate, idea, random };
} // namespace BatchMath

// One job (route) of a copy batch.
struct GenJob
{
    enum class Status { pending, generating, done, failed };

    QUuid id;
    quint64 tpaId = 0;
    QString accountName;
    QString label;
    GenRequest request;
    std::optional<QString> hash;
    Status status = Status::pending;
    QList<OralCopy> texts;
    std::optional<QString> failReason;
    // The generation may have been started and charged for, and nothing read
    // tells how it ended: the start's answer was lost, or the start was
    // answered and following it failed or timed out (the back-end refunds
    // only a generation it reports failed). Such a job is not offered for a
    // resend; starting it again is the user's choice.
    bool outcomeUnknown = false;

    bool operator==(const GenJob &) const = default;
};

// The one current copy-generation batch of the signed-in period. start()
// runs the jobs in the background, at most copyBatchWidth at a time and
// beginning in position order; each job files its idea when it has one,
// starts its generation and polls its hash until it is final, fails, or the
// poll limit is used up. Every change of a job is published as it happens.
// When every job of a run has ended, running turns false and, when any job
// of the run obtained a hash, the spend is recorded with the balance centre.
//
// A started job whose outcome is unknown (its progress could not be read,
// or it was still not done after the last poll) goes on being read after
// the run, followReads times at most with waits doubling from
// followFirstWaitMs: a final answer settles it (done with its copies, or
// failed and refunded). An account whose latest route is of unknown outcome
// is listed in unknownAccounts() until a later batch includes it or such a
// read settles that route; the list outlives the jobs list (setJobs, a new
// batch of other accounts).
//
// A run finds its jobs by id after every wait: a job whose entry the owner
// removed (emptied or replaced the list) stops and writes nothing. The run's
// requests, waits and permits carry the store's lifetime token: destroying
// the store (sign-out) stops everything and writes nothing. Main thread.
class CopyBatchStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyBatchStore)

public:
    static constexpr int copyBatchWidth = 24;

    // center receives the spend (the period's).
    CopyBatchStore(std::shared_ptr<CopywritingService> service, BalanceCenter &center, Clock *clock,
                   QObject *parent = nullptr);
    ~CopyBatchStore() override;

    const QList<GenJob> &jobs() const { return m_jobs; }
    // The owner may replace or empty the list (also during a run).
    void setJobs(const QList<GenJob> &jobs);
    bool running() const { return m_running; }

    // Seconds to wait after each poll that is not final (finite, not
    // negative; other values are refused and false is returned).
    double pollInterval() const { return m_pollInterval; }
    bool setPollInterval(double seconds);
    // Polls per job before it times out (not negative).
    int pollLimit() const { return m_pollLimit; }
    bool setPollLimit(int limit);

    int doneCount() const;
    int failedCount() const;

    // The accounts whose latest route may have been started and charged
    // with nothing read telling how it ended (GenJob::outcomeUnknown),
    // ascending.
    QList<quint64> unknownAccounts() const;
    bool accountOutcomeUnknown(quint64 tpaId) const { return m_unknownRoutes.contains(tpaId); }

    static constexpr int followReads = 6;
    static constexpr qint64 followFirstWaitMs = 10000;

    // Replaces the jobs (first job of each account marked free), sets
    // running and starts the run; returns before any job has begun. The
    // accounts of the jobs leave unknownAccounts(): their latest route is
    // the new one.
    void start(const QList<GenJob> &jobs);

    // The first job of each account gets request.free = true; the others
    // keep theirs. Same jobs, same order.
    static QList<GenJob> markFreeFirstJobs(QList<GenJob> jobs);

    // The failure reason of an error (cancellation: none).
    static std::optional<QString> failReasonFor(const std::exception_ptr &error);
    // Whether a failed start request may still have been made: any failure
    // but the back-end's own answer (an HTTP status, a dropped connection, an
    // answer that does not read, a time-out, a cancellation).
    static bool answerLost(const std::exception_ptr &error);
    // The reason of a job whose start answer was lost.
    static QString lostStartText();
    // The reason of a started job whose progress could not be read.
    static QString lostProgressText();
    // The reason of a started job still not done after the last poll.
    static QString timedOutText();
    static QString spendReason(qsizetype jobCount);

Q_SIGNALS:
    void jobsChanged();
    void runningChanged();
    void unknownAccountsChanged();

private:
    struct Run;

    QCoro::Task<void> run(QList<QUuid> ids, NewestWins::Ticket ticket);
    QCoro::Task<void> runJob(QUuid id, Limiter::Permit permit, std::shared_ptr<Run> run);
    GenJob *findJob(const QUuid &id);
    // Sets failed and its reason on the job, when it is still there.
    void failJob(const QUuid &id, std::optional<QString> reason);
    // Marks the job's outcome unknown and fails it with reason; a job with
    // a hash goes on being read.
    void failUnknown(GenJob &job, const QString &reason);
    // Reads a started job of unknown outcome until a final answer or the
    // reads are used up, while it is its account's unknown route.
    QCoro::Task<void> follow(QUuid id, quint64 tpaId, QString hash);
    // The route no longer is of unknown outcome.
    void settleRoute(quint64 tpaId, const QUuid &id);
    qint64 pollIntervalMs() const;

    Lifetime m_lifetime;
    std::shared_ptr<CopywritingService> m_service;
    BalanceCenter *m_center;
    Clock *m_clock;
    QList<GenJob> m_jobs;
    bool m_running = false;
    double m_pollInterval = 2.0;
    int m_pollLimit = 300;
    NewestWins m_runs;
    // Per account, its latest routes of unknown outcome.
    QHash<quint64, QSet<QUuid>> m_unknownRoutes;
};
