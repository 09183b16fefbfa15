#pragma once

#include "accounts/AccountsService.h"

class APIClient;

// The accounts back-end over the shared JSON client. Keeps no state; each
// operation sends one request (addBenchmarkUser two, the monthly overviews
// one per page) and throws the client's APIError unchanged.
class HTTPAccountsService final : public AccountsService
{
public:
    // The account list is its first page alone (with a keyword too), and
    // keeps no more than that whatever the answer holds.
    static constexpr int listPageSize = 200;

    explicit HTTPAccountsService(APIClient &client);

    QCoro::Task<QList<TPAccount>> listAccounts(std::optional<QString> keyword, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<SearchedUser>> searchUsers(QString keyword, CancelToken cancel = CancelToken()) override;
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

private:
    APIClient *m_client;
};
