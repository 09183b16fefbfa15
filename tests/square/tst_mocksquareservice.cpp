/*
 * Pins down the nine sample videos of the scripted square service and how it filters, pages,
 * delays and cancels calls over them. Time comes from a FakeClock made new for each test, so a
 * delay passes only when the test advances it. Tests of content mostly go through page(), which
 * awaits a service without delay. Tests of timing hold their calls in Running, move the clock, run
 * the pending work and then look at the outcome. The last test covers the factory instead.
 */
#include "scripted/MockAccountsSamples.h"
#include "scripted/MockSquareService.h"
#include "scripted/MockVideoService.h"
#include "shell/ServiceFactories.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videoservice/MockVideoSupport.h"

#include <QTest>

using MockVideoTest::Running;

namespace {

QStringList ids(const SquareVideoPage &page)
{
    QStringList out;
    for (const SquareVideo &v : page.rows)
        out.append(v.itemId);
    return out;
}

} // namespace

class TestMockSquareService : public QObject
{
    Q_OBJECT

private:
    // Services get this as a raw pointer, so it has to outlive them; they are locals of the tests,
    // and cleanup runs after those end.
    std::unique_ptr<FakeClock> clock;

    // Shared ownership matters here: callsKeepTheServiceAlive drops its own reference while a call
    // is still waiting.
    std::shared_ptr<MockSquareService> service(qint64 delayMs = 0)
    {
        return std::make_shared<MockSquareService>(clock.get(), delayMs);
    }

    // Asks a new service each time, so nothing carries over from one call to the next. The date
    // and the sub type are the same throughout.
    SquareVideoPage page(qint64 pageNo, qint64 size, qint64 root, QList<qint64> subs, const QString &keyword,
                         bool withTotal = true)
    {
        return await(service()->fetchPage(72, pageNo, size, 1002, root, subs, keyword, withTotal));
    }

private Q_SLOTS:
    void init() { clock = std::make_unique<FakeClock>(); }
    void cleanup() { clock.reset(); }

    void tagTree()
    {
        const QList<TagNode> tags = await(service()->fetchTags());
        QCOMPARE(tags.size(), 2);
        QCOMPARE(tags[0].label, QStringLiteral("美食"));
        QCOMPARE(tags[0].value, 10);
        // A root's count is the sum of its children's: 3 and 2 here, 2 and 2 for the other root.
        QCOMPARE(tags[0].count, 5);
        QCOMPARE(tags[1].label, QStringLiteral("职场"));
        QCOMPARE(tags[1].count, 4);
        QCOMPARE(tags[0].children, (QList<TagNode>{{QStringLiteral("探店"), 11, 3, {}}, {QStringLiteral("教程"), 12, 2, {}}}));
        QCOMPARE(tags[1].children, (QList<TagNode>{{QStringLiteral("副业"), 21, 2, {}}, {QStringLiteral("干货"), 22, 2, {}}}));
        // Each count is the number of samples under the node.
        for (const TagNode &root : tags) {
            // A page of 20 is larger than the nine samples, so one page holds all the matches and
            // its size can be compared with the count.
            QCOMPARE(page(1, 20, root.value, {}, QString()).rows.size(), root.count);
            for (const TagNode &child : root.children)
                QCOMPARE(page(1, 20, 0, {child.value}, QString()).rows.size(), child.count);
        }
    }

    void samples()
    {
        const auto &all = MockSquareService::sampleVideos();
        QCOMPARE(all.size(), 9);
        // Two samples bear the names of mock accounts, so the two sets of sample data must be
        // changed together.
        QCOMPARE(all[1].video.nickName, MockAccountsSamples::accountNickname(2));
        QCOMPARE(all[5].video.nickName, MockAccountsSamples::accountNickname(3));
        QVERIFY(!all[0].video.nickName.contains(QStringLiteral("的")));
        QCOMPARE(all[0].video.itemUrl, MockVideoService::sampleMediaURL(QStringLiteral("/square/sqv-11-1.mp4")));
        QVERIFY(all[0].video.itemUrl.startsWith(QStringLiteral("https://")));
        // The last sample has no media address on purpose of the data: a sample without one must
        // stay in the set.
        QCOMPARE(all[8].video.itemUrl, QString());
        for (const auto &s : all) {
            // The answer carries play and like numbers under two names each; the samples keep both
            // equal.
            QCOMPARE(s.video.playCount, s.video.playCnt);
            QCOMPARE(s.video.diggCount, s.video.likeCnt);
            QCOMPARE(s.video.mediaType, 4);
            QVERIFY(s.video.itemCoverUrl.isEmpty() && s.video.avatarUrl.isEmpty());
        }
    }

    void tagFilter_data()
    {
        QTest::addColumn<qint64>("root");
        QTest::addColumn<QList<qint64>>("subs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("root 10") << qint64(10) << QList<qint64>{}
                                 << QStringList{"sqv-11-1", "sqv-11-2", "sqv-11-3", "sqv-12-1", "sqv-12-2"};
        QTest::newRow("root 20") << qint64(20) << QList<qint64>{} << QStringList{"sqv-21-1", "sqv-21-2", "sqv-22-1", "sqv-22-2"};
        // An unknown root matches nothing and is not an error.
        QTest::newRow("root 99") << qint64(99) << QList<qint64>{} << QStringList{};
        // The rows come in sample order, whatever the order of the sub tags: 22 is asked for
        // first, yet the rows of 11 lead.
        QTest::newRow("subs 22, 11") << qint64(0) << QList<qint64>{22, 11}
                                     << QStringList{"sqv-11-1", "sqv-11-2", "sqv-11-3", "sqv-22-1", "sqv-22-2"};
        // Sub tags win over the root: 11 does not belong to root 20, and its three rows are still
        // found.
        QTest::newRow("sub 11 under root 20") << qint64(20) << QList<qint64>{11}
                                              << QStringList{"sqv-11-1", "sqv-11-2", "sqv-11-3"};
    }

    void tagFilter()
    {
        QFETCH(qint64, root);
        QFETCH(QList<qint64>, subs);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(page(1, 20, root, subs, QString())), expected);
    }

    void allNineAtRootZero()
    {
        const auto answer = page(1, 20, 0, {}, QString());
        QCOMPARE(answer.rows.size(), 9);
        QCOMPARE(answer.total, std::optional<qint64>(9));
        QCOMPARE(answer.totalKind, std::optional<QString>(QStringLiteral("exact")));
        QCOMPARE(answer.scanExhausted, std::optional<bool>(true));
        const auto noTotal = page(1, 20, 0, {}, QString(), false);
        // Without a request for the total, the kind and the scan flag stay unset as well.
        QVERIFY(!noTotal.total && !noTotal.totalKind && !noTotal.scanExhausted);
    }

    void keyword_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("expected");
        // The kind tells how the total was reached: "scanned" when a keyword was searched for,
        // "exact" otherwise.
        QTest::addColumn<QString>("kind");
        QTest::newRow("火锅 spaced") << QStringLiteral("  火锅 \n") << QStringList{"sqv-11-1"} << QStringLiteral("scanned");
        // Trimming leaves nothing of this keyword, so it filters nothing and the total counts as
        // exact.
        QTest::newRow("spaces only") << QStringLiteral("   ") << QStringList{"sqv-11-1", "sqv-11-2", "sqv-11-3", "sqv-12-1",
                                                                     "sqv-12-2", "sqv-21-1", "sqv-21-2", "sqv-22-1", "sqv-22-2"}
                                     << QStringLiteral("exact");
        // The creator's name is searched too.
        QTest::newRow("creator") << QStringLiteral("周宁") << QStringList{"sqv-21-1"} << QStringLiteral("scanned");
        // Item ids are not searched. Both spellings are tried, so the empty result cannot be put
        // down to letter case.
        QTest::newRow("item id letters") << QStringLiteral("SQV") << QStringList{} << QStringLiteral("scanned");
        QTest::newRow("sqv") << QStringLiteral("sqv") << QStringList{} << QStringLiteral("scanned");
    }

    void keyword()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, expected);
        QFETCH(QString, kind);
        const auto answer = page(1, 20, 0, {}, keyword);
        QCOMPARE(ids(answer), expected);
        // The total counts the matches of the keyword, not all the samples.
        QCOMPARE(answer.total, std::optional<qint64>(expected.size()));
        QCOMPARE(answer.totalKind, std::optional<QString>(kind));
        QCOMPARE(answer.scanExhausted, std::optional<bool>(true));
    }

    void paging_data()
    {
        QTest::addColumn<qint64>("pageNo");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QStringList>("expected");
        // Page 2 skips (2 - 1) * 4 = 4 samples and takes the fifth to the eighth; page 3 has only
        // the ninth left, and page 4 lies past the end.
        QTest::newRow("page 2 of 4") << qint64(2) << qint64(4) << QStringList{"sqv-12-2", "sqv-21-1", "sqv-21-2", "sqv-22-1"};
        QTest::newRow("page 3 of 4") << qint64(3) << qint64(4) << QStringList{"sqv-22-2"};
        QTest::newRow("page 4 of 4") << qint64(4) << qint64(4) << QStringList{};
        // A page or a size of 0 turns paging off and gives all nine rows, not an empty page.
        QTest::newRow("page 0") << qint64(0) << qint64(4) << QStringList{"sqv-11-1", "sqv-11-2", "sqv-11-3", "sqv-12-1",
                                                                         "sqv-12-2", "sqv-21-1", "sqv-21-2", "sqv-22-1", "sqv-22-2"};
        QTest::newRow("size 0") << qint64(2) << qint64(0) << QStringList{"sqv-11-1", "sqv-11-2", "sqv-11-3", "sqv-12-1",
                                                                         "sqv-12-2", "sqv-21-1", "sqv-21-2", "sqv-22-1", "sqv-22-2"};
        // Page less one, times the size, does not fit in a qint64, so the service must find the
        // page empty without relying on that product.
        QTest::newRow("huge page") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() << QStringList{};
        // Here nothing is skipped, and the end of the page has to stop at the ninth sample.
        QTest::newRow("huge size") << qint64(1) << std::numeric_limits<qint64>::max()
                                   << QStringList{"sqv-11-1", "sqv-11-2", "sqv-11-3", "sqv-12-1", "sqv-12-2", "sqv-21-1",
                                                  "sqv-21-2", "sqv-22-1", "sqv-22-2"};
    }

    void paging()
    {
        QFETCH(qint64, pageNo);
        QFETCH(qint64, size);
        QFETCH(QStringList, expected);
        const auto answer = page(pageNo, size, 0, {}, QString());
        QCOMPARE(ids(answer), expected);
        // The total stays 9 whichever page is asked for, even one past the end.
        QCOMPARE(answer.total, std::optional<qint64>(9));
    }

    void preview()
    {
        const auto s = service();
        QCOMPARE(await(s->fetchPreviewURL(QStringLiteral("sqv-22-2"))),
                 MockVideoService::sampleMediaURL(QStringLiteral("/square-preview/sqv-22-2.mp4")));
        // An id outside the samples is refused with a business error, not answered with an empty
        // address.
        const auto error = expectThrowsAPIError(s->fetchPreviewURL(QStringLiteral("nope")));
        QVERIFY(error);
        QCOMPARE(*error, APIError::business(1000, QStringLiteral("该视频不在爆款广场中")));
    }

    // The three calls start at the same moment, so one clock step tests them all: still asleep at
    // 299 ms, finished at 300.
    void everyCallSleepsTheDelay()
    {
        const auto s = service(300);
        Running<QList<TagNode>> tags(s->fetchTags());
        Running<QString> preview(s->fetchPreviewURL(QStringLiteral("sqv-11-1")));
        Running<SquareVideoPage> pageCall(s->fetchPage(72, 1, 20, 1002, 0, {}, QString(), true));
        clock->advance(299);
        // Pending work runs before the check, so a call that woke too early would be noticed.
        Settle::runPending();
        QVERIFY(!tags.done() && !preview.done() && !pageCall.done());
        clock->advance(1);
        Settle::runPending();
        QVERIFY(tags.value() && preview.value() && pageCall.value());
    }

    void oneSuspensionAtDelayZero()
    {
        const auto s = service(0);
        Running<SquareVideoPage> call(s->fetchPage(72, 1, 20, 1002, 0, {}, QString(), true));
        // Even without a delay the call does not finish inside fetchPage, so callers meet the same
        // order of events as with a real request.
        QVERIFY(!call.done());
        Settle::runPending();
        QVERIFY(call.done());
        QCOMPARE(call.value()->rows.size(), 9);
    }

    void cancellation_data()
    {
        QTest::addColumn<qint64>("delayMs");
        // With no delay there is no waiting time to cancel in, so that combination has no row.
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("no delay, cancelled before") << qint64(0) << true;
        QTest::newRow("cancelled before the delay") << qint64(300) << true;
        QTest::newRow("cancelled during the delay") << qint64(300) << false;
    }

    void cancellation()
    {
        QFETCH(qint64, delayMs);
        QFETCH(bool, cancelFirst);
        const auto s = service(delayMs);
        CancelToken token;
        if (cancelFirst)
            token.cancel();
        Running<QList<TagNode>> tags(s->fetchTags(token));
        Running<QString> preview(s->fetchPreviewURL(QStringLiteral("sqv-11-1"), token));
        Running<SquareVideoPage> pageCall(s->fetchPage(72, 1, 20, 1002, 0, {}, QString(), true, token));
        // Stops 200 ms short of the longer delay: a cancelled call has to end now, without
        // sleeping out the rest.
        clock->advance(100);
        if (!cancelFirst)
            token.cancel();
        Settle::runPending();
        // The three kinds of call must end alike, each with the cancellation as its error.
        for (const auto &error : {tags.error(), preview.error(), pageCall.error()}) {
            QVERIFY(error);
            QVERIFY(error->isCancelled());
        }
    }

    void callsKeepTheServiceAlive()
    {
        auto s = service(300);
        Running<SquareVideoPage> call(s->fetchPage(72, 1, 20, 1002, 10, {}, QString(), true));
        // The test's reference goes while the call sleeps, so the call itself has to keep the
        // service until it has answered.
        s.reset();
        clock->advance(300);
        Settle::runPending();
        QVERIFY(call.value());
        // Root 10 has five samples, which shows that the filter still ran properly after the
        // reset.
        QCOMPARE(call.value()->rows.size(), 5);
    }

    void factoryPicksHTTPOutsideTheScriptedMode()
    {
        // The cast gives null for another kind of service, so this checks the type made and sends
        // no request.
        QVERIFY(std::dynamic_pointer_cast<HTTPSquareService>(makeSquareService(Clock::system(), false)));
    }
};

TESSARAN_TEST_MAIN(TestMockSquareService)
#include "tst_mocksquareservice.moc"
