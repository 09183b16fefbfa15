/*
 * Checks the balance centre and its live probe against a scripted payment service on a fake clock,
 * so that minutes of polling run at once and to the exact millisecond. A test typically sets the
 * service's answers and delays, starts a refresh, watch or probe, moves the clock, and compares
 * what was published with the calls the service counted. Clock, service and centre are rebuilt
 * around each test, and one advance() moves both the polling interval and the answer delay. The
 * sign-in period is different: it is moved by a static call and is not set back afterwards.
 */
#include "credits/BalanceCenter.h"
#include "client/SessionPeriod.h"
#include "client/Spawn.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include "FakePayService.h"

#include <QSignalSpy>

namespace {

// Gives a probe a read with a set duration: it sleeps on the fake clock, then returns the value.
// The arguments are taken by value because the coroutine still needs them after its suspension;
// the clock is only pointed to and must outlive the task.
QCoro::Task<std::optional<qint64>> answerAfter(Clock *clock, qint64 ms, std::optional<qint64> value)
{
    // This token is made here and handed to nobody else, so cancelling a probe does not shorten
    // the sleep. The answer still arrives on time, and it is up to the probe to ignore it.
    co_await sleepFor(ms, CancelToken(), clock);
    co_return value;
}

} // namespace

using Phase = LiveBalanceProbe::Phase;
// Qt Test keeps data columns as meta types, so both column types are declared here, at namespace
// scope, before the class that uses them in addColumn and QFETCH.
Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestBalanceCenter : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last: the service keeps a plain pointer to it.
    std::unique_ptr<FakeClock> clock;
    // Shared, because the centre takes the service as a shared pointer and may still hold it while
    // a test changes its answers.
    std::shared_ptr<FakePayService> pay;
    std::unique_ptr<BalanceCenter> center;

    // Lets the watch tasks and the fake service's turns run.
    void settle() { clock->runDue(); }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so counters,
    // scripted answers and the clock's time start afresh.
    void init()
    {
        clock = std::make_unique<FakeClock>();
        pay = std::make_shared<FakePayService>(clock.get());
        center = std::make_unique<BalanceCenter>(clock.get());
    }

    // The order matters. The centre goes first, so that its tasks are cancelled; settle() then
    // lets them unwind while the service and clock they use still exist.
    void cleanup()
    {
        center.reset();
        settle();
        pay.reset();
        clock.reset();
    }

    void refreshWithoutServiceChangesNothing()
    {
        // With no service there is nothing to read, so the refresh ends with no value. It does not
        // count as an attempt either: loaded() stays false, unlike after a read that failed.
        QCOMPARE(await(center->refresh()), std::optional<qint64>());
        QVERIFY(!center->loaded());
        QVERIFY(!center->tokens());
    }

    void refreshKeepsTheOldValueOnFailure()
    {
        center->provideService(pay);
        pay->balanceValue = 1200;
        QSignalSpy tokens(center.get(), &BalanceCenter::tokensChanged);
        QCOMPARE(await(center->refresh()), std::optional<qint64>(1200));
        QCOMPARE(center->tokens(), std::optional<qint64>(1200));
        QVERIFY(center->loaded());
        // Going from unknown to 1200 is one change, so one signal.
        QCOMPARE(tokens.count(), 1);

        pay->balanceValue.reset();
        // The caller learns of the failure through the empty result, while the published balance
        // stays at 1200. A view bound to tokens() therefore keeps its figure.
        QCOMPARE(await(center->refresh()), std::optional<qint64>());
        QCOMPARE(center->tokens(), std::optional<qint64>(1200));
        QVERIFY(center->loaded());
    }

    // loaded() means that a first read has ended, not that a balance is known. A view that waits
    // on it would otherwise wait on for as long as the service is offline.
    void failedFirstRefreshMarksLoaded()
    {
        center->provideService(pay);
        pay->balanceValue.reset();
        QCOMPARE(await(center->refresh()), std::optional<qint64>());
        QVERIFY(center->loaded());
        QVERIFY(!center->tokens());
    }

    void serviceIsProvidedOnce()
    {
        auto other = std::make_shared<FakePayService>(clock.get());
        center->provideService(pay);
        center->provideService(other);
        // The first service stays until the sign-in period ends; a second provideService() within
        // the period is ignored, not swapped in.
        QCOMPARE(center->service().get(), pay.get());
    }

    void recordSpendSetsReasonThenRevision()
    {
        // The reason is read inside the handler of the revision signal. It must be stored before
        // the revision is raised, or a listener would show the text of the spend before this one.
        QString reasonSeen;
        connect(center.get(), &BalanceCenter::spendRevisionChanged, this,
                [&]() { reasonSeen = center->lastSpendReason(); });
        center->recordSpend(QStringLiteral("账号续费扣费(2 个号 × 580 词元)"));
        QCOMPARE(center->spendRevision(), 1);
        QCOMPARE(reasonSeen, QStringLiteral("账号续费扣费(2 个号 × 580 词元)"));
        // Recording a spend does not work out a new balance; an unknown balance stays unknown.
        QVERIFY(!center->tokens());
    }

    void watchPollsEveryFiveSecondsUpTo600()
    {
        center->watch(QStringLiteral("41"), pay, [](std::optional<qint64>) { QFAIL("no arrival expected"); });
        QVERIFY(center->isWatching(QStringLiteral("41")));
        // watch() also hands its service to the centre when the centre has none.
        QVERIFY(center->hasService());
        // The first poll comes after a full interval, not at the start: none at 4,999 ms, one at
        // 5,000 ms.
        clock->advance(4999);
        QCOMPARE(pay->statusCalls.size(), 0);
        clock->advance(1);
        QCOMPARE(pay->statusCalls.size(), 1);
        clock->advance(5000);
        QCOMPARE(pay->statusCalls.size(), 2);
        // Two polls are done at this point. The next 118 steps bring the clock to 600 s and the
        // count to 120; the 82 steps after that must add nothing.
        for (int i = 0; i < 200; ++i)
            clock->advance(5000);
        QCOMPARE(pay->statusCalls.size(), 120);
        // Running out of time removes the watch without a notice or a call of the arrival handler,
        // since the order was not seen paid.
        QVERIFY(!center->isWatching(QStringLiteral("41")));
        QCOMPARE(center->watchCount(), 0);
        QVERIFY(!center->arrivalNotice());
    }

    void watchReportsArrivalOnce()
    {
        center->setTokens(100);
        pay->balanceValue = 4300;
        int polls = 0;
        // Pending on polls one and two, paid from the third on, which falls at 15 s. The ten steps
        // below go on to 50 s, so a watch that outlived its arrival would show up as extra polls
        // or arrivals.
        pay->status = [&polls](const QString &) { return ++polls >= 3 ? OrderState::paid : OrderState::pending; };
        QList<std::optional<qint64>> arrivals;
        center->watch(QStringLiteral("41"), pay, [&](std::optional<qint64> b) { arrivals.append(b); });
        for (int i = 0; i < 10; ++i)
            clock->advance(5000);
        QCOMPARE(arrivals, (QList<std::optional<qint64>>{4300}));
        QCOMPARE(pay->statusCalls.size(), 3);
        // The balance is read after the order is seen paid, so the notice carries the new 4,300
        // and not the 100 known before.
        QCOMPARE(center->arrivalNotice(), std::optional<QString>(QStringLiteral("有一笔充值已到账，余额更新为 4,300 词元")));
        QCOMPARE(center->tokens(), std::optional<qint64>(4300));
        QVERIFY(!center->isWatching(QStringLiteral("41")));
    }

    // A paid order is reported even if the balance read after it fails. The notice then falls back
    // on the balance known so far, 1,500 here, and names no figure if there is none.
    void paidWhileBalanceReadFails_data()
    {
        QTest::addColumn<std::optional<qint64>>("known");
        QTest::addColumn<QString>("notice");
        QTest::newRow("known balance") << std::optional<qint64>(1500)
                                       << QStringLiteral("有一笔充值已到账，余额更新为 1,500 词元");
        QTest::newRow("nothing known") << std::optional<qint64>() << QStringLiteral("有一笔充值已到账，余额已更新");
    }

    void paidWhileBalanceReadFails()
    {
        QFETCH(std::optional<qint64>, known);
        QFETCH(QString, notice);
        center->setTokens(known);
        pay->balanceValue.reset();
        pay->status = [](const QString &) { return OrderState::paid; };
        QList<std::optional<qint64>> arrivals;
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64> b) { arrivals.append(b); });
        clock->advance(5000);
        // The handler gets the known balance as it stands, or no value; the failed read does not
        // hold the arrival back.
        QCOMPARE(arrivals, QList<std::optional<qint64>>{known});
        QCOMPARE(center->arrivalNotice(), std::optional<QString>(notice));
    }

    void cancelledOrderEndsSilently()
    {
        pay->status = [](const QString &) { return OrderState::cancelled; };
        bool arrived = false;
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64>) { arrived = true; });
        clock->advance(5000);
        QVERIFY(!center->isWatching(QStringLiteral("9")));
        // Time for four more polls. The count stays at one because a cancelled order ends its
        // watch at the first answer that says so.
        clock->advance(20000);
        QCOMPARE(pay->statusCalls.size(), 1);
        QVERIFY(!arrived);
        QVERIFY(!center->arrivalNotice());
    }

    void secondWatchOfTheSameOrderIsDropped()
    {
        pay->status = [](const QString &) { return OrderState::paid; };
        int first = 0;
        int second = 0;
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64>) { ++first; });
        // The token identifies one particular watch of an order. Finding it unchanged after the
        // second call shows that the running watch was kept and not replaced by an equal one.
        const auto token = center->watchToken(QStringLiteral("9"));
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64>) { ++second; });
        QCOMPARE(center->watchToken(QStringLiteral("9")), token);
        clock->advance(5000);
        QCOMPARE(first, 1);
        // The second handler is dropped along with its call, so whoever watches an order twice
        // hears of it through the first handler only.
        QCOMPARE(second, 0);
        QCOMPARE(pay->statusCalls.size(), 1);
    }

    void emptyOrderNumberStartsNothing()
    {
        center->watch(QString(), pay, [](std::optional<qint64>) {});
        QCOMPARE(center->watchCount(), 0);
        // The empty number is turned away before anything else happens: the service passed along
        // with it is not taken either.
        QVERIFY(!center->hasService());
    }

    // Order numbers can be watched again after a take-back, so for a moment two tasks exist for
    // one number. The tokens tell them apart, and a task may clear only the entries that bear its
    // own token.
    void takenBackWatchIsSilentAndSparesANewerWatch()
    {
        pay->status = [](const QString &) { return OrderState::paid; };
        int oldArrivals = 0;
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64>) { ++oldArrivals; });
        const auto oldToken = center->watchToken(QStringLiteral("9"));
        center->takeBackWatch(QStringLiteral("9"));
        QVERIFY(!center->isWatching(QStringLiteral("9")));
        int newArrivals = 0;
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64>) { ++newArrivals; });
        const auto newToken = center->watchToken(QStringLiteral("9"));
        QVERIFY(newToken != oldToken);
        // The old task ends now (woken by its cancellation) and must not
        // remove the entries of the newer watch.
        settle();
        QCOMPARE(center->watchToken(QStringLiteral("9")), newToken);
        QCOMPARE(oldArrivals, 0);
        clock->advance(5000);
        QCOMPARE(newArrivals, 1);
        QCOMPARE(oldArrivals, 0);
        // Both watches began at the same clock time and would have polled together at 5 s; one
        // poll means that only the newer one was still alive.
        QCOMPARE(pay->statusCalls.size(), 1);
    }

    void watchEndsQuietlyWhenTheCenterGoes()
    {
        bool arrived = false;
        pay->status = [](const QString &) { return OrderState::paid; };
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64>) { arrived = true; });
        // Destroying the centre cancels its watches. settle() lets the sleeping task wake and end,
        // and the 10 s after that would have held two polls.
        center.reset();
        settle();
        clock->advance(10000);
        QVERIFY(!arrived);
        QCOMPARE(pay->statusCalls.size(), 0);
    }

    // Reads are ranked by when they began, not by when they answer. The read begun first answers
    // 100 at 5 s, the one begun second answers 200 at 1 s, and 200 has to stay.
    void overlappingReadsPublishTheNewestStarted()
    {
        center->provideService(pay);
        pay->balanceValue = 100;
        pay->balanceDelayMs = 5000;
        // The task runs up to its first suspension within this call, and the fake notes its answer
        // there. That is why the values can be changed right after for the next read.
        auto older = center->refresh();
        pay->balanceValue = 200;
        pay->balanceDelayMs = 1000;
        auto newer = center->refresh();
        clock->advance(1000);
        QCOMPARE(center->tokens(), std::optional<qint64>(200));
        clock->advance(4000);
        // The older read answers last and publishes nothing; its caller gets
        // the balance published by then.
        QCOMPARE(center->tokens(), std::optional<qint64>(200));
        QCOMPARE(await(std::move(older)), std::optional<qint64>(200));
        QCOMPARE(await(std::move(newer)), std::optional<qint64>(200));
    }

    // A newer read blocks an older one only by publishing. Here the newer fails at 1 s, so the
    // older may still publish its 100 at 5 s.
    void olderReadStillPublishesWhenTheNewerFails()
    {
        center->provideService(pay);
        pay->balanceValue = 100;
        pay->balanceDelayMs = 5000;
        auto older = center->refresh();
        pay->balanceValue.reset();
        pay->balanceDelayMs = 1000;
        auto newer = center->refresh();
        clock->advance(5000);
        QCOMPARE(await(std::move(newer)), std::optional<qint64>());
        QCOMPARE(await(std::move(older)), std::optional<qint64>(100));
        QCOMPARE(center->tokens(), std::optional<qint64>(100));
        QVERIFY(center->loaded());
    }

    void readOfAnEndedSignInPeriodIsDropped()
    {
        center->provideService(pay);
        center->setTokens(50);
        pay->balanceValue = 100; // the previous user's balance, answered late
        pay->balanceDelayMs = 5000;
        auto previousUser = center->refresh();
        SessionPeriod::advance(); // sign-out, then the next user signs in
        // The old balance of 50 is gone as soon as the period ends, before any answer comes in.
        QCOMPARE(center->tokens(), std::optional<qint64>());
        // Accepted although a service was provided before, because the end of the period dropped
        // that one.
        center->provideService(pay); // the next period's root view
        pay->balanceValue = 7;
        pay->balanceDelayMs = 1000;
        auto nextUser = center->refresh();
        clock->advance(1000);
        QCOMPARE(center->tokens(), std::optional<qint64>(7));
        clock->advance(4000);
        QCOMPARE(center->tokens(), std::optional<qint64>(7));
        // The late read gives its caller no value. Within one period an overtaken read returns the
        // published balance, but here that would be the next user's 7.
        QCOMPARE(await(std::move(previousUser)), std::optional<qint64>());
        QCOMPARE(await(std::move(nextUser)), std::optional<qint64>(7));
    }

    // Code that gets a balance from some other request takes a ticket before asking and publishes
    // with it afterwards. The ticket carries the start order and the period: 20 under the second
    // ticket shuts out 10 under the first, and a ticket from an ended period is refused.
    void readsElsewherePublishThroughTickets()
    {
        const auto first = center->beginRead();
        const auto second = center->beginRead();
        QVERIFY(center->publishRead(second, 20));
        QVERIFY(!center->publishRead(first, 10));
        QCOMPARE(center->tokens(), std::optional<qint64>(20));
        QVERIFY(center->loaded());
        const auto stale = center->beginRead();
        SessionPeriod::advance();
        QVERIFY(!center->publishRead(stale, 30));
        QCOMPARE(center->tokens(), std::optional<qint64>());
        QVERIFY(!center->loaded());
        // This ticket is drawn after the period changed, so it is accepted again.
        QVERIFY(center->publishRead(center->beginRead(), 40));
        QCOMPARE(center->tokens(), std::optional<qint64>(40));
    }

    // The centre outlives the sign-in period, what it holds does not: the
    // first user's balance, spend reason, arrival notice, payment service
    // and watches are gone when the period ends, and the next user's balance
    // is unknown until their own read, even when it fails.
    void figuresAndServiceEndWithThePeriod()
    {
        center->provideService(pay);
        pay->balanceValue = 5234;
        QCOMPARE(await(center->refresh()), std::optional<qint64>(5234));
        center->recordSpend(QStringLiteral("续费"));
        pay->status = [](const QString &) { return OrderState::paid; };
        center->watch(QStringLiteral("8"), pay, [](std::optional<qint64>) {});
        // Order 8 is polled at 5 s and found paid; settle() then lets the balance read that
        // follows finish, which sets the notice checked next.
        clock->advance(5000);
        settle();
        QVERIFY(center->arrivalNotice());
        center->watch(QStringLiteral("9"), pay, [](std::optional<qint64>) {});
        // Order 9 is not polled until 5 s after its watch began, so the answer can still be
        // changed to pending here. The watch is thus alive when the period ends.
        pay->status = [](const QString &) { return OrderState::pending; };
        QVERIFY(center->isWatching(QStringLiteral("9")));
        QSignalSpy tokens(center.get(), &BalanceCenter::tokensChanged);
        QSignalSpy loaded(center.get(), &BalanceCenter::loadedChanged);
        // Taken before the period ends, to show at the end that the next user's refresh did not
        // ask the first user's service.
        const int firstUserReads = pay->balanceCalls;

        SessionPeriod::advance();
        QCOMPARE(center->tokens(), std::optional<qint64>());
        QVERIFY(!center->loaded());
        QCOMPARE(tokens.count(), 1);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!center->arrivalNotice());
        QCOMPARE(center->lastSpendReason(), QString());
        QVERIFY(!center->hasService());
        QCOMPARE(center->watchCount(), 0);
        const int polls = pay->statusCalls.size();
        // Long enough for two polls of order 9, had its watch survived.
        clock->advance(10000);
        settle();
        QCOMPARE(pay->statusCalls.size(), polls);

        // The next user's service is taken; their read fails.
        auto next = std::make_shared<FakePayService>(clock.get());
        next->balanceValue.reset();
        center->provideService(next);
        QCOMPARE(center->service(), std::static_pointer_cast<PayService>(next));
        QCOMPARE(await(center->refresh()), std::optional<qint64>());
        QCOMPARE(center->tokens(), std::optional<qint64>());
        // The failed read counts as an attempt for the new user, yet it does not bring back the
        // first user's balance.
        QVERIFY(center->loaded());
        QCOMPARE(pay->balanceCalls, firstUserReads);
        // A centre that goes before the period ends leaves nothing behind.
        center.reset();
        SessionPeriod::advance();
    }

    void refreshInFlightWhenTheCenterGoes()
    {
        center->provideService(pay);
        pay->balanceDelayMs = 5000;
        auto read = center->refresh();
        center.reset();
        // The clock is not moved: cancellation alone wakes the sleeping request, well before its 5
        // s are over.
        settle();
        QCOMPARE(await(std::move(read)), std::optional<qint64>());
        QCOMPARE(pay->cancelledCalls, 1); // the request went with the centre
    }

    // Here the take-back comes while a status request is waiting, not between two polls. The
    // answer due at 6 s would be paid, so the request itself has to be cancelled to prevent a
    // notice.
    void takenBackWatchDropsItsRequestInFlight()
    {
        pay->statusDelayMs = 1000;
        pay->status = [](const QString &) { return OrderState::paid; };
        int arrivals = 0;
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64>) { ++arrivals; });
        clock->advance(5000); // the status request is out
        QCOMPARE(pay->statusCalls.size(), 1);
        center->takeBackWatch(QStringLiteral("9"));
        clock->advance(1000);
        settle();
        QCOMPARE(arrivals, 0);
        QCOMPARE(pay->cancelledCalls, 1);
        QVERIFY(!center->arrivalNotice());
        // No balance read followed, since that comes only after a paid answer.
        QCOMPARE(pay->balanceCalls, 0);
    }

    void watchOfAnEndedSignInPeriodEndsSilently()
    {
        pay->status = [](const QString &) { return OrderState::paid; };
        int arrivals = 0;
        center->watch(QStringLiteral("9"), pay, [&](std::optional<qint64>) { ++arrivals; });
        SessionPeriod::advance();
        clock->advance(10000);
        QCOMPARE(arrivals, 0);
        QCOMPARE(pay->statusCalls.size(), 0);
        QVERIFY(!center->isWatching(QStringLiteral("9")));
        QVERIFY(!center->arrivalNotice());
    }

    // The probe goes while its read and its timeout are both pending. By 5 s each of them has come
    // due, and no spawned task may be left that could still reach the destroyed probe.
    void probeDestroyedWhileReading()
    {
        center->provideService(pay);
        pay->balanceDelayMs = 5000;
        auto probe = std::make_unique<LiveBalanceProbe>(*center, clock.get());
        probe->start();
        probe.reset();
        clock->advance(5000);
        settle();
        QCOMPARE(liveSpawnedTasks(), 0);
    }

    // Live probe

    void probeReadWithinTimeoutIsFresh()
    {
        LiveBalanceProbe probe(*center, clock.get());
        probe.cached = [] { return std::optional<qint64>(10); };
        probe.fetch = [this] { return answerAfter(clock.get(), 1000, 700); };
        probe.start();
        QCOMPARE(probe.phase(), Phase::checking());
        clock->advance(1000);
        QCOMPARE(probe.phase(), Phase::fresh(700));
        // This passes the 3 s mark. A timeout that comes after the answer must not turn a fresh
        // phase stale.
        clock->advance(5000);
        QCOMPARE(probe.phase(), Phase::fresh(700));
    }

    // Uses the probe's own sources: the centre's balance as the cached value and a read through
    // the centre, which is why 900 also appears in tokens(). The timeout falls at exactly 3,000
    // ms, and a read that answers later, at 5 s, still makes the phase fresh.
    void probeGoesStaleAfterThreeSecondsThenFresh()
    {
        center->provideService(pay);
        center->setTokens(250);
        pay->balanceValue = 900;
        pay->balanceDelayMs = 5000;
        LiveBalanceProbe probe(*center, clock.get());
        QSignalSpy changes(&probe, &LiveBalanceProbe::phaseChanged);
        probe.start();
        QCOMPARE(probe.phase(), Phase::checking());
        center->setTokens(260); // later changes do not alter the stale value
        clock->advance(2999);
        QCOMPARE(probe.phase(), Phase::checking());
        clock->advance(1);
        QCOMPARE(probe.phase(), Phase::stale(250));
        clock->advance(2000);
        QCOMPARE(probe.phase(), Phase::fresh(900));
        QCOMPARE(center->tokens(), std::optional<qint64>(900));
        // One change to stale and one to fresh. start() adds none, since the phase was already
        // checking.
        QCOMPARE(changes.count(), 2);
    }

    void probeFailedReadIsStaleWithTheCachedValue_data()
    {
        QTest::addColumn<std::optional<qint64>>("cached");
        QTest::newRow("known") << std::optional<qint64>(333);
        QTest::newRow("unknown") << std::optional<qint64>();
    }

    void probeFailedReadIsStaleWithTheCachedValue()
    {
        QFETCH(std::optional<qint64>, cached);
        center->provideService(pay);
        center->setTokens(cached);
        pay->balanceValue.reset();
        LiveBalanceProbe probe(*center, clock.get());
        probe.start();
        // The read fails without any delay, so the phase turns stale at once and does not wait for
        // the 3 s timeout; the advance below shows that the timeout then changes nothing.
        settle();
        QCOMPARE(probe.phase(), Phase::stale(cached));
        clock->advance(5000);
        QCOMPARE(probe.phase(), Phase::stale(cached));
    }

    void probeCancelFreezesThePhase()
    {
        LiveBalanceProbe probe(*center, clock.get());
        probe.fetch = [this] { return answerAfter(clock.get(), 5000, 1); };
        probe.start();
        probe.cancel();
        // Passes both the 3 s timeout and the answer at 5 s; neither may move a cancelled probe.
        clock->advance(10000);
        QCOMPARE(probe.phase(), Phase::checking());
    }

    void probeRestartReturnsToChecking()
    {
        LiveBalanceProbe probe(*center, clock.get());
        probe.fetch = [this] { return answerAfter(clock.get(), 100, 5); };
        probe.start();
        clock->advance(100);
        QCOMPARE(probe.phase(), Phase::fresh(5));
        // A finished probe can be started again. The earlier figure is withdrawn until the new
        // read answers, so the phase does not pass as fresh meanwhile.
        probe.start();
        QCOMPARE(probe.phase(), Phase::checking());
        clock->advance(100);
        QCOMPARE(probe.phase(), Phase::fresh(5));
    }

    // Equality takes in both the kind and the value, and two unknown values count as equal.
    // QCOMPARE on phases rests on this.
    void phaseEquality()
    {
        QVERIFY(Phase::stale(std::nullopt) == Phase::stale(std::nullopt));
        QVERIFY(Phase::stale(1) != Phase::stale(std::nullopt));
        QVERIFY(Phase::fresh(1) != Phase::stale(1));
        QVERIFY(Phase::checking() == Phase::checking());
    }

    // Texts

    void captions_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<QString>("text");
        // A cost of 0 leaves the second half out. With a cost, a balance equal to it counts as
        // enough: 1000 - 1000 leaves 0, while 500 against 1000 is 500 short.
        QTest::newRow("no cost") << Phase::fresh(1000) << qint64(0) << "当前余额 1,000 词元";
        QTest::newRow("exactly enough") << Phase::fresh(1000) << qint64(1000) << "当前余额 1,000 词元，扣完还剩 0";
        QTest::newRow("short") << Phase::fresh(500) << qint64(1000) << "当前余额 500 词元，还差 500";
        QTest::newRow("checking") << Phase::checking() << qint64(10) << "正在核对实时余额…";
        // Stale captions add the hint to check again. With no known balance there is nothing to
        // subtract the cost from, so no remainder is shown.
        QTest::newRow("stale unknown") << Phase::stale(std::nullopt) << qint64(10)
                                       << "余额还没读到 · 余额可能不是最新 · 点击重查";
        QTest::newRow("stale known") << Phase::stale(1234567) << qint64(67)
                                     << "当前余额 1,234,567 词元，扣完还剩 1,234,500 · 余额可能不是最新 · 点击重查";
    }

    void captions()
    {
        QFETCH(Phase, phase);
        QFETCH(qint64, cost);
        QFETCH(QString, text);
        QCOMPARE(probeStatusCaption(phase, cost), text);
    }

    void tokenAmountsGroupWithCommasWhateverTheLocale()
    {
        const QLocale previous;
        // German groups digits with dots, so a formatter that followed the default locale would
        // give 1.000.000. The default is process-wide and is put back at the end for the tests
        // that follow.
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(formatTokenAmount(1000000), QStringLiteral("1,000,000"));
        QCOMPARE(formatTokenAmount(-12345), QStringLiteral("-12,345"));
        QCOMPARE(formatTokenAmount(999), QStringLiteral("999"));
        QLocale::setDefault(previous);
    }
};

// The class is declared in a source file, so its generated meta-object code has to be included
// below it.
TESSARAN_TEST_MAIN(TestBalanceCenter)
#include "tst_balancecenter.moc"
