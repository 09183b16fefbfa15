/*
 * Checks the lookup of pasted video links: which lines count as links, when the store starts its
 * lookups, and what ends up in its catalog. Time comes from a fake clock and most lookups park in
 * a fake service, so a test decides when the typing pause ends and in which order answers arrive.
 * The usual path is scheduleLookup, advancing the clock by the 600 ms pause, running pending work,
 * then answering calls by index. Pending work has to run after each advance or answer before its
 * effects can be asserted. The last tests swap in the scripted service and the HTTP service.
 */
#include "client/APIError.h"
#include "client/Spawn.h"
#include "copywriting/LinkInfoService.h"
#include "copywriting/LinkInfoStore.h"
#include "scripted/MockLinkInfoService.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Lookups wait until the test answers them.
class FakeLinkInfoService final : public LinkInfoService
{
public:
    // Held by shared pointer, since the parked coroutine and the test both use it, and the call
    // has to survive growth of the list.
    struct Call
    {
        QString link;
        CancelToken cancel;
        std::function<void()> resume;
        std::optional<LinkVideoInfo> answer; // none: fails
        bool answered = false;
    };

    QList<std::shared_ptr<Call>> calls;

    // Records the call, then suspends until the test resumes it. The cancel token is stored but
    // not acted on, so a cancelled lookup can still deliver an answer late. That is what lets
    // changeCancelsTheRunningRun check that the store itself drops such answers.
    QCoro::Task<LinkVideoInfo> fetchVideoInfo(QString link, CancelToken cancel = CancelToken()) override
    {
        auto call = std::make_shared<Call>();
        call->link = link;
        call->cancel = cancel;
        calls.append(call);
        // Keeps the completion callback instead of calling it, which leaves the coroutine
        // suspended until answer() runs it.
        const auto park = [call](std::function<void()> done) { call->resume = std::move(done); };
        co_await awaitCallback(park);
        if (!call->answer)
            throw APIError::http(500);
        co_return *call->answer;
    }

    int open() const
    {
        int n = 0;
        for (const auto &c : calls)
            n += c->answered ? 0 : 1;
        return n;
    }

    // Stores the answer and the flag before resuming, because the coroutine reads the answer as
    // soon as it continues. An empty info makes the lookup throw HTTP 500. Resuming a call twice
    // is not guarded here; answerAll skips the answered ones.
    void answer(int index, std::optional<LinkVideoInfo> info)
    {
        auto call = calls.at(index);
        call->answer = std::move(info);
        call->answered = true;
        call->resume();
    }

    QStringList links() const
    {
        QStringList out;
        for (const auto &c : calls)
            out.append(c->link);
        return out;
    }
};

LinkVideoInfo facts(const QString &title, const QString &author = QStringLiteral("作者"))
{
    LinkVideoInfo info;
    info.title = title;
    info.author = author;
    info.playCount = 10;
    return info;
}

QString link(int n)
{
    return QStringLiteral("https://v.douyin.com/abc") + QString::number(n) + u'/';
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestLinkInfo : public QObject
{
    Q_OBJECT

private:
    FakeClock clock;
    std::shared_ptr<FakeLinkInfoService> fake;
    std::unique_ptr<LinkInfoStore> store;

    // Answers what is open at this moment, with a failure unless facts are given. Lookups that
    // start later, while pending work runs, stay open and need another call.
    void answerAll(std::optional<LinkVideoInfo> info = std::nullopt)
    {
        for (int i = 0; i < fake->calls.size(); ++i) {
            if (!fake->calls[i]->answered)
                fake->answer(i, info);
        }
        Settle::runPending();
    }

private Q_SLOTS:
    void init()
    {
        fake = std::make_shared<FakeLinkInfoService>();
        // A pause of 600 ms, at most three lookups at once, and no preset text.
        store = std::make_unique<LinkInfoStore>(fake, 600, 3, &clock, std::nullopt);
    }

    void cleanup()
    {
        // The store goes first so that it starts no further lookups. The parked ones are then
        // failed so that their coroutines can finish; left suspended, they would keep the task
        // count above zero and fail the wait below.
        store.reset();
        Settle::runPending();
        if (fake)
            answerAll();
        fake.reset();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }

    void isVideoLink_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("expected");
        QTest::newRow("short link") << QStringLiteral("https://v.douyin.com/iRNBho6u/") << true;
        QTest::newRow("share message") << QStringLiteral("7.43 复制打开抖音 https://v.douyin.com/x/ 看看") << true;
        QTest::newRow("share page") << QStringLiteral("https://www.iesdouyin.com/share/video/123") << true;
        QTest::newRow("web video") << QStringLiteral("  HTTPS://WWW.DOUYIN.COM/video/7 \n") << true;
        QTest::newRow("user page") << QStringLiteral("https://www.douyin.com/user/MS4w") << false;
        // The query part contains douyin.com/video/1, yet the line is still a user page, so
        // finding a video address somewhere in the line is not enough.
        QTest::newRow("user page with video") << QStringLiteral("https://www.douyin.com/user/x?modal=douyin.com/video/1") << false;
        QTest::newRow("other site") << QStringLiteral("https://www.example.com/video/1") << false;
        QTest::newRow("plain text") << QStringLiteral("夜市火锅") << false;
        QTest::newRow("empty") << QStringLiteral(" \t") << false;
        // The prefix has 13 characters: 13 + 1011 makes 1024, the longest line accepted, and one
        // more character is refused.
        QTest::newRow("1024 characters") << QStringLiteral("v.douyin.com/") + QString(1011, u'a') << true;
        QTest::newRow("1025 characters") << QStringLiteral("v.douyin.com/") + QString(1012, u'a') << false;
    }

    void isVideoLink()
    {
        QFETCH(QString, line);
        QFETCH(bool, expected);
        // The leading :: reaches the free function; without it the name would mean this test
        // method.
        QCOMPARE(::isVideoLink(line), expected);
    }

    // Simulates typing the 26 characters of the link 100 ms apart. Each change restarts the pause,
    // so 2600 ms pass without a lookup. The loop leaves 100 ms already elapsed after the last
    // character: 499 more make 599, still too early, and the final 1 makes 600.
    void debounceMakesOneRun()
    {
        const QString full = link(1);
        for (int i = 1; i <= full.size(); ++i) {
            store->scheduleLookup(full.left(i));
            clock.advance(100);
            Settle::runPending();
        }
        QVERIFY(fake->calls.isEmpty());
        clock.advance(499);
        Settle::runPending();
        QVERIFY(fake->calls.isEmpty());
        clock.advance(1);
        Settle::runPending();
        QCOMPARE(fake->links(), QStringList{full});
    }

    void threeAtATimeInOrder()
    {
        QSignalSpy catalogChanged(store.get(), &LinkInfoStore::catalogChanged);
        // Seven lines with five distinct links: the line without a link is passed over, and the
        // repeated link(1) is looked up once.
        const QString text = link(1) + u'\n' + link(2) + u'\n' + QStringLiteral("不是链接") + u'\n' + link(3) + u'\n'
            + link(1) + u'\n' + link(4) + u'\n' + link(5);
        store->scheduleLookup(text);
        clock.advance(600);
        Settle::runPending();
        QCOMPARE(fake->links(), (QStringList{link(1), link(2), link(3)}));
        QCOMPARE(store->attempted().size(), 5); // all marked before any lookup
        // Index 1 is link(2). Its answer frees one of the three places, so link(4) starts while
        // link(1) and link(3) are still open. The title has to lose its surrounding blanks.
        fake->answer(1, facts(QStringLiteral("  二号 \n")));
        Settle::runPending();
        QCOMPARE(fake->links(), (QStringList{link(1), link(2), link(3), link(4)}));
        QCOMPARE(catalogChanged.size(), 1);
        QCOMPARE(store->catalog().value(link(2)).title, QStringLiteral("二号"));
        QCOMPARE(store->catalog().value(link(2)).origin, CopySource::Origin::pastedLink);
        QCOMPARE(store->catalog().value(link(2)).playCount, std::optional<qint64>(10));
        // A failure frees its place just as a success does, so link(5) starts, but it emits no
        // catalogChanged and stores nothing.
        fake->answer(0, std::nullopt); // failed: silent
        Settle::runPending();
        QCOMPARE(fake->calls.size(), 5);
        QCOMPARE(fake->open(), 3);
        answerAll(facts(QString()));
        // One signal for link(2) and one each for links 3, 4 and 5.
        QCOMPARE(catalogChanged.size(), 4);
        QCOMPARE(store->catalog().value(link(3)).title, link(3)); // no title: the line
        QVERIFY(!store->catalog().contains(link(1)));
    }

    // A failed lookup also uses up the line's one try: when the text changes, only the newly added
    // link is looked up.
    void eachLineTriedOnce()
    {
        store->scheduleLookup(link(1));
        clock.advance(600);
        Settle::runPending();
        answerAll(std::nullopt);
        store->scheduleLookup(link(1) + u'\n' + link(2));
        clock.advance(600);
        Settle::runPending();
        QCOMPARE(fake->links(), (QStringList{link(1), link(2)}));
    }

    void emptyFactsStoreNothing()
    {
        store->scheduleLookup(link(1));
        clock.advance(600);
        Settle::runPending();
        // An id and an avatar are not enough for an entry: facts that have neither title, author
        // nor counts are treated as empty.
        LinkVideoInfo info;
        info.awemeId = QStringLiteral("1");
        info.avatarUrl = QStringLiteral("https://a");
        fake->answer(0, info);
        Settle::runPending();
        QVERIFY(store->catalog().isEmpty());
    }

    void changeCancelsTheRunningRun()
    {
        store->scheduleLookup(link(1));
        clock.advance(600);
        Settle::runPending();
        QCOMPARE(fake->calls.size(), 1);
        store->scheduleLookup(link(1) + u'\n' + link(2));
        // The running lookups are cancelled inside scheduleLookup, before the new pause has
        // elapsed.
        QVERIFY(fake->calls.first()->cancel.isCancelled());
        // The fake answers in spite of the cancellation, and the store must ignore the result.
        fake->answer(0, facts(QStringLiteral("late")));
        Settle::runPending();
        QVERIFY(store->catalog().isEmpty());
        clock.advance(600);
        Settle::runPending();
        QCOMPARE(fake->links(), (QStringList{link(1), link(2)})); // link 1 not again
    }

    void zeroConcurrencyStoresNothing()
    {
        // With no places at all the run must still end: the line is marked as attempted, but the
        // service is never asked.
        store = std::make_unique<LinkInfoStore>(fake, 600, 0, &clock, std::nullopt);
        store->scheduleLookup(link(1));
        clock.advance(600);
        Settle::runPending();
        QVERIFY(fake->calls.isEmpty());
        QVERIFY(store->attempted().contains(link(1)));
    }

    void presetText_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<QString>>("expected");
        // The argument holds a backslash followed by the letter n, and the preset turns that pair
        // into a real line break.
        QTest::newRow("preset") << QStringList{"app", "-uiTestMockLogin", "-uiTestLinksText", "a\\nb"}
                                << std::optional<QString>(QStringLiteral("a\nb"));
        QTest::newRow("without mock login") << QStringList{"app", "-uiTestLinksText", "a"} << std::optional<QString>();
        QTest::newRow("flag last") << QStringList{"app", "-uiTestMockLogin", "-uiTestLinksText"} << std::optional<QString>();
    }

    // The flag is set even when no preset is found, so the second call returns nothing for every
    // row: the arguments are consulted once.
    void presetText()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<QString>, expected);
        bool taken = false;
        QCOMPARE(LinkInfoStore::takeLinksPreset(arguments, taken), expected);
        QVERIFY(taken);
        QCOMPARE(LinkInfoStore::takeLinksPreset(arguments, taken), std::optional<QString>());
    }

    // The clock passes well beyond the pause, which shows that preset text is displayed without
    // scheduling a lookup.
    void presetSetsTextWithoutLookup()
    {
        store = std::make_unique<LinkInfoStore>(fake, 600, 3, &clock, QStringLiteral("https://v.douyin.com/42"));
        QCOMPARE(store->linksText(), QStringLiteral("https://v.douyin.com/42"));
        clock.advance(1000);
        Settle::runPending();
        QVERIFY(fake->calls.isEmpty());
    }

    // Destroying the store cancels the lookups in flight. Their answers arrive afterwards, and the
    // tasks must still run to their end without the store.
    void destroyedWhileLookingUp()
    {
        store->scheduleLookup(link(1) + u'\n' + link(2));
        clock.advance(600);
        Settle::runPending();
        QCOMPARE(fake->calls.size(), 2);
        store.reset();
        QVERIFY(fake->calls.first()->cancel.isCancelled());
        answerAll(facts(QStringLiteral("x")));
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }

    // The store dies before the pause is over, so the pause must not start a lookup once the clock
    // reaches it.
    void destroyedWhilePausing()
    {
        store->scheduleLookup(link(1));
        store.reset();
        clock.advance(600);
        Settle::runPending();
        QVERIFY(fake->calls.isEmpty());
    }

    void scriptedLookup()
    {
        // The temporary service lives until the end of the full expression, so it is still there
        // while awaitTask waits.
        const LinkVideoInfo info = awaitTask(MockLinkInfoService().fetchVideoInfo(QStringLiteral("https://v.douyin.com/42")));
        QCOMPARE(info.title, QStringLiteral("夜市探店·毛肚自由 42"));
        QCOMPARE(info.awemeId, QStringLiteral("mock-42"));
        QVERIFY(info.coverUrl.endsWith(QStringLiteral("/cover/42.jpg")));
        QVERIFY(info.avatarUrl.endsWith(QStringLiteral("/avatar/42.jpg")));
        QCOMPARE(MockLinkInfoService::sampleInfo(QStringLiteral("x")).title, QStringLiteral("夜市探店·毛肚自由 x"));
        auto service = std::make_shared<MockLinkInfoService>();
        store = std::make_unique<LinkInfoStore>(service, 600, 3, &clock, std::nullopt);
        store->scheduleLookup(QStringLiteral("https://v.douyin.com/42"));
        clock.advance(600);
        // The scripted service answers on its own, so the catalog is polled here instead of being
        // filled by answer().
        QTRY_COMPARE(store->catalog().size(), 1);
        QCOMPARE(store->catalog().begin().value().metaLine(),
                 QStringLiteral("@") + MockLinkInfoService::sampleCreator() + QStringLiteral(" · 328万播放 · 21.2万赞 · 贴链接导入"));
    }

    // Two answers are queued on one path and used in order: the first decodes, with a null author
    // read as an empty string, and the second fails because its play_count is a string. The pasted
    // line is sent as it is, blanks and surrounding words included.
    void httpLookup()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        const QString path = QStringLiteral("/api/v1/douyin/videoInfoByLink");
        api.server.enqueue(path, TestServer::envelope(QJsonObject{{QStringLiteral("title"), QStringLiteral("T")},
                                                                  {QStringLiteral("play_count"), 5},
                                                                  {QStringLiteral("author"), QJsonValue::Null}}));
        api.server.enqueue(path, TestServer::envelope(QJsonObject{{QStringLiteral("play_count"), QStringLiteral("5")}}));
        HTTPLinkInfoService service(api.client);
        const QString line = QStringLiteral(" 看看 https://v.douyin.com/x/ ");
        const LinkVideoInfo info = awaitTask(service.fetchVideoInfo(line));
        QCOMPARE(info.title, QStringLiteral("T"));
        QCOMPARE(info.author, QString());
        QCOMPARE(info.playCount, std::optional<qint64>(5));
        QCOMPARE(api.server.requestsTo(path).first().jsonBody().toObject(),
                 (QJsonObject{{QStringLiteral("link"), line}}));
        const auto error = expectThrowsAPIError(service.fetchVideoInfo(line));
        QVERIFY(error && error->isDecode());
    }
};

TESSARAN_TEST_MAIN(TestLinkInfo)
#include "tst_linkinfo.moc"
