/*
 * Drives a MockVideoService through its task operations and compares the answers with fixed
 * expectations for nine sample tasks, ids 8801 to 8809. Nothing waits for real time: a test starts
 * an operation, moves the shared FakeClock forward, and the next fetchTaskStatus or listTasks
 * reports the state that has come due. Each test function, and each data row, starts with a new
 * clock and builds its own service, so ids, counters and charges begin afresh. Calls are
 * coroutines, run to completion by await, while refusalOf and expectThrowsAPIError turn a thrown
 * error into a value to compare.
 */
#include "MockVideoSupport.h"

#include "scripted/MockAccountsSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QJsonObject>
#include <QTest>

using namespace MockVideoTest;

namespace {

// Lets a data row name the call it tests, since a table can hold a value but not a coroutine that
// is yet to run. Discard and Restore are the same service call with a different flag.
enum class Op { Status, Regenerate, Discard, Restore, Composite, Cancel, Rerun };

// Gives the seven operations one return type, so refusals() can hand any of them to refusalOf.
// Results such as the refund or the new id are dropped, and an error thrown by the awaited call
// passes through to the caller. The id is taken by value and so lives in the coroutine frame
// across suspension; the service is only referenced and must outlive the task.
QCoro::Task<void> runOp(MockVideoService &service, Op op, QString taskId, qint64 segIndex)
{
    switch (op) {
    case Op::Status:
        co_await service.fetchTaskStatus(taskId);
        break;
    case Op::Regenerate:
        co_await service.regenerateSegment(taskId, segIndex);
        break;
    case Op::Discard:
        co_await service.discardSegment(taskId, segIndex, true);
        break;
    case Op::Restore:
        co_await service.discardSegment(taskId, segIndex, false);
        break;
    case Op::Composite:
        co_await service.compositeTask(taskId);
        break;
    case Op::Cancel:
        co_await service.cancelTask(taskId);
        break;
    case Op::Rerun:
        co_await service.rerunTask(taskId);
        break;
    }
}

// Looks up by segIndex, not by position in the list. The result refers into the given status, so
// when the status is a temporary, read the field within the same expression and do not keep the
// reference.
const SegStatus &segment(const TaskStatus &status, qint64 index)
{
    for (const SegStatus &s : status.segments) {
        if (s.segIndex == index)
            return s;
    }
    // qFatal ends the whole process, which is why no return follows. Asking for an index the task
    // lacks is a mistake in the test, not an outcome to compare.
    qFatal("no segment %lld", qlonglong(index));
}

// Keeps the order of the list, so comparing the result checks sorting and paging as well as
// membership.
QStringList taskIds(const QList<TaskListItem> &items)
{
    QStringList ids;
    for (const TaskListItem &item : items)
        ids.append(item.taskId);
    return ids;
}

// The pointer goes into the caller's list and is valid only while that list lives unchanged.
// Callers therefore store the awaited list in a named variable first. An unknown id gives nullptr.
const TaskListItem *findItem(const QList<TaskListItem> &items, const QString &taskId)
{
    for (const TaskListItem &item : items) {
        if (item.taskId == taskId)
            return &item;
    }
    return nullptr;
}

// Builds a createTask request. Passing QJsonValue::Undefined leaves the key out altogether, which
// differs from a null QString: that one is sent as an empty string under its key.
QJsonObject body(const QJsonValue &oralText, const QJsonValue &tpaId)
{
    QJsonObject b;
    if (!oralText.isUndefined())
        b.insert(QStringLiteral("oral_text"), oralText);
    if (!tpaId.isUndefined())
        b.insert(QStringLiteral("tpa_id"), tpaId);
    // An extra key in every request, so each creation test also shows that unknown fields do no
    // harm.
    b.insert(QStringLiteral("ignored"), QStringLiteral("x"));
    return b;
}

} // namespace

// Lets QTest keep an Op in a data column and QFETCH read it back. The macro specializes a global
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Op)

class TestMockVideoTasks : public QObject
{
    Q_OBJECT

private:
    // Replaced for every test run. Services are built on the object it points to, so advancing it
    // moves their pending work.
    std::unique_ptr<FakeClock> clock;

    // Needs init() to have run, because it dereferences the clock. Two services made within one
    // test share the time but not their tasks or counters.
    std::shared_ptr<MockVideoService> service(MockVideoService::Options options = {})
    {
        return make(*clock, options);
    }

private Q_SLOTS:
    // QTest calls this before every test function and every data row, so time moved by one row
    // never carries into the next.
    void init() { clock = std::make_unique<FakeClock>(); }

    void cleanup()
    {
        // Has to come before the clock is released: work still queued by a service runs here while
        // the clock it was built on exists.
        Settle::runPending();
        clock.reset();
    }

    void refusals_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("taskId");
        // Read only by the regenerate, discard and restore operations; the other rows pass 0 as a
        // filler.
        QTest::addColumn<qint64>("segIndex");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("msg");

        const QString noTask = QStringLiteral("任务不存在或无权访问");
        QTest::newRow("status of an unknown task") << Op::Status << "123" << qint64(0) << qint64(4003) << noTask;
        // Ids of this form come from createTask, which adds nothing to the board, so they cannot
        // be looked up.
        QTest::newRow("status of a created task") << Op::Status << "mock-task-1" << qint64(0) << qint64(4003) << noTask;
        // Read as a number this would equal 8801. The refusal shows that ids are compared as text.
        QTest::newRow("status: ids match exactly") << Op::Status << "08801" << qint64(0) << qint64(4003) << noTask;
        QTest::newRow("regenerate: unknown task") << Op::Regenerate << "1" << qint64(0) << qint64(4003) << noTask;
        // The segment is looked up before the task status is checked.
        QTest::newRow("regenerate: unknown segment of a settled task")
            << Op::Regenerate << "8805" << qint64(99) << qint64(4004) << QStringLiteral("段不存在");
        QTest::newRow("regenerate: a settled task")
            << Op::Regenerate << "8805" << qint64(0) << qint64(4003) << QStringLiteral("任务状态 settled 不可重抽");
        QTest::newRow("regenerate: settlement pending") << Op::Regenerate << "8804" << qint64(0) << qint64(4003)
                                                        << QStringLiteral("任务状态 settle_pending 不可重抽");
        // Segment 3 of this task starts with all five regenerations used, so the limit can be
        // reached without any setup.
        QTest::newRow("regenerate: five regenerations used")
            << Op::Regenerate << "8801" << qint64(3) << qint64(4005) << QStringLiteral("重抽次数已达上限");
        QTest::newRow("discard: unknown task") << Op::Discard << "1" << qint64(0) << qint64(4003) << noTask;
        // The task status is checked before the segment is looked up.
        QTest::newRow("discard: unknown segment of a settled task")
            << Op::Discard << "8805" << qint64(99) << qint64(4003)
            << QStringLiteral("任务状态 settled 不可舍弃段(需生成中或待合成)");
        // Task 8802 awaits its composite, a status that allows discarding, so the check goes on to
        // the segment lookup and answers 4004. The settled task in the row above stops at 4003
        // with the same index.
        QTest::newRow("discard: unknown segment")
            << Op::Discard << "8802" << qint64(99) << qint64(4004) << QStringLiteral("段不存在");
        QTest::newRow("discard: a pending segment")
            << Op::Discard << "8801" << qint64(5) << qint64(1000) << QStringLiteral("只有已生成成功的段才能舍弃");
        // Restoring passes the same segment check as discarding, and even answers with the text
        // about discarding.
        QTest::newRow("restore: a retrying segment")
            << Op::Restore << "8801" << qint64(4) << qint64(1000) << QStringLiteral("只有已生成成功的段才能舍弃");
        QTest::newRow("discard: regenerations left")
            << Op::Discard << "8801" << qint64(1) << qint64(1000)
            << QStringLiteral("这段还能重抽(已用 1/5 次),抽满才可舍弃");
        QTest::newRow("composite: unknown task") << Op::Composite << "1" << qint64(0) << qint64(4003) << noTask;
        QTest::newRow("composite: settled")
            << Op::Composite << "8805" << qint64(0) << qint64(4003) << QStringLiteral("任务状态不可合成");
        // A generating task gets past the status check and is refused for its unfinished segments,
        // hence 4004 and not the 4003 of a settled task.
        QTest::newRow("composite: segments missing") << Op::Composite << "8801" << qint64(0) << qint64(4004)
                                                     << QStringLiteral("仍有段未完成,请先完成全部段或重抽");
        QTest::newRow("cancel: unknown task") << Op::Cancel << "1" << qint64(0) << qint64(4003) << noTask;
        QTest::newRow("cancel: generation started")
            << Op::Cancel << "8801" << qint64(0) << qint64(1000) << QStringLiteral("已开始生成,无法取消");
        // Having finished generating counts as having started: cancelling is for tasks on which no
        // work was done.
        QTest::newRow("cancel: awaiting composite")
            << Op::Cancel << "8802" << qint64(0) << qint64(1000) << QStringLiteral("已开始生成,无法取消");
        QTest::newRow("rerun: unknown task") << Op::Rerun << "1" << qint64(0) << qint64(4003) << noTask;
        QTest::newRow("rerun: settled")
            << Op::Rerun << "8805" << qint64(0) << qint64(4003) << QStringLiteral("任务状态 settled 不可重跑");
    }

    // Every refusal has its code and text and changes nothing.
    void refusals()
    {
        QFETCH(Op, op);
        QFETCH(QString, taskId);
        QFETCH(qint64, segIndex);
        QFETCH(qint64, code);
        QFETCH(QString, msg);
        const auto s = service();
        // A page of 50 holds all nine tasks, so one comparison covers the whole board. The clock
        // stands still in between, which means any difference would come from the refused call.
        const QList<TaskListItem> before = await(s->listTasks(1, 50));
        QCOMPARE(refusalOf(runOp(*s, op, taskId, segIndex)), std::optional(refusal(code, msg)));
        QCOMPARE(await(s->listTasks(1, 50)), before);
    }

    // Segment 0 of task 8802 starts with no regenerations, so the test can walk the count from 0
    // to the limit of 5 and try a discard on the way.
    void discardNeedsEveryRegenerationAndRestoreDoesNot()
    {
        const auto s = service();
        // Two regenerations used: refused with the count.
        await(s->regenerateSegment(QStringLiteral("8802"), 0));
        // A regeneration takes 2000 ms. Without this step the segment would still be generating,
        // and a discard would be refused for that reason instead of for the count.
        clock->advance(2000);
        await(s->regenerateSegment(QStringLiteral("8802"), 0));
        clock->advance(2000);
        QCOMPARE(refusalOf(s->discardSegment(QStringLiteral("8802"), 0, true)),
                 std::optional(refusal(1000, QStringLiteral("这段还能重抽(已用 2/5 次),抽满才可舍弃"))));
        // Three more on top of the two above make five, the exact limit, so the sixth call below
        // is the first to be refused.
        for (int i = 0; i < 3; ++i) {
            await(s->regenerateSegment(QStringLiteral("8802"), 0));
            clock->advance(2000);
        }
        QCOMPARE(refusalOf(s->regenerateSegment(QStringLiteral("8802"), 0)),
                 std::optional(refusal(4005, QStringLiteral("重抽次数已达上限"))));
        await(s->discardSegment(QStringLiteral("8802"), 0, true));
        TaskStatus status = await(s->fetchTaskStatus(QStringLiteral("8802")));
        QVERIFY(segment(status, 0).discarded);
        // Dropping one segment does not hold up the task, because the other five are still
        // finished.
        QCOMPARE(status.status, QStringLiteral("awaiting_composite"));
        // Five regenerations of an 8 second segment at 10 tokens a second: 5 * 8 * 10 = 400.
        // Discarding the segment gives none of it back.
        QCOMPARE(status.costRegenerateTotal, 5 * 8 * 10);
        // 8801: segment 3 (five regenerations) may go, the task keeps generating.
        await(s->discardSegment(QStringLiteral("8801"), 3, true));
        const QList<TaskListItem> items = await(s->listTasks(1, 50));
        const TaskListItem *item = findItem(items, QStringLiteral("8801"));
        QVERIFY(item);
        QCOMPARE(item->status, QStringLiteral("generating"));
        // The list leaves a discarded segment out of both counts: the total goes from 7 to 6 and
        // the finished ones from 4 to 3.
        QCOMPARE(item->totalCount, 6);
        QCOMPARE(item->doneCount, 3);
        // The list reckons 2 minutes for each segment still to come: 7 segments less 3 kept and 1
        // discarded leaves 3, so 6 minutes, the same as before the discard.
        QCOMPARE(item->etaMin, 2 * (7 - 3 - 1));
        status = await(s->fetchTaskStatus(QStringLiteral("8801")));
        // Unlike the list, the status goes on counting the discarded segment, so its total stays
        // 7.
        QCOMPARE(status.totalSegments, 7);
        // The status reckons 3 minutes a segment where the list reckons 2. Four segments have
        // succeeded, the discarded one included, so 3 * 3 = 9.
        QCOMPARE(status.etaMin, 3 * (7 - 4));
        // Restoring needs no used-up count.
        await(s->discardSegment(QStringLiteral("8802"), 0, false));
        QVERIFY(!segment(await(s->fetchTaskStatus(QStringLiteral("8802"))), 0).discarded);
    }

    // Uses up all five regenerations on each of the six segments, 30 in all, since a discard is
    // refused before that.
    void discardingEverySegmentLeavesNothingToComposite()
    {
        const auto s = service();
        const QString id = QStringLiteral("8802");
        for (qint64 seg = 0; seg < 6; ++seg) {
            for (int i = 0; i < 5; ++i) {
                await(s->regenerateSegment(id, seg));
                clock->advance(2000);
            }
        }
        for (qint64 seg = 0; seg < 6; ++seg)
            await(s->discardSegment(id, seg, true));
        // With no kept segment left the task falls back to generating and does not stay ready for
        // a composite, although every segment had succeeded.
        QCOMPARE(await(s->fetchTaskStatus(id)).status, QStringLiteral("generating"));
        QCOMPARE(refusalOf(s->compositeTask(id)),
                 std::optional(refusal(4004, QStringLiteral("仍有段未完成,请先完成全部段或重抽"))));
    }

    // Checks both sides of the 2000 ms limit: still running at 1999, finished 1 ms later. One
    // regenerating segment pulls the whole task back to generating until it is done.
    void regenerationFinishesAfterTwoSeconds()
    {
        const auto s = service();
        const QString id = QStringLiteral("8802");
        await(s->regenerateSegment(id, 2));
        TaskStatus status = await(s->fetchTaskStatus(id));
        QCOMPARE(status.status, QStringLiteral("generating"));
        QCOMPARE(segment(status, 2).status, QStringLiteral("generating"));
        // The old output goes away as soon as the regeneration starts, so a client cannot show the
        // replaced clip meanwhile.
        QCOMPARE(segment(status, 2).outputURL, QString());
        QCOMPARE(segment(status, 2).regenCount, 1);
        // Charged at the start and not on completion: 8 seconds at 10 tokens each.
        QCOMPARE(status.costRegenerateTotal, 80);
        // Compositing is refused while the segment runs.
        QCOMPARE(refusalOf(s->compositeTask(id)),
                 std::optional(refusal(4004, QStringLiteral("仍有段未完成,请先完成全部段或重抽"))));

        clock->advance(1999);
        status = await(s->fetchTaskStatus(id));
        QCOMPARE(segment(status, 2).status, QStringLiteral("generating"));
        QCOMPARE(status.status, QStringLiteral("generating"));

        clock->advance(1);
        status = await(s->fetchTaskStatus(id));
        QCOMPARE(segment(status, 2).status, QStringLiteral("succeeded"));
        // The sample paths are made from the task id and the segment index, here 8802 and 2.
        QCOMPARE(segment(status, 2).outputURL, MockVideoService::sampleMediaURL(QStringLiteral("/seg/8802-2.mp4")));
        QCOMPARE(segment(status, 2).thumbnailURL,
                 MockVideoService::sampleMediaURL(QStringLiteral("/segthumb/8802-2.jpg")));
        QCOMPARE(status.status, QStringLiteral("awaiting_composite"));
    }

    // Segments 4, 5 and 6 are the three unfinished ones of task 8801. Regenerating them at
    // different times shows that each has its own due time and that the task moves on only with
    // the last of them.
    void regeneratedSegmentsCompleteATaskInGeneration()
    {
        const auto s = service();
        const QString id = QStringLiteral("8801");
        await(s->regenerateSegment(id, 4));
        clock->advance(500);
        // Started at 500 ms and therefore due at 2500, while segment 4 is due at 2000.
        await(s->regenerateSegment(id, 5));
        await(s->regenerateSegment(id, 6));
        clock->advance(1500); // segment 4 due, 5 and 6 not yet
        QCOMPARE(await(s->fetchTaskStatus(id)).status, QStringLiteral("generating"));
        clock->advance(500);
        // The list's clock step moves the task as well.
        const QList<TaskListItem> items = await(s->listTasks(1, 50));
        const TaskListItem *item = findItem(items, id);
        QVERIFY(item);
        QCOMPARE(item->status, QStringLiteral("awaiting_composite"));
        QCOMPARE(item->doneCount, 7);
        QCOMPARE(item->etaMin, 0);
        const TaskStatus status = await(s->fetchTaskStatus(id));
        // The sample starts with 530 tokens of regeneration cost. Three regenerations of 9 second
        // segments add 270, which makes 800.
        QCOMPARE(status.costRegenerateTotal, 530 + 3 * 9 * 10);
        QCOMPARE(segment(status, 4).retryCount, 1);
    }

    // Follows the way from awaiting_composite through composing to settled, with the change at
    // exactly 1000 ms.
    void compositeSettlesAfterOneSecond()
    {
        const auto s = service();
        const QString id = QStringLiteral("8802");
        await(s->compositeTask(id));
        QCOMPARE(await(s->fetchTaskStatus(id)).status, QStringLiteral("composing"));
        // The segments are all complete, so it is the composing status that refuses a second
        // start, with 4003 and not 4004.
        QCOMPARE(refusalOf(s->compositeTask(id)), std::optional(refusal(4003, QStringLiteral("任务状态不可合成"))));
        clock->advance(999);
        QCOMPARE(await(s->fetchTaskStatus(id)).status, QStringLiteral("composing"));
        clock->advance(1);
        const TaskStatus status = await(s->fetchTaskStatus(id));
        QCOMPARE(status.status, QStringLiteral("settled"));
        // Six segments of 8 seconds give 48, settled at 10 tokens a second.
        QCOMPARE(status.actualSeconds, 48);
        QCOMPARE(status.costSettled, 480);
        QCOMPARE(status.compositeURL, MockVideoService::sampleMediaURL(QStringLiteral("/composite/8802.mp4")));
        QCOMPARE(status.errorMsg, QString());
    }

    void compositeCountsOnlyKeptSegments()
    {
        const auto s = service();
        const QString id = QStringLiteral("8802");
        // Brings segment 1 to the limit so that it may be discarded, each round waiting for the
        // regeneration to finish.
        for (int i = 0; i < 5; ++i) {
            await(s->regenerateSegment(id, 1));
            clock->advance(2000);
        }
        await(s->discardSegment(id, 1, true));
        await(s->compositeTask(id));
        clock->advance(1000);
        const TaskStatus status = await(s->fetchTaskStatus(id));
        QCOMPARE(status.actualSeconds, 40);
        // Five kept segments of 8 seconds make 40 seconds, so 400 tokens. The five regenerations
        // also cost 400, but that sum is kept apart in costRegenerateTotal and is not added here.
        QCOMPARE(status.costSettled, 400);
    }

    void compositeFailSwitchFailsEveryAttempt()
    {
        MockVideoService::Options options;
        options.compositeFail = true;
        const auto s = service(options);
        const QString id = QStringLiteral("8802");
        // A failed composite returns the task to awaiting_composite, so it can be tried again at
        // once. The second round shows that the switch stays in force and does not fail just the
        // first attempt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            await(s->compositeTask(id));
            QCOMPARE(await(s->fetchTaskStatus(id)).status, QStringLiteral("composing"));
            clock->advance(1000);
            const TaskStatus status = await(s->fetchTaskStatus(id));
            QCOMPARE(status.status, QStringLiteral("awaiting_composite"));
            QCOMPARE(status.errorMsg, QStringLiteral("合成异常 · 请稍后重试"));
            QCOMPARE(status.compositeURL, QString());
            QCOMPARE(status.actualSeconds, 0);
        }
    }

    // Task 8803 is still queued, so cancelling is allowed and gives back the full pre-charge. The
    // status afterwards must hold no trace of the queue: position, waiting time and estimate are
    // all 0.
    void cancelRefundsThePreCharge()
    {
        const auto s = service();
        const QString id = QStringLiteral("8803");
        TaskStatus status = await(s->fetchTaskStatus(id));
        QVERIFY(status.cancellable);
        // The status says 15 minutes and the list below 10 for the same task. At their 3 and 2
        // minutes a segment, both come to five segments outstanding.
        QCOMPARE(status.etaMin, 15);
        QCOMPARE(status.queuePos, 1);
        QCOMPARE(status.queueETASeconds, 480);
        const QList<TaskListItem> items = await(s->listTasks(1, 50));
        QCOMPARE(findItem(items, id)->etaMin, 10);

        // The call answers with the number of tokens refunded, which the status repeats in
        // refundedTokens.
        QCOMPARE(await(s->cancelTask(id)), qint64(700));
        status = await(s->fetchTaskStatus(id));
        QCOMPARE(status.status, QStringLiteral("cancelled"));
        QCOMPARE(status.errorMsg, QStringLiteral("用户取消(未开始生成,已全额退回)"));
        QCOMPARE(status.refundedTokens, 700);
        QCOMPARE(status.queuePos, 0);
        QCOMPARE(status.queueETASeconds, 0);
        QVERIFY(!status.cancellable);
        QCOMPARE(status.etaMin, 0);
        QCOMPARE(refusalOf(s->cancelTask(id)), std::optional(refusal(1000, QStringLiteral("已开始生成,无法取消"))));
        // A cancelled task may be rerun.
        QCOMPARE(await(s->rerunTask(id)).create.taskId, QStringLiteral("8901"));
    }

    // Rerun ids count up from 8901 across the service, whichever task is rerun. The old task stays
    // on the board and points to its successor; the new one takes over the script and prompts but
    // none of the old errors, retries or refunds.
    void rerunHandsOutNewIds()
    {
        const auto s = service();
        RerunResult first = await(s->rerunTask(QStringLiteral("8808")));
        QCOMPARE(first.create.taskId, QStringLiteral("8901"));
        QVERIFY(!first.create.insufficient);
        QCOMPARE(first.create.estimatedSeconds, 48);
        QCOMPARE(first.create.costPreCharged, 480);
        QCOMPARE(first.create.shortageTokens, 0);
        QVERIFY(!first.resplit);
        QCOMPARE(await(s->rerunTask(QStringLiteral("8809"))).create.taskId, QStringLiteral("8902"));

        // A task can be rerun once. To try again, the rerun itself has to be rerun, and only after
        // it has stopped generating.
        QCOMPARE(refusalOf(s->rerunTask(QStringLiteral("8808"))),
                 std::optional(refusal(1000, QStringLiteral("该任务已重新发起过"))));
        QCOMPARE(refusalOf(s->rerunTask(QStringLiteral("8901"))),
                 std::optional(refusal(4003, QStringLiteral("任务状态 generating 不可重跑"))));

        const TaskStatus old = await(s->fetchTaskStatus(QStringLiteral("8808")));
        QCOMPARE(old.status, QStringLiteral("failed"));
        // The link is kept as a number, while the creation result gives the same id as a string. A
        // value of 0 means the task has not been rerun.
        QCOMPARE(old.rerunTaskId, 8901u);

        const TaskStatus rerun = await(s->fetchTaskStatus(QStringLiteral("8901")));
        QCOMPARE(rerun.status, QStringLiteral("generating"));
        QCOMPARE(rerun.scriptText, old.scriptText);
        // Three segments of 16 seconds each make up the 48 estimated seconds above, pre-charged as
        // 480 tokens.
        QCOMPARE(rerun.totalSegments, 3);
        QCOMPARE(rerun.errorMsg, QString());
        QCOMPARE(rerun.refundedTokens, 0);
        for (const SegStatus &seg : rerun.segments) {
            QCOMPARE(seg.status, QStringLiteral("pending"));
            QCOMPARE(seg.retryCount, 0);
            QCOMPARE(seg.errorMsg, QString());
            QCOMPARE(seg.durationSec, 16);
        }
        QCOMPARE(rerun.segments.at(1).prompt, old.segments.at(1).prompt);
        QVERIFY(rerun.cancellable);
        QCOMPARE(rerun.createdAt, QStringLiteral("2024-01-01 12:00:00"));

        // The reruns are the newest tasks; the first carries the account.
        const QList<TaskListItem> items = await(s->listTasks(1, 2));
        QCOMPARE(taskIds(items), QStringList({QStringLiteral("8901"), QStringLiteral("8902")}));
        QCOMPARE(items.at(0).nickname, MockAccountsSamples::accountNickname(3));
        QCOMPARE(items.at(0).thumbnailURL, QString());
        QCOMPARE(items.at(0).avatar, std::nullopt);
        // A rerun task stays pending and can be cancelled with a full refund.
        QCOMPARE(await(s->cancelTask(QStringLiteral("8901"))), qint64(480));
    }

    // The switch answers with a plain HTTP error in place of a coded refusal, as a server without
    // this route would.
    void rerunUnavailableSwitchAnswers404()
    {
        MockVideoService::Options options;
        options.rerunUnavailable = true;
        const auto s = service(options);
        const auto error = expectThrowsAPIError(s->rerunTask(QStringLiteral("8808")));
        QVERIFY(error);
        QVERIFY(error->isHttp());
        QCOMPARE(error->status(), 404);
        // Also for a task that does not exist, and nothing changes.
        const auto unknown = expectThrowsAPIError(s->rerunTask(QStringLiteral("1")));
        QVERIFY(unknown && unknown->isHttp());
        QCOMPARE(await(s->fetchTaskStatus(QStringLiteral("8808"))).rerunTaskId, 0u);
        QCOMPARE(await(s->listTasks(1, 50)).size(), 9);
    }

    // "-uiTestLostAnswers": the 1st, 4th, 7th … charged call of each kind
    // loses its answer as a dropped connection; the 1st and 7th do nothing,
    // the 4th is carried out first; a refusal still answers.
    void lostAnswersSwitchDropsEveryThirdChargedAnswer()
    {
        MockVideoService::Options options;
        options.lostAnswers = true;
        const auto s = service(options);
        // A lost answer has to be a network error for a closed connection. An HTTP error or a
        // coded refusal does not count, which keeps the three kinds of failure apart.
        const auto lost = [](std::optional<APIError> error) {
            return error && error->isNetwork() && error->networkError() == QNetworkReply::RemoteHostClosedError;
        };
        const QString text = QStringLiteral("七个字的文案呀");

        // Creations: the first is not made, the fourth is.
        QVERIFY(lost(expectThrowsAPIError(s->createTask(body(text, 1)))));
        QCOMPARE(await(s->createTask(body(text, 1))).taskId, QStringLiteral("mock-task-1"));
        QCOMPARE(await(s->createTask(body(text, 1))).taskId, QStringLiteral("mock-task-2"));
        QVERIFY(lost(expectThrowsAPIError(s->createTask(body(text, 1)))));
        QCOMPARE(await(s->createTask(body(text, 1))).taskId, QStringLiteral("mock-task-4"));
        QCOMPARE(await(s->createTask(body(text, 1))).taskId, QStringLiteral("mock-task-5"));
        QVERIFY(lost(expectThrowsAPIError(s->createTask(body(text, 1)))));
        QCOMPARE(await(s->createTask(body(text, 1))).taskId, QStringLiteral("mock-task-6"));

        // Regenerations, counted on their own.
        const QString task = QStringLiteral("8802");
        QVERIFY(lost(expectThrowsAPIError(s->regenerateSegment(task, 0))));
        QCOMPARE(segment(await(s->fetchTaskStatus(task)), 0).regenCount, 0);
        await(s->regenerateSegment(task, 0));
        await(s->regenerateSegment(task, 1));
        QVERIFY(lost(expectThrowsAPIError(s->regenerateSegment(task, 2))));
        TaskStatus status = await(s->fetchTaskStatus(task));
        QCOMPARE(segment(status, 0).regenCount, 1);
        QCOMPARE(segment(status, 2).regenCount, 1);
        // Three regenerations took effect, counting the one whose answer was lost, at 80 tokens
        // each. The very first call was not charged.
        QCOMPARE(status.costRegenerateTotal, 3 * 80);

        // Composites: the first is not made.
        clock->advance(2000);
        QVERIFY(lost(expectThrowsAPIError(s->compositeTask(task))));
        QCOMPARE(await(s->fetchTaskStatus(task)).status, QStringLiteral("awaiting_composite"));
        await(s->compositeTask(task));
        QCOMPARE(await(s->fetchTaskStatus(task)).status, QStringLiteral("composing"));

        // Reruns: the first is not made; the fourth is made, unless refused.
        QVERIFY(lost(expectThrowsAPIError(s->rerunTask(QStringLiteral("8808")))));
        QCOMPARE(await(s->fetchTaskStatus(QStringLiteral("8808"))).rerunTaskId, 0u);
        QCOMPARE(await(s->rerunTask(QStringLiteral("8808"))).create.taskId, QStringLiteral("8901"));
        QCOMPARE(await(s->rerunTask(QStringLiteral("8809"))).create.taskId, QStringLiteral("8902"));
        // This is the fourth rerun call, whose answer would be lost. It is tried first and
        // refused, and the refusal comes through.
        QCOMPARE(refusalOf(s->rerunTask(QStringLiteral("8808"))),
                 std::optional(refusal(1000, QStringLiteral("该任务已重新发起过"))));
        // Cancelling is not subject to the switch: the first cancel gets its answer. It is needed
        // here to make 8803 fit for a rerun.
        QCOMPARE(await(s->cancelTask(QStringLiteral("8803"))), qint64(700));
        QCOMPARE(await(s->rerunTask(QStringLiteral("8803"))).create.taskId, QStringLiteral("8903"));
        QCOMPARE(refusalOf(s->rerunTask(QStringLiteral("8901"))),
                 std::optional(refusal(4003, QStringLiteral("任务状态 generating 不可重跑"))));
        // The seventh rerun call. The same request was refused just above, but a call that is
        // dropped without being carried out never reaches that check, so the connection error
        // wins. Refused calls count towards the seven.
        QVERIFY(lost(expectThrowsAPIError(s->rerunTask(QStringLiteral("8901")))));
    }

    // Length is turned into seconds at five characters a second, rounded down: 15 give 3, 14 give
    // 2. Text that is missing, empty or not a string counts as 0 and is still accepted.
    void creation_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("insufficient");

        const QString fifteen = QStringLiteral("一二三四五六七八九十一二三四五");
        QTest::newRow("15 characters") << body(fifteen, 1) << qint64(3) << false;
        QTest::newRow("14 characters") << body(fifteen.left(14), 1) << qint64(2) << false;
        QTest::newRow("empty text") << body(QString(), 1) << qint64(0) << false;
        QTest::newRow("no text") << body(QJsonValue::Undefined, 1) << qint64(0) << false;
        QTest::newRow("text not a string") << body(1234567, 1) << qint64(0) << false;
        // Seven emoji with skin tones: 7 characters, 28 UTF-16 units.
        QTest::newRow("graphemes, not code units")
            << body(QString(QStringLiteral("👍🏽")).repeated(7), 1) << qint64(1) << false;
        // The account id 99 is the one that answers with too few tokens. The rows below fix how it
        // is read: a number, or a string that is wholly an integer with an optional sign. Leading
        // space, trailing letters and a boolean do not match.
        QTest::newRow("tpa_id 99") << body(fifteen, 99) << qint64(3) << true;
        QTest::newRow("tpa_id \"99\"") << body(fifteen, QStringLiteral("99")) << qint64(3) << true;
        QTest::newRow("tpa_id \"+99\"") << body(fifteen, QStringLiteral("+99")) << qint64(3) << true;
        QTest::newRow("tpa_id 99.0") << body(fifteen, 99.0) << qint64(3) << true;
        QTest::newRow("tpa_id \" 99\"") << body(fifteen, QStringLiteral(" 99")) << qint64(3) << false;
        QTest::newRow("tpa_id \"99a\"") << body(fifteen, QStringLiteral("99a")) << qint64(3) << false;
        QTest::newRow("tpa_id true") << body(fifteen, true) << qint64(3) << false;
        QTest::newRow("no tpa_id") << body(fifteen, QJsonValue::Undefined) << qint64(3) << false;
    }

    void creation()
    {
        QFETCH(QJsonObject, request);
        QFETCH(qint64, seconds);
        QFETCH(bool, insufficient);
        const auto s = service();
        const CreateTaskResult result = await(s->createTask(request));
        QCOMPARE(result.insufficient, insufficient);
        QCOMPARE(result.estimatedSeconds, seconds);
        QCOMPARE(result.costPreCharged, seconds * 10);
        // The shortage is a fixed 500, whatever the text costs. The seconds and the cost are
        // filled in even when the creation is refused, but the task id is then empty.
        QCOMPARE(result.shortageTokens, insufficient ? 500 : 0);
        QCOMPARE(result.taskId, insufficient ? QString() : QStringLiteral("mock-task-1"));
        // No board task is added.
        QCOMPARE(await(s->listTasks(1, 50)).size(), 9);
    }

    // The refused creation in the middle still uses up number 2, so the next one is mock-task-3. A
    // lost first call, by contrast, uses no number.
    void creationNumbersCountRefusedCalls()
    {
        const auto s = service();
        const QString text = QStringLiteral("七个字的文案呀");
        QCOMPARE(await(s->createTask(body(text, 1))).taskId, QStringLiteral("mock-task-1"));
        QVERIFY(await(s->createTask(body(text, 99))).insufficient);
        QCOMPARE(await(s->createTask(body(text, 2))).taskId, QStringLiteral("mock-task-3"));
        QCOMPARE(await(s->fetchTokenBalance()), qint64(5000));

        MockVideoService::Options options;
        // One creation is let through and the next is refused, although its account id is not 99.
        options.insufficientAfter = 1;
        const auto limited = service(options);
        QVERIFY(!await(limited->createTask(body(text, 1))).insufficient);
        const CreateTaskResult refused = await(limited->createTask(body(text, 1)));
        QVERIFY(refused.insufficient);
        QCOMPARE(refused.shortageTokens, 500);
        // Seven characters come to 7 / 5 = 1 second, so 10 tokens.
        QCOMPARE(refused.costPreCharged, 10);
    }

    // Page numbers below 1 are read as 1, and the page size is held between 1 and 50. A page past
    // the end is empty and not an error.
    void listPaging()
    {
        const auto s = service();
        QCOMPARE(taskIds(await(s->listTasks(0, 0))), QStringList{QStringLiteral("8801")});
        QCOMPARE(taskIds(await(s->listTasks(-3, 2))), QStringList({QStringLiteral("8801"), QStringLiteral("8802")}));
        QCOMPARE(await(s->listTasks(1, 500)).size(), 9);
        QCOMPARE(taskIds(await(s->listTasks(2, 4))),
                 QStringList({QStringLiteral("8805"), QStringLiteral("8806"), QStringLiteral("8807"), QStringLiteral("8808")}));
        QCOMPARE(taskIds(await(s->listTasks(3, 4))), QStringList{QStringLiteral("8809")});
        QVERIFY(await(s->listTasks(4, 4)).isEmpty());
        // Working out (page - 1) * 50 directly would overflow qint64 for this page number, so the
        // answer has to be reached without that product wrapping round.
        QVERIFY(await(s->listTasks(std::numeric_limits<qint64>::max(), 50)).isEmpty());
        QCOMPARE(taskIds(await(s->listBatchTasks(1, 50, 9001))),
                 QStringList({QStringLiteral("8801"), QStringLiteral("8802"), QStringLiteral("8803")}));
        // Batch 0 means no filter, while an unknown batch matches nothing.
        QCOMPARE(await(s->listBatchTasks(1, 50, 0)).size(), 9);
        QVERIFY(await(s->listBatchTasks(1, 50, 4242)).isEmpty());
        // More than 50 tasks (a chain of cancelled reruns): a page holds 50.
        QString last = QStringLiteral("8808");
        // Each round reruns the newest task and cancels it, because a task can be rerun only once
        // and not while generating. With the nine samples, 42 rounds give 51 tasks: 50 on the
        // first page and 1 on the second.
        for (int i = 0; i < 42; ++i) {
            last = await(s->rerunTask(last)).create.taskId;
            await(s->cancelTask(last));
        }
        QCOMPARE(await(s->listTasks(1, 500)).size(), 50);
        QCOMPARE(await(s->listTasks(2, 50)).size(), 1);
    }

    // Checks sample values as the list and the status give them, without any operation before. The
    // item pointers go into the list above, which must stay alive until the last comparison.
    void listEntries()
    {
        const auto s = service();
        const QList<TaskListItem> items = await(s->listTasks(1, 50));
        const TaskListItem *t8801 = findItem(items, QStringLiteral("8801"));
        QCOMPARE(t8801->totalCount, 7);
        QCOMPARE(t8801->doneCount, 4);
        // Three of seven segments are outstanding: 2 minutes each here, but 3 each in the status
        // below, which gives 9.
        QCOMPARE(t8801->etaMin, 6);
        QCOMPARE(t8801->batchName, QStringLiteral("7·29 ") + MockAccountsSamples::accountNickname(1)
                                       + QStringLiteral(" 等3个号"));
        QCOMPARE(t8801->finishedAt, QString());
        QCOMPARE(findItem(items, QStringLiteral("8804"))->batchName, QString());
        QCOMPARE(findItem(items, QStringLiteral("8802"))->etaMin, 0);
        QCOMPARE(findItem(items, QStringLiteral("8802"))->avatar,
                 std::optional(MockVideoService::sampleMediaURL(QStringLiteral("/avatar/tpa2.jpg"))));
        const TaskStatus status = await(s->fetchTaskStatus(QStringLiteral("8801")));
        QCOMPARE(status.etaMin, 9);
        QVERIFY(!status.cancellable);
        QCOMPARE(status.pickedFaceURL, MockVideoService::sampleMediaURL(QStringLiteral("/face/11.jpg")));
        QCOMPARE(status.pickedVoiceURL, MockVideoService::sampleMediaURL(QStringLiteral("/voice/11.mp3")));
        QCOMPARE(status.oralTextId, 7801u);
        for (const SegStatus &seg : status.segments)
            QCOMPARE(seg.line, QString());
    }

    // A call already started must still deliver its result after its caller lets go of the
    // service.
    void destroyedServiceFinishesItsCalls()
    {
        auto s = service();
        Running<TaskStatus> running(s->fetchTaskStatus(QStringLiteral("8801")));
        // Proves that the call is really in flight when the service goes. Had it finished at once,
        // the rest of the test would show nothing.
        QVERIFY(!running.done());
        s.reset();
        Settle::runPending();
        QVERIFY(running.done());
        QCOMPARE(running.value()->taskId, QStringLiteral("8801"));
    }
};

TESSARAN_TEST_MAIN(TestMockVideoTasks)
#include "tst_mockvideotasks.moc"
