// The bill of a heavy user: 10,000 records, delivered as 200 pages of 50.
// Measures what the bill sheet computes on the main thread each time its
// items change: month grouping with the totals of every month, the current
// month's totals, and the flat list model of the table. Wall time of each
// computation, 25 runs each, the first one too; medians and worst runs are
// printed. Target: the grouping with the current month's totals within 50 ms
// on the main thread, in the median run and in the worst.

#include "BenchMeasure.h"
#include "credits/BillListModel.h"
#include "credits/BillStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int pageCount = 200;
constexpr int pageSize = 50;
constexpr int rounds = 25;

QList<BillItem> makeBill(const QDateTime &now)
{
    QRandomGenerator random(20250307);
    const int orderTypes[] = {1, 3, 5, 6, 10, 10, 10, 11, 12, 13, 14, 98, 99};
    QList<BillItem> items;
    items.reserve(pageCount * pageSize);
    // Newest first, about two years back, like the server's pages.
    QDateTime at = now;
    for (int i = 0; i < pageCount * pageSize; ++i) {
        at = at.addSecs(-qint64(random.bounded(1, 12000)));
        BillItem b;
        b.id = quint64(100000 + i);
        b.orderNo = QStringLiteral("N") + QString::number(b.id);
        b.type = random.bounded(20) == 0 ? 1 : 2;
        b.orderType = b.type == 1 ? 2 : orderTypes[random.bounded(int(std::size(orderTypes)))];
        b.tokenAmount = random.bounded(10, 6000);
        b.giftAmount = b.type == 1 ? random.bounded(0, 300) : 0;
        b.amountFen = b.type == 1 ? b.tokenAmount * 10 : 0;
        b.tpaId = quint64(random.bounded(1, 400));
        b.taskId = random.bounded(2) ? quint64(i) : 0;
        b.nickname = QStringLiteral("账号") + QString::number(b.tpaId);
        b.createdAt = at;
        items.append(b);
    }
    return items;
}

template<class F>
QList<double> measure(F &&work)
{
    QList<double> ms;
    for (int r = 0; r < rounds; ++r)
        ms.append(Bench::wallMs(work));
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QDateTime now = QDateTime::currentDateTime();
    const QList<BillItem> items = makeBill(now);

    Bench::Report report;
    QList<MonthGroup> groups;
    const QList<double> grouping = measure([&] { groups = billMonthGroups(items); });
    MonthTotals totals;
    const QList<double> current = measure([&] { totals = billMonthTotals(groups, now); });
    const QList<double> both = measure([&] {
        const QList<MonthGroup> g = billMonthGroups(items);
        totals = billMonthTotals(g, now);
    });
    BillListModel model;
    const QList<double> modelBuild = measure([&] { model.setGroups(billMonthGroups(items)); });

    std::printf("bill of %lld records (%d pages of %d), %lld months, %d rounds each\n", qlonglong(items.size()),
                pageCount, pageSize, qlonglong(groups.size()), rounds);
    report.info("month grouping with the totals of each month", grouping);
    report.info("current month's totals", current);
    report.info("grouping + table model rebuild", modelBuild);
    std::printf("current month: recharge %lld, consume %lld, refund %lld, subscription %lld\n",
                qlonglong(totals.recharge), qlonglong(totals.consume), qlonglong(totals.refund),
                qlonglong(totals.subscription));
    report.time("grouping + current month's totals on the main thread", both, 50);
    report.check("grouping + current month's totals within 50 ms in the worst run too", Bench::worst(both) <= 50);
    return report.finish();
}
