/*
 * Drives a NotifyStore through a service whose calls stay pending until a test answers, fails or
 * cancels them, and through a clock that the tests advance by hand. The usual path is to start an
 * operation, let queued work run with Settle::runPending, pick the pending call by its method
 * name, answer it, settle again and check the store. When two requests overlap, the order of the
 * answers shows which one the store believes. init builds fresh objects for each test; cleanup
 * destroys the store and then requires that no call is still pending.
 */
#include "FakeNotificationService.h"
#include "client/Spawn.h"
#include "notifications/NotifyStore.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QSignalSpy>
#include <QTimeZone>

Q_DECLARE_METATYPE(NotifyFooter)

namespace {

// Passes the coroutine's result out through pointers, so a test can look at it without blocking on
// an answer it has yet to give. finished tells "returned false" apart from "still waiting". The
// store and both flags must outlive the coroutine.
QCoro::Task<void> recordLoadMoreIfNeeded(NotifyStore *store, qreal bottom, qreal viewport, bool *result,
                                         bool *finished)
{
    *result = co_await store->loadMoreIfNeeded(bottom, viewport);
    *finished = true;
}

} // namespace

// The notification store on a hand-answered service and a fake clock.
class TestNotifyStore : public QObject
{
    Q_OBJECT

private:
    // The store gets this as a raw pointer, so the clock has to be destroyed after the store.
    std::unique_ptr<FakeClock> clock;
    // Shared with the store, so calls can still be inspected after a test has destroyed the store.
    std::shared_ptr<FakeNotificationService> service;
    std::unique_ptr<NotifyStore> store;
    int bannerChecks = 0;
    // What the banner callback reports; a test sets it before opening the panel.
    bool bannerDenied = false;

    // The callback is a coroutine without a suspension point of its own, so its answer needs no
    // step from the test. It writes to this fixture, which outlives every store made here.
    void makeStore()
    {
        store = std::make_unique<NotifyStore>(service, clock.get(), [this]() -> QCoro::Task<bool> {
            ++bannerChecks;
            const bool denied = bannerDenied;
            co_return denied;
        });
    }

    // Opens the panel and answers its count and first page.
    void openWith(QList<NotificationItem> items, qint64 total)
    {
        store->open();
        Settle::runPending();
        // The count is answered with 3 whatever the items are. Tests built on this helper
        // therefore expect an unread count of 3 until something else changes it.
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 3);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), std::move(items), total);
        // The answers reach the store only when its waiting coroutines are resumed, so the state
        // is checked after this step.
        Settle::runPending();
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        service = std::make_shared<FakeNotificationService>();
        bannerChecks = 0;
        bannerDenied = false;
        makeStore();
    }

    void cleanup()
    {
        // The store goes first: destroying it cancels the calls it still waits for, and the
        // settling after it lets those coroutines finish. Checked any earlier, the pending count
        // could still include them.
        store.reset();
        Settle::runPending();
        QCOMPARE(service->pendingCount(), 0);
        service.reset();
        clock.reset();
    }

    void pollAsksAtOnceThenSixtySecondsAfterEachAnswer()
    {
        store->startPolling();
        // A second start while the loop runs must not add a loop; otherwise two requests would be
        // counted below.
        store->startPolling();
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("unreadCount")).size(), 1);
        // No value means the count is not known yet, which is different from a known 0.
        QCOMPARE(store->unread(), std::nullopt);
        // The next request waits for the answer.
        clock->advance(120000);
        // Twice the interval has passed with the first request unanswered, and still no second one
        // is sent.
        QCOMPARE(service->callsOf(QStringLiteral("unreadCount")).size(), 1);
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 2);
        Settle::runPending();
        QCOMPARE(store->unread(), std::optional<qint64>(2));
        // The 60 seconds run from the answer, not from the request: one millisecond short sends
        // nothing, and the last one sends request 2.
        clock->advance(59999);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("unreadCount")).size(), 1);
        clock->advance(1);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("unreadCount")).size(), 2);
        // A failure keeps the last count and the loop.
        FakeNotificationService::fail(service->pending(QStringLiteral("unreadCount")), APIError::http(500));
        Settle::runPending();
        QCOMPARE(store->unread(), std::optional<qint64>(2));
        clock->advance(60000);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("unreadCount")).size(), 3);
        // Cancelled: the loop ends at its next step and a new one may start.
        store->cancelPolling();
        // This holds right after cancelling, before the request still on its way has been
        // answered.
        QVERIFY(!store->isPolling());
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 9);
        Settle::runPending();
        clock->advance(120000);
        Settle::runPending();
        // 120 seconds would be enough for a further poll, so an unchanged 3 shows that the old
        // loop has ended.
        QCOMPARE(service->callsOf(QStringLiteral("unreadCount")).size(), 3);
        store->startPolling();
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("unreadCount")).size(), 4);
    }

    // The polling loop and the opening panel each ask for the count, so two requests overlap. The
    // later request is answered first with 5; the earlier one then brings 1, which is older
    // knowledge and must not replace it.
    void countStartedBeforeALaterCountIsDropped()
    {
        store->startPolling();
        Settle::runPending();
        const auto first = service->pending(QStringLiteral("unreadCount"));
        store->open();
        Settle::runPending();
        // Two count requests are open at this point, so the newer one is taken from the end of the
        // call list and compared with the first.
        const auto second = service->callsOf(QStringLiteral("unreadCount")).last();
        QVERIFY(first != second);
        FakeNotificationService::answerCount(second, 5);
        Settle::runPending();
        FakeNotificationService::answerCount(first, 1);
        Settle::runPending();
        QCOMPARE(store->unread(), std::optional<qint64>(5));
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {}, 0);
    }

    // The answer to a mark carries the new unread count and outranks any count asked for before it
    // arrived. Here 3 becomes 1 through the mark, and the poll's late 2 is ignored.
    void countStartedBeforeAMarkAnswerIsDropped()
    {
        openWith({sampleItem(1), sampleItem(2)}, 2);
        clock->advance(0);
        store->startPolling();
        Settle::runPending();
        // Kept as a handle so that it can be answered after the mark, although it was asked before
        // it.
        const auto count = service->pending(QStringLiteral("unreadCount"));
        QVERIFY(count);
        spawn(store->markRead(1), "test.markRead");
        Settle::runPending();
        FakeNotificationService::answerRead(service->pending(QStringLiteral("markRead")), 1, 1);
        Settle::runPending();
        QCOMPARE(store->unread(), std::optional<qint64>(1));
        // The loaded row is changed in place, without asking for the list again.
        QVERIFY(store->items().at(0).isRead);
        FakeNotificationService::answerCount(count, 2);
        Settle::runPending();
        QCOMPARE(store->unread(), std::optional<qint64>(1));
    }

    void countStartedBeforeAReadAllAnswerIsDropped()
    {
        openWith({sampleItem(1)}, 1);
        store->startPolling();
        Settle::runPending();
        const auto count = service->pending(QStringLiteral("unreadCount"));
        spawn(store->readAll(), "test.readAll");
        Settle::runPending();
        QCOMPARE(store->readAllState(), NotifyReadAllState::Running);
        // A second read-all while one runs sends nothing.
        spawn(store->readAll(), "test.readAll");
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("readAll")).size(), 1);
        FakeNotificationService::answerRead(service->pending(QStringLiteral("readAll")), 1, 0);
        Settle::runPending();
        QCOMPARE(store->unread(), std::optional<qint64>(0));
        QCOMPARE(store->readAllState(), NotifyReadAllState::Idle);
        // The reload shows the server's state.
        QCOMPARE(store->phase(), NotifyPhase::loading());
        // This count was asked for before the read-all was answered, so its 1 must not undo the 0,
        // even while the reload is running.
        FakeNotificationService::answerCount(count, 1);
        Settle::runPending();
        QCOMPARE(store->unread(), std::optional<qint64>(0));
        // The second argument makes the sample row a read one, so the read state checked below
        // comes from the reloaded page.
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {sampleItem(1, true)}, 1);
        Settle::runPending();
        QVERIFY(store->items().at(0).isRead);
    }

    void readAllFailureKeepsRowsAndCount()
    {
        openWith({sampleItem(1)}, 1);
        spawn(store->readAll(), "test.readAll");
        Settle::runPending();
        FakeNotificationService::fail(service->pending(QStringLiteral("readAll")), APIError::http(502));
        Settle::runPending();
        QCOMPARE(store->readAllState(), NotifyReadAllState::Failed);
        // The 3 given by openWith is still there: a failed read-all must not lower the count in
        // advance.
        QCOMPARE(store->unread(), std::optional<qint64>(3));
        QVERIFY(!store->items().at(0).isRead);
        // The next opening resets it.
        store->close();
        store->open();
        // Checked before any settling: open itself clears the failed state, without waiting for an
        // answer.
        QCOMPARE(store->readAllState(), NotifyReadAllState::Idle);
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 3);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {}, 0);
    }

    void openAsksCountBannerAndFirstPage()
    {
        bannerDenied = true;
        store->open();
        // The open state changes inside open, while the requests are looked up only after
        // settling.
        QVERIFY(store->isOpen());
        Settle::runPending();
        QCOMPARE(bannerChecks, 1);
        QVERIFY(store->bannerDenied());
        const auto list = service->pending(QStringLiteral("list"));
        // Pages are numbered from 1, and the default filter asks for read and unread rows alike.
        QCOMPARE(list->index, 1);
        QCOMPARE(list->size, 20);
        QVERIFY(!list->unreadOnly);
        QCOMPARE(store->phase(), NotifyPhase::loading());
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 4);
        FakeNotificationService::answerPage(list, {}, 0);
        Settle::runPending();
        // No rows with a total of 0 is the empty phase. No rows with a positive total counts as an
        // error instead, as firstPageFailures shows.
        QCOMPARE(store->phase(), NotifyPhase::empty());
        QCOMPARE(store->footer(), NotifyFooter::Hidden);
        QCOMPARE(store->emptyTitle(), QStringLiteral("还没有通知"));
        QVERIFY(store->emptyHint().has_value());
    }

    void reopeningShowsNoEarlierList()
    {
        openWith(sampleItems(1, 20), 45);
        store->close();
        // The panel made on opening finds the list of this opening (loading),
        // not the one before.
        QObject context;
        // Both start values differ from what is expected, so the test also fails if the signal is
        // never emitted.
        qsizetype itemsOnOpening = -1;
        NotifyPhase phaseOnOpening = NotifyPhase::content();
        NotifyStore *opened = store.get();
        // The slot writes to locals of this function. The context object ends the connection when
        // the function returns, before cleanup destroys the store.
        connect(opened, &NotifyStore::isOpenChanged, &context, [opened, &itemsOnOpening, &phaseOnOpening]() {
            itemsOnOpening = opened->items().size();
            phaseOnOpening = opened->phase();
        });
        store->open();
        // Checked without settling: the old 20 rows must be gone before isOpenChanged is emitted,
        // because a listener reads the list inside the signal.
        QCOMPARE(itemsOnOpening, 0);
        QCOMPARE(phaseOnOpening, NotifyPhase::loading());
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 3);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {}, 0);
        Settle::runPending();
    }

    void pagingToTheEnd()
    {
        openWith(sampleItems(1, 20), 45);
        QCOMPARE(store->phase(), NotifyPhase::content());
        QCOMPARE(store->footer(), NotifyFooter::Hidden);
        // Page 1 is loaded, so the next request will be for page 2.
        QCOMPARE(store->nextIndex(), 2);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        QCOMPARE(store->footer(), NotifyFooter::LoadingMore);
        // A second call while one runs sends nothing.
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // One list request from opening and one from the first loadMore; the repeated call has
        // added none.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 2);
        auto page = service->pending(QStringLiteral("list"));
        QCOMPARE(page->index, 2);
        FakeNotificationService::answerPage(page, sampleItems(21, 20), 45);
        Settle::runPending();
        QCOMPARE(store->items().size(), 40);
        QCOMPARE(store->footer(), NotifyFooter::Hidden);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        page = service->pending(QStringLiteral("list"));
        QCOMPARE(page->index, 3);
        // The last page is short: 20 + 20 + 5 = 45 rows, which matches the total and ends the
        // list.
        FakeNotificationService::answerPage(page, sampleItems(41, 5), 45);
        Settle::runPending();
        QCOMPARE(store->items().size(), 45);
        QCOMPARE(store->footer(), NotifyFooter::End);
        QVERIFY(store->reachedEnd());
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // After the end loadMore sends nothing, so the count stays at the three pages read.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 3);
    }

    void fullFirstPageWithMatchingTotalEndsAtOnce()
    {
        // A full page alone would leave room for more, but 20 rows of a total of 20 end the list
        // without a request for an empty page 2.
        openWith(sampleItems(1, 20), 20);
        QCOMPARE(store->footer(), NotifyFooter::End);
    }

    void duplicateRowsAreSkippedButCounted()
    {
        openWith(sampleItems(1, 20), 100);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // 20 rows, 5 of them already shown: a full page, so not the end.
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(16, 20), 100);
        Settle::runPending();
        // Rows 16 to 35 arrive on top of 1 to 20. The five known ids are skipped and 15 are added,
        // giving 35.
        QCOMPARE(store->items().size(), 35);
        QVERIFY(!store->reachedEnd());
        QCOMPARE(store->items().last().id, quint64(35));
    }

    // A back-end announcing 10^12 notifications: the list ends at a page
    // longer than asked (cut to 20 rows), at a page of rows already listed,
    // or at page maxPages.
    void pagingIsBounded_data()
    {
        // shape chooses how the service fills its pages, pages is the number of list requests
        // expected in all, and kept is the number of rows left in the store.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("kept");
        QTest::newRow("50 rows to a page of 20") << u"long"_qs << 1 << NotifyStore::pageSize;
        // Page 2 brings only ids that are already listed, so it is read but adds nothing: two
        // requests, one page of rows kept.
        QTest::newRow("page 1 for every index") << u"same"_qs << 2 << NotifyStore::pageSize;
        QTest::newRow("new rows on every page") << u"fresh"_qs << NotifyStore::maxPages
                                                << NotifyStore::maxPages * NotifyStore::pageSize;
    }

    void pagingIsBounded()
    {
        QFETCH(QString, shape);
        QFETCH(int, pages);
        QFETCH(int, kept);
        // Far beyond what the test can deliver, so the total never ends the list and one of the
        // store's own limits has to.
        const qint64 total = 1000000000000;
        const auto rows = [&shape](int index) {
            const int count = shape == u"long"_qs ? 50 : NotifyStore::pageSize;
            // Ids run on from page to page: with 20 rows, page 3 starts at 2 * 20 + 1 = 41. The
            // "same" shape starts at 1 for every index.
            return sampleItems(shape == u"same"_qs ? 1 : quint64(index - 1) * quint64(count) + 1, count);
        };
        // This already uses up page 1, which is why the loop below starts counting at 1.
        openWith(rows(1), total);
        // The test's back-end runs out after 300 pages.
        for (int asked = 1; !store->reachedEnd() && asked <= 300; ++asked) {
            // Each round asks for one page and answers it. The loop has its own upper limit, so a
            // store that never reports the end fails the checks instead of hanging the test.
            spawn(store->loadMore(), "test.loadMore");
            Settle::runPending();
            const auto page = service->pending(QStringLiteral("list"));
            FakeNotificationService::answerPage(page, page->index <= 300 ? rows(page->index) : QList<NotificationItem>(),
                                                total);
            Settle::runPending();
        }
        // Taken from the calls the service really received rather than from the loop counter.
        const int asked = int(service->callsOf(QStringLiteral("list")).size());
        qInfo("%s: %d pages read, %d notifications kept", qPrintable(shape), asked, int(store->items().size()));
        QCOMPARE(asked, pages);
        QCOMPARE(store->items().size(), kept);
        QVERIFY(store->reachedEnd());
        QCOMPARE(store->footer(), NotifyFooter::End);
    }

    // Rows appended at the end keep the list's revision (a reader looks at
    // the new rows alone); a page repeating ids, even within itself, adds
    // each id once. Any other change moves the revision on: the first page,
    // a reload, a row marked read, an answer dropped after a reload changes
    // nothing.
    void revisionStaysForAppendedRowsOnly()
    {
        // Read before opening, so that the first page can be shown to move the revision.
        const quint64 opened = store->itemsRevision();
        openWith(sampleItems(1, 20), 100);
        const quint64 first = store->itemsRevision();
        QVERIFY(first != opened);

        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // Ids 16 to 33 are 18 rows; with the two repeats below the page has the full 20. Only 21
        // to 33 are new, so 20 + 13 = 33 rows remain, the last with id 33.
        QList<NotificationItem> page = sampleItems(16, 18); // 16 to 20 already there
        page.append(sampleItem(33));
        page.append(sampleItem(21)); // twice in the same page
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), page, 100);
        Settle::runPending();
        // A reader that has handled the first 20 rows may go on from there, because none of them
        // has changed.
        QCOMPARE(store->itemsRevision(), first);
        QCOMPARE(store->items().size(), 33);
        QCOMPARE(store->items().last().id, quint64(33));

        spawn(store->markRead(3), "test.markRead");
        Settle::runPending();
        FakeNotificationService::answerRead(service->pending(QStringLiteral("markRead")), 3, 2);
        Settle::runPending();
        const quint64 marked = store->itemsRevision();
        // A row inside the known range has changed, so looking at appended rows alone would miss
        // it.
        QVERIFY(marked != first);
        QVERIFY(store->items().at(2).isRead);

        // A further page asked, then a reload: its late answer adds nothing.
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // Held on to because the reload sends another list request, and this one is to be answered
        // after that.
        const FakeNotificationService::CallPtr late = service->pending(QStringLiteral("list"));
        QVERIFY(late);
        store->setFilter(NotifyFilter::Unread);
        Settle::runPending();
        // The new filter moves the revision on before its first page has been answered.
        QVERIFY(store->itemsRevision() != marked);
        FakeNotificationService::answerPage(service->callsOf(QStringLiteral("list")).last(), sampleItems(1, 5), 5);
        Settle::runPending();
        const quint64 reloaded = store->itemsRevision();
        FakeNotificationService::answerPage(late, sampleItems(100, 20), 100);
        Settle::runPending();
        QCOMPARE(store->items().size(), 5);
        // The page asked for under the old filter arrives last. Neither its 20 rows nor its total
        // may touch the new list, and the revision stays put as well.
        QCOMPARE(store->itemsRevision(), reloaded);
    }

    void failedFurtherPageIsRetriedWithTheSameIndex()
    {
        openWith(sampleItems(1, 20), 45);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        FakeNotificationService::fail(service->pending(QStringLiteral("list")), APIError::http(500));
        Settle::runPending();
        // A failed further page shows in the footer alone; the rows already loaded stay.
        QCOMPARE(store->footer(), NotifyFooter::LoadMoreFailed);
        QCOMPARE(store->items().size(), 20);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // The index moves on only after a page has arrived, so the retry asks for page 2 again and
        // no rows are left out.
        QCOMPARE(service->pending(QStringLiteral("list"))->index, 2);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(21, 20), 45);
        Settle::runPending();
        QCOMPARE(store->items().size(), 40);
    }

    void furtherPageAfterAReloadIsDropped()
    {
        openWith(sampleItems(1, 20), 45);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        const auto further = service->pending(QStringLiteral("list"));
        store->setFilter(NotifyFilter::Unread);
        // The further page is still unanswered, but it no longer belongs to the list, so its
        // loading footer goes at once.
        QCOMPARE(store->footer(), NotifyFooter::Hidden);
        Settle::runPending();
        const auto first = service->callsOf(QStringLiteral("list")).last();
        QVERIFY(first->unreadOnly);
        FakeNotificationService::answerPage(first, {sampleItem(3)}, 1);
        Settle::runPending();
        FakeNotificationService::answerPage(further, sampleItems(21, 20), 45);
        Settle::runPending();
        QCOMPARE(store->items().size(), 1);
        QCOMPARE(store->items().at(0).id, quint64(3));
        // The one row against a total of 1 ends the new list; had the late page been taken, there
        // would be 21 rows and a total of 45.
        QCOMPARE(store->footer(), NotifyFooter::End);
        // The dropped answer must not leave the loading flag set either, as loadMore sends nothing
        // while a page is loading.
        QVERIFY(!store->isLoadingMore());
    }

    void loadMoreOutsideContentDoesNothing_data()
    {
        QTest::addColumn<int>("state"); // 0 loading, 1 empty, 2 error
        QTest::newRow("loading") << 0;
        QTest::newRow("empty") << 1;
        QTest::newRow("error") << 2;
    }

    void loadMoreOutsideContentDoesNothing()
    {
        QFETCH(int, state);
        store->open();
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 0);
        const auto list = service->pending(QStringLiteral("list"));
        // State 0 leaves the first page unanswered, so the store is still loading when loadMore is
        // called.
        if (state == 1)
            FakeNotificationService::answerPage(list, {}, 0);
        else if (state == 2)
            FakeNotificationService::fail(list, APIError::http(500));
        Settle::runPending();
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
        // With content, a bottom of 0 in a viewport of 400 would be near enough to load. Here the
        // phase alone makes the answer false, and the call finishes without a request.
        QCOMPARE(await(store->loadMoreIfNeeded(0, 400)), false);
        if (state == 0)
            FakeNotificationService::answerPage(list, {}, 0);
    }

    void loadMoreIfNeededThresholds_data()
    {
        QTest::addColumn<qreal>("bottom");
        QTest::addColumn<qreal>("viewport");
        QTest::addColumn<bool>("loads");
        QTest::newRow("500 / 400") << 500.0 << 400.0 << true;
        // The boundary counts as near enough: with a viewport of 400, a bottom of 520 still loads
        // and 521 does not.
        QTest::newRow("520 / 400") << 520.0 << 400.0 << true;
        QTest::newRow("521 / 400") << 521.0 << 400.0 << false;
        // A viewport of 0 loads nothing, although a bottom of 10 is close to it.
        QTest::newRow("viewport 0") << 10.0 << 0.0 << false;
    }

    void loadMoreIfNeededThresholds()
    {
        QFETCH(qreal, bottom);
        QFETCH(qreal, viewport);
        QFETCH(bool, loads);
        openWith(sampleItems(1, 20), 45);
        bool result = false;
        bool finished = false;
        // The coroutine is held rather than awaited: when it loads, it waits for a page that this
        // function has to answer further down.
        auto task = recordLoadMoreIfNeeded(store.get(), bottom, viewport, &result, &finished);
        Settle::runPending();
        // One list request comes from opening; a second one is there only if the thresholds
        // allowed it.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), loads ? 2 : 1);
        if (loads)
            FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(21, 20), 45);
        Settle::runPending();
        QVERIFY(finished);
        // The result is true only once the further page has been asked for and answered.
        QCOMPARE(result, loads);
    }

    void firstPageFailures_data()
    {
        // A business error shows the service's own message, while transport failures and
        // unreadable rows share one general text.
        QTest::addColumn<int>("kind"); // 0 business, 1 transport, 2 undecodable rows
        QTest::addColumn<QString>("message");
        QTest::newRow("business message") << 0 << QStringLiteral("服务维护中");
        QTest::newRow("transport") << 1 << QStringLiteral("通知没读出来");
        QTest::newRow("rows unreadable") << 2 << QStringLiteral("通知没读出来");
    }

    void firstPageFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        store->open();
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 0);
        const auto list = service->pending(QStringLiteral("list"));
        if (kind == 0)
            FakeNotificationService::fail(list, APIError::business(1, message));
        else if (kind == 1)
            FakeNotificationService::fail(list, APIError::network(QStringLiteral("offline")));
        else
            FakeNotificationService::answerPage(list, {}, 3);
        Settle::runPending();
        QCOMPARE(store->phase(), NotifyPhase::error(message));
        QCOMPARE(store->footer(), NotifyFooter::Hidden);
        QVERIFY(store->items().isEmpty());
        // Retry.
        store->reload();
        // The error is replaced by loading inside reload, before the new request is answered.
        QCOMPARE(store->phase(), NotifyPhase::loading());
        Settle::runPending();
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {sampleItem(1)}, 1);
        Settle::runPending();
        QCOMPARE(store->phase(), NotifyPhase::content());
    }

    void closeDuringTheFirstPageCancelsIt()
    {
        store->open();
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 0);
        const auto list = service->pending(QStringLiteral("list"));
        store->close();
        // close sets the cancel flag at once, but the waiting call ends only when queued work
        // runs, so cancelled is checked after settling.
        QVERIFY(list->cancel.isCancelled());
        Settle::runPending();
        QVERIFY(list->cancelled);
        // A request cancelled by closing is not a failure: the phase stays loading and does not
        // turn into an error.
        QCOMPARE(store->phase(), NotifyPhase::loading());
        QVERIFY(!store->isOpen());
        // The next opening reloads.
        store->open();
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 0);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {sampleItem(1)}, 1);
        Settle::runPending();
        QCOMPARE(store->phase(), NotifyPhase::content());
    }

    void reloadCancelsTheEarlierFirstPage()
    {
        openWith({sampleItem(1)}, 1);
        store->reload();
        Settle::runPending();
        const auto older = service->pending(QStringLiteral("list"));
        store->reload();
        // The second reload cancels the first one's page itself, without waiting for its answer.
        QVERIFY(older->cancel.isCancelled());
        Settle::runPending();
        // The older call has ended during the settling, so the pending list call is the newer one.
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {sampleItem(2)}, 1);
        Settle::runPending();
        QCOMPARE(store->items().at(0).id, quint64(2));
    }

    void markReadOnlyForUnreadLoadedItems()
    {
        openWith({sampleItem(1), sampleItem(2, true)}, 2);
        // Row 2 is already read and 99 is not in the list, so neither call may reach the service.
        spawn(store->markRead(2), "test.markRead");
        spawn(store->markRead(99), "test.markRead");
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("markRead")).size(), 0);
        spawn(store->markRead(1), "test.markRead");
        Settle::runPending();
        const auto mark = service->pending(QStringLiteral("markRead"));
        QCOMPARE(mark->id, quint64(1));
        // A failure changes nothing.
        FakeNotificationService::fail(mark, APIError::http(500));
        Settle::runPending();
        // The row is marked only after a successful answer, so a failure has nothing to take back.
        QVERIFY(!store->items().at(0).isRead);
        QCOMPARE(store->unread(), std::optional<qint64>(3));
    }

    void markReadAnswerAfterTheListChanged()
    {
        openWith({sampleItem(1)}, 1);
        spawn(store->markRead(1), "test.markRead");
        Settle::runPending();
        store->reload();
        Settle::runPending();
        FakeNotificationService::answerRead(service->pending(QStringLiteral("markRead")), 1, 0);
        Settle::runPending();
        // The reload has replaced the list the mark was made in, yet the unread count in the
        // answer still holds and is taken: 3 becomes 0.
        QCOMPARE(store->unread(), std::optional<qint64>(0));
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {sampleItem(1, true)}, 1);
        Settle::runPending();
    }

    void filterUnread()
    {
        openWith({sampleItem(1)}, 1);
        store->setFilter(NotifyFilter::Unread);
        // Rows of the old filter are dropped inside setFilter, so they are never shown under the
        // new one.
        QVERIFY(store->items().isEmpty());
        QCOMPARE(store->emptyTitle(), QStringLiteral("没有未读的了"));
        // The unread filter has its own title and no hint, whereas the unfiltered empty list has
        // one.
        QCOMPARE(store->emptyHint(), std::nullopt);
        Settle::runPending();
        const int lists = service->callsOf(QStringLiteral("list")).size();
        store->setFilter(NotifyFilter::Unread);
        Settle::runPending();
        // Setting the filter that is already set must not restart the request on its way, so the
        // number of list calls stays the same.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), lists);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {}, 0);
        Settle::runPending();
        QCOMPARE(store->phase(), NotifyPhase::empty());
    }

    void badgeTexts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("badge"); // empty: none
        QTest::newRow("0") << qint64(0) << QString();
        // A count below zero is treated like 0 and gives no badge.
        QTest::newRow("-1") << qint64(-1) << QString();
        QTest::newRow("1") << qint64(1) << QStringLiteral("1");
        QTest::newRow("7") << qint64(7) << QStringLiteral("7");
        QTest::newRow("99") << qint64(99) << QStringLiteral("99");
        // From 100 on the text stays "99+"; 99 is the last count written out.
        QTest::newRow("100") << qint64(100) << QStringLiteral("99+");
        QTest::newRow("12345") << qint64(12345) << QStringLiteral("99+");
    }

    void badgeTexts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, badge);
        const std::optional<QString> text = unreadBadgeText(count);
        QCOMPARE(text.value_or(QString()), badge);
        // Tells "no badge" from a badge with empty text, which the comparison above treats as
        // equal.
        QCOMPARE(text.has_value(), !badge.isEmpty());
    }

    void unreadLabel()
    {
        // No count has been answered yet, so there is no label, not a label with 0.
        QCOMPARE(store->unreadLabel(), std::nullopt);
        store->startPolling();
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 7);
        Settle::runPending();
        QCOMPARE(store->unreadLabel(), std::optional<QString>(QStringLiteral("未读 7")));
        store->cancelPolling();
    }

    void relativeTimes_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        // now: 2024-03-10 14:30:00 in Asia/Shanghai.
        const QDateTime now(QDate(2024, 3, 10), QTime(14, 30), Qt::LocalTime);
        QTest::newRow("30 s") << now.addSecs(-30) << QStringLiteral("1 分钟前");
        // A time ahead of now, as with clocks that differ, gets the same text as one less than a
        // minute old.
        QTest::newRow("future") << now.addSecs(600) << QStringLiteral("1 分钟前");
        QTest::newRow("5 min") << now.addSecs(-300) << QStringLiteral("5 分钟前");
        // Minutes are cut, not rounded: 3599 seconds are 59 full minutes. One second more switches
        // to the day and clock form.
        QTest::newRow("59:59") << now.addSecs(-3599) << QStringLiteral("59 分钟前");
        QTest::newRow("60 min") << now.addSecs(-3600) << QStringLiteral("今天 13:30");
        // Yesterday goes by the calendar day, not by 24 hours: 23:05 is only 15 hours and 25
        // minutes before now.
        QTest::newRow("yesterday") << QDateTime(QDate(2024, 3, 9), QTime(23, 5), Qt::LocalTime)
                                   << QStringLiteral("昨天 23:05");
        // Month and day are written without leading zeros, hours and minutes with them.
        QTest::newRow("older") << QDateTime(QDate(2024, 3, 2), QTime(8, 7), Qt::LocalTime)
                               << QStringLiteral("3月2日 08:07");
        // The date is turned into local time first: 01:00 UTC is 09:00 in Shanghai, still on 10
        // March.
        QTest::newRow("utc date") << QDateTime(QDate(2024, 3, 10), QTime(1, 0), QTimeZone::utc())
                                  << QStringLiteral("今天 09:00");
    }

    void relativeTimes()
    {
        // The expected texts hold in this time zone only, so the environment must set TZ before
        // the test runs.
        QCOMPARE(QString::fromUtf8(qgetenv("TZ")), QStringLiteral("Asia/Shanghai"));
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        // Must be the same moment as the one the data rows are reckoned from.
        const QDateTime now(QDate(2024, 3, 10), QTime(14, 30), Qt::LocalTime);
        QCOMPARE(relativeTimeText(date, now), text);
    }

    void destroyedMidPoll()
    {
        store->startPolling();
        Settle::runPending();
        const auto count = service->pending(QStringLiteral("unreadCount"));
        store.reset();
        // Destroying the store sets the cancel flag at once; the call itself ends in the settling
        // that follows.
        QVERIFY(count->cancel.isCancelled());
        Settle::runPending();
        QVERIFY(count->cancelled);
    }

    void destroyedWhilePollSleeps()
    {
        store->startPolling();
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 1);
        Settle::runPending();
        // The count is answered, so what the loop waits for now is the clock, not the service.
        QCOMPARE(clock->pendingCount(), 1);
        store.reset();
        Settle::runPending();
        clock->advance(60000);
        Settle::runPending();
        // The 60 seconds run out after the store is gone. The loop must neither touch the
        // destroyed store nor ask for a second count.
        QCOMPARE(service->callsOf(QStringLiteral("unreadCount")).size(), 1);
    }

    void destroyedMidFirstPage()
    {
        store->open();
        Settle::runPending();
        const auto list = service->pending(QStringLiteral("list"));
        store.reset();
        QVERIFY(list->cancel.isCancelled());
        Settle::runPending();
        QVERIFY(list->cancelled);
    }

    void destroyedMidReadAllAndFurtherPage()
    {
        openWith(sampleItems(1, 20), 45);
        spawn(store->readAll(), "test.readAll");
        spawn(store->loadMore(), "test.loadMore");
        spawn(store->markRead(1), "test.markRead");
        Settle::runPending();
        // Read-all, further page and mark do not block one another, so all three are waiting when
        // the store is destroyed.
        QCOMPARE(service->pendingCount(), 3);
        store.reset();
        Settle::runPending();
        // Destroying the store has to release each of these calls; one left waiting would keep its
        // coroutine alive beyond the store.
        QCOMPARE(service->pendingCount(), 0);
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output is included at the end,
// where the full class is known.
TESSARAN_TEST_MAIN(TestNotifyStore)
#include "tst_notifystore.moc"
