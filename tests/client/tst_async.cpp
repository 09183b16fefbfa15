/*
 * Exercises coroutine sleeps, cancel tokens, the limiter, the queue and the worker pools. The
 * timing tests start coroutines that write their outcome into locals captured by reference, then
 * move a fake clock by hand and check those locals between steps. Cancelled waits resume on a
 * later event loop turn, so the tests look once right after the cancel and again after pending
 * events have run. The pool tests use real threads and wait for them before reading results. The
 * yield setting belongs to the whole process, so a test that turns it on turns it off again.
 */
#include "client/APIError.h"
#include "client/AsyncQueue.h"
#include "client/CancelToken.h"
#include "client/Limiter.h"
#include "client/OnWorker.h"
#include "client/SafeImage.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/ImageSamples.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

// A store-like object whose polling loop suspends on a sleep.
class Poller : public QObject
{
public:
    // The loop starts running inside the constructor, up to its first sleep, so the clock, counter
    // and token must be initialised before the body. The returned task is dropped; a QCoro
    // coroutine carries on without it.
    Poller(FakeClock *clock, int *ticks)
        : m_clock(clock)
        , m_ticks(ticks)
    {
        loop();
    }
    // Only marks the sleep as cancelled. The loop wakes on a later turn, when this object's memory
    // is already gone.
    ~Poller() override { m_token.cancel(); }

    int rounds = 0;

private:
    QCoro::Task<void> loop()
    {
        // Copies kept in the coroutine's own frame, since members can't be read once the object is
        // deleted. The token copy has to share its state with m_token, or the destructor's cancel
        // would not reach the sleep.
        const CancelToken token = m_token;
        int *ticks = m_ticks;
        while (true) {
            // The result must be checked before any member is touched. Reading m_clock here is
            // fine because another round begins only after a sleep that returned true, with the
            // object still alive.
            if (!co_await sleepFor(1000, token, m_clock))
                co_return; // cancelled: this object may be gone
            ++*ticks;
            ++rounds;
        }
    }

    FakeClock *m_clock;
    int *m_ticks;
    CancelToken m_token;
};

} // namespace

// Qt Test runs the slots in the order they are declared, which the last test depends on.
class TestAsync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sleepRunsOnTheClock()
    {
        FakeClock clock;
        std::optional<bool> result;
        // The lambda is a named local because a coroutine reaches its captures through the closure
        // object; calling a temporary would leave them dangling after the first suspension.
        auto task = [&]() -> QCoro::Task<void> { result = co_await sleepFor(2000, CancelToken(), &clock); };
        auto running = task();
        // Checks both sides of the deadline: at 1999 ms the sleep still waits, and one more
        // millisecond ends it with true.
        clock.advance(1999);
        QVERIFY(!result);
        clock.advance(1);
        QCOMPARE(result, std::optional<bool>(true));
    }

    void cancelWakesASleepOnTheNextTurn()
    {
        FakeClock clock;
        CancelToken token;
        std::optional<bool> result;
        auto task = [&]() -> QCoro::Task<void> { result = co_await sleepFor(600000, token, &clock); };
        auto running = task();
        token.cancel();
        // Never inside cancel(): the canceller may be a destructor.
        QVERIFY(!result);
        QCoreApplication::processEvents();
        QCOMPARE(result, std::optional<bool>(false));
        // No time passed, so the wake came from the cancel and not from the 600000 ms running out.
        // The empty pending list shows that the timer was withdrawn too.
        QCOMPARE(clock.elapsedMs(), 0);
        QCOMPARE(clock.pendingCount(), 0);

        // An already cancelled token does not wait at all.
        std::optional<bool> again;
        auto task2 = [&]() -> QCoro::Task<void> { again = co_await sleepFor(1000, token, &clock); };
        auto running2 = task2();
        // Checked without an event loop turn in between, so the answer must have come while the
        // coroutine was being started.
        QCOMPARE(again, std::optional<bool>(false));
    }

    void throwingCancelCallbackStrandsNoSleeper()
    {
        FakeClock clock;
        CancelToken token;
        int laterCallbacks = 0;
        // Registered ahead of both the sleep and the counting callback, so a throw that ended the
        // round of callbacks early would show up as a stuck sleeper or a count of 0.
        token.onCancel([] { throw std::runtime_error("callback failed"); });
        std::optional<bool> result;
        auto task = [&]() -> QCoro::Task<void> { result = co_await sleepFor(600000, token, &clock); };
        auto running = task();
        token.onCancel([&] { ++laterCallbacks; });
        // Must come before the cancel. Qt Test also fails the test if this warning is never
        // printed.
        QTest::ignoreMessage(QtWarningMsg, "[CancelToken] a cancel callback threw: callback failed");
        token.cancel();
        QCOMPARE(laterCallbacks, 1);
        QCoreApplication::processEvents();
        QCOMPARE(result, std::optional<bool>(false));
        QCOMPARE(clock.pendingCount(), 0);
    }
    void workLeavesQtsGlobalPoolToPainting()
    {
        // Qt's raster engine borrows the global pool for wide fills and
        // waits on it: work and decodes must never queue there.
        const auto onGlobalPool = [] { return QThreadPool::globalInstance()->contains(QThread::currentThread()); };
        QCOMPARE(awaitTask(runOnWorker(onGlobalPool)), false);
        QCOMPARE(awaitTask(runOnWorker(onGlobalPool, &decodePool())), false);
        // The positive counterpart: a job sent to the decode pool really runs there, so the two
        // false answers above are not just a check that never matches.
        const auto onDecodePool = [] { return decodePool().contains(QThread::currentThread()); };
        QCOMPARE(awaitTask(runOnWorker(onDecodePool, &decodePool())), true);
        const QByteArray png = ImageSamples::encoded(ImageSamples::noise(QSize(4, 4), 1), "PNG");
        QCOMPARE(awaitTask(SafeImage::decodeOffThread(png)).size(), QSize(4, 4));
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    }

    void storeDestroyedWhileSuspendedIsNotTouched()
    {
        FakeClock clock;
        int ticks = 0;
        auto *poller = new Poller(&clock, &ticks);
        // Three rounds of 1000 ms fall within one advance, so the sleeps that the loop starts
        // along the way have to fire as well.
        clock.advance(3000);
        QCOMPARE(ticks, 3);
        delete poller;
        // Delivers the cancelled wake after the delete. A loop that went on regardless would add
        // up to five ticks in the 5000 ms below; the counter is a local of the test, so it can
        // still be read.
        QCoreApplication::processEvents();
        clock.advance(5000);
        QCOMPARE(ticks, 3);
    }

    void limiterNeverExceedsItsBound()
    {
        FakeClock clock;
        Limiter limiter(3);
        int running = 0, maxRunning = 0, finished = 0;
        // The permit lives in the coroutine's frame and goes back when the job ends, after running
        // has been lowered. A job started by that release therefore doesn't count its predecessor
        // as still running.
        auto job = [&](int ms) -> QCoro::Task<void> {
            auto permit = co_await limiter.acquire();
            if (!permit)
                co_return;
            ++running;
            maxRunning = std::max(maxRunning, running);
            co_await sleepFor(ms, CancelToken(), &clock);
            --running;
            ++finished;
        };
        std::vector<QCoro::Task<void>> tasks;
        // Lengths run from 100 to 190 ms, so permits come back at different moments. They add up
        // to 1450 ms, well under the 10000 allowed below even if the jobs ran one at a time.
        for (int i = 0; i < 10; ++i)
            tasks.push_back(job(100 + i * 10));
        // No event loop turn has passed: the first three jobs got their permits while starting,
        // and the other seven are queued.
        QCOMPARE(limiter.inUse(), 3);
        QCOMPARE(limiter.waiting(), 7);
        QVERIFY(clock.advanceUntil([&] { return finished == 10; }, 50, 10000));
        QCOMPARE(maxRunning, 3);
        QCOMPARE(limiter.peak(), 3);
        QCOMPARE(limiter.inUse(), 0);
    }

    void limiterGoneEndsWaitersLaterAsCancelled()
    {
        // Held by pointer so that the test can destroy it while one permit is out and one caller
        // is waiting.
        auto limiter = std::make_unique<Limiter>(1);
        // Declared outside the coroutine; as a local of the coroutine it would be released as soon
        // as that finished, and the second caller would not have to wait.
        Limiter::Permit held;
        auto first = [&]() -> QCoro::Task<void> { held = co_await limiter->acquire(); };
        auto t1 = first();
        QVERIFY(held);
        bool secondRan = false;
        // Three states: empty while still waiting, true when ended as cancelled, false when ended
        // by some other APIError.
        std::optional<bool> secondCancelled;
        auto second = [&]() -> QCoro::Task<void> {
            try {
                auto permit = co_await limiter->acquire();
                secondRan = true;
            } catch (const APIError &error) {
                secondCancelled = error.isCancelled();
            }
        };
        auto t2 = second();
        QVERIFY(!secondCancelled);
        limiter.reset();
        // Nothing runs inside the owner's destructor.
        QVERIFY(!secondCancelled);
        QCoreApplication::processEvents();
        QCOMPARE(secondCancelled, std::optional<bool>(true));
        QVERIFY(!secondRan);
        held.release(); // outlives its limiter safely
    }

    void cancelledWaiterIsWithdrawn()
    {
        Limiter limiter(1);
        Limiter::Permit held;
        auto first = [&]() -> QCoro::Task<void> { held = co_await limiter.acquire(); };
        auto t1 = first();
        QVERIFY(held);
        CancelToken token;
        bool ran = false;
        std::optional<bool> cancelled;
        auto waiter = [&]() -> QCoro::Task<void> {
            try {
                auto permit = co_await limiter.acquire(token);
                ran = true;
            } catch (const APIError &error) {
                cancelled = error.isCancelled();
            }
        };
        auto t2 = waiter();
        QCOMPARE(limiter.waiting(), 1);
        token.cancel();
        // The waiter leaves the line within cancel() itself, while its exception arrives only on a
        // later turn.
        QCOMPARE(limiter.waiting(), 0);
        QVERIFY(!cancelled);
        QCoreApplication::processEvents();
        QCOMPARE(cancelled, std::optional<bool>(true));
        // The turn it withdrew from is not handed to it later.
        held.release();
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        // The released permit went back to the limiter instead of staying with the withdrawn
        // waiter.
        QCOMPARE(limiter.inUse(), 0);

        // A cancelled token never gets a permit, even from a free limiter.
        auto late = [&]() -> QCoro::Task<void> { co_await limiter.acquire(token); };
        const auto error = failureOf<APIError>(late());
        QVERIFY(error && error->isCancelled());
        QCOMPARE(limiter.inUse(), 0);
    }

    void queueGoneLetsNoCallerRunWithoutItsTurn()
    {
        // Callers waiting when their queue goes end as cancelled: none runs
        // its body beside another with an empty permit.
        FakeClock clock;
        auto queue = std::make_unique<AsyncQueue>(0, &clock);
        int inBody = 0, maxInBody = 0, cancelled = 0;
        auto call = [&](AsyncQueue *q) -> QCoro::Task<void> {
            try {
                auto turn = co_await q->enter();
                // Counts the callers between here and the end of the sleep. Two callers holding a
                // turn together would push the maximum to 2.
                ++inBody;
                maxInBody = std::max(maxInBody, inBody);
                co_await sleepFor(100, CancelToken(), &clock);
                --inBody;
            } catch (const APIError &error) {
                if (error.isCancelled())
                    ++cancelled;
            }
        };
        auto a = call(queue.get());
        auto b = call(queue.get());
        auto c = call(queue.get());
        QCoreApplication::processEvents(); // a takes its turn, b and c wait
        QCOMPARE(inBody, 1);
        queue.reset();
        QCOMPARE(cancelled, 0); // not inside the destructor
        // The waiters must resume before the clock moves, while a is still in its 100 ms sleep. If
        // b or c then entered the body wrongly, it would overlap with a and be counted.
        Settle::runPending();
        clock.advance(100);
        QCOMPARE(maxInBody, 1);
        QCOMPARE(cancelled, 2);
        QCOMPARE(inBody, 0);
    }

    void queueSerialisesAndAlwaysSuspends()
    {
        FakeClock clock;
        AsyncQueue immediate(0, &clock);
        QStringList order;
        // The name is taken by value so that it lives in the coroutine's frame across suspensions;
        // the queue is a reference and must outlive the call.
        auto call = [&](AsyncQueue &queue, QString name) -> QCoro::Task<void> {
            co_await queue.delay();
            auto turn = co_await queue.enter();
            order << name + QStringLiteral(":start");
            // Gives the other call a chance to cut in. Without this pause each body would run from
            // start to end in one go, and the order would prove nothing about the queue.
            co_await yieldToEventLoop();
            order << name + QStringLiteral(":end");
        };
        auto a = call(immediate, QStringLiteral("a"));
        auto b = call(immediate, QStringLiteral("b"));
        QVERIFY(order.isEmpty()); // nothing answers synchronously, even with no delay
        // Waiting for b alone is enough, because b gets its turn only after a has finished.
        awaitTask(std::move(b));
        QCOMPARE(order, (QStringList{"a:start", "a:end", "b:start", "b:end"}));

        AsyncQueue delayed(300, &clock);
        order.clear();
        auto c = call(delayed, QStringLiteral("c"));
        QCoreApplication::processEvents();
        clock.advance(299);
        QVERIFY(order.isEmpty());
        clock.advance(1);
        QCOMPARE(order.value(0), QStringLiteral("c:start"));
        // Lets the call finish before the queue and the list it refers to go out of scope.
        awaitTask(std::move(c));
    }

    void overlappingDelaysRunSideBySide()
    {
        FakeClock clock;
        AsyncQueue queue(400, &clock);
        QList<qint64> answeredAt;
        auto call = [&]() -> QCoro::Task<void> {
            // The delay is waited out before a turn is taken. Were it spent while holding the
            // turn, the answers would come at 400 and 800 ms instead of both at 400.
            co_await queue.delay();
            auto turn = co_await queue.enter();
            answeredAt << clock.elapsedMs();
        };
        auto a = call();
        auto b = call();
        QVERIFY(clock.advanceUntil([&] { return answeredAt.size() == 2; }, 10, 2000));
        QCOMPARE(answeredAt, (QList<qint64>{400, 400}));
    }

    void queueCancelledDuringDelayOrWait()
    {
        FakeClock clock;
        AsyncQueue queue(400, &clock);
        CancelToken token;
        bool answered = false;
        auto call = [&]() -> QCoro::Task<void> {
            co_await queue.delay(token);
            auto turn = co_await queue.enter(token);
            answered = true;
        };
        auto task = call();
        // 100 of the 400 ms are gone, so the cancel lands inside the delay, before enter() is
        // reached. The pending count below confirms that the remaining 300 ms are no longer
        // scheduled.
        clock.advance(100);
        token.cancel();
        const auto error = failureOf<APIError>(std::move(task));
        QVERIFY(error && error->isCancelled());
        QVERIFY(!answered);
        QCOMPARE(clock.pendingCount(), 0);

        // Cancelled while waiting for its turn.
        AsyncQueue instant(0, &clock);
        Limiter::Permit held;
        auto first = [&]() -> QCoro::Task<void> { held = co_await instant.enter(); };
        awaitTask(first());
        // A fresh token, since the first one is already cancelled and would end the call before it
        // ever waited.
        CancelToken second;
        auto waiting = [&]() -> QCoro::Task<void> {
            auto turn = co_await instant.enter(second);
            answered = true;
        };
        auto w = waiting();
        QCoreApplication::processEvents();
        second.cancel();
        const auto waitError = failureOf<APIError>(std::move(w));
        QVERIFY(waitError && waitError->isCancelled());
        // Frees the turn after the waiter has ended; the cancelled call must not pick it up and
        // answer.
        held.release();
        QCoreApplication::processEvents();
        QVERIFY(!answered);
    }

    // A thread already nice (a program started under nice) goes ten steps
    // lower still, never back up to a fixed niceness above its main thread.
    void workersLowerFromTheirOwnNiceness()
    {
#ifdef Q_OS_LINUX
        setWorkersYieldToMainThread(true);
        // Outside Linux's niceness range of -20 to 19, so a value that was never written can't
        // pass for a real one.
        int before = -100;
        int after = -100;
        // A thread of its own, because its niceness is changed for good: an ordinary user may not
        // raise a thread's priority again, and a pool thread would carry the change into later
        // tests.
        std::thread thread([&before, &after] {
            setpriority(PRIO_PROCESS, id_t(gettid()), 12);
            errno = 0;
            before = getpriority(PRIO_PROCESS, id_t(gettid()));
            yieldToMainThreadIfAsked();
            errno = 0;
            after = getpriority(PRIO_PROCESS, id_t(gettid()));
        });
        thread.join();
        setWorkersYieldToMainThread(false);
        QCOMPARE(before, 12);
        // Ten steps below 12 would be 22, which Linux caps at 19, the lowest priority.
        QCOMPARE(after, 19);
#else
        QSKIP("thread niceness is a Linux setting");
#endif
    }

    // A long container's last hold lets it go on a worker; a shared or a
    // small one is freed where its holders let it go.
    void containerGoesWhereItsLastHoldIs_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("freedAtOnce");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("onWorker");
        // The bound itself still counts as small: 5 over a bound of 4 goes to a worker, 4 does
        // not. With a bound of 0, even a single element goes.
        QTest::newRow("over the bound, last hold") << 5 << 4 << false << true;
        QTest::newRow("at the bound") << 4 << 4 << false << false;
        QTest::newRow("shared with another holder") << 5 << 4 << true << false;
        QTest::newRow("any size, no bound") << 1 << 0 << false << true;
    }
    void containerGoesWhereItsLastHoldIs()
    {
        QFETCH(int, size);
        QFETCH(int, freedAtOnce);
        QFETCH(bool, shared);
        QFETCH(bool, onWorker);
        struct FreedOn
        {
            // The destructors may run on a worker thread, so the set and the count are guarded.
            QMutex mutex;
            QSet<QThread *> threads;
            int count = 0;
        } freed;
        struct Probe
        {
            FreedOn *freed = nullptr;
            ~Probe()
            {
                // Elements are built without a target and get one only afterwards, so a probe
                // destroyed before that is not counted.
                if (!freed)
                    return;
                QMutexLocker lock(&freed->mutex);
                freed->threads.insert(QThread::currentThread());
                ++freed->count;
            }
        };
        QList<Probe> probes(size);
        for (Probe &probe : probes)
            probe.freed = &freed;
        QList<Probe> other;
        // Shares the same storage without copying elements. It has to follow the loop above, since
        // writing through a shared list would detach it into a second copy.
        if (shared)
            other = probes;
        letGoOnWorker(std::move(probes), freedAtOnce);
        // In the shared case this drops the last hold, so the probes are destroyed here on the
        // test's thread.
        other.clear();
        // Without this wait the count could be read while a worker is still destroying probes.
        workerPool().waitForDone();
        QMutexLocker lock(&freed.mutex);
        // Exactly one destruction per element: a deep copy along the way would raise the count,
        // and a leak would lower it.
        QCOMPARE(freed.count, size);
        QCOMPARE(freed.threads.size(), 1);
        QCOMPARE(freed.threads.contains(QThread::currentThread()), !onWorker);
    }

    // Last: a worker thread once lowered keeps its lower priority.
    void workersYieldOnlyWhenTheProgramAsks_data()
    {
        QTest::addColumn<QString>("pool");
        QTest::newRow("work") << QStringLiteral("work");
        QTest::newRow("decodes") << QStringLiteral("decode");
        QTest::newRow("large decodes") << QStringLiteral("large");
    }
    void workersYieldOnlyWhenTheProgramAsks()
    {
#ifdef Q_OS_LINUX
        QFETCH(QString, pool);
        QThreadPool *const target = pool == QStringLiteral("decode") ? &decodePool()
            : pool == QStringLiteral("large")                         ? &largeDecodePool()
                                                                      : &workerPool();
        // Reads the niceness of whichever thread calls it, so the same lambda serves the main
        // thread and the pool jobs. A higher number means a lower priority.
        const auto niceness = [] {
            errno = 0;
            return getpriority(PRIO_PROCESS, id_t(gettid()));
        };
        const int mainNiceness = niceness();
        // A test program never asks: its work keeps the main thread's
        // priority, however many jobs ran on the thread before.
        QVERIFY(!workersYieldToMainThread());
        // Several jobs in a row, so that a thread reused from an earlier job is likely to be
        // measured too.
        for (int job = 0; job < 3; ++job)
            QCOMPARE(awaitTask(runOnWorker(niceness, target)), mainNiceness);
        // Asked (as the program's start does), every later job of the pool
        // runs lower, on the threads that ran work before too.
        setWorkersYieldToMainThread(true);
        for (int job = 0; job < 3; ++job)
            QVERIFY(awaitTask(runOnWorker(niceness, target)) > mainNiceness);
        // The next row begins by requiring that the setting is off. Threads already lowered stay
        // that way, which is why each row measures a different pool.
        setWorkersYieldToMainThread(false);
        // The main thread keeps its own.
        QCOMPARE(niceness(), mainNiceness);
#else
        QSKIP("thread niceness is a Linux setting");
#endif
    }
};

TESSARAN_TEST_MAIN(TestAsync)
#include "tst_async.moc"
