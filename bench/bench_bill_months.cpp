// The bill of a heavy user: 10,000 records, delivered as 200 pages of 50.
// Measures what the bill sheet computes on the main thread each time its
// items change: month grouping with the totals of every month, the current
// month's totals, and the flat list model of the table.

#include "credits/BillListModel.h"
#include "credits/BillStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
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

struct Figures
{
    double best = 0;
    double median = 0;
    double worst = 0;
};

template<class F>
Figures measure(F &&work)
{
    QList<double> ms;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return Figures{ms.first(), ms.at(ms.size() / 2), ms.last()};
}

void print(const char *what, const Figures &f)
{
    std::printf("%-44s best %7.2f ms   median %7.2f ms   worst %7.2f ms\n", what, f.best, f.median, f.worst);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QDateTime now = QDateTime::currentDateTime();
    const QList<BillItem> items = makeBill(now);

    QList<MonthGroup> groups;
    const Figures grouping = measure([&] { groups = billMonthGroups(items); });
    MonthTotals totals;
    const Figures current = measure([&] { totals = billMonthTotals(groups, now); });
    const Figures both = measure([&] {
        const QList<MonthGroup> g = billMonthGroups(items);
        totals = billMonthTotals(g, now);
    });
    BillListModel model;
    const Figures modelBuild = measure([&] { model.setGroups(billMonthGroups(items)); });

    std::printf("bill of %lld records (%d pages of %d), %lld months, %d rounds each\n", qlonglong(items.size()),
                pageCount, pageSize, qlonglong(groups.size()), rounds);
    print("month grouping with the totals of each month", grouping);
    print("current month's totals", current);
    print("grouping + current month's totals", both);
    print("grouping + table model rebuild", modelBuild);
    std::printf("current month: recharge %lld, consume %lld, refund %lld, subscription %lld\n",
                qlonglong(totals.recharge), qlonglong(totals.consume), qlonglong(totals.refund),
                qlonglong(totals.subscription));
    const bool withinBudget = both.worst < 50.0;
    std::printf("budget 50 ms on the main thread: %s\n", withinBudget ? "met" : "MISSED");
    return withinBudget ? 0 : 1;
}
