/*
 * Checks which task status words countActiveTasks() counts as active, from a table of status lists
 * and expected counts. A row's words become one task each, with nothing but the status set. The
 * three words settled, failed and cancelled are expected to count as finished; the other words in
 * the table count as active.
 */
#include "dashboard/TaskCounts.h"
#include "support/TestMain.h"
#include "videoservice/TaskRecords.h"

#include <QTest>

class TestTaskCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void activeTasks_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("active");
        QTest::newRow("none") << QStringList() << 0;
        QTest::newRow("finished only") << QStringList{"settled", "failed", "cancelled"} << 0;
        QTest::newRow("two running, one settled") << QStringList{"composing", "settled", "generating"} << 2;
        QTest::newRow("every other word") << QStringList{"pending", "pre_charged", "analyzing", "generating",
                                                         "awaiting_composite", "succeeded", "composing",
                                                         "settle_pending"}
                                          << 8;
        // The match is exact and minds case: "Settled" is not "settled", so together with the
        // unknown and the empty word it gives 3.
        QTest::newRow("unknown and empty words count") << QStringList{"mystery", "", "Settled"} << 3;
    }

    void activeTasks()
    {
        QFETCH(QStringList, statuses);
        QFETCH(int, active);
        QList<TaskListItem> tasks;
        for (const QString &status : statuses) {
            TaskListItem task;
            task.status = status;
            tasks.append(task);
        }
        QCOMPARE(countActiveTasks(tasks), active);
    }
};

TESSARAN_TEST_MAIN(TestTaskCounts)
#include "tst_taskcounts.moc"
