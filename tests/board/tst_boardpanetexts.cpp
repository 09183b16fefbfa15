/*
 * Checks the wording, colours and ratios that the board derives from its data, with no widget or
 * server involved. The helpers build task rows and segments, which the tests combine into a
 * BoardFacts: the task list, the selected id and the live detail of a task. A slot ending in _data
 * fills a table, and Qt Test runs the slot of the same base name once per row of it. The tests
 * share no state, so a case can be added or moved without touching the others. The expected
 * strings are compared exactly, punctuation included.
 */
#include "board/BoardPaneTexts.h"
#include "client/DSColor.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

// The defaults give a task with one of four segments done, so a case that cares about progress
// passes its own counts, total first and then done.
TaskListItem task(const QString &id, const QString &status, qint64 total = 4, qint64 done = 1)
{
    TaskListItem t;
    t.taskId = id;
    t.status = status;
    t.totalCount = total;
    t.doneCount = done;
    return t;
}

// The two counters stand side by side with the same type: the fourth argument is the regenerate
// count, the fifth the retry count. A case about retries must fill in the fourth as well.
SegStatus seg(qint64 index, const QString &status, bool discarded = false, qint64 regen = 0, qint64 retry = 0)
{
    SegStatus s;
    s.segIndex = index;
    s.status = status;
    s.discarded = discarded;
    s.regenCount = regen;
    s.retryCount = retry;
    return s;
}

} // namespace

class TestBoardPaneTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusLine_data()
    {
        QTest::addColumn<TaskListItem>("row");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<std::optional<TaskStatus>>("detail");
        QTest::addColumn<QString>("line");

        // The status is left unset here: the queue position alone has to be enough to produce the
        // queue line.
        TaskStatus queued;
        queued.queuePos = 3;
        TaskStatus twoRetrying;
        twoRetrying.status = QStringLiteral("generating");
        // Three segments are retrying but the one with index 2 is discarded, so the expected line
        // counts 2 and not 3.
        twoRetrying.segments = {seg(0, "retrying"), seg(1, "retrying"), seg(2, "retrying", true), seg(3, "generating")};
        TaskListItem refunded = task("1", "failed");
        refunded.refundedTokens = 12345;

        // The row says generating, yet the line shows position 3, because the row is selected and
        // its detail carries a queue position.
        QTest::newRow("selected queued wins over status") << task("1", "generating") << true
                                                           << std::optional<TaskStatus>(queued)
                                                           << QStringLiteral("排队第 3 位 · 等前面的跑完自动开始");
        // The same queued detail, but another task is selected. The position must not leak onto
        // this row, which falls back to the line for its own status.
        QTest::newRow("queued detail of another row") << task("1", "pending") << false
                                                      << std::optional<TaskStatus>(queued)
                                                      << QStringLiteral("排队中 · 参考素材已就绪");
        QTest::newRow("cancelled") << task("1", "cancelled") << false << std::optional<TaskStatus>()
                                   << QStringLiteral("已取消 · 词元已全额退回");
        // The refund comes from the list row, as no detail is given, and 12345 is written with a
        // thousands separator.
        QTest::newRow("failed, refund grouped") << refunded << false << std::optional<TaskStatus>()
                                                << QStringLiteral("整条失败 · 已退 12,345 词元");
        // With a refund of zero the second half of the line is dropped instead of reading as 0
        // refunded.
        QTest::newRow("failed, nothing refunded") << task("1", "failed") << false << std::optional<TaskStatus>()
                                                  << QStringLiteral("整条失败");
        QTest::newRow("settled") << task("1", "settled") << false << std::optional<TaskStatus>()
                                 << QStringLiteral("已合成 · 可下载");
        QTest::newRow("settle pending") << task("1", "settle_pending") << false << std::optional<TaskStatus>()
                                        << QStringLiteral("余额不够补扣 · 已暂存,补足后自动结算");
        QTest::newRow("composing") << task("1", "composing") << false << std::optional<TaskStatus>()
                                   << QStringLiteral("合成中…");
        QTest::newRow("analyzing") << task("1", "analyzing") << false << std::optional<TaskStatus>()
                                   << QStringLiteral("拆分中(拆文案 · 分镜,通常 5 分钟内)");
        // All four segments are done, so the line is built from the counts, 4/4, and not from a
        // fixed text.
        QTest::newRow("ready") << task("1", "awaiting_composite", 4, 4) << false << std::optional<TaskStatus>()
                               << QStringLiteral("4/4 段全好");
        QTest::newRow("selected, two retrying") << task("1", "generating") << true
                                                << std::optional<TaskStatus>(twoRetrying)
                                                << QStringLiteral("2 段免费重试中 · 不用管");
        // 20 segments less 2 done leaves 18, but the line reports at most 8 as running.
        QTest::newRow("in flight capped at 8") << task("1", "generating", 20, 2) << false
                                               << std::optional<TaskStatus>() << QStringLiteral("2/20 段好了 · 8 段在跑");
        // 3 less 3 leaves nothing in flight, so the part about running segments is left out.
        QTest::newRow("generating, all done") << task("1", "generating", 3, 3) << false << std::optional<TaskStatus>()
                                              << QStringLiteral("3/3 段好了");
        // A status word the code does not know gets the same line as pending, so a new word from
        // the server still shows something readable.
        QTest::newRow("unknown word") << task("1", "whatever") << false << std::optional<TaskStatus>()
                                      << QStringLiteral("排队中 · 参考素材已就绪");
    }

    void statusLine()
    {
        QFETCH(TaskListItem, row);
        QFETCH(bool, selected);
        QFETCH(std::optional<TaskStatus>, detail);
        QFETCH(QString, line);
        const QList<TaskListItem> tasks{row};
        // For an unselected row the id is set to a task outside the list instead of being left
        // empty. This covers the harder case, where a detail is present but belongs to some other
        // task.
        const std::optional<QString> id = selected ? std::optional<QString>(row.taskId) : std::optional<QString>(QStringLiteral("other"));
        QCOMPARE(taskStatusLine(row, BoardFacts{tasks, id, detail}), line);
    }

    void dimmingAndPills()
    {
        TaskStatus queued;
        queued.queuePos = 1;
        // The segments are deliberately out of order. A lookup by list position would give bar 0
        // the failed colour, while a lookup by segIndex gives it the succeeded one.
        queued.segments = {seg(2, "failed"), seg(0, "succeeded"), seg(1, "retrying", true)};
        const TaskListItem row = task("1", "generating", 4, 1);
        const QList<TaskListItem> tasks{row};
        const std::optional<QString> selected = QStringLiteral("1");
        const std::optional<TaskStatus> detail = queued;
        const BoardFacts facts{tasks, selected, detail};
        // The row's status is generating, which is not dimmed by itself, as the list-only check
        // below shows. The queue position in the selected detail is what dims it.
        QVERIFY(isTaskDimmed(row, facts));
        // The selected row's bars follow its live segments by index.
        QCOMPARE(segmentPillColor(row, 0, facts), DSColor::success());
        QCOMPARE(segmentPillColor(row, 1, facts), idlePillColor()); // discarded
        QCOMPARE(segmentPillColor(row, 2, facts), DSColor::danger());
        // Without a live segment of that index: by the list counts.
        QCOMPARE(segmentPillColor(row, 3, facts), idlePillColor());

        const std::optional<QString> none;
        const BoardFacts listOnly{tasks, none, std::nullopt};
        QVERIFY(!isTaskDimmed(row, listOnly));
        // From the counts alone, with 1 done of 4: bar 0 is below the done count and green, bar 1
        // is the next one and takes the brand colour, and bar 2 is idle.
        QCOMPARE(segmentPillColor(row, 0, listOnly), DSColor::success());
        QCOMPARE(segmentPillColor(row, 1, listOnly), DSColor::brand());
        QCOMPARE(segmentPillColor(row, 2, listOnly), idlePillColor());
        // These four statuses dim a row from the list alone, without any detail.
        for (const char *status : {"pending", "pre_charged", "analyzing", "cancelled"})
            QVERIFY(isTaskDimmed(task("1", QString::fromLatin1(status)), listOnly));
        // A failed task stays at full strength, unlike a cancelled one.
        QVERIFY(!isTaskDimmed(task("1", "failed"), listOnly));
    }

    void headline_data()
    {
        QTest::addColumn<TaskStatus>("detail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<std::optional<QString>>("chip");

        // Builds a detail from the two fields that every case needs. Queue position, times and
        // refunds are set afterwards on the cases that use them.
        const auto make = [](const QString &status, QList<SegStatus> segments) {
            TaskStatus d;
            d.status = status;
            d.segments = std::move(segments);
            return d;
        };
        TaskStatus queue = make("generating", {seg(0, "succeeded")});
        queue.queuePos = 3;
        // 61 seconds must read as 2 minutes: the wait is rounded up, so the text does not promise
        // an earlier start.
        queue.queueETASeconds = 61;
        // Two of six succeeded: 4 segments are still to go and the ratio is 2/6, a third. Pending
        // segments count as missing just like the generating one.
        TaskStatus generating = make("generating", {seg(0, "succeeded"), seg(1, "succeeded"), seg(2, "generating"),
                                                    seg(3, "pending"), seg(4, "pending"), seg(5, "pending")});
        generating.etaMin = 3;
        TaskStatus failed = make("failed", {});
        failed.refundedTokens = 1234;

        // The queue decides only the headline here. The ratio and the chip still come from the
        // segments, 1 of 1.
        QTest::newRow("queue wins") << queue << QStringLiteral("排队第 3 位 · 约 2 分钟后开跑") << 1.0
                                    << std::optional<QString>(QStringLiteral("1/1 段好了"));
        QTest::newRow("generating") << generating << QStringLiteral("还差 4 段 · 约 3 分钟") << 1.0 / 3
                                    << std::optional<QString>(QStringLiteral("2/6 段好了"));
        // The discarded failure leaves both sides of the count, giving 1/1 instead of 1/2, so the
        // task reads as ready to composite.
        QTest::newRow("ready with a discarded failure")
            << make("awaiting_composite", {seg(0, "succeeded"), seg(1, "failed", true)})
            << QStringLiteral("都好了 · 可以合成") << 1.0 << std::optional<QString>(QStringLiteral("1/1 段好了"));
        // With no segment left to count the total is zero. The ratio must be 0 and not a division
        // by zero, the chip disappears, and the headline does not claim that the task is ready.
        QTest::newRow("everything discarded") << make("awaiting_composite", {seg(0, "succeeded", true)})
                                              << QStringLiteral("0/0 段好了") << 0.0 << std::optional<QString>();
        // Five of six succeeded and the failed one is not discarded, so it stays in the total:
        // 5/6, with the compositing note added to the chip.
        QTest::newRow("composing")
            << make("composing", {seg(0, "succeeded"), seg(1, "succeeded"), seg(2, "succeeded"), seg(3, "succeeded"),
                                  seg(4, "succeeded"), seg(5, "failed")})
            << QStringLiteral("合成中 · 拼接中,通常 2 分钟内") << 5.0 / 6
            << std::optional<QString>(QStringLiteral("5/6 段好了 · 合成中"));
        // Once settled, the chip shows the final state in place of the segment count.
        QTest::newRow("settled") << make("settled", {seg(0, "succeeded")}) << QStringLiteral("已合成 · 去「成片下载」拿片")
                                 << 1.0 << std::optional<QString>(QStringLiteral("已合成"));
        QTest::newRow("settle pending") << make("settle_pending", {})
                                        << QStringLiteral("余额不够补扣 · 已暂存,补足后自动结算") << 0.0
                                        << std::optional<QString>();
        QTest::newRow("cancelled") << make("cancelled", {}) << QStringLiteral("已取消 · 词元已全额退回") << 0.0
                                   << std::optional<QString>();
        QTest::newRow("failed, refunded") << failed << QStringLiteral("整条失败 · 已退 1,234 词元") << 0.0
                                          << std::optional<QString>();
        QTest::newRow("failed") << make("failed", {}) << QStringLiteral("整条失败") << 0.0 << std::optional<QString>();
        QTest::newRow("analyzing") << make("analyzing", {}) << QStringLiteral("拆分中(拆文案 · 分镜,通常 5 分钟内)")
                                   << 0.0 << std::optional<QString>();
    }

    // There are no tasks and no selection, so the three results have to come from the detail
    // alone. The ratio is compared with a small tolerance because values such as 1/3 are not exact
    // in floating point.
    void headline()
    {
        QFETCH(TaskStatus, detail);
        QFETCH(QString, text);
        QFETCH(qreal, ratio);
        QFETCH(std::optional<QString>, chip);
        const QList<TaskListItem> tasks;
        const std::optional<QString> selected;
        const std::optional<TaskStatus> d = detail;
        const BoardFacts facts{tasks, selected, d};
        QCOMPARE(headlineText(facts), text);
        QVERIFY(qAbs(headlineRatio(facts) - ratio) < 1e-9);
        QCOMPARE(headChipText(facts), chip);
    }

    void titles()
    {
        TaskListItem row = task("1", "failed");
        row.nickname = QStringLiteral("小王");
        TaskStatus d;
        // 40 characters against the 30 expected below, so the cut is exercised. No ellipsis is
        // added after it.
        d.scriptText = QString(40, QChar(u'字'));
        QList<TaskListItem> tasks{row};
        const std::optional<QString> selected = QStringLiteral("1");
        std::optional<TaskStatus> detail = d;
        QCOMPARE(detailTitle(BoardFacts{tasks, selected, detail}),
                 QStringLiteral("小王 · 「") + QString(30, QChar(u'字')) + QStringLiteral("」"));
        QCOMPARE(failedCardTitle(BoardFacts{tasks, selected, detail}),
                 QStringLiteral("这条没成功 · 小王「") + QString(30, QChar(u'字')) + QStringLiteral("」"));
        // Without a selection no row supplies the nickname, so it is gone from the title, while
        // the script text still comes from the detail.
        const std::optional<QString> none;
        QCOMPARE(failedCardTitle(BoardFacts{tasks, none, detail}),
                 QStringLiteral("这条没成功 · 「") + QString(30, QChar(u'字')) + QStringLiteral("」"));
        // With neither a detail nor a selection there is nothing to name, and the board's general
        // title is used.
        detail.reset();
        QCOMPARE(detailTitle(BoardFacts{tasks, none, detail}), QStringLiteral("批次工作台"));
        // The list holds its own copy of the row, so the title is set through the list. It then
        // stands in for the script text that went away with the detail.
        tasks.first().title = QStringLiteral("标题");
        QCOMPARE(detailTitle(BoardFacts{tasks, selected, detail}), QStringLiteral("小王 · 「标题」"));
        QCOMPARE(taskRowTitle(task("2", "pending")), QStringLiteral("未命名任务"));
    }

    void segmentAreas_data()
    {
        QTest::addColumn<SegStatus>("segment");
        QTest::addColumn<qint64>("eta");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("fill");

        // An internal message in Latin letters must not reach the user: the text gives a general
        // platform reason instead. A failure without any message has a different wording.
        SegStatus failedWithMessage = seg(0, "failed");
        failedWithMessage.errorMsg = QStringLiteral("xyz internal 500");
        QTest::newRow("generating") << seg(0, "generating") << qint64(0) << QStringLiteral("生成中…") << DSColor::brandTint();
        // A positive estimate replaces the general generating text; zero, as in the case before,
        // means that none is known.
        QTest::newRow("generating, eta") << seg(0, "generating") << qint64(3) << QStringLiteral("约还需 3 分钟")
                                         << DSColor::brandTint();
        // The retry count of 2 is shown against a limit of 5.
        QTest::newRow("retrying") << seg(0, "retrying", false, 0, 2) << qint64(0)
                                  << QStringLiteral("免费重试中 2/5 · 我们的锅,不收费,不用管") << DSColor::warningTint();
        QTest::newRow("failed, silent") << seg(0, "failed") << qint64(0)
                                        << QStringLiteral("这段没成 · 系统会自动免费重试,不用管") << DSColor::dangerTint();
        QTest::newRow("failed, unreadable") << failedWithMessage << qint64(0) << QStringLiteral("这段没成 · 平台原因")
                                            << DSColor::dangerTint();
        QTest::newRow("waiting") << seg(0, "pending") << qint64(0) << QStringLiteral("前面的段跑完自动开始,不需要操作。")
                                 << QColor(237, 237, 240);
        // Discarding overrides the status: a generating segment loses its text and takes the same
        // grey as a waiting one.
        QTest::newRow("discarded") << seg(0, "generating", true) << qint64(0) << QString() << QColor(237, 237, 240);
        // Five regenerations reach the cap and turn the badge to the warning tint; the next case,
        // with four, is still plain success.
        QTest::newRow("capped") << seg(0, "succeeded", false, 5) << qint64(0) << QString() << DSColor::warningTint();
        QTest::newRow("succeeded") << seg(0, "succeeded", false, 4) << qint64(0) << QString() << DSColor::successTint();
    }

    void segmentAreas()
    {
        QFETCH(SegStatus, segment);
        QFETCH(qint64, eta);
        QFETCH(QString, text);
        QFETCH(QColor, fill);
        QCOMPARE(segmentAreaText(segment, eta), text);
        QCOMPARE(segmentBadgeFill(segment), fill);
    }

    void regenerateBody()
    {
        // Index 4 does not appear in the text. Seven seconds at 10 tokens a second make the 70
        // tokens, and the regenerate count of 2 makes the 2/5.
        SegStatus s = seg(4, "succeeded", false, 2);
        s.durationSec = 7;
        QCOMPARE(regenerateConfirmBody(s),
                 QStringLiteral("重抽这段将扣 70 词元,扣了不退。确定重抽?(这段已抽 2/5;重抽的词元跟任务费分开记账,已扣不退)"));
    }

    // The body depends on how the refund compares with what was charged in advance. The shared
    // head and tail are kept apart, so each row shows only the part that changes.
    void failedBody_data()
    {
        QTest::addColumn<qint64>("refunded");
        QTest::addColumn<qint64>("preCharged");
        QTest::addColumn<QString>("body");
        const QString head = QStringLiteral("这条任务没能生成完。整条任务已停止,");
        const QString tail = QStringLiteral(",不需要你做任何事。");
        // 120 was charged and nothing has come back yet, so the refund is described as under way.
        // With zero on both sides, as in the last row, there was no charge to return.
        QTest::newRow("refund on its way") << qint64(0) << qint64(120) << head + QStringLiteral("预扣的词元正在退回") + tail;
        QTest::newRow("full refund") << qint64(120) << qint64(120) << head + QStringLiteral("120 词元已全额退回") + tail;
        // 80 of 120 is a partial refund, so the amount is given without calling it full.
        QTest::newRow("part refund") << qint64(80) << qint64(120) << head + QStringLiteral("已退回 80 词元") + tail;
        QTest::newRow("no charge") << qint64(0) << qint64(0) << head + QStringLiteral("这条没有产生扣费") + tail;
    }

    void failedBody()
    {
        QFETCH(qint64, refunded);
        QFETCH(qint64, preCharged);
        QFETCH(QString, body);
        TaskStatus d;
        d.status = QStringLiteral("failed");
        d.refundedTokens = refunded;
        d.costPreCharged = preCharged;
        QCOMPARE(failedCardBody(d), body);
    }
};

// Supplies the program's entry point. The .moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
TESSARAN_TEST_MAIN(TestBoardPaneTexts)
#include "tst_boardpanetexts.moc"
