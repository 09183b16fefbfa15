/*
 * Checks the paged reader against a loopback HTTP server that hands out numbered items. Pages are
 * asked for in windows of up to six at once; the next window starts only when the current one has
 * answered in full and each of its pages was exactly full, and a page cap bounds the read. The
 * fetch function built over the API client turns a failed page into an empty optional, which fails
 * the whole read, while a cancellation travels on as an exception. The server's recorded requests
 * show which pages were asked for.
 */
#include "client/FetchAllPages.h"
#include "client/Json.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace {

const QString kPath = QStringLiteral("/api/v1/test/pages");

struct PageItem
{
    quint64 id = 0;

    static PageItem fromJson(const QJsonValue &value) { return PageItem{Json::requireUInt(Json::asObject(value), u"id")}; }
};

int pageOf(const TestServer::RecordedRequest &request)
{
    return QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(QStringLiteral("page")).toInt();
}

// Items of a page: ids page * 1000 + 1, ... so the order can be checked.
QJsonArray itemsOf(int page, int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), page * 1000 + i}});
    return list;
}

// Tells two outcomes apart for the reader: a cancellation is thrown on, so the caller can see that
// the read was stopped, and any other error becomes an empty optional. The co_await stands inside
// the try because the errors of get arrive there. The client is held by pointer and must outlive
// the task.
QCoro::Task<std::optional<QList<PageItem>>> readPage(APIClient *client, int page, int pageSize, CancelToken cancel)
{
    const QueryItems query{{QStringLiteral("page"), QString::number(page)}, {QStringLiteral("size"), QString::number(pageSize)}};
    const QString path = QStringLiteral("api/v1/test/pages");
    try {
        co_return co_await client->get<QList<PageItem>>(path, query, cancel);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        co_return std::nullopt;
    }
}

PageFetch<PageItem> fetchFrom(APIClient &client)
{
    // The lambda is no coroutine itself: it hands its pointer to readPage, which keeps its
    // arguments in its own frame, so a running page does not depend on the lambda staying alive.
    return [client = &client](int page, int pageSize, CancelToken cancel) { return readPage(client, page, pageSize, cancel); };
}

QList<int> requestedPages(const TestServer &server)
{
    QList<int> pages;
    for (const auto &request : server.requestsTo(kPath))
        pages.append(pageOf(request));
    // Requests of one window can arrive in any order, so they are sorted. Duplicates are kept, so
    // a page asked for twice fails the comparison.
    std::sort(pages.begin(), pages.end());
    return pages;
}

QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out.append(i);
    return out;
}

} // namespace

class TestFetchAllPages : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;

    // Serves pages of `sizes[page - 1]` items; pages beyond the list are empty.
    void serveSizes(const QList<int> &sizes, qint64 delayMs = 0)
    {
        // Sizes and delay are captured by value because the handler is called after this function
        // has returned. With a delay of 40, page 1 waits 40 * 19 / 20 = 38 ms and page 6 waits 28
        // ms.
        api->server.setHandler([sizes, delayMs](const TestServer::RecordedRequest &request) {
            const int page = pageOf(request);
            const int count = page >= 1 && page <= sizes.size() ? sizes.at(page - 1) : 0;
            // Later pages answer sooner, so answers arrive out of page order.
            return TestServer::envelope(itemsOf(page, count)).withDelay(delayMs ? delayMs * (20 - page % 20) / 20 : 0);
        });
    }

private Q_SLOTS:
    void init() { api = std::make_unique<LoopbackAPI>(QStringLiteral("tok")); }
    void cleanup()
    {
        api.reset();
        // The error reporter's flush wakes on a later turn when it goes.
        QCoreApplication::processEvents();
    }

    void readsWindowsUntilAShortPage_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<QList<int>>("expectedPages");
        QTest::addColumn<int>("expectedItems");

        // A window is asked for before its sizes are known, so a short page does not save the rest
        // of it. Here page 8 is short, yet 9 to 12 are asked for too: 7 * 3 + 2 = 23 items. In the
        // next row pages 4 to 6 are kept although page 3 is short: 5 * 3 + 1 = 16.
        QTest::newRow("six full pages, then pages 7 to 12") << QList<int>{3, 3, 3, 3, 3, 3, 3, 2} << 200 << range(1, 12) << 23;
        QTest::newRow("a short page 3 ends after the first window")
            << QList<int>{3, 3, 1, 3, 3, 3, 3, 3} << 200 << range(1, 6) << 16;
        // The cap cuts the second window down to pages 7 and 8, so 8 * 3 = 24.
        QTest::newRow("every page full stops at the page cap") << QList<int>(20, 3) << 8 << range(1, 8) << 24;
        QTest::newRow("a cap below the window") << QList<int>(20, 3) << 4 << range(1, 4) << 12;
        QTest::newRow("no items at all") << QList<int>{} << 200 << range(1, 6) << 0;
        QTest::newRow("a cap of 0 reads nothing") << QList<int>(20, 3) << 0 << QList<int>{} << 0;
        // A page never yields more than was asked for, and a page longer than
        // asked is no reason to read on.
        QTest::newRow("pages longer than asked are cut and end the read")
            << QList<int>(40, 500) << 200 << range(1, 6) << 18;
        // Page 8 is cut from 4 items to 3 and ends the read, but only after its window: 12 * 3 =
        // 36, and the full pages 13 and 14 are not asked for.
        QTest::newRow("one page longer than asked ends after its window")
            << QList<int>{3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 3, 3, 3, 3} << 200 << range(1, 12) << 36;
    }

    void readsWindowsUntilAShortPage()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, maxPages);
        QFETCH(QList<int>, expectedPages);
        QFETCH(int, expectedItems);
        serveSizes(sizes);

        const auto items = await(fetchAllPages<PageItem>(3, 6, maxPages, fetchFrom(api->client)));
        QVERIFY(items.has_value());
        QCOMPARE(items->size(), expectedItems);
        QCOMPARE(requestedPages(api->server), expectedPages);
        for (const auto &request : api->server.requestsTo(kPath))
            QCOMPARE(QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(QStringLiteral("size")), QStringLiteral("3"));
    }

    void boundPageKeepsTheHeadOfAPage_data()
    {
        QTest::addColumn<int>("answered");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("leadsOn");
        QTest::addColumn<bool>("overlong");

        QTest::newRow("short") << 2 << 3 << 2 << false << false;
        QTest::newRow("exactly full") << 3 << 3 << 3 << true << false;
        QTest::newRow("one longer than asked") << 4 << 3 << 3 << false << true;
        QTest::newRow("empty") << 0 << 3 << 0 << false << false;
        QTest::newRow("a page size of 0") << 2 << 0 << 0 << false << true;
    }

    void boundPageKeepsTheHeadOfAPage()
    {
        QFETCH(int, answered);
        QFETCH(int, pageSize);
        QFETCH(int, kept);
        QFETCH(bool, leadsOn);
        QFETCH(bool, overlong);
        QList<int> answer;
        for (int i = 1; i <= answered; ++i)
            answer.append(i);
        // Only a page of exactly the asked size leads on. A shorter one is the last, and a longer
        // one is cut and marked overlong; with a page size of 0, two answered items are overlong
        // and none is kept.
        const BoundedPage<int> page = boundPage<int>(answer, pageSize);
        QCOMPARE(page.items, answer.first(kept));
        QCOMPARE(page.leadsOn, leadsOn);
        QCOMPARE(page.overlong, overlong);
    }

    void itemsComeInPageOrderWhateverOrderPagesAnswer()
    {
        // The delays let page 6 answer before page 1, so the ids come out right only if pages are
        // joined by number and not by arrival.
        serveSizes({2, 2, 2, 2, 2, 2, 2, 1}, 40);
        const auto items = await(fetchAllPages<PageItem>(2, 6, 200, fetchFrom(api->client)));
        QVERIFY(items.has_value());
        QList<quint64> ids;
        for (const PageItem &item : *items)
            ids.append(item.id);
        QCOMPARE(ids, (QList<quint64>{1001, 1002, 2001, 2002, 3001, 3002, 4001, 4002, 5001, 5002, 6001, 6002, 7001,
                                      7002, 8001}));
    }

    void neverMoreThanTheWindowInFlight()
    {
        // Every page is held until the test lets it go: the first window is
        // six requests at once, and the next window starts only after all six.
        api->server.setHandler([](const TestServer::RecordedRequest &request) {
            const int page = pageOf(request);
            return TestServer::envelope(itemsOf(page, page <= 6 ? 5 : 0)).asHeld();
        });
        bool done = false;
        std::optional<QList<PageItem>> result;
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await fetchAllPages<PageItem>(5, 6, 200, fetchFrom(api->client));
            done = true;
        };
        // A lambda coroutine reads its captures through the closure, so run has to stay in scope
        // until the task is done.
        auto task = run();
        QVERIFY(api->server.waitForHeld(6));
        // The wake-ups those starts queued have run, and the client has asked
        // for nothing more than the held six.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*api), 6);
        QCOMPARE(api->server.heldCount(), 6);
        // Five answers do not start the next window.
        for (int i = 0; i < 5; ++i)
            QVERIFY(api->server.releaseHeld(0));
        // The five answers have reached the client and what they woke has run.
        QTRY_COMPARE(Settle::repliesInFlight(*api), 1);
        // Gives a next window that started too early the chance to show itself before the counts
        // are read again.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*api), 1);
        QCOMPARE(api->server.requestCount(), 6);
        QVERIFY(api->server.releaseHeld(0));
        QVERIFY(api->server.waitForHeld(6));
        QCOMPARE(api->server.requestCount(), 12);
        api->server.releaseHeld();
        QTRY_VERIFY(done);
        QCOMPARE(result->size(), 30);
        QCOMPARE(api->server.maxConcurrentOpen(), 6);
    }

    void aFailedPageFailsTheWholeRead()
    {
        api->server.setHandler([](const TestServer::RecordedRequest &request) {
            const int page = pageOf(request);
            if (page == 4)
                return TestServer::Response::make(500);
            return TestServer::envelope(itemsOf(page, 3));
        });
        const auto items = await(fetchAllPages<PageItem>(3, 6, 200, fetchFrom(api->client)));
        QVERIFY(!items.has_value());
        // Page 4 appears once, so its 500 was not retried, and no second window followed.
        QCOMPARE(requestedPages(api->server), range(1, 6));
    }

    void cancellingEndsTheReadWithTheCancellationOutcome()
    {
        api->server.setHandler([](const TestServer::RecordedRequest &request) {
            return TestServer::envelope(itemsOf(pageOf(request), 3)).asHeld();
        });
        CancelToken token;
        bool cancelled = false;
        bool finished = false;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await fetchAllPages<PageItem>(3, 6, 200, fetchFrom(api->client), token);
            } catch (const APIError &error) {
                cancelled = error.isCancelled();
            }
            // Set on either outcome, so the wait ends even if nothing was thrown, and cancelled
            // alone tells how the read ended.
            finished = true;
        };
        auto task = run();
        QVERIFY(api->server.waitForHeld(6));
        // Two pages have answered before the cancellation.
        QVERIFY(api->server.releaseHeld(0));
        QVERIFY(api->server.releaseHeld(0));
        QVERIFY(Settle::untilIdle(*api));
        // Four pages are still held, and the two that answered must not be returned as a partial
        // result.
        token.cancel();
        QTRY_VERIFY(finished);
        QVERIFY(cancelled);
        api->server.releaseHeld();
        // The fetch has ended; the server is done with the late pages.
        TestMain::drainEvents();
        QTRY_COMPARE(api->server.openCount(), 0);
        QCOMPARE(api->server.requestCount(), 6);
    }

    void anAlreadyCancelledTokenSendsNothing()
    {
        serveSizes({3});
        CancelToken token;
        token.cancel();
        const auto error = expectThrowsAPIError(fetchAllPages<PageItem>(3, 6, 200, fetchFrom(api->client), token));
        // The token was cancelled beforehand, so the same error has to come before the first
        // request goes out.
        QVERIFY(error && error->isCancelled());
        QCOMPARE(api->server.requestCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestFetchAllPages)
#include "tst_fetchallpages.moc"
