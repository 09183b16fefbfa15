#include "BoardBackend.h"

#include "board/BoardTaskList.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"
#include "support/TestMain.h"

#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace BoardTest;

namespace {

constexpr int kRows = 7;

// Calls `seen` as each event of a type reaches an object, before it is handled.
class EventProbe final : public QObject
{
public:
    EventProbe(QObject *watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

QJsonArray rowsWith(int changed = -1, const QJsonObject &replacement = {})
{
    QJsonArray rows;
    for (int i = 0; i < kRows; ++i)
        rows.append(i == changed ? replacement : row(QString::number(101 + i), QStringLiteral("generating"), 4, 1));
    return rows;
}

constexpr int kLong = 300;

// Serves kLong tasks, the first one settled; the rows served.
QJsonArray serveLongList(Fixture &f)
{
    QJsonArray rows;
    for (int i = 0; i < kLong; ++i)
        rows.append(row(QString::number(1001 + i)));
    f.backend.rows.insert(0, rows);
    f.backend.statuses.insert(QStringLiteral("1001"), status(QStringLiteral("settled")));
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

    // A long list filled anew measures the rows in sight first and the
    // others over the following turns; once all are measured they stand one
    // under the other, the scroll bar as needed. A list destroyed half
    // measured leaves nothing behind.
    void firstListingMeasuresTheRowsInSightFirst_data()
    {
        QTest::addColumn<bool>("destroyedHalfway");
        QTest::newRow("measured to the end") << false;
        QTest::newRow("destroyed half measured") << true;
    }

    void firstListingMeasuresTheRowsInSightFirst()
    {
        QFETCH(bool, destroyedHalfway);
        Fixture f;
        serveLongList(f);
        // What the turn the rows came in and each layout step after it
        // had measured, step by step (a step is a timer of the list's).
        int measuredAsTheyCame = -1;
        QList<int> measuredBySteps;
        BoardTaskModel model{f.store.get()};
        auto view = std::make_unique<BoardTaskListView>(&model);
        view->resize(320, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));

        QObject::connect(f.store.get(), &VideoBoardStore::tasksChanged, view.get(), [&] {
            if (measuredAsTheyCame < 0 && model.rowCount() == kLong)
                measuredAsTheyCame = view->rowsMeasured();
        });
        EventProbe steps(view.get(), QEvent::Timer, [&] { measuredBySteps.append(view->rowsMeasured()); });
        f.store->start();
        if (destroyedHalfway) {
            // One pass of the loop at a time, up to the first layout step.
            for (int pass = 0; view->rowsMeasured() == 0 && pass < 100000; ++pass)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QVERIFY(view->rowsMeasured() > 0);
            QVERIFY(!view->fullyMeasured());
            view.reset();
            f.settle();
            return;
        }
        QTRY_COMPARE(f.store->tasks().size(), kLong);
        QTRY_VERIFY(view->fullyMeasured());
        QCOMPARE(measuredAsTheyCame, 0);

        // The first step measured no more than the rows in sight.
        const auto first = std::find_if(measuredBySteps.cbegin(), measuredBySteps.cend(), [](int n) { return n > 0; });
        QVERIFY(first != measuredBySteps.cend());
        const int inSight = view->viewport()->height() / BoardTaskDelegate().shortestRow() + 1;
        QVERIFY2(*first <= inSight, qPrintable(QStringLiteral("%1 rows measured first, %2 in sight").arg(*first).arg(inSight)));
        QVERIFY(*first >= view->viewport()->height() / view->visualRect(model.index(0)).height());

        // Settled: every row under the one above it (the list places its
        // rows a batch a turn: waited for), the last at the end of what
        // scrolls.
        QTRY_COMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        const auto laidOutInOrder = [&view, &model] {
            for (int i = 0; i + 1 < kLong; ++i) {
                const QRect above = view->visualRect(model.index(i));
                if (above.top() < 0 || view->visualRect(model.index(i + 1)).top() != above.top() + above.height())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(laidOutInOrder());
        QVERIFY(view->verticalScrollBar()->isVisible());
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QCOMPARE(view->visualRect(model.index(kLong - 1)).bottom(), view->viewport()->height() - 1);
    }

    // A poll that changes one task of a long list measures that row alone,
    // once: a row that grows moves the rows under it down without any other
    // row measured again; the order, the selection and the other rows stay.
    void aChangedRowOfALongListIsMeasuredAlone_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("changedTo");
        QTest::addColumn<int>("done");
        QTest::addColumn<bool>("grows");
        QTest::newRow("in sight, a segment more done") << 3 << QStringLiteral("generating") << 2 << false;
        QTest::newRow("in sight, failed") << 3 << QStringLiteral("failed") << 1 << true;
        QTest::newRow("out of sight, failed") << 200 << QStringLiteral("failed") << 1 << true;
    }

    void aChangedRowOfALongListIsMeasuredAlone()
    {
        QFETCH(int, position);
        QFETCH(QString, changedTo);
        QFETCH(int, done);
        QFETCH(bool, grows);
        Fixture f;
        QJsonArray rows = serveLongList(f);
        BoardTaskModel model{f.store.get()};
        BoardTaskListView view(&model);
        view.resize(320, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        f.store->start();
        QTRY_COMPARE(model.rowCount(), kLong);
        QTRY_VERIFY(view.fullyMeasured());
        QTRY_VERIFY(f.store->detail().has_value());
        f.settle();
        const QString selected = f.store->selectedTaskId().value_or(QString());
        QCOMPARE(selected, QStringLiteral("1001"));
        const QRect changedBefore = view.visualRect(model.index(position));
        const int lastTop = view.visualRect(model.index(kLong - 1)).top();
        const int measuresBefore = view.measureCount();

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        rows.replace(position, row(QString::number(1001 + position), changedTo, 4, done));
        f.backend.rows.insert(0, rows);
        f.pass(f.store->listIntervalMs());
        QCOMPARE(model.index(position).data(BoardTaskModel::RelaunchRole).toBool(), grows);
        const int growth = view.visualRect(model.index(position)).height() - changedBefore.height();
        QCOMPARE(growth > 0, grows);

        // The changed row, measured once; no other.
        QCOMPARE(view.measureCount() - measuresBefore, 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), position);
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), position);
        // Every row in its place, under the one above it; the rows under the
        // changed one moved by its growth.
        QCOMPARE(view.visualRect(model.index(position)).top(), changedBefore.top());
        for (int i = 0; i + 1 < kLong; ++i) {
            const QRect above = view.visualRect(model.index(i));
            QCOMPARE(view.visualRect(model.index(i + 1)).top(), above.top() + above.height());
            QCOMPARE(model.index(i).data(BoardTaskModel::TaskIdRole).toString(), QString::number(1001 + i));
        }
        QCOMPARE(view.visualRect(model.index(kLong - 1)).top(), lastTop + growth);
        QCOMPARE(f.store->selectedTaskId().value_or(QString()), selected);
        QVERIFY(model.index(0).data(BoardTaskModel::SelectedRole).toBool());
    }

    // Polls that each change a task change those rows of the rows held in
    // place (no hold left on them by the read's comparison on a worker makes
    // the store copy them all), and the list model, told which rows
    // changed, shows each.
    void aPollChangingOneTaskCopiesNoOtherRow()
    {
        Listed board;
        const void *rows = board.f.store->tasks().constData();
        for (const int changed : {4, 5}) {
            const QString taskId = QString::number(101 + changed);
            board.f.backend.rows.insert(0, rowsWith(changed, row(taskId, QStringLiteral("failed"), 4, 1)));
            board.poll();
            QCOMPARE(board.f.store->tasks().at(changed).status, QStringLiteral("failed"));
            QCOMPARE(board.model.index(changed).data(BoardTaskModel::StatusLineRole).toString(),
                     QStringLiteral("整条失败"));
            QCOMPARE(board.f.store->tasks().constData(), rows);
        }
    }

    // The counts the chips, the footer and the badge show are taken once a
    // change and kept: each one is read before the next change, so a count
    // kept past its change would show.
    void theCountsFollowEveryChange()
    {
        Listed board;
        VideoBoardStore &store = *board.f.store;
        const auto fresh = [&store] { return tallyBoard(store.facts()); };
        QCOMPARE(store.tally().running, kRows);
        QVERIFY(store.tally() == fresh());

        // A poll changes one row in place.
        board.f.backend.rows.insert(0, rowsWith(4, row(QStringLiteral("105"), QStringLiteral("failed"), 4, 1)));
        board.poll();
        QCOMPARE(store.tally().running, kRows - 1);
        QCOMPARE(store.tally().active, kRows - 1);
        QVERIFY(store.tally() == fresh());

        // Another task selected: its live status queues it.
        QJsonObject queued = status(QStringLiteral("generating"));
        queued.insert(QStringLiteral("queue_pos"), 2);
        board.f.backend.statuses.insert(QStringLiteral("103"), queued);
        spawn(store.selectTask(QStringLiteral("103")), "test.select");
        QTRY_COMPARE(store.tally().queued, 1);
        QCOMPARE(store.tally().running, kRows - 2);
        QVERIFY(store.tally() == fresh());

        // Its status read again no longer queues it.
        board.f.backend.statuses.insert(QStringLiteral("103"), status(QStringLiteral("generating")));
        board.f.pass(store.statusIntervalMs());
        QTRY_COMPARE(store.tally().queued, 0);
        QCOMPARE(store.tally().running, kRows - 1);
        QVERIFY(store.tally() == fresh());
    }

    // A poll's rows are compared with the rows held on a worker. The store
    // goes, or a newer read comes, while that comparison waits for a worker:
    // nothing is published from a gone store, and the newer read's rows are
    // the ones shown.
    void aComparisonOnAWorkerEndsAfterTheStore_data()
    {
        QTest::addColumn<bool>("storeGoes");
        QTest::newRow("the store goes") << true;
        QTest::newRow("a newer read comes") << false;
    }

    void aComparisonOnAWorkerEndsAfterTheStore()
    {
        QFETCH(bool, storeGoes);
        Listed board;
        Fixture &f = board.f;
        // Every worker held, so the next comparison waits.
        QSemaphore held;
        QSemaphore started;
        const int workers = workerPool().maxThreadCount();
        for (int i = 0; i < workers; ++i) {
            workerPool().start([&held, &started] {
                started.release();
                held.acquire();
            });
        }
        started.acquire(workers);
        const int awaitedBefore = workerJobsAwaited();
        f.backend.rows.insert(0, rowsWith(4, row(QStringLiteral("105"), QStringLiteral("failed"), 4, 1)));
        f.api->clock.advance(f.store->listIntervalMs());
        QTRY_COMPARE(workerJobsAwaited(), awaitedBefore + 1);
        QCOMPARE(f.store->tasks().at(4).status, QStringLiteral("generating"));
        if (storeGoes) {
            f.store.reset();
            held.release(workers);
            QTRY_COMPARE(workerJobsAwaited(), awaitedBefore);
            TestMain::drainEvents();
            return;
        }
        // A newer read (the batch picked again) while the first one waits.
        QSignalSpy listChanged(f.store.get(), &VideoBoardStore::tasksChanged);
        f.backend.rows.insert(0, rowsWith(5, row(QStringLiteral("106"), QStringLiteral("failed"), 4, 2)));
        spawn(f.store->refreshTasks(), "test.read");
        QTRY_COMPARE(workerJobsAwaited(), awaitedBefore + 2);
        held.release(workers);
        f.settle();
        QCOMPARE(f.store->tasks().at(5).status, QStringLiteral("failed"));
        QCOMPARE(f.store->tasks().at(5).doneCount, 2);
        QCOMPARE(f.store->tasks().at(4).status, QStringLiteral("generating"));
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(board.model.index(5).data(BoardTaskModel::StatusLineRole).toString(), QStringLiteral("整条失败"));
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
