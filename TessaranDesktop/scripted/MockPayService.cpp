/*
 * Serves packages, a balance, orders and bill pages from fixed samples. Orders are the part that
 * changes: creating one takes the next number and starts its poll count, and status requests raise
 * that count until the order is paid. Bills go from a table of relative dates through dating and
 * sorting into a list kept for the whole process, from which pages are cut. Since the bodies take
 * turns, reading and raising a counter in one call can't interleave with another call on the same
 * instance.
 */
#include "scripted/MockPayService.h"

#include "client/APIError.h"
#include "client/Json.h"
#include "scripted/MockAccountsSamples.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace {

TokenPackage samplePackage(quint64 id, qint64 amountFen, qint64 token)
{
    TokenPackage p;
    p.id = id;
    p.name = QStringLiteral("词元 ") + QString::number(token);
    p.amountFen = amountFen;
    p.token = token;
    return p;
}

MockPayService::Row row(int monthsAgo, int day, int type, int orderType, qint64 tokenAmount, qint64 giftAmount,
                        qint64 amountFen, quint64 tpaId, quint64 taskId = 0, quint64 batchId = 0)
{
    MockPayService::Row r;
    r.monthsAgo = monthsAgo;
    r.day = day;
    r.type = type;
    r.orderType = orderType;
    r.tokenAmount = tokenAmount;
    r.giftAmount = giftAmount;
    r.amountFen = amountFen;
    r.tpaId = tpaId;
    r.taskId = taskId;
    r.batchId = batchId;
    return r;
}

} // namespace

MockPayService::MockPayService(Clock *clock, qint64 delayMs)
    : m_clock(Clock::required(clock, "MockPayService"))
    , m_queue(delayMs, clock)
    , m_currentPackages(samplePackages())
{
}

QString MockPayService::sampleCodeURL()
{
    return QStringLiteral("weixin://wxpay/bizpayurl?pr=Qx7Tm2");
}

const QList<TokenPackage> &MockPayService::samplePackages()
{
    static const QList<TokenPackage> packages{
        samplePackage(201, 3900, 390),     samplePackage(202, 9800, 980),     samplePackage(203, 38000, 3800),
        samplePackage(204, 68000, 6800),   samplePackage(205, 128000, 12800), samplePackage(206, 398000, 39800),
    };
    return packages;
}

const QHash<quint64, QString> &MockPayService::sampleNicknames()
{
    static const QHash<quint64, QString> nicknames{
        {1, MockAccountsSamples::accountNickname(1)},
        {2, MockAccountsSamples::accountNickname(2)},
        {3, MockAccountsSamples::accountNickname(3)},
    };
    return nicknames;
}

const QList<MockPayService::Row> &MockPayService::sampleRows()
{
    static const QList<Row> rows = [] {
        // The position in this table matters: it sets the bill's id, its order number and its
        // minute of the day. Add rows at the end, or the ids after the new row shift.
        QList<Row> r{
            row(1, 3, 1, 2, 199, 0, 1990, 1),       row(1, 5, 2, 10, 260, 0, 0, 1),
            row(1, 7, 2, 11, 130, 0, 0, 2),         row(1, 10, 1, 2, 1000, 50, 9900, 2),
            row(1, 12, 2, 12, 90, 0, 0, 3),         row(1, 15, 2, 13, 260, 0, 0, 1),
            row(1, 18, 2, 10, 390, 0, 0, 2),        row(1, 20, 2, 99, 390, 0, 0, 2),
            row(1, 22, 1, 2, 3200, 300, 29999, 3),  row(1, 24, 2, 10, 130, 0, 0, 3),
            row(1, 26, 2, 11, 130, 0, 0, 1),        row(1, 28, 2, 10, 260, 0, 0, 2),
            row(0, 1, 2, 1, 580, 0, 0, 2),          row(0, 2, 1, 2, 199, 0, 1990, 1),
            row(0, 3, 2, 10, 260, 0, 0, 1),         row(0, 4, 2, 10, 130, 0, 0, 2),
            row(0, 6, 2, 13, 130, 0, 0, 2),         row(0, 8, 1, 2, 1000, 50, 9900, 3),
            row(0, 9, 2, 11, 260, 0, 0, 3),         row(0, 11, 2, 10, 390, 0, 0, 1),
            row(0, 13, 2, 99, 390, 0, 0, 1),        row(0, 15, 1, 2, 3200, 300, 29999, 2),
            row(0, 16, 2, 12, 90, 0, 0, 2),         row(0, 18, 2, 10, 260, 0, 0, 3),
            row(0, 20, 2, 13, 260, 0, 0, 3),        row(0, 22, 1, 2, 199, 0, 1990, 1),
            row(0, 24, 2, 11, 130, 0, 0, 1, 9101),  row(0, 25, 2, 10, 5240, 0, 0, 1, 9102, 77),
            row(0, 25, 2, 99, 620, 0, 0, 3, 9103),  row(0, 25, 2, 98, 12, 0, 0, 2, 9104),
            row(0, 26, 2, 10, 720, 0, 0, 2, 0, 78), row(0, 26, 2, 10, 390, 0, 0, 2),
        };
        // Indexes count from 0: 27 is the row with batch 77 and 30 the one with batch 78. A row
        // put in before them would move these names onto other bills.
        r[27].batchName = QStringLiteral("7·25 探店 A 组");
        r[27].batchKind = QStringLiteral("video");
        r[27].batchPlanned = 8;
        r[30].batchName = QStringLiteral("复刻「穷鬼套餐」× 12 号");
        r[30].batchKind = QStringLiteral("copy");
        r[30].batchPlanned = 72;
        return r;
    }();
    return rows;
}

// Turns a relative date into a local time on that day, 540 + i minutes after its start, so row 0
// normally gets 09:00 and row 31 gets 09:31. Where a step gives an invalid time, such as a
// midnight skipped by a clock change, an earlier value is used instead.
QDateTime MockPayService::sampleBillDate(int monthsAgo, int day, int i, const QDateTime &now)
{
    const QDateTime localNow = now.toLocalTime();
    QDateTime monthStart(QDate(localNow.date().year(), localNow.date().month(), 1), QTime(0, 0), Qt::LocalTime);
    if (!monthStart.isValid())
        monthStart = localNow;
    QDateTime target = monthStart.addMonths(-monthsAgo);
    if (!target.isValid())
        target = monthStart;
    const int daysInMonth = target.date().isValid() ? target.date().daysInMonth() : 28;
    // A day past the month's end becomes its last day, and in the current month a day still to
    // come becomes today: day 25 on the 10th gives 10.
    int d = std::clamp(day, 1, daysInMonth);
    if (monthsAgo == 0)
        d = std::min(d, localNow.date().day());
    QDateTime dayStart = target.addDays(d - 1);
    if (!dayStart.isValid())
        dayStart = target;
    QDateTime t = dayStart.addSecs(qint64(540 + i) * 60);
    if (!t.isValid())
        t = dayStart;
    // Today's time may still lie ahead, so it is replaced by a share of the time since midnight.
    // At 08:00 row 27 gets 28/65 of eight hours, about 03:26. The share runs from 1/65 to 64/65,
    // and the one-second minimum keeps the steps about 15 ms apart just after midnight.
    if (monthsAgo == 0 && t > localNow) {
        const qint64 r = i % 64;
        const qint64 span = std::max<qint64>(dayStart.msecsTo(localNow), 1000);
        return dayStart.addMSecs(span * (r + 1) / 65);
    }
    return t;
}

QList<BillItem> MockPayService::makeSampleBills(const QDateTime &now)
{
    QList<BillItem> items;
    const QList<Row> &rows = sampleRows();
    items.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row &r = rows.at(i);
        BillItem b;
        b.id = 40001 + quint64(i);
        b.orderNo = QStringLiteral("MOCK") + QString::number(b.id);
        b.type = r.type;
        b.amountFen = r.amountFen;
        b.tokenAmount = r.tokenAmount;
        b.giftAmount = r.giftAmount;
        b.tpaId = r.tpaId;
        b.orderType = r.orderType;
        b.taskId = r.taskId;
        b.batchId = r.batchId;
        b.batchName = r.batchName;
        b.batchKind = r.batchKind;
        b.batchPlanned = r.batchPlanned;
        b.nickname = sampleNicknames().value(r.tpaId);
        b.createdAt = sampleBillDate(r.monthsAgo, r.day, i, now);
        items.append(b);
    }
    // The table runs roughly from old to new, while pages start with the newest. Bills with equal
    // times keep their table order.
    std::stable_sort(items.begin(), items.end(),
                     [](const BillItem &a, const BillItem &b) { return a.createdAt > b.createdAt; });
    return items;
}

const QList<BillItem> &MockPayService::sampleBills(const QDateTime &now)
{
    // The first call's time fixes the dates; later values of now are ignored, so pages requested
    // at different times are cut from the same list and don't shift.
    static const QList<BillItem> bills = makeSampleBills(now);
    return bills;
}

// Only the balance and the bill pages sleep the scripted delay, on the
// caller's token and before taking their turn; every body runs in its turn
// without suspending.

QCoro::Task<QList<TokenPackage>> MockPayService::packages(CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter(cancel);
    // A copy: returning the member itself would move it away.
    QList<TokenPackage> copy = self->m_currentPackages;
    co_return copy;
}

QCoro::Task<qint64> MockPayService::balance(CancelToken cancel)
{
    const auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    const qint64 tokens = self->m_balanceTokens;
    co_return tokens;
}

QCoro::Task<NativeOrder> MockPayService::createNativeOrder(quint64 productId, CancelToken cancel)
{
    Q_UNUSED(productId);
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter(cancel);
    // Raised before use, so the starting value 90001 is itself not handed out. The product id has
    // no effect on the order.
    self->m_nextOrderId += 1;
    self->m_pollCounts.insert(self->m_nextOrderId, 0);
    NativeOrder order{QString::number(self->m_nextOrderId), sampleCodeURL()};
    co_return order;
}

QCoro::Task<OrderState> MockPayService::orderStatus(QString orderNo, CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter(cancel);
    const auto id = orderNumberValue(orderNo);
    if (!id)
        throw APIError::decode();
    // Checked before counting, so polling a cancelled order leaves its count as it is.
    if (self->m_cancelledOrders.contains(*id))
        co_return OrderState::cancelled;
    // An id that was not created here counts from 0 as well. With the limit at 2, counts 1 and 2
    // answer pending and 3 is the first paid one.
    const int count = self->m_pollCounts.value(*id, 0) + 1;
    self->m_pollCounts.insert(*id, count);
    co_return count > self->m_pollCountBeforePaid ? OrderState::paid : OrderState::pending;
}

QCoro::Task<BillListWire> MockPayService::bills(int index, int size, CancelToken cancel)
{
    const auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    const QList<BillItem> &all = sampleBills(self->m_clock->now());
    const qint64 s = std::max(size, 1);
    // An index or size below 1 is taken as 1. With 32 bills, index 4 and size 10 start at 30 and
    // give two; index 5 starts at 40 and gives none, while the count stays 32.
    const qint64 start = (qint64(std::max(index, 1)) - 1) * s;
    BillListWire page;
    page.count = all.size();
    if (start < all.size())
        page.list = all.mid(start, std::min<qint64>(s, all.size() - start));
    co_return page;
}
