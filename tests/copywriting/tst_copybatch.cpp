/*
 * Drives CopyBatchStore through whole batches and checks job states, ledger entries and spend
 * notices. Many tests script the fake service and move a fake clock by hand, so that pauses take
 * no real time; tests of request bodies and transport failures run the HTTP service against a
 * loopback server. init builds a balance centre, ledger, fake and store for each test; the store
 * works on the first two, so it has to be destroyed before them. A typical test runs queued events
 * until a condition holds, advances the clock, and runs events again.
 */
#include "FakeCopywritingService.h"
#include "client/ChargeLedger.h"
#include "client/SessionPeriod.h"
#include "client/Spawn.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopyLaunchRules.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kStart = QStringLiteral("/api/v1/topic/genVideoContent");
const QString kInspire = QStringLiteral("/api/v1/inspireLib/addInspireLib");
const QString kByHash = QStringLiteral("/api/v1/oral/getOralTextByHash");

// The account id is set on the job and again in its request, and the two have to agree: the fake
// derives the hash from the request, while the tests look accounts up by the job.
GenJob job(quint64 tpaId, int genType = 1)
{
    GenJob j;
    j.id = QUuid::createUuid();
    j.tpaId = tpaId;
    j.accountName = QStringLiteral("acc") + QString::number(tpaId);
    j.label = QStringLiteral("随机写");
    j.request.tpaId = tpaId;
    j.request.genType = genType;
    return j;
}

// Accounts run from 1, positions from 0. With the fake's default script the job at position 5 has
// account 6 and is polled as "h6".
QList<GenJob> jobs(int n)
{
    QList<GenJob> out;
    for (int i = 0; i < n; ++i)
        out.append(job(quint64(i + 1)));
    return out;
}

OralCopy copy(quint64 id, const QString &text = QStringLiteral("t"))
{
    OralCopy c;
    c.id = id;
    c.text = text;
    return c;
}

// The id is signed here, unlike in copy: QJsonValue has a constructor for qint64 but none for
// quint64.
QJsonObject copyJson(qint64 id)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("text"), QStringLiteral("t")}};
}

// The status alone decides how the store goes on: 0 keeps the job polling, 1 fails it, 2 finishes
// it. The number of copies is independent of it, so a failed page may carry texts and a finished
// one may have none.
TestServer::Response pageResponse(int status, int copies = 0)
{
    QJsonArray list;
    for (int i = 0; i < copies; ++i)
        list.append(copyJson(i + 1));
    return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("status"), status}});
}

TestServer::Response hashResponse(const QString &hash)
{
    return TestServer::envelope(QJsonObject{{QStringLiteral("hash"), hash}});
}

} // namespace

// Lets a response travel through a column of test data. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace above.
Q_DECLARE_METATYPE(TestServer::Response)

class TestCopyBatch : public QObject
{
    Q_OBJECT

private:
    // Not rebuilt by init, so its time runs on from one test to the next. Tests therefore count in
    // distances from the present moment, not in absolute times.
    FakeClock clock;
    std::unique_ptr<BalanceCenter> center;
    // The user's ledger: it outlives the stores (the periods).
    std::unique_ptr<ChargeLedger> ledger;
    // Shared with the store, so a test can change the scripts during a run and still read the
    // counters after the store is gone.
    std::shared_ptr<FakeCopywritingService> fake;
    std::unique_ptr<CopyBatchStore> store;

    // The new store is built before the assignment destroys the old one, so for a moment both
    // exist over the same ledger. A test that needs the old one gone first resets it itself.
    void makeStore(std::shared_ptr<CopywritingService> service)
    {
        store = std::make_unique<CopyBatchStore>(std::move(service), *center, *ledger, &clock);
    }

    static QString kind() { return CopyBatchStore::ledgerKind; }
    // The reason a route of unknown outcome shows while reads for evidence are still due.
    static QString checking() { return CopyBatchStore::unknownRouteText(EvidencePacer::Phase::Checking); }

    // Runs queued wake-ups until the predicate holds (no clock movement).
    static bool settle(const std::function<bool()> &predicate, int turns = 2000)
    {
        // The predicate is asked before each turn, so one that already holds runs no events at
        // all. A predicate that returns false makes this run exactly the given number of turns,
        // which the tests use to give an unwanted event its chance to happen.
        for (int i = 0; i < turns && !predicate(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Asked once more, because the last turn may have been the one that made it true.
        return predicate();
    }

private Q_SLOTS:
    void init()
    {
        center = std::make_unique<BalanceCenter>(&clock);
        ledger = std::make_unique<ChargeLedger>(QString());
        fake = std::make_shared<FakeCopywritingService>();
        makeStore(fake);
    }

    void cleanup()
    {
        // The order matters. The store goes first because it works on the ledger and the balance
        // centre; draining then lets its cancelled coroutines run to their end while both still
        // exist. Only after that are the two released, and no spawned task may be left over to
        // leak into the next test.
        store.reset();
        fake.reset();
        Settle::drain();
        ledger.reset();
        center.reset();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }

    void markFreeFirstJobs()
    {
        // Accounts 1, 2, 1, 3, 2: positions 0, 1 and 3 are the first of their account and become
        // free. Position 2 is a repeat but came in as free and stays so, which leaves only
        // position 4 as false.
        QList<GenJob> list{job(1), job(2), job(1), job(3), job(2)};
        for (GenJob &j : list)
            j.request.free = false;
        list[2].request.free = true; // the caller's value stays
        const QList<GenJob> marked = CopyBatchStore::markFreeFirstJobs(list);
        QCOMPARE(marked.size(), 5);
        QList<bool> free;
        for (const GenJob &j : marked)
            free.append(j.request.free);
        QCOMPARE(free, (QList<bool>{true, true, true, true, false}));
        // Marking changes the flag only; each job keeps its id and its place.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(marked[i].id, list[i].id);
    }

    void emptyBatchEndsAtOnce()
    {
        QSignalSpy running(store.get(), &CopyBatchStore::runningChanged);
        // Even a batch without jobs is seen as running right after start. Its end comes from the
        // event loop, which makes two changes of the signal: on, then off.
        store->start({});
        QVERIFY(store->running());
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(running.size(), 2);
        // No job obtained a hash, so there is nothing to announce as spent.
        QCOMPARE(center->spendRevision(), 0);
    }

    void textsRepublishedOnlyOnChange()
    {
        const OralCopy one = copy(1);
        fake->onPoll = [one](const QString &, int n) -> std::variant<OralHashPage, APIError> {
            // Polls 1 and 2 bring the same single text with status 0, poll 3 brings three texts
            // with status 2. The second poll is thus the one that must not publish anything.
            if (n == 1 || n == 2)
                return OralHashPage{{one}, 0};
            return OralHashPage{{copy(1), copy(2), copy(3)}, 2};
        };
        QSignalSpy changed(store.get(), &CopyBatchStore::jobsChanged);
        store->start({job(1)});
        QVERIFY(settle([this] { return fake->polls.value("h1") == 1; }));
        QVERIFY(settle([this] { return store->jobs().first().texts.size() == 1; }));
        // start, generating, hash, first texts
        QCOMPARE(changed.size(), 4);
        QCOMPARE(store->jobs().first().hash, std::optional<QString>("h1"));
        // One millisecond short of the 2-second interval, then the missing one: the second poll
        // has to come at 2000 ms and not before.
        clock.advance(1999);
        // Only 50 turns, since the poll is expected not to come and the full 2000 would be spent
        // for nothing.
        QVERIFY(!settle([this] { return fake->polls.value("h1") == 2; }, 50));
        clock.advance(1);
        QVERIFY(settle([this] { return fake->polls.value("h1") == 2; }));
        // The fake counts a poll before the store has handled its answer. These extra turns let
        // the answer arrive, otherwise the unchanged signal count below would prove nothing.
        settle([] { return false; }, 20);
        QCOMPARE(changed.size(), 4); // same list: nothing published
        clock.advance(2000);
        QVERIFY(settle([this] { return store->jobs().first().status == GenJob::Status::done; }));
        QCOMPARE(changed.size(), 5); // texts and done in one step
        QCOMPARE(store->jobs().first().texts.size(), 3);
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(store->doneCount(), 1);
        // The number in the text is the size of the batch, and the revision rises once for the
        // run, not once for each poll or text.
        QCOMPARE(center->lastSpendReason(), QStringLiteral("文案生成扣费(本批 1 路)"));
        QCOMPARE(center->spendRevision(), 1);
    }

    void finalEmptyListIsDone()
    {
        // The default script answers status 2 without texts. The status ends the job; an empty
        // list is a valid result and not a failure.
        store->start({job(1)});
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(store->jobs().first().status, GenJob::Status::done);
        QVERIFY(store->jobs().first().texts.isEmpty());
    }

    void timesOutAfter300PollsAnd300Waits()
    {
        // Status 0 for ever: the job can end only by its poll limit.
        fake->onPoll = [](const QString &, int) { return std::variant<OralHashPage, APIError>(OralHashPage{{}, 0}); };
        store->start({job(1)});
        QVERIFY(settle([this] { return fake->polls.value("h1") == 1; }));
        // 299 steps of 2000 ms bring polls 2 to 300, so the last poll falls 598 seconds after the
        // first. Waiting for each poll before the next advance keeps steps and polls paired one to
        // one.
        for (int i = 2; i <= 300; ++i) {
            clock.advance(2000);
            QVERIFY(settle([this, i] { return fake->polls.value("h1") == i; }));
        }
        QCOMPARE(store->jobs().first().status, GenJob::Status::generating);
        // The wait after poll 300 counts too: the job is still generating at 1999 ms and fails at
        // 2000, which is 600 seconds after the first poll.
        clock.advance(1999);
        settle([] { return false; }, 20);
        QCOMPARE(store->jobs().first().status, GenJob::Status::generating);
        clock.advance(1);
        QVERIFY(settle([this] { return store->jobs().first().status == GenJob::Status::failed; }));
        QCOMPARE(store->jobs().first().failReason, std::optional<QString>(checking()));
        QVERIFY(store->jobs().first().outcomeUnknown);
        // The hash is kept on the failed job. It is what the later reads for evidence ask with, so
        // losing it would leave the route impossible to settle by reading.
        QCOMPARE(store->jobs().first().hash, std::optional<QString>("h1"));
        QVERIFY(ledger->isLost(kind(), CopyBatchStore::routeKey(store->jobs().first())));
        // 300 polls of the run, then the reads for evidence: one at once,
        // the next a pause later.
        QVERIFY(settle([this] { return fake->polls.value("h1") == 301; }));
        clock.advance(1999);
        settle([] { return false; }, 20);
        QCOMPARE(fake->polls.value("h1"), 301);
    }

    void pollLimitZeroAndOne()
    {
        fake->onPoll = [](const QString &, int) { return std::variant<OralHashPage, APIError>(OralHashPage{{}, 0}); };
        // With a limit of 0 the run gives up as soon as it has the hash. The route was started all
        // the same, so it ends as unknown and not as a plain failure.
        QVERIFY(store->setPollLimit(0));
        store->start({job(1)});
        QVERIFY(settle([this] { return store->jobs().first().status == GenJob::Status::failed; }));
        QCOMPARE(store->jobs().first().failReason, std::optional<QString>(checking()));
        QVERIFY(store->jobs().first().outcomeUnknown);
        QVERIFY(settle([this] { return !store->running(); }));
        // No poll of the run; the one read for evidence at once.
        settle([] { return false; }, 20);
        QCOMPARE(fake->polls.value("h1"), 1);

        QVERIFY(store->setPollLimit(1));
        store->start({job(2)});
        // A limit of n means n polls with a wait after each. With 1, the job has polled once but
        // is still generating until the 2000 ms after that poll have passed.
        QVERIFY(settle([this] { return fake->polls.value("h2") == 1; }));
        settle([] { return false; }, 20);
        QCOMPARE(store->jobs().first().status, GenJob::Status::generating);
        clock.advance(2000);
        QVERIFY(settle([this] { return store->jobs().first().status == GenJob::Status::failed; }));
        QCOMPARE(store->jobs().first().failReason, std::optional<QString>(checking()));
        QVERIFY(store->jobs().first().outcomeUnknown);
        // One poll of the run, then the read for evidence at once.
        settle([] { return false; }, 20);
        QCOMPARE(fake->polls.value("h2"), 2);
    }

    void refusesBadPollSettings()
    {
        // A refused value has to leave the earlier one in place, hence the checks of 300 and 2.0
        // at the end. NaN needs a case of its own because every ordered comparison with it is
        // false, so a bare test for less than zero would let it through.
        QVERIFY(!store->setPollLimit(-1));
        QVERIFY(!store->setPollInterval(-0.5));
        QVERIFY(!store->setPollInterval(std::numeric_limits<double>::infinity()));
        QVERIFY(!store->setPollInterval(std::numeric_limits<double>::quiet_NaN()));
        QCOMPARE(store->pollLimit(), 300);
        QCOMPARE(store->pollInterval(), 2.0);
    }

    void failReasons_data()
    {
        // Each row names the one path that gives the bad answer; the other paths answer normally.
        // The last two columns are separate facts: a job can fail with a hash and a known outcome,
        // or without a hash and with an unknown one.
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("genType");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("hasHash");
        QTest::addColumn<bool>("unknown");
        const auto business = [](qint64 code, const QString &msg) {
            return TestServer::envelope(QJsonValue::Null, code, msg);
        };
        // The page carries two texts along with status 1, so texts do not turn a failed job into a
        // finished one. The outcome is known, and the reason says that the charge was returned.
        QTest::newRow("status 1") << kByHash << pageResponse(1, 2) << 1 << QStringLiteral("生成失败(词元已自动退回)") << true << false;
        QTest::newRow("4002 on start") << kStart << business(4002, QStringLiteral("余额")) << 1 << QStringLiteral("词元不足") << false << false;
        // A started job was charged: however following it fails, it is not
        // offered for the resend.
        QTest::newRow("4002 on poll") << kByHash << business(4002, QString()) << 1 << checking() << true << true;
        QTest::newRow("business message") << kStart << business(4003, QStringLiteral("账号受限")) << 1 << QStringLiteral("账号受限") << false << false;
        // An empty message from the server stays an empty reason; it is set, but no other text
        // takes its place.
        QTest::newRow("empty business message") << kStart << business(4003, QString()) << 1 << QString() << false << false;
        // Type 3 because only such a job files an idea first and so reaches this path at all.
        QTest::newRow("4002 on idea") << kInspire << business(4002, QStringLiteral("x")) << 3 << QStringLiteral("词元不足") << false << false;
        // In this row and the next two the server may have made the job although no usable answer
        // came back. There is no hash to ask with, yet the outcome counts as unknown, unlike a
        // refusal with a business code.
        QTest::newRow("502 on start") << kStart << TestServer::Response::make(502) << 1 << CopyBatchStore::lostStartText() << false << true;
        QTest::newRow("dropped on start") << kStart << TestServer::Response::drop() << 1 << CopyBatchStore::lostStartText() << false << true;
        QTest::newRow("unreadable start") << kStart << TestServer::envelope(QJsonArray{}) << 1 << CopyBatchStore::lostStartText() << false << true;
        QTest::newRow("502 on poll") << kByHash << TestServer::Response::make(502) << 1 << checking() << true << true;
        QTest::newRow("dropped on poll") << kByHash << TestServer::Response::drop() << 1 << checking() << true << true;
        // An id of 0 counts as a failed filing. The job stops before its start request, so nothing
        // can have been charged and the outcome is known.
        QTest::newRow("idea id 0") << kInspire << TestServer::envelope(QJsonObject{{QStringLiteral("id"), 0}}) << 3
                                   << QStringLiteral("网络异常,请重试") << false << false;
    }

    void failReasons()
    {
        QFETCH(QString, failingPath);
        QFETCH(TestServer::Response, response);
        QFETCH(int, genType);
        QFETCH(QString, reason);
        QFETCH(bool, hasHash);
        QFETCH(bool, unknown);
        LoopbackAPI api(QStringLiteral("tok"));
        api.server.setHandler([&](const TestServer::RecordedRequest &r) {
            if (r.path == failingPath)
                return response;
            if (r.path == kInspire)
                return TestServer::envelope(QJsonObject{{QStringLiteral("id"), 5}});
            if (r.path == kStart)
                return hashResponse(QStringLiteral("H"));
            return pageResponse(2, 3);
        });
        makeStore(std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()));
        GenJob j = job(1, genType);
        // An idea without a filed id is what sends the job through the inspire path before its
        // start.
        if (genType == 3)
            j.request.myIdea = QStringLiteral("想法");
        store->start({j});
        QTRY_VERIFY(!store->running());
        const GenJob &got = store->jobs().first();
        QCOMPARE(got.status, GenJob::Status::failed);
        QCOMPARE(got.failReason, std::optional<QString>(reason));
        QCOMPARE(got.hash.has_value(), hasHash);
        QCOMPARE(got.outcomeUnknown, unknown);
        // Only a route of unknown outcome is kept, as lost.
        QCOMPARE(ledger->isLost(kind(), CopyBatchStore::routeKey(got)), unknown);
        QCOMPARE(ledger->size(), unknown ? 1 : 0);
        // The notice follows the hash and not the result: a job that obtained one counts as spent
        // even when it later failed or was refunded.
        QCOMPARE(center->spendRevision(), hasHash ? 1 : 0);
        if (failingPath == kInspire)
            QCOMPARE(api.server.requestsTo(kStart).size(), 0);
        // The store sends through the client of api, a local of this test, so it has to go here
        // and not wait for cleanup.
        store.reset();
    }

    void ideaJobFilesTheIdeaFirst()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        api.server.setHandler([](const TestServer::RecordedRequest &r) {
            if (r.path == kInspire)
                return TestServer::envelope(QJsonObject{{QStringLiteral("id"), 88}});
            if (r.path == kStart)
                return hashResponse(QStringLiteral("H"));
            return pageResponse(2, 1);
        });
        makeStore(std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()));
        // Four jobs, of which only the first has to file its idea: the second already carries an
        // id (9), the third has a share link, and the fourth is not of type 3. The server must
        // therefore see one inspire request and four starts.
        GenJob idea = job(1, 3);
        idea.request.myIdea = QStringLiteral("夜市 火锅\n第二行");
        GenJob filed = job(2, 3);
        filed.request.myIdea = QStringLiteral("已存");
        filed.request.value = 9;
        GenJob link = job(3, 3);
        link.request.myIdea = QStringLiteral("带链接");
        link.request.shareLink = QStringLiteral("https://v.douyin.com/x");
        GenJob random = job(4, 1);
        random.request.myIdea = QStringLiteral("随机");
        store->start({idea, filed, link, random});
        QTRY_VERIFY(!store->running());
        const auto inspires = api.server.requestsTo(kInspire);
        QCOMPARE(inspires.size(), 1);
        QCOMPARE(inspires.first().jsonBody().toObject().value(u"lines").toString(), idea.request.myIdea);
        // Keyed by account because the jobs run side by side and their requests may arrive in any
        // order.
        QHash<qint64, QJsonObject> startBodies;
        for (const auto &r : api.server.requestsTo(kStart))
            startBodies.insert(r.jsonBody().toObject().value(u"tpa_id").toInteger(), r.jsonBody().toObject());
        QCOMPARE(startBodies.size(), 4);
        // Once filed, the idea is sent as its id, 88, and the text is left out of the start body.
        // The other three jobs send their text unchanged.
        QCOMPARE(startBodies[1].value(u"value").toInteger(), 88);
        QCOMPARE(startBodies[1].value(u"my_idea").toString(), QString());
        QCOMPARE(startBodies[2].value(u"value").toInteger(), 9);
        QCOMPARE(startBodies[2].value(u"my_idea").toString(), QStringLiteral("已存"));
        QCOMPARE(startBodies[3].value(u"my_idea").toString(), QStringLiteral("带链接"));
        QCOMPARE(startBodies[4].value(u"my_idea").toString(), QStringLiteral("随机"));
        // The inspire request came before its job's start request.
        const auto all = api.server.requests();
        // Positions in the server's log of arrivals. Both begin at -1, so a request that never
        // came fails the check instead of passing it by chance.
        qsizetype inspireAt = -1, startAt = -1;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].path == kInspire)
                inspireAt = i;
            if (all[i].path == kStart && all[i].jsonBody().toObject().value(u"tpa_id").toInteger() == 1)
                startAt = i;
        }
        QVERIFY(inspireAt >= 0 && inspireAt < startAt);
        // The stored request keeps the idea.
        QCOMPARE(store->jobs().first().request.myIdea, idea.request.myIdea);
        // The id 88 went into the request that was sent, not into the job. The stored job still
        // looks unfiled.
        QCOMPARE(store->jobs().first().request.value, quint64(0));
        store.reset();
    }

    void freeIsTrueOnEachAccountsFirstJob()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        api.server.setHandler([](const TestServer::RecordedRequest &r) {
            return r.path == kStart ? hashResponse(QStringLiteral("H")) : pageResponse(2);
        });
        makeStore(std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()));
        store->start({job(1), job(2), job(1)});
        QTRY_VERIFY(!store->running());
        QHash<qint64, QList<bool>> free;
        // Collects the flags by account. Each body has to carry the flag as a real boolean, since
        // toBool would also turn a missing value into false.
        for (const auto &r : api.server.requestsTo(kStart)) {
            const QJsonObject b = r.jsonBody().toObject();
            QVERIFY(b.value(u"free").isBool());
            free[b.value(u"tpa_id").toInteger()].append(b.value(u"free").toBool());
        }
        // The two starts of account 1 may arrive in either order, so the flags are sorted: false
        // comes before true. What counts is that exactly one of them is free.
        std::sort(free[1].begin(), free[1].end());
        QCOMPARE(free[1], (QList<bool>{false, true}));
        QCOMPARE(free[2], QList<bool>{true});
        store.reset();
    }

    void atMost24InFlightOnTheServer()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        // The handler reads this flag through a reference at each request, so the test can change
        // the server's behaviour in the middle of the run.
        bool hold = true;
        api.server.setHandler([&hold](const TestServer::RecordedRequest &r) {
            TestServer::Response response =
                r.path == kStart ? hashResponse(QStringLiteral("H") + QString::number(r.jsonBody().toObject().value(u"tpa_id").toInteger()))
                                 : pageResponse(2, 1);
            if (hold)
                response.asHeld();
            return response;
        });
        makeStore(std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()));
        store->start(jobs(30));
        QVERIFY(api.server.waitForHeld(24, 15000));
        // Reaching 24 held requests does not yet show that a 25th stays away. Waiting until
        // traffic is idle gives it time to appear before the exact counts are checked.
        QVERIFY(Settle::untilIdle(api));
        QCOMPARE(api.server.heldCount(), 24);
        QCOMPARE(api.server.requestCount(), 24);
        int pending = 0;
        for (const GenJob &j : store->jobs())
            pending += j.status == GenJob::Status::pending ? 1 : 0;
        // 30 jobs less the 24 with a request open leaves 6. The two checks below show that the
        // slots went by position: 23 has one, 24 does not.
        QCOMPARE(pending, 6);
        QVERIFY(store->jobs()[23].status == GenJob::Status::generating);
        QVERIFY(store->jobs()[24].status == GenJob::Status::pending);
        // Cleared before the release, so that the polls and later starts set off by the released
        // answers are answered at once and not held again.
        hold = false;
        api.server.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!store->running(), 20000);
        // The highest number over the whole run, which also covers the change from finished jobs
        // to waiting ones.
        QVERIFY(api.server.maxConcurrentOpen() <= 24);
        QCOMPARE(store->doneCount(), 30);
        QCOMPARE(center->lastSpendReason(), QStringLiteral("文案生成扣费(本批 30 路)"));
        store.reset();
    }

    void laterJobsBeginInPositionOrder()
    {
        fake->holdStarts = false;
        // Jobs 0..23 poll forever except job 5, which finishes first.
        fake->onPoll = [](const QString &hash, int) -> std::variant<OralHashPage, APIError> {
            // "h6" belongs to position 5. It alone finishes; the others get status 0 and keep
            // their slots.
            return OralHashPage{{}, hash == QStringLiteral("h6") ? 2 : 0};
        };
        store->start(jobs(30));
        QVERIFY(settle([this] { return store->jobs()[5].status == GenJob::Status::done; }));
        // One finished job frees one slot, and position 24 takes it. Position 25 must still be
        // pending, which shows both the order and that no second slot was opened.
        QVERIFY(settle([this] { return store->jobs()[24].status != GenJob::Status::pending; }));
        QCOMPARE(store->jobs()[25].status, GenJob::Status::pending);
        QVERIFY(fake->peakInFlight <= 24);
        store.reset(); // destroyed mid-run: nothing more is written
    }

    void spendCountsTheRunsJobs()
    {
        // 5 jobs fail before a hash, 1 obtains one and times out.
        fake->onStart = [](const GenRequest &r) -> std::variant<QString, APIError> {
            // Accounts 1 to 5 are refused with a business code, and account 6 alone gets a hash.
            if (r.tpaId != 6)
                return APIError::business(4003, QStringLiteral("x"));
            return QStringLiteral("h6");
        };
        fake->onPoll = [](const QString &, int) { return std::variant<OralHashPage, APIError>(OralHashPage{{}, 0}); };
        QVERIFY(store->setPollLimit(1));
        store->start(jobs(6));
        QVERIFY(settle([this] { return fake->polls.value("h6") == 1; }));
        // Passes the single wait that follows the one poll allowed, so the last job times out and
        // the run can end.
        clock.advance(2000);
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(store->failedCount(), 6);
        // The text counts all 6 jobs of the run, though only one obtained a hash. That one is
        // enough to raise the revision, and it does so once.
        QCOMPARE(center->lastSpendReason(), QStringLiteral("文案生成扣费(本批 6 路)"));
        QCOMPARE(center->spendRevision(), 1);
    }

    void noSpendWithoutHash()
    {
        // A 502 leaves the outcome of a start unknown, but without a hash the run does not
        // announce any spending.
        fake->onStart = [](const GenRequest &) { return std::variant<QString, APIError>(APIError::http(502)); };
        store->start(jobs(3));
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(store->failedCount(), 3);
        QCOMPARE(center->spendRevision(), 0);
        QCOMPARE(center->lastSpendReason(), QString());
    }

    void jobsEmptiedMidRun()
    {
        fake->onPoll = [](const QString &, int) { return std::variant<OralHashPage, APIError>(OralHashPage{{copy(1)}, 0}); };
        store->start(jobs(2));
        // Both jobs must have polled before the list is emptied; only then do both hold a hash and
        // count as started.
        QVERIFY(settle([this] { return fake->polls.value("h1") == 1 && fake->polls.value("h2") == 1; }));
        store->setJobs({});
        // Created after setJobs, so the change made by emptying the list is not counted. From here
        // on the run may not publish anything for jobs that are no longer listed.
        QSignalSpy changed(store.get(), &CopyBatchStore::jobsChanged);
        // The jobs are asleep between two polls. The run ends only after this wait has passed and
        // they find themselves gone from the list.
        clock.advance(2000);
        QVERIFY(settle([this] { return !store->running(); }));
        QVERIFY(store->jobs().isEmpty());
        QCOMPARE(changed.size(), 0);
        // The jobs stopped polling; their started routes are kept as lost
        // and read for at once, then a pause later.
        QCOMPARE(store->unknownAccounts(), (QList<quint64>{1, 2}));
        QVERIFY(settle([this] { return fake->polls.value("h1") >= 2 && fake->polls.value("h2") >= 2; }));
        settle([] { return false; }, 20);
        // A snapshot, because the check above only asks for at least 2 reads. Another poll
        // interval then has to leave it unchanged, which shows that the regular polling has ended.
        const QHash<QString, int> reads = fake->polls;
        clock.advance(2000);
        settle([] { return false; }, 20);
        QCOMPARE(fake->polls, reads);
        // The batch is counted as it was started, 2 jobs, although the list is empty by now.
        QCOMPARE(center->lastSpendReason(), QStringLiteral("文案生成扣费(本批 2 路)"));
        QCOMPARE(center->spendRevision(), 1);
    }

    // A start whose answer is lost after its job left the list (emptied
    // while the start was on the wire) is not forgotten.
    void lostStartOfAnEmptiedJobIsKept()
    {
        fake->onStart = [](const GenRequest &) -> std::variant<QString, APIError> {
            return APIError::network(QStringLiteral("Connection closed"));
        };
        store->start({job(1)});
        // The start is now suspended inside the fake and its answer not yet given, so the list is
        // emptied between the request and the lost answer.
        QVERIFY(settle([this] { return fake->inFlight == 1; }));
        store->setJobs({});
        QVERIFY(settle([this] { return !store->running(); }));
        QVERIFY(store->accountOutcomeUnknown(1));
    }

    void countsAddUp()
    {
        fake->onPoll = [](const QString &hash, int) -> std::variant<OralHashPage, APIError> {
            // The first job fails and the other two finish, so both counters move during the run.
            return OralHashPage{{}, hash == QStringLiteral("h1") ? 1 : 2};
        };
        store->start(jobs(3));
        // Connected after start, so it checks each change published from the event loop. A failing
        // QCOMPARE leaves only the lambda; the run goes on, but the test is marked as failed.
        connect(store.get(), &CopyBatchStore::jobsChanged, this, [this] {
            int open = 0;
            for (const GenJob &j : store->jobs())
                open += (j.status == GenJob::Status::pending || j.status == GenJob::Status::generating) ? 1 : 0;
            QCOMPARE(store->doneCount() + store->failedCount() + open, int(store->jobs().size()));
        });
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(store->doneCount(), 2);
        QCOMPARE(store->failedCount(), 1);
    }

    // An account leaves the unknown ones only when a later batch includes it
    // or a read settles its route: not when the jobs are emptied or another
    // account's batch starts.
    void unknownAccountsFollowTheLatestRoute()
    {
        // Four outcomes, one for each account: 1 loses the answer to its start, 2 gets a hash but
        // no readable poll, 3 finishes, and 4 fails with a known result. Only 1 and 2 are of
        // unknown outcome.
        fake->onStart = [](const GenRequest &r) -> std::variant<QString, APIError> {
            if (r.tpaId == 1)
                return APIError::network(QStringLiteral("Connection closed"));
            return QStringLiteral("h") + QString::number(r.tpaId);
        };
        fake->onPoll = [](const QString &hash, int) -> std::variant<OralHashPage, APIError> {
            if (hash == QStringLiteral("h2"))
                return APIError::http(502);
            return OralHashPage{{}, hash == QStringLiteral("h4") ? 1 : 2};
        };
        QSignalSpy changed(store.get(), &CopyBatchStore::unknownAccountsChanged);
        store->start(jobs(4));
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(store->unknownAccounts(), (QList<quint64>{1, 2}));
        QVERIFY(store->accountOutcomeUnknown(1));
        QVERIFY(!store->accountOutcomeUnknown(3));
        QVERIFY(!store->accountOutcomeUnknown(4)); // failed and refunded
        QVERIFY(!changed.isEmpty());
        // Neither emptying the list nor a batch for account 3 says anything about accounts 1 and
        // 2, so both must still be reported afterwards.
        store->setJobs({});
        store->start({job(3)});
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(store->unknownAccounts(), (QList<quint64>{1, 2}));
        changed.clear();
        store->start({job(1), job(3)});
        // Checked before any event has run: start itself takes account 1 out of the unknown ones.
        // Its script still loses the answer, so it is back when the run ends.
        QCOMPARE(store->unknownAccounts(), (QList<quint64>{2}));
        QVERIFY(!changed.isEmpty());
        QVERIFY(settle([this] { return !store->running(); }));
        QCOMPARE(store->unknownAccounts(), (QList<quint64>{1, 2})); // lost again
    }

    void readsSettleALostRoute_data()
    {
        QTest::addColumn<int>("laterStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("unknown");
        // The columns are the status that later reads report, the state the job ends in, and
        // whether the outcome stays unknown. A status of 0 settles nothing, so the job keeps its
        // failed state.
        QTest::newRow("made") << 2 << int(GenJob::Status::done) << false;
        QTest::newRow("failed, refunded") << 1 << int(GenJob::Status::failed) << false;
        QTest::newRow("still generating") << 0 << int(GenJob::Status::failed) << true;
    }

    // A started route whose progress was lost is read for at once, then at
    // pauses doubling from the first; its final answer settles it. Past the
    // settle window its reason says that it could not be checked, past the
    // reading time that checking stopped; no read follows.
    void readsSettleALostRoute()
    {
        QFETCH(int, laterStatus);
        QFETCH(int, status);
        QFETCH(bool, unknown);
        // Poll 1 belongs to the run, and its failure makes the route unknown. Poll 2 is the read
        // made at once, poll 3 the one after the first pause; it is the first to bring the status
        // of the row.
        fake->onPoll = [laterStatus](const QString &, int n) -> std::variant<OralHashPage, APIError> {
            if (n == 1)
                return APIError::network(QStringLiteral("Connection closed"));
            if (n == 2)
                return APIError::http(504); // a read that fails is passed over
            return OralHashPage{{copy(9)}, laterStatus};
        };
        store->start({job(1)});
        QVERIFY(settle([this] { return !store->running(); }));
        QVERIFY(store->jobs().first().outcomeUnknown);
        QCOMPARE(store->unknownAccounts(), QList<quint64>{1});
        QVERIFY(settle([this] { return fake->polls.value("h1") == 2; }));
        QCOMPARE(store->jobs().first().failReason, std::optional<QString>(checking()));
        // The test takes its times from the default tuning instead of writing numbers, so it
        // follows a change of those defaults.
        const EvidencePacer::Tuning tuning;
        // One millisecond before the pause ends no read may come; the next millisecond brings poll
        // 3.
        clock.advance(tuning.firstGapMs - 1);
        settle([] { return false; }, 20);
        QCOMPARE(fake->polls.value("h1"), 2);
        clock.advance(1);
        QVERIFY(settle([this] { return fake->polls.value("h1") == 3; }));
        settle([] { return false; }, 20);
        const GenJob &got = store->jobs().first();
        QCOMPARE(int(got.status), status);
        QCOMPARE(got.outcomeUnknown, unknown);
        QCOMPARE(store->accountOutcomeUnknown(1), unknown);
        // The ledger entry lives as long as the doubt: a final answer of either kind removes it.
        QCOMPARE(ledger->contains(kind(), CopyBatchStore::routeKey(got)), unknown);
        if (laterStatus == 2) {
            QCOMPARE(got.texts.size(), 1);
            // A route found to be made becomes an ordinary finished job: it takes over the texts,
            // and the earlier reason is cleared, not just hidden.
            QCOMPARE(got.failReason, std::nullopt);
        }
        // With its failure confirmed, the account is offered for a resend, which an unknown
        // outcome does not allow.
        if (laterStatus == 1)
            QCOMPARE(CopyLaunch::failedAccountIds(store->jobs()), QList<quint64>{1});
        if (unknown) {
            // Only the row with status 0 gets here. The first advance moves the reason from
            // checking to unknown, the second to stopped; the account stays unknown in both.
            clock.advance(tuning.settleWindowMs);
            QCOMPARE(store->jobs().first().failReason,
                     std::optional<QString>(CopyBatchStore::unknownRouteText(EvidencePacer::Phase::Unknown)));
            clock.advance(tuning.readForMs);
            const QString stopped = store->jobs().first().failReason.value_or(QString());
            QCOMPARE(stopped, CopyBatchStore::unknownRouteText(EvidencePacer::Phase::Stopped));
            QVERIFY(stopped.contains(QStringLiteral("已停止核对")) && stopped.contains(QStringLiteral("文案历史")));
            QVERIFY(!stopped.contains(QStringLiteral("正在核对")));
            // Only evidence or the user settles it.
            QVERIFY(store->accountOutcomeUnknown(1));
        }
        // No read after the last.
        const int reads = fake->polls.value("h1");
        // An hour is put on the clock to bring out any timer still set; the number of reads has to
        // stay as it was.
        clock.advance(3600 * 1000);
        settle([] { return false; }, 50);
        QCOMPARE(fake->polls.value("h1"), reads);
    }

    // A later batch including the account ends the reads of its earlier route.
    void readsEndWhenTheAccountStartsAgain()
    {
        fake->onPoll = [](const QString &hash, int n) -> std::variant<OralHashPage, APIError> {
            // The first two reads of "h1" fail: the run's own poll and the first read for
            // evidence. A third would succeed, so an old read that still ran would show in the
            // count.
            if (hash == QStringLiteral("h1") && n <= 2)
                return APIError::http(502);
            return OralHashPage{{}, 2};
        };
        store->start({job(1)});
        QVERIFY(settle([this] { return !store->running(); }));
        QVERIFY(settle([this] { return fake->polls.value("h1") == 2; }));
        QVERIFY(store->accountOutcomeUnknown(1));
        // The second start gets a different hash, so from here on each poll of "h1" could only
        // come from the earlier route.
        fake->onStart = [](const GenRequest &) -> std::variant<QString, APIError> { return QStringLiteral("again"); };
        store->start({job(1)});
        QVERIFY(settle([this] { return !store->running(); }));
        // The moment at which the next read of the earlier route would have been due.
        clock.advance(EvidencePacer::Tuning().firstGapMs);
        settle([] { return false; }, 50);
        QCOMPARE(fake->polls.value("h1"), 2);
        QVERIFY(!store->accountOutcomeUnknown(1));
        // The new route finished and the old one was replaced by it, so neither leaves an entry.
        QCOMPARE(ledger->size(), 0);
    }

    void lostRoutesOutliveTheStore_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("restart");
        // The four ways of losing a route are each tested with the ledger object kept and with a
        // new one read from the file.
        for (const bool restart : {false, true}) {
            const char *when = restart ? ", program started again" : ", signed out and in";
            QTest::addRow("start answer lost%s", when) << QStringLiteral("start lost") << restart;
            QTest::addRow("start on the wire%s", when) << QStringLiteral("start on the wire") << restart;
            QTest::addRow("progress lost%s", when) << QStringLiteral("progress lost") << restart;
            QTest::addRow("polling%s", when) << QStringLiteral("polling") << restart;
        }
    }

    // A route of unknown outcome, or one still on its way when the store goes
    // (a sign-out), is known to the next period's store over the same ledger
    // and to the next program's (a new ledger on the same file): a route
    // with a hash is read for at once and settled by its final answer; one
    // without cannot be read for and stays unknown.
    void lostRoutesOutliveTheStore()
    {
        QFETCH(QString, how);
        QFETCH(bool, restart);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        if (restart) {
            // The store works on the ledger, so it goes before the ledger is replaced by one that
            // writes to a file.
            store.reset();
            ledger = std::make_unique<ChargeLedger>(path);
            makeStore(fake);
        }
        // Whether the route got as far as a hash. Only then can the next store read for it, and
        // the expected counts below depend on it.
        const bool started = how == QStringLiteral("progress lost") || how == QStringLiteral("polling");
        fake->holdStarts = how == QStringLiteral("start on the wire");
        if (how == QStringLiteral("start lost"))
            fake->onStart = [](const GenRequest &) -> std::variant<QString, APIError> {
                return APIError::network(QStringLiteral("Connection closed"));
            };
        // After the first poll is lost, or straight away, the answer is status 0, so no route is
        // settled before the first store has gone.
        fake->onPoll = [how](const QString &, int n) -> std::variant<OralHashPage, APIError> {
            if (how == QStringLiteral("progress lost") && n == 1)
                return APIError::network(QStringLiteral("Connection closed"));
            return OralHashPage{{}, 0};
        };
        store->start({job(1)});
        // The moment at which the store is destroyed differs: with the start unanswered, between
        // two polls, or, for the two lost cases, after the run has ended.
        const auto underWay = [this, how] {
            if (how == QStringLiteral("start on the wire"))
                return fake->inFlight == 1;
            if (how == QStringLiteral("polling"))
                return fake->polls.value("h1") == 1;
            return !store->running();
        };
        QTRY_VERIFY(underWay());
        store.reset();
        SessionPeriod::advance();
        if (restart) {
            // The entries have to be on disk before another ledger opens the same file, otherwise
            // it could start without them.
            awaitTask(ledger->flushed());
            ledger = std::make_unique<ChargeLedger>(path);
        }
        fake->holdStarts = false;
        // Counts from zero again, so the polls checked below are those of the new store alone.
        fake->polls.clear();
        makeStore(fake);
        QTRY_COMPARE(store->unknownAccounts(), QList<quint64>{1});
        // One read at once if there is a hash. Without one the expected count is 0, which is
        // checked again after the clock has moved.
        QTRY_COMPARE(fake->polls.value("h1"), started ? 1 : 0);
        // From now on the answer is final, so the read after the first pause settles a route with
        // a hash. One without stays unknown, because no question can be asked about it.
        fake->onPoll = [](const QString &, int) { return std::variant<OralHashPage, APIError>(OralHashPage{{}, 2}); };
        clock.advance(EvidencePacer::Tuning().firstGapMs);
        settle([] { return false; }, 50);
        QCOMPARE(store->unknownAccounts(), started ? QList<quint64>{} : QList<quint64>{1});
        QCOMPARE(fake->polls.value("h1"), started ? 2 : 0);
    }

    // A start that never left the machine (a port nobody listens on) is a
    // plain failure offered for the resend; nothing is kept.
    void neverSentStartIsAPlainFailure()
    {
        quint16 closedPort = 0;
        {
            // Listens just long enough to be given a free port. The probe closes at the end of the
            // block, and a connection to that port is then refused before any request is sent.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        LoopbackAPI api(QStringLiteral("tok"));
        // Uses the network manager, reporter and clock of api, so it is declared after it and
        // destroyed before it.
        APIClient closed(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), &api.nam, &api.reporter,
                         &api.clock);
        closed.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
        makeStore(std::make_shared<HTTPCopywritingService>(closed, &Clock::system()));
        store->start({job(1)});
        QTRY_VERIFY(!store->running());
        const GenJob &got = store->jobs().first();
        QCOMPARE(got.status, GenJob::Status::failed);
        QCOMPARE(got.failReason, std::optional<QString>(QStringLiteral("网络异常,请重试")));
        QVERIFY(!got.outcomeUnknown);
        // Nothing reached a server, so a second start cannot charge twice, and the account may be
        // offered again.
        QCOMPARE(CopyLaunch::failedAccountIds(store->jobs()), QList<quint64>{1});
        QCOMPARE(ledger->size(), 0);
        QVERIFY(store->unknownAccounts().isEmpty());
        // Both clients are locals, so the store has to let go of its service before they leave
        // scope.
        store.reset();
    }

    void destroyedWhileFollowing_data()
    {
        QTest::addColumn<bool>("readInFlight");
        QTest::newRow("waiting") << false;
        QTest::newRow("reading") << true;
    }

    void destroyedWhileFollowing()
    {
        QFETCH(bool, readInFlight);
        LoopbackAPI api(QStringLiteral("tok"));
        int reads = 0;
        api.server.setHandler([&reads](const TestServer::RecordedRequest &r) {
            if (r.path == kStart)
                return hashResponse(QStringLiteral("H"));
            // The run's poll and the first read for evidence fail.
            return ++reads <= 2 ? TestServer::Response::make(502) : pageResponse(2, 1).asHeld();
        });
        // The service runs on the fake clock as well, so no pause ends by itself while the test
        // waits in real time for the network.
        makeStore(std::make_shared<HTTPCopywritingService>(api.client, &clock));
        store->start({job(1)});
        QTRY_VERIFY(!store->running());
        QVERIFY(store->accountOutcomeUnknown(1));
        QTRY_COMPARE(reads, 2);
        // Lets the second failed answer be dealt with before the clock moves, so that the pause
        // has begun when it is advanced.
        QVERIFY(Settle::untilIdle(api));
        // One row destroys the store during the pause between two reads, the other with the third
        // read held open at the server.
        if (readInFlight) {
            clock.advance(EvidencePacer::Tuning().firstGapMs);
            QVERIFY(api.server.waitForHeld(1));
        }
        store.reset();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
        // A read that was open has to be aborted along with the store, not left until the server
        // answers.
        QTRY_COMPARE(api.server.openCount(), 0);
        // Going away settles nothing: the entry is still there as lost for the next store to take
        // up.
        QVERIFY(ledger->isLost(kind(), ledger->entries(kind()).value(0).key));
    }

    void destroyedWhileRequestsAreInFlight()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        // Each request, the first start included, is held, so no job ever learns its hash.
        api.server.setHandler([](const TestServer::RecordedRequest &) { return hashResponse("H").asHeld(); });
        makeStore(std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()));
        store->start(jobs(3));
        QVERIFY(api.server.waitForHeld(3));
        store.reset();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
        QTRY_COMPARE(api.server.openCount(), 0); // the requests were aborted
        // Without a hash there is no spending to announce, even though the three starts reached
        // the server.
        QCOMPARE(center->spendRevision(), 0);
        // They may have been made: kept as lost.
        QCOMPARE(ledger->entries(kind()).size(), 3);
        for (const LedgerEntry &entry : ledger->entries(kind()))
            QVERIFY(ledger->isLost(kind(), entry.key));
    }

    void destroyedWhileWaiting()
    {
        // The starts now wait for their cancel token alone, so only the destruction of the store
        // can end them.
        fake->holdStarts = true;
        store->start(jobs(30));
        // 24 of the 30 jobs hold a slot; the remaining 6 have not called the service.
        QVERIFY(settle([this] { return fake->inFlight == 24; }));
        store.reset();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
        // Each of the 24 waits was ended through its token and counted out again. Had one missed
        // the cancellation, its task would still be alive and the count above 0.
        QCOMPARE(fake->inFlight, 0);
        QCOMPARE(center->spendRevision(), 0);
    }
};

TESSARAN_TEST_MAIN(TestCopyBatch)
#include "tst_copybatch.moc"
