/*
 * Works out one account's copy, video and credit figures for a month from three paged back-end
 * lists. Each OverHTTP function wraps its page request in a fetcher, has gatherMonthRows collect
 * pages until the month is covered or a limit is met, and hands the rows and the truncated flag to
 * its summarize function. Gathering depends on the lists being sorted newest first. It keeps rows
 * newer than the month and rows without a creation time, so the exact month check is left to the
 * summaries, which need no network.
 */
#include "accounts/MonthlyOverview.h"

#include "client/APIClient.h"
#include "client/FetchAllPages.h"
#include "credits/BillStore.h"

#include <QJsonObject>
#include <QNetworkReply>

namespace {

// All four texts go into one arg() call, which replaces the placeholders in a single pass, so a
// "%2" inside the label would stay as it is.
void logTruncation(const QString &label, quint64 tpaId, int pages, qsizetype rows)
{
    // The account id is written whole (64 bits).
    qInfo().noquote() << QStringLiteral("[s22 概览] %1 分页截断:tpa_id=%2 已拉 %3 页(%4 行)仍未翻到本月边界,数字按下限显示")
                             .arg(label, QString::number(tpaId), QString::number(pages), QString::number(rows));
}

QJsonObject copyPageBody(int index, quint64 tpaId)
{
    return QJsonObject{{QStringLiteral("index"), index},
                       {QStringLiteral("size"), MonthlyOverview::pageSize},
                       {QStringLiteral("tpa_id"), qint64(tpaId)}};
}

// The query names no account, so the answer may hold tasks of other accounts;
// summarizeMonthlyVideo has to filter by tpaId, and those tasks use up pages as well.
QueryItems taskPageQuery(int index)
{
    return {{QStringLiteral("index"), QString::number(index)},
            {QStringLiteral("size"), QString::number(MonthlyOverview::pageSize)}};
}

// The type must agree with the entry.type that summarizeMonthlyConsume gives these rows.
QueryItems billPageQuery(int index, quint64 tpaId)
{
    return {{QStringLiteral("index"), QString::number(index)},
            {QStringLiteral("size"), QString::number(MonthlyOverview::pageSize)},
            {QStringLiteral("type"), QStringLiteral("2")},
            {QStringLiteral("tpa_id"), QString::number(tpaId)}};
}

// A row without a creation time belongs to no month: it is gathered but not counted.
template<class Row>
bool insideMonth(const Row &row, const DateInterval &month)
{
    return row.createdAt && month.contains(*row.createdAt);
}

APIError cancelledFetch()
{
    return APIError::cancelled();
}

} // namespace

// Fetches pages from 1 upwards, one at a time, and stops at the first row older than the month, an
// overlong page, a page that does not lead on, or the page limit. An exception from a fetch passes
// through and the rows gathered so far are lost, so callers get no partial result. For March read
// in May, the rows of April and May are fetched and kept first and count towards the limit.
template<class Row>
QCoro::Task<GatheredRows<Row>> gatherMonthRows(OverviewPageFetcher<Row> fetchPage, DateInterval month, QString label,
                                               quint64 tpaId, CancelToken cancel)
{
    GatheredRows<Row> gathered;
    int index = 1;
    for (;;) {
        // Tested before each page, so a cancellation that arrives between two pages stops the next
        // request from being sent.
        if (cancel.isCancelled())
            throw cancelledFetch();
        // The fetcher is a by-value parameter, so its captures stay alive in this coroutine's
        // frame across the awaits.
        QList<Row> answer = co_await fetchPage(index);
        ++gathered.pagesFetched;
        const BoundedPage<Row> page = boundPage(std::move(answer), MonthlyOverview::pageSize);
        for (const Row &row : page.items) {
            // A row without a creation time never stops the paging.
            if (row.createdAt && *row.createdAt < month.start)
                co_return gathered;
            gathered.rows.append(row);
        }
        // Reached only if no kept row was older than the month. When one was, the loop above has
        // already returned and dropped rows do not matter, as the month is complete without them.
        if (page.overlong) {
            // The rows past the page size were dropped: the month's figures
            // are a lower bound, as at the page limit.
            gathered.truncated = true;
            logTruncation(label, tpaId, gathered.pagesFetched, gathered.rows.size());
            co_return gathered;
        }
        // The list ends here, so the rows are complete even though no older row was met, and
        // truncated stays false.
        if (!page.leadsOn)
            co_return gathered;
        ++index;
        // With a limit of 3, pages 1 to 3 are fetched and index 4 ends the run. The flag is set
        // even if page 3 happened to hold the month's last row, because that cannot be known
        // without another page.
        if (index > MonthlyOverview::maxPages) {
            gathered.truncated = true;
            logTruncation(label, tpaId, gathered.pagesFetched, gathered.rows.size());
            co_return gathered;
        }
    }
}

// The template's body is in this source file, so other files can link only against the row types
// instantiated here; a new row type needs its own line.
template QCoro::Task<GatheredRows<OverviewCopyRow>> gatherMonthRows(OverviewPageFetcher<OverviewCopyRow>, DateInterval,
                                                                    QString, quint64, CancelToken);
template QCoro::Task<GatheredRows<OverviewTaskRow>> gatherMonthRows(OverviewPageFetcher<OverviewTaskRow>, DateInterval,
                                                                    QString, quint64, CancelToken);
template QCoro::Task<GatheredRows<OverviewBillRow>> gatherMonthRows(OverviewPageFetcher<OverviewBillRow>, DateInterval,
                                                                    QString, quint64, CancelToken);

// Takes the client as a parameter rather than from an object, so the coroutine depends on no
// service staying alive.
QCoro::Task<QList<OverviewCopyRow>> fetchOverviewCopyPage(APIClient *client, int index, quint64 tpaId, CancelToken cancel)
{
    const OverviewCopyPage page =
        co_await client->post<OverviewCopyPage>(QString::fromUtf8("api/v1/oral/getOralTextList"), copyPageBody(index, tpaId), cancel);
    co_return page.list;
}

QCoro::Task<QList<OverviewTaskRow>> fetchOverviewTaskPage(APIClient *client, int index, CancelToken cancel)
{
    const OverviewTaskPage page =
        co_await client->get<OverviewTaskPage>(QString::fromUtf8("api/v1/video/task/list"), taskPageQuery(index), cancel);
    co_return page.list;
}

QCoro::Task<QList<OverviewBillRow>> fetchOverviewBillPage(APIClient *client, int index, quint64 tpaId, CancelToken cancel)
{
    const OverviewBillPage page =
        co_await client->get<OverviewBillPage>(QString::fromUtf8("api/v1/billrecord/list"), billPageQuery(index, tpaId), cancel);
    co_return page.list;
}

namespace {

// The lambda captures by value and is not a coroutine itself: it passes its captures on to
// fetchOverviewCopyPage, so no suspended lambda body refers back to the closure. The two fetchers
// below are built the same way.
OverviewPageFetcher<OverviewCopyRow> copyPageFetcher(APIClient *client, quint64 tpaId, CancelToken cancel)
{
    return [client, tpaId, cancel](int index) { return fetchOverviewCopyPage(client, index, tpaId, cancel); };
}

OverviewPageFetcher<OverviewTaskRow> taskPageFetcher(APIClient *client, CancelToken cancel)
{
    return [client, cancel](int index) { return fetchOverviewTaskPage(client, index, cancel); };
}

OverviewPageFetcher<OverviewBillRow> billPageFetcher(APIClient *client, quint64 tpaId, CancelToken cancel)
{
    return [client, tpaId, cancel](int index) { return fetchOverviewBillPage(client, index, tpaId, cancel); };
}

} // namespace

QCoro::Task<AccountMonthlyCopy> fetchMonthlyCopyOverHTTP(APIClient *client, quint64 tpaId, DateInterval month,
                                                         CancelToken cancel)
{
    // The fetcher is a named local: GCC 12 destroys a closure temporary of a
    // co_await expression twice.
    const OverviewPageFetcher<OverviewCopyRow> fetch = copyPageFetcher(client, tpaId, cancel);
    const auto gathered =
        co_await gatherMonthRows<OverviewCopyRow>(fetch, month, QString::fromUtf8("本月文案"), tpaId, cancel);
    co_return summarizeMonthlyCopy(gathered.rows, month, gathered.truncated);
}

QCoro::Task<AccountMonthlyVideo> fetchMonthlyVideoOverHTTP(APIClient *client, quint64 tpaId, DateInterval month,
                                                           CancelToken cancel)
{
    const OverviewPageFetcher<OverviewTaskRow> fetch = taskPageFetcher(client, cancel);
    const auto gathered =
        co_await gatherMonthRows<OverviewTaskRow>(fetch, month, QString::fromUtf8("本月成片"), tpaId, cancel);
    // The account id is passed to the summary here, unlike for copies and bills, whose requests
    // already name the account. In gatherMonthRows it serves the log line only.
    co_return summarizeMonthlyVideo(gathered.rows, tpaId, month, gathered.truncated);
}

QCoro::Task<AccountMonthlyConsume> fetchMonthlyConsumeOverHTTP(APIClient *client, quint64 tpaId, DateInterval month,
                                                               CancelToken cancel)
{
    const OverviewPageFetcher<OverviewBillRow> fetch = billPageFetcher(client, tpaId, cancel);
    const auto gathered =
        co_await gatherMonthRows<OverviewBillRow>(fetch, month, QString::fromUtf8("本月消耗"), tpaId, cancel);
    co_return summarizeMonthlyConsume(gathered.rows, month, gathered.truncated);
}

AccountMonthlyCopy summarizeMonthlyCopy(const QList<OverviewCopyRow> &rows, const DateInterval &month, bool truncated)
{
    AccountMonthlyCopy summary;
    summary.truncated = truncated;
    for (const OverviewCopyRow &row : rows) {
        if (!insideMonth(row, month))
            continue;
        // Confirmed rows count in both figures: 5 rows in the month with 3 confirmed give total 5
        // and confirmed 3.
        ++summary.total;
        if (row.confirmed)
            ++summary.confirmed;
    }
    return summary;
}

AccountMonthlyVideo summarizeMonthlyVideo(const QList<OverviewTaskRow> &rows, quint64 tpaId, const DateInterval &month,
                                          bool truncated)
{
    AccountMonthlyVideo summary;
    summary.truncated = truncated;
    for (const OverviewTaskRow &row : rows) {
        if (row.tpaId != tpaId || !insideMonth(row, month))
            continue;
        ++summary.started;
        // A task needs both the settled status and a composite URL; a settled one without the URL
        // counts as started only.
        if (row.status == QLatin1String("settled") && !row.compositeURL.isEmpty())
            ++summary.settled;
    }
    return summary;
}

// Rebuilds the month's bills as BillStore ledger rows so that ledgerTotals, and not a second set
// of rules here, sorts them into consumption, subscription and refunds.
AccountMonthlyConsume summarizeMonthlyConsume(const QList<OverviewBillRow> &rows, const DateInterval &month,
                                              bool truncated)
{
    AccountMonthlyConsume summary;
    summary.truncated = truncated;
    QList<BillStore::LedgerRow> ledger;
    for (const OverviewBillRow &row : rows) {
        if (!insideMonth(row, month))
            continue;
        BillStore::LedgerRow entry;
        entry.type = 2;
        entry.orderType = row.orderType;
        entry.tokenAmount = row.tokens;
        // The row's tokens go in whole as tokenAmount, so the gift part is set to 0 and adds
        // nothing.
        entry.giftAmount = 0;
        ledger.append(entry);
        // Such a row is in the ledger as well, so regenTokens is a separate view of the same bills
        // and not an amount to add to netTokens.
        if (row.orderType == MonthlyOverview::regenerationOrderType)
            summary.regenTokens = checkedCreditSum(summary.regenTokens, row.tokens);
    }
    const auto totals = ledgerTotals(ledger);
    // Refunds are reported in a field of their own and are not subtracted here: a consume total of
    // 100, a subscription total of 20 and refunds of 5 give netTokens 120 and failureRefundTokens
    // 5.
    summary.netTokens = checkedCreditSum(totals.consume, totals.subscription);
    summary.failureRefundTokens = totals.refund;
    return summary;
}
