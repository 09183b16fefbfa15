/*
 * Drives DashboardStore through whole refresh runs and checks what it publishes, in which order,
 * and how many reads it sends. One group of tests uses FakeSources on a FakeClock: a read finishes
 * only when the clock is advanced, so a test can stop a run halfway. The loopback group puts the
 * real HTTP services in front of a local server and checks the requests that arrive there. In the
 * first group init() builds clock, sources and store anew for each test, settle() steps time until
 * the run ends, and cleanup() takes them down in reverse.
 */
#include "DashboardLoopback.h"
#include "client/APIError.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/PayService.h"
#include "dashboard/DashboardSources.h"
#include "dashboard/DashboardStore.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "videoservice/HTTPVideoService.h"

#include <QSignalSpy>
#include <QTimer>
#include <QTest>

namespace {

// Scripted reads on a fake clock: each waits `delayMs` of the clock, counts
// itself while outstanding, and answers from what the test holds.
class FakeSources final : public DashboardSources
{
public:
    // The clock is borrowed and must outlive this object and its waiting reads.
    explicit FakeSources(FakeClock *clock)
        : m_clock(clock)
    {
    }

    // Equal to the step settle() uses, so one step is enough to finish all reads that are waiting
    // at that moment.
    qint64 delayMs = 10;
    // Pages up to these numbers are full and later ones are empty, which is how a list ends here.
    // Pages start at 1, so the 0 of failBillPage fails none.
    int taskPages = 1;
    int billPages = 1;
    int copyPages = 1;
    int failBillPage = 0;
    bool failAvatars = false;
    QSet<quint64> failPrefs;
    QHash<quint64, quint64> prefsAvatar; // default 9
    QList<BillItem> billsToday;

    // Counts all reads in progress and keeps the highest value seen. The settings reads have a
    // second pair of counters because their limit is separate from that of the pages.
    int outstanding = 0;
    int peak = 0;
    int prefsOutstanding = 0;
    int prefsPeak = 0;
    QMap<QString, int> calls;
    QList<int> taskPagesAsked;
    QList<quint64> defaultAsked;

    int totalCalls() const
    {
        int n = 0;
        for (int c : calls)
            n += c;
        return n;
    }

    // Only the first item of a page is active, so the store's active count equals the number of
    // pages it read. Ids are page × 1000 + i, unique as long as a page has at most 1,000 items. No
    // total is announced.
    QCoro::Task<CountedPage<TaskListItem>> tasks(int page, int size, CancelToken cancel) override
    {
        // Noted before the wait, so the list shows the order in which pages were asked for and not
        // the order of the answers.
        taskPagesAsked.append(page);
        co_await wait(QStringLiteral("tasks"), cancel);
        QList<TaskListItem> list;
        if (page <= taskPages) {
            for (int i = 0; i < size; ++i) {
                TaskListItem t;
                t.taskId = QString::number(page * 1000 + i);
                t.status = i == 0 ? QStringLiteral("generating") : QStringLiteral("settled");
                list.append(t);
            }
        }
        co_return CountedPage<TaskListItem>{list, std::nullopt};
    }

    QCoro::Task<CountedPage<BillItem>> bills(int page, int size, CancelToken cancel) override
    {
        co_await wait(QStringLiteral("bills"), cancel);
        // The failure comes after the wait, like a server's answer, when the other pages of the
        // same wave are already on their way.
        if (page == failBillPage)
            throw APIError::http(500);
        QList<BillItem> list;
        if (page == 1)
            list = billsToday;
        // Pads the page to the full size with default-made bills, which add nothing to the sums.
        // Without the padding a page with two bills would be short and would end the paging.
        while (page <= billPages && list.size() < size)
            list.append(BillItem());
        co_return CountedPage<BillItem>{list, std::nullopt};
    }

    QCoro::Task<CountedPage<HistoryRow>> copies(int page, int size, CancelToken cancel) override
    {
        co_await wait(QStringLiteral("copies"), cancel);
        QList<HistoryRow> list;
        if (page <= copyPages) {
            for (int i = 0; i < size; ++i) {
                HistoryRow row;
                // The rows fall to four accounts, ids 0 to 3, and none is confirmed, so every row
                // on a page is pending.
                row.tpaId = quint64(i % 4);
                list.append(row);
            }
        }
        co_return CountedPage<HistoryRow>{list, std::nullopt};
    }

    QCoro::Task<QList<RefItem>> references(CancelToken cancel) override
    {
        co_await wait(QStringLiteral("references"), cancel);
        co_return QList<RefItem>();
    }

    QCoro::Task<QList<AvatarItem>> avatars(CancelToken cancel) override
    {
        co_await wait(QStringLiteral("avatars"), cancel);
        if (failAvatars)
            throw APIError::http(500);
        // The one avatar that exists is ready. It matches the default of 9 in genPrefs, so an
        // account is fine unless a test changes something.
        AvatarItem ready;
        ready.id = 9;
        ready.status = 4;
        co_return QList<AvatarItem>{ready};
    }

    QCoro::Task<GenPrefs> genPrefs(quint64 tpaId, CancelToken cancel) override
    {
        ++prefsOutstanding;
        prefsPeak = std::max(prefsPeak, prefsOutstanding);
        // A cancelled wait throws, and the counter has to come down on that path too. The
        // exception is passed on so that the store still sees the cancellation.
        try {
            co_await wait(QStringLiteral("genPrefs"), cancel);
        } catch (...) {
            --prefsOutstanding;
            throw;
        }
        --prefsOutstanding;
        if (failPrefs.contains(tpaId))
            throw APIError::http(500);
        GenPrefs prefs;
        prefs.avatarId = prefsAvatar.value(tpaId, 9);
        prefs.refMode = QStringLiteral("video");
        co_return prefs;
    }

    QCoro::Task<quint64> defaultAvatar(quint64 tpaId, CancelToken cancel) override
    {
        // Records who asked and then fails each time. Accounts that name avatar 0 therefore end
        // without a usable default.
        defaultAsked.append(tpaId);
        co_await wait(QStringLiteral("defaultAvatar"), cancel);
        throw APIError::http(500);
    }

private:
    // The text is taken by value because the coroutine goes on after the caller's temporary is
    // gone; the frame has to own its copy.
    QCoro::Task<void> wait(QString what, CancelToken cancel)
    {
        // Counted before the sleep, so a read that is cancelled later still shows as having been
        // started.
        calls[what] += 1;
        ++outstanding;
        peak = std::max(peak, outstanding);
        const bool slept = co_await sleepFor(delayMs, cancel, m_clock);
        // Lowered before the check for cancellation, so both ways out leave the counter balanced.
        // The token is checked as well as the sleep's result, since it may be cancelled just as
        // the sleep ends.
        --outstanding;
        if (!slept || cancel.isCancelled())
            throw APIError::cancelled();
    }

    FakeClock *m_clock;
};

// personaMode 1 keeps the account clear of the persona rule, so a stuck row in these tests has to
// come from the avatar, the settings or the subscription.
TPAccount account(quint64 id, const QString &nickname = QStringLiteral("号"))
{
    TPAccount a;
    a.id = id;
    a.nickname = nickname;
    a.personaMode = 1;
    return a;
}

// A subscription's spending of tokens at a moment.
BillItem subscriptionBill(qint64 tokens, const QDateTime &at)
{
    BillItem bill;
    bill.type = 2;
    bill.orderType = 1;
    bill.tokenAmount = tokens;
    bill.createdAt = at;
    return bill;
}

// Ids run from 1 to count without gaps. The loopback tests rely on this when they count odd and
// even accounts.
QList<TPAccount> accounts(int count)
{
    QList<TPAccount> list;
    for (int i = 1; i <= count; ++i)
        list.append(account(quint64(i)));
    return list;
}

} // namespace

class TestDashboardStore : public QObject
{
    Q_OBJECT

private:
    // The store uses the sources and the sources use the clock. Declared in this order they are
    // destroyed in reverse, as cleanup() also does by hand.
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakeSources> sources;
    std::unique_ptr<DashboardStore> store;
    DashboardInputs inputs;
    int inputReads = 0;

    void makeStore()
    {
        store = std::make_unique<DashboardStore>(sources, clock.get());
        store->setTimeZone(QTimeZone(8 * 3600));
        // The store calls this whenever it needs its inputs, and the lambda reads the members at
        // that moment. A test can therefore change inputs in the middle of a run and tell from
        // inputReads how often they were read.
        store->setInputsSource([this]() {
            ++inputReads;
            DashboardInputs copy = inputs;
            copy.now = clock->now();
            return copy;
        });
    }

    // Lets the clock run until the store is idle.
    void settle()
    {
        // Each step ends the current waits and then lets the resumed coroutines send their next
        // reads. The longest run has 200 pages in waves of 6, about 34 steps, so the limit of 2000
        // only matters when a run hangs.
        for (int i = 0; i < 2000 && store && (store->inFlight() || store->loading()); ++i) {
            clock->advance(10);
            QCoreApplication::processEvents();
        }
        // One more pass after the loop delivers what the store queued on the event loop when it
        // finished.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        // The same zone as in makeStore(), so 10:00 is in the middle of the store's day, and a
        // bill stamped with the clock's time counts as today's.
        clock->setNow(QDateTime(QDate(2026, 3, 5), QTime(10, 0), QTimeZone(8 * 3600)));
        sources = std::make_shared<FakeSources>(clock.get());
        inputs = DashboardInputs();
        inputReads = 0;
        makeStore();
    }

    void cleanup()
    {
        // The store goes first, and the pass through the event loop gives its cancelled reads a
        // chance to unwind while sources and clock still exist. The clock goes last because the
        // sources hold a bare pointer to it.
        store.reset();
        QCoreApplication::processEvents();
        sources.reset();
        clock.reset();
    }

    void runPublishesEverythingAtTheEndInOrder()
    {
        const BillItem spent = subscriptionBill(500, clock->now());
        // Copies the spending and changes only the order type and the amount, so the two bills
        // differ in nothing else.
        BillItem refund = spent;
        refund.orderType = 99;
        refund.tokenAmount = 200;
        sources->billsToday = {spent, refund};
        inputs.accounts = accounts(3);
        QStringList order;
        const auto record = [&](const char *name) { return [&order, name]() { order.append(QString::fromLatin1(name)); }; };
        connect(store.get(), &DashboardStore::todaySpentTokensChanged, this, record("spent"));
        connect(store.get(), &DashboardStore::todayGrossSpentTokensChanged, this, record("gross"));
        connect(store.get(), &DashboardStore::todayRefundedTokensChanged, this, record("refunded"));
        connect(store.get(), &DashboardStore::copyPendingCountChanged, this, record("copies"));
        connect(store.get(), &DashboardStore::videoActiveCountChanged, this, record("videos"));
        connect(store.get(), &DashboardStore::snapshotChanged, this, record("snapshot"));
        connect(store.get(), &DashboardStore::loadedChanged, this, record("loaded"));
        connect(store.get(), &DashboardStore::loadingChanged, this, record("loading"));
        store->requestRefresh();
        QVERIFY(store->loading());
        // Loading is announced inside requestRefresh() itself, before any read has answered.
        QCOMPARE(order, QStringList{u"loading"_qs});
        settle();
        // The figures come first, then the snapshot, then loaded, and loading ends last. A
        // listener on the snapshot thus finds the new counts already in place, and one that waits
        // for loading to end finds everything published.
        QCOMPARE(order, (QStringList{u"loading"_qs, u"spent"_qs, u"gross"_qs, u"refunded"_qs, u"copies"_qs, u"videos"_qs,
                                     u"snapshot"_qs, u"loaded"_qs, u"loading"_qs}));
        QCOMPARE(store->todaySpentTokens(), 300);
        QCOMPARE(store->todayGrossSpentTokens(), 500);
        QCOMPARE(store->todayRefundedTokens(), 200);
        QCOMPARE(store->videoActiveCount(), 1);
        // One full page of 100 copies, all unconfirmed.
        QCOMPARE(store->copyPendingCount(), 100);
        QCOMPARE(store->snapshot().accountsText, u"3 个账号"_qs);
        QVERIFY(store->loaded());
        QVERIFY(!store->inFlight());
    }

    // Inputs without a time (the window gone): today is the clock's day,
    // not the machine's.
    void runWithoutInputTimeCountsTheClocksDay()
    {
        // The second bill is exactly one day older and must be left out of both figures, so 500 is
        // the result and not 570.
        sources->billsToday = {subscriptionBill(500, clock->now()), subscriptionBill(70, clock->now().addDays(-1))};
        store->setInputsSource([this]() {
            ++inputReads;
            return DashboardInputs();
        });
        store->requestRefresh();
        settle();
        QCOMPARE(inputReads, 1);
        QCOMPARE(store->todayGrossSpentTokens(), 500);
        QCOMPARE(store->todaySpentTokens(), 500);
    }

    void pagesAreCappedAndRequestsBounded()
    {
        // More pages than the store may ask for, so only its own cap of 200 can end these reads.
        sources->taskPages = 300;
        sources->billPages = 300;
        sources->copyPages = 300;
        inputs.accounts = accounts(25);
        sources->prefsAvatar = {{4, 0}, {7, 0}};
        store->requestRefresh();
        settle();
        QList<int> expected;
        for (int page = 1; page <= 200; ++page)
            expected.append(page);
        // The order is exact although pages are read in waves. As 200 = 33 × 6 + 2, the last wave
        // has to be cut to two pages instead of running on to 204.
        QCOMPARE(sources->taskPagesAsked, expected);
        QCOMPARE(sources->calls.value(u"bills"_qs), 200);
        QCOMPARE(sources->calls.value(u"copies"_qs), 200);
        // 3 × 6 pages and the two single reads at most.
        QCOMPARE(sources->peak, 20);
        // The 25 accounts are read at most 10 at a time, and each of them is still asked exactly
        // once.
        QCOMPARE(sources->prefsPeak, 10);
        QCOMPARE(sources->calls.value(u"genPrefs"_qs), 25);
        // The account default only for settings naming avatar 0.
        QCOMPARE(sources->defaultAsked, (QList<quint64>{4, 7}));
        // One active task per page and 200 pages.
        QCOMPARE(store->videoActiveCount(), 200);
    }

    void shortPageStopsAfterItsWave()
    {
        sources->taskPages = 1;
        store->requestRefresh();
        settle();
        // Page 2 is already empty, but the first wave of six was sent before that was known. The
        // short page stops the second wave, not the rest of the first.
        QCOMPARE(sources->taskPagesAsked, (QList<int>{1, 2, 3, 4, 5, 6}));
    }

    void failedBillPageDropsOnlyTheFigures()
    {
        sources->billPages = 10;
        // One lost page makes the sums wrong by an unknown amount, so all three figures are left
        // without a value instead of showing part of the day.
        sources->failBillPage = 2;
        store->requestRefresh();
        settle();
        QVERIFY(!store->todaySpentTokens());
        QVERIFY(!store->todayGrossSpentTokens());
        QVERIFY(!store->todayRefundedTokens());
        QCOMPARE(store->snapshot().settle.text, u"今日对账:拉取失败,请重试"_qs);
        QCOMPARE(store->snapshot().videoCard.number, u"1"_qs);
        // A part that failed is told in its own card text. The run as a whole succeeded, so no
        // error is raised for it.
        QVERIFY(!store->errorMsg());
    }

    void failedAvatarsAskNoAccount()
    {
        sources->failAvatars = true;
        inputs.accounts = accounts(4);
        store->requestRefresh();
        settle();
        // Settings are only useful together with the avatar statuses. When those failed, the store
        // spares itself one request for each of the 4 accounts.
        QCOMPARE(sources->calls.value(u"genPrefs"_qs), 0);
        // Without facts no account is stuck for its digital human.
        QVERIFY(store->snapshot().stuck.isEmpty());
    }

    void factsOfFailedAndDefaultAvatars()
    {
        inputs.accounts = accounts(3);
        sources->failPrefs = {2};
        sources->prefsAvatar = {{3, 0}};
        const auto avatars = std::optional<DashboardStore::AvatarStatusMap>(DashboardStore::AvatarStatusMap{{9, 4}});
        // Calls the loader directly, without a store. Only avatar 9 has a known status here, and
        // settle() cannot be used because there is no store to watch.
        auto load = DashboardStore::loadAccountFacts(sources, inputs.accounts, avatars, 10, CancelToken());
        // The ticks die with this test: none may step a later test's clock.
        QObject ticks;
        // The timers step the clock while awaitTask() waits. Account 3 needs two waits in a row,
        // its settings and then its default avatar, so 20 ticks of 10 ms leave plenty of room.
        for (int i = 0; i < 20; ++i)
            QTimer::singleShot(i, &ticks, [this]() { clock->advance(10); });
        const DashboardStore::FactsMap facts = awaitTask(std::move(load));
        // The two failures end differently. Failed settings drop the account from the map, since
        // nothing is known about it, while a failed default keeps the entry with the settings that
        // were read.
        QCOMPARE(facts.size(), 2);
        QCOMPARE(facts.value(1), (DashboardAccountFacts{9, 4, u"video"_qs}));
        // Avatar 0 and a failed default: avatar 0, no status.
        QCOMPARE(facts.value(3), (DashboardAccountFacts{0, std::nullopt, u"video"_qs}));
        QVERIFY(!facts.contains(2));
    }

    void emptyAccountsAskNothing()
    {
        store->requestRefresh();
        settle();
        QCOMPARE(sources->calls.value(u"genPrefs"_qs), 0);
        // With no accounts the run still completes and counts as loaded; having nothing to ask is
        // not a failure.
        QVERIFY(store->loaded());
    }

    void spendDuringRunRerunsOnceWithNewInputs()
    {
        inputs.accounts = accounts(1);
        // The run reads its inputs and waits on its first reads at once.
        store->requestRefresh();
        QVERIFY(store->inFlight());
        QCOMPARE(inputReads, 1);
        // Three more requests while it runs; the accounts change meanwhile.
        inputs.accounts = accounts(5);
        // Requests during a run are merged into a single pending one, however many arrive.
        store->requestRefresh();
        store->requestRefresh();
        store->requestRefresh();
        QVERIFY(store->pendingRerun());
        settle();
        // One read of the inputs per run: the first run saw 1 account, the rerun sees 5. The
        // references are read once in each run, so their count of 2 confirms that there was no
        // third.
        QCOMPARE(inputReads, 2);
        QCOMPARE(sources->calls.value(u"references"_qs), 2);
        QCOMPARE(store->snapshot().accountsText, u"5 个账号"_qs);
        QVERIFY(!store->inFlight());
        QVERIFY(!store->pendingRerun());
        QVERIFY(!store->errorMsg());
        QCOMPARE(store->snapshot().reviewCard.caption.contains(u"拉取失败"_qs), false);
    }

    void signOutMidRunPublishesNothing()
    {
        inputs.accounts = accounts(2);
        QSignalSpy snapshots(store.get(), &DashboardStore::snapshotChanged);
        QSignalSpy loaded(store.get(), &DashboardStore::loadedChanged);
        // The second call leaves a rerun pending, so cancel() has to drop both the run in progress
        // and the one that would follow.
        store->requestRefresh();
        store->requestRefresh();
        QCoreApplication::processEvents();
        store->cancel();
        settle();
        QCOMPARE(snapshots.count(), 0);
        QCOMPARE(loaded.count(), 0);
        // Nothing of the cancelled run may show. The snapshot still equals the placeholder, so the
        // next user cannot see figures of the one who signed out.
        QCOMPARE(store->snapshot(), DashboardSnapshot::placeholder());
        QVERIFY(!store->todaySpentTokens());
        QVERIFY(!store->inFlight());
        QVERIFY(!store->loading());
        // No rerun after a sign-out.
        QCOMPARE(inputReads, 1);
    }

    void laterAccountsAndStatusesRebuildWithoutRequests()
    {
        TPAccount pending = account(1, u"甲"_qs);
        inputs.accounts = {pending};
        store->requestRefresh();
        settle();
        // With avatar 9 ready and a reference mode set, the account trips no rule at first. The
        // row found later must come from the changed status.
        QVERIFY(store->snapshot().stuck.isEmpty());
        const int calls = sources->totalCalls();
        QSignalSpy snapshots(store.get(), &DashboardStore::snapshotChanged);
        // An expired subscription and a new account (no facts yet).
        SubscriptionStatus ended;
        ended.status = 2;
        ended.expiresAt = u"2026-01-01"_qs;
        inputs.statuses = {{1, ended}};
        TPAccount fresh = account(2, u"乙"_qs);
        inputs.accounts = {pending, fresh};
        // The two calls come before the event loop runs and are merged into one rebuild, hence a
        // single snapshot signal.
        store->inputsChanged();
        store->inputsChanged();
        QCoreApplication::processEvents();
        QCOMPARE(snapshots.count(), 1);
        QCOMPARE(sources->totalCalls(), calls);
        QCOMPARE(store->snapshot().accountsText, u"2 个账号"_qs);
        // Only the first account is stuck. The second has no facts because nothing was requested
        // for it, and unknown facts give no row.
        QCOMPARE(store->snapshot().stuck.size(), 1);
        QCOMPARE(store->snapshot().stuck.first().kind, DashboardSnapshot::StuckKind::subscription);
    }

    void changeDuringRunRebuildsAfterIt()
    {
        inputs.accounts = accounts(1);
        store->requestRefresh();
        QCoreApplication::processEvents();
        inputs.accounts = accounts(4);
        store->inputsChanged();
        settle();
        QCOMPARE(store->snapshot().accountsText, u"4 个账号"_qs);
        // One read for the run and one for the rebuild after it. The change is remembered during
        // the run instead of being lost.
        QCOMPARE(inputReads, 2);
    }

    void destroyedMidFacts()
    {
        inputs.accounts = accounts(30);
        store->requestRefresh();
        // Steps the clock until the first settings reads are out; they start only after the
        // avatars have answered. The limit of 50 keeps the loop from running forever.
        for (int i = 0; i < 50 && sources->calls.value(u"genPrefs"_qs) == 0; ++i) {
            clock->advance(10);
            QCoreApplication::processEvents();
        }
        QVERIFY(sources->prefsOutstanding > 0);
        // Destroyed while 10 of the 30 accounts are being read. The further steps let those waits
        // end, and the count must stay at 10: no reply may start the next account.
        store.reset();
        for (int i = 0; i < 20; ++i) {
            clock->advance(10);
            QCoreApplication::processEvents();
        }
        QCOMPARE(sources->calls.value(u"genPrefs"_qs), 10);
    }

    void loopbackRun()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        DashboardLoopback::Backend backend;
        // More pages than the cap, so it is the store and not the server that ends the paging.
        backend.pages = 300;
        api.server.setHandler([&backend](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        auto video = std::make_shared<HTTPVideoService>(api.client);
        auto pay = std::make_shared<HTTPPayService>(api.client);
        auto copy = std::make_shared<HTTPCopywritingService>(api.client, &Clock::system());
        DashboardStore live(video, pay, copy, &Clock::system());
        DashboardInputs liveInputs;
        liveInputs.accounts = accounts(12);
        // The inputs are captured by value, so the store keeps a fixed set for the whole run.
        live.setInputsSource([liveInputs]() { return liveInputs; });
        live.requestRefresh();
        // These tests use the system clock and real sockets, so they have to poll for the result;
        // stepping a fake clock would not move the replies.
        QTRY_VERIFY_WITH_TIMEOUT(live.loaded(), 60000);
        const auto tasks = api.server.requestsTo(DashboardLoopback::kTasks);
        QCOMPARE(tasks.size(), 200);
        QSet<int> indexes;
        for (const auto &r : tasks) {
            QCOMPARE(DashboardLoopback::Backend::queryInt(r, u"size"_qs), 50);
            indexes.insert(DashboardLoopback::Backend::queryInt(r, u"index"_qs));
        }
        // 200 requests with 200 different indexes mean that no page was read twice, and the
        // highest index shows that none lies beyond the cap.
        QCOMPARE(indexes.size(), 200);
        QCOMPARE(*std::max_element(indexes.cbegin(), indexes.cend()), 200);
        const auto bills = api.server.requestsTo(DashboardLoopback::kBills);
        QCOMPARE(bills.size(), 200);
        QCOMPARE(DashboardLoopback::Backend::queryInt(bills.first(), u"size"_qs), 50);
        const auto copies = api.server.requestsTo(DashboardLoopback::kCopies);
        QCOMPARE(copies.size(), 200);
        // The copies are asked for with a JSON body instead of a query and use pages of 100, twice
        // the size of the other two lists. Account 0 is sent for all accounts together, as with
        // the references.
        QCOMPARE(copies.first().jsonBody().toObject().value(u"size"_qs).toInt(), 100);
        QCOMPARE(copies.first().jsonBody().toObject().value(u"tpa_id"_qs).toInt(), 0);
        const auto refs = api.server.requestsTo(DashboardLoopback::kRefs);
        QCOMPARE(refs.size(), 1);
        QCOMPARE(refs.first().rawQuery, QByteArray("tpa_id=0"));
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kAvatars).size(), 1);
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kPrefs).size(), 12);
        // Odd accounts name avatar 0: only they ask for their default.
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kDefault).size(), 6);
        // The API client spreads requests over several managers: the server
        // sees at most what the store has outstanding.
        QVERIFY(api.server.maxConcurrentOpen() <= 20);
        // All 50 tasks on each of the 200 pages are active here, unlike in FakeSources, so the
        // count is 200 × 50.
        QCOMPARE(live.videoActiveCount(), 10000);
        // Odd accounts use avatar 5 (not ready); even ones are ready.
        QCOMPARE(live.snapshot().stuck.size(), 6);
        QCOMPARE(live.snapshot().batches.size(), 2);
    }

    void loopbackPagesLongerThanAskedAreCut()
    {
        // A back-end answering 2,000 items to every page of 50 (or 100), for
        // 40 pages (then empty pages: the test bounds it).
        LoopbackAPI api(QStringLiteral("tok"));
        DashboardLoopback::Backend backend;
        backend.pages = 40;
        backend.itemsPerPage = 2000;
        api.server.setHandler([&backend](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        DashboardStore live(std::make_shared<HTTPVideoService>(api.client), std::make_shared<HTTPPayService>(api.client),
                            std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()), &Clock::system());
        live.requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(live.loaded(), 60000);
        // Kept as a number so that the log message can show what was read before the checks run.
        const int taskReads = int(api.server.requestsTo(DashboardLoopback::kTasks).size());
        qInfo("pages of 2,000 tasks to a page of 50: %d task requests, %d tasks kept", taskReads,
              live.videoActiveCount().value_or(-1));
        // The first window's pages, each cut to 50: no page beyond them.
        QCOMPARE(taskReads, DashboardStore::kPageWindow);
        // With 6 pages of 50 that is 300 tasks out of the 12,000 the first wave received. Cutting
        // each page keeps the memory used bounded by what was asked for.
        QCOMPARE(live.videoActiveCount(), DashboardStore::kPageWindow * DashboardStore::kTaskPageSize);
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kBills).size(), DashboardStore::kPageWindow);
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kCopies).size(), DashboardStore::kPageWindow);
    }

    // A paged read that ends before the total its back-end announced, for
    // whatever reason, is named in the snapshot with what it read; a
    // gateway answering page 1 for every index ends each read at its first
    // window instead of at the page cap.
    void loopbackReadsCutShort_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("itemsPerPage");
        QTest::addColumn<bool>("repeatsFirst");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("requests"); // of each paged read
        QTest::addColumn<QList<qint64>>("read"); // tasks, bills, copies; empty: no notice
        // An itemsPerPage of 0 lets the back-end serve the size it was asked for. Two pages of 50
        // give the 100 announced, so nothing is missing and no notice is due.
        QTest::newRow("whole") << 2 << 0 << false << qint64(100) << 6 << QList<qint64>();
        QTest::newRow("more announced than served")
            << 2 << 0 << false << qint64(1000) << 6 << QList<qint64>{100, 100, 200};
        // Six equal pages hold one page of different items. Repeats are dropped, which leaves 50,
        // 50 and 100, and a wave that brings nothing new after its first page ends the read.
        QTest::newRow("page 1 for every index")
            << 300 << 0 << true << qint64(1000) << 6 << QList<qint64>{50, 50, 100};
        // Six pages cut to the asked size give 6 × 50 = 300 tasks and bills and 6 × 100 = 600
        // copies.
        QTest::newRow("page size ignored") << 40 << 2000 << false << qint64(5000) << 6 << QList<qint64>{300, 300, 600};
        // Pages of 10 are shorter than asked, so the first wave is also the last: 6 × 10 = 60 in
        // each list, although 20 pages exist.
        QTest::newRow("pages shorter than asked") << 20 << 10 << false << qint64(5000) << 6 << QList<qint64>{60, 60, 60};
    }

    void loopbackReadsCutShort()
    {
        QFETCH(int, pages);
        QFETCH(int, itemsPerPage);
        QFETCH(bool, repeatsFirst);
        QFETCH(qint64, announced);
        QFETCH(int, requests);
        QFETCH(QList<qint64>, read);
        LoopbackAPI api(QStringLiteral("tok"));
        DashboardLoopback::Backend backend;
        backend.pages = pages;
        backend.itemsPerPage = itemsPerPage;
        backend.repeatsFirst = repeatsFirst;
        backend.announced = announced;
        api.server.setHandler([&backend](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        DashboardStore live(std::make_shared<HTTPVideoService>(api.client), std::make_shared<HTTPPayService>(api.client),
                            std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()), &Clock::system());
        live.requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(live.loaded(), 60000);
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kTasks).size(), requests);
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kBills).size(), requests);
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kCopies).size(), requests);
        if (read.isEmpty()) {
            QCOMPARE(live.snapshot().cutNotice, std::optional<QString>());
            return;
        }
        // The notice names the lists in this fixed order: tasks, bills, copies. The expected text
        // is built with cutNotice() itself, so this test checks the numbers and the order, while
        // cutNoticeText() checks the wording.
        const QList<DashboardStore::ReadCut> cuts{{QStringLiteral("视频任务"), read.at(0), announced},
                                                   {QStringLiteral("消费记录"), read.at(1), announced},
                                                   {QStringLiteral("文案"), read.at(2), announced}};
        QCOMPARE(live.snapshot().cutNotice, DashboardStore::cutNotice(cuts));
        // The counts cover what was read, each task once.
        QCOMPARE(live.videoActiveCount(), std::optional<int>(int(read.at(0))));
    }

    void cutNoticeText()
    {
        // No cut lists give no value, not an empty string, so the snapshot can tell that there is
        // nothing to show.
        QCOMPARE(DashboardStore::cutNotice({}), std::optional<QString>());
        QCOMPARE(DashboardStore::cutNotice({{QStringLiteral("消费记录"), 50, 120}}),
                 std::optional<QString>(QStringLiteral(
                     "有的列表没读全:消费记录只读到 50 / 120 条。首页和侧栏的计数、今日消耗只按读到的这些算。")));
        // Several lists are joined by an enumeration comma, and the counting word stands once,
        // after the last of them. The numbers are written without a thousands separator, unlike
        // those on the token card.
        QCOMPARE(DashboardStore::cutNotice({{QStringLiteral("视频任务"), 100, 150}, {QStringLiteral("文案"), 300, 1000}}),
                 std::optional<QString>(QStringLiteral("有的列表没读全:视频任务只读到 100 / 150 条、文案只读到 300 / 1000 "
                                                       "条。首页和侧栏的计数、今日消耗只按读到的这些算。")));
    }

    void pageLoopCapStaysWithinTheBound()
    {
        // Values outside the range are moved to the nearest end and not refused: 100000 becomes
        // the maximum and -3 becomes 0.
        store->setPageLoopCap(100000);
        QCOMPARE(store->pageLoopCap(), DashboardStore::kMaxPageLoopCap);
        store->setPageLoopCap(-3);
        QCOMPARE(store->pageLoopCap(), 0);
    }

    void loopbackFailedBillPage()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        DashboardLoopback::Backend backend;
        backend.pages = 3;
        // The middle one of three pages fails, so there are good bills on both sides of the gap,
        // and they still must not produce figures.
        backend.failBillPage = 2;
        api.server.setHandler([&backend](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        DashboardStore live(std::make_shared<HTTPVideoService>(api.client), std::make_shared<HTTPPayService>(api.client),
                            std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()), &Clock::system());
        live.requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(live.loaded(), 20000);
        QCOMPARE(live.snapshot().settle.text, u"今日对账:拉取失败,请重试"_qs);
        QVERIFY(!live.todaySpentTokens());
        // The tasks are read apart from the bills and are complete: 3 × 50.
        QCOMPARE(live.videoActiveCount(), 150);
    }

    void loopbackFailedAvatarsSkipFacts()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        DashboardLoopback::Backend backend;
        backend.failAvatars = true;
        api.server.setHandler([&backend](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        DashboardStore live(std::make_shared<HTTPVideoService>(api.client), std::make_shared<HTTPPayService>(api.client),
                            std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()), &Clock::system());
        DashboardInputs liveInputs;
        // Three accounts are needed here: with none, the counts of 0 below would hold even if the
        // store ignored the failed avatars.
        liveInputs.accounts = accounts(3);
        live.setInputsSource([liveInputs]() { return liveInputs; });
        live.requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(live.loaded(), 20000);
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kPrefs).size(), 0);
        // The default avatar is asked for only after an account's settings have been read, so
        // skipping the settings skips this request as well.
        QCOMPARE(api.server.requestsTo(DashboardLoopback::kDefault).size(), 0);
    }
};

TESSARAN_TEST_MAIN(TestDashboardStore)
#include "tst_dashboardstore.moc"
