/*
 * Checks the bill: grouping by local month, ledger sums, row texts, CSV, and the store that loads
 * pages and exports them. The pure functions are given hand-made items, and the month grouping is
 * also compared with a slower, plainer version over a long generated bill. The store runs against
 * a fake service whose handler makes up pages, and once against a real HTTP server on the
 * loopback. Months and CSV times depend on the process's time zone, so that is fixed before each
 * test and put back after it. Loads need the event loop: a test calls load(), settles, and then
 * looks at the result.
 */
#include "credits/BillStore.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "client/APIError.h"

#include "FakePayService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrlQuery>

#include <ctime>
#include <limits>

// Needed for the data column that holds whole lists of ledger rows.
Q_DECLARE_METATYPE(QList<BillStore::LedgerRow>)

namespace {

// Changes the zone of the whole process. tzset() makes the C library read TZ again; without it,
// local-time conversions could go on using the zone read earlier.
void setTimeZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

// Test moments are written in UTC, so that the instant is the same whatever zone a test sets; only
// the conversion under test depends on the zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Sets just what the ledger sums look at. The id, account and time keep their defaults, so a test
// that groups by month has to set createdAt itself.
BillItem bill(int type, qint64 orderType, qint64 tokens, qint64 gift = 0)
{
    BillItem b;
    b.type = type;
    b.orderType = orderType;
    b.tokenAmount = tokens;
    b.giftAmount = gift;
    return b;
}

// A plain deduction of 10, for tests in which only the time and the id matter.
BillItem dated(const QDateTime &at, quint64 id)
{
    BillItem b = bill(2, 3, 10);
    b.id = id;
    b.createdAt = at;
    return b;
}

// Ids run from `from` upwards, one second apart, so the list is oldest first. It starts at 08:00
// on 1 March in Shanghai, and a thousand rows still fall within that morning. A count of zero or
// less gives an empty list.
QList<BillItem> numbered(int from, int count)
{
    QList<BillItem> out;
    for (int i = 0; i < count; ++i)
        out.append(dated(utc(2025, 3, 1, 0, 0).addSecs(i), quint64(from + i)));
    return out;
}

// The month groups worked out the plain way: every moment converted to local
// time on its own, months by key, items stably by instant.
QList<MonthGroup> groupedRowByRow(const QList<BillItem> &items)
{
    QMap<QString, QList<BillItem>> byMonth;
    for (const BillItem &b : items) {
        // An item without a valid time has a date whose year and month read as 0, so it lands
        // under the key "0000-00" instead of being dropped.
        const QDate day = b.createdAt.toLocalTime().date();
        byMonth[QString::asprintf("%04d-%02d", day.year(), day.month())].append(b);
    }
    QList<MonthGroup> groups;
    // The zero-padded keys sort as text in the order of time, so walking the map backwards gives
    // the newest month first and "0000-00" last. The iterator starts past the end and must step
    // back before it is read.
    for (auto it = byMonth.cend(); it != byMonth.cbegin();) {
        --it;
        MonthGroup g;
        g.monthKey = it.key();
        g.items = it.value();
        // Compares instants, not clock readings, since the items come in different time forms. The
        // sort has to be stable: items of the same instant keep the order of the bill.
        std::stable_sort(g.items.begin(), g.items.end(), [](const BillItem &x, const BillItem &y) {
            return x.createdAt.toMSecsSinceEpoch() > y.createdAt.toMSecsSinceEpoch();
        });
        // The sums use the same ledgerTotals() as the code under test, so this comparison checks
        // which rows fall into a month. The arithmetic itself is pinned down by the ledger tests
        // further on.
        QList<BillStore::LedgerRow> rows;
        for (const BillItem &b : std::as_const(g.items))
            rows.append(BillStore::LedgerRow::from(b));
        const LedgerTotals totals = ledgerTotals(rows);
        g.rechargeTotal = totals.recharge;
        g.consumeTotal = totals.consume;
        g.refundTotal = totals.refund;
        g.subTotal = totals.subscription;
        g.subAccountCount = billSubscribedAccountCount(g.items);
        groups.append(g);
    }
    return groups;
}

// The moment in one of three forms: as decoded (UTC), kept in local time, or
// at a fixed offset of +05:30.
QDateTime inForm(const QDateTime &at, int form)
{
    // Any counter can be passed as the form, because it is reduced to three cases. 19800 seconds
    // are 5.5 hours. The instant stays the same in each case; only its representation changes.
    switch (form % 3) {
    case 0:
        return at.toUTC();
    case 1:
        return at.toLocalTime();
    default:
        return at.toOffsetFromUtc(19800);
    }
}

// A long bill in the current zone: months of rows newest first in mixed time
// forms, with rows out of order, equal instants in different forms, every
// quarter hour around each of the zone's transitions since 2011, an
// unreadable time and the epoch default.
QList<BillItem> mixedBill(const QByteArray &zone)
{
    // A fixed seed, so a failure comes back with the same rows on the next run.
    QRandomGenerator random(4711);
    // Subscriptions are listed twice to make them more frequent, two in nine of the deductions,
    // which gives the account counts more to work on.
    const int orderTypes[] = {1, 1, 3, 5, 10, 13, 14, 98, 99};
    QList<QDateTime> moments;
    QDateTime at = utc(2025, 12, 31, 23, 0);
    for (int i = 0; i < 4000; ++i) {
        // Steps back by 1 to 11,999 seconds, about 6,000 on average. Over 4,000 rows this covers
        // some nine months.
        at = at.addSecs(-qint64(random.bounded(1, 12000)));
        moments.append(inForm(at, i));
        // Every fiftieth moment is added again in the next form: the same instant, represented
        // differently. Such pairs show whether ties are settled by the instant and keep their
        // order.
        if (i % 50 == 0)
            moments.append(inForm(at, i + 1));
    }
    // Swaps a pair of neighbours every 97 rows. The bill is then nearly but not quite in order,
    // and grouping that trusts the incoming order would be caught.
    for (qsizetype i = 5; i + 1 < moments.size(); i += 97)
        moments.swapItemsAt(i, i + 1);
    const QTimeZone tz(zone);
    for (const QTimeZone::OffsetData &t : tz.transitions(utc(2011, 1, 1, 0, 0), utc(2026, 1, 1, 0, 0))) {
        // From two hours before to two hours after the change: 17 moments in three forms, 51 rows
        // for each transition.
        for (int k = -8; k <= 8; ++k) {
            for (int form = 0; form < 3; ++form)
                moments.append(inForm(t.atUtc.addSecs(k * 900), form));
        }
        // Wall-clock times written down in local time, some shown twice.
        // Those Qt finds invalid (in a skipped day) are left out: where their
        // instant falls depends on earlier libc calls.
        const QDateTime local = t.atUtc.toLocalTime();
        // The local clock reading is relabelled as UTC so that addSecs() moves the reading itself,
        // without the zone's rules getting in. Each result is then read as local time again, up to
        // 90 minutes either side of the change.
        const QDateTime wall = QDateTime(local.date(), local.time(), Qt::UTC);
        for (int k = -6; k <= 6; ++k) {
            const QDateTime w = wall.addSecs(k * 900);
            const QDateTime written(w.date(), w.time(), Qt::LocalTime);
            if (written.isValid())
                moments.append(written);
        }
    }
    // A null time, which has to end up in the group "0000-00", and the time an item has when none
    // was set.
    moments.append(QDateTime());
    moments.append(BillItem().createdAt);

    QList<BillItem> items;
    for (qsizetype i = 0; i < moments.size(); ++i) {
        BillItem b;
        b.id = quint64(i + 1);
        // About one row in ten is a recharge, with order type 2; the others draw their order type
        // from the list above.
        b.type = random.bounded(10) == 0 ? 1 : 2;
        b.orderType = b.type == 1 ? 2 : orderTypes[random.bounded(int(std::size(orderTypes)))];
        b.tokenAmount = random.bounded(1, 5000);
        b.giftAmount = random.bounded(0, 40);
        // Accounts 0 to 29. A subscription with account 0 has no account, which leaves its whole
        // month without an account count, so the generated bill can reach both outcomes.
        b.tpaId = quint64(random.bounded(0, 30));
        b.createdAt = moments.at(i);
        items.append(b);
    }
    return items;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(BillItem)

class TestBillStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    // Shared with each BillStore a test creates, so the call lists can still be read after the
    // store has gone.
    std::shared_ptr<FakePayService> pay;

    // Runs what is due on the fake clock without moving its time. This is enough for a load,
    // because the page delay is 0 in these tests.
    void settle() { clock->runDue(); }

private Q_SLOTS:
    // Shanghai is eight hours ahead of UTC all year. The months and the CSV times expected below
    // are worked out from that.
    void init()
    {
        setTimeZone("Asia/Shanghai");
        clock = std::make_unique<FakeClock>();
        pay = std::make_shared<FakePayService>(clock.get());
    }

    // Pending calls end before the service and clock are released. The zone is set again because
    // several tests change it and may stop half way at a failed check.
    void cleanup()
    {
        settle();
        pay.reset();
        clock.reset();
        setTimeZone("Asia/Shanghai");
    }

    // Months

    void monthOfALateItemFollowsTheLocalZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("month");
        // 15:30 UTC is 23:30 in Shanghai, still March, but 00:30 on the next day in Tokyo. The
        // same item therefore belongs to different months in the two zones.
        QTest::newRow("Shanghai, 23:30 on 31 March") << QByteArray("Asia/Shanghai") << "2025-03";
        QTest::newRow("Tokyo, already 1 April") << QByteArray("Asia/Tokyo") << "2025-04";
        QTest::newRow("UTC") << QByteArray("UTC") << "2025-03";
    }

    void monthOfALateItemFollowsTheLocalZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, month);
        setTimeZone(zone);
        const QList<MonthGroup> groups = billMonthGroups({dated(utc(2025, 3, 31, 15, 30), 1)});
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).monthKey, month);
        // The key for a single moment must agree with the grouping; otherwise looking up a month's
        // group by its date would miss it.
        QCOMPARE(billMonthKey(utc(2025, 3, 31, 15, 30)), month);
    }

    // The items are out of order on purpose, and numbers 2 and 5 share an instant. March has to
    // come out as 6, 2, 5, 4: the 20th, then the tie in the order of the input, then the 1st.
    void monthsNewestFirstAndItemsNewestFirstStably()
    {
        const QList<BillItem> items{
            dated(utc(2025, 2, 10, 4, 0), 1), dated(utc(2025, 3, 2, 4, 0), 2),  dated(utc(2024, 12, 5, 4, 0), 3),
            dated(utc(2025, 3, 1, 4, 0), 4),  dated(utc(2025, 3, 2, 4, 0), 5),  dated(utc(2025, 3, 20, 4, 0), 6),
            dated(utc(2025, 2, 1, 4, 0), 7),
        };
        const QList<MonthGroup> groups = billMonthGroups(items);
        QCOMPARE(groups.size(), 3);
        auto ids = [](const MonthGroup &g) {
            QList<quint64> out;
            for (const BillItem &b : g.items)
                out.append(b.id);
            return out;
        };
        QCOMPARE(groups.at(0).monthKey, QStringLiteral("2025-03"));
        QCOMPARE(ids(groups.at(0)), (QList<quint64>{6, 2, 5, 4}));
        QCOMPARE(groups.at(1).monthKey, QStringLiteral("2025-02"));
        QCOMPARE(ids(groups.at(1)), (QList<quint64>{1, 7}));
        QCOMPARE(groups.at(2).monthKey, QStringLiteral("2024-12"));
        // No items give no groups, not one empty group.
        QVERIFY(billMonthGroups({}).isEmpty());
    }

    // The zones are chosen for the ways in which local dates can be irregular: clock changes at
    // midnight, a shift of half an hour, a day that was left out. Shanghai and UTC are the plain
    // cases, with no changes in the years covered.
    void groupingAgreesWithRowByRowConversion_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai");
        QTest::newRow("Berlin, daylight saving at night") << QByteArray("Europe/Berlin");
        QTest::newRow("Santiago, clocks change at midnight") << QByteArray("America/Santiago");
        QTest::newRow("Havana, clocks change at midnight") << QByteArray("America/Havana");
        QTest::newRow("Lord Howe, half-hour shift") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("Casablanca, Ramadan breaks") << QByteArray("Africa/Casablanca");
        QTest::newRow("Apia, a skipped day") << QByteArray("Pacific/Apia");
        QTest::newRow("UTC") << QByteArray("UTC");
    }

    void groupingAgreesWithRowByRowConversion()
    {
        QFETCH(QByteArray, zone);
        // Must come before mixedBill(), which builds local times and needs the zone in place.
        setTimeZone(zone);
        QList<BillItem> items = mixedBill(zone);
        auto keys = [](const QList<MonthGroup> &gs) {
            QStringList out;
            for (const MonthGroup &g : gs)
                out.append(g.monthKey);
            return out;
        };
        // A failed check macro returns from this lambda only, not from the test. That is why the
        // callers ask currentTestFailed() before they go on.
        auto check = [&keys](const QList<BillItem> &bill) {
            const QList<MonthGroup> groups = billMonthGroups(bill);
            const QList<MonthGroup> expected = groupedRowByRow(bill);
            // Makes sure that the bill really spans many months, so that agreement between the two
            // sides means something.
            QVERIFY(expected.size() > 9);
            QCOMPARE(keys(groups), keys(expected));
            // The items without a readable time form the last group, after the oldest real month.
            QCOMPARE(groups.last().monthKey, QStringLiteral("0000-00"));
            for (qsizetype g = 0; g < groups.size(); ++g) {
                QList<quint64> ids;
                QList<quint64> expectedIds;
                for (const BillItem &b : groups.at(g).items)
                    ids.append(b.id);
                for (const BillItem &b : expected.at(g).items)
                    expectedIds.append(b.id);
                // Ids are compared before whole groups, so a wrong order shows up as a readable
                // list; the comparison after it also takes in the totals.
                QCOMPARE(ids, expectedIds);
                QVERIFY2(groups.at(g) == expected.at(g), qPrintable(groups.at(g).monthKey));
            }
        };
        check(items);
        if (QTest::currentTestFailed())
            return;

        // In any order.
        QRandomGenerator random(99);
        // A full shuffle, each position swapped with a random one at or before it. The result may
        // differ from the first check only in the order of ties, which the slow version follows as
        // well.
        for (qsizetype i = items.size() - 1; i > 0; --i)
            items.swapItemsAt(i, random.bounded(i + 1));
        check(items);
        if (QTest::currentTestFailed())
            return;

        // The zone is read afresh by every call.
        setTimeZone(zone == "UTC" ? QByteArray("Asia/Tokyo") : QByteArray("UTC"));
        check(items);
    }

    // The rows lay down which sum an order type goes to. Gifts are added to recharges only: 1000 +
    // 200 gives 1200, while the gift of 9 on a pre-charge is left out. Types 13 and 98 lower
    // consumption, 14 and 99 count as refunds, and an unknown order type is plain consumption.
    // Entries of another type count nowhere.
    void ledgerTotalsByTypeAndOrderType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("orderType");
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<qint64>("gift");
        QTest::addColumn<qint64>("recharge");
        QTest::addColumn<qint64>("consume");
        QTest::addColumn<qint64>("refund");
        QTest::addColumn<qint64>("subscription");
        QTest::newRow("recharge with gift") << 1 << 2 << qint64(1000) << qint64(200) << qint64(1200) << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("subscription") << 2 << 1 << qint64(580) << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(580);
        QTest::newRow("failure refund 99") << 2 << 99 << qint64(300) << qint64(0) << qint64(0) << qint64(0) << qint64(300) << qint64(0);
        QTest::newRow("benchmark refund 14") << 2 << 14 << qint64(50) << qint64(0) << qint64(0) << qint64(0) << qint64(50) << qint64(0);
        QTest::newRow("cancel return 13") << 2 << 13 << qint64(40) << qint64(0) << qint64(0) << qint64(-40) << qint64(0) << qint64(0);
        QTest::newRow("settlement change 98") << 2 << 98 << qint64(12) << qint64(0) << qint64(0) << qint64(-12) << qint64(0) << qint64(0);
        QTest::newRow("pre-charge 10") << 2 << 10 << qint64(260) << qint64(9) << qint64(0) << qint64(260) << qint64(0) << qint64(0);
        QTest::newRow("unknown order type") << 2 << 57 << qint64(7) << qint64(0) << qint64(0) << qint64(7) << qint64(0) << qint64(0);
        QTest::newRow("other type") << 3 << 10 << qint64(99) << qint64(1) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    }

    void ledgerTotalsByTypeAndOrderType()
    {
        QFETCH(int, type);
        QFETCH(int, orderType);
        QFETCH(qint64, tokens);
        QFETCH(qint64, gift);
        QFETCH(qint64, recharge);
        QFETCH(qint64, consume);
        QFETCH(qint64, refund);
        QFETCH(qint64, subscription);
        // Alone, and on top of a plain deduction of 100.
        const BillStore::LedgerRow row{type, orderType, tokens, gift};
        QCOMPARE(ledgerTotals({row}), (LedgerTotals{recharge, consume, refund, subscription}));
        // The second round shows that credits are taken off existing consumption: with a return of
        // 40, the sum is 100 - 40 = 60.
        QCOMPARE(ledgerTotals({BillStore::LedgerRow{2, 3, 100, 0}, row}),
                 (LedgerTotals{recharge, consume + 100, refund, subscription}));
    }

    // Each sum is pushed just out of range, and in one case by the gift within a single row. Below
    // zero there is room for one more, since the smallest value is -most - 1; the second return
    // therefore has to be 2, not 1.
    void ledgerTotalsThatOverflowFailToDecode_data()
    {
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        QTest::addColumn<QList<BillStore::LedgerRow>>("rows");
        QTest::newRow("recharges") << QList<BillStore::LedgerRow>{{1, 2, most, 0}, {1, 2, 1, 0}};
        QTest::newRow("recharge with gift") << QList<BillStore::LedgerRow>{{1, 2, most, 1}};
        QTest::newRow("consumption") << QList<BillStore::LedgerRow>{{2, 3, most, 0}, {2, 3, most, 0}};
        QTest::newRow("returns below the range") << QList<BillStore::LedgerRow>{{2, 13, most, 0}, {2, 13, 2, 0}};
        QTest::newRow("refunds") << QList<BillStore::LedgerRow>{{2, 99, most, 0}, {2, 14, 1, 0}};
        QTest::newRow("subscriptions") << QList<BillStore::LedgerRow>{{2, 1, most, 0}, {2, 1, 1, 0}};
    }

    // Sums that do not fit are reported as a decoding error. A wrapped figure would look like a
    // real amount, and signed overflow is undefined in C++.
    void ledgerTotalsThatOverflowFailToDecode()
    {
        QFETCH(QList<BillStore::LedgerRow>, rows);
        std::optional<APIError> error;
        try {
            (void)ledgerTotals(rows);
        } catch (const APIError &e) {
            error = e;
        }
        QVERIFY(error);
        QCOMPARE(error->kind(), APIError::Kind::Decode);
    }

    // Cut down to 32 bits these two would read as 1 and 99 and go to the subscription and refund
    // sums. At full width they are unknown order types, so both count as consumption: 10 + 5 = 15.
    void orderTypesAreSixtyFourBit()
    {
        // 2^32 + 1 and 2^32 + 99 are neither a subscription nor a refund.
        const qint64 high = qint64(1) << 32;
        QCOMPARE(ledgerTotals({BillStore::LedgerRow{2, high + 1, 10, 0}, BillStore::LedgerRow{2, high + 99, 5, 0}}),
                 (LedgerTotals{0, 15, 0, 0}));
        QJsonObject o;
        o.insert(QStringLiteral("type"), 2);
        o.insert(QStringLiteral("order_type"), high + 13);
        // The JSON path has to keep the full width too, or 2^32 + 13 would turn into a cancel
        // return while it is decoded.
        QCOMPARE(BillItem::fromJson(o).orderType, high + 13);
        QVERIFY(!isCreditBackOrderType(BillItem::fromJson(o).orderType));
    }

    void billWhoseTotalsOverflowFailsToLoad()
    {
        // 101 recharges of the largest amount the endpoint can send.
        pay->billsHandler = [](int, int) {
            QList<BillItem> rows;
            for (int i = 0; i < 101; ++i) {
                // The wire carries hundredths, so the largest amount comes to about a hundredth of
                // the 64-bit range, and 101 of them go past its end. A page size of 200 takes them
                // in one page.
                BillItem b = bill(1, 2, hundredthsToWhole(std::numeric_limits<qint64>::max()));
                b.id = quint64(i + 1);
                b.createdAt = utc(2025, 3, 10, 4, 0);
                rows.append(b);
            }
            return BillListWire{rows, 101};
        };
        BillStore store(pay, 200);
        QSignalSpy itemsChanged(&store, &BillStore::itemsChanged);
        store.load();
        settle();
        // The overflow is found during the load, not later when a view adds up a month. The bill
        // is refused as a whole with the general message, and no items are published.
        QCOMPARE(store.errorMsg(), std::optional<QString>(QStringLiteral("消费记录拉取失败,请重试")));
        QVERIFY(!store.loading());
        QVERIFY(store.items().isEmpty());
        QCOMPARE(itemsChanged.count(), 0);
    }

    void monthGroupCarriesItsTotals()
    {
        // By hand: recharge 1000 + 200 = 1200; consumption 3456 - 40 = 3416; refund 300;
        // subscriptions 2 x 580 = 1160 over accounts 1 and 2.
        QList<BillItem> items{bill(1, 2, 1000, 200), bill(2, 13, 40), bill(2, 3, 3456), bill(2, 99, 300),
                              bill(2, 1, 580), bill(2, 1, 580)};
        items[4].tpaId = 1;
        items[5].tpaId = 2;
        for (BillItem &b : items)
            b.createdAt = utc(2025, 3, 10, 4, 0);
        const QList<MonthGroup> groups = billMonthGroups(items);
        QCOMPARE(groups.size(), 1);
        const MonthGroup &g = groups.at(0);
        QCOMPARE(g.rechargeTotal, qint64(1200));
        QCOMPARE(g.consumeTotal, qint64(3416));
        QCOMPARE(g.refundTotal, qint64(300));
        QCOMPARE(g.subTotal, qint64(1160));
        QCOMPARE(g.subAccountCount, std::optional<int>(2));

        // The second argument only chooses the month; 31 March at noon UTC is still March in
        // Shanghai. A month without a group gives totals at their defaults, not an error.
        const MonthTotals march = billMonthTotals(groups, utc(2025, 3, 31, 12, 0));
        QCOMPARE(march, (MonthTotals{1200, 3416, 300, 1160, 2}));
        QCOMPARE(billMonthTotals(groups, utc(2025, 4, 2, 12, 0)), MonthTotals{});
    }

    // A count is given only if it can be exact. Account 2 counts once although it was charged
    // twice, while a single subscription without an account makes the number unknown. With no
    // subscriptions there is no count either, rather than 0.
    void subscribedAccounts_data()
    {
        QTest::addColumn<QList<quint64>>("accounts");
        QTest::addColumn<std::optional<int>>("count");
        QTest::newRow("none") << QList<quint64>{} << std::optional<int>();
        QTest::newRow("distinct") << QList<quint64>{1, 2, 2, 3} << std::optional<int>(3);
        QTest::newRow("one without account") << QList<quint64>{1, 0} << std::optional<int>();
    }

    void subscribedAccounts()
    {
        QFETCH(QList<quint64>, accounts);
        QFETCH(std::optional<int>, count);
        // Two rows to be passed over: a deduction of another order type, and a recharge that
        // happens to have order type 1. Neither has an account, so counting one by mistake would
        // make the result unknown.
        QList<BillItem> items{bill(2, 3, 5), bill(1, 1, 5)}; // not subscriptions
        for (const quint64 id : accounts) {
            BillItem b = bill(2, 1, 580);
            b.tpaId = id;
            items.append(b);
        }
        QCOMPARE(billSubscribedAccountCount(items), count);
    }

    void subscriptionTitles()
    {
        QCOMPARE(billSubscriptionTitle(std::nullopt), QStringLiteral("账号订阅"));
        QCOMPARE(billSubscriptionTitle(3), QStringLiteral("账号订阅(3 号)"));
    }

    // Texts

    void itemTexts_data()
    {
        QTest::addColumn<BillItem>("item");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("text");
        BillItem recharge = bill(1, 2, 39800);
        // Money is held in fen, a hundredth of a yuan, so 398000 reads as ¥3980. Without an amount
        // the text is the category alone, and the token amount plays no part.
        recharge.amountFen = 398000;
        QTest::newRow("recharge") << recharge << "充值" << "充值 · ¥3980";
        QTest::newRow("recharge without money") << bill(1, 2, 10) << "充值" << "充值";
        // A nickname is enough to name a row of order type 5, but not one of order type 7, which
        // falls back to the category.
        BillItem voice = bill(2, 5, 10);
        voice.nickname = QStringLiteral("小周");
        QTest::newRow("5 with nickname only") << voice << "消耗" << "口播视频生成 · 小周";
        BillItem chat = bill(2, 7, 10);
        chat.nickname = QStringLiteral("小周");
        QTest::newRow("7 with nickname only") << chat << "消耗" << "消耗";
        // The batch name is trimmed, and the planned number follows with the counting word for
        // copy. Video batches use another one, as the CSV test shows.
        BillItem copyBatch = bill(2, 10, 10);
        copyBatch.batchId = 4;
        copyBatch.batchKind = QStringLiteral("copy");
        copyBatch.batchName = QStringLiteral("  春季选题\n");
        copyBatch.batchPlanned = 20;
        QTest::newRow("copy batch") << copyBatch << "消耗" << "文案批次 · 春季选题 · 20 篇";
        // A name made of white space counts as no name. The text then turns to the nickname and
        // speaks of a single video, not of a batch.
        BillItem blankVideo = bill(2, 10, 10);
        blankVideo.batchId = 4;
        blankVideo.batchName = QStringLiteral(" \n ");
        blankVideo.nickname = QStringLiteral("阿杰");
        QTest::newRow("video batch, blank name") << blankVideo << "消耗" << "视频预扣 · 阿杰";
        // A name with no planned number: the number is left out, not shown as 0.
        BillItem namedVideo = bill(2, 10, 10);
        namedVideo.taskId = 8;
        namedVideo.batchName = QStringLiteral("探店");
        QTest::newRow("video batch, name without plan") << namedVideo << "消耗" << "视频批次预扣 · 探店";
        // Order types 2 and 9 have no text of their own, so even with a task set they show the
        // bare category.
        BillItem two = bill(2, 2, 10);
        two.taskId = 1;
        QTest::newRow("order type 2") << two << "消耗" << "消耗";
        BillItem nine = bill(2, 9, 10);
        nine.taskId = 1;
        QTest::newRow("order type 9") << nine << "消耗" << "消耗";
        BillItem cancel = bill(2, 13, 40);
        cancel.taskId = 1;
        QTest::newRow("cancel return") << cancel << "取消退回" << "取消退回";
        // The one case here where the text has other words than the category.
        BillItem settle = bill(2, 98, 12);
        settle.taskId = 1;
        QTest::newRow("settlement") << settle << "结算找零" << "合成结算";
        // No task, batch or nickname is set, yet the order type alone is enough for the full text.
        BillItem refund = bill(2, 14, 50);
        QTest::newRow("benchmark refund, no reference") << refund << "对标失败退款" << "对标失败退款";
        BillItem subscription = bill(2, 1, 580);
        subscription.taskId = 3;
        subscription.nickname = QStringLiteral("老陈");
        QTest::newRow("subscription") << subscription << "订阅" << "账号订阅 · 老陈";
        // The type decides before the order type: 10 would be a pre-charge in a deduction but
        // means nothing in a row of type 4.
        BillItem other = bill(4, 10, 1);
        other.taskId = 3;
        QTest::newRow("other type") << other << "其他" << "其他";
    }

    void itemTexts()
    {
        QFETCH(BillItem, item);
        QFETCH(QString, category);
        QFETCH(QString, text);
        QCOMPARE(billCategoryLabel(item), category);
        QCOMPARE(billItemText(item), text);
    }

    // Failure refunds are a part of the credit-back types: 99 is both, while a cancel return, 13,
    // is a credit but no failure.
    void orderTypeTests()
    {
        for (int t : {13, 98, 99, 14})
            QVERIFY(isCreditBackOrderType(t));
        QVERIFY(!isCreditBackOrderType(3));
        QVERIFY(isFailureRefundOrderType(99));
        QVERIFY(!isFailureRefundOrderType(13));
    }

    // CSV

    void csvBytes()
    {
        // The token column adds the gift, 1000 + 200 = 1200, and the next column repeats the gift
        // alone. The comma in the nickname forces quotes, the quote in the order number is
        // doubled, and the nickname is shown in place of account 2.
        BillItem recharge = bill(1, 2, 1000, 200);
        recharge.amountFen = 9900;
        recharge.tpaId = 2;
        recharge.nickname = QStringLiteral("老陈,面馆");
        recharge.orderNo = QStringLiteral("R\"1");
        recharge.createdAt = utc(2025, 3, 5, 2, 0);

        // There is no nickname, so the related column shows account 7. The order number starts
        // with =, and the apostrophe put before it keeps a spreadsheet from running it as a
        // formula. The returned 40 has no minus sign, because it is a credit.
        BillItem cancel = bill(2, 13, 40);
        cancel.taskId = 9;
        cancel.tpaId = 7;
        cancel.orderNo = QStringLiteral("=HYPERLINK(1)");
        cancel.createdAt = utc(2025, 3, 6, 0, 30);

        // The nickname -40 gets the apostrophe because it is text; the token figure -40 is a
        // number and stays bare. In "+1,2" both rules meet: the apostrophe goes inside the quotes.
        BillItem consume = bill(2, 3, 40);
        consume.nickname = QStringLiteral("-40");
        consume.orderNo = QStringLiteral("+1,2");
        consume.createdAt = utc(2025, 3, 7, 1, 0);

        // A line break within a field is kept and quoted. A leading @ and a leading tab are marked
        // like the other formula starts. 16:30 UTC on 28 February is written as 00:30 on 1 March.
        BillItem batch = bill(2, 10, 260);
        batch.batchId = 5;
        batch.batchName = QStringLiteral("春季\n选题");
        batch.batchKind = QStringLiteral("video");
        batch.batchPlanned = 8;
        batch.nickname = QStringLiteral("@me");
        batch.orderNo = QStringLiteral("\tX");
        batch.createdAt = utc(2025, 2, 28, 16, 30);

        // A row of another type shows its amount of 15 without a sign and without its gift. A
        // carriage return forces quotes just as a line feed does.
        BillItem other = bill(3, 0, 15, 5);
        other.nickname = QStringLiteral("a\rb");
        other.orderNo = QStringLiteral("\rZ");
        other.createdAt = utc(2024, 12, 31, 15, 59, 59);

        // Compared byte for byte. Rows stay in the order given, are separated by a single line
        // feed, and none follows the last row.
        const QByteArray expected = QByteArray("时间,类型,事项,词元数,其中赠送,关联账号,单号\n"
                                               "2025-03-05 10:00:00,充值,充值 · ¥99,1200,200,\"老陈,面馆\",\"R\"\"1\"\n"
                                               "2025-03-06 08:30:00,取消退回,取消退回,40,0,7,'=HYPERLINK(1)\n"
                                               "2025-03-07 09:00:00,消耗,消耗,-40,0,'-40,\"'+1,2\"\n"
                                               "2025-03-01 00:30:00,消耗,\"视频批次预扣 · 春季\n选题 · 8 条\",-260,0,'@me,'\tX\n"
                                               "2024-12-31 23:59:59,其他,其他,15,0,\"a\rb\",\"'\rZ\"");
        const QByteArray actual = billCSV({recharge, cancel, consume, batch, other}).toUtf8();
        QCOMPARE(actual, expected);
        // The text starts directly with the header, with no byte order mark.
        QVERIFY(!actual.startsWith("\xEF\xBB\xBF"));
    }

    void csvOfNothingIsTheHeaderAlone()
    {
        QCOMPARE(billCSV({}), QStringLiteral("时间,类型,事项,词元数,其中赠送,关联账号,单号"));
    }

    // Store

    void loadPagesUntilTheCount()
    {
        pay->billsHandler = [](int index, int size) {
            // 120 records in pages of 50 make 50, 50 and 20; the last page is what remains of the
            // count.
            return BillListWire{numbered((index - 1) * size, std::min(size, 120 - (index - 1) * size)), 120};
        };
        BillStore store(pay, 50);
        QStringList progress;
        connect(&store, &BillStore::progressTextChanged, this,
                [&]() { progress.append(store.progressText().value_or(QStringLiteral("<none>"))); });
        store.load();
        // Loading is already true when load() returns, because the service suspends at least once
        // before it answers.
        QVERIFY(store.loading());
        settle();
        QVERIFY(!store.loading());
        QCOMPARE(store.items().size(), 120);
        // The ids start at 0 here, so record 119 in the last place shows that the pages were
        // joined in order.
        QCOMPARE(store.items().at(119).id, quint64(119));
        QCOMPARE(pay->billCalls, (QList<std::pair<int, int>>{{1, 50}, {2, 50}, {3, 50}}));
        // A general text first, then one step after each page with the number read so far, and at
        // the end the text is taken away.
        QCOMPARE(progress, (QStringList{QStringLiteral("拉取中…"), QStringLiteral("已拉 50/120 条"),
                                        QStringLiteral("已拉 100/120 条"), QStringLiteral("已拉 120/120 条"),
                                        QStringLiteral("<none>")}));
    }

    // The back-end announces 500 records but has only two pages. The third, empty page ends the
    // load; waiting for the announced number would go on asking.
    void loadStopsAtTheFirstEmptyPage()
    {
        pay->billsHandler = [](int index, int) {
            return BillListWire{index <= 2 ? numbered(index * 50, 50) : QList<BillItem>(), 500};
        };
        BillStore store(pay, 50);
        store.load();
        settle();
        QCOMPARE(store.items().size(), 100);
        QCOMPARE(pay->billCalls.size(), 3);
    }

    // The count is smaller than the page that came with it. All 50 records are kept, and the
    // progress raises the total to match, so it does not read 50/10.
    void countBelowTheFirstPageStopsAfterIt()
    {
        pay->billsHandler = [](int, int) { return BillListWire{numbered(0, 50), 10}; };
        BillStore store(pay, 50);
        QStringList progress;
        connect(&store, &BillStore::progressTextChanged, this,
                [&]() { progress.append(store.progressText().value_or(QString())); });
        store.load();
        settle();
        QCOMPARE(store.items().size(), 50);
        QCOMPARE(pay->billCalls.size(), 1);
        QVERIFY(progress.contains(QStringLiteral("已拉 50/50 条")));
    }

    // Only a business error that brings a message is shown in its own words. An empty message or a
    // network failure gives the general text, and the network error's own text is not shown.
    void failureOnAPageKeepsThePreviousItems_data()
    {
        QTest::addColumn<bool>("business");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("business message") << true << QStringLiteral("账单服务维护中") << QStringLiteral("账单服务维护中");
        QTest::newRow("business without message") << true << QString() << QStringLiteral("消费记录拉取失败,请重试");
        QTest::newRow("network") << false << QString() << QStringLiteral("消费记录拉取失败,请重试");
    }

    void failureOnAPageKeepsThePreviousItems()
    {
        QFETCH(bool, business);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        bool failThird = false;
        pay->billsHandler = [&](int index, int size) {
            // The failure comes on the third page, after two good ones, so a store that published
            // pages as they came would already have replaced the list.
            if (failThird && index == 3) {
                if (business)
                    throw APIError::business(9, message);
                throw APIError::network(QStringLiteral("x"));
            }
            return BillListWire{numbered((index - 1) * size, size), 150};
        };
        BillStore store(pay, 50);
        store.load();
        settle();
        QCOMPARE(store.items().size(), 150);
        const QList<BillItem> before = store.items();
        failThird = true;
        QSignalSpy itemsChanged(&store, &BillStore::itemsChanged);
        store.load();
        settle();
        QCOMPARE(store.errorMsg(), std::optional<QString>(shown));
        QVERIFY(!store.loading());
        QVERIFY(!store.progressText());
        // The pages read before the failure are thrown away. The earlier bill stays whole, and
        // views are not told of a change.
        QCOMPARE(store.items(), before);
        QCOMPARE(itemsChanged.count(), 0);
        // A new load clears the error when it starts.
        failThird = false;
        store.load();
        // Checked before the loop runs: the old message has to go at the start of a load, not when
        // it succeeds.
        QVERIFY(!store.errorMsg());
        settle();
    }

    // A back-end that announces 10^12 records (a gateway answering page 1
    // for every index, or pages longer than asked): the load stops at a page
    // that only repeats what was read, or reads the long pages on until they
    // run out (the test's server runs out after 30 pages), and says the list
    // is cut short.
    void loopbackLoadIsBounded_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("kept");
        // In the first case page 2 brings nothing new, so two requests and 50 records. In the
        // second, 30 pages of 200 make 6,000, and request 31 comes back empty.
        QTest::newRow("page 1 for every index") << u"same"_qs << 2 << 50;
        QTest::newRow("200 records to a page of 50") << u"long"_qs << 31 << 6000;
    }

    void loopbackLoadIsBounded()
    {
        QFETCH(QString, shape);
        QFETCH(int, requests);
        QFETCH(int, kept);
        // A real server and client, so that paging, query and JSON decoding are run through as
        // well. There is real network traffic to wait for, which is why this test waits on the
        // event loop instead of settling the fake clock.
        LoopbackAPI api(QStringLiteral("tok"));
        api.server.setHandler([shape](const TestServer::RecordedRequest &r) {
            const QUrlQuery query(QString::fromLatin1(r.rawQuery));
            const int index = query.queryItemValue(QStringLiteral("index")).toInt();
            const int size = query.queryItemValue(QStringLiteral("size")).toInt();
            const int count = shape == u"long"_qs ? 4 * size : size;
            // The repeating server starts at the same record for each index; the other moves on by
            // its own page length, not by the size asked for. Ids start at 1.
            const qint64 first = shape == u"same"_qs ? 0 : qint64(index - 1) * count;
            QJsonArray list;
            // The index is tested in the loop condition, so pages after the thirtieth are valid
            // but empty answers.
            for (int i = 1; index <= 30 && i <= count; ++i)
                list.append(QJsonObject{{QStringLiteral("id"), first + i},
                                        {QStringLiteral("type"), 2},
                                        {QStringLiteral("amount"), 100},
                                        {QStringLiteral("order_type"), 3},
                                        {QStringLiteral("created_at"), QStringLiteral("2025-03-07T01:00:00Z")}});
            // The announced count does not fit in 32 bits, so it also checks that the wire type
            // keeps it whole.
            return TestServer::envelope(
                QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("count"), qint64(1000000000000)}});
        });
        BillStore store(std::make_shared<HTTPPayService>(api.client), 50);
        store.load();
        QTRY_VERIFY(!store.loading());
        const int asked = int(api.server.requestsTo(QStringLiteral("/api/v1/billrecord/list")).size());
        qInfo("%s: %d pages read, %d records kept", qPrintable(shape), asked, int(store.items().size()));
        QVERIFY(!store.errorMsg());
        QCOMPARE(asked, requests);
        QCOMPARE(store.items().size(), kept);
        QCOMPARE(store.items().first().id, quint64(1));
        // Stopping early is no error, but the notice has to name both the kept and the announced
        // number.
        QCOMPARE(store.cutNotice(), std::optional<QString>(billShortText(kept, 1000000000000)));
    }

    // The load reads on to the total the back-end announced, whatever size
    // its pages are, and whenever it ends before that total it says so.
    void loadReadsOnToTheAnnouncedTotal_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("served");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("kept");
        // Shapes: 0 every record on every page; 1 pages of 200 whatever was
        // asked; 2 pages of 20; 3 the asked page from the first record for
        // every index; 4 pages as asked until `served` runs out; 5 pages of 100
        // starting at the asked page's offset; 6 records
        // without ids, page 1 for every index.
        QTest::newRow("every record on page 1, 120") << 0 << 120 << qint64(120) << 1 << 120;
        QTest::newRow("every record on page 1, 150") << 0 << 150 << qint64(150) << 1 << 150;
        QTest::newRow("every record on page 1, 1,000") << 0 << 1000 << qint64(1000) << 1 << 1000;
        QTest::newRow("pages of 200, 1,000") << 1 << 1000 << qint64(1000) << 5 << 1000;
        QTest::newRow("pages of 20, 150") << 2 << 150 << qint64(150) << 8 << 150;
        QTest::newRow("page 1 for every index") << 3 << 120 << qint64(120) << 2 << 50;
        QTest::newRow("announces more than it serves") << 4 << 130 << qint64(150) << 4 << 130;
        QTest::newRow("every record on every page, more announced") << 0 << 120 << qint64(1000) << 2 << 120;
        QTest::newRow("overlapping pages") << 5 << 180 << qint64(180) << 3 << 180;
        // All these ids are 0. The 50 records of the first page must not be taken for copies of
        // one another, yet the same page coming again still has to be noticed as a repeat.
        QTest::newRow("records without ids, page 1 again") << 6 << 120 << qint64(120) << 2 << 50;
    }

    void loadReadsOnToTheAnnouncedTotal()
    {
        QFETCH(int, shape);
        QFETCH(int, served);
        QFETCH(qint64, announced);
        QFETCH(int, requests);
        QFETCH(int, kept);
        pay->billsHandler = [shape, served, announced](int index, int size) {
            // Shapes 0, 3 and 6 leave this at 0, so each index gets the list from its beginning.
            int first = 0;
            int count = 0;
            switch (shape) {
            case 0:
                count = served;
                break;
            case 1:
            case 2:
                count = shape == 1 ? 200 : 20;
                first = (index - 1) * count;
                break;
            case 3:
            case 6:
                count = size;
                break;
            case 4:
                first = (index - 1) * size;
                count = size;
                break;
            case 5:
                first = (index - 1) * size;
                count = 100;
                break;
            }
            // Limits the page to what is left. Past the end the difference is negative and is
            // raised to 0, which makes an empty page.
            QList<BillItem> list = numbered(first, std::max(0, std::min(count, served - first)));
            for (BillItem &item : list)
                item.id = shape == 6 ? 0 : item.id + 1;
            return BillListWire{list, announced};
        };
        BillStore store(pay, 50);
        store.load();
        // A load over several pages may need several turns. The limit makes a load that does not
        // end fail at the check below instead of hanging the test.
        for (int i = 0; i < 100 && store.loading(); ++i)
            settle();
        QVERIFY(!store.loading());
        QCOMPARE(pay->billCalls.size(), requests);
        QCOMPARE(store.items().size(), kept);
        if (shape != 6) {
            // Ids in an unbroken row show that overlapping pages left neither gaps nor doubles.
            for (int i = 0; i < kept; ++i)
                QCOMPARE(store.items().at(i).id, quint64(i + 1));
        }
        // The notice depends on the numbers alone: kept below announced gives one, and a complete
        // bill gives none, however oddly it was paged.
        QCOMPARE(store.cutNotice(),
                 kept < announced ? std::optional<QString>(billShortText(kept, announced)) : std::nullopt);
    }

    // Both numbers are grouped by thousands, and the announced total comes first although it is
    // the second argument.
    void shortTexts()
    {
        QCOMPARE(billShortText(130, 150), QStringLiteral("共 150 条记录,只拉到 130 条,这里只列出这些,月度合计和导出也只含这些"));
        QCOMPARE(billShortText(1200, 1000000),
                 QStringLiteral("共 1,000,000 条记录,只拉到 1,200 条,这里只列出这些,月度合计和导出也只含这些"));
    }

    // Pages of new records that never run out: the load ends at page
    // kMaxPages (pages of 2), or at kMaxRecords records (pages of 500), and
    // says the list is cut. A bill of exactly the bound is whole.
    void loadStopsAtItsBounds_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("cut");
        const qint64 endless = 1000000000000;
        QTest::newRow("page bound") << 2 << endless << BillStore::kMaxPages << 2 * BillStore::kMaxPages << true;
        QTest::newRow("record bound") << 500 << endless << BillStore::kMaxRecords / 500 << BillStore::kMaxRecords
                                      << true;
        QTest::newRow("bill of the record bound") << 500 << qint64(BillStore::kMaxRecords)
                                                  << BillStore::kMaxRecords / 500 << BillStore::kMaxRecords << false;
        QTest::newRow("bill of the page bound") << 2 << qint64(2 * BillStore::kMaxPages) << BillStore::kMaxPages
                                                << 2 * BillStore::kMaxPages << false;
    }

    void loadStopsAtItsBounds()
    {
        QFETCH(int, pageSize);
        QFETCH(qint64, announced);
        QFETCH(int, requests);
        QFETCH(int, kept);
        QFETCH(bool, cut);
        pay->billsHandler = [announced](int index, int size) {
            return BillListWire{numbered((index - 1) * size, size), announced};
        };
        BillStore store(pay, pageSize);
        QSignalSpy cutChanged(&store, &BillStore::cutNoticeChanged);
        store.load();
        // The test's back-end is asked at most three times the page bound.
        for (int i = 0; i < 3 * BillStore::kMaxPages && store.loading(); ++i)
            settle();
        qInfo("pages of %d that never run out: %d pages read, %d records kept", pageSize, int(pay->billCalls.size()),
              int(store.items().size()));
        QVERIFY(!store.loading());
        // Exact equality: the bound must not cost one request more to find out that there is
        // further data.
        QCOMPARE(pay->billCalls.size(), requests);
        QCOMPARE(store.items().size(), kept);
        QCOMPARE(bool(store.cutNotice()), cut);
        // One signal when the notice is set; the start of the load and a whole bill give none.
        QCOMPARE(cutChanged.size(), cut ? 1 : 0);
        // A load stopped by its own bound has a different text from one whose back-end ran short,
        // and it names only the number kept.
        if (cut)
            QCOMPARE(*store.cutNotice(), billCutText(kept));

        // A later load of a bill within the bounds takes the notice away.
        pay->billsHandler = [](int, int) { return BillListWire{numbered(0, 1), 1}; };
        store.load();
        QTRY_VERIFY(!store.loading());
        QCOMPARE(store.items().size(), 1);
        QVERIFY(!store.cutNotice());
    }

    // The second call comes while the first page is awaited. It is ignored, neither queued nor
    // started over, so one request goes out.
    void secondLoadWhileLoadingDoesNothing()
    {
        pay->billsHandler = [](int, int) { return BillListWire{numbered(0, 1), 1}; };
        BillStore store(pay, 50);
        store.load();
        store.load();
        settle();
        QCOMPARE(pay->billCalls.size(), 1);
    }

    // An account without records is a normal result: an empty list, no error and no month groups.
    void emptyFirstPage()
    {
        pay->billsHandler = [](int, int) { return BillListWire{{}, 0}; };
        BillStore store(pay, 50);
        store.load();
        settle();
        QVERIFY(store.items().isEmpty());
        QVERIFY(!store.errorMsg());
        QVERIFY(billMonthGroups(store.items()).isEmpty());
    }

    void storeGoneWhileLoadingIsHarmless()
    {
        pay->billsHandler = [](int, int) { return BillListWire{numbered(0, 1), 1}; };
        auto store = std::make_unique<BillStore>(pay, 50);
        store->load();
        // The request has begun inside load() and is now suspended. It has to be cancelled with
        // the store, or it would resume and write into a destroyed object.
        store.reset();
        settle();
        QCOMPARE(pay->billCalls.size(), 1);
        QCOMPARE(pay->cancelledCalls, 1); // the request went with the store
    }

    void exportWritesTheCSVAtomically()
    {
        pay->billsHandler = [](int, int) {
            BillItem b = bill(2, 3, 40);
            b.orderNo = QStringLiteral("A,1");
            b.createdAt = utc(2025, 3, 7, 1, 0);
            return BillListWire{{b}, 1};
        };
        BillStore store(pay, 50);
        store.load();
        settle();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("消费记录-20250307-090000.csv"));
        {
            // The old content is longer than the new, so an export that wrote over it without
            // truncating would leave its tail behind. The braces close this file before the export
            // starts.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older and longer content that must disappear entirely");
        }
        QVERIFY(store.exportCSV(QUrl::fromLocalFile(path)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds the bytes of billCSV() as UTF-8 with nothing added, so what the CSV tests
        // fix also holds for exports.
        QCOMPARE(file.readAll(), billCSV(store.items()).toUtf8());
        QCOMPARE(store.exportNotice(), std::optional<QString>(QStringLiteral("已导出到 消费记录-20250307-090000.csv")));
        QVERIFY(!store.errorMsg());
        // Hidden files are listed too, to find a temporary file that was not renamed or removed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    }

    // A disk that refuses part of the export: a small file that Qt's buffer
    // would take whole, and a large one refused part way. The file keeps what
    // it held, nothing is left beside it, and the error names the full disk.
    void exportOnAFullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("limit");
        QTest::newRow("small file") << 2 << 100;
        QTest::newRow("large file") << 1000 << 20000;
        QTest::newRow("nothing fits") << 2 << 0;
    }

    void exportOnAFullDiskKeepsTheOldFile()
    {
        QFETCH(int, records);
        QFETCH(int, limit);
        pay->billsHandler = [records](int, int) { return BillListWire{numbered(0, records), records}; };
        BillStore store(pay, 5000);
        store.load();
        settle();
        QCOMPARE(store.items().size(), records);
        const QByteArray csv = billCSV(store.items()).toUtf8();
        // Guards the data rows: the limit has to be smaller than the export, or nothing would be
        // refused.
        QVERIFY(csv.size() > limit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("消费记录-20250307-090000.csv"));
        const QByteArray old("an earlier export\n");
        QVERIFY(FullDiskFiles::put(path, old));
        // A successful export first, so that there is a notice to be kept when the next one fails.
        QVERIFY(store.exportCSV(QUrl::fromLocalFile(dir.filePath(QStringLiteral("first.csv")))));
        bool exported = true;
        {
            // The limit holds until the end of this block. It has to be gone before the later
            // export, which must be able to write in full.
            const FileSizeLimit fsize{rlim_t(limit)};
            exported = store.exportCSV(QUrl::fromLocalFile(path));
        }
        QVERIFY(!exported);
        QCOMPARE(store.errorMsg(), std::optional<QString>(QStringLiteral("导出失败:磁盘空间不足")));
        QCOMPARE(store.exportNotice(), std::optional<QString>(QStringLiteral("已导出到 first.csv")));
        QCOMPARE(FullDiskFiles::contentOf(path), old);
        // Just the two finished exports: the failed attempt removed what it had written so far.
        QCOMPARE(FullDiskFiles::namesIn(dir.path()), (QStringList{QStringLiteral("first.csv"), QFileInfo(path).fileName()}));
        // With room again, the same export goes through whole.
        QVERIFY(store.exportCSV(QUrl::fromLocalFile(path)));
        QCOMPARE(FullDiskFiles::contentOf(path), csv);
    }

    // A store that was not loaded can export as well; it just has no rows. The failure comes from
    // a folder that does not exist. The error must go on after its prefix, so that the user sees a
    // reason, and the notice still names the last file that was written.
    void failedExportSetsTheErrorAndKeepsTheNotice()
    {
        BillStore store(pay, 50);
        QTemporaryDir dir;
        QVERIFY(store.exportCSV(QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.csv")))));
        QVERIFY(!store.exportCSV(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing/b.csv")))));
        QVERIFY(store.errorMsg());
        QVERIFY(store.errorMsg()->startsWith(QStringLiteral("导出失败:")));
        QVERIFY(store.errorMsg()->size() > QStringLiteral("导出失败:").size());
        QCOMPARE(store.exportNotice(), std::optional<QString>(QStringLiteral("已导出到 a.csv")));
        // An empty URL names no file, so it is reported as a failed export.
        QVERIFY(!store.exportCSV(QUrl()));
    }

    // Fixes both the order of the columns and their raw names, so renaming or reordering them
    // shows up here.
    void columns()
    {
        QStringList raw;
        for (const BillColumn c : allBillColumns())
            raw.append(billColumnRawValue(c));
        QCOMPARE(raw, (QStringList{"time", "item", "relation", "tokens"}));
    }
};

// As the class is declared in this source file, its generated meta-object code is included after
// it; without that the test slots could not be found and run.
TESSARAN_TEST_MAIN(TestBillStore)
#include "tst_billstore.moc"
