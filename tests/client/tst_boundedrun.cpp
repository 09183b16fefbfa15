/*
 * Checks runBounded with items that sleep on a fake clock, so their overlap depends only on how
 * far a test advances it. The tests with sleeping items look at what started before time moves,
 * then advance the clock until a flag set after the co_await turns true.
 */
#include "client/BoundedRun.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QTest>

namespace {

struct Probe
{
    FakeClock clock;
    int running = 0;
    int peak = 0;
    QList<int> started;
    QList<int> finished;
};

// Item i runs for i * 10 ms of fake time.
QCoro::Task<void> work(Probe *probe, int item)
{
    probe->started.append(item);
    // Counts this item before comparing, so three overlapping items give a peak of 3.
    probe->peak = std::max(probe->peak, ++probe->running);
    // The fresh token keeps a cancelled run from cutting short an item that has already started.
    co_await sleepFor(item * 10, CancelToken(), &probe->clock);
    --probe->running;
    probe->finished.append(item);
}

} // namespace

class TestBoundedRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsInOrderAtMostLimitAtOnce()
    {
        Probe probe;
        auto body = [&probe](int item) { return work(&probe, item); };
        bool done = false;
        const QList<int> items{5, 1, 4, 2, 3, 6};
        // Named because the suspended coroutine reads its captures through this closure, which
        // must outlive the task.
        auto run = [&]() -> QCoro::Task<void> {
            co_await runBounded(items, 3, CancelToken(), body);
            done = true;
        };
        auto task = run();
        QCOMPARE(probe.started, (QList<int>{5, 1, 4}));
        // Item 1 ends first: item 2 starts, then 2 ends and 3 starts.
        QVERIFY(probe.clock.advanceUntil([&] { return done; }, 10, 1000));
        // Item 1 ends at 10 ms, 2 at 30, 4 at 40 (6 starts), 5 at 50, 3 at 60 and 6 at 100.
        QCOMPARE(probe.started, (QList<int>{5, 1, 4, 2, 3, 6}));
        QCOMPARE(probe.finished.first(), 1);
        QCOMPARE(probe.peak, 3);
    }

    void cancelledItemsWaitingDoNotStart()
    {
        Probe probe;
        CancelToken token;
        auto body = [&probe](int item) { return work(&probe, item); };
        bool done = false;
        const QList<int> items{1, 2, 3, 4};
        auto run = [&]() -> QCoro::Task<void> {
            co_await runBounded(items, 2, token, body);
            done = true;
        };
        auto task = run();
        QCOMPARE(probe.started, (QList<int>{1, 2}));
        token.cancel();
        // An exception from the cancelled run would skip the flag and fail here.
        QVERIFY(probe.clock.advanceUntil([&] { return done; }, 10, 1000));
        QCOMPARE(probe.started, (QList<int>{1, 2}));
        QCOMPARE(probe.finished, (QList<int>{1, 2}));
    }

    void emptyListEndsAtOnce()
    {
        int calls = 0;
        auto body = [&calls](int) -> QCoro::Task<void> {
            ++calls;
            co_return;
        };
        await(runBounded(QList<int>{}, 4, CancelToken(), body));
        QCOMPARE(calls, 0);
    }
};

TESSARAN_TEST_MAIN(TestBoundedRun)
#include "tst_boundedrun.moc"
