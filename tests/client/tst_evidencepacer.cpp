#include "client/EvidencePacer.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A fake clock that counts the timers set and taken back.
class CountingClock final : public Clock
{
public:
    QDateTime now() const override { return fake.now(); }
    qint64 elapsedMs() const override { return fake.elapsedMs(); }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override
    {
        ++schedules;
        return fake.schedule(delayMs, std::move(fn));
    }
    void cancel(TimerId id) override
    {
        ++cancels;
        fake.cancel(id);
    }

    FakeClock fake;
    int schedules = 0;
    int cancels = 0;
};

using Phase = EvidencePacer::Phase;

QString keyOf(int i)
{
    return QStringLiteral("k%1").arg(i, 5, 10, QLatin1Char('0'));
}

} // namespace

// The one pacing of the reads for evidence: what adding thousands of keys
// costs, and that each key's window still ends at its own time.
class TestEvidencePacer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void manyKeysSetNoTimerEach_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("apartMs");
        QTest::newRow("5,000 at once") << 5000 << qint64(0);
        QTest::newRow("2,000 a millisecond apart") << 2000 << qint64(1);
    }

    // Thousands of losses taken up one add each (a sign-in) set no timer
    // per add: the nearest end's timer stands for every later one. Every key
    // still turns Unknown at its own window's end, told in the keys' order.
    void manyKeysSetNoTimerEach()
    {
        QFETCH(int, count);
        QFETCH(qint64, apartMs);
        CountingClock clock;
        int reads = 0;
        EvidencePacer pacer(&clock, [&reads](QStringList) {
            ++reads;
            return yieldToEventLoop();
        });
        QSignalSpy phases(&pacer, &EvidencePacer::phaseChanged);
        for (int i = 0; i < count; ++i) {
            if (apartMs > 0 && i > 0)
                clock.fake.advance(apartMs);
            const int before = clock.schedules + clock.cancels;
            pacer.add(keyOf(i));
            // Past the first add, none sets or takes back a timer of the
            // windows (a read's pause may be taken back).
            if (i > 0)
                QVERIFY2(clock.schedules + clock.cancels - before <= 1, qPrintable(keyOf(i)));
        }
        QCOMPARE(phases.size(), count);
        Settle::drain();
        QVERIFY(reads >= 1);
        phases.clear();
        const qint64 window = pacer.tuning().settleWindowMs;
        // Just before the first key's window ends, nothing moves.
        clock.fake.advance(window - (count - 1) * apartMs - 1);
        QCOMPARE(pacer.phase(keyOf(0)), Phase::Checking);
        clock.fake.advance(1);
        QCOMPARE(pacer.phase(keyOf(0)), Phase::Unknown);
        QCOMPARE(pacer.phase(keyOf(count - 1)), apartMs > 0 ? Phase::Checking : Phase::Unknown);
        clock.fake.advance((count - 1) * apartMs);
        Settle::drain();
        QCOMPARE(pacer.phase(keyOf(count - 1)), Phase::Unknown);
        QCOMPARE(phases.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(phases.at(i).at(0).toString(), keyOf(i));
            QCOMPARE(phases.at(i).at(1).value<Phase>(), Phase::Unknown);
        }
    }

    // Keys added apart, one added again (a new loss) and one removed: each
    // window ends at its own key's time, the renewed one from its renewal,
    // and a removed key's ends move nothing.
    void eachKeyEndsAtItsOwnTime()
    {
        FakeClock clock;
        EvidencePacer pacer(&clock, [](QStringList) { return yieldToEventLoop(); });
        const qint64 window = pacer.tuning().settleWindowMs;
        const qint64 readFor = pacer.tuning().readForMs;
        QSignalSpy phases(&pacer, &EvidencePacer::phaseChanged);
        const auto seen = [&phases](const QString &key) {
            QList<Phase> out;
            for (const QList<QVariant> &change : std::as_const(phases)) {
                if (change.at(0).toString() == key)
                    out.append(change.at(1).value<Phase>());
            }
            return out;
        };
        pacer.add(QStringLiteral("a"));
        clock.advance(5000);
        pacer.add(QStringLiteral("c"));
        clock.advance(1000);
        pacer.remove(QStringLiteral("c"));
        clock.advance(4000);
        pacer.add(QStringLiteral("b"));
        clock.advance(10000);
        pacer.add(QStringLiteral("a"), true); // at 20 s
        pacer.add(QStringLiteral("b"));       // held: keeps its times
        Settle::drain();
        clock.advance(window - 20000); // 60 s
        QCOMPARE(pacer.phase(QStringLiteral("a")), Phase::Checking);
        clock.advance(10000); // 70 s: b's window ends
        QCOMPARE(pacer.phase(QStringLiteral("b")), Phase::Unknown);
        QCOMPARE(pacer.phase(QStringLiteral("a")), Phase::Checking);
        clock.advance(10000); // 80 s: a's renewed one
        QCOMPARE(pacer.phase(QStringLiteral("a")), Phase::Unknown);
        clock.advance(readFor - window - 10000); // b's reading time ends
        QCOMPARE(pacer.phase(QStringLiteral("b")), Phase::Stopped);
        QCOMPARE(pacer.phase(QStringLiteral("a")), Phase::Unknown);
        clock.advance(10000);
        QCOMPARE(pacer.phase(QStringLiteral("a")), Phase::Stopped);
        QCOMPARE(seen(QStringLiteral("a")), (QList<Phase>{Phase::Checking, Phase::Checking, Phase::Unknown, Phase::Stopped}));
        QCOMPARE(seen(QStringLiteral("b")), (QList<Phase>{Phase::Checking, Phase::Unknown, Phase::Stopped}));
        QCOMPARE(seen(QStringLiteral("c")), (QList<Phase>{Phase::Checking, Phase::None}));
        QCOMPARE(pacer.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // The reads end with their pause under way.
        clock.advance(pacer.tuning().maxGapMs);
        Settle::drain();
        QVERIFY(!pacer.isReading());
        QCOMPARE(clock.pendingCount(), 0);
    }

    void destroyedByWhatItTells_data()
    {
        QTest::addColumn<bool>("atAdd");
        QTest::newRow("told a key was added") << true;
        QTest::newRow("told windows ended") << false;
    }

    // Its owner lets it go from a slot of its own signal: when a key is
    // added, or while the windows of several keys end in one turn.
    void destroyedByWhatItTells()
    {
        QFETCH(bool, atAdd);
        FakeClock clock;
        auto pacer = std::make_unique<EvidencePacer>(&clock, [](QStringList) { return yieldToEventLoop(); });
        if (!atAdd) {
            for (int i = 0; i < 3; ++i)
                pacer->add(keyOf(i));
            Settle::drain();
        }
        int told = 0;
        connect(pacer.get(), &EvidencePacer::phaseChanged, this, [&] {
            ++told;
            pacer.reset();
        });
        if (atAdd)
            pacer->add(keyOf(0));
        else
            clock.advance(pacer->tuning().settleWindowMs);
        QVERIFY(!pacer);
        QCOMPARE(told, 1);
        clock.advance(3600 * 1000);
        Settle::drain();
        QVERIFY(Settle::waitForSpawnedTasks());
    }
};

TESSARAN_TEST_MAIN(TestEvidencePacer)
#include "tst_evidencepacer.moc"
