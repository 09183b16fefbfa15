#pragma once

#include "client/CancelToken.h"

#include "accounts/AccountMonthly.h"
#include "accounts/MonthInterval.h"
#include "accounts/OverviewRows.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

class APIClient;

// The monthly overview of one account, computed by the client: each of three
// lists (the account's copies, the tasks of all accounts, the account's
// bills) is paged newest first until a row older than the month shows up,
// then summed.

namespace MonthlyOverview {
constexpr int pageSize = 50;
constexpr int maxPages = 40;
constexpr qint64 regenerationOrderType = 11;
} // namespace MonthlyOverview

// Rows gathered by the paging rule. truncated: the page limit was reached
// before a row older than the month.
template<class Row>
struct GatheredRows
{
    QList<Row> rows;
    bool truncated = false;
    int pagesFetched = 0;
};

template<class Row>
using OverviewPageFetcher = std::function<QCoro::Task<QList<Row>>(int index)>;

// The paging rule shared by the three lists: pages 1, 2, ... one after the
// other, each keeping at most its 50 rows (so at most 2,000 rows gathered);
// stops at the first row created before month.start (not gathered), after a
// page of fewer than 50 rows, or after 40 pages or a page of more than 50
// rows (truncated, with one log line naming label and tpaId). A failing page fails the whole fetch; a
// cancelled token fails it too, before the next page is asked for.
// Instantiated for the three overview row types.
template<class Row>
QCoro::Task<GatheredRows<Row>> gatherMonthRows(OverviewPageFetcher<Row> fetchPage, DateInterval month, QString label,
                                               quint64 tpaId, CancelToken cancel = CancelToken());

// The three page requests.
QCoro::Task<QList<OverviewCopyRow>> fetchOverviewCopyPage(APIClient *client, int index, quint64 tpaId,
                                                          CancelToken cancel = CancelToken());
QCoro::Task<QList<OverviewTaskRow>> fetchOverviewTaskPage(APIClient *client, int index, CancelToken cancel = CancelToken());
QCoro::Task<QList<OverviewBillRow>> fetchOverviewBillPage(APIClient *client, int index, quint64 tpaId,
                                                          CancelToken cancel = CancelToken());

// The three fetches over HTTP: paging, then the summary.
QCoro::Task<AccountMonthlyCopy> fetchMonthlyCopyOverHTTP(APIClient *client, quint64 tpaId, DateInterval month,
                                                         CancelToken cancel = CancelToken());
QCoro::Task<AccountMonthlyVideo> fetchMonthlyVideoOverHTTP(APIClient *client, quint64 tpaId, DateInterval month,
                                                           CancelToken cancel = CancelToken());
QCoro::Task<AccountMonthlyConsume> fetchMonthlyConsumeOverHTTP(APIClient *client, quint64 tpaId, DateInterval month,
                                                               CancelToken cancel = CancelToken());

// Pure summaries of gathered rows; only rows created inside the month count.
AccountMonthlyCopy summarizeMonthlyCopy(const QList<OverviewCopyRow> &rows, const DateInterval &month, bool truncated);
// Only the rows of tpaId count; settled needs status "settled" exactly and a
// composite URL.
AccountMonthlyVideo summarizeMonthlyVideo(const QList<OverviewTaskRow> &rows, quint64 tpaId, const DateInterval &month,
                                          bool truncated);
// Bill rows taken as ledger rows of type 2: netTokens = consumption +
// subscription, failureRefundTokens = refunds, regenTokens = order type 11.
// Throws APIError::decode() when a sum leaves the signed 64-bit range.
AccountMonthlyConsume summarizeMonthlyConsume(const QList<OverviewBillRow> &rows, const DateInterval &month,
                                              bool truncated);
