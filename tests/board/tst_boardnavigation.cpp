/*
 * Checks what the board shows and offers around a task: the relaunch record, segment previews, the
 * rename seed and the batch counts. Small builders make segments and rows, and the slots pass them
 * to free functions whose results are compared with fixed values. The last test works differently:
 * it compares a combined tally with the separate counting functions on the same input, so a rule
 * changed on one side only shows up as a mismatch. Tables from the _data slots drive the slots of
 * the same name.
 */
#include "board/BoardNavigation.h"
#include "dashboard/TaskCounts.h"

#include "support/TestMain.h"

#include <QTest>

namespace {

// Segments start as succeeded and without an address, so they pass the status rules but offer no
// preview until a test supplies a URL.
SegStatus segment(qint64 index, const QString &url = QString(), qint64 seconds = 6)
{
    SegStatus s;
    s.segIndex = index;
    s.status = QStringLiteral("succeeded");
    s.outputURL = url;
    s.durationSec = seconds;
    return s;
}

// The done and total counts are not set here. Tests that need a ready or a partly done row fill
// them in afterwards.
TaskListItem task(const QString &id, const QString &status)
{
    TaskListItem row;
    row.taskId = id;
    row.status = status;
    return row;
}

} // namespace

// The optional types need their own declarations because the tables hold them as columns.
// Declaring the inner type alone does not cover the optional around it.
Q_DECLARE_METATYPE(SegStatus)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<TaskStatus>)

// The board's relaunch record, segment previews and order, the rename seed
// and the running and queued counts.
class TestBoardNavigation final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relaunch()
    {
        TaskStatus failed;
        failed.status = QStringLiteral("failed");
        failed.scriptText = QStringLiteral("口播稿");
        // The script comes from the task and the id from the hint, so 77 is carried through, while
        // a script-only hint gives 0.
        QCOMPARE(relaunchTarget(failed, {RelaunchHint::Kind::OralText, 77}), (RelaunchTarget{QStringLiteral("口播稿"), 77}));
        QCOMPARE(relaunchTarget(failed, {RelaunchHint::Kind::ScriptOnly, 0}), (RelaunchTarget{QStringLiteral("口播稿"), 0}));
        // The task has failed and has a script, but an empty hint still yields no target. The hint
        // has to be worked out first.
        QCOMPARE(relaunchTarget(failed, {}), std::nullopt);
    }

    void order()
    {
        TaskStatus status;
        // The input order 7, 2, 4 must come back as 2, 4, 7. A missing status gives an empty list,
        // so callers need no check of their own.
        status.segments = {segment(7), segment(2), segment(4)};
        const QList<SegStatus> sorted = sortedSegments(status);
        QCOMPARE(sorted.size(), 3);
        QCOMPARE(sorted.at(0).segIndex, 2);
        QCOMPARE(sorted.at(2).segIndex, 7);
        QVERIFY(sortedSegments(std::nullopt).isEmpty());
        // Shown third: previewed as the third.
        QCOMPARE(segmentOrdinal(segment(7), sorted), 3);
    }

    void preview_data()
    {
        QTest::addColumn<SegStatus>("seg");
        QTest::addColumn<bool>("hasTarget");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("clip") << segment(7, "https://cdn.example/7.mp4", 6) << true
                              << QStringLiteral("6 秒 · 只在 APP 里看,不外发");
        // A negative duration is shown as 0 seconds. This row also shows that plain http is
        // accepted, not just https.
        QTest::newRow("negative seconds") << segment(7, "http://cdn.example/7.mp4", -3) << true
                                          << QStringLiteral("0 秒 · 只在 APP 里看,不外发");
        QTest::newRow("empty") << segment(7) << false << QString();
        // An address needs a web scheme to be previewed. Text without a scheme and a local file
        // path both yield no target.
        QTest::newRow("no scheme") << segment(7, "cdn.example/7.mp4") << false << QString();
        QTest::newRow("file") << segment(7, "file:///etc/passwd") << false << QString();
    }

    void preview()
    {
        QFETCH(SegStatus, seg);
        QFETCH(bool, hasTarget);
        QFETCH(QString, subtitle);
        // The index 7 and the position 3 differ on purpose. The id is built from the index, giving
        // seg-7, while the title shows the position as the third segment.
        const auto target = segmentPreviewTarget(seg, 3, std::nullopt);
        QCOMPARE(target.has_value(), hasTarget);
        // An expected refusal ends here, because the checks below read the target and reading an
        // empty optional is undefined.
        if (!target)
            return;
        QCOMPARE(target->id, QStringLiteral("seg-7"));
        QCOMPARE(target->title, QStringLiteral("第 3 段预览"));
        QCOMPARE(target->subtitle, subtitle);
        QCOMPARE(target->url, QUrl(seg.outputURL));
    }

    void previewBlackHole()
    {
        const QUrl hole(QStringLiteral("https://10.255.255.1/x.mp4"));
        // The third argument replaces the segment's own address in the target. It cannot create a
        // preview by itself: a segment without an address still yields none.
        const auto target = segmentPreviewTarget(segment(1, "https://cdn.example/1.mp4"), 1, hole);
        QCOMPARE(target->url, hole);
        QCOMPARE(segmentPreviewTarget(segment(1), 1, hole), std::nullopt);
    }

    void renameSeed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<QString>>("seed");
        const QString flag = QStringLiteral("-uiTestBatchRenameSeed");
        QTest::newRow("value") << QStringList{"app", flag, "新批次"} << std::optional<QString>(QStringLiteral("新批次"));
        // The argument after the flag is taken as it stands, even when it begins with a dash and
        // looks like another option.
        QTest::newRow("dash") << QStringList{"app", flag, "-x"} << std::optional<QString>(QStringLiteral("-x"));
        QTest::newRow("empty") << QStringList{"app", flag, ""} << std::optional<QString>(QString());
        // When the flag is repeated, the first value is used and the later one ignored.
        QTest::newRow("first wins") << QStringList{flag, "a", flag, "b"} << std::optional<QString>(QStringLiteral("a"));
        // A flag with nothing after it gives no seed, the same as a missing flag, so the lookup
        // must not read past the end of the list.
        QTest::newRow("last") << QStringList{"app", flag} << std::optional<QString>();
        QTest::newRow("absent") << QStringList{"app"} << std::optional<QString>();
    }

    void renameSeed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<QString>, seed);
        QCOMPARE(batchRenameSeedFor(arguments), seed);
    }

    void askRegenerate_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("discarded");
        QTest::addColumn<bool>("asks");
        // The limit is the same as for canRegenerate: 4 earlier regenerations still allow the
        // question, 5 do not. This check takes no task status, so it judges the segment alone.
        QTest::newRow("4") << "succeeded" << qint64(4) << false << true;
        QTest::newRow("cap") << "succeeded" << qint64(5) << false << false;
        QTest::newRow("discarded") << "succeeded" << qint64(0) << true << false;
        QTest::newRow("generating") << "generating" << qint64(0) << false << false;
        // A failed segment is refused just like one still generating; among these rows only
        // succeeded ones may ask.
        QTest::newRow("failed") << "failed" << qint64(0) << false << false;
    }

    void askRegenerate()
    {
        QFETCH(QString, status);
        QFETCH(qint64, count);
        QFETCH(bool, discarded);
        QFETCH(bool, asks);
        SegStatus s = segment(1);
        s.status = status;
        s.regenCount = count;
        s.discarded = discarded;
        QCOMPARE(mayAskRegenerate(s), asks);
        // With no segment at all, the answer is no.
        QVERIFY(!mayAskRegenerate(std::nullopt));
    }

    void counts()
    {
        // Generating, analyzing and composing make the 3 running tasks; pending and pre_charged
        // make the 2 queued ones. The settled task is in neither group.
        const QList<TaskListItem> tasks{task("1", "generating"), task("2", "analyzing"), task("3", "composing"),
                                        task("4", "pending"),    task("5", "pre_charged"), task("6", "settled")};
        QCOMPARE(boardRunningCount(tasks, std::nullopt, std::nullopt), 3);
        QCOMPARE(boardQueuedCount(tasks, std::nullopt, std::nullopt), 2);
        // A queue position alone marks the task as queued. Applied to task 1, whose row says
        // generating, it moves one task across: running drops from 3 to 2 and queued rises from 2
        // to 3.
        TaskStatus queued;
        queued.queuePos = 2;
        // The selected task waits in the queue by its live status.
        QCOMPARE(boardRunningCount(tasks, QStringLiteral("1"), queued), 2);
        QCOMPARE(boardQueuedCount(tasks, QStringLiteral("1"), queued), 3);
        // A selected task whose row already says pending counts once.
        QCOMPARE(boardQueuedCount(tasks, QStringLiteral("4"), queued), 2);
        // This live status has no queue position, so task 1 keeps counting as running and the
        // total is 3 again.
        TaskStatus running;
        QCOMPARE(boardRunningCount(tasks, QStringLiteral("1"), running), 3);
    }

    // The one-pass tally gives what each count gives on its own, whatever
    // is selected and whatever the selected task's live status says.
    void tally_data()
    {
        QTest::addColumn<QList<TaskListItem>>("tasks");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<std::optional<TaskStatus>>("detail");

        // One awaiting row is complete at 3 of 3 and the other stops at 1 of 3. Live statuses
        // below reverse each of them in turn.
        TaskListItem ready = task("9", "awaiting_composite");
        ready.totalCount = 3;
        ready.doneCount = 3;
        TaskListItem waitingRow = task("10", "awaiting_composite");
        waitingRow.totalCount = 3;
        waitingRow.doneCount = 1;
        // The statuses are mixed so that running, queued, ready, composing, failed and finished
        // tasks appear together. A rule that differs between the tally and a single count then has
        // a row to show it.
        const QList<TaskListItem> mixed{task("1", "generating"),  task("2", "analyzing"), task("3", "composing"),
                                        task("4", "pending"),     task("5", "pre_charged"), task("6", "settled"),
                                        task("7", "failed"),      task("8", "cancelled"), ready, waitingRow,
                                        task("11", "settle_pending"), task("12", "paused")};
        TaskStatus queued;
        queued.queuePos = 2;
        TaskStatus liveReady;
        liveReady.status = QStringLiteral("awaiting_composite");
        liveReady.segments = {segment(0), segment(1)};
        // This is a separate value, so changing its second segment leaves liveReady as it was for
        // the other table row.
        TaskStatus liveNotReady = liveReady;
        liveNotReady.segments[1].status = QStringLiteral("generating");
        const std::optional<QString> none;
        // These helpers give the table values the exact optional type of their column, which Qt
        // Test checks when a value is streamed in.
        const auto live = [](const TaskStatus &status) { return std::optional<TaskStatus>(status); };
        const auto id = [](const char *text) { return std::optional<QString>(QString::fromLatin1(text)); };

        QTest::newRow("empty") << QList<TaskListItem>() << none << std::optional<TaskStatus>();
        QTest::newRow("nothing selected") << mixed << none << std::optional<TaskStatus>();
        QTest::newRow("selected, no status yet") << mixed << id("1") << std::optional<TaskStatus>();
        QTest::newRow("running row queued by its status") << mixed << id("1") << live(queued);
        QTest::newRow("pending row queued by its status") << mixed << id("4") << live(queued);
        QTest::newRow("waiting row ready by its status") << mixed << id("10") << live(liveReady);
        QTest::newRow("ready row not ready by its status") << mixed << id("9") << live(liveNotReady);
        // The live status belongs to a task outside the list. Both ways of counting must treat
        // that case alike.
        QTest::newRow("selected task not listed") << mixed << id("99") << live(queued);
        QTest::newRow("all settled") << QList<TaskListItem>{task("1", "settled"), task("2", "succeeded")} << none
                                     << std::optional<TaskStatus>();
    }

    void tally()
    {
        QFETCH(QList<TaskListItem>, tasks);
        QFETCH(std::optional<QString>, selected);
        QFETCH(std::optional<TaskStatus>, detail);
        const BoardFacts facts{tasks, selected, detail};
        const BoardTally tally = tallyBoard(facts);
        // No fixed numbers are expected here. The tally and the separate functions get the same
        // rows, selection and live status, and only their agreement is checked.
        QCOMPARE(tally.running, boardRunningCount(tasks, selected, detail));
        QCOMPARE(tally.queued, boardQueuedCount(tasks, selected, detail));
        QCOMPARE(tally.composable, facts.compositeReadyTaskIds().size());
        QCOMPARE(tally.composing, facts.composingCount());
        QVERIFY(tally.composite == facts.compositeSummary());
        // The active count is compared with a function that sees just the rows, so the selection
        // and live status must not change it.
        QCOMPARE(tally.active, countActiveTasks(tasks));
    }
};


// The moc output follows the class because its Q_OBJECT code needs the full definition from this
// source file.
TESSARAN_TEST_MAIN(TestBoardNavigation)
#include "tst_boardnavigation.moc"
