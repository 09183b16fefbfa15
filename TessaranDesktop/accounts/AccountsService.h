#pragma once

#include "client/CancelToken.h"
#include "accounts/AccountMonthly.h"
#include "accounts/BenchAccount.h"
#include "accounts/MonthInterval.h"
#include "accounts/RenewResult.h"
#include "accounts/SearchedUser.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The accounts back-end: the managed account list, platform user search,
// adding accounts, benchmarks, persona modes, subscriptions and renewal, and
// the monthly overview of one account. Every operation may throw APIError.
// Callers hold it only as this interface (see makeAccountsService).
class AccountsService
{
public:
    virtual ~AccountsService() = default;

    // The first page (200) of managed accounts, narrowed by keyword when it
    // is present and not empty.
    virtual QCoro::Task<QList<TPAccount>> listAccounts(std::optional<QString> keyword, CancelToken cancel = CancelToken()) = 0;
    // Platform users found by nickname or public handle.
    virtual QCoro::Task<QList<SearchedUser>> searchUsers(QString keyword, CancelToken cancel = CancelToken()) = 0;
    // Adds the user as a managed account.
    virtual QCoro::Task<void> addAccount(SearchedUser user, CancelToken cancel = CancelToken()) = 0;
    // Buys one month; the same request id again is answered as a replay.
    virtual QCoro::Task<RenewResult> renewSubscription(quint64 tpaId, std::optional<QString> requestId, CancelToken cancel = CancelToken()) = 0;
    // The account's benchmark accounts.
    virtual QCoro::Task<QList<BenchAccount>> listBenchmarks(quint64 tpaId, CancelToken cancel = CancelToken()) = 0;
    // The same list with whether adding a benchmark is free.
    virtual QCoro::Task<BenchPage> listPersonaBenchmarks(quint64 tpaId, CancelToken cancel = CancelToken()) = 0;
    // Adds the user as a light platform account, then attaches it as a benchmark.
    virtual QCoro::Task<void> addBenchmarkUser(quint64 tpaId, SearchedUser user, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> addBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> deleteBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) = 0;
    // mode: 0 own persona, 1 borrowed, 2 benchmark; a missing source is sent as 0.
    virtual QCoro::Task<void> setPersonaMode(quint64 tpaId, qint64 mode, std::optional<quint64> sourceTpaId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> borrowPersona(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<SubscriptionStatus> fetchSubscriptionStatus(quint64 tpaId, CancelToken cancel = CancelToken()) = 0;
    // The account's copies, video tasks and credit use in one month.
    // cancel stops the paging between pages and aborts the page in flight.
    virtual QCoro::Task<AccountMonthlyCopy> fetchMonthlyCopy(quint64 tpaId, DateInterval month,
                                                             CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<AccountMonthlyVideo> fetchMonthlyVideo(quint64 tpaId, DateInterval month,
                                                               CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<AccountMonthlyConsume> fetchMonthlyConsume(quint64 tpaId, DateInterval month,
                                                                   CancelToken cancel = CancelToken()) = 0;
};
