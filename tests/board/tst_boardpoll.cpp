#include "BoardBackend.h"

#include "board/BoardTaskList.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using namespace BoardTest;

namespace {

constexpr int kRows = 7;

QJsonArray rowsWith(int changed = -1, const QJsonObject &replacement = {})
{
    QJsonArray rows;
    for (int i = 0; i < kRows; ++i)
        rows.append(i == changed ? replacement : row(QString::number(101 + i), QStringLiteral("generating"), 4, 1));
    return rows;
}

// A board store listing kRows tasks in pages of 3, its first task selected
// and read (settled: its status loop has ended), and the board's task model
// over it.
struct Listed
{
    Listed()
    {
        f.backend.rows.insert(0, rowsWith());
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("settled")));
        f.store->setPageSize(3);
        f.store->start();
        QTRY_COMPARE(f.store->tasks().size(), kRows);
        QTRY_VERIFY(f.store->detail().has_value());
        f.settle();
    }

    // One more turn of the list loop: every page read again.
    void poll()
    {
        const int reads = f.count(kTasks);
        f.pass(f.store->listIntervalMs());
        QCOMPARE(f.count(kTasks), reads + 3);
    }

    Fixture f;
    BoardTaskModel model{f.store.get()};
};

} // namespace

// The board's list poll on a loopback back-end with a fake clock: a poll
// that reads what the board holds changes nothing, and one that reads one
// changed task changes that task's row only.
class TestBoardPoll final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pollThatChangesNothingPublishesNothing()
    {
        Listed board;
        QSignalSpy listChanged(board.f.store.get(), &VideoBoardStore::tasksChanged);
        QSignalSpy reset(&board.model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&board.model, &QAbstractItemModel::layoutChanged);
        QSignalSpy rows(&board.model, &QAbstractItemModel::dataChanged);
        board.poll();
        board.poll();
        QCOMPARE(listChanged.count(), 0);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(layout.count(), 0);
        QCOMPARE(rows.count(), 0);
        QCOMPARE(board.f.store->tasks().size(), kRows);
    }

    void pollThatChangesOneTaskUpdatesThatRow_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("line");
        // A segment more done: the row keeps its height.
        QTest::newRow("progress") << 4 << QStringLiteral("generating") << 2 << QStringLiteral("2/4 段好了 · 2 段在跑");
        // Failed: the row gets its relaunch button.
        QTest::newRow("failed") << 5 << QStringLiteral("failed") << 1 << QStringLiteral("整条失败");
    }

    void pollThatChangesOneTaskUpdatesThatRow()
    {
        QFETCH(int, position);
        QFETCH(QString, status);
        QFETCH(int, done);
        QFETCH(QString, line);
        Listed board;
        QSignalSpy listChanged(board.f.store.get(), &VideoBoardStore::tasksChanged);
        QSignalSpy reset(&board.model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&board.model, &QAbstractItemModel::layoutChanged);
        QSignalSpy rows(&board.model, &QAbstractItemModel::dataChanged);
        const QString taskId = QString::number(101 + position);
        board.f.backend.rows.insert(0, rowsWith(position, row(taskId, status, 4, done)));
        board.poll();

        QCOMPARE(board.f.store->tasks().at(position).status, status);
        QCOMPARE(board.f.store->tasks().at(position).doneCount, done);
        // The list's counts may change: told once.
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(layout.count(), 0);
        // That row only.
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.at(0).at(0).value<QModelIndex>().row(), position);
        QCOMPARE(rows.at(0).at(1).value<QModelIndex>().row(), position);
        const QModelIndex changed = board.model.index(position);
        QCOMPARE(changed.data(BoardTaskModel::TaskIdRole).toString(), taskId);
        QCOMPARE(changed.data(BoardTaskModel::StatusLineRole).toString(), line);
        QCOMPARE(changed.data(BoardTaskModel::RelaunchRole).toBool(), status == QLatin1String("failed"));

        // Read again unchanged: nothing more.
        board.poll();
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(rows.count(), 1);
    }

    // A row laid out again only when its height changed: each row stays where
    // the one above it ends.
    void changedRowsKeepTheListLaidOut()
    {
        Listed board;
        BoardTaskListView view(&board.model);
        view.resize(320, 1200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto laidOutInOrder = [&] {
            for (int i = 0; i + 1 < kRows; ++i) {
                const QRect row = view.visualRect(board.model.index(i));
                if (view.visualRect(board.model.index(i + 1)).top() != row.top() + row.height())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(laidOutInOrder());
        const int lastTop = view.visualRect(board.model.index(kRows - 1)).top();

        // A segment more done: the same height, the same places.
        board.f.backend.rows.insert(0, rowsWith(4, row(QStringLiteral("105"), QStringLiteral("generating"), 4, 2)));
        board.poll();
        QVERIFY(laidOutInOrder());
        QCOMPARE(view.visualRect(board.model.index(kRows - 1)).top(), lastTop);

        // Failed: the row gets its relaunch button and the rows below move down.
        board.f.backend.rows.insert(0, rowsWith(5, row(QStringLiteral("106"), QStringLiteral("failed"), 4, 1)));
        board.poll();
        QTRY_VERIFY(view.visualRect(board.model.index(kRows - 1)).top() > lastTop);
        QVERIFY(laidOutInOrder());
    }

    void tasksComingOrGoingResetTheList()
    {
        Listed board;
        QSignalSpy listChanged(board.f.store.get(), &VideoBoardStore::tasksChanged);
        QSignalSpy reset(&board.model, &QAbstractItemModel::modelReset);
        QJsonArray fewer = rowsWith();
        fewer.removeAt(2);
        board.f.backend.rows.insert(0, fewer);
        board.f.pass(board.f.store->listIntervalMs());
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(board.model.rowCount(), kRows - 1);
        QCOMPARE(board.model.index(2).data(BoardTaskModel::TaskIdRole).toString(), QStringLiteral("104"));
    }
};

TESSARAN_TEST_MAIN(TestBoardPoll)
#include "tst_boardpoll.moc"
