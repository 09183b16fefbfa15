#pragma once

#include "accounts/AccountsStore.h"
#include "accounts/RenewalModel.h"
#include "client/APIError.h"
#include "client/Lifetime.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

class BalanceCenter;

// Renews account subscriptions for the accounts store: the pending
// confirmation, runs that send one renewal request at a time, the batch run
// model the progress panel shows, per-row retries and order queries.
//
// An unsettled renewal is never charged twice: each account's request id is
// created before its first request and kept until the outcome is settled, so
// a retry after a lost answer is answered as a replay. A kept id belongs to
// one renewal: once a status read shows the end day moved past the day known
// when the id was created, the id is dropped (unless the account is being
// renewed or its run row still waits to be settled), so a later deliberate
// renewal is a new one.
//
// Never two requests for one account at a time: runs, retries and order
// queries all hold the account in the store's renewing set. Only one batch
// loop runs at a time: a second batch confirmation meanwhile is refused and
// the folded panel opens again.
//
// One engine per store, its child (of()); it drives the store's renewal
// state through the store's renewal steps (beginRenewing, recordRenewOutcome,
// keepRenewRequestId, ...) and ends quietly, sending nothing more, when the
// store goes away.
// Main thread only. The asynchronous operations never throw.
class RenewalEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RenewalEngine)

public:
    using Scope = RenewConfirm::Scope;

    // What is known of an account's subscription before a renewal.
    struct Baseline
    {
        bool known = false;               // a status was read
        std::optional<QString> expiresAt; // its end day (absent: none)

        bool operator==(const Baseline &) const = default;
    };

    // center receives the spend record of each run: the period's. The
    // store's owner makes the engine once, beside the store.
    RenewalEngine(AccountsStore &store, BalanceCenter &center);
    ~RenewalEngine() override;

    // The store's engine, made by the store's owner (fatal when none was).
    static RenewalEngine &of(AccountsStore &store);

    AccountsStore *store() const { return m_store; }
    // Where spends are recorded and the resume buttons read the balance.
    BalanceCenter *balanceCenter() const { return m_center; }

    // Publishes a pending confirmation for the accounts (list order first).
    void askRenew(Scope scope, const QList<quint64> &ids, std::optional<qint64> balance);
    // Starts the pending confirmation's run unless credits are known short
    // (the confirmation then stays). True when every account renewed.
    QCoro::Task<bool> confirmRenew();
    QCoro::Task<bool> runRenewals(QList<quint64> ids, Scope scope, std::optional<qint64> balance, bool resuming);
    // A finished run's remaining accounts that are still selected, resent.
    QCoro::Task<void> resumeRun(std::optional<qint64> balance);
    QList<quint64> resumableIds() const;
    void requestStop();
    void collapseRun();
    // One run row sent again with its kept request id.
    QCoro::Task<void> retryRenewal(quint64 id);
    // Settles a run row by re-reading the subscription; sends no renewal.
    QCoro::Task<void> queryRenewal(quint64 id);
    QCoro::Task<void> queryAllUnknown();

private:
    struct Problem
    {
        QString text;
        quint64 id = 0;
        int position = 0;
    };
    enum class Classified { insufficient, refusedBusiness, unknown };
    struct Outcome
    {
        Classified kind = Classified::unknown;
        QString text;
        std::optional<RenewUnknownCause> cause;
    };

    // What a run has done so far.
    struct RunTally
    {
        QList<quint64> renewed;
        int refused = 0;
        int unknown = 0;
        int notSent = 0;
        std::optional<Problem> firstProblem;
    };

    static Outcome classify(const std::exception_ptr &error);
    // A renewal's answer that is no renewal: its account's outcome is
    // recorded (unknown, or failed) and, with markRow, its run row says so.
    Outcome recordFailed(quint64 id, const std::exception_ptr &error, bool markRow);

    // The parts of a run around its requests: settling each answer
    // (settleFailed says whether credits ran short, which stops the run) and
    // the closing messages and spend.
    void settleRenewed(quint64 id, const RenewResult &result, bool batch);
    bool settleFailed(quint64 id, const std::exception_ptr &error, bool batch, int position, RunTally &tally);
    void closeRun(const QList<quint64> &runList, const RunTally &tally, const QList<quint64> &busy,
                  const std::optional<QString> &busyNote, Scope scope);

    // The account's request id: the kept one, or a new one stored with the
    // baseline (read first when nothing is known). None when the engine went
    // away meanwhile. reuseStale: keep an id whose renewal a status read has
    // shown to have gone through (a retry of the same renewal).
    QCoro::Task<std::optional<QString>> requestIdFor(quint64 id, bool reuseStale);
    std::optional<Baseline> knownBaseline(quint64 id) const;
    // Renewal ids are kept in the ledger of charged requests as
    // "accounts.renew" (keyed by the id; the account, months and baseline
    // in its data) from before they go until their renewal is settled.
    static QString renewKind() { return QStringLiteral("accounts.renew"); }
    // The lost renewal of the account, from an earlier period or process.
    std::optional<LedgerEntry> lostRenewalOf(quint64 id) const;
    struct Sent
    {
        std::optional<RenewResult> result;
        std::exception_ptr error;
    };
    // Sends the account's renewal with the request id; after the send a lost
    // answer (a cancellation too) is kept as lost in the ledger, a clear
    // answer settles.
    QCoro::Task<Sent> sendRenewal(std::shared_ptr<AccountsService> service, QPointer<ChargeLedger> ledger, quint64 id,
                                  QString requestId);
    bool isStale(quint64 id) const;
    void dropStaleRequestIds();
    void removeRequestId(quint64 id);

    void startRun(const QList<quint64> &ids, std::optional<qint64> balance, bool resuming);
    // Publishes the current run with change applied, when there is a run
    // and applies(run) holds.
    template<class Applies, class Fn>
    void changeRun(Applies &&applies, Fn &&change);
    template<class Fn>
    void changeRunItem(quint64 id, Fn &&change);
    void finishRun();
    void reportRenewMessage(const QString &text, quint64 id, Scope scope);
    void reopenPanel();

    Lifetime m_lifetime;
    QPointer<AccountsStore> m_store;
    QPointer<BalanceCenter> m_center;
    bool m_batchLoopActive = false;
    QHash<quint64, Baseline> m_requestBaselines;
};

// Why a renewal's outcome is unknown: HTTP 500 and above a server error;
// transport failures by their network error code (networkErrorCause);
// everything else unclear.
RenewUnknownCause renewUnknownCause(const std::exception_ptr &error);
RenewUnknownCause renewUnknownCause(const APIError &error);
// A transport failure's cause: the transfer timeout (timedOut) or a socket
// time-out is timeout; a code of unreachableNetworkErrors is unreachable;
// any other code (a cancellation, a protocol error) is unclear.
RenewUnknownCause networkErrorCause(QNetworkReply::NetworkError code, bool timedOut);
// The codes that say the service could not be reached: connection refused,
// host not found, no network, connection lost, TLS handshake failed.
const QList<QNetworkReply::NetworkError> &unreachableNetworkErrors();
// The current end day is a "yyyy-MM-dd" day later than the baseline's; any
// readable day counts when the baseline has none.
bool expiryAdvanced(const std::optional<QString> &baseline, const std::optional<QString> &current);
