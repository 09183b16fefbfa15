/*
 * Sets what the back-end will answer, calls the store, then compares both the published state and
 * the number of requests per endpoint. Some tests start the polling loops and step the clock,
 * others await single calls with no loop running. Races are staged by holding an answer on the
 * server, acting on the store in the meantime, and then releasing or abandoning the held request.
 * The hold flag has to be cleared before a later request that should pass, while the one already
 * held keeps waiting. Checks that something did not happen come after settle(), so that a surplus
 * request or signal can show up first.
 */
#include "BoardBackend.h"

#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace BoardTest;

namespace {

// Keeps the order given, which matters because the store selects the first row by default.
QJsonArray rowsOf(std::initializer_list<const char *> ids)
{
    QJsonArray rows;
    for (const char *id : ids)
        rows.append(row(QString::fromLatin1(id)));
    return rows;
}

// Returns the ids in list order, so comparing them checks the order as well as the content.
QStringList taskIds(const QList<TaskListItem> &tasks)
{
    QStringList ids;
    for (const TaskListItem &task : tasks)
        ids.append(task.taskId);
    return ids;
}

} // namespace

// Loading, selection and the polling loops of the board store, on a loopback
// back-end with a fake clock.
class TestVideoBoardStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstListLoadSelectsAndLoadsOnce()
    {
        Fixture f;
        // Key 0 holds the rows for the view of every task; other keys are batch ids, as in
        // pickAndSelectBatch.
        f.backend.rows.insert(0, rowsOf({"101", "102"}));
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(0), seg(1)}));
        f.store->start();
        QTRY_COMPARE(f.store->tasks().size(), 2);
        QTRY_VERIFY(f.store->detail().has_value());
        f.settle();
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        // A count of one shows that selecting the first task and starting its status loop share a
        // single read instead of sending one each.
        QCOMPARE(f.count(kStatus), 1);
        QCOMPARE(f.count(kBatches), 1);
        QCOMPARE(f.count(kTasks), 1);
        QVERIFY(f.store->isStatusLoopRunning());

        // Status every 2 s, list every 5 s.
        f.advance(2000, 2);
        QTRY_COMPARE(f.count(kStatus), 2);
        f.settle();
        f.advance(2000, 2);
        QTRY_COMPARE(f.count(kStatus), 3);
        f.settle();
        QCOMPARE(f.count(kTasks), 1);
        // The clock is now at 2000 + 2000 + 1000 = 5000 ms, when the list is due. The next status
        // read is due at 6000 ms, so its count stays at 3.
        f.advance(1000, 2);
        QTRY_COMPARE(f.count(kTasks), 2);
        f.settle();
        QCOMPARE(f.count(kStatus), 3);
        // A list poll reloads neither the batches nor the selection, which stays on 101.
        QCOMPARE(f.count(kBatches), 1);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
    }

    // With no rows there is nothing to select, so the selection stays empty, no status is
    // requested and the status loop does not run.
    void emptyBatchSelectsNothing()
    {
        Fixture f;
        f.store->start();
        QTRY_COMPARE(f.count(kTasks), 1);
        f.settle();
        QVERIFY(f.store->tasks().isEmpty());
        QCOMPARE(f.store->selectedTaskId(), std::nullopt);
        QVERIFY(!f.store->isStatusLoopRunning());
        QCOMPARE(f.count(kStatus), 0);
    }

    void statusLoopEndsAtEndState_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("settled") << QStringLiteral("settled");
        QTest::newRow("failed") << QStringLiteral("failed");
        QTest::newRow("cancelled") << QStringLiteral("cancelled");
    }

    void statusLoopEndsAtEndState()
    {
        QFETCH(QString, end);
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101"}));
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating")));
        f.store->start();
        QTRY_VERIFY(f.store->detail().has_value());
        f.settle();
        // The answer is swapped before the clock moves, so the first read gets "generating" and
        // the one at 2 s gets the end state.
        f.backend.statuses.insert(QStringLiteral("101"), status(end));
        f.advance(2000, 2);
        QTRY_COMPARE(f.store->detail()->status, end);
        f.settle();
        QVERIFY(!f.store->isStatusLoopRunning());
        // Four seconds cover two more status periods, so a loop that was still alive would raise
        // the count above 2.
        f.api->clock.advance(4000);
        f.settle();
        QCOMPARE(f.count(kStatus), 2);

        // Selecting it again loads it once and starts no loop.
        awaitTask(f.store->selectTask(QStringLiteral("101")));
        f.settle();
        QCOMPARE(f.count(kStatus), 3);
        QVERIFY(!f.store->isStatusLoopRunning());
        // One further period confirms that the extra read came from the selection and not from a
        // restarted loop.
        f.api->clock.advance(2000);
        f.settle();
        QCOMPARE(f.count(kStatus), 3);
    }

    void failedReadsKeepPolling()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101"}));
        // No status is set for 101, so its first read fails. The error is published and the detail
        // stays empty, but the loop must survive or the board would never recover.
        f.store->start();
        QTRY_COMPARE(f.count(kStatus), 1);
        f.settle();
        QCOMPARE(f.store->syncError(), kNetworkText);
        QCOMPARE(f.store->detail(), std::nullopt);
        QVERIFY(f.store->isStatusLoopRunning());

        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating")));
        f.advance(2000, 2);
        QTRY_VERIFY(f.store->detail().has_value());
        // A successful read clears the error left by the failed one.
        QCOMPARE(f.store->syncError(), std::nullopt);

        // A failed list read keeps the list and polls on.
        f.settle();
        f.backend.failTasks = true;
        // 2000 + 3000 ms brings the clock to the 5 s list poll, which now fails with the
        // back-end's own message.
        f.advance(3000, 2);
        QTRY_COMPARE(f.store->syncError(), QStringLiteral("列表坏了"));
        QCOMPARE(taskIds(f.store->tasks()), QStringList{QStringLiteral("101")});
        f.settle();
        f.backend.failTasks = false;
        f.backend.rows.insert(0, rowsOf({"101", "102"}));
        // Every retry moves the fake clock on by 1 s, so the test need not know how long the list
        // loop still has to wait. The inner parentheses keep the preprocessor from splitting the
        // macro arguments at the comma; 5000 is a limit in real milliseconds.
        QTRY_VERIFY_WITH_TIMEOUT((f.api->clock.advance(1000), f.store->tasks().size() == 2), 5000);
        QTRY_COMPARE(f.store->syncError(), std::nullopt);
    }

    void staleStatusAnswerChangesNothing()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101", "102"}));
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating")));
        f.backend.statuses.insert(QStringLiteral("102"), status(QStringLiteral("succeeded")));
        // Refreshing without start() still selects the first task and loads its status, as the
        // detail below shows, but leaves polling out of this race.
        awaitTask(f.store->refreshTasks());
        f.settle();
        QCOMPARE(f.store->detail()->status, QStringLiteral("generating"));

        f.backend.holdStatus = true;
        // The task runs up to its first suspension as soon as it is called, so the request is
        // already on its way before anything awaits it.
        QCoro::Task<bool> late = f.store->loadStatus(QStringLiteral("101"));
        QVERIFY(f.api->server.waitForHeld(1));
        f.store->markSelected(QStringLiteral("102"));
        // The spy is created after the selection has moved, so it counts just what the late answer
        // for 101 would cause.
        QSignalSpy details(f.store.get(), &VideoBoardStore::detailChanged);
        const quint64 generation = f.store->statusGeneration();
        f.backend.holdStatus = false;
        f.api->server.releaseHeld();
        // False reports that the answer was dropped. The detail, already emptied by now, must not
        // be filled with the status of 101 while 102 is selected, and the generation must not move
        // either.
        QCOMPARE(awaitTask(std::move(late)), false);
        QCOMPARE(details.count(), 0);
        QCOMPARE(f.store->detail(), std::nullopt);
        QCOMPARE(f.store->statusGeneration(), generation);
    }

    void newerSelectionCancelsRead()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101", "102"}));
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating")));
        f.backend.statuses.insert(QStringLiteral("102"), status(QStringLiteral("succeeded")));
        f.backend.holdStatus = true;
        QCoro::Task<void> first = f.store->selectTask(QStringLiteral("101"));
        QVERIFY(f.api->server.waitForHeld(1));
        // Cleared before the second selection; otherwise the read for 102 would be held too and
        // the await below would not finish.
        f.backend.holdStatus = false;
        awaitTask(f.store->selectTask(QStringLiteral("102")));
        // The held answer is never released, so this await can end only because the newer
        // selection cancelled the first read. The cancellation must not surface as a sync error.
        awaitTask(std::move(first));
        QTRY_COMPARE(f.api->server.openCount(), 0);
        QCOMPARE(f.store->detail()->status, QStringLiteral("succeeded"));
        QCOMPARE(f.store->syncError(), std::nullopt);
    }

    void stopCancelsReadInFlight()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101"}));
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating")));
        f.store->start();
        QTRY_VERIFY(f.store->detail().has_value());
        f.settle();
        f.backend.holdStatus = true;
        // The first status read was answered normally; this step sends the second one, which the
        // server keeps open so that stop() has something to cancel.
        f.advance(2000, 2);
        QVERIFY(f.api->server.waitForHeld(1));
        QCOMPARE(f.api->server.openCount(), 1);
        // Created just before stop(), so any detail change caused by the aborted read would be
        // counted.
        QSignalSpy details(f.store.get(), &VideoBoardStore::detailChanged);
        f.store->stop();
        // The request is aborted on the server's side too.
        QTRY_COMPARE(f.api->server.openCount(), 0);
        f.settle();
        QCOMPARE(f.store->syncError(), std::nullopt);
        QCOMPARE(details.count(), 0);
        QVERIFY(!f.store->isStatusLoopRunning());
        QVERIFY(!f.store->isListLoopRunning());
        // Ten seconds span several periods of both loops. The status count stays at 2, the first
        // read plus the aborted one, and the list count at 1.
        f.api->clock.advance(10000);
        f.settle();
        QCOMPARE(f.count(kStatus), 2);
        QCOMPARE(f.count(kTasks), 1);
    }

    void stopCancelsListReadInFlight()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101"}));
        // Held from the start, so stop() meets the very first list read. Its cancellation must
        // neither publish a list nor report an error.
        f.backend.holdTasks = true;
        f.store->start();
        QVERIFY(f.api->server.waitForHeld(1));
        QSignalSpy tasks(f.store.get(), &VideoBoardStore::tasksChanged);
        f.store->stop();
        QTRY_COMPARE(f.api->server.openCount(), 0);
        f.settle();
        QCOMPARE(tasks.count(), 0);
        QCOMPARE(f.store->syncError(), std::nullopt);
    }

    void stallAt1440Seconds()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101"}));
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("composing")));
        // The store takes the start of composing from the same clock, so t0 can be compared
        // exactly.
        const QDateTime t0 = f.api->clock.now();
        awaitTask(f.store->selectTask(QStringLiteral("101")));
        QCOMPARE(f.store->composingSince(), t0);
        QVERIFY(!f.store->composingStalled());
        // The limit is inclusive: 1439 s is not yet stalled, 1440 s is. The stall is evaluated
        // when a status is loaded, hence a read after each clock change.
        f.api->clock.setNow(t0.addSecs(1439));
        awaitTask(f.store->loadStatus(QStringLiteral("101")));
        QVERIFY(!f.store->composingStalled());
        f.api->clock.setNow(t0.addSecs(1440));
        awaitTask(f.store->loadStatus(QStringLiteral("101")));
        QVERIFY(f.store->composingStalled());
        // Repeated "composing" answers keep the first time. If each read reset it, the elapsed
        // time would never reach the limit while polling.
        QCOMPARE(f.store->composingSince(), t0);

        // Leaving "composing" clears both the stall and its start time, so a later composing phase
        // would be timed afresh.
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("settle_pending")));
        awaitTask(f.store->loadStatus(QStringLiteral("101")));
        QVERIFY(!f.store->composingStalled());
        QCOMPARE(f.store->composingSince(), std::nullopt);
    }

    void batchesReadOncePerStart()
    {
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("七")}}};
        f.store->start();
        QTRY_COMPARE(f.store->batches().size(), 1);
        f.settle();
        // Three list periods on top of the first read give the 4 list reads expected below,
        // against a single batch read.
        for (int i = 0; i < 3; ++i) {
            f.advance(5000);
            f.settle();
        }
        QCOMPARE(f.count(kTasks), 4);
        QCOMPARE(f.count(kBatches), 1);
        // Calling start() on a running store does not read the batches again; only a stop() in
        // between makes the next start() do so.
        f.store->start();
        f.settle();
        QCOMPARE(f.count(kBatches), 1);
        f.store->stop();
        f.store->start();
        QTRY_COMPARE(f.count(kBatches), 2);
        f.settle();

        // A failed batch read keeps the batches.
        f.backend.failBatches = true;
        awaitTask(f.store->loadBatches());
        QCOMPARE(f.store->batches().size(), 1);
        // Unlike a failed list or status read, a failed batch read leaves the sync error empty.
        QCOMPARE(f.store->syncError(), std::nullopt);
    }

    void moveSelectionClamps()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101", "102", "103"}));
        awaitTask(f.store->refreshTasks());
        f.settle();
        f.store->markSelected(QStringLiteral("103"));
        // Counted after the selection has been put on the last row, so the numbers below cover the
        // moves alone.
        const int reads = f.count(kStatus);
        // Already at the end: the selection stays and nothing is read.
        f.store->moveSelection(+1);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("103"));
        // From position 2, a step of -5 gives -3, which is clamped to 0. That real change costs
        // exactly one status read.
        f.store->moveSelection(-5);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QTRY_COMPARE(f.count(kStatus), reads + 1);
        // At the first row a step back changes nothing, so the read count must not grow.
        f.store->moveSelection(-1);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        f.settle();
        QCOMPARE(f.count(kStatus), reads + 1);
    }

    void moveSelectionWithoutSelection_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("expected");
        // From position 0, +1 lands on the second row, while -1 is clamped back to 0 and selects
        // the first row.
        QTest::newRow("next") << 1 << QStringLiteral("102");
        QTest::newRow("previous") << -1 << QStringLiteral("101");
    }

    void moveSelectionWithoutSelection()
    {
        QFETCH(int, delta);
        QFETCH(QString, expected);
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101", "102"}));
        awaitTask(f.store->refreshTasks());
        // A selection missing from the list counts as position 0.
        f.store->markSelected(QStringLiteral("x"));
        f.store->moveSelection(delta);
        QCOMPARE(f.store->selectedTaskId(), expected);
        f.settle();
    }

    void moveFocusClamps()
    {
        Fixture f;
        // With no segments loaded there is nothing to move over, and the focus stays at 0.
        f.store->moveFocus(+1);
        QCOMPARE(f.store->focusSegIndex(), 0);
        // The segment indices have gaps, which shows that the focus moves by position in the list
        // and not by adding to the index.
        f.backend.statuses.insert(QStringLiteral("101"),
                                  status(QStringLiteral("generating"), {seg(3), seg(5, QStringLiteral("failed")), seg(9)}));
        awaitTask(f.store->selectTask(QStringLiteral("101")));
        // The initial focus 0 is not one of 3, 5 and 9, so loading the detail moves it to the
        // first segment.
        QCOMPARE(f.store->focusSegIndex(), 3); // kept in range
        f.store->moveFocus(+1);
        QCOMPARE(f.store->focusSegIndex(), 5);
        // Position 1 plus 5 gives 6, clamped to the last position, which holds index 9.
        f.store->moveFocus(+5);
        QCOMPARE(f.store->focusSegIndex(), 9);
        f.store->moveFocus(-1);
        QCOMPARE(f.store->focusSegIndex(), 5);
        // An index that matches no segment counts as position 0 when moving: +1 goes to position
        // 1, index 5, and -1 is clamped to position 0, index 3.
        f.store->setFocusSegIndex(42);
        f.store->moveFocus(+1);
        QCOMPARE(f.store->focusSegIndex(), 5);
        f.store->setFocusSegIndex(42);
        f.store->moveFocus(-1);
        QCOMPARE(f.store->focusSegIndex(), 3);
    }

    void pickAndSelectBatch()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101"}));
        f.backend.rows.insert(7, rowsOf({"701", "702"}));
        f.backend.statuses.insert(QStringLiteral("701"), status(QStringLiteral("generating")));
        f.backend.statuses.insert(QStringLiteral("702"), status(QStringLiteral("generating")));
        f.backend.batches = QJsonArray{QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("七")}}};
        awaitTask(f.store->refreshTasks());
        // A batch name is being edited, so the pick has to close that edit as well.
        f.store->setRenamingBatchId(7);
        awaitTask(f.store->pickBatch(7));
        QCOMPARE(f.store->selectedBatchId(), quint64(7));
        QCOMPARE(f.store->renamingBatchId(), std::nullopt);
        QCOMPARE(taskIds(f.store->tasks()), (QStringList{QStringLiteral("701"), QStringLiteral("702")}));
        // The former selection 101 is not in batch 7, so the selection goes to the first task of
        // the new list.
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("701"));
        QCOMPARE(queryValue(f.api->server.requestsTo(kTasks).last(), QStringLiteral("batch_id")), QStringLiteral("7"));

        // Picking the same batch keeps the selection and only reloads.
        awaitTask(f.store->selectTask(QStringLiteral("702")));
        const int statusReads = f.count(kStatus);
        awaitTask(f.store->pickBatch(7));
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("702"));
        // The selected task is still in the reloaded list, so its status is not requested again.
        QCOMPARE(f.count(kStatus), statusReads);

        // Opening the batch from another screen moves to its first task and
        // reads the batches.
        const int batchReads = f.count(kBatches);
        awaitTask(f.store->selectBatch(7));
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("701"));
        QCOMPARE(f.count(kBatches), batchReads + 1);
        QCOMPARE(f.store->batches().size(), 1);

        // Back to every task: the first request names no batch.
        awaitTask(f.store->selectBatch(0));
        QVERIFY(!f.api->server.requestsTo(kTasks).last().rawQuery.contains("batch_id"));
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
    }

    void staleListAnswerOfAnotherBatchIsDropped()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101"}));
        f.backend.rows.insert(7, rowsOf({"701"}));
        // The first read, for every task, is parked so that its answer arrives after the batch has
        // changed.
        f.backend.holdTasks = true;
        QCoro::Task<void> old = f.store->refreshTasks();
        QVERIFY(f.api->server.waitForHeld(1));
        f.backend.holdTasks = false;
        awaitTask(f.store->pickBatch(7));
        // The rows of the old view arrive last. Publishing them would show 101 under batch 7, so
        // the store has to drop them.
        f.api->server.releaseHeld();
        awaitTask(std::move(old));
        QCOMPARE(taskIds(f.store->tasks()), QStringList{QStringLiteral("701")});
    }

    // selectBatch's own list read overtaken by the list loop's: the task
    // selected is the new batch's first, never one of the previous batch.
    void selectBatchOvertakenByThePoll()
    {
        Fixture f;
        f.backend.rows.insert(0, rowsOf({"101"}));
        f.backend.rows.insert(7, rowsOf({"701", "702"}));
        // Each task gets a status, so whichever one ends up selected can be loaded without an
        // error.
        for (const char *id : {"101", "701", "702"})
            f.backend.statuses.insert(QString::fromLatin1(id), status(QStringLiteral("generating")));
        f.store->start();
        QTRY_VERIFY(f.store->detail().has_value());
        f.settle();
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));

        f.backend.holdTasks = true;
        // This is the first held list read; the list loop adds the second one 5 s later, while the
        // first is still unanswered.
        QCoro::Task<void> select = f.store->selectBatch(7);
        QVERIFY(f.api->server.waitForHeld(1));
        f.advance(5000);
        QVERIFY(f.api->server.waitForHeld(2));
        f.backend.holdTasks = false;
        // selectBatch's read answers first and is no longer the newest.
        QVERIFY(f.api->server.releaseHeld(0));
        awaitTask(std::move(select));
        // selectBatch has finished without a usable list of its own. It must not fall back on the
        // rows of the previous view, which still contained 101.
        QVERIFY(f.store->selectedTaskId() != QStringLiteral("101"));
        // Now the poll's answer arrives. It is the newest read, so it publishes the batch and
        // makes 701 the selection, and the status read that follows is for 701.
        f.api->server.releaseHeld();
        f.settle();
        QCOMPARE(taskIds(f.store->tasks()), (QStringList{QStringLiteral("701"), QStringLiteral("702")}));
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("701"));
        QCOMPARE(f.store->selectedBatchId(), quint64(7));
        QCOMPARE(queryValue(f.api->server.requestsTo(kStatus).last(), QStringLiteral("task_id")), QStringLiteral("701"));
        f.store->stop();
    }

    // Rows that shift between page reads come once: counts and the
    // composite-all run see each task once.
    void shiftedRowsComeOnce()
    {
        Fixture f;
        // Two rows per page let three short answers stand for a long list: a page with 2 rows is
        // full and asks for the next, one with a single row ends the read.
        f.store->setPageSize(2);
        const auto ready = [](const char *id) {
            return row(QString::fromLatin1(id), QStringLiteral("awaiting_composite"), 2, 2);
        };
        const auto page = [](const QJsonArray &rows) {
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), rows}});
        };
        f.api->server.enqueue(kTasks, page(QJsonArray{ready("201"), ready("202")}));
        // Row 202 is repeated, as if a row had been added above it between the two reads. Only its
        // first occurrence is kept, so the order stays 201 to 204.
        f.api->server.enqueue(kTasks, page(QJsonArray{ready("202"), ready("203")}));
        f.api->server.enqueue(kTasks, page(QJsonArray{ready("204")}));
        awaitTask(f.store->refreshTasks());
        QCOMPARE(f.count(kTasks), 3);
        const QStringList once{QStringLiteral("201"), QStringLiteral("202"), QStringLiteral("203"), QStringLiteral("204")};
        QCOMPARE(taskIds(f.store->tasks()), once);
        QCOMPARE(f.store->compositeReadyTaskIds(), once);

        // The prepared answers are used up, so the back-end now supplies the same four tasks for
        // any reads made during the composite run.
        f.backend.rows.insert(0, QJsonArray{ready("201"), ready("202"), ready("203"), ready("204")});
        f.api->server.clear();
        awaitTask(f.store->compositeAll());
        // One composite request per ready task; a repeated 202 would have made it five.
        QCOMPARE(f.count(kComposite), 4);
    }

    void pagesWhileFull()
    {
        Fixture f;
        QJsonArray many;
        // 120 rows make pages of 50, 50 and 20. The third is not full, so it ends the read after 3
        // requests; page numbers start at 1.
        for (int i = 0; i < 120; ++i)
            many.append(row(QString::number(1000 + i)));
        f.backend.rows.insert(0, many);
        awaitTask(f.store->refreshTasks());
        QCOMPARE(f.store->tasks().size(), 120);
        QCOMPARE(f.count(kTasks), 3);
        QCOMPARE(queryValue(f.api->server.requestsTo(kTasks).at(2), QStringLiteral("index")), QStringLiteral("3"));
        QCOMPARE(queryValue(f.api->server.requestsTo(kTasks).at(2), QStringLiteral("size")), QStringLiteral("50"));

        // At most 20 pages.
        QJsonArray huge;
        // 1050 rows fill 21 pages, one more than the limit, so the read stops after 20 x 50 = 1000
        // rows without reporting the rest.
        for (int i = 0; i < 1050; ++i)
            huge.append(row(QString::number(5000 + i)));
        f.backend.rows.insert(0, huge);
        // Restarts the request count, so the 3 reads above are not added to the 20 expected below.
        f.api->server.clear();
        awaitTask(f.store->refreshTasks());
        QCOMPARE(f.count(kTasks), 20);
        QCOMPARE(f.store->tasks().size(), 1000);
    }

    // A page longer than asked keeps its first 50 rows and is the last; the
    // batch list keeps its first 50 batches.
    void pagesLongerThanAskedAreCut()
    {
        Fixture f;
        QJsonArray list;
        for (int i = 0; i < 200; ++i)
            list.append(row(QString::number(1000 + i)));
        f.api->server.enqueue(kTasks, TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}}));
        awaitTask(f.store->refreshTasks());
        // The 50 rows kept would look like a full page, yet no second request may follow: an
        // answer longer than asked ends the read.
        QCOMPARE(f.count(kTasks), 1);
        QCOMPARE(f.store->tasks().size(), 50);
        QCOMPARE(f.store->tasks().first().taskId, QStringLiteral("1000"));

        QJsonArray batches;
        for (int i = 1; i <= 120; ++i)
            batches.append(QJsonObject{{QStringLiteral("id"), i}, {QStringLiteral("name"), QStringLiteral("批次")}});
        f.backend.batches = batches;
        awaitTask(f.store->loadBatches());
        QCOMPARE(f.store->batches().size(), 50);
    }

    void overflowingRowsFailTheRead_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        QJsonObject pre = row(QStringLiteral("901"), QStringLiteral("awaiting_composite"), 2, 2);
        // The value fits in a qint64 by itself, but adding the 50 pre-charged on the other row
        // would overflow the total.
        pre.insert(QStringLiteral("cost_pre_charged"), std::numeric_limits<qint64>::max());
        QTest::newRow("pre-charged") << pre;
        QJsonObject seconds = row(QStringLiteral("901"), QStringLiteral("awaiting_composite"), 2, 2);
        // A fifth of the maximum survives a small addition; it overflows once it is scaled up, for
        // example by 6.
        seconds.insert(QStringLiteral("estimated_seconds"), std::numeric_limits<qint64>::max() / 5);
        QTest::newRow("seconds") << seconds;
    }

    void overflowingRowsFailTheRead()
    {
        QFETCH(QJsonObject, bad);
        Fixture f;
        QJsonObject ready = row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 2, 2);
        ready.insert(QStringLiteral("cost_pre_charged"), 50);
        f.backend.rows.insert(0, QJsonArray{ready});
        awaitTask(f.store->refreshTasks());
        QCOMPARE(f.store->tasks().size(), 1);
        // The good row comes along unchanged, which shows that one bad row rejects the whole
        // answer.
        f.backend.rows.insert(0, QJsonArray{ready, bad});
        awaitTask(f.store->refreshTasks());
        QCOMPARE(f.store->syncError(), kNetworkText);
        // The list from the earlier read stays in place, and so does the estimate of 50 computed
        // from it.
        QCOMPARE(taskIds(f.store->tasks()), QStringList{QStringLiteral("101")});
        QCOMPARE(compositeAllEstimate(f.store->tasks()), 50);
    }

    void overflowingLedgerFailsTheRead()
    {
        Fixture f;
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(0, "succeeded", 2)}));
        awaitTask(f.store->selectTask(QStringLiteral("101")));
        QCOMPARE(f.store->ledger()->regenCount, 2);
        // The ledger adds up the regenerations of the segments, and the maximum plus 1 no longer
        // fits in a qint64.
        f.backend.statuses.insert(QStringLiteral("101"),
                                  status(QStringLiteral("generating"),
                                         {seg(0, "succeeded", std::numeric_limits<qint64>::max()), seg(1, "succeeded", 1)}));
        // The result is true although the content was refused; compare
        // staleStatusAnswerChangesNothing, where an outdated answer gives false. The failure shows
        // in the sync error, and the previous ledger remains.
        QCOMPARE(awaitTask(f.store->loadStatus(QStringLiteral("101"))), true);
        QCOMPARE(f.store->syncError(), kNetworkText);
        QCOMPARE(f.store->ledger()->regenCount, 2);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");   // empty: refused
        QTest::addColumn<QString>("refusal");
        const QString k32 = QString(32, QChar(0x5b57));
        QTest::newRow("trimmed") << QStringLiteral("  新名字\n") << QStringLiteral("新名字") << QString();
        QTest::newRow("32") << k32 << k32 << QString();
        // Each of these characters takes two UTF-16 units, so the QString has a size of 64. It is
        // accepted, so the limit counts code points rather than QChars.
        QTest::newRow("32 astral") << QString(QStringLiteral("😀")).repeated(32) << QString(QStringLiteral("😀")).repeated(32)
                                   << QString();
        QTest::newRow("33") << k32 + QStringLiteral("字") << QString() << QStringLiteral("批次名不能超过 32 个字");
        // The length is judged after trimming, so a name made of spaces is empty and refused.
        QTest::newRow("spaces") << QStringLiteral("   ") << QString() << QStringLiteral("批次名不能为空");
    }

    void rename()
    {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        QFETCH(QString, refusal);
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("旧")},
                                                   {QStringLiteral("task_count"), 3}}};
        awaitTask(f.store->loadBatches());
        f.store->setRenamingBatchId(5);
        awaitTask(f.store->commitRename(5, name));
        // An empty "sent" column marks a refused name: no request goes out, the reason becomes the
        // action error, and the edit stays open so the name can be corrected.
        if (sent.isEmpty()) {
            QCOMPARE(f.count(kRename), 0);
            QCOMPARE(f.store->actionError(), refusal);
            QCOMPARE(f.store->renamingBatchId(), quint64(5));
            QCOMPARE(f.store->batches().first().name, QStringLiteral("旧"));
            return;
        }
        QCOMPARE(f.api->only(kRename).jsonBody().toObject().value(QStringLiteral("name")).toString(), sent);
        QCOMPARE(f.store->batches().first().name, sent);
        // The new name must not cost the batch its other fields, such as the task count.
        QCOMPARE(f.store->batches().first().taskCount, 3);
        QCOMPARE(f.store->renamingBatchId(), std::nullopt);
    }

    // A batch read sent before a rename was stored answers with the old name
    // after the rename: the batch keeps its new name.
    void renameOutlivesAnEarlierRead()
    {
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("旧")}},
                                       QJsonObject{{QStringLiteral("id"), 6}, {QStringLiteral("name"), QStringLiteral("六")}}};
        awaitTask(f.store->loadBatches());
        f.backend.holdBatches = true;
        QCoro::Task<void> earlier = f.store->loadBatches();
        QVERIFY(f.api->server.waitForHeld(1));
        // Cleared so that the batch read belonging to the rename can pass while the earlier one
        // remains parked.
        f.backend.holdBatches = false;

        f.store->setRenamingBatchId(5);
        QCoro::Task<void> rename = f.store->commitRename(5, QStringLiteral("新"));
        // Waits until the new name is visible before the earlier answer is released; otherwise the
        // order under test would not be guaranteed.
        QTRY_COMPARE(f.store->batches().first().name, QStringLiteral("新"));
        f.api->server.releaseHeld();
        awaitTask(std::move(earlier));
        awaitTask(std::move(rename));
        f.settle();
        QCOMPARE(f.store->batches().size(), 2);
        QCOMPARE(f.store->batches().first().name, QStringLiteral("新"));
        // The three reads are the initial one, the parked one and the one that commitRename sends
        // after the rename.
        QCOMPARE(f.count(kBatches), 3);
        QCOMPARE(f.store->renamingBatchId(), std::nullopt);
    }

    // Overlapping batch reads: the newest sent publishes, whatever answers last.
    void newestBatchReadWins()
    {
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("旧")}}};
        f.backend.holdBatches = true;
        QCoro::Task<void> older = f.store->loadBatches();
        QVERIFY(f.api->server.waitForHeld(1));
        // From here on reads pass, so the second one is sent later but answered first, with batch
        // 7.
        f.backend.holdBatches = false;
        f.backend.batches = QJsonArray{QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("七")}}};
        awaitTask(f.store->loadBatches());
        QCOMPARE(f.store->batches().first().id, quint64(7));
        // The older answer arrives last and has to be dropped, or batch 5 would replace 7.
        f.api->server.releaseHeld();
        awaitTask(std::move(older));
        QCOMPARE(f.store->batches().size(), 1);
        QCOMPARE(f.store->batches().first().id, quint64(7));
    }

    void renameFailureKeepsEditing()
    {
        Fixture f;
        // The server answers with error code 7 and a message, which becomes the action error word
        // for word.
        f.backend.actions.insert(kRename, [](const TestServer::RecordedRequest &) {
            return TestServer::envelope(QJsonValue(), 7, QStringLiteral("重名了"));
        });
        f.store->setRenamingBatchId(5);
        awaitTask(f.store->commitRename(5, QStringLiteral("新")));
        QCOMPARE(f.store->actionError(), QStringLiteral("重名了"));
        // The edit stays open after a failure, so the user can try another name.
        QCOMPARE(f.store->renamingBatchId(), quint64(5));
        // Batch 0 is not a real batch, so nothing is sent and the count remains at 1.
        awaitTask(f.store->commitRename(0, QStringLiteral("新")));
        QCOMPARE(f.count(kRename), 1);
    }

    void destroyedWhileLoopsRun()
    {
        // The fixture lives on the heap, but it is only the store inside it that is destroyed
        // early; the server and the clock must outlive it for the checks below.
        auto f = std::make_unique<Fixture>();
        f->backend.rows.insert(0, rowsOf({"101"}));
        f->backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating")));
        f->store->start();
        QTRY_VERIFY(f->store->detail().has_value());
        f->settle();
        f->backend.holdStatus = true;
        f->advance(2000, 2);
        QVERIFY(f->api->server.waitForHeld(1));
        // Destroys the store without calling stop(), while one read is held and both loops have
        // been started. Its destruction has to cancel them, or a coroutine could resume on a dead
        // object.
        f->store.reset();
        f->settle();
        QTRY_COMPARE(f->api->server.openCount(), 0);
        // Passes several periods of both loops; the status count stays at 2, the first read plus
        // the aborted one.
        f->api->clock.advance(10000);
        f->settle();
        QCOMPARE(f->count(kStatus), 2);
    }
};

TESSARAN_TEST_MAIN(TestVideoBoardStore)
#include "tst_videoboardstore.moc"
