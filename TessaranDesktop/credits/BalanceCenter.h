#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "client/NewestWins.h"
#include "client/SessionPeriod.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PayService;

// The one process-wide holder of the signed-in user's credit balance (whole
// credits). Screens observe it; features that charge credits record the spend
// in spendRevision; it keeps watching unpaid WeChat Pay orders in the
// background after the recharge panel has let go of them. Main thread only.
// It lives for the whole process, across sign-outs, but what it holds belongs
// to the sign-in period: when the period ends (SessionPeriod) its balance,
// spend reason and arrival notice are cleared (tokens none, loaded false,
// until the next user's own read), its payment service is let go and its
// watches end. Reads and watches are tagged with the period they started in,
// and answers that arrive in a later period are dropped. Of overlapping
// balance reads the newest-started one wins.
class BalanceCenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BalanceCenter)

public:
    using ArrivalHandler = std::function<void(std::optional<qint64> balance)>;

    // A balance read, taken when it starts.
    struct ReadTicket
    {
        NewestWins::Ticket order = 0;
        SessionPeriod::Number period = 0;
    };

    static constexpr qint64 watchIntervalMs = 5000;
    static constexpr qint64 watchLimitMs = 600000;

    // Tests make their own; the program's root view hands shared() down.
    explicit BalanceCenter(Clock *clock, QObject *parent = nullptr);
    ~BalanceCenter() override;

    static BalanceCenter &shared();

    // The last balance read successfully; none until the first one.
    std::optional<qint64> tokens() const { return m_tokens; }
    // Written when a background-watched order turns out paid.
    std::optional<QString> arrivalNotice() const { return m_arrivalNotice; }
    // True once a balance read has finished (any success, or a failed refresh).
    bool loaded() const { return m_loaded; }
    int spendRevision() const { return m_spendRevision; }
    QString lastSpendReason() const { return m_lastSpendReason; }

    // A balance read elsewhere (recharge store, video launch tab) published as
    // a successful refresh does: tokens, then loaded.
    void setTokens(std::optional<qint64> tokens);
    void setLoaded(bool loaded);

    // Balance reads made elsewhere take a ticket when they start and publish
    // through it: tokens, then loaded, unless the sign-in period has ended or
    // a read that started later has already been published. Returns whether
    // the value was published.
    ReadTicket beginRead();
    bool publishRead(const ReadTicket &ticket, qint64 tokens);

    // Records a charge: lastSpendReason first, then spendRevision + 1.
    // tokens does not change.
    void recordSpend(const QString &reason);

    // The payment service refresh() reads from; given by the period's first
    // holder.
    bool hasService() const { return bool(m_service); }
    std::shared_ptr<PayService> service() const { return m_service; }
    // Sets the service only while none is set.
    void provideService(std::shared_ptr<PayService> service);

    // Re-reads the balance: none without a service (loaded unchanged); on
    // success publishes tokens and loaded; on failure only loaded, result none.
    // A read overtaken by a later-started one publishes nothing and returns
    // the tokens published by then; one whose sign-in period ended, or whose
    // centre is destroyed meanwhile, publishes nothing and returns none.
    QCoro::Task<std::optional<qint64>> refresh();

    // Watches one order in the background: every 5 s until paid, cancelled,
    // taken back, the sign-in period ends, or 600 s have passed. onArrived runs once, on payment, with the balance
    // after it. An empty order number, or one already watched, starts nothing.
    void watch(const QString &orderNo, std::shared_ptr<PayService> service, ArrivalHandler onArrived);
    // Ends a watch's entries when the token still owns the order number.
    void finishWatch(const QString &orderNo, quint64 token);
    // The recharge panel takes an order back: entries removed, task cancelled
    // with its status request; an answer that arrives anyway is dropped.
    void takeBackWatch(const QString &orderNo);

    bool isWatching(const QString &orderNo) const { return m_watchers.contains(orderNo); }
    std::optional<quint64> watchToken(const QString &orderNo) const;
    int watchCount() const { return int(m_watchers.size()); }

Q_SIGNALS:
    void tokensChanged();
    void arrivalNoticeChanged();
    void loadedChanged();
    void spendRevisionChanged();

private:
    QCoro::Task<void> runWatch(QString orderNo, quint64 token, qint64 deadlineMs, std::shared_ptr<PayService> service,
                               ArrivalHandler onArrived, CancelToken cancel, SessionPeriod::Number period);
    // Follows the current sign-in period's end.
    void watchPeriod();
    // The period ended: nothing of its user stays.
    void endPeriod();

    Lifetime m_lifetime;
    Clock *m_clock;
    NewestWins m_reads;
    NewestWins::Ticket m_publishedRead = 0;
    std::optional<qint64> m_tokens;
    std::optional<QString> m_arrivalNotice;
    bool m_loaded = false;
    int m_spendRevision = 0;
    QString m_lastSpendReason;
    std::shared_ptr<PayService> m_service;
    QHash<QString, CancelToken> m_watchers;
    QHash<QString, quint64> m_watchTokens;
    quint64 m_watchSeq = 0;
    CancelToken m_period;
    CancelToken::CallbackId m_periodWatch = 0;
};

// A live balance check for a priced confirm dialog: a fresh read, or after a
// time-out (or a failed read) the last known balance marked as possibly out
// of date. One per hosting screen; main thread only.
class LiveBalanceProbe final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveBalanceProbe)

public:
    class Phase
    {
    public:
        enum class Kind { fresh, stale, checking };

        // checking
        Phase()
            : Phase(Kind::checking, std::nullopt)
        {
        }

        static Phase fresh(qint64 balance) { return Phase(Kind::fresh, balance); }
        static Phase stale(std::optional<qint64> balance) { return Phase(Kind::stale, balance); }
        static Phase checking() { return Phase(Kind::checking, std::nullopt); }

        Kind kind() const { return m_kind; }
        bool isFresh() const { return m_kind == Kind::fresh; }
        bool isStale() const { return m_kind == Kind::stale; }
        bool isChecking() const { return m_kind == Kind::checking; }
        // The balance of fresh (always) and stale (when known).
        std::optional<qint64> balance() const { return m_balance; }

        bool operator==(const Phase &) const = default;

    private:
        Phase(Kind kind, std::optional<qint64> balance)
            : m_kind(kind)
            , m_balance(balance)
        {
        }
        Kind m_kind;
        std::optional<qint64> m_balance;
    };

    using Fetch = std::function<QCoro::Task<std::optional<qint64>>()>;
    using Cached = std::function<std::optional<qint64>()>;

    // fetch and cached read center: the period's, handed down by the owner.
    LiveBalanceProbe(BalanceCenter &center, Clock *clock, QObject *parent = nullptr);
    ~LiveBalanceProbe() override;

    Phase phase() const { return m_phase; }

    double timeoutSeconds = 3.0;
    Fetch fetch;
    Cached cached;

    // Begins a live check (phase checking); again on a tap to re-check.
    void start();
    // Stops both tasks; phase keeps its value.
    void cancel();

Q_SIGNALS:
    void phaseChanged();

private:
    void setPhase(const Phase &phase);
    QCoro::Task<void> runTimeout(CancelToken token, std::optional<qint64> cachedAtStart);
    QCoro::Task<void> runProbe(CancelToken token);

    Lifetime m_lifetime;
    Clock *m_clock;
    Phase m_phase = Phase::checking();
    std::optional<CancelToken> m_probeTask;
    std::optional<CancelToken> m_timeoutTask;
};

// Credits with "," between groups of three, whatever the system locale:
// 1000000 -> "1,000,000", -12345 -> "-12,345".
QString formatTokenAmount(qint64 amount);

// "当前余额 <b> 词元" with what is left after cost, or what is missing.
QString balanceAfterCaption(qint64 balance, qint64 cost);

// The dialog's balance line for a probe phase.
QString probeStatusCaption(const LiveBalanceProbe::Phase &phase, qint64 cost);
