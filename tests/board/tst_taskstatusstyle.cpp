/*
 * Checks the labels and colours given to task and segment statuses. Each case builds a record
 * carrying only the fields that matter, passes it to a free function and compares the result, so
 * no store or server is involved. The labels come from a table, while the colours are pairs picked
 * to show which rule wins when two apply.
 */
#include "board/TaskStatusStyle.h"
#include "client/DSColor.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

TaskListItem task(const QString &id, const QString &status)
{
    TaskListItem item;
    item.taskId = id;
    item.status = status;
    return item;
}

SegStatus seg(const QString &status, qint64 regen = 0, bool discarded = false)
{
    SegStatus segment;
    segment.status = status;
    segment.regenCount = regen;
    segment.discarded = discarded;
    return segment;
}

} // namespace

class TestTaskStatusStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("word");
        QTest::newRow("cancelled") << "cancelled" << "已取消";
        QTest::newRow("failed") << "failed" << "整条失败";
        QTest::newRow("settled") << "settled" << "已合成";
        QTest::newRow("settle_pending") << "settle_pending" << "等补扣";
        QTest::newRow("composing") << "composing" << "合成中 · 拼接中";
        QTest::newRow("analyzing") << "analyzing" << "拆分中";
        QTest::newRow("awaiting_composite") << "awaiting_composite" << "可合成";
        QTest::newRow("succeeded") << "succeeded" << "可合成";
        QTest::newRow("generating") << "generating" << "生成中";
        // An empty status and one in the wrong case both fall back to the queued word, so matching
        // is case-sensitive and an unknown status still gets a label.
        QTest::newRow("empty") << "" << "排队中";
        QTest::newRow("other case") << "Failed" << "排队中";
    }

    void labels()
    {
        QFETCH(QString, status);
        QFETCH(QString, word);
        QCOMPARE(taskStatusLabel(task("1", status), false), word);
        QCOMPARE(taskStatusLabel(task("1", status), true), word + QStringLiteral(" · 已选"));
    }

    void taskColours()
    {
        const QStringList ready{"7"};
        // Task 7 is in the ready list, yet failure wins over readiness.
        QCOMPARE(taskStatusColor(task("7", "failed"), ready), DSColor::danger());
        QCOMPARE(taskStatusColor(task("1", "cancelled"), ready), DSColor::inkMuted());
        QCOMPARE(taskStatusColor(task("1", "settle_pending"), ready), DSColor::warning());
        // The list decides readiness, not the status: 7 is green while generating, and 8 stays
        // neutral although it awaits compositing.
        QCOMPARE(taskStatusColor(task("7", "generating"), ready), DSColor::successDeep());
        QCOMPARE(taskStatusColor(task("8", "awaiting_composite"), ready), DSColor::inkTertiary());
    }

    void segmentColours()
    {
        // Discarded outranks the status, so success and failure look alike here.
        QCOMPARE(segmentStatusColor(seg("succeeded", 0, true)), DSColor::inkTertiary());
        QCOMPARE(segmentStatusColor(seg("failed", 0, true)), DSColor::inkTertiary());
        QCOMPARE(segmentStatusColor(seg("succeeded", 4)), DSColor::successDeep());
        // The warning starts at 5 regenerations; 4 is still plain success.
        QCOMPARE(segmentStatusColor(seg("succeeded", 5)), DSColor::warning());
        QCOMPARE(segmentStatusColor(seg("generating")), DSColor::brandDeep());
        QCOMPARE(segmentStatusColor(seg("retrying")), DSColor::warning());
        QCOMPARE(segmentStatusColor(seg("failed")), DSColor::danger());
        QCOMPARE(segmentStatusColor(seg("pending")), DSColor::inkTertiary());
    }
};

// Q_OBJECT inside a .cpp file needs the .moc include below, or the meta-object is missing at link
// time.
TESSARAN_TEST_MAIN(TestTaskStatusStyle)
#include "tst_taskstatusstyle.moc"
