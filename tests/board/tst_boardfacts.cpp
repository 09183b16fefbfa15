/*
 * Checks how task rows, segment lists and one task's live status turn into readiness, counts, cost
 * figures and allowed actions. The helpers row and seg build the inputs, and the slots compare
 * results with values worked out by hand. Where BoardFacts is used, it takes the rows, the
 * selected id and the live status together, and for readiness the live status overrules the
 * selected row's own counts. A slot ending in _data fills a table that Qt Test feeds, one row at a
 * time, to the slot of the same name without the suffix. The slots share no state, so they can run
 * alone or in any order.
 */
#include "board/BoardFacts.h"
#include "client/APIError.h"
#include "support/TestMain.h"

#include <QTest>

#include <limits>

namespace {

// The counts default to zero, and an awaiting_composite row with zero of zero is not ready. A test
// that needs a ready row must therefore pass equal, positive counts.
TaskListItem row(const QString &id, const QString &status, qint64 done = 0, qint64 total = 0)
{
    TaskListItem item;
    item.taskId = id;
    item.status = status;
    item.doneCount = done;
    item.totalCount = total;
    return item;
}

// The defaults describe a segment that still counts and was not regenerated, so a test names only
// what it varies.
SegStatus seg(qint64 index, const QString &status, bool discarded = false, qint64 regen = 0)
{
    SegStatus segment;
    segment.segIndex = index;
    segment.status = status;
    segment.discarded = discarded;
    segment.regenCount = regen;
    return segment;
}

} // namespace

// Qt Test stores table columns by metatype, so this type has to be declared before summary_data
// uses it as a column. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CompositeSummary)

class TestBoardFacts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allSucceeded()
    {
        // An empty list is not success, and neither is a list whose segments are all discarded. At
        // least one active segment has to exist and have succeeded.
        QVERIFY(!allSegmentsSucceeded({}));
        QVERIFY(!allSegmentsSucceeded({seg(0, "failed", true), seg(1, "succeeded", true)}));
        // A discarded failure is left out of the verdict, while a retrying segment that still
        // counts blocks it.
        QVERIFY(allSegmentsSucceeded({seg(0, "succeeded"), seg(1, "failed", true)}));
        QVERIFY(!allSegmentsSucceeded({seg(0, "succeeded"), seg(1, "retrying")}));
    }

    void summary_data()
    {
        QTest::addColumn<QList<TaskListItem>>("rows");
        QTest::addColumn<CompositeSummary>("expected");
        // Two complete rows and one failed row give ready(2, 1): the first number counts ready
        // tasks, the second the failed ones.
        const QList<TaskListItem> readyTwoFailedOne{row("1", "failed"), row("2", "awaiting_composite", 3, 3),
                                                    row("3", "awaiting_composite", 4, 4)};
        QTest::newRow("ready 2, failed 1") << readyTwoFailedOne << CompositeSummary::ready(2, 1);
        // A single unfinished task outweighs two ready ones. The number in waiting(1) counts the
        // tasks still holding the batch back, not those that are ready.
        QTest::newRow("one generating") << (readyTwoFailedOne + QList{row("4", "generating")})
                                        << CompositeSummary::waiting(1);
        QTest::newRow("incomplete awaiting") << QList{row("1", "awaiting_composite", 2, 3)} << CompositeSummary::waiting(1);
        // Done equals total here, yet the row still waits, so readiness needs a total above zero
        // as well as matching counts.
        QTest::newRow("zero total") << QList{row("1", "awaiting_composite", 0, 0)} << CompositeSummary::waiting(1);
        QTest::newRow("settled only") << QList{row("1", "settled"), row("2", "succeeded")}
                                      << CompositeSummary::allComposed();
        // One task still composing keeps the batch from being reported as composed. A
        // settle_pending row, tested next, falls in the same state.
        QTest::newRow("composing and settled") << QList{row("1", "composing"), row("2", "settled")}
                                               << CompositeSummary::composing();
        QTest::newRow("settle pending") << QList{row("1", "settle_pending")} << CompositeSummary::composing();
        // A batch with only a cancelled task has nothing to compose and gives the same result as
        // an empty batch.
        QTest::newRow("failed only") << QList{row("1", "cancelled")} << CompositeSummary::nothing();
        QTest::newRow("empty") << QList<TaskListItem>() << CompositeSummary::nothing();
    }

    void summary()
    {
        QFETCH(QList<TaskListItem>, rows);
        QFETCH(CompositeSummary, expected);
        // With no selection and no live status, the rows alone decide the summary.
        QCOMPARE(batchCompositeSummary(rows, std::nullopt, std::nullopt), expected);
    }

    void liveStatusOverridesSelectedRow()
    {
        // The row says complete, the live status has a retrying segment.
        const QList<TaskListItem> rows{row("7", "awaiting_composite", 6, 6), row("8", "awaiting_composite", 2, 2)};
        const std::optional<QString> selected = QStringLiteral("7");
        TaskStatus live;
        live.taskId = "7";
        live.status = "awaiting_composite";
        // The retrying segment makes task 7 unready although its row says 6 of 6. Task 8 is not
        // selected, so its own 2 of 2 still counts.
        live.segments = {seg(0, "succeeded"), seg(1, "retrying")};
        const std::optional<TaskStatus> detail = live;
        const BoardFacts facts{rows, selected, detail};
        QVERIFY(!facts.isCompositeReady(rows.at(0)));
        QVERIFY(facts.isCompositeReady(rows.at(1)));
        QCOMPARE(facts.compositeReadyTaskIds(), QStringList{"8"});
        // The one waiting task is number 7. It holds the batch at waiting even though task 8 is
        // ready.
        QCOMPARE(facts.compositeSummary(), CompositeSummary::waiting(1));
        QCOMPARE(facts.runningSegmentCount(rows.at(0)), 1);
        QCOMPARE(facts.runningSegmentCount(rows.at(1)), 0);

        // A live ready flag counts a row the list still shows as generating.
        std::optional<TaskStatus> readyDetail = live;
        // Discarding the failed segment leaves one active segment, which succeeded. That makes the
        // task ready, and both the active and the succeeded counts below are 1.
        readyDetail->segments = {seg(0, "succeeded"), seg(1, "failed", true)};
        const QList<TaskListItem> rows2{row("7", "generating", 1, 2)};
        const BoardFacts facts2{rows2, selected, readyDetail};
        QVERIFY(facts2.selectedCompositeReady());
        QCOMPARE(facts2.compositeSummary(), CompositeSummary::ready(1, 0));
        QCOMPARE(facts2.activeSegments().size(), 1);
        QCOMPARE(facts2.succeededCount(), 1);
    }

    void estimate()
    {
        // Three pricing cases meet here. Without a pre-charge, 37 seconds cost 370, ten per
        // second; a row with neither figure adds 0; and a pre-charge of 500 wins over the 99
        // seconds beside it. The row that is not ready is left out despite its 1000, so the sum is
        // 870.
        TaskListItem a = row("1", "awaiting_composite", 3, 3);
        a.estimatedSeconds = 37;
        TaskListItem b = row("2", "awaiting_composite", 3, 3);
        TaskListItem c = row("3", "awaiting_composite", 3, 3);
        c.costPreCharged = 500;
        c.estimatedSeconds = 99;
        TaskListItem notReady = row("4", "generating", 1, 3);
        notReady.costPreCharged = 1000;
        QCOMPARE(compositeAllEstimate({a, b, c, notReady}), std::optional<qint64>(370 + 0 + 500));
        // No rows cost a known zero. An empty result means something else: the sum did not fit, as
        // the next test shows.
        QCOMPARE(compositeAllEstimate({}), std::optional<qint64>(0));
    }

    void estimateNeverWraps()
    {
        TaskListItem big = row("1", "awaiting_composite", 1, 1);
        big.costPreCharged = std::numeric_limits<qint64>::max();
        TaskListItem one = row("2", "awaiting_composite", 1, 1);
        one.costPreCharged = 1;
        // The largest qint64 is still a valid estimate on its own. One more unit overflows, and
        // the result is then empty rather than a wrapped negative cost.
        QCOMPARE(compositeAllEstimate({big}), std::optional<qint64>(std::numeric_limits<qint64>::max()));
        QCOMPARE(compositeAllEstimate({big, one}), std::nullopt);
        TaskListItem seconds = row("3", "awaiting_composite", 1, 1);
        // Here the product overflows before any adding is done, so the multiplication by ten needs
        // its own check.
        seconds.estimatedSeconds = std::numeric_limits<qint64>::max();
        QCOMPARE(compositeAllEstimate({seconds}), std::nullopt);
    }

    void ledgerNeverWraps()
    {
        TaskStatus status;
        status.costPreCharged = 300;
        status.costRegenerateTotal = 120;
        status.costSettled = 280;
        // Regenerations are summed over discarded segments too: 2 + 1 gives the 3 in the expected
        // ledger. The other figures come straight from the status.
        status.segments = {seg(0, "succeeded", false, 2), seg(1, "succeeded", true, 1)};
        QCOMPARE(ledgerOf(status), std::optional(LedgerFigures{300, 3, 120, 280}));
        // When the regeneration sum overflows, the whole ledger is empty, although its cost
        // figures are still valid.
        status.segments = {seg(0, "succeeded", false, std::numeric_limits<qint64>::max()), seg(1, "x", false, 1)};
        QCOMPARE(ledgerOf(status), std::nullopt);
    }

    void inProgress()
    {
        // Without segments the count is total minus done, held between 0 and 8: 20 - 2 = 18
        // becomes 8, 6 - 7 becomes 0, and 4 - 1 stays 3.
        QCOMPARE(inProgressSegmentCount(2, 20, std::nullopt), 8);
        QCOMPARE(inProgressSegmentCount(7, 6, std::nullopt), 0);
        QCOMPARE(inProgressSegmentCount(1, 4, std::nullopt), 3);
        // The plain difference of these extremes does not fit in qint64, and signed overflow is
        // undefined in C++. The result must still reach the upper limit of 8.
        QCOMPARE(inProgressSegmentCount(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                                        std::nullopt),
                 8);
        // Once segments are given they replace the counts: 0 of 20 would give 8, but the answer is
        // 2. Only the undiscarded generating and retrying segments count here; the queued one does
        // not.
        const QList<SegStatus> segments{seg(0, "generating"), seg(1, "retrying"), seg(2, "generating", true),
                                        seg(3, "succeeded"), seg(4, "queued")};
        QCOMPARE(inProgressSegmentCount(0, 20, segments), 2);
    }

    void ordinal()
    {
        // The list is out of order on purpose. Ordinals follow segIndex, so segment 2 is first
        // although it stands last in the list. An index that is absent falls back to itself plus
        // one, so 9 gives 10.
        const QList<SegStatus> segments{seg(7, "x"), seg(4, "x"), seg(2, "x")};
        QCOMPARE(segmentOrdinal(seg(4, "x"), segments), 2);
        QCOMPARE(segmentOrdinal(seg(9, "x"), segments), 10);
        QCOMPARE(segmentOrdinal(seg(2, "x"), segments), 1);
    }

    void regenerate_data()
    {
        QTest::addColumn<QString>("segStatus");
        QTest::addColumn<bool>("discarded");
        QTest::addColumn<qint64>("regen");
        QTest::addColumn<QString>("taskStatus");
        QTest::addColumn<bool>("allowed");
        // The fifth regeneration is the last one: a count of 4 still allows another, 5 does not.
        // The qint64 casts are needed because the streamed type must match the column type
        // exactly.
        QTest::newRow("ok") << "succeeded" << false << qint64(4) << "awaiting_composite" << true;
        QTest::newRow("cap") << "succeeded" << false << qint64(5) << "awaiting_composite" << false;
        QTest::newRow("discarded") << "succeeded" << true << qint64(0) << "generating" << false;
        QTest::newRow("generating seg") << "generating" << false << qint64(0) << "generating" << false;
        // These task states forbid regeneration even for a succeeded segment with no regenerations
        // used. The status text also serves as the row's name.
        for (const char *task : {"settled", "composing", "analyzing", "failed", "cancelled"})
            QTest::newRow(task) << "succeeded" << false << qint64(0) << task << false;
    }

    void regenerate()
    {
        QFETCH(QString, segStatus);
        QFETCH(bool, discarded);
        QFETCH(qint64, regen);
        QFETCH(QString, taskStatus);
        QFETCH(bool, allowed);
        QCOMPARE(canRegenerate(seg(0, segStatus, discarded, regen), taskStatus), allowed);
    }

    void rerunAndRelaunch()
    {
        // One status object is changed step by step, so each check depends on the assignments
        // above it. It starts as a failed task whose script is only white space, which counts as
        // having no script.
        TaskStatus status;
        status.status = "failed";
        status.scriptText = "  \n ";
        QCOMPARE(rerunState(status).kind, RerunState::Kind::Unavailable);
        QCOMPARE(relaunchHint(status).kind, RelaunchHint::Kind::None);
        // The largest unsigned 64-bit id must come out digit for digit; through a signed type it
        // would turn into -1. An existing rerun is reported even though the script is blank.
        status.rerunTaskId = 18446744073709551615ULL;
        QCOMPARE(rerunState(status), (RerunState{RerunState::Kind::RerunOf, "18446744073709551615"}));
        // An id of 0 means no rerun, even though the field is set. With a real script the task can
        // then be rerun.
        status.rerunTaskId = 0;
        status.scriptText = "口播文案";
        QCOMPARE(rerunState(status).kind, RerunState::Kind::Available);
        QCOMPARE(relaunchHint(status), (RelaunchHint{RelaunchHint::Kind::ScriptOnly, 0}));
        // A text id changes the hint from script only to that text, and the hint carries the id
        // along.
        status.oralTextId = 42;
        QCOMPARE(relaunchHint(status), (RelaunchHint{RelaunchHint::Kind::OralText, 42}));
        // Leaving the failed state withdraws both offers, although the script and text id are
        // still there.
        status.status = "generating";
        QCOMPARE(rerunState(status).kind, RerunState::Kind::Unavailable);
        QCOMPARE(relaunchHint(status).kind, RelaunchHint::Kind::None);
    }

    void rerunUnavailable_data()
    {
        // The number is an index into the errors array in rerunUnavailable, so the two lists must
        // be kept in the same order.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("404") << 0 << true;
        QTest::newRow("405") << 1 << true;
        QTest::newRow("5000") << 2 << true;
        QTest::newRow("decode") << 3 << true;
        QTest::newRow("network") << 4 << false;
        QTest::newRow("500") << 5 << false;
        QTest::newRow("business 4001") << 6 << false;
        QTest::newRow("not an APIError") << 7 << false;
    }

    void rerunUnavailable()
    {
        QFETCH(int, which);
        QFETCH(bool, unavailable);
        // Unavailable covers HTTP 404 and 405, business code 5000 and a reply that cannot be
        // decoded. Network failures, HTTP 500, other business codes and foreign exception types
        // give false, so they are not taken to mean that rerunning is unsupported.
        const std::exception_ptr errors[] = {
            std::make_exception_ptr(APIError::http(404)),
            std::make_exception_ptr(APIError::http(405)),
            std::make_exception_ptr(APIError::business(5000, "x")),
            std::make_exception_ptr(APIError::decode()),
            std::make_exception_ptr(APIError::network("x", QNetworkReply::HostNotFoundError)),
            std::make_exception_ptr(APIError::http(500)),
            std::make_exception_ptr(APIError::business(4001, "x")),
            std::make_exception_ptr(std::runtime_error("x")),
        };
        QCOMPARE(isRerunUnavailable(errors[which]), unavailable);
    }

    void selectionFacts()
    {
        const QList<TaskListItem> rows{row("1", "composing"), row("2", "composing"), row("3", "failed")};
        const std::optional<QString> selected = QStringLiteral("3");
        TaskStatus live;
        live.status = "settle_pending";
        live.cancellable = true;
        // Index 4 appears twice, and segmentAt returns the first match. Discarded segments can
        // still be looked up, and an index with no segment gives an empty result.
        live.segments = {seg(4, "succeeded"), seg(4, "failed"), seg(1, "failed", true)};
        const std::optional<TaskStatus> detail = live;
        const BoardFacts facts{rows, selected, detail};
        QCOMPARE(facts.composingCount(), 2);
        // The selected task comes from the list, so it still says failed while the live status
        // says settle_pending. Cancelling and settling are answered from the live status instead.
        QCOMPARE(facts.selectedTask()->status, QStringLiteral("failed"));
        QCOMPARE(facts.segmentAt(4)->status, QStringLiteral("succeeded"));
        QVERIFY(facts.segmentAt(1)->discarded);
        QVERIFY(!facts.segmentAt(2));
        QVERIFY(facts.canCancel());
        QVERIFY(facts.isSettlePending());
        const std::optional<TaskStatus> none;
        const std::optional<QString> noSelection;
        // With nothing selected and no live status, these queries give empty or false results,
        // even though the list has rows.
        const BoardFacts empty{rows, noSelection, none};
        QVERIFY(!empty.selectedTask());
        QVERIFY(!empty.canCancel());
        QVERIFY(!empty.ledger());
        QVERIFY(empty.activeSegments().isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it. Qt Test finds the private slots through that generated code.
TESSARAN_TEST_MAIN(TestBoardFacts)
#include "tst_boardfacts.moc"
