#pragma once

#include "accounts/DashboardAccountFacts.h"
#include "dashboard/DashboardSnapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <utility>

struct BillItem;
struct GenJob;
struct HistoryRow;
struct RefItem;
struct SubscriptionStatus;
struct TPAccount;
struct TaskListItem;

// The pure operations that word the dashboard from what a refresh loaded.
// "Today" is the day of now in the given time zone (the refresh passes the
// system's). An absent list means that load failed. Main thread or not: no
// state, no I/O.
namespace DashboardBuilder {

using FactsMap = QHash<quint64, DashboardAccountFacts>;
using StatusMap = QHash<quint64, SubscriptionStatus>;

// Bill order types that are refunds.
bool isRefundOrderType(qint64 orderType);

// [start, end) of the day of now in zone.
std::pair<QDateTime, QDateTime> todayInterval(const QDateTime &now, const QTimeZone &zone);
// Deductions of today (type 2, not a refund order type).
qint64 todayGrossSpent(const QList<BillItem> &bills, const QDateTime &now, const QTimeZone &zone);
// (count, tokens) of today's refunds (type 2, a refund order type).
std::pair<int, qint64> todayRefunds(const QList<BillItem> &bills, const QDateTime &now, const QTimeZone &zone);
// Gross minus refunds; negative when more came back than went out today.
qint64 todayNetSpent(const QList<BillItem> &bills, const QDateTime &now, const QTimeZone &zone);

// The copies grouped by account (list order kept) of the accounts none of
// whose copies is confirmed (a present, non-empty confirmedAt).
QList<QList<HistoryRow>> pendingReviewGroups(const QList<HistoryRow> &copies);
// (copies, accounts) of pendingReviewGroups without building the groups.
std::pair<int, int> pendingReviewCounts(const QList<HistoryRow> &copies);

// "已扣 <gross>[ − 退回 <refunded>][ · 含往日退回]"; none without gross.
std::optional<QString> spendBreakdownText(std::optional<qint64> gross, std::optional<qint64> refunded,
                                          std::optional<qint64> net);
// The balance card: the balance, today's net figure and refunds.
DashboardSnapshot::CardMetric makeTokenCardMetric(std::optional<qint64> balance, std::optional<qint64> net,
                                                  std::optional<qint64> refunded, std::optional<qint64> gross);

// prefix, prefix · name, or prefix · first 等 n unit over the distinct
// trimmed non-empty names.
QString batchTitle(const QString &prefix, const QStringList &names, const QString &unit);
std::optional<DashboardSnapshot::BatchRow> videoBatchRow(const QList<TaskListItem> &tasks);
std::optional<DashboardSnapshot::BatchRow> copyBatchRow(const QList<GenJob> &jobs);
std::optional<QString> copyBatchLabel(const QList<GenJob> &jobs);
QString copyBatchChip(const QList<GenJob> &jobs);
int copyMissingCount(const QList<GenJob> &jobs);
std::optional<DashboardSnapshot::BatchRow> referenceBatchRow(const QList<RefItem> &refs);
const QString &referenceReadyHint();
QList<DashboardSnapshot::StuckRow> stuckRows(const QList<TPAccount> &accounts, const FactsMap &facts,
                                             const StatusMap &statuses, const QDateTime &now);
// "3月5日 周四".
QString dashboardDateText(const QDateTime &now, const QTimeZone &zone);

// The whole snapshot.
DashboardSnapshot buildDashboardSnapshot(const QDateTime &now, const QTimeZone &zone, const QList<TPAccount> &accounts,
                                         const FactsMap &facts, const StatusMap &statuses,
                                         const std::optional<QList<HistoryRow>> &copies, const QList<GenJob> &jobs,
                                         const std::optional<QList<TaskListItem>> &tasks,
                                         const std::optional<QList<BillItem>> &bills,
                                         const std::optional<QList<RefItem>> &refs, const QSet<QString> &activeDownloadIds);

} // namespace DashboardBuilder
