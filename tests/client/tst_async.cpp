#include "client/AsyncQueue.h"
#include "client/CancelToken.h"
#include "client/Limiter.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QPointer>

namespace {

// A store-like object whose polling loop suspends on a sleep.
class Poller : public QObject
{
public:
    Poller(FakeClock *clock, int *ticks)
        : m_clock(clock)
        , m_ticks(ticks)
    {
        loop();
    }
    ~Poller() override { m_token.cancel(); }

    int rounds = 0;

private:
    QCoro::Task<void> loop()
    {
        const CancelToken token = m_token;
        int *ticks = m_ticks;
        while (true) {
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

class TestAsync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sleepRunsOnTheClock()
    {
        FakeClock clock;
        std::optional<bool> result;
        auto task = [&]() -> QCoro::Task<void> { result = co_await sleepFor(2000, CancelToken(), &clock); };
        auto running = task();
        clock.advance(1999);
        QVERIFY(!result);
        clock.advance(1);
        QCOMPARE(result, std::optional<bool>(true));
    }

    void cancelWakesASleepAtOnce()
    {
        FakeClock clock;
        CancelToken token;
        std::optional<bool> result;
        auto task = [&]() -> QCoro::Task<void> { result = co_await sleepFor(600000, token, &clock); };
        auto running = task();
        token.cancel();
        QCOMPARE(result, std::optional<bool>(false));
        QCOMPARE(clock.elapsedMs(), 0);
        QCOMPARE(clock.pendingCount(), 0);

        // An already cancelled token does not wait at all.
        std::optional<bool> again;
        auto task2 = [&]() -> QCoro::Task<void> { again = co_await sleepFor(1000, token, &clock); };
        auto running2 = task2();
        QCOMPARE(again, std::optional<bool>(false));
    }

    void storeDestroyedWhileSuspendedIsNotTouched()
    {
        FakeClock clock;
        int ticks = 0;
        auto *poller = new Poller(&clock, &ticks);
        clock.advance(3000);
        QCOMPARE(ticks, 3);
        delete poller;
        QCoreApplication::processEvents();
        clock.advance(5000);
        QCOMPARE(ticks, 3);
    }

    void limiterNeverExceedsItsBound()
    {
        FakeClock clock;
        Limiter limiter(3);
        int running = 0, maxRunning = 0, finished = 0;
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
        for (int i = 0; i < 10; ++i)
            tasks.push_back(job(100 + i * 10));
        QCOMPARE(limiter.inUse(), 3);
        QCOMPARE(limiter.waiting(), 7);
        QVERIFY(clock.advanceUntil([&] { return finished == 10; }, 50, 10000));
        QCOMPARE(maxRunning, 3);
        QCOMPARE(limiter.peak(), 3);
        QCOMPARE(limiter.inUse(), 0);
    }

    void limiterGoneResumesWaitersEmptyHanded()
    {
        auto limiter = std::make_unique<Limiter>(1);
        Limiter::Permit held;
        auto first = [&]() -> QCoro::Task<void> { held = co_await limiter->acquire(); };
        auto t1 = first();
        QVERIFY(held);
        std::optional<bool> secondGot;
        auto second = [&]() -> QCoro::Task<void> {
            auto permit = co_await limiter->acquire();
            secondGot = bool(permit);
        };
        auto t2 = second();
        QVERIFY(!secondGot);
        limiter.reset();
        QCOMPARE(secondGot, std::optional<bool>(false));
        held.release(); // outlives its limiter safely
    }

    void queueSerialisesAndAlwaysSuspends()
    {
        FakeClock clock;
        AsyncQueue immediate(0, &clock);
        QStringList order;
        auto call = [&](AsyncQueue &queue, QString name) -> QCoro::Task<void> {
            auto turn = co_await queue.enter();
            order << name + QStringLiteral(":start");
            co_await yieldToEventLoop();
            order << name + QStringLiteral(":end");
        };
        auto a = call(immediate, QStringLiteral("a"));
        auto b = call(immediate, QStringLiteral("b"));
        QVERIFY(order.isEmpty()); // nothing answers synchronously, even with no delay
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
        awaitTask(std::move(c));
    }
};

TESSARAN_TEST_MAIN(TestAsync)
#include "tst_async.moc"
