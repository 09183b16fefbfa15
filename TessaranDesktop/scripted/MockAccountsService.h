#pragma once

#include "accounts/AccountsService.h"
#include "client/AsyncQueue.h"
#include "client/Clock.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

// The scripted accounts back-end: a small roster of sample accounts in
// memory, answered at once (no scripted per-call delay) and never failing.
// Each instance has its own state. Calls are serialised and every call
// suspends at least once; the slow-renewal wait ("-uiTestSlowRenew") holds
// up only that renewal.
class MockAccountsService final : public AccountsService, public std::enable_shared_from_this<MockAccountsService>
{
public:
    // The switches of the scripted mode; each counts only together with
    // "-uiTestMockLogin".
    struct Options
    {
        bool empty = false;                     // "-uiTestEmptyAccounts": start without accounts
        bool longSearch = false;                // "-uiTestLongSearch": every search answers 20 results
        std::optional<qint64> slowRenewDelayMs; // "-uiTestSlowRenew": each renewal waits 900 ms
        bool benchFree = false;                 // "-uiTestBenchFree": listPersonaBenchmarks says free
        bool benchRetry = false;                // "-uiTestBenchRetry": fixture 9904 appended
        bool benchRefunded = false;             // "-uiTestBenchRefunded": fixture 9905 appended
        bool lostAnswers = false;               // "-uiTestLostAnswers": see addAccount and BenchCall
        Clock *clock = nullptr; // required: the owner's clock

        // The process's switches (read once per process), with empty as given.
        static Options fromProcess(bool empty);
        // The defaults on clock.
        static Options on(Clock *clock)
        {
            Options options;
            options.clock = clock;
            return options;
        }
    };

    static constexpr qint64 slowRenewMs = 900;

    // The charged benchmark calls, each kind counted on its own under
    // "-uiTestLostAnswers": the first and every third after it (the 1st, 4th,
    // 7th …) lose their answer as a dropped connection does (the network
    // error "Connection closed"); of those, every other one is carried out
    // before its answer is lost (the 4th, 10th …), the others not at all.
    // A re-analysis counts only when it is charged (a refunded failure while
    // adding is not free).
    enum class BenchCall { Attach, Reanalyse };
    static constexpr quint64 firstAddedIdBase = 100;

    // Makes an instance with fresh sample state.
    static std::shared_ptr<MockAccountsService> create(Options options);

    QCoro::Task<QList<TPAccount>> listAccounts(std::optional<QString> keyword, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<SearchedUser>> searchUsers(QString keyword, CancelToken cancel = CancelToken()) override;
    // Under lostAnswers the 1st, 4th, 7th … add loses its answer as a
    // dropped connection does (the network error "Connection closed"); the
    // 4th, 10th … after the account was added, the others before.
    QCoro::Task<void> addAccount(SearchedUser user, CancelToken cancel = CancelToken()) override;
    QCoro::Task<RenewResult> renewSubscription(quint64 tpaId, std::optional<QString> requestId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<BenchAccount>> listBenchmarks(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<BenchPage> listPersonaBenchmarks(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> addBenchmarkUser(quint64 tpaId, SearchedUser user, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> addBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> deleteBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> setPersonaMode(quint64 tpaId, qint64 mode, std::optional<quint64> sourceTpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> borrowPersona(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<SubscriptionStatus> fetchSubscriptionStatus(quint64 tpaId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<AccountMonthlyCopy> fetchMonthlyCopy(quint64 tpaId, DateInterval month, CancelToken cancel = CancelToken()) override;
    QCoro::Task<AccountMonthlyVideo> fetchMonthlyVideo(quint64 tpaId, DateInterval month, CancelToken cancel = CancelToken()) override;
    QCoro::Task<AccountMonthlyConsume> fetchMonthlyConsume(quint64 tpaId, DateInterval month, CancelToken cancel = CancelToken()) override;

    // Process-wide switches, each read once and only together with
    // "-uiTestMockLogin".
    static bool longSearchEnabled();
    static std::optional<qint64> slowRenewDelay();
    static bool benchFreeEnabled();
    static bool benchRetryEnabled();
    static bool benchRefundedEnabled();
    static bool lostAnswersEnabled();

    // Sample data.
    // The benchmark list of every account without one of its own: 901, 902, 903.
    static const QList<BenchAccount> &sampleBenchAccounts();
    // The three search fixtures "sec_n1", "sec_n2", "sec_n3".
    static const QList<SearchedUser> &sampleSearchUsers();
    // Twenty generated results: keyword followed by each suffix.
    static QList<SearchedUser> longSearchResults(const QString &keyword);
    static const QStringList &longSearchSuffixes();
    // "MM-dd" of the day daysAgo days before now, a space, then time.
    static QString sampleLastOutputText(const QDateTime &now, int daysAgo, const QString &time);
    // now + days days as a "yyyy-MM-dd" day.
    static QString sampleDayText(const QDateTime &now, int days);

    // The account renewed at now: 30 days from now, active.
    static TPAccount renewed(TPAccount account, const QDateTime &now);
    // The account with a persona mode and source.
    static TPAccount withPersona(TPAccount account, qint64 mode, std::optional<quint64> sourceTpaId,
                                 std::optional<QString> sourceNickname);
    // A failed fixture as listed: running again once it was retried.
    BenchAccount applyRetriedFixture(BenchAccount row) const;

    // The current roster (for tests and the other scripted services).
    const QList<TPAccount> &accounts() const { return m_accounts; }

private:
    explicit MockAccountsService(Options options);

    // The stored list of the account, else the sample list.
    QList<BenchAccount> currentBenchList(quint64 tpaId) const;
    // The listing: current list plus the fixtures the switches ask for.
    QList<BenchAccount> listedBenchmarks(quint64 tpaId) const;
    std::optional<QString> benchNickname(quint64 benchTpaId) const;
    void applyPersona(quint64 tpaId, qint64 mode, std::optional<quint64> sourceTpaId);
    // What becomes of the next charged benchmark call of kind.
    enum class Fate { Answered, LostUnmade, LostMade };
    Fate nextFate(BenchCall kind);

    Options m_options;
    QList<TPAccount> m_accounts;
    quint64 m_nextId = firstAddedIdBase;
    qint64 m_adds = 0;
    QHash<quint64, QList<BenchAccount>> m_benchLists;
    QSet<quint64> m_retriedFixtureIds;
    qint64 m_benchCalls[2] = {0, 0};
    AsyncQueue m_queue;
};

// The id of a benchmark added to list: from the row count + 901 up, skipping
// the ids taken and the two fixtures.
quint64 nextMockBenchId(const QList<BenchAccount> &list);
