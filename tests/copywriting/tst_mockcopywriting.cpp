/*
 * Pins down the scripted copywriting service, so that other tests can rely on its exact ids,
 * statuses, rows and stream frames. Ids come from a counter inside each service instance, which
 * makes the order of calls part of the expected values. Refinement and list delays run on a fake
 * clock: the event loop has to turn so that a coroutine reaches its wait, and the clock is
 * advanced after that. Stream tests start collect, which writes into a shared record, and drive
 * the clock until that record is marked as ended.
 */
#include "client/Spawn.h"
#include "scripted/MockCopywritingSamples.h"
#include "scripted/MockCopywritingService.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QTest>

namespace {

using namespace MockCopywritingSamples;

// This overload and the next one reduce rows or copies to their ids, so that order and selection
// can be compared in one line.
QList<quint64> ids(const QList<HistoryRow> &rows)
{
    QList<quint64> out;
    for (const HistoryRow &r : rows)
        out.append(r.id);
    return out;
}

QList<quint64> ids(const QList<OralCopy> &copies)
{
    QList<quint64> out;
    for (const OralCopy &c : copies)
        out.append(c.id);
    return out;
}

GenRequest request(quint64 tpaId)
{
    GenRequest r;
    r.tpaId = tpaId;
    return r;
}

// Frames of a stream with the fake-clock time each arrived at.
struct Timed
{
    // The two lists grow together: at[i] is the arrival time of frames[i].
    QList<RefineFrame> frames;
    QList<qint64> at;
    std::optional<APIError> error;
    bool ended = false;
};

// The stream and the shared record are copied into the coroutine frame, so they stay valid while
// it is suspended. The clock is a bare pointer and has to outlive the task.
QCoro::Task<void> collect(RefineStream stream, std::shared_ptr<Timed> out, FakeClock *clock)
{
    try {
        while (auto frame = co_await stream.next()) {
            out->frames.append(*frame);
            out->at.append(clock->elapsedMs());
        }
    } catch (const APIError &e) {
        out->error = e;
    }
    // Reached after a normal end and after an APIError alike, so waiting on this flag works for
    // both outcomes.
    out->ended = true;
}

} // namespace

class TestMockCopywriting : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the class and never set back, so elapsed time carries over from one
    // test to the next. Tests therefore compare differences between times, not absolute values.
    FakeClock clock;

    // By default nothing is held back and lists answer without a delay. The service keeps a
    // pointer to the clock above.
    std::shared_ptr<MockCopywritingService> make(bool hold = false, qint64 delayMs = 0)
    {
        MockCopywritingService::Options options;
        options.clock = &clock;
        options.delayMs = delayMs;
        options.holdGenerating = hold;
        return MockCopywritingService::create(options);
    }

    // Lets the event loop turn before each step, so that the stream is already waiting when the
    // clock moves. Advancing first could pass a moment for which nothing waits yet. Ten steps are
    // more than the four frames of a full refinement need, and the loop stops early once the
    // stream has ended.
    void runRefineToEnd(const std::shared_ptr<Timed> &timed)
    {
        for (int i = 0; i < 10 && !timed->ended; ++i) {
            QCoreApplication::processEvents();
            clock.advance(MockCopywritingService::refineStepMs);
        }
        QTRY_VERIFY(timed->ended);
    }

private Q_SLOTS:
    // Every test must leave no spawned task behind, including those of streams that were dropped
    // or cancelled.
    void cleanup() { QTRY_COMPARE(liveSpawnedTasks(), 0); }

    void hashesAndIds()
    {
        auto service = make();
        // The hash joins the account id and the counter: account 7 on the first call gives
        // mockhash-7-1.
        QCOMPARE(await(service->start(request(7))), QStringLiteral("mockhash-7-1"));
        QCOMPARE(await(service->start(request(8))), QStringLiteral("mockhash-8-2"));
        // An unknown hash gets a finished answer too. A poll raises the counter by 3 and builds
        // ids from it: two starts leave it at 2, the poll makes it 5, and the copies are 51, 52
        // and 53. The next poll makes it 8, hence 81 to 83.
        const OralHashPage first = await(service->byHash(QStringLiteral("never-handed-out")));
        QCOMPARE(first.status, 2);
        QCOMPARE(ids(first.list), (QList<quint64>{51, 52, 53}));
        QCOMPARE(first.list.first().title, std::optional<QString>(QStringLiteral("人均25自助小火锅实测")));
        QCOMPARE(first.list.first().type, std::optional<qint64>(1));
        QVERIFY(!first.list.first().confirmedAt);
        QCOMPARE(ids(await(service->byHash(QStringLiteral("x"))).list), (QList<quint64>{81, 82, 83}));
        QCOMPARE(service->hashes().value(QStringLiteral("mockhash-7-1")), quint64(7));
        QCOMPARE(await(service->addInspire(QString())), quint64(777));
    }

    // With holding on, the first hash stays at status 1 and the second at status 0, however often
    // they are polled, while the third finishes with status 2. This gives a test both unfinished
    // states side by side.
    void holdSlots()
    {
        auto service = make(true);
        const QString a = await(service->start(request(1)));
        const QString b = await(service->start(request(2)));
        const QString c = await(service->start(request(3)));
        QCOMPARE(service->seq(), quint64(3));
        for (int round = 0; round < 2; ++round) {
            const OralHashPage pa = await(service->byHash(a));
            QCOMPARE(pa.status, 1);
            QVERIFY(pa.list.isEmpty());
            const OralHashPage pb = await(service->byHash(b));
            QCOMPARE(pb.status, 0);
            QVERIFY(pb.list.isEmpty());
        }
        // Three starts and four polls of 3 each make 15. The poll of c raises it to 18, which
        // gives the ids 181 to 183 below.
        QCOMPARE(service->seq(), quint64(3 + 4 * 3)); // held polls use up ids too
        const OralHashPage pc = await(service->byHash(c));
        QCOMPARE(pc.status, 2);
        QCOMPARE(ids(pc.list), (QList<quint64>{181, 182, 183}));
        QCOMPARE(service->holdSlots().value(a), 0);
        QCOMPARE(service->holdSlots().value(c), 2);
    }

    // Confirming and editing are recorded for inspection but do not flow back into later answers:
    // copy 51 comes back unconfirmed and with its sample text.
    void confirmationsAndEditsChangeNoAnswer()
    {
        auto service = make();
        await(service->confirm(51, true));
        await(service->saveEdit(51, QStringLiteral("t"), QStringLiteral("新正文")));
        QVERIFY(service->confirmedIds().contains(51));
        QCOMPARE(service->edited().value(51), QStringLiteral("新正文"));
        await(service->confirm(51, false));
        QVERIFY(!service->confirmedIds().contains(51));
        const OralHashPage page = await(service->byHash(QStringLiteral("h")));
        QVERIFY(!page.list.first().confirmedAt);
        // Reading the counter after the poll gives the value the poll used, so the same sample
        // copies can be built again.
        QCOMPARE(page.list, sampleCopies(service->seq()));
        QCOMPARE(await(service->list(0, 1, 20)), makeSampleHistoryRows(0));
    }

    void sampleHistoryRows()
    {
        // Account 0 stands for all accounts. Row ids are the account times 100 plus the row
        // number, so index 4 in this list is row 202 and index 8 is row 303.
        const QList<HistoryRow> all = makeSampleHistoryRows(0);
        QCOMPARE(ids(all), (QList<quint64>{101, 102, 103, 201, 202, 203, 301, 302, 303}));
        QCOMPARE(ids(makeSampleHistoryRows(2)), (QList<quint64>{201, 202, 203}));
        QVERIFY(makeSampleHistoryRows(9).isEmpty());
        const HistoryRow &r1 = all[0];
        QCOMPARE(r1.title, std::optional<QString>(r1.nickname.value() + QStringLiteral("·历史文案1")));
        QCOMPARE(r1.confirmedAt, std::optional<QString>(QStringLiteral("2026-07-20T10:00:00+08:00")));
        QCOMPARE(r1.dedupKey, QStringLiteral("item:mock1"));
        QCOMPARE(r1.createdAt, std::optional<QString>(QStringLiteral("2026-07-11T09:00:00+08:00")));
        QCOMPARE(r1.platformCode, QStringLiteral("douyin"));
        const HistoryRow &r2 = all[4];
        QCOMPARE(r2.usedTaskId, quint64(9002));
        QCOMPARE(r2.hasVideo, 1);
        QCOMPARE(r2.dedupKey, QStringLiteral("inspire:mock2"));
        QCOMPARE(all[8].platformCode, QStringLiteral("kuaishou"));
        QCOMPARE(all[8].dedupKey, QString());
        QVERIFY(!all[8].confirmedAt);
        QVERIFY(all[8].text.startsWith(QStringLiteral("「") + all[8].nickname.value() + QStringLiteral("」历史第 3 条")));
        QVERIFY(!all[0].nickname->isEmpty());
    }

    // The filter value and the row field use different codes: 0 filters nothing, 1 asks for rows
    // without video and 2 for rows with video, while a row that has a video carries 1. Row 202,
    // for example, has hasVideo 1 and is found by filter value 2.
    void filterHistoryRows_data()
    {
        QTest::addColumn<QList<qint64>>("types");
        QTest::addColumn<int>("hasVideo");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<quint64>>("expected");
        QTest::newRow("all") << QList<qint64>{} << 0 << QString() << QList<quint64>{101, 102, 103, 201, 202, 203, 301, 302, 303};
        QTest::newRow("type 1") << QList<qint64>{1} << 0 << QString() << QList<quint64>{101, 201, 301};
        QTest::newRow("with video") << QList<qint64>{} << 2 << QString() << QList<quint64>{102, 202, 302};
        // The two conditions are combined: rows of type 2 all have a video here, so asking for
        // those without one leaves nothing.
        QTest::newRow("without video") << QList<qint64>{2} << 1 << QString() << QList<quint64>{};
        QTest::newRow("title") << QList<qint64>{} << 0 << QStringLiteral("历史文案3") << QList<quint64>{103, 203, 303};
    }

    void filterHistoryRows()
    {
        QFETCH(QList<qint64>, types);
        QFETCH(int, hasVideo);
        QFETCH(QString, title);
        QFETCH(QList<quint64>, expected);
        QCOMPARE(ids(MockCopywritingSamples::filterHistoryRows(makeSampleHistoryRows(0), types, hasVideo, title)), expected);
    }

    // A row without a type or title cannot match a filter on that field and is dropped. The same
    // row passes the filter for rows without video, because its default counts as having none.
    void filterDropsRowsWithoutTypeOrTitle()
    {
        HistoryRow bare;
        bare.id = 1;
        QVERIFY(MockCopywritingSamples::filterHistoryRows({bare}, {1}, 0, QString()).isEmpty());
        QVERIFY(MockCopywritingSamples::filterHistoryRows({bare}, {}, 0, QStringLiteral("a")).isEmpty());
        QCOMPARE(MockCopywritingSamples::filterHistoryRows({bare}, {}, 1, QString()).size(), 1);
    }

    void paging_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("count");
        QTest::addColumn<quint64>("firstId");
        // A size of 0 is read as 10 and a size of 500 as 100. Both exceed the nine sample rows, so
        // either way the page holds all nine.
        QTest::newRow("size 0 reads 10") << 1 << 0 << 9 << quint64(101);
        QTest::newRow("size 500 reads 100") << 1 << 500 << 9 << quint64(101);
        QTest::newRow("index 0 reads 1") << 0 << 4 << 4 << quint64(101);
        // Page 2 of size 4 skips four rows (101, 102, 103, 201) and starts at 202; page 3 skips
        // eight and has just 303 left.
        QTest::newRow("second page") << 2 << 4 << 4 << quint64(202);
        QTest::newRow("last partial") << 3 << 4 << 1 << quint64(303);
        QTest::newRow("past the end") << 4 << 4 << 0 << quint64(0);
    }

    void paging()
    {
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(int, count);
        QFETCH(quint64, firstId);
        const QList<HistoryRow> page = pageHistoryRows(makeSampleHistoryRows(0), index, size);
        QCOMPARE(page.size(), count);
        // An empty page has no first row, so the firstId of the last data row is not looked at.
        if (count > 0)
            QCOMPARE(page.first().id, firstId);
    }

    void pagingBeforeFiltering()
    {
        auto service = make();
        // Page 1 of size 2 holds rows 101, 102; only 101 has type 1.
        const FilteredHistory first = await(service->listFiltered(0, 1, 2, {1}, 0, QString()));
        QCOMPARE(ids(first.rows), QList<quint64>{101});
        // The total counts the matches among all nine rows (101, 201 and 301), although this page
        // shows one of them.
        QCOMPARE(first.total, std::optional<qint64>(3));
        // Page 2 holds rows 103 and 201, and the type filter then removes 103. A page can thus be
        // shorter than its size while more matches follow.
        const FilteredHistory second = await(service->listFiltered(0, 2, 2, {1}, 0, QString()));
        QCOMPARE(ids(second.rows), QList<quint64>{201});
        const FilteredHistory none = await(service->listFiltered(9, 1, 20, {}, 0, QString()));
        QVERIFY(none.rows.isEmpty());
        QCOMPARE(none.total, std::optional<qint64>(0));
        QCOMPARE(ids(await(service->list(2, 1, 20))), (QList<quint64>{201, 202, 203}));
    }

    // Covers the 300 ms delay of the lists, cancellation during that delay, and a token cancelled
    // before the call. The last check also shows that the list calls take no ids: after three of
    // them, start still gets number 1.
    void listsSleepTheDelayAndCancel()
    {
        auto service = make(false, 300);
        bool done = false;
        // The lambda captures nothing and takes parameters instead. Parameters are copied into the
        // coroutine frame, whereas captures would go with the temporary lambda while the coroutine
        // is still suspended.
        auto task = [](std::shared_ptr<MockCopywritingService> s, bool *flag) -> QCoro::Task<void> {
            const auto rows = co_await s->list(0, 1, 20);
            Q_UNUSED(rows);
            *flag = true;
        }(service, &done);
        QCoreApplication::processEvents();
        // One millisecond short of the delay, so the list must not have answered yet.
        clock.advance(299);
        QCoreApplication::processEvents();
        QVERIFY(!done);
        clock.advance(1);
        QTRY_VERIFY(done);

        const CancelToken token;
        auto pending = service->listFiltered(0, 1, 20, {}, 0, QString(), token);
        token.cancel();
        const auto error = expectThrowsAPIError(std::move(pending));
        QVERIFY(error && error->isCancelled());
        const CancelToken already;
        already.cancel();
        const auto early = expectThrowsAPIError(service->list(0, 1, 20, already));
        QVERIFY(early && early->isCancelled());
        // The serialized calls do not sleep.
        QCOMPARE(await(service->start(request(1))), QStringLiteral("mockhash-1-1"));
    }

    // A refinement streams three text pieces and then a done frame, which carries the joined
    // pieces, the round used and the id of a new copy. That id is the old one plus 100000, so 42
    // becomes 100042, and refining that copy gives 200042.
    void refineRounds()
    {
        auto service = make();
        for (int round = 1; round <= 2; ++round) {
            auto timed = std::make_shared<Timed>();
            auto task = collect(service->refine(42, QStringLiteral("f"), round), timed, &clock);
            runRefineToEnd(timed);
            QVERIFY(!timed->error);
            QCOMPARE(timed->frames.size(), 4);
            QCOMPARE(timed->frames[0], RefineFrame::text(refinePieces()[0]));
            QCOMPARE(timed->frames[2], RefineFrame::text(refinePieces()[2]));
            QCOMPARE(timed->frames[3], RefineFrame::done(100042, QStringLiteral("修改版·文案"), refinePieces().join(QString()), round));
            // Consecutive frames are one step apart, and the done frame too comes a full step
            // after the last piece.
            QCOMPARE(timed->at[1] - timed->at[0], MockCopywritingService::refineStepMs);
            QCOMPARE(timed->at[3] - timed->at[2], MockCopywritingService::refineStepMs);
        }
        // The refined copy counts its own rounds: it starts again at 1, although copy 42 has
        // already used two.
        auto other = std::make_shared<Timed>();
        auto task = collect(service->refine(100042, QString(), 1), other, &clock);
        runRefineToEnd(other);
        QCOMPARE(other->frames.last(), RefineFrame::done(200042, QStringLiteral("修改版·文案"), refinePieces().join(QString()), 1));
    }

    // A balance that pays for two rounds: the third, on any copy, answers
    // that the balance is too low, and counts no round.
    void refineCreditRunsOut()
    {
        MockCopywritingService::Options options;
        options.clock = &clock;
        options.delayMs = 0;
        options.refineCredit = 2;
        auto service = MockCopywritingService::create(options);
        // Two different copies draw on the same balance, so one round each uses it up. Both ask
        // for round 1, because rounds are counted per copy.
        for (quint64 id : {quint64(42), quint64(43)}) {
            auto timed = std::make_shared<Timed>();
            auto task = collect(service->refine(id, QStringLiteral("f"), 1), timed, &clock);
            runRefineToEnd(timed);
            QCOMPARE(timed->frames.last().kind(), RefineFrame::Kind::done);
        }
        auto broke = std::make_shared<Timed>();
        auto task = collect(service->refine(42, QStringLiteral("f"), 2), broke, &clock);
        runRefineToEnd(broke);
        // The refusal arrives as an ordinary frame and the stream ends normally, so code that
        // handles errors alone would not notice it.
        QVERIFY(!broke->error);
        QCOMPARE(broke->frames.size(), 1);
        QCOMPARE(broke->frames[0].kind(), RefineFrame::Kind::needRecharge);
        QCOMPARE(service->refineRounds().value(42), 1);
    }

    // Under the lost answers the 1st, 4th, 7th … refinement the balance pays
    // for ends as a dropped connection does, without a done frame: the 1st
    // not carried out (nothing counted or paid), the 4th carried out first
    // (its pieces streamed, its round counted and paid). A refusal for want
    // of credit still answers.
    void lostRefineAnswers()
    {
        MockCopywritingService::Options options;
        options.clock = &clock;
        options.delayMs = 0;
        options.refineCredit = 3;
        options.lostAnswers = true;
        auto service = MockCopywritingService::create(options);
        QList<std::shared_ptr<Timed>> answers;
        // All five calls refine the same copy one after another, since the outcome depends on the
        // position in the sequence. The third argument runs from 1 to 5, whatever was counted
        // before.
        for (int i = 0; i < 5; ++i) {
            auto timed = std::make_shared<Timed>();
            auto task = collect(service->refine(42, QStringLiteral("f"), i + 1), timed, &clock);
            runRefineToEnd(timed);
            answers.append(timed);
            // Checked right after the first call, because later calls raise the count.
            if (i == 0)
                QCOMPARE(service->refineRounds().value(42), 0);
        }
        QVERIFY(answers[0]->frames.isEmpty());
        QVERIFY(answers[0]->error && answers[0]->error->kind() == APIError::Kind::Network);
        // The second and third calls ask for rounds 2 and 3 but report 1 and 2: the number comes
        // from the rounds actually counted, and the lost first call counted none.
        for (int i : {1, 2}) {
            QVERIFY(!answers[i]->error);
            QCOMPARE(answers[i]->frames.last().kind(), RefineFrame::Kind::done);
            QCOMPARE(answers[i]->frames.last().result().refineRoundUsed, qint64(i));
        }
        // All three pieces arrived and just the done frame is missing. The round has been counted
        // all the same, which is why the count below is 3.
        QCOMPARE(answers[3]->frames.size(), 3);
        QCOMPARE(answers[3]->frames.last().kind(), RefineFrame::Kind::text);
        QVERIFY(answers[3]->error && answers[3]->error->kind() == APIError::Kind::Network);
        QCOMPARE(service->refineRounds().value(42), 3);
        // Three paid (the 2nd, 3rd and 4th): the 5th is refused.
        QVERIFY(!answers[4]->error);
        QCOMPARE(answers[4]->frames, QList<RefineFrame>{RefineFrame::needRecharge(QStringLiteral("余额不足"))});
    }

    void droppedRefineStillCountsTheRound()
    {
        auto service = make();
        {
            // The stream is destroyed at the end of this block without a single frame having been
            // read. The work behind it must go on by itself.
            RefineStream stream = service->refine(7, QString(), 1);
        }
        // Six steps leave room for the three pieces and the end of the refinement.
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            clock.advance(MockCopywritingService::refineStepMs);
        }
        QTRY_COMPARE(service->refineRounds().value(7), 1);
    }

    // Cancelling ends the reader's stream with a cancellation error but does not undo the round,
    // which is still counted once the clock has run on.
    void cancelledRefineEndsWithCancellation()
    {
        auto service = make();
        const CancelToken token;
        auto timed = std::make_shared<Timed>();
        auto task = collect(service->refine(7, QString(), 1, token), timed, &clock);
        // The first piece arrives without any advance of the clock, so the token is cancelled
        // between the first and the second piece.
        QTRY_COMPARE(timed->frames.size(), 1);
        token.cancel();
        QTRY_VERIFY(timed->ended);
        QVERIFY(timed->error && timed->error->isCancelled());
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            clock.advance(MockCopywritingService::refineStepMs);
        }
        QTRY_COMPARE(service->refineRounds().value(7), 1);
    }

    // Confirmations and the id counter belong to an instance. If they were shared, the ids
    // expected in the other tests would depend on the order in which the tests run.
    void instancesShareNothing()
    {
        auto a = make();
        auto b = make();
        await(a->confirm(1, true));
        await(a->start(request(1)));
        QVERIFY(b->confirmedIds().isEmpty());
        QCOMPARE(b->seq(), quint64(0));
    }
};

TESSARAN_TEST_MAIN(TestMockCopywriting)
#include "tst_mockcopywriting.moc"
