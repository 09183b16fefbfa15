/*
 * Runs a VideoLaunchStore against a local test server and checks both what it sends and what it
 * makes of the answers. A test first seeds `f.backend` with copies, accounts, a balance or special
 * creation answers, then loads rows and submits them. The store posts one batch request and then
 * one creation per row, and the tests read those bodies back from the server. They also check each
 * row's submit state, the submitted and recharge counters and the spend noted in `f.center`. Held
 * paths freeze requests midway, so that a reload, a second submit or the store's destruction can
 * overlap a running submission.
 */
#include "LaunchFixture.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using Row = VideoLaunchStore::Row;
using SubmitState = VideoLaunchStore::SubmitState;

namespace {

// Gives `response` only for the creation whose `oral_text_id` is `copyId`. The empty optional
// leaves the other rows to the backend's normal answer, so one test can mix a special outcome with
// ordinary successes. A missing id reads as 0, which no test uses for a copy.
std::optional<TestServer::Response> answerFor(const QJsonObject &body, quint64 copyId, const TestServer::Response &response)
{
    if (quint64(body.value("oral_text_id").toInteger()) == copyId)
        return response;
    return std::nullopt;
}

} // namespace

// Copy ids, task ids and batch ids in the expectations are fixed numbers: created tasks are
// numbered from 500 in creation order, and the batch is 77 unless a test changes it.
class TestLaunchSubmit : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests, so nothing set on it may be relied on from one test to the next.
    LaunchFixture f;

    // Copy ids of the creations recorded since the server was last cleared. They are sorted
    // because creations run in parallel and may arrive in another order, and duplicates are kept
    // so that a copy sent twice shows up as two entries.
    QList<quint64> sentCopies() const
    {
        QList<quint64> ids;
        for (const QJsonObject &body : f.bodiesTo(LaunchBackend::createPath))
            ids.append(quint64(body.value("oral_text_id").toInteger()));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and for each data row
    // too, so the ticked and unticked runs both begin from a new setup.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void batchBodyAndCreateTaskBodies()
    {
        f.loadReadyRows(3);
        QSignalSpy seq(f.store.get(), &VideoLaunchStore::submittedSeqChanged);
        await(f.store->submit());
        // `tpa_ids` has one entry per row in row order and is not reduced to distinct accounts:
        // three rows give {1, 2, 1}. `value(0)` yields an empty object if no batch was posted, so
        // the comparison fails instead of reading out of range.
        QCOMPARE(f.bodiesTo(LaunchBackend::batchPath).value(0),
                 (QJsonObject{{"kind", "video"}, {"name", ""}, {"source_label", ""}, {"planned_count", 3},
                              {"tpa_ids", QJsonArray{1, 2, 1}}}));
        const QJsonObject body = f.bodiesTo(LaunchBackend::createPath).value(0);
        // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole
        // list catches an added key as well as a lost one.
        QCOMPARE(body.keys(), (QStringList{"ack_understand", "avatar_id", "batch_id", "face_asset_id", "material_mode", "opening_hook_type",
                                           "oral_text", "oral_text_id", "reference_asset_id", "scene_id", "scene_type", "style_tag",
                                           "tpa_id", "voice_asset_id"}));
        QVERIFY(body.value("ack_understand").isBool());
        QCOMPARE(body.value("batch_id").toInteger(), 77);
        QCOMPARE(body.value("material_mode").toString(), QStringLiteral("reference"));
        QCOMPARE(body.value("style_tag").toString(), QStringLiteral("搞笑剧情"));
        QCOMPARE(body.value("opening_hook_type").toString(), QStringLiteral("curiosity"));
        // Ids must travel as JSON numbers. `isDouble()` is true for integers too, but false for a
        // number sent as a string, which a comparison through a lenient conversion could miss.
        for (const QString key : {"avatar_id", "face_asset_id", "voice_asset_id", "reference_asset_id", "scene_id", "tpa_id", "oral_text_id"})
            QVERIFY2(body.value(key).isDouble(), qPrintable(key));
        QCOMPARE(sentCopies(), (QList<quint64>{1, 2, 3}));
        for (quint64 id = 1; id <= 3; ++id)
            QVERIFY(f.row(id).submit.isDone());
        // The signal and the spend revision move once for the whole submission, not once per row.
        QCOMPARE(seq.count(), 1);
        QCOMPARE(f.store->submittedBatchId(), quint64(77));
        QCOMPARE(f.center->lastSpendReason(), QStringLiteral("视频批量提交预扣(本批 3 条)"));
        QCOMPARE(f.center->spendRevision(), 1);
        QVERIFY(!f.store->submitting());
    }

    void copyListedTwiceIsOneRowAndOneCreation_data()
    {
        QTest::addColumn<bool>("untick");
        QTest::newRow("ticked") << false;
        QTest::newRow("unticked") << true;
    }

    // A copy is written on top of the history after page 1 answered and
    // before the pages after it: the copy at the boundary (2) is listed by
    // pages 1 and 2. It is one row, sent once; unticked, it is not sent.
    void copyListedTwiceIsOneRowAndOneCreation()
    {
        QFETCH(bool, untick);
        for (quint64 id = 1; id <= 5; ++id)
            f.backend.copies.append(LaunchBackend::copy(id, 1, LaunchFixture::spoken(40)));
        f.backend.readyAccount(1);
        {
            VideoLaunchStore::Tuning tuning = f.store->tuning();
            // Five copies at two per page read as {1, 2}, {3, 4}, {5}. With copy 9 put in front
            // after page 1, page 2 becomes {2, 3} and page 3 {4, 5}, so copy 2 is listed twice and
            // copy 9 falls on the page already read.
            tuning.historyPageSize = 2;
            f.store->setTuning(tuning);
        }
        const QJsonObject written = LaunchBackend::copy(9, 1, LaunchFixture::spoken(40), QString()); // not confirmed
        f.api->server.setHandler([this, written](const TestServer::RecordedRequest &request) {
            if (request.path != LaunchBackend::historyPath || request.jsonBody().toObject().value("index").toInt() < 2)
                return f.backend.answer(request);
            // The list is put back after each answer, so every later page sees copy 9 in front
            // exactly once. Without that, page 3 would be shifted by two places instead of one.
            const QList<QJsonObject> before = f.backend.copies;
            f.backend.copies.prepend(written);
            TestServer::Response response = f.backend.answer(request);
            f.backend.copies = before;
            return response;
        });
        f.reload();
        QList<quint64> ids;
        for (const Row &row : f.store->rows())
            ids.append(row.copyId);
        QCOMPARE(ids, (QList<quint64>{1, 2, 3, 4, 5}));
        QCOMPARE(f.store->submittableRows().size(), 5);
        if (untick) {
            // A leftover second row for copy 2 would show here: the count would not drop to 4, or
            // the copy would still be sent.
            f.store->toggleIncluded(2);
            QVERIFY(!f.row(2).included);
            QCOMPARE(f.store->submittableRows().size(), 4);
        }
        await(f.store->submit());
        QCOMPARE(sentCopies(), untick ? (QList<quint64>{1, 3, 4, 5}) : (QList<quint64>{1, 2, 3, 4, 5}));
        QCOMPARE(f.bodiesTo(LaunchBackend::batchPath).value(0).value("planned_count").toInt(), untick ? 4 : 5);
    }

    // The batch is only a grouping: when it can't be made, the creations still go out and the
    // submission still counts as finished. The key is left out of the bodies altogether, and the
    // store reports batch 0 and no error.
    void failedBatchSendsNoBatchId()
    {
        f.loadReadyRows(2);
        f.api->server.enqueue(LaunchBackend::batchPath, TestServer::Response::make(500));
        QSignalSpy seq(f.store.get(), &VideoLaunchStore::submittedSeqChanged);
        await(f.store->submit());
        for (const QJsonObject &body : f.bodiesTo(LaunchBackend::createPath))
            QVERIFY(!body.contains("batch_id"));
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        QCOMPARE(seq.count(), 1);
        QCOMPARE(f.store->submittedBatchId(), quint64(0));
    }

    void fourCreationsInFlight()
    {
        f.loadReadyRows(6);
        f.backend.holdPaths.insert(LaunchBackend::createPath);
        f.api->server.clear();
        bool done = false;
        // The captures live in the lambda object, not in the coroutine frame, so `body` has to
        // stay in scope until the coroutine ends. Calling a temporary lambda here would leave it
        // with dangling references.
        auto body = [&]() -> QCoro::Task<void> {
            co_await f.store->submit();
            done = true;
        };
        // QCoro tasks start at once, so the submission is already under way when this call
        // returns.
        auto running = body();
        QVERIFY(f.api->server.waitForHeld(4));
        // Gives a fifth creation the chance to arrive, so that the count of four below shows a
        // limit and not just a slow start.
        f.quiet();
        QCOMPARE(f.api->server.heldCount(), 4);
        QCOMPARE(sentCopies(), (QList<quint64>{1, 2, 3, 4}));
        QVERIFY(f.store->submitting());
        // All six rows turn submitting at the start, including 5 and 6, whose requests are still
        // waiting for a free place.
        for (quint64 id = 1; id <= 6; ++id)
            QVERIFY(f.row(id).submit.isSubmitting());
        // A second submit while one runs does nothing.
        await(f.store->submit());
        QCOMPARE(f.countTo(LaunchBackend::batchPath), 1);
        // One answer frees one place, and the next row in order, copy 5, takes it; the number in
        // flight returns to four.
        QVERIFY(f.api->server.releaseHeld(0));
        QVERIFY(f.api->server.waitForHeld(4));
        QCOMPARE(sentCopies(), (QList<quint64>{1, 2, 3, 4, 5}));
        // Released creations let waiting ones start, and those are held in turn, so releasing has
        // to be repeated. The bound makes a submission that never ends fail at `QVERIFY(done)`
        // instead of hanging the run.
        for (int round = 0; round < 50 && !done; ++round) {
            f.api->server.releaseHeld();
            f.quiet();
        }
        QVERIFY(done);
        QCOMPARE(f.api->server.maxConcurrentOpen(), 4);
        QCOMPARE(sentCopies(), (QList<quint64>{1, 2, 3, 4, 5, 6}));
    }

    void everyOutcome()
    {
        f.loadReadyRows(6);
        // One outcome per row: copy 1 gets the normal answer, 2 is short by 80, 3 is short with no
        // amount given, 4 is refused with a message, 5 gets a gateway error and 6 a well-formed
        // envelope whose data is not an object.
        f.backend.createAnswer = [](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (auto r = answerFor(body, 2, TestServer::envelope(QJsonObject{{"insufficient", true}, {"shortage_tokens", 80}})))
                return r;
            if (auto r = answerFor(body, 3, TestServer::envelope(QJsonObject{{"insufficient", true}})))
                return r;
            if (auto r = answerFor(body, 4, LaunchBackend::fail(5000, QStringLiteral("文案含敏感词"))))
                return r;
            if (auto r = answerFor(body, 5, TestServer::Response::make(502)))
                return r;
            if (auto r = answerFor(body, 6, TestServer::envelope(QJsonValue(QStringLiteral("not an object")))))
                return r;
            return std::nullopt;
        };
        QSignalSpy recharge(f.store.get(), &VideoLaunchStore::rechargePromptSeqChanged);
        QSignalSpy submitted(f.store.get(), &VideoLaunchStore::submittedSeqChanged);
        await(f.store->submit());
        QCOMPARE(f.row(1).submit, SubmitState::done(QStringLiteral("500")));
        QCOMPARE(f.row(2).submit, SubmitState::insufficient(80));
        QCOMPARE(f.row(3).submit, SubmitState::insufficient(0));
        QCOMPARE(f.row(4).submit, SubmitState::failed(QStringLiteral("文案含敏感词")));
        // Neither a 502 nor an unreadable success tells whether a task was made, so both rows are
        // held as being checked. A plain refusal such as copy 4's is a known outcome and may be
        // sent again.
        QCOMPARE(f.row(5).submit, SubmitState::checking(QStringLiteral("网络异常,请重试")));
        QCOMPARE(f.row(6).submit, SubmitState::checking(QStringLiteral("网络异常,请重试")));
        QVERIFY(!f.row(5).isSubmittable());
        // Two rows are short, yet the prompt is raised once per submission.
        QCOMPARE(recharge.count(), 1);
        QCOMPARE(f.store->rechargePromptSeq(), 1);
        // Rows that can still be sent remain, so the submission is not announced as complete.
        QCOMPARE(submitted.count(), 0);
        QCOMPARE(f.store->insufficientCount(), 2);
        // The reason counts the six rows attempted, although only copy 1 is known to have got a
        // task.
        QCOMPARE(f.center->lastSpendReason(), QStringLiteral("视频批量提交预扣(本批 6 条)"));
        QCOMPARE(f.center->spendRevision(), 1);
        QList<quint64> left;
        for (const Row &row : f.store->submittableRows())
            left.append(row.copyId);
        QCOMPARE(left, (QList<quint64>{2, 3, 4}));
        // Each row costs 60: the three rows still open make 180, while the included total also
        // counts the done and checking rows, 6 × 60 = 360.
        QCOMPARE(f.store->submittablePreChargeTotal(), qint64(180));
        QCOMPARE(f.store->includedPreChargeTotal(), qint64(360));

        // The unknown outcomes are not sent again before they are settled.
        f.api->server.clear();
        // Every creation would now succeed, so only the rows' own states can keep copies 1, 5 and
        // 6 from being sent.
        f.backend.createAnswer = nullptr;
        await(f.store->submit());
        QCOMPARE(sentCopies(), (QList<quint64>{2, 3, 4}));
    }

    // The copy history says nothing of a task the back-end may still be
    // making: a read that lists the copy as unused leaves the row being
    // checked; one that lists it as used takes the row away.
    void historyReadDoesNotSettleALostAnswer()
    {
        f.loadReadyRows(3);
        // Copies 1 and 2 lose their answers, while copy 3 is made normally and gets task 500.
        f.backend.createAnswer = [](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (body.value("oral_text_id").toInteger() == 3)
                return std::nullopt;
            return TestServer::Response::make(504);
        };
        QSignalSpy submitted(f.store.get(), &VideoLaunchStore::submittedSeqChanged);
        await(f.store->submit());
        QCOMPARE(f.row(1).submit, SubmitState::checking(QStringLiteral("网络异常,请重试")));
        QCOMPARE(f.row(2).submit, SubmitState::checking(QStringLiteral("网络异常,请重试")));
        QCOMPARE(submitted.count(), 0); // something may still have to go
        // The back-end made the task of copy 1 (its answer was lost); the
        // history does not show one for copy 2 (yet).
        f.backend.copies[0].insert("used_task_id", 600);
        // `copies` is indexed from 0, so entry 2 is copy 3, and 500 is the task id its creation
        // returned.
        f.backend.copies[2].insert("used_task_id", 500);
        f.api->clock.advance(1); // a read begun after the losses
        f.reload();
        QVERIFY(!f.store->rowIndex(1)); // made: no longer offered
        QCOMPARE(f.store->unsettledCopyIds(), QList<quint64>{2});
        QCOMPARE(f.row(2).submit, SubmitState::checking(QStringLiteral("网络异常,请重试")));
        QVERIFY(!f.row(2).isSubmittable());
        f.backend.createAnswer = nullptr;
        f.api->server.clear();
        // Copy 2 is still being checked, so there is nothing to send. The empty submission must
        // not announce completion either.
        await(f.store->submit());
        QCOMPARE(f.countTo(LaunchBackend::createPath), 0);
        QCOMPARE(submitted.count(), 0);
    }

    // A failed history read brings no news, so the row being checked must survive it. Copy 2 is
    // done and copy 1 unsettled, which leaves no row to submit.
    void unknownOutcomeStaysWhenTheReloadFails()
    {
        f.loadReadyRows(2);
        f.backend.createAnswer = [](const QJsonObject &body) { return answerFor(body, 1, TestServer::Response::make(502)); };
        await(f.store->submit());
        // A queued answer is used ahead of the backend's own, so this makes the coming history
        // read fail.
        f.api->server.enqueue(LaunchBackend::historyPath, TestServer::Response::make(500));
        f.reload();
        QVERIFY(f.row(1).submit.isChecking());
        QVERIFY(!f.row(1).isSubmittable());
        QCOMPARE(f.store->submittableRows().size(), 0);
        f.api->server.clear();
        await(f.store->submit());
        QCOMPARE(f.countTo(LaunchBackend::createPath), 0);
    }

    // Neither a history read begun before the attempt failed nor one begun
    // after settles it.
    void noHistoryReadSettlesALostAnswer()
    {
        f.loadReadyRows(2);
        f.backend.createAnswer = [](const QJsonObject &body) { return answerFor(body, 1, TestServer::Response::make(502)); };
        f.backend.holdPaths.insert(LaunchBackend::historyPath);
        // The task is kept, not awaited, so that this read is open while the submission below runs
        // and loses copy 1's answer.
        auto first = f.store->reload({});
        QVERIFY(f.api->server.waitForHeld(6));
        await(f.store->submit());
        QVERIFY(f.row(1).submit.isChecking());
        // Lifting the hold comes before the release. Otherwise further history requests, including
        // those of the reload below, would be held again and the awaits would never finish.
        f.backend.holdPaths.clear();
        f.api->server.releaseHeld();
        await(std::move(first));
        QVERIFY(f.row(1).submit.isChecking());
        f.reload();
        QCOMPARE(f.row(1).submit, SubmitState::checking(QStringLiteral("网络异常,请重试")));
        QVERIFY(!f.row(1).isSubmittable());
        f.store->toggleIncluded(1);
        QVERIFY(f.row(1).included); // cannot be unticked or ticked meanwhile
    }

    // A reload whose history read was answered before the rows' tasks were
    // made (the copies still unused) and arrives after does not reopen them:
    // no copy is sent twice. A read begun after a row turned done that lists
    // its copy as unused (its task failed and gave the copy back) does.
    void doneRowOutlivesAHistoryReadBegunBefore()
    {
        f.loadReadyRows(2);
        f.backend.holdPaths.insert(LaunchBackend::historyPath);
        auto stale = f.store->reload({});
        // The history requests are at the server before any creation is sent, so this read counts
        // as begun before the rows turned done.
        QVERIFY(f.api->server.waitForHeld(6));
        await(f.store->submit());
        QCOMPARE(sentCopies(), (QList<quint64>{1, 2}));
        QVERIFY(f.row(1).submit.isDone());
        f.backend.holdPaths.clear();
        f.api->server.releaseHeld();
        await(std::move(stale));
        QVERIFY(!f.store->loading());
        QCOMPARE(f.row(1).submit, SubmitState::done(QStringLiteral("500")));
        QCOMPARE(f.row(2).submit, SubmitState::done(QStringLiteral("501")));
        QVERIFY(f.store->submittableRows().isEmpty());
        // The late read listed both copies as unused; had it reopened the rows, this would create
        // two more tasks.
        await(f.store->submit());
        QCOMPARE(f.countTo(LaunchBackend::createPath), 2);

        // Copy 2's task holds its copy; copy 1's task failed and gave it back.
        f.backend.copies[1].insert("used_task_id", 501);
        f.reload();
        QVERIFY(!f.store->rowIndex(2));
        // Done gives way to idle here because this read began after the row was done and still
        // lists copy 1 as unused.
        QVERIFY(f.row(1).submit.isIdle());
        QVERIFY(f.row(1).isSubmittable());
        await(f.store->submit());
        // The server was not cleared in between, so the list covers the whole test: copy 1 twice,
        // copy 2 once. The new task is the third one made, hence 502 below.
        QCOMPARE(sentCopies(), (QList<quint64>{1, 1, 2}));
        QCOMPARE(f.row(1).submit, SubmitState::done(QStringLiteral("502")));
    }

    void shortRowIsTheOnlyOneSentNext()
    {
        f.loadReadyRows(3);
        f.backend.createAnswer = [](const QJsonObject &body) {
            return answerFor(body, 2, TestServer::envelope(QJsonObject{{"insufficient", true}, {"shortage_tokens", 10}}));
        };
        QSignalSpy submitted(f.store.get(), &VideoLaunchStore::submittedSeqChanged);
        await(f.store->submit());
        QCOMPARE(submitted.count(), 0);
        f.backend.createAnswer = nullptr;
        // Differs from the first batch's 77, so the last check shows that the reported id belongs
        // to the second submission.
        f.backend.batchId = 78;
        f.api->server.clear();
        await(f.store->submit());
        QCOMPARE(sentCopies(), QList<quint64>{2});
        QCOMPARE(f.bodiesTo(LaunchBackend::batchPath).value(0).value("planned_count").toInt(), 1);
        // Completion is announced only now, when the last open row has gone through.
        QCOMPARE(submitted.count(), 1);
        QCOMPARE(f.store->submittedBatchId(), quint64(78));
    }

    // Refusals are answered outcomes that charge nothing, so neither the spend revision nor its
    // reason may change, and no recharge prompt appears.
    void allFailedLeavesTheSpendUntouched()
    {
        f.loadReadyRows(2);
        f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return LaunchBackend::fail(5000, QStringLiteral("不行"));
        };
        await(f.store->submit());
        QCOMPARE(f.center->spendRevision(), 0);
        QCOMPARE(f.center->lastSpendReason(), QString());
        QCOMPARE(f.store->rechargePromptSeq(), 0);
    }

    // `settleLostSubmit` acts only on a row that is still submitting and only when its second
    // argument is false: true leaves the row as it is, false turns it into a failure that can be
    // retried.
    void lostSubmitState()
    {
        f.loadReadyRows(2);
        f.backend.holdPaths.insert(LaunchBackend::createPath);
        auto running = f.store->submit();
        QVERIFY(f.api->server.waitForHeld(2));
        f.store->settleLostSubmit(1, true);
        QVERIFY(f.row(1).submit.isSubmitting());
        f.store->settleLostSubmit(1, false);
        QCOMPARE(f.row(1).submit, SubmitState::failed(QStringLiteral("提交状态丢失,请重试")));
        f.store->settleLostSubmit(99, false); // no row: nothing
        f.api->server.releaseHeld();
        // The submission is not awaited here, so the check keeps the event loop turning until the
        // released answers have been handled.
        QTRY_VERIFY(!f.store->submitting());
        QVERIFY(f.row(2).submit.isDone());
        f.store->settleLostSubmit(2, false); // a settled row keeps its outcome
        QVERIFY(f.row(2).submit.isDone());
    }

    void partialSubmit()
    {
        f.loadReadyRows(3);
        // The backend counts in hundredths of a credit. After two rows of 60, 10 credits are left,
        // too few for the third.
        f.backend.amount = 13000; // 130 credits: two rows of 60
        await(f.store->refreshBalance());
        QCOMPARE(f.store->balance(), qint64(130));
        QCOMPARE(f.store->affordableCount(), 2);
        // Asking for 10 is cut to the 2 that the balance covers, taken from the front of the list.
        await(f.store->submitAffordable(10));
        QCOMPARE(sentCopies(), (QList<quint64>{1, 2}));
        QVERIFY(f.row(3).submit.isIdle());

        f.api->server.clear();
        f.api->server.enqueue(LaunchBackend::balancePath, TestServer::Response::make(500));
        await(f.store->refreshBalance());
        // A failed refresh makes the balance unknown, -1, and an unknown balance affords nothing.
        // The submission stops with a message before even the batch is posted.
        QCOMPARE(f.store->balance(), qint64(-1));
        await(f.store->submitAffordable(5));
        QCOMPARE(f.store->errorMsg(),
                 std::optional<QString>(QStringLiteral("按逐行预扣算,当前余额一条也发不起 · 请先充值再提交")));
        QCOMPARE(f.countTo(LaunchBackend::batchPath), 0);
        QCOMPARE(f.countTo(LaunchBackend::createPath), 0);

        f.backend.amount = 100000;
        await(f.store->refreshBalance());
        // A negative count sends nothing, even with 1000 credits available.
        await(f.store->submitAffordable(-3));
        QCOMPARE(f.countTo(LaunchBackend::createPath), 0);
        await(f.store->submitAffordable(1));
        QCOMPARE(sentCopies(), QList<quint64>{3});
    }

    void affordableCountStopsAtTheFirstRowThatDoesNotFit()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(42)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(35)),
                            LaunchBackend::copy(3, 1, LaunchFixture::spoken(29))};
        f.backend.readyAccount(1);
        // The first row leaves 45 of the 105 credits, less than the 50 of the second, so the count
        // ends at 1.
        f.backend.amount = 10500; // 105 credits over 60, 50, 50
        f.reload();
        QCOMPARE(f.store->affordableCount(), 1);
    }

    void liveBalance()
    {
        f.backend.amount = 12345;
        QVERIFY(await(f.store->refreshLiveBalance()));
        QCOMPARE(f.store->balance(), qint64(123));
        QCOMPARE(f.center->tokens(), std::optional<qint64>(123));
        QVERIFY(f.center->loaded());
        // Unlike `refreshBalance`, which drops to -1 on failure, the live refresh returns false
        // and keeps the last known 123 in both the store and the centre.
        f.api->server.enqueue(LaunchBackend::balancePath, TestServer::Response::make(500));
        QVERIFY(!await(f.store->refreshLiveBalance()));
        QCOMPARE(f.store->balance(), qint64(123));
        QCOMPARE(f.center->tokens(), std::optional<qint64>(123));
    }

    void noAvatarNoticeCounts()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 2, LaunchFixture::spoken(40)),
                            LaunchBackend::copy(3, 2, LaunchFixture::spoken(40)), LaunchBackend::copy(4, 3, LaunchFixture::spoken(40))};
        // Only account 1 gets what a submission needs. Account 2 has two rows and account 3 has
        // one, which makes 2 accounts and 3 rows to report, and a single row left to send.
        f.backend.readyAccount(1);
        f.reload();
        QCOMPARE(f.store->noAvatarAccountCount(), 2);
        QCOMPARE(f.store->noAvatarRowCount(), 3);
        QCOMPARE(f.store->includedCount(), 1);
        await(f.store->submit());
        QCOMPARE(sentCopies(), QList<quint64>{1});
    }

    void storeDestroyedMidSubmit()
    {
        f.loadReadyRows(6);
        f.backend.holdPaths.insert(LaunchBackend::createPath);
        auto running = f.store->submit();
        QVERIFY(f.api->server.waitForHeld(4));
        // Destroys the store while four answers are outstanding and two rows wait. The answers
        // released afterwards must neither start those rows nor record a spend in the centre,
        // which outlives the store.
        f.store.reset();
        f.quiet();
        f.api->server.releaseHeld();
        f.quiet();
        QCOMPARE(f.countTo(LaunchBackend::createPath), 4); // the waiting rows never started
        QCOMPARE(f.center->spendRevision(), 0);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below;
// without it the meta-object is missing at link time.
TESSARAN_TEST_MAIN(TestLaunchSubmit)
#include "tst_launchsubmit.moc"
