#pragma once

#include "client/Clock.h"
#include "client/EvidencePacer.h"
#include "client/Lifetime.h"
#include "client/Limiter.h"
#include "client/NewestWins.h"
#include "copywriting/CopywritingRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class BalanceCenter;
class ChargeLedger;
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
    // tells how it ended yet: the start's answer was lost, or the start was
    // answered and its progress could not be read to the end (the back-end
    // refunds only a generation it reports failed). Such a job is not offered
    // for a resend; starting it again is the user's choice.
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
// Every route's start is a "copy.start" entry of the charge ledger, written
// before it goes (with the hash once it answered), settled by a refusal, a
// start never sent or a final poll. Anything else (the store going too)
// keeps it as lost: one with a hash is read for by the evidence pacer until
// a final poll settles it, one without cannot be (nothing read names it).
// An account with a lost route (of any period or process) is in
// unknownAccounts() until then, or until a batch including it starts.
//
// A run finds its jobs by id after every wait. The run's requests, waits and
// permits carry the store's lifetime token: destroying the store (sign-out)
// stops everything. Main thread.
class CopyBatchStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyBatchStore)

public:
    static constexpr int copyBatchWidth = 24;

    // center receives the spend (the period's); ledger is the user's.
    CopyBatchStore(std::shared_ptr<CopywritingService> service, BalanceCenter &center, ChargeLedger &ledger,
                   Clock *clock, QObject *parent = nullptr);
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

    // The accounts with a route in the ledger that may have been started and
    // charged with nothing read telling how it ended, ascending.
    QList<quint64> unknownAccounts() const;
    bool accountOutcomeUnknown(quint64 tpaId) const { return unknownAccounts().contains(tpaId); }

    static inline const QString ledgerKind = QStringLiteral("copy.start");
    static QString routeKey(const GenJob &job);

    // Replaces the jobs (first job of each account marked free), sets
    // running and starts the run; returns before any job has begun. The
    // lost routes of the jobs' accounts are released: the user starts them
    // again.
    void start(const QList<GenJob> &jobs);

    // The first job of each account gets request.free = true; the others
    // keep theirs. Same jobs, same order.
    static QList<GenJob> markFreeFirstJobs(QList<GenJob> jobs);

    // The reason of a job whose start answer was lost.
    static QString lostStartText();
    // The reason of a started job whose end could not be read, by how the
    // reads for it stand.
    static QString unknownRouteText(EvidencePacer::Phase phase);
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
    // The route's answer was lost: kept as lost, read for when it has a
    // hash, its job (when still there) failed of unknown outcome.
    void loseRoute(const QUuid &id, const QString &key, bool started);
    // A final page settles the route and its job; false for any other.
    bool settleRoute(const QString &key, const OralHashPage &page);
    QCoro::Task<void> readLedger();
    QCoro::Task<void> readEvidence(QStringList keys);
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
    ChargeLedger *m_ledger;
    EvidencePacer *m_pacer;
};
