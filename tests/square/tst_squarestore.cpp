/*
 * Drives SquareStore against a fake Backend whose tag, page and preview calls stay open until a
 * test answers or fails them, so every state in between can be checked. run starts a store task,
 * and Backend::answer or fail followed by Settle::runPending carries a result into the store.
 * bootOpen and bootWith bring the store to an open or an answered first page, where most list
 * tests begin. init makes a fresh backend and store for each test. cleanup destroys the store and
 * then requires that its page calls have ended and that no spawned task is left.
 */
#include "client/Spawn.h"
#include "scripted/MockAccountsSamples.h"
#include "scripted/MockSquareService.h"
#include "square/SquareStoreFakes.h"
#include "square/SquareStore.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QSignalSpy>
#include <QTest>

using namespace SquareFakes;

namespace {

// With only a list given, the total, its kind and the scan flag stay unset. That stands for a
// back-end that sends bare rows, and the store then has only the page length to go by.
SquareCardPage pageOf(QList<SquareCard> list, std::optional<qint64> total = std::nullopt,
                      std::optional<QString> kind = std::nullopt, std::optional<bool> scan = std::nullopt)
{
    return SquareCardPage{std::move(list), total, std::move(kind), scan};
}

// Reduces groups to their ids in the order shown, so one comparison checks both the choice and the
// order.
QList<qint64> groupIds(const QList<SquareTagGroup> &list)
{
    QList<qint64> out;
    for (const auto &g : list)
        out.append(g.id);
    return out;
}

} // namespace

class TestSquareStore : public QObject
{
    Q_OBJECT

private:
    // Shared so that the recorded calls can still be read after the store is gone, as cleanup and
    // the destruction test do.
    std::shared_ptr<Backend> backend;
    std::unique_ptr<SquareStore> store;

    // Returns once nothing is pending, not once the task is done: a task that waits for an
    // unanswered backend call is still alive afterwards. Tests use this to look at the loading
    // states.
    void run(QCoro::Task<void> task)
    {
        spawn(std::move(task), "test");
        Settle::runPending();
    }

    // Boots with one account and two groups, leaving the first page open.
    void bootOpen(QList<TPAccount> accounts = {account(1, QStringLiteral("一号"))},
                  QList<SquareTagGroup> groups = {group(10, QStringLiteral("美食"), {{11, 3}, {12, 2}}),
                                                  group(20, QStringLiteral("职场"), {{21, 2}})})
    {
        // Boot asks for the tags first and sends no page request until they are in, so at this
        // point exactly one tag call is open.
        run(store->boot(accounts));
        QCOMPARE(backend->tags.size(), 1);
        Backend::answer(backend->tags[0], groups);
        Settle::runPending();
        // The answered tags let boot go on to the first page, which is left open for the caller to
        // answer or fail.
        QCOMPARE(backend->openPages(), 1);
    }

    // A booted store whose first page answered.
    void bootWith(SquareCardPage first)
    {
        bootOpen();
        Backend::answer(backend->lastPage(), first);
        Settle::runPending();
    }

private Q_SLOTS:
    void init()
    {
        // A new Backend also resets what single tests change on it, such as honourCancel and
        // accountTags.
        backend = std::make_shared<Backend>();
        store = makeStore(backend);
    }

    // The order matters. Destroying the store cancels what is still open, the pending turns let
    // those tasks finish, and only then can the calls and the task count be checked. The backend
    // goes last because the loop reads its calls.
    void cleanup()
    {
        store.reset();
        Settle::runPending();
        for (const auto &c : backend->pages)
            QVERIFY(c->done);
        QCOMPARE(liveSpawnedTasks(), 0);
        backend.reset();
    }

    // Before boot the skeleton and the loading state already show, so the screen does not flash an
    // empty result. The defaults lowFans and day3 matter elsewhere too: filtersReloadOnlyOnChange
    // sets these same values and expects no request.
    void initialState()
    {
        QVERIFY(!store->loaded());
        QVERIFY(store->showsSkeleton());
        QVERIFY(store->showsLoading());
        QCOMPARE(store->board(), SquareBoard::lowFans);
        QCOMPARE(store->window(), SquareWindow::day3);
        QCOMPARE(store->page(), 1);
        QCOMPARE(store->accountLabel(), QStringLiteral("选择创作账号"));
        QCOMPARE(store->subHint(), QStringLiteral("点即生效，再点取消"));
    }

    void bootLoadsTagsThenTheFirstPage()
    {
        run(store->boot({account(7), account(8)}));
        QVERIFY(store->loading());
        // The first account in the list becomes the current one, and it is set before the tags are
        // answered.
        QCOMPARE(store->accountId(), std::optional<quint64>(7));
        QCOMPARE(backend->pages.size(), 0);
        Backend::answer(backend->tags[0], QList<SquareTagGroup>{group(10, QStringLiteral("美食"))});
        Settle::runPending();
        QVERIFY(store->tagsLoaded());
        QCOMPARE(backend->pages.size(), 1);
        // With no tag, no keyword and the default filters, the first request equals a
        // default-constructed query.
        SquareQuery expected;
        QCOMPARE(backend->pages[0]->query, expected);
        // Three rows against an exact total of 3 leave nothing to load, so the end text appears
        // after a single page.
        Backend::answer(backend->pages[0], pageOf(cards(QStringLiteral("a"), 3), 3, QStringLiteral("exact"), true));
        Settle::runPending();
        QVERIFY(store->loaded());
        QVERIFY(!store->loading());
        QCOMPARE(store->cards().size(), 3);
        QVERIFY(!store->hasMore());
        QCOMPARE(store->endText(), QStringLiteral("已加载 3 条 · 到底了"));
        QVERIFY(!store->showsSkeleton());
        // Later boots hand in accounts only.
        run(store->boot({account(9)}));
        // Account 7 is not even in the new list, yet it stays chosen. A later boot neither
        // replaces a choice that was made nor asks for tags or pages again.
        QCOMPARE(store->accountId(), std::optional<quint64>(7));
        QCOMPARE(backend->pages.size(), 1);
        QCOMPARE(backend->tags.size(), 1);
    }

    void laterBootPicksTheFirstAccountWhenNoneWasSet()
    {
        run(store->boot({}));
        Backend::answer(backend->tags[0], QList<SquareTagGroup>{});
        Settle::runPending();
        Backend::answer(backend->pages[0], pageOf({}));
        Settle::runPending();
        // A boot without accounts still loads tags and a page, but the missing account is the
        // reason given for the empty list.
        QVERIFY(!store->accountId());
        QCOMPARE(store->emptyReason(), SquareEmpty::noAccount());
        run(store->boot({account(5), account(6)}));
        QCOMPARE(store->accountId(), std::optional<quint64>(5));
        // Gaining a first account does reload the page, in contrast to a later boot that finds an
        // account already chosen.
        QCOMPARE(backend->pages.size(), 2);
        Backend::answer(backend->pages[1], pageOf({}));
        Settle::runPending();
    }

    // A failed tag request ends the boot: the message is shown, loaded turns true and no page is
    // requested. Another boot does not ask for the tags again; the user gets on by reloading.
    void tagFailureIsNeverRetried()
    {
        run(store->boot({account(1)}));
        Backend::fail(backend->tags[0], APIError::business(5, QStringLiteral("标签坏了")));
        Settle::runPending();
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("标签坏了")));
        QVERIFY(store->loaded());
        QVERIFY(!store->loading());
        QVERIFY(store->groups().isEmpty());
        QCOMPARE(backend->pages.size(), 0);
        run(store->boot({account(1)}));
        QCOMPARE(backend->tags.size(), 1);
        // A reload clears the strip and loads a page without tags.
        run(store->reload());
        // The message goes as soon as the reload starts, before its answer is in.
        QVERIFY(!store->errorMsg());
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
    }

    // The rows spell out the rule. A false scan flag means there is more. A total that can be
    // relied on is compared with the rows loaded. Without such a total, a full page of 20 means
    // more and a shorter one means the end.
    void hasMoreRule_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::addColumn<std::optional<bool>>("scan");
        QTest::addColumn<bool>("hasMore");
        const std::optional<qint64> none;
        const std::optional<QString> noKind;
        const std::optional<QString> scanned = QStringLiteral("scanned");
        const std::optional<QString> exact = QStringLiteral("exact");
        QTest::newRow("20, no total") << 20 << none << noKind << std::optional<bool>() << true;
        QTest::newRow("19, no total") << 19 << none << noKind << std::optional<bool>() << false;
        QTest::newRow("0, no total") << 0 << none << noKind << std::optional<bool>() << false;
        // Five cards are far short of a page, and without the flag the list would end here. The
        // flag saying the scan is not finished is enough to go on.
        QTest::newRow("0, still scanning, no total") << 5 << none << noKind << std::optional<bool>(false) << true;
        // The scanned total of 3 is already below the 20 rows loaded, so it cannot decide. The
        // full page does.
        QTest::newRow("scanned full page") << 20 << std::optional<qint64>(3) << scanned << std::optional<bool>() << true;
        // The reverse case: a scanned total of 300 promises more, but without a flag the short
        // page ends the list.
        QTest::newRow("scanned short page") << 19 << std::optional<qint64>(300) << scanned << std::optional<bool>() << false;
        QTest::newRow("exact, total above") << 20 << std::optional<qint64>(45) << exact << std::optional<bool>() << true;
        QTest::newRow("exact is not scanned") << 19 << std::optional<qint64>(45) << exact << std::optional<bool>() << true;
        // With the flag true the scan is complete, so even a scanned total counts: 19 of 45 leaves
        // more to load, although the page is short.
        QTest::newRow("scanned, flag true, total above") << 19 << std::optional<qint64>(45) << scanned << std::optional<bool>(true) << true;
        QTest::newRow("total reached") << 20 << std::optional<qint64>(20) << exact << std::optional<bool>(true) << false;
    }

    void hasMoreRule()
    {
        QFETCH(int, n);
        QFETCH(std::optional<qint64>, total);
        QFETCH(std::optional<QString>, kind);
        QFETCH(std::optional<bool>, scan);
        QFETCH(bool, hasMore);
        // The cases with no cards carry no false scan flag, so the store does not ask for another
        // page by itself and the check for open pages holds for every row.
        bootWith(pageOf(cards(QStringLiteral("a"), n), total, kind, scan));
        QCOMPARE(store->hasMore(), hasMore);
        QCOMPARE(store->loadedRows(), n);
        QCOMPARE(store->totalKind(), kind);
        QCOMPARE(store->scanExhausted(), scan);
        // No keyword: no search total.
        QVERIFY(!store->searchTotal());
        // A continuation may follow only an empty still-scanning answer.
        QCOMPARE(backend->openPages(), 0);
    }

    // A back-end announcing 10^12 videos: a page longer than asked keeps its
    // first 20 cards and ends the list, and so does page kMaxPages.
    void pagingIsBounded_data()
    {
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("kept");
        // The first page brings 50 cards where 20 were asked for. 20 are kept and the list ends
        // after that one page, although the total promises far more.
        QTest::newRow("50 cards to a page of 20") << 50 << 1 << 20;
        // The limits are taken from the store's constants, so the expectation follows them if they
        // change.
        QTest::newRow("new cards on every page") << 20 << int(SquareStore::kMaxPages)
                                                 << int(SquareStore::kMaxPages * SquareStore::kPageSize);
    }

    void pagingIsBounded()
    {
        QFETCH(int, perPage);
        QFETCH(int, pages);
        QFETCH(int, kept);
        const qint64 total = 1000000000000;
        // The ids carry the page number, so every card is new. Repeated ids would be dropped and
        // the number kept would no longer show the limit.
        bootWith(pageOf(cards(QStringLiteral("p1-"), perPage), total, QStringLiteral("exact"), true));
        // The test's back-end runs out after 300 pages.
        while (store->hasMore() && backend->pages.size() <= 300) {
            // A store without a limit would leave the loop after about 300 pages and then fail on
            // the page count, instead of running on without end.
            run(store->loadMore());
            // The page number comes from the request itself, so the answer fits whatever page the
            // store chose to ask for.
            const qint64 page = backend->lastPage()->query.page;
            Backend::answer(backend->lastPage(),
                            pageOf(page <= 300 ? cards(QStringLiteral("p%1-").arg(page), perPage) : QList<SquareCard>(),
                                   total, QStringLiteral("exact"), true));
            Settle::runPending();
        }
        qInfo("%d cards a page: %d pages read, %d cards kept", perPage, int(backend->pages.size()),
              int(store->cards().size()));
        QCOMPARE(int(backend->pages.size()), pages);
        QCOMPARE(store->cards().size(), kept);
        QVERIFY(!store->hasMore());
    }

    // Traces an exact total: 20 of 45, then 40 of 45, then 45 of 45, where hasMore turns false. A
    // loadMore after that sends nothing.
    void total45AcrossThreePages()
    {
        bootWith(pageOf(cards(QStringLiteral("a"), 20), 45, QStringLiteral("exact"), true));
        QVERIFY(store->hasMore());
        run(store->loadMore());
        QVERIFY(store->loadingMore());
        // Page 2 is on the wire here, but store->page() moves up only when the answer has been
        // taken in.
        QCOMPARE(backend->lastPage()->query.page, 2);
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("b"), 20), 45, QStringLiteral("exact"), true));
        Settle::runPending();
        QVERIFY(store->hasMore());
        QVERIFY(!store->loadingMore());
        QCOMPARE(store->page(), 2);
        run(store->loadMore());
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("c"), 5), 45, QStringLiteral("exact"), true));
        Settle::runPending();
        QVERIFY(!store->hasMore());
        QCOMPARE(store->cards().size(), 45);
        QCOMPARE(store->page(), 3);
        QCOMPARE(store->endText(), QStringLiteral("已加载 45 条 · 到底了"));
        // Nothing more to load.
        run(store->loadMore());
        QCOMPARE(backend->pages.size(), 3);
    }

    // An empty first page with a false scan flag means that the back-end has not found anything
    // yet, not that nothing exists. The store then asks for the next page by itself and stays in
    // the loading state of a first load.
    void firstPageScanContinuation()
    {
        bootOpen();
        Backend::answer(backend->lastPage(), pageOf({}, 0, QStringLiteral("scanned"), false));
        Settle::runPending();
        QVERIFY(store->loading());
        QCOMPARE(backend->lastPage()->query.page, 2);
        Backend::answer(backend->lastPage(), pageOf({}, 0, QStringLiteral("scanned"), false));
        Settle::runPending();
        QCOMPARE(backend->lastPage()->query.page, 3);
        // Page 3 has been requested but page 2 is the last one answered, and that is what page()
        // reports.
        QCOMPARE(store->page(), 2);
        // One card is enough to end the automatic requests although the scan is unfinished. The
        // rest waits for a loadMore, which is why hasMore stays true.
        Backend::answer(backend->lastPage(), pageOf({card(QStringLiteral("x"))}, 1, QStringLiteral("scanned"), false));
        Settle::runPending();
        QVERIFY(!store->loading());
        QCOMPARE(store->page(), 3);
        QCOMPARE(idsOf(store->cards()), QStringList{QStringLiteral("x")});
        QVERIFY(store->hasMore());
        QCOMPARE(backend->pages.size(), 3);
    }

    void continuationStops_data()
    {
        QTest::addColumn<SquareCardPage>("second");
        QTest::addColumn<bool>("hasMore");
        // The scan has finished and the total of 0 is reached, so there is nothing left to ask
        // for.
        QTest::newRow("flag turns true without a card") << pageOf({}, 0, QStringLiteral("scanned"), true) << false;
        // With neither a total nor a flag only the page length counts, and an empty page is a
        // short one.
        QTest::newRow("neither total nor flag") << pageOf({}) << false;
    }

    void continuationStops()
    {
        QFETCH(SquareCardPage, second);
        QFETCH(bool, hasMore);
        bootOpen();
        // The false flag alone, without a total or a kind, is enough to start the continuation.
        Backend::answer(backend->lastPage(), pageOf({}, std::nullopt, std::nullopt, false));
        Settle::runPending();
        QCOMPARE(backend->pages.size(), 2);
        Backend::answer(backend->lastPage(), second);
        Settle::runPending();
        QCOMPARE(backend->pages.size(), 2);
        QVERIFY(!store->loading());
        QCOMPARE(store->hasMore(), hasMore);
    }

    // Pins the limit on automatic requests. Without it, a back-end that keeps answering empty and
    // unfinished would be asked for page after page with no action by the user.
    void continuationStopsAfterTenBarrenPages()
    {
        bootOpen();
        for (int i = 0; i < SquareStore::kMaxBarrenPages; ++i) {
            QCOMPARE(backend->openPages(), 1);
            // The first request counts towards the limit: at i = 0 the open page is page 1, and
            // each empty answer opens exactly one more.
            QCOMPARE(backend->lastPage()->query.page, i + 1);
            Backend::answer(backend->lastPage(), pageOf({}, 0, QStringLiteral("scanned"), false));
            Settle::runPending();
        }
        QCOMPARE(backend->pages.size(), SquareStore::kMaxBarrenPages);
        QVERIFY(!store->loading());
        QVERIFY(store->loaded());
        // The limit pauses the list and does not end it. The scan flag is still false, so the user
        // can go on with a loadMore.
        QVERIFY(store->hasMore());
        QVERIFY(store->cards().isEmpty());
        QVERIFY(!store->showsSkeleton());
        // The next loadMore goes on from the last answered page.
        run(store->loadMore());
        // The count of empty pages starts afresh with each loadMore, while the page number carries
        // on.
        QCOMPARE(backend->lastPage()->query.page, SquareStore::kMaxBarrenPages + 1);
        // Starts at 1 because loadMore has already opened one request. The loop answers all but
        // the last of this round, so the check after it finds exactly one still open, and
        // answering that one reaches the limit.
        for (int i = 1; i < SquareStore::kMaxBarrenPages; ++i) {
            Backend::answer(backend->lastPage(), pageOf({}, 0, QStringLiteral("scanned"), false));
            Settle::runPending();
        }
        QCOMPARE(backend->openPages(), 1);
        Backend::answer(backend->lastPage(), pageOf({}, 0, QStringLiteral("scanned"), false));
        Settle::runPending();
        QCOMPARE(backend->openPages(), 0);
        // Two rounds, each stopping at the limit, with no page asked for twice.
        QCOMPARE(backend->pages.size(), 2 * SquareStore::kMaxBarrenPages);
        QVERIFY(!store->loadingMore());
        QVERIFY(store->hasMore());
    }

    void duplicatesStayOnTheFirstPageAndAreDroppedLater()
    {
        QList<SquareCard> first = cards(QStringLiteral("a"), 19);
        // The last card repeats an id from the same page. First-page duplicates are kept, so 20
        // rows give 20 cards.
        first.append(card(QStringLiteral("a0")));
        bootWith(pageOf(first, 100, QStringLiteral("exact"), true));
        QCOMPARE(store->cards().size(), 20);
        // A further page of only known cards adds none, counts 20 rows and goes on.
        run(store->loadMore());
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("a"), 19) + QList<SquareCard>{card(QStringLiteral("a0"))},
                                                    100, QStringLiteral("exact"), true));
        Settle::runPending();
        // loadedRows counts what the back-end sent, 20 + 20, while the card list does not grow.
        // The two numbers part as soon as something is dropped.
        QCOMPARE(store->loadedRows(), 40);
        QCOMPARE(store->cards().size(), 20);
        QVERIFY(store->loadingMore());
        // Nothing visible was added, so the store goes on to page 3 by itself, and loadingMore
        // stays true across both requests.
        QCOMPARE(backend->lastPage()->query.page, 3);
        // a3 is known from the first page and is dropped, while n appears twice and both are kept.
        // That makes 20 + 2 cards and 40 + 3 rows.
        QList<SquareCard> third{card(QStringLiteral("n")), card(QStringLiteral("a3")), card(QStringLiteral("n"))};
        Backend::answer(backend->lastPage(), pageOf(third, 100, QStringLiteral("exact"), true));
        Settle::runPending();
        QVERIFY(!store->loadingMore());
        // Duplicates within one further page both count as new.
        QCOMPARE(store->cards().size(), 22);
        QCOMPARE(store->loadedRows(), 43);
    }

    // The same repeated page as in the test above, but with no total and no flag. Nothing then
    // says that the back-end has more to offer, so the store does not go on by itself. The full
    // page still leaves hasMore true for the next loadMore.
    void knownPageWithoutTotalsDoesNotContinue()
    {
        bootWith(pageOf(cards(QStringLiteral("a"), 20)));
        run(store->loadMore());
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("a"), 20)));
        Settle::runPending();
        QCOMPARE(backend->pages.size(), 2);
        QVERIFY(store->hasMore());
        QVERIFY(!store->loadingMore());
    }

    // A failure further down the list must not cost the user what is already on screen. The cards,
    // the page number and hasMore stay, and the failure shows in loadMoreFailed instead of
    // errorMsg.
    void failedFurtherPageIsRetried()
    {
        bootWith(pageOf(cards(QStringLiteral("a"), 20), 100, QStringLiteral("exact"), true));
        run(store->loadMore());
        Backend::fail(backend->lastPage(), APIError::http(500));
        Settle::runPending();
        QVERIFY(store->loadMoreFailed());
        QVERIFY(!store->loadingMore());
        QCOMPARE(store->page(), 1);
        QCOMPARE(store->cards().size(), 20);
        QVERIFY(store->hasMore());
        QVERIFY(!store->errorMsg());
        // loadMore ignores nothing: retryLoadMore clears the flag and asks the same page.
        run(store->retryLoadMore());
        QVERIFY(!store->loadMoreFailed());
        QCOMPARE(backend->lastPage()->query.page, 2);
        // A continuation request that fails keeps the last answered page.
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("a"), 20), 100, QStringLiteral("exact"), true));
        Settle::runPending();
        // The answer held only known cards, so the store went on to page 3 without being asked.
        QCOMPARE(backend->lastPage()->query.page, 3);
        Backend::fail(backend->lastPage(), APIError::http(502));
        Settle::runPending();
        QVERIFY(store->loadMoreFailed());
        // Page 2 was answered even though it added no card, so the retry asks for page 3 and does
        // not fetch page 2 again.
        QCOMPARE(store->page(), 2);
        run(store->retryLoadMore());
        QCOMPARE(backend->lastPage()->query.page, 3);
        Backend::answer(backend->lastPage(), pageOf({}, 100, QStringLiteral("exact"), true));
        Settle::runPending();
        // retryLoadMore without a failure does nothing.
        const auto before = backend->pages.size();
        // No failure is outstanding, so the call must not turn into a plain loadMore.
        run(store->retryLoadMore());
        QCOMPARE(backend->pages.size(), before);
    }

    // Calls made while a page is on the wire are ignored rather than queued. Scrolling can call
    // loadMore many times in a row, and a second request would fetch the same page twice.
    void loadMoreGuards()
    {
        bootOpen();
        run(store->loadMore()); // loading
        QCOMPARE(backend->pages.size(), 1);
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("a"), 20)));
        Settle::runPending();
        run(store->loadMore());
        run(store->loadMore()); // loadingMore
        // Two calls gave one request: pages one and two make the count of 2.
        QCOMPARE(backend->pages.size(), 2);
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("b"), 3)));
        Settle::runPending();
    }

    // A business error shows the back-end's own message. Other failures get a fixed text, which
    // depends on whether a keyword is set.
    void firstPageFailure_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("business");
        QTest::addColumn<QString>("text");
        QTest::newRow("network") << false << false << QStringLiteral("这一页没加载出来，网络好像不太稳");
        QTest::newRow("network, searching") << true << false << QStringLiteral("这一页没搜出来，网络好像不太稳");
        QTest::newRow("business") << true << true << QStringLiteral("搜索太频繁");
    }

    void firstPageFailure()
    {
        QFETCH(bool, searching);
        QFETCH(bool, business);
        QFETCH(QString, text);
        bootWith(pageOf(cards(QStringLiteral("a"), 20), 100, QStringLiteral("exact"), true));
        if (searching) {
            run(store->search(QStringLiteral("火锅")));
            // Gives the search a total, a kind and a flag, so that the checks after the failure
            // have something that must be cleared.
            Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("s"), 20), 30, QStringLiteral("scanned"), false));
            Settle::runPending();
            QCOMPARE(store->searchTotal(), std::optional<qint64>(30));
        }
        // The old cards stay while the reload runs, and only its failure removes them. A quick
        // reload therefore does not blank the screen.
        run(store->reload());
        QVERIFY(store->loading());
        QCOMPARE(store->cards().size(), 20); // kept while the request runs
        if (business)
            Backend::fail(backend->lastPage(), APIError::business(9, text));
        else
            Backend::fail(backend->lastPage(), APIError::network(QStringLiteral("down")));
        Settle::runPending();
        QCOMPARE(store->errorMsg(), std::optional<QString>(text));
        QVERIFY(store->cards().isEmpty());
        QCOMPARE(store->loadedRows(), 0);
        QVERIFY(!store->hasMore());
        // The paging facts of the old list go with its cards. A total left behind would make
        // hasMore or the search summary speak of rows that are no longer there.
        QVERIFY(!store->searchTotal() && !store->totalKind() && !store->scanExhausted());
        QVERIFY(!store->loading());
        QVERIFY(store->loaded());
        run(store->reload());
        QVERIFY(!store->errorMsg());
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
    }

    void newestReloadWins()
    {
        bootWith(pageOf(cards(QStringLiteral("a"), 20), 100, QStringLiteral("exact"), true));
        run(store->reload());
        const auto older = backend->lastPage();
        // day7 differs from the default window, so this starts a reload while the first one is
        // still open.
        run(store->setWindow(SquareWindow::day7));
        const auto newer = backend->lastPage();
        QVERIFY(older != newer);
        // Cancelling is checked from both sides: the store gave the signal, and the fake call
        // ended because of it.
        QVERIFY(older->cancel.isCancelled());
        QVERIFY(older->cancelled);
        // The cancelled reload must not switch loading off on its way out, because the newer one
        // is still running.
        QVERIFY(store->loading());
        Backend::answer(newer, pageOf({card(QStringLiteral("n"))}));
        Settle::runPending();
        QCOMPARE(idsOf(store->cards()), QStringList{QStringLiteral("n")});
        QVERIFY(!store->loading());
    }

    // The fake ignores cancellation here and delivers the old answer all the same. Only the
    // store's own check of which request is the current one can keep it out.
    void olderGenerationWritesNothing()
    {
        backend->honourCancel = false;
        bootWith(pageOf(cards(QStringLiteral("a"), 20), 100, QStringLiteral("exact"), true));
        run(store->reload());
        const auto older = backend->lastPage();
        run(store->reload());
        const auto newer = backend->lastPage();
        // The newer answer arrives first, which is the order that would do harm if the last answer
        // to arrive simply won.
        Backend::answer(newer, pageOf({card(QStringLiteral("n"))}));
        Settle::runPending();
        // The spies are made after the newer answer has settled, so they count only signals caused
        // by the late one. None may come, as even a needless signal would redraw the screen.
        QSignalSpy spy(store.get(), &SquareStore::stateChanged);
        QSignalSpy cardsSpy(store.get(), &SquareStore::cardsChanged);
        Backend::answer(older, pageOf({card(QStringLiteral("old"))}));
        Settle::runPending();
        QCOMPARE(idsOf(store->cards()), QStringList{QStringLiteral("n")});
        QCOMPARE(spy.count(), 0);
        QCOMPARE(cardsSpy.count(), 0);
        // An older failure writes nothing either, loading included.
        run(store->reload());
        const auto third = backend->lastPage();
        run(store->reload());
        Backend::fail(third, APIError::http(500));
        Settle::runPending();
        // loading belongs to the request still open, so the older failure may neither clear it nor
        // show its message.
        QVERIFY(store->loading());
        QVERIFY(!store->errorMsg());
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        QVERIFY(!store->loading());
    }

    void reloadCancelsTheOldListsLoadMore()
    {
        bootWith(pageOf(cards(QStringLiteral("a"), 20), 100, QStringLiteral("exact"), true));
        run(store->loadMore());
        const auto more = backend->lastPage();
        QVERIFY(store->loadingMore());
        run(store->reload());
        // The page being fetched belongs to the old list, so a reload cancels it. Being cancelled
        // is not a failure: loadingMore is cleared and loadMoreFailed stays false.
        QVERIFY(more->cancelled);
        QVERIFY(!store->loadingMore());
        QVERIFY(!store->loadMoreFailed());
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("z"), 2)));
        Settle::runPending();
        QCOMPARE(store->cards().size(), 2);
        QVERIFY(!store->loadMoreFailed());
    }

    // The loadMore variant of the late answer. Taken in, it would add 20 old cards to the new list
    // of 2 and move the page number to 2.
    void olderLoadMoreAnswerIsDropped()
    {
        backend->honourCancel = false;
        bootWith(pageOf(cards(QStringLiteral("a"), 20), 100, QStringLiteral("exact"), true));
        run(store->loadMore());
        const auto more = backend->lastPage();
        run(store->reload());
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("z"), 2)));
        Settle::runPending();
        Backend::answer(more, pageOf(cards(QStringLiteral("old"), 20), 100, QStringLiteral("exact"), true));
        Settle::runPending();
        QCOMPARE(store->cards().size(), 2);
        QCOMPARE(store->page(), 1);
        QVERIFY(!store->loadingMore());
    }

    void searchAndClearSearch()
    {
        bootOpen();
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        run(store->selectRoot(10));
        const auto rootPage = backend->lastPage();
        // A changed sub-tag replaces the root's request while that is still open, so only the
        // newest selection gets answered.
        run(store->toggleSub(12));
        QVERIFY(rootPage->cancelled);
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        QCOMPARE(store->subIds(), QSet<qint64>{12});
        // Blanks and line breaks around the text are removed before it becomes the keyword.
        run(store->search(QStringLiteral("  火锅 \n")));
        QCOMPARE(store->keyword(), QStringLiteral("火锅"));
        QVERIFY(!store->rootId());
        QVERIFY(store->subIds().isEmpty());
        QCOMPARE(backend->lastPage()->query.keyword, QStringLiteral("火锅"));
        // A search runs over all tags, so the selection is cleared and the query carries root 0,
        // which stands for none.
        QCOMPARE(backend->lastPage()->query.rootTag, 0);
        Backend::answer(backend->lastPage(), pageOf({card(QStringLiteral("h"))}, 12000, QStringLiteral("scanned"), false));
        Settle::runPending();
        // A total above 9999 is cut to "9999+", so 12000 shows that way.
        QCOMPARE(store->searchSummary(), QStringLiteral("搜「火锅」· 9999+ 条"));
        QCOMPARE(store->loadMoreText(), QStringLiteral("继续下滑搜索更多"));
        // A second search keeps the first saved selection.
        run(store->selectRoot(20));
        Backend::answer(backend->lastPage(), pageOf({}));
        run(store->search(QStringLiteral("毛肚")));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // The selection from before the first search is root 10 with sub-tag 12. Choosing root 20
        // between the two searches does not overwrite it.
        QCOMPARE(store->preSearch()->root, std::optional<qint64>(10));
        run(store->clearSearch());
        QCOMPARE(store->keyword(), QString());
        QVERIFY(!store->searchTotal());
        // Leaving the search brings back root 10 and sub-tag 12, and the saved selection is then
        // forgotten.
        QCOMPARE(store->rootId(), std::optional<qint64>(10));
        QCOMPARE(store->subIds(), QSet<qint64>{12});
        QVERIFY(!store->preSearch());
        const auto count = backend->pages.size();
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // With no keyword set there is nothing to clear, so no request is sent.
        run(store->clearSearch());
        QCOMPARE(backend->pages.size(), count);
    }

    void searchTexts()
    {
        bootWith(pageOf({}));
        // Forty letters running through the alphabet, so that the comparison also shows which part
        // is kept: the first 32 characters.
        QString forty;
        for (int i = 0; i < 40; ++i)
            forty += QChar(u'a' + i % 26);
        run(store->search(forty));
        QCOMPARE(store->keyword(), forty.left(32));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        const auto count = backend->pages.size();
        // Blanks alone leave an empty keyword, which acts as clearing the search and not as a
        // search for nothing.
        run(store->search(QStringLiteral("   ")));
        QCOMPARE(store->keyword(), QString());
        QCOMPARE(backend->pages.size(), count + 1); // as clearSearch: one reload
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
    }

    // Setting a filter to the value it already has sends no request. The five calls below repeat
    // the state after boot: no root, lowFans, day3, no sub-tags and account 1.
    void filtersReloadOnlyOnChange()
    {
        bootWith(pageOf({}));
        const auto count = backend->pages.size();
        run(store->selectRoot(std::nullopt));
        run(store->setBoard(SquareBoard::lowFans));
        run(store->setWindow(SquareWindow::day3));
        run(store->clearSubs());
        run(store->selectAccount(1));
        QCOMPARE(backend->pages.size(), count);
        run(store->setBoard(SquareBoard::likeRate));
        QCOMPARE(backend->lastPage()->query.board, SquareBoard::likeRate);
        Backend::answer(backend->lastPage(), pageOf({}));
        run(store->selectRoot(10));
        // One request for the board and one for the root: each real change reloads exactly once.
        QCOMPARE(backend->pages.size(), count + 2);
        QCOMPARE(backend->lastPage()->query.rootTag, 10);
        Backend::answer(backend->lastPage(), pageOf({}));
        run(store->toggleSub(12));
        Backend::answer(backend->lastPage(), pageOf({}));
        run(store->toggleSub(11));
        // Chosen as 12 and then 11, but sent as 11, 12. A fixed order makes equal selections give
        // equal queries.
        QCOMPARE(backend->lastPage()->query.subTags, (QList<qint64>{11, 12}));
        Backend::answer(backend->lastPage(), pageOf({}));
        run(store->selectRoot(20));
        // Sub-tags belong to their root, so another root drops them.
        QVERIFY(store->subIds().isEmpty());
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
    }

    void visibleGroupsOfTen()
    {
        QList<SquareTagGroup> ten;
        for (int i = 1; i <= 10; ++i)
            ten.append(group(i, QStringLiteral("g") + QString::number(i)));
        bootOpen({account(1)}, ten);
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // Seven groups fit in the row, and the others go to the list behind it.
        QCOMPARE(groupIds(store->visibleGroups()), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(groupIds(store->moreGroups()), (QList<qint64>{8, 9, 10}));
        run(store->selectRoot(9));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // Group 9 was in the second list. Once chosen it takes the seventh place, and group 7
        // moves to the second list, where the original order is kept.
        QCOMPARE(groupIds(store->visibleGroups()), (QList<qint64>{1, 2, 3, 4, 5, 6, 9}));
        QCOMPARE(groupIds(store->moreGroups()), (QList<qint64>{7, 8, 10}));
    }

    void chipsByCount()
    {
        // Each pair is an id and its count. Ids 2 and 3 tie at 9 to show what happens with equal
        // counts.
        bootOpen({account(1)}, {group(10, QStringLiteral("美食"), {{1, 5}, {2, 9}, {3, 9}, {4, 1}})});
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // Chips belong to a root, so none show until one is chosen.
        QVERIFY(store->visibleChips().isEmpty());
        QVERIFY(!store->hasSubTags());
        run(store->selectRoot(10));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        QVERIFY(store->hasSubTags());
        QList<qint64> order;
        for (const auto &chip : store->visibleChips())
            order.append(chip.id);
        // Highest count first. The tied chips 2 and 3 keep their order from the group, followed by
        // 1 with 5 and 4 with 1.
        QCOMPARE(order, (QList<qint64>{2, 3, 1, 4}));
    }

    void chipsChosenFirstAndCut()
    {
        QList<std::pair<qint64, qint64>> chips;
        // The count equals the id, so sorting by count would list 12 first.
        for (int i = 1; i <= 12; ++i)
            chips.append({i, i});
        bootOpen({account(1)}, {group(10, QStringLiteral("美食"), chips)});
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        run(store->selectRoot(10));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        QCOMPARE(store->visibleChips().size(), 7);
        // Chip 2 has one of the lowest counts and would not be among the first seven by itself.
        run(store->toggleSub(2));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        QList<qint64> order;
        for (const auto &chip : store->visibleChips())
            order.append(chip.id);
        // The chosen chip comes first and the six best others fill the row up to seven: 12 down to
        // 7.
        QCOMPARE(order, (QList<qint64>{2, 12, 11, 10, 9, 8, 7}));
        QCOMPARE(store->subHint(), QStringLiteral("已选 1 个二级 · 点即生效，再点取消"));
        // Adds seven more choices, which makes eight with chip 2 and passes the limit of seven.
        for (int i = 3; i <= 9; ++i) {
            run(store->toggleSub(i));
            Backend::answer(backend->lastPage(), pageOf({}));
            Settle::runPending();
        }
        QCOMPARE(store->subIds().size(), 8);
        order.clear();
        for (const auto &chip : store->visibleChips())
            order.append(chip.id);
        // A chosen chip is not hidden: all eight show and no others are added. They stand in
        // ascending order here and not by count, which would put 9 first.
        QCOMPARE(order, (QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9}));
    }

    void accountTagByChildTagName_data()
    {
        QTest::addColumn<std::optional<QString>>("tag");
        QTest::addColumn<std::optional<qint64>>("root");
        QTest::addColumn<QSet<qint64>>("subs");
        // Spaces and tabs around the name are ignored. The name matches a chip's label, which
        // gives both the chip 21 and its root 20.
        QTest::newRow("spaced label") << std::optional<QString>(QStringLiteral(" \t职场21 ")) << std::optional<qint64>(20)
                                      << QSet<qint64>{21};
        QTest::newRow("no match") << std::optional<QString>(QStringLiteral("美食探店")) << std::optional<qint64>()
                                  << QSet<qint64>{};
        // A line break is not trimmed, so this name matches nothing and the list starts
        // unfiltered.
        QTest::newRow("line break kept") << std::optional<QString>(QStringLiteral("职场21\n")) << std::optional<qint64>()
                                         << QSet<qint64>{};
        QTest::newRow("none") << std::optional<QString>() << std::optional<qint64>() << QSet<qint64>{};
    }

    void accountTagByChildTagName()
    {
        QFETCH(std::optional<QString>, tag);
        QFETCH(std::optional<qint64>, root);
        QFETCH(QSet<qint64>, subs);
        bootOpen({account(1, QString(), tag)});
        QCOMPARE(store->rootId(), root);
        QCOMPARE(store->subIds(), subs);
        // The tag is applied before the first page is requested, so no unfiltered page is loaded
        // first. Without a match the query carries root 0.
        QCOMPARE(backend->lastPage()->query.rootTag, root.value_or(0));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
    }

    // The account in this test also has the tag name 美食11, so a result of root 10 with sub-tag 11
    // means that the explicit ids were not used and the name decided.
    void explicitAccountTags_data()
    {
        QTest::addColumn<std::optional<qint64>>("parent");
        QTest::addColumn<std::optional<qint64>>("child");
        QTest::addColumn<std::optional<qint64>>("root");
        QTest::addColumn<QSet<qint64>>("subs");
        const std::optional<qint64> none;
        QTest::newRow("parent only") << std::optional<qint64>(20) << none << std::optional<qint64>(20) << QSet<qint64>{};
        // A known child is enough, as its group gives the root: 12 belongs to group 10.
        QTest::newRow("child") << none << std::optional<qint64>(12) << std::optional<qint64>(10) << QSet<qint64>{12};
        // Child 99 does not exist but parent 20 does, so the store stays in group 20 and takes its
        // only chip, 21. The name 美食11 is not used.
        QTest::newRow("unknown child, parent") << std::optional<qint64>(20) << std::optional<qint64>(99)
                                               << std::optional<qint64>(20) << QSet<qint64>{21};
        QTest::newRow("unknown child, by name") << none << std::optional<qint64>(99) << std::optional<qint64>(10)
                                                << QSet<qint64>{11};
        // An unknown parent counts as no answer, and the choice falls back to the name.
        QTest::newRow("unknown parent") << std::optional<qint64>(77) << none << std::optional<qint64>(10) << QSet<qint64>{11};
    }

    void explicitAccountTags()
    {
        QFETCH(std::optional<qint64>, parent);
        QFETCH(std::optional<qint64>, child);
        QFETCH(std::optional<qint64>, root);
        QFETCH(QSet<qint64>, subs);
        // Has to be set before boot, because the account's tags are applied during it.
        backend->accountTags = SquareStore::AccountTags{parent, child};
        bootOpen({account(1, QString(), QStringLiteral("美食11"))});
        QCOMPARE(store->rootId(), root);
        QCOMPARE(store->subIds(), subs);
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
    }

    void selectAccountAppliesItsTag()
    {
        bootOpen({account(1), account(2, QString(), QStringLiteral("美食12"))});
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // Changing the account also changes the selection: the tag name 美食12 gives root 10 and
        // sub-tag 12, and the new page request already carries them.
        run(store->selectAccount(2));
        QCOMPARE(store->accountId(), std::optional<quint64>(2));
        QCOMPARE(store->rootId(), std::optional<qint64>(10));
        QCOMPARE(backend->lastPage()->query.subTags, QList<qint64>{12});
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // This account has no nickname, so the label is made from its id.
        QCOMPARE(store->accountLabel(), QStringLiteral("账号2"));
    }

    void accountLabels()
    {
        run(store->boot({account(42), account(43, QStringLiteral("小号"))}));
        QCOMPARE(store->accountLabel(), QStringLiteral("账号42"));
        QCOMPARE(store->currentAccount()->id, quint64(42));
        // Failing the tags ends the boot without a page request, which is all that the labels
        // need.
        Backend::fail(backend->tags[0], APIError::http(500));
        Settle::runPending();
        run(store->selectAccount(43));
        QCOMPARE(store->accountLabel(), QStringLiteral("小号"));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        run(store->selectAccount(99));
        // An id that is not in the account list has no account to name, so the label falls back to
        // the prompt.
        QCOMPARE(store->accountLabel(), QStringLiteral("选择创作账号"));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
    }

    void basket()
    {
        for (int i = 0; i < 120; ++i)
            store->togglePick(card(QString::number(i)));
        // Only the text stops at 99+. The basket itself holds all 120 picks, as the size check
        // below shows.
        QCOMPARE(store->basketCountText(), QStringLiteral("已选 99+"));
        QCOMPARE(store->basketSummaryText(), QStringLiteral("已选 99+ 条爆款"));
        QVERIFY(store->isPicked(QStringLiteral("7")));
        // A second toggle of the same id takes the item out: 120 becomes 119.
        store->togglePick(card(QStringLiteral("7")));
        QVERIFY(!store->isInBasket(QStringLiteral("7")));
        QCOMPARE(store->basket().size(), 119);
        // The basket keeps the order of picking, and an item carries only the card's id and title.
        QCOMPARE(store->basket().first(), (SquareBasketItem{QStringLiteral("0"), QStringLiteral("标题0")}));
        store->clearBasket();
        QCOMPARE(store->basketCountText(), QStringLiteral("已选 0"));
        // Cards and ready-made items go into the same basket, so both ways of adding show in the
        // same count.
        store->toggleBasket(SquareBasketItem{QStringLiteral("x"), QStringLiteral("t")});
        QCOMPARE(store->basketCountText(), QStringLiteral("已选 1"));
    }

    // The two rows sit on either side of the limit: 99 is still written out and 100 is not.
    void countTexts_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("99") << qint64(99) << QStringLiteral("99");
        QTest::newRow("100") << qint64(100) << QStringLiteral("99+");
    }

    void countTexts()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(SquareStore::countText(n), text);
    }

    // A total that is not exact gets a plus sign. Above 9999 the text is the same for both kinds,
    // since the cut already needs the plus.
    void totalTexts_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<QString>("text");
        QTest::newRow("36 exact") << qint64(36) << true << QStringLiteral("36 条");
        QTest::newRow("36 not exact") << qint64(36) << false << QStringLiteral("36+ 条");
        QTest::newRow("9999 exact") << qint64(9999) << true << QStringLiteral("9999 条");
        QTest::newRow("12000 exact") << qint64(12000) << true << QStringLiteral("9999+ 条");
        QTest::newRow("12000 not exact") << qint64(12000) << false << QStringLiteral("9999+ 条");
    }

    void totalTexts()
    {
        QFETCH(qint64, n);
        QFETCH(bool, exact);
        QFETCH(QString, text);
        QCOMPARE(SquareStore::totalText(n, exact), text);
    }

    // The scan flag outranks the kind. A true flag makes a scanned total exact, a false one makes
    // an exact total open-ended, and the kind decides only when no flag is given.
    void searchSummaryExactness_data()
    {
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::addColumn<std::optional<bool>>("scan");
        QTest::addColumn<QString>("summary");
        QTest::newRow("flag true") << std::optional<QString>(QStringLiteral("scanned")) << std::optional<bool>(true)
                                   << QStringLiteral("搜「面」· 36 条");
        QTest::newRow("flag false") << std::optional<QString>(QStringLiteral("exact")) << std::optional<bool>(false)
                                    << QStringLiteral("搜「面」· 36+ 条");
        QTest::newRow("scanned") << std::optional<QString>(QStringLiteral("scanned")) << std::optional<bool>()
                                 << QStringLiteral("搜「面」· 36+ 条");
        QTest::newRow("exact") << std::optional<QString>(QStringLiteral("exact")) << std::optional<bool>()
                               << QStringLiteral("搜「面」· 36 条");
    }

    void searchSummaryExactness()
    {
        QFETCH(std::optional<QString>, kind);
        QFETCH(std::optional<bool>, scan);
        QFETCH(QString, summary);
        bootWith(pageOf({}));
        run(store->search(QStringLiteral("面")));
        // Until the answer is in there is no total, so the summary shows the keyword alone and no
        // old number.
        QCOMPARE(store->searchSummary(), QStringLiteral("搜「面」"));
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("m"), 20), 36, kind, scan));
        Settle::runPending();
        QCOMPARE(store->searchSummary(), summary);
    }

    void footerTexts()
    {
        bootWith(pageOf(cards(QStringLiteral("a"), 20)));
        QCOMPARE(store->loadMoreText(), QStringLiteral("滚到底自动加载中 · 已加载 20 条"));
        // The end text is read while more pages remain, so it does not check hasMore itself. The
        // caller decides which of the two texts to show.
        QCOMPARE(store->endText(), QStringLiteral("已加载 20 条 · 到底了"));
    }

    void emptyReasons()
    {
        bootOpen({account(1)}, {group(10, QStringLiteral("美食"), {{11, 1}, {12, 1}, {13, 1}})});
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // The argument tells whether a root tag is chosen: false here, true after selectRoot
        // below.
        QCOMPARE(store->emptyReason(), SquareEmpty::category(false));
        run(store->selectRoot(10));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        QCOMPARE(store->emptyReason(), SquareEmpty::category(true));
        // Chip 13 is chosen before 11, but the text below names them in ascending order, joined
        // with a 、 sign.
        run(store->toggleSub(13));
        Backend::answer(backend->lastPage(), pageOf({}));
        run(store->toggleSub(11));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        QCOMPARE(store->emptyReason(), SquareEmpty::subCombo(QStringLiteral("美食"), QStringLiteral("美食11、美食13")));
        run(store->clearSubs());
        Backend::answer(backend->lastPage(), pageOf({}));
        run(store->setWindow(SquareWindow::day7));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // Root 10 is still chosen, yet the window that differs from the default is given as the
        // reason.
        QCOMPARE(store->emptyReason(), SquareEmpty::filter(QStringLiteral("低粉爆款"), QStringLiteral("近 7 天")));
        run(store->search(QStringLiteral("无")));
        Backend::answer(backend->lastPage(), pageOf({}));
        Settle::runPending();
        // A keyword takes precedence over the changed window, which is still set.
        QCOMPARE(store->emptyReason(), SquareEmpty::search(QStringLiteral("无")));
        // A later boot replaces the account list even when the new one is empty. The missing
        // account then outranks the search and the filter, both still active.
        run(store->boot({}));
        QCOMPARE(store->emptyReason(), SquareEmpty::noAccount());
    }

    // A card with a web address plays at once and needs no preview request. The id prefix square-
    // tells this apart from a preview, which gets square-preview-.
    void playDirect()
    {
        store->play(card(QStringLiteral("v"), QStringLiteral("https://m.example/v.mp4")));
        QVERIFY(store->playing());
        QCOMPARE(store->playing()->id, QStringLiteral("square-v"));
        QCOMPARE(store->playing()->title, QStringLiteral("标题v"));
        QCOMPARE(store->playing()->subtitle, QStringLiteral("作者v"));
        QCOMPARE(store->playing()->url, QUrl(QStringLiteral("https://m.example/v.mp4")));
        QVERIFY(backend->previews.isEmpty());
        store->clearPlaying();
        QVERIFY(!store->playing());
    }

    void blackHoleAddressReplacesPlayableOnesOnly()
    {
        QVERIFY(!store->playOverrideURL); // not a scripted black-hole run
        const QUrl hole = blackHoleVideoURLFor({QStringLiteral("-uiTestMockLogin"), QStringLiteral("-uiTestBlackHoleVideo")}).value();
        // The override changes only the address. The id and the path through the store stay those
        // of a normal play.
        store->playOverrideURL = hole;
        store->play(card(QStringLiteral("v"), QStringLiteral("https://m.example/v.mp4")));
        QCOMPARE(store->playing()->url, hole);
        QCOMPARE(store->playing()->id, QStringLiteral("square-v"));
        store->clearPlaying();
        // A card without a web address still fetches its preview first.
        store->play(card(QStringLiteral("w"), QStringLiteral("ftp://m.example/w.mp4")));
        QVERIFY(!store->playing());
        Settle::runPending();
        // The preview address is checked before the override can replace it, so a relative one
        // still fails even though an override is set.
        Backend::answer(backend->previews[0], QStringLiteral("/relative.mp4"));
        Settle::runPending();
        QVERIFY(!store->playing());
        QCOMPARE(store->playFailedLine(), std::optional<QString>(QStringLiteral("视频源暂不可用")));
        store->play(card(QStringLiteral("w")));
        Settle::runPending();
        Backend::answer(backend->previews[1], QStringLiteral("https://m.example/p.mp4"));
        Settle::runPending();
        // This preview address is usable, so it is replaced, and the id still shows that the play
        // came from a preview.
        QCOMPARE(store->playing()->url, hole);
        QCOMPARE(store->playing()->id, QStringLiteral("square-preview-w"));
    }

    // Only absolute http and https addresses play directly. The rows cover a missing address, one
    // without a scheme and two other schemes, which all lead to the preview.
    void playWithoutAWebAddressFetchesThePreview_data()
    {
        QTest::addColumn<QString>("itemUrl");
        QTest::newRow("empty") << QString();
        QTest::newRow("relative") << QStringLiteral("/v.mp4");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("ftp") << QStringLiteral("ftp://m.example/v.mp4");
    }

    void playWithoutAWebAddressFetchesThePreview()
    {
        QFETCH(QString, itemUrl);
        store->play(card(QStringLiteral("v"), itemUrl));
        QVERIFY(!store->playing());
        // Set inside play itself, before the request has been answered, so the card can show that
        // it is busy at once.
        QCOMPARE(store->previewingItemId(), std::optional<QString>(QStringLiteral("v")));
        Settle::runPending();
        QCOMPARE(backend->previews.size(), 1);
        QCOMPARE(backend->previews[0]->itemId, QStringLiteral("v"));
        // A second play while the preview is fetched does nothing.
        store->play(card(QStringLiteral("w"), QStringLiteral("https://m.example/w.mp4")));
        // This card has a playable address and would start directly, so only the fetch in progress
        // can have stopped it.
        QVERIFY(!store->playing());
        // Plain http is accepted for a preview as well as https.
        Backend::answer(backend->previews[0], QStringLiteral("http://m.example/p.mp4"));
        Settle::runPending();
        QVERIFY(!store->previewingItemId());
        QCOMPARE(store->playing()->id, QStringLiteral("square-preview-v"));
        QCOMPARE(store->playing()->url, QUrl(QStringLiteral("http://m.example/p.mp4")));
    }

    // A request that succeeds with an address that cannot be played gives one fixed line. A failed
    // request gives the network text that the list uses too.
    void unusablePreviews_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("line");
        QTest::newRow("relative") << QStringLiteral("/square/p.mp4") << false << QStringLiteral("视频源暂不可用");
        QTest::newRow("empty") << QString() << false << QStringLiteral("视频源暂不可用");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false << QStringLiteral("视频源暂不可用");
        QTest::newRow("failure") << QString() << true << QStringLiteral("这一页没加载出来，网络好像不太稳");
    }

    void unusablePreviews()
    {
        QFETCH(QString, answer);
        QFETCH(bool, fails);
        QFETCH(QString, line);
        store->play(card(QStringLiteral("v")));
        Settle::runPending();
        if (fails)
            Backend::fail(backend->previews[0], APIError::http(500));
        else
            Backend::answer(backend->previews[0], answer);
        Settle::runPending();
        QCOMPARE(store->playFailedLine(), std::optional<QString>(line));
        // The busy mark is cleared on both kinds of failure. Left set, it would block every later
        // play.
        QVERIFY(!store->previewingItemId());
        QVERIFY(!store->playing());
        // Playing again clears the line.
        store->play(card(QStringLiteral("v"), QStringLiteral("https://m.example/v.mp4")));
        QVERIFY(!store->playFailedLine());
    }

    // A recovery swaps a failing address for the preview, once for each play. Without that limit,
    // a preview that fails as well would be fetched over and over.
    void oneRecoveryPerPlay()
    {
        const SquareCard c = card(QStringLiteral("v"), QStringLiteral("https://m.example/v.mp4"));
        // With no earlier play there is no item to recover, so the call does nothing.
        store->recoverPlayback(); // nothing played yet
        QVERIFY(backend->previews.isEmpty());
        store->play(c);
        store->recoverPlayback();
        QCOMPARE(store->previewingItemId(), std::optional<QString>(QStringLiteral("v")));
        // The item is marked when the recovery starts and not when it succeeds, so a failed
        // attempt uses it up too.
        QVERIFY(store->recoveredItemIds().contains(QStringLiteral("v")));
        store->recoverPlayback(); // already fetching
        Settle::runPending();
        QCOMPARE(backend->previews.size(), 1);
        // Made after the first recovery has started, so it counts only the signals of the sheet
        // closing and opening again.
        QSignalSpy spy(store.get(), &SquareStore::playbackChanged);
        Backend::answer(backend->previews[0], QStringLiteral("https://m.example/p.mp4"));
        Settle::runPending();
        // The sheet closes, then opens on the preview.
        QVERIFY(spy.count() >= 2);
        QCOMPARE(store->playing()->id, QStringLiteral("square-preview-v"));
        // The preview is playing now and the item is already marked, so no second request follows.
        store->recoverPlayback();
        Settle::runPending();
        QCOMPARE(backend->previews.size(), 1);
        // A failing recovery closes the sheet and says why.
        store->play(c);
        // The same card recovers once more because a fresh play lifts the mark. This gives the
        // second preview call, which is the one failed below.
        store->recoverPlayback();
        Settle::runPending();
        Backend::fail(backend->previews[1], APIError::business(3, QStringLiteral("预览失败")));
        Settle::runPending();
        QVERIFY(!store->playing());
        QCOMPARE(store->playFailedLine(), std::optional<QString>(QStringLiteral("预览失败")));
    }

    // Each stage leaves a different backend call open, so the store is destroyed at every place
    // where one of its tasks can be waiting.
    void destroyedDuring_data()
    {
        QTest::addColumn<int>("stage");
        QTest::newRow("boot") << 0;
        QTest::newRow("reload") << 1;
        QTest::newRow("continuation") << 2;
        QTest::newRow("loadMore") << 3;
        QTest::newRow("preview") << 4;
    }

    void destroyedDuring()
    {
        QFETCH(int, stage);
        if (stage == 0) {
            // The tag request is left open; no page has been asked for yet.
            run(store->boot({account(1)}));
        } else if (stage == 1) {
            bootOpen();
        } else if (stage == 2) {
            bootOpen();
            // The empty, unfinished answer makes the store open page 2 by itself, and that request
            // is the one left open.
            Backend::answer(backend->lastPage(), pageOf({}, 0, QStringLiteral("scanned"), false));
            Settle::runPending();
            QCOMPARE(backend->openPages(), 1);
        } else if (stage == 3) {
            bootWith(pageOf(cards(QStringLiteral("a"), 20)));
            run(store->loadMore());
            QVERIFY(store->loadingMore());
        } else {
            // Playing does not need a boot, so the preview is the only call open in this stage.
            store->play(card(QStringLiteral("v")));
            Settle::runPending();
            QCOMPARE(backend->previews.size(), 1);
        }
        // Proves that a task really was waiting. Without this check the test would also pass if
        // nothing were running.
        QVERIFY(liveSpawnedTasks() > 0);
        // The waiting tasks must end without touching the store again. Page calls are checked in
        // cleanup; the tag and preview calls are checked here.
        store.reset();
        Settle::runPending();
        QCOMPARE(liveSpawnedTasks(), 0);
        for (const auto &c : backend->tags)
            QVERIFY(c->done);
        for (const auto &c : backend->previews)
            QVERIFY(c->cancelled);
    }

    // Runs the store over the scripted service instead of the fake, so answers arrive by
    // themselves and the test has to wait for states rather than settle by hand.
    void liveOverTheScriptedBackend()
    {
        const auto accounts = MockAccountsSamples::sampleAccounts(QDateTime::currentDateTime());
        auto live = SquareStore::live({}, std::make_shared<MockSquareService>(&Clock::system(), 0));
        QVERIFY(live->accounts().isEmpty());
        spawn(live->boot(accounts), "test");
        QTRY_VERIFY(live->loaded() && !live->loading());
        QCOMPARE(live->groups().size(), 2);
        QVERIFY(!live->rootId());
        QCOMPARE(live->cards().size(), 9);
        QVERIFY(!live->hasMore());
        QCOMPARE(live->endText(), QStringLiteral("已加载 9 条 · 到底了"));
        QCOMPARE(live->accountLabel(), MockAccountsSamples::accountNickname(1));
        spawn(live->selectRoot(20), "test");
        // Relies on loading already being true when spawn returns. If it were set later, the wait
        // would end at once and the count would still be the nine cards of the first page.
        QTRY_VERIFY(!live->loading());
        QCOMPARE(live->cards().size(), 4);
        live->play(live->cards().last());
        QTRY_VERIFY(live->playing());
        // The preview prefix shows that this card has no web address of its own, so the scripted
        // preview answer gets covered as well.
        QCOMPARE(live->playing()->id, QStringLiteral("square-preview-sqv-22-2"));
        spawn(live->search(QStringLiteral("火锅")), "test");
        QTRY_VERIFY(!live->loading());
        // Root 20 was chosen before, and the search drops it, so this one hit comes from all the
        // cards.
        QCOMPARE(live->cards().size(), 1);
        QCOMPARE(live->searchSummary(), QStringLiteral("搜「火锅」· 1 条"));
        // The reload is left unfinished on purpose. The store goes while its request is open, and
        // cleanup then checks that no task stayed behind.
        spawn(live->reload(), "test");
        live.reset();
        Settle::runPending();
    }
};

TESSARAN_TEST_MAIN(TestSquareStore)
#include "tst_squarestore.moc"
