// The benchmark lists and monthly overviews of the scripted accounts back-end.

#include "accounts/MonthlyOverview.h"
#include "scripted/MockAccountsSamples.h"
#include "scripted/MockAccountsService.h"

// Serves the benchmark lists and monthly figures from memory. Each coroutine holds the service
// through self and waits for its turn in m_queue before it reads or changes the lists. Reads go
// through listedBenchmarks, which lays fixture rows over currentBenchList, while adding and
// deleting start from currentBenchList, so fixture rows are never written back. An account has an
// entry in m_benchLists only after an add or delete; until then it shows the shared samples.
// Monthly calls generate rows from the clock and pass them to the summarize functions.
QList<BenchAccount> MockAccountsService::currentBenchList(quint64 tpaId) const
{
    const auto stored = m_benchLists.constFind(tpaId);
    return stored != m_benchLists.constEnd() ? *stored : sampleBenchAccounts();
}

// Retries are remembered by row id alone, not by account, so a fixture retried under one account
// shows status 1 under the others too.
BenchAccount MockAccountsService::applyRetriedFixture(BenchAccount row) const
{
    if (m_retriedFixtureIds.contains(row.id)) {
        row.benchStatus = 1;
        row.benchRefunded = false;
    }
    return row;
}

QList<BenchAccount> MockAccountsService::listedBenchmarks(quint64 tpaId) const
{
    QList<BenchAccount> list = currentBenchList(tpaId);
    const auto has = [&list](quint64 id) {
        return std::any_of(list.cbegin(), list.cend(), [id](const BenchAccount &row) { return row.id == id; });
    };
    if (m_options.benchRetry && !has(MockAccountsSamples::retryFixtureId))
        list.append(applyRetriedFixture(MockAccountsSamples::retryFixture()));
    if (m_options.benchRefunded && !has(MockAccountsSamples::refundedFixtureId))
        list.append(applyRetriedFixture(MockAccountsSamples::refundedFixture()));
    return list;
}

// Starts at the list size plus 901 and steps past ids in use: the three samples 901 to 903 give
// 904, an empty list gives 901. The fixture ids are reserved even while their options are off.
quint64 nextMockBenchId(const QList<BenchAccount> &list)
{
    QSet<quint64> taken{MockAccountsSamples::retryFixtureId, MockAccountsSamples::refundedFixtureId};
    for (const BenchAccount &row : list)
        taken.insert(row.id);
    quint64 candidate = quint64(list.size()) + 901;
    while (taken.contains(candidate))
        ++candidate;
    return candidate;
}

QCoro::Task<QList<BenchAccount>> MockAccountsService::listBenchmarks(quint64 tpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    co_return listedBenchmarks(tpaId);
}

QCoro::Task<BenchPage> MockAccountsService::listPersonaBenchmarks(quint64 tpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    BenchPage page;
    page.list = listedBenchmarks(tpaId);
    if (m_options.benchFree)
        page.benchFree = true;
    co_return page;
}

QCoro::Task<void> MockAccountsService::addBenchmarkUser(quint64 tpaId, SearchedUser user, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // A copy, so the first add for an account stores the samples plus the new row as that
    // account's own list and leaves the shared samples alone.
    QList<BenchAccount> list = currentBenchList(tpaId);
    BenchAccount added;
    added.id = nextMockBenchId(list);
    added.nickname = user.nickName;
    added.fansCount = user.fansCnt;
    added.benchStatus = 1;
    added.secUserId = user.userId;
    list.append(added);
    m_benchLists.insert(tpaId, list);
}

QCoro::Task<void> MockAccountsService::addBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // Recorded before the lookup because fixture rows are not in m_benchLists; for an account
    // without a stored list this is the call's only effect.
    m_retriedFixtureIds.insert(benchTpaId);
    const auto stored = m_benchLists.find(tpaId);
    if (stored == m_benchLists.end())
        co_return;
    for (BenchAccount &row : *stored) {
        if (row.id == benchTpaId) {
            row.benchStatus = 1;
            row.benchRefunded = false;
            break;
        }
    }
}

QCoro::Task<void> MockAccountsService::deleteBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    QList<BenchAccount> list = currentBenchList(tpaId);
    // Removing the last row stores an empty list, which currentBenchList then returns as it is
    // instead of going back to the samples.
    list.removeIf([benchTpaId](const BenchAccount &row) { return row.id == benchTpaId; });
    m_benchLists.insert(tpaId, list);
}

QCoro::Task<AccountMonthlyCopy> MockAccountsService::fetchMonthlyCopy(quint64 tpaId, DateInterval month, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    co_return summarizeMonthlyCopy(sampleOverviewCopyRows(tpaId, month, *m_options.clock), month,
                                   false);
}

QCoro::Task<AccountMonthlyVideo> MockAccountsService::fetchMonthlyVideo(quint64 tpaId, DateInterval month, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // The task rows mix accounts 1 and 2, so the account goes to the summary here, not to the row
    // generator.
    co_return summarizeMonthlyVideo(sampleOverviewTaskRows(month, *m_options.clock), tpaId, month,
                                    false);
}

QCoro::Task<AccountMonthlyConsume> MockAccountsService::fetchMonthlyConsume(quint64 tpaId, DateInterval month, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    co_return summarizeMonthlyConsume(sampleOverviewBillRows(tpaId, month, *m_options.clock),
                                      month, false);
}
