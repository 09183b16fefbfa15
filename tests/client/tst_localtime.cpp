/*
 * Checks conversions between UTC moments and local wall time, against fixed values and against
 * Qt's own conversion, around both yearly clock changes. The zone is process-wide state set
 * through TZ; init() puts Berlin back before each test function and each data row, so a test may
 * switch zones without affecting the next. fromLocal() and serverTimesAreUtcMoments() mark a
 * refused input with an invalid QDateTime, for which they expect an empty optional. The formatter
 * is held to the same zone rules as the conversions.
 */
#include "support/TestMain.h"

#include "client/DateFormat.h"
#include "client/LocalTime.h"
#include "support/FakeClock.h"

#include <QTest>

#include <ctime>

namespace {

// A zone with daylight saving: 2025-03-30 02:00 → 03:00, 2025-10-26 03:00 → 02:00.
const QByteArray kBerlin = "Europe/Berlin";

// qputenv() changes the environment only; tzset() makes libc read TZ again, since a call such as
// localtime_r() is not required to do so itself.
void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

QDateTime utc(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

} // namespace

class TestLocalTime final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { useZone(kBerlin); }
    void cleanupTestCase() { useZone("Asia/Shanghai"); }

    void fromLocal_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QDateTime>("expected"); // invalid: no such local time
        QTest::newRow("winter") << QDate(2025, 1, 15) << QTime(8, 30) << utc(2025, 1, 15, 7, 30);
        QTest::newRow("summer") << QDate(2025, 7, 1) << QTime(0, 0) << utc(2025, 6, 30, 22, 0);
        // Berlin is one hour ahead of UTC up to 01:59 and two hours ahead from 03:00, so this row
        // and the 03:00 row are one minute apart as moments: 00:59 and 01:00 UTC.
        QTest::newRow("before the gap") << QDate(2025, 3, 30) << QTime(1, 59) << utc(2025, 3, 30, 0, 59);
        QTest::newRow("in the gap") << QDate(2025, 3, 30) << QTime(2, 30) << QDateTime();
        QTest::newRow("after the gap") << QDate(2025, 3, 30) << QTime(3, 0) << utc(2025, 3, 30, 1, 0);
        QTest::newRow("late on the spring day") << QDate(2025, 3, 30) << QTime(23, 0) << utc(2025, 3, 30, 21, 0);
        // The hour from 02:00 to 03:00 happens twice on this day. No row falls inside it, so the
        // table does not fix which of the two moments fromLocal() picks.
        QTest::newRow("autumn day, before") << QDate(2025, 10, 26) << QTime(1, 0) << utc(2025, 10, 25, 23, 0);
        QTest::newRow("autumn day, after") << QDate(2025, 10, 26) << QTime(4, 0) << utc(2025, 10, 26, 3, 0);
        QTest::newRow("invalid date") << QDate() << QTime(8, 0) << QDateTime();
        QTest::newRow("invalid time") << QDate(2025, 1, 1) << QTime() << QDateTime();
    }
    void fromLocal()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> moment = LocalTime::fromLocal(date, time);
        QCOMPARE(moment.has_value(), expected.isValid());
        // A refused input has no moment, so the test must stop before it dereferences the
        // optional.
        if (!expected.isValid())
            return;
        QCOMPARE(*moment, expected);
        // QDateTime equality compares instants, so a local-time result would pass the line above;
        // the time spec needs its own check.
        QCOMPARE(moment->timeSpec(), Qt::UTC);
        // The same moment Qt's own conversion finds.
        QCOMPARE(*moment, QDateTime(date, time, Qt::LocalTime));
    }

    void toLocalMatchesQtAroundTransitions()
    {
        // Every half hour through both transition days and a plain day.
        for (const QDateTime &start : {utc(2025, 3, 29, 12), utc(2025, 10, 25, 12), utc(2025, 8, 1, 0)}) {
            // 96 half hours are 48 hours: a start at 12:00 UTC on 29 March runs to 11:30 on 31
            // March, across the change at 01:00 UTC on the 30th.
            for (int step = 0; step < 96; ++step) {
                const QDateTime moment = start.addSecs(step * 1800);
                const QDateTime expected = moment.toLocalTime();
                const QDateTime local = LocalTime::toLocal(moment);
                // This shows only that the instant is kept. Equal moments can carry different wall
                // times, so date and time are compared field by field below.
                QCOMPARE(local, moment);
                QCOMPARE(local.date(), expected.date());
                QCOMPARE(local.time(), expected.time());
                QCOMPARE(LocalTime::date(moment), expected.date());
                QCOMPARE(LocalTime::offsetAt(moment.toMSecsSinceEpoch()), expected.offsetFromUtc());
            }
        }
        QVERIFY(!LocalTime::toLocal(QDateTime()).isValid());
        QVERIFY(!LocalTime::date(QDateTime()).isValid());
    }

    // Moments kept in local time, every half hour of wall time through both
    // transition days: the instant is the one Qt finds, the repeated hour of
    // autumn included, and the date is their own.
    void localMomentsMatchQtAroundTransitions()
    {
        for (const QDate day : {QDate(2025, 3, 30), QDate(2025, 10, 26), QDate(2025, 8, 1)}) {
            // Runs from two hours before midnight to 25.5 hours after it, past the end of even the
            // 25-hour autumn day.
            for (int step = -4; step < 52; ++step) {
                // addSecs() moves along real time, not wall time, and so reaches both passes of
                // the repeated hour: on 26 October steps 5 and 7 both read 02:30, but are 00:30
                // and 01:30 UTC.
                const QDateTime moment = QDateTime(day, QTime(0, 0), Qt::LocalTime).addSecs(step * 1800);
                QCOMPARE(LocalTime::msSinceEpoch(moment), moment.toMSecsSinceEpoch());
                QCOMPARE(LocalTime::date(moment), moment.date());
                QCOMPARE(LocalTime::toLocal(moment), moment);
            }
        }
        QCOMPARE(LocalTime::msSinceEpoch(utc(2025, 10, 26, 0, 30)), utc(2025, 10, 26, 0, 30).toMSecsSinceEpoch());
    }

    void startOfDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<QTime>("localTime");
        QTest::newRow("winter") << kBerlin << QDate(2025, 1, 15) << utc(2025, 1, 14, 23) << QTime(0, 0);
        QTest::newRow("summer") << kBerlin << QDate(2025, 7, 1) << utc(2025, 6, 30, 22) << QTime(0, 0);
        // Clocks went from 00:00 to 01:00 that night: the day began at 01:00.
        QTest::newRow("midnight skipped") << QByteArray("America/Sao_Paulo") << QDate(2018, 11, 4) << utc(2018, 11, 4, 3)
                                          << QTime(1, 0);
    }
    void startOfDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, date);
        QFETCH(QDateTime, expected);
        QFETCH(QTime, localTime);
        // Replaces the zone from init() for this row; it has to come before the first LocalTime
        // call, which reads the zone in force.
        useZone(zone);
        QCOMPARE(LocalTime::startOfDayMs(date), expected.toMSecsSinceEpoch());
        const QDateTime start = LocalTime::startOfDay(date);
        QCOMPARE(start, expected);
        QCOMPARE(start.date(), date);
        QCOMPARE(start.time(), localTime);
        QCOMPARE(start, date.startOfDay(Qt::LocalTime));
        QVERIFY(!LocalTime::startOfDay(QDate()).isValid());
    }

    void followsAChangeOfZone()
    {
        // 20:00 UTC is 21:00 in Berlin, still the 15th, but 04:00 on the 16th in Shanghai, eight
        // hours ahead. A result kept from the old zone would show as the wrong date.
        const QDateTime moment = utc(2025, 1, 15, 20);
        QCOMPARE(LocalTime::date(moment), QDate(2025, 1, 15));
        useZone("Asia/Shanghai");
        QCOMPARE(LocalTime::date(moment), QDate(2025, 1, 16));
        QCOMPARE(LocalTime::toLocal(moment).time(), QTime(4, 0));
        QCOMPARE(*LocalTime::fromLocal(QDate(2025, 1, 16), QTime(4, 0)), moment);
    }

    // With TZ unchanged (unset in the program), a change of the system's
    // zone reaches libc only: kept offsets are asked again after a second.
    void keptOffsetsAreAskedAgainAfterASecond()
    {
        FakeClock clock;
        LocalTime::setClockForTesting(&clock);
        // Drops the offsets that earlier tests left behind, so that the counts below start from
        // zero.
        useZone("UTC"); // a change of TZ starts afresh
        QCOMPARE(LocalTime::keptDaysForTesting(), 0);
        useZone(kBerlin);
        const qint64 day = 86400000;
        const qint64 winter = utc(2025, 1, 15, 12).toMSecsSinceEpoch();
        QCOMPARE(LocalTime::offsetAt(winter), 3600);
        QCOMPARE(LocalTime::offsetAt(winter + day), 3600);
        // Offsets are kept per day: two moments a day apart make two entries.
        QCOMPARE(LocalTime::keptDaysForTesting(), 2);
        // One millisecond short of the limit the two kept days survive, and the new day joins them
        // as the third.
        clock.advance(LocalTime::keptMs - 1);
        QCOMPARE(LocalTime::offsetAt(winter + 2 * day), 3600);
        QCOMPARE(LocalTime::keptDaysForTesting(), 3);
        // At exactly keptMs the kept days are dropped together: the next call leaves only the day
        // it asked about, so the count falls from 3 to 1.
        clock.advance(1);
        QCOMPARE(LocalTime::offsetAt(winter), 3600);
        QCOMPARE(LocalTime::keptDaysForTesting(), 1);
        LocalTime::setClockForTesting(nullptr);
    }

    void serverTimesAreUtcMoments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: not a server time
        // The text carries no offset and is read as wall time: 08:30 in a Berlin winter is 07:30
        // UTC.
        QTest::newRow("winter") << QStringLiteral("2025-01-15 08:30:00") << utc(2025, 1, 15, 7, 30);
        QTest::newRow("summer") << QStringLiteral("2025-07-01 00:00:00") << utc(2025, 6, 30, 22, 0);
        QTest::newRow("skipped by the zone") << QStringLiteral("2025-03-30 02:30:00") << QDateTime();
        QTest::newRow("one-digit fields") << QStringLiteral("2025-3-1 8:00:00") << QDateTime();
        QTest::newRow("iso T") << QStringLiteral("2025-03-01T08:00:00") << QDateTime();
        QTest::newRow("impossible day") << QStringLiteral("2025-02-30 08:00:00") << QDateTime();
        QTest::newRow("hour 24") << QStringLiteral("2025-03-01 24:00:00") << QDateTime();
        // Unicode classes the full-width eight as a digit, so a check such as QChar::isDigit()
        // would accept it. The row holds the parser to ASCII digits.
        QTest::newRow("full-width digit") << QStringLiteral("2025-03-01 0８:00:00") << QDateTime();
    }
    void serverTimesAreUtcMoments()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> moment = parseServerDate(text);
        QCOMPARE(moment.has_value(), expected.isValid());
        if (!expected.isValid())
            return;
        QCOMPARE(*moment, expected);
        // Compared and sorted without a zone look-up.
        QCOMPARE(moment->timeSpec(), Qt::UTC);
    }

    void formatterWritesLocalFields()
    {
        const DateFormatter formatter = makeDateFormatter(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(formatter.format(utc(2025, 7, 1, 6, 5)), QStringLiteral("2025-07-01 08:05"));
        // This moment and the next lie on either side of the change at 01:00 UTC and give the same
        // text, because the pattern has no offset. Such text cannot be turned back into a single
        // moment.
        QCOMPARE(formatter.format(utc(2025, 10, 26, 0, 30)), QStringLiteral("2025-10-26 02:30"));
        QCOMPARE(formatter.format(utc(2025, 10, 26, 1, 30)), QStringLiteral("2025-10-26 02:30"));
        QCOMPARE(formatter.format(utc(2025, 10, 26, 2, 30)), QStringLiteral("2025-10-26 03:30"));
        // A moment already in local time keeps its own fields; shifting it by the offset again
        // would print 09:00.
        QCOMPARE(formatter.format(QDateTime(QDate(2025, 1, 15), QTime(8, 0), Qt::LocalTime)),
                 QStringLiteral("2025-01-15 08:00"));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file, and it must follow the complete class.
TESSARAN_TEST_MAIN(TestLocalTime)
#include "tst_localtime.moc"
