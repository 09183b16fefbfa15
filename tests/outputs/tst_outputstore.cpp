/*
 * Drives the output store through whole refresh cycles against a scripted server and checks what
 * it lists, announces, downloads and remembers. Each test builds its own fixture, fills in the
 * lists and statuses the backend will answer with, runs a cycle, and then looks at the store or at
 * the fakes that record banners, downloads, copies and revealed folders. The order matters: a
 * cycle may start downloads by itself, so tests that start them by hand switch that off before the
 * first cycle. Replies can be held on the server to stop a cycle halfway. The fake clock moves
 * only when a test advances it.
 */
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "OutputsBackend.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace OutputsTest;

namespace {

// The query is left as it was sent, not parsed, so comparisons also pin the order of the
// parameters.
QString query(const TestServer::RecordedRequest &r)
{
    return QString::fromLatin1(r.rawQuery);
}

// Runs one refresh to its end and then lets the work it queued settle, so that banners and
// downloads can be checked right after the call. It needs neither the polling loop nor the clock.
void cycle(Fixture &f)
{
    awaitTask(f.store->refresh());
    Settle::runPending();
}

} // namespace

class TestOutputStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Cycles are expected at 0, 20000 and 40000 ms of fake time. The first comes at once with
    // startPolling(), not after a full interval, and the same holds for a start after a cancel.
    void pollEveryTwentySeconds()
    {
        Fixture f;
        f.backend.tasks = QJsonArray{task(QStringLiteral("t1"))};
        f.backend.statuses.insert(QStringLiteral("t1"), status(31, QStringLiteral("稿")));
        f.store->startPolling();
        f.store->startPolling(); // one loop
        QVERIFY(f.store->isPolling());
        QTRY_COMPARE(f.count(kTasks), 1);
        // The end of loading marks the end of the cycle, status reads included, so the counts
        // below are final and the clock can move on.
        QTRY_VERIFY(!f.store->loading());
        QCOMPARE(query(f.api->server.requestsTo(kTasks).at(0)), QStringLiteral("index=1&size=50"));
        QCOMPARE(f.count(kStatus), 1);
        QCOMPARE(query(f.api->server.requestsTo(kStatus).at(0)), QStringLiteral("task_id=t1"));

        // One millisecond short of the interval must do nothing, and the next millisecond must
        // start the cycle. A second loop from the repeated startPolling() would also show here as
        // an extra list request.
        f.api->clock.advance(19999);
        Settle::runPending();
        QCOMPARE(f.count(kTasks), 1);
        f.api->clock.advance(1);
        QTRY_COMPARE(f.count(kTasks), 2);
        QTRY_VERIFY(!f.store->loading());
        // The status was read once for good.
        QCOMPARE(f.count(kStatus), 1);
        f.api->clock.advance(20000);
        QTRY_COMPARE(f.count(kTasks), 3);
        QTRY_VERIFY(!f.store->loading());

        // Sign-out stops the loop: no further cycle.
        f.store->cancelPolling();
        QVERIFY(!f.store->isPolling());
        // Three intervals pass at once, so a loop that was still alive would have asked for the
        // list again.
        f.api->clock.advance(60000);
        Settle::runPending();
        QCOMPARE(f.count(kTasks), 3);
        // Starting again makes a new loop with a cycle at once.
        f.store->startPolling();
        QTRY_COMPARE(f.count(kTasks), 4);
    }

    // Follows one cycle over nine tasks, six of which qualify for a status read. The reads go out
    // as four and then two, five succeed and are cached, and later cycles ask only for what the
    // cache lacks.
    void statusReadsFourAtATimeAndCached()
    {
        Fixture f;
        QJsonArray tasks;
        for (int i = 1; i <= 6; ++i) {
            const QString id = QStringLiteral("t%1").arg(i);
            tasks.append(task(id));
            // t3 gets no status in the backend, so its read fails. The others get distinct
            // lengths, 41 for t1 up to 46 for t6, which shows that each record reaches its own
            // item.
            if (i != 3)
                f.backend.statuses.insert(id, status(40 + i, QStringLiteral("稿") + id));
        }
        // Three tasks that must be neither listed nor read: one still generating, one settled
        // without an address, and one with an empty id.
        tasks.append(task(QStringLiteral("run"), QStringLiteral("generating")));
        QJsonObject noURL = task(QStringLiteral("nourl"));
        noURL.remove(QStringLiteral("composite_url"));
        tasks.append(noURL);
        tasks.append(task(QString()));
        f.backend.tasks = tasks;
        f.backend.holdStatus = true;
        auto refresh = f.store->refresh();
        QVERIFY(f.api->server.waitForHeld(4));
        // The wake-ups those starts queued have run, and the client has asked
        // for nothing more than the held four.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*f.api), 4);
        QCOMPARE(f.api->server.heldCount(), 4);
        f.api->server.releaseHeld();
        // The remaining two reads can start only once the first four have been answered, so this
        // wait would time out if the store stopped after its first group.
        QVERIFY(f.api->server.waitForHeld(2));
        f.api->server.releaseHeld();
        awaitTask(std::move(refresh));
        // The failed read of t3 counts as a request but leaves no record: six requests, five
        // cached statuses. Keeping the failure out of the cache is what makes the next cycle try
        // it again.
        QCOMPARE(f.count(kStatus), 6);
        QCOMPARE(f.store->statusCache().size(), 5);
        QVERIFY(!f.store->statusCache().contains(QStringLiteral("t3")));
        // Only settled tasks with an address and an id are listed.
        QCOMPARE(f.store->items().size(), 6);
        // These point into the store's own list, so they are good only until a later cycle changes
        // it; the checks on them all come before the next one.
        const OutputItem *t1 = nullptr;
        const OutputItem *t3 = nullptr;
        for (const OutputItem &item : f.store->items()) {
            if (item.taskId == QLatin1String("t1"))
                t1 = &item;
            if (item.taskId == QLatin1String("t3"))
                t3 = &item;
        }
        QVERIFY(t1 && t3);
        QCOMPARE(t1->seconds, 41);
        QCOMPARE(t1->scriptText, QStringLiteral("稿t1"));
        QCOMPARE(t1->costSettled, 12);
        QCOMPARE(t1->costRegenerateTotal, 3);
        QCOMPARE(t1->accountName, std::optional<QString>(QStringLiteral("小王")));
        // A failed read: the estimate, no costs, no script.
        QCOMPARE(t3->seconds, 30);
        QCOMPARE(t3->costSettled, 0);
        QCOMPARE(t3->scriptText, QString());

        // The next cycle asks only for the failed one again.
        f.backend.holdStatus = false;
        f.backend.statuses.insert(QStringLiteral("t3"), status(5, QStringLiteral("三")));
        // Clearing the server's record restarts the count at zero, so the number below is that of
        // the next cycle alone. After it all six statuses are cached, and the cycle after that
        // reads none.
        f.api->server.clear();
        cycle(f);
        QCOMPARE(f.count(kStatus), 1);
        QCOMPARE(query(f.api->server.requestsTo(kStatus).at(0)), QStringLiteral("task_id=t3"));
        QCOMPARE(f.store->statusCache().size(), 6);
        f.api->server.clear();
        cycle(f);
        QCOMPARE(f.count(kStatus), 0);
    }

    void statusesOfTasksOffThePageAreDropped()
    {
        // Twelve reads, each of 50 newly settled tasks with long scripts: the
        // store keeps the records of the listed page alone.
        Fixture f;
        const QString script(20000, QChar(u'稿'));
        // The ids run from r0-0 to r11-49 and never repeat, so every cycle replaces the whole page
        // and all 600 statuses have to be read. Without dropping, the cache would end with 600
        // records.
        for (int read = 0; read < 12; ++read) {
            QJsonArray tasks;
            for (int i = 0; i < OutputStore::pageSize; ++i) {
                const QString id = QStringLiteral("r%1-%2").arg(read).arg(i);
                tasks.append(task(id));
                f.backend.statuses.insert(id, status(40, script));
            }
            f.backend.tasks = tasks;
            cycle(f);
            QCOMPARE(f.store->items().size(), OutputStore::pageSize);
        }
        qsizetype scriptBytes = 0;
        // A script of 20000 characters takes 40000 bytes as UTF-16, so the 50 records kept come to
        // 2000000 bytes, where all 600 would hold 24000000. The figure is only printed; the
        // comparisons after it decide the test.
        for (const TaskStatus &record : f.store->statusCache())
            scriptBytes += record.scriptText.size() * qsizetype(sizeof(QChar));
        qInfo("after 12 reads of 50 new tasks: %d status records kept, %lld bytes of scripts",
              int(f.store->statusCache().size()), qint64(scriptBytes));
        QCOMPARE(f.store->statusCache().size(), OutputStore::pageSize);
        QCOMPARE(f.count(kStatus), 12 * OutputStore::pageSize);
        // The right number of records isn't enough: they must belong to the tasks now listed, not
        // to an earlier page.
        for (const OutputItem &item : f.store->items())
            QVERIFY(f.store->statusCache().contains(item.taskId));
        // A task still listed is not read again.
        f.api->server.clear();
        cycle(f);
        QCOMPARE(f.count(kStatus), 0);
    }

    // The server answers with 200 tasks where 50 were asked for. The cut has to come before the
    // status reads, or there would be 200 requests instead of 50, and the cache would grow past
    // the page.
    void aPageLongerThanAskedIsCut()
    {
        Fixture f;
        QJsonArray tasks;
        for (int i = 0; i < 4 * OutputStore::pageSize; ++i) {
            const QString id = QStringLiteral("t%1").arg(i);
            tasks.append(task(id));
            f.backend.statuses.insert(id, status(40, QStringLiteral("稿")));
        }
        f.backend.tasks = tasks;
        cycle(f);
        QCOMPARE(f.store->items().size(), OutputStore::pageSize);
        QCOMPARE(f.count(kStatus), OutputStore::pageSize);
        QCOMPARE(f.store->statusCache().size(), OutputStore::pageSize);
        // The page's first tasks, as listed.
        QVERIFY(f.store->findItem(QStringLiteral("t0")));
        // t0 to t49 stay and t50 is the first one out. The cut follows the server's order, not the
        // sorted one: among tasks with the default finish time the later listed come first in the
        // store, so cutting after the sort would lose t0.
        QVERIFY(!f.store->findItem(QStringLiteral("t50")));
    }

    void orderAndFinishTexts()
    {
        // The fake clock reads 2024-01-01 12:00 (the test time zone is fixed).
        Fixture f;
        // One task has no time at all and one has a finish date without an hour. Both have
        // created_at emptied too, so neither carries any full time to be sorted by.
        QJsonObject noTimes = task(QStringLiteral("n"), QStringLiteral("settled"), QString());
        noTimes.insert(QStringLiteral("created_at"), QString());
        QJsonObject dayOnly = task(QStringLiteral("d"), QStringLiteral("settled"), QStringLiteral("2025-03-01"));
        dayOnly.insert(QStringLiteral("created_at"), QString());
        f.backend.tasks = QJsonArray{task(QStringLiteral("a"), QStringLiteral("settled"), QStringLiteral("2024-01-01 00:30:00")),
                                     task(QStringLiteral("y"), QStringLiteral("settled"), QStringLiteral("2023-12-31 23:50:00")),
                                     noTimes,
                                     task(QStringLiteral("b"), QStringLiteral("settled"), QStringLiteral("2024-01-01 00:30:00")),
                                     task(QStringLiteral("old"), QStringLiteral("settled"), QStringLiteral("2023-03-07 14:05:00")),
                                     dayOnly};
        cycle(f);
        // Newest first by finish time. At the equal 00:30, b comes before a although it was listed
        // after it. The two tasks without a full finish time go to the end, even d, whose date of
        // 2025 is later than all the others.
        QCOMPARE(f.itemIds(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("y"),
                                           QStringLiteral("old"), QStringLiteral("n"), QStringLiteral("d")}));
        QHash<QString, QString> texts;
        for (const OutputItem &item : f.store->items())
            texts.insert(item.taskId, item.finishedAtText);
        QCOMPARE(texts.value(QStringLiteral("a")), QStringLiteral("今天 00:30 合成"));
        // The day is judged by the calendar, not by elapsed hours: 23:50 is only 12 hours and 10
        // minutes before the fake noon but already belongs to yesterday. Older dates lose their
        // year, and a text without an hour is shown as it came.
        QCOMPARE(texts.value(QStringLiteral("y")), QStringLiteral("昨天 23:50 合成"));
        QCOMPARE(texts.value(QStringLiteral("old")), QStringLiteral("03-07 14:05 合成"));
        QCOMPARE(texts.value(QStringLiteral("d")), QStringLiteral("2025-03-01 合成"));
        QCOMPARE(texts.value(QStringLiteral("n")), QStringLiteral("已合成"));

        // today: finished today, or without a finish time.
        QCOMPARE(f.store->todayCount(), 4);
        QCOMPARE(f.store->visibleItems().size(), 4);
        f.store->setTab(OutputTab::All);
        QCOMPARE(f.store->visibleItems().size(), 6);
        QCOMPARE(f.store->todayCount(), 4);
    }

    // A failed list request sets the message and ends loading but must not empty the list, so a
    // short network failure doesn't clear the screen. The next successful cycle removes the
    // message.
    void failedListKeepsEverything()
    {
        Fixture f;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a"))};
        cycle(f);
        QCOMPARE(f.store->items().size(), 1);
        f.backend.failList = true;
        cycle(f);
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(QStringLiteral("网络异常,请重试")));
        QCOMPARE(f.store->items().size(), 1);
        QVERIFY(!f.store->loading());
        f.backend.failList = false;
        cycle(f);
        QCOMPARE(f.store->errorMsg(), std::nullopt);
    }

    // The first cycle only records what is there, so that opening the program doesn't announce old
    // videos or report them as newly spent. From the second cycle on, only tasks that are newly
    // settled count.
    void firstCycleIsSilentThenThreeBanners()
    {
        Fixture f;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a")),
                                     task(QStringLiteral("f0"), QStringLiteral("failed"))};
        cycle(f);
        QVERIFY(f.store->loadedOnce());
        QVERIFY(f.poster->posts.isEmpty());
        QCOMPARE(f.balance->spendRevision(), 0);

        // The server lists x, y, z, but the banners must follow the finish times, newest first: y
        // at 11:30, x at 11:00, z at 10:30. Task a was settled in the first cycle and gets none.
        f.backend.tasks = QJsonArray{task(QStringLiteral("x"), QStringLiteral("settled"), QStringLiteral("2024-01-01 11:00:00")),
                                     task(QStringLiteral("y"), QStringLiteral("settled"), QStringLiteral("2024-01-01 11:30:00")),
                                     task(QStringLiteral("z"), QStringLiteral("settled"), QStringLiteral("2024-01-01 10:30:00")),
                                     task(QStringLiteral("a"))};
        cycle(f);
        QCOMPARE(f.poster->posts,
                 (QList<RecordingPoster::Post>{{QStringLiteral("composite"), QStringLiteral("title y"), {}},
                                               {QStringLiteral("composite"), QStringLiteral("title x"), {}},
                                               {QStringLiteral("composite"), QStringLiteral("title z"), {}}}));
        // The spending is reported once per cycle, not once per video: three new videos raise the
        // revision from 0 to 1, and the reason carries the number 3.
        QCOMPARE(f.balance->spendRevision(), 1);
        QCOMPARE(f.balance->lastSpendReason(), QStringLiteral("结算成片 3 条(task/list 轮询发现)"));
        // Nothing again for the same videos.
        cycle(f);
        QCOMPARE(f.poster->posts.size(), 3);
        QCOMPARE(f.balance->spendRevision(), 1);
    }

    // A failure is announced only when tokens were given back. The refund may appear after the
    // failure itself is known: f1 is failed from the first cycle on, gets its banner when the
    // amount turns from 0 to 120, and isn't announced again in the cycle after that.
    void refundedFailures()
    {
        Fixture f;
        QJsonObject failed = task(QStringLiteral("f1"), QStringLiteral("failed"));
        failed.insert(QStringLiteral("refunded_tokens"), 0);
        f.backend.tasks = QJsonArray{failed};
        cycle(f);
        cycle(f);
        QVERIFY(f.poster->posts.isEmpty());
        failed.insert(QStringLiteral("refunded_tokens"), 120);
        f.backend.tasks = QJsonArray{failed};
        cycle(f);
        cycle(f);
        QCOMPARE(f.poster->posts,
                 (QList<RecordingPoster::Post>{{QStringLiteral("failed"), QStringLiteral("title f1"), {}}}));
        // A refund seen in the first cycle is only recorded.
        Fixture g;
        g.backend.tasks = QJsonArray{failed};
        cycle(g);
        cycle(g);
        QVERIFY(g.poster->posts.isEmpty());
    }

    // A batch is announced when a cycle finds it finished after an earlier one saw it running.
    // Settled, failed and cancelled all count as finished, while only settled tasks enter the
    // number in the banner.
    void batches()
    {
        Fixture f;
        auto inBatch = [](const QString &id, const QString &status, quint64 batch, const QString &name) {
            QJsonObject o = task(id, status);
            // QJsonValue has no constructor for unsigned 64-bit numbers, and passing one directly
            // would be ambiguous, hence the cast.
            o.insert(QStringLiteral("batch_id"), qint64(batch));
            o.insert(QStringLiteral("batch_name"), name);
            return o;
        };
        // 1 is complete when first seen; 2 runs; 3 runs and only fails; 4 has a blank name.
        f.backend.tasks = QJsonArray{inBatch(QStringLiteral("a1"), QStringLiteral("settled"), 1, QStringLiteral("一")),
                                     inBatch(QStringLiteral("b1"), QStringLiteral("settled"), 2, QStringLiteral(" 二 ")),
                                     inBatch(QStringLiteral("b2"), QStringLiteral("generating"), 2, QString()),
                                     inBatch(QStringLiteral("c1"), QStringLiteral("composing"), 3, QStringLiteral("三")),
                                     inBatch(QStringLiteral("d1"), QStringLiteral("pending"), 4, QStringLiteral("  "))};
        cycle(f);
        QVERIFY(f.poster->posts.isEmpty());
        f.poster->posts.clear();
        // Batch 2 now comes without a name, so the expected "二" must be the one remembered from
        // the first cycle, with its blanks trimmed. One of its two tasks settled and one was
        // cancelled, which gives the number 1.
        f.backend.tasks = QJsonArray{inBatch(QStringLiteral("a1"), QStringLiteral("settled"), 1, QStringLiteral("一")),
                                     inBatch(QStringLiteral("b1"), QStringLiteral("settled"), 2, QString()),
                                     inBatch(QStringLiteral("b2"), QStringLiteral("cancelled"), 2, QString()),
                                     inBatch(QStringLiteral("c1"), QStringLiteral("failed"), 3, QStringLiteral("三")),
                                     inBatch(QStringLiteral("d1"), QStringLiteral("settled"), 4, QString())};
        cycle(f);
        QList<RecordingPoster::Post> batchPosts;
        // d1 has also just settled and gets a banner of its own kind, so the batch banners are
        // picked out before comparing.
        for (const auto &post : f.poster->posts) {
            if (post.kind == QLatin1String("batch"))
                batchPosts.append(post);
        }
        // A batch in which nothing settled has no number at all rather than 0, as batch 3 shows.
        // Batch 4 never had a name other than blanks and is announced with an empty one. Batch 1
        // is missing because it was already complete in the first cycle.
        QCOMPARE(batchPosts, (QList<RecordingPoster::Post>{{QStringLiteral("batch"), QStringLiteral("二"), 1},
                                                          {QStringLiteral("batch"), QStringLiteral("三"), std::nullopt},
                                                          {QStringLiteral("batch"), QString(), 1}}));
        // Listed again later: rebuilt, never announced again.
        f.poster->posts.clear();
        cycle(f);
        cycle(f);
        QVERIFY(f.poster->posts.isEmpty());
    }

    void batchWithATaskOffThePageWaits()
    {
        Fixture f;
        auto inBatch = [](const QString &id, const QString &status) {
            QJsonObject o = task(id, status);
            o.insert(QStringLiteral("batch_id"), 9);
            return o;
        };
        // Both tasks are seen running, so the store knows that batch 9 has two members.
        f.backend.tasks = QJsonArray{inBatch(QStringLiteral("p"), QStringLiteral("generating")),
                                     inBatch(QStringLiteral("q"), QStringLiteral("generating"))};
        cycle(f);
        // q has left the page without being seen to finish. Going by the listed tasks alone, the
        // batch would look complete; the store must hold the batch banner back and post only the
        // one for p.
        f.backend.tasks = QJsonArray{inBatch(QStringLiteral("p"), QStringLiteral("settled"))};
        cycle(f);
        QVERIFY(f.poster->posts.size() == 1 && f.poster->posts.at(0).kind == QLatin1String("composite"));
    }

    void downloadStatesFollowTheManager()
    {
        Fixture f;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a")), task(QStringLiteral("b"))};
        // Switched off before the cycle, which would otherwise start downloads itself; the first
        // recorded call must be the one for a.
        f.store->setAutoDownload(false);
        cycle(f);
        QSignalSpy items(f.store.get(), &OutputStore::itemsChanged);
        f.store->download(QStringLiteral("a"));
        Settle::runPending();
        // a and b share the default finish time, and b sorts first, so a is at index 1. b must
        // stay idle throughout.
        QCOMPARE(f.store->items().at(1).download, DownloadState::downloading(0));
        QCOMPARE(f.store->items().at(0).download, DownloadState::idle());
        f.downloader->calls.at(0)->progress(0.3);
        QCOMPARE(f.store->items().at(1).download, DownloadState::downloading(0.3));
        // Applying states that haven't changed must not emit itemsChanged, since that signal makes
        // the screens render the list again.
        const int before = items.size();
        f.store->applyDownloadStates();
        QCOMPARE(items.size(), before);
    }

    // A progress step changes its item where it lies: no new list, no
    // itemsChanged (which re-renders every screen over the list), one
    // downloadStateChanged naming the task.
    void aProgressStepChangesOneItemInPlace()
    {
        Fixture f;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a")), task(QStringLiteral("b"))};
        f.store->setAutoDownload(false);
        cycle(f);
        f.store->download(QStringLiteral("a"));
        Settle::runPending();
        // The spies are made after the download has started, so the step from idle to downloading
        // isn't among the counted signals.
        QSignalSpy items(f.store.get(), &OutputStore::itemsChanged);
        QSignalSpy steps(f.store.get(), &OutputStore::downloadStateChanged);
        // constData() doesn't detach the list. The same address after the step therefore shows
        // that the store changed the item in its own buffer and built no new list.
        const OutputItem *storage = f.store->items().constData();
        f.downloader->calls.at(0)->progress(0.3);
        QCOMPARE(items.size(), 0);
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps.at(0).at(0).toString(), QStringLiteral("a"));
        QCOMPARE(f.store->items().constData(), storage);
        QCOMPARE(f.store->items().at(1).download, DownloadState::downloading(0.3));
        QCOMPARE(f.store->items().at(0).download, DownloadState::idle());
        // The same state again publishes nothing.
        f.store->applyDownloadState(QStringLiteral("a"));
        QCOMPARE(steps.size(), 1);
        // Finishing takes the same path as progress: one more step signal, which makes 2, and
        // still no itemsChanged.
        f.downloader->succeed(0);
        Settle::runPending();
        QCOMPARE(items.size(), 0);
        QCOMPARE(steps.size(), 2);
        QVERIFY(f.store->items().at(1).download.isDone());
    }

    // Follows the automatic queue through a cycle, a failure, a pause and a switch off and on. The
    // downloader records its calls in order: 0 is the first try of b, 1 is c, and 2 is the second
    // try of b.
    void automaticDownloads()
    {
        Fixture f;
        // Keeps the newest item out of the automatic downloads. With a at 11:00, b at 10:00 and c
        // at 09:00, only a is held back. Such an item has no download state at all, which is what
        // the negated check below relies on.
        f.store->idleHeadCount = 1;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a"), QStringLiteral("settled"), QStringLiteral("2024-01-01 11:00:00")),
                                     task(QStringLiteral("b"), QStringLiteral("settled"), QStringLiteral("2024-01-01 10:00:00")),
                                     task(QStringLiteral("c"), QStringLiteral("settled"), QStringLiteral("2024-01-01 09:00:00"))};
        cycle(f);
        // The newest stays idle; the others queue.
        QVERIFY(!f.store->downloads().state(QStringLiteral("a")));
        QVERIFY(f.store->downloads().state(QStringLiteral("b"))->isDownloading());
        QVERIFY(f.store->downloads().state(QStringLiteral("c"))->isDownloading());
        const QString destination = f.downloader->calls.at(0)->destination;
        // The path is built from the root, the finish date, the account name, and then title and
        // task id joined by a hyphen. The id keeps two videos with the same title from landing on
        // one file.
        QCOMPARE(destination, f.store->root() + QStringLiteral("/2024-01-01/小王/title b-b.mp4"));
        f.downloader->fail(0, APIError::network(QString()));
        // The progress is reported before the pause so that the paused state has a value to keep:
        // it must still say 0.5 after the next cycle.
        f.downloader->calls.at(1)->progress(0.5);
        f.store->downloads().pause(QStringLiteral("c"));
        Settle::runPending();
        cycle(f);
        // The failed one is queued again, the paused one is not.
        QVERIFY(f.store->downloads().state(QStringLiteral("b"))->isDownloading());
        // The generation counts the tries of a task, so 2 shows that b was really started anew and
        // not just left in its old state.
        QCOMPARE(f.store->downloads().generation(QStringLiteral("b")), 2);
        QCOMPARE(*f.store->downloads().state(QStringLiteral("c")), DownloadState::paused(0.5));

        // Switching off and on queues every idle and failed item at once.
        f.downloader->fail(2, APIError::http(500));
        Settle::runPending();
        // The change from off to on does the queuing here, as no cycle runs in between. With the
        // head count at 0 the newest item is no longer held back, so a starts as well.
        f.store->setAutoDownload(false);
        f.store->idleHeadCount = 0;
        f.store->setAutoDownload(true);
        QVERIFY(f.store->downloads().state(QStringLiteral("a"))->isDownloading());
        // Either state will do: b has to be taken up again, but whether it starts at once or waits
        // behind a isn't what is tested.
        QVERIFY(f.store->downloads().state(QStringLiteral("b"))->isQueued()
                || f.store->downloads().state(QStringLiteral("b"))->isDownloading());
    }

    // The scripted run without a private temporary folder has no download
    // folder: nothing is downloaded and asking for a download says why.
    void scriptedRunWithoutPrivateFolder()
    {
        const QStringList scripted{QStringLiteral("-uiTestMockLogin")};
        const auto none = [] { return std::optional<QString>(); };
        const auto folder = [] { return std::optional<QString>(QStringLiteral("/private/me")); };
        // Of these cases only the scripted run without a private folder gives no root. The last
        // line uses the same lookup that finds nothing but without the scripted argument, and
        // still gets a root.
        QCOMPARE(usableOutputsRoot(scripted, none), std::optional<QString>());
        QVERIFY(usableOutputsRoot(scripted, folder).has_value());
        QVERIFY(usableOutputsRoot(QStringList(), none).has_value());

        Fixture f;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a"))};
        // The refusal is set before the cycle, so it also meets the automatic download: a gets no
        // state, and the reason appears as the error message. The download asked for by hand must
        // end the same way without reaching the downloader.
        f.store->refuseDownloads(noPrivateFolderDownloadText());
        cycle(f);
        QVERIFY(!f.store->downloads().state(QStringLiteral("a")));
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(noPrivateFolderDownloadText()));
        f.store->download(QStringLiteral("a"));
        Settle::runPending();
        QVERIFY(f.downloader->calls.empty());
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(noPrivateFolderDownloadText()));
    }

    // The rows cover a local file, inline data, a text without a scheme and one of blanks only.
    // The blank address differs from a missing one: a task without the field isn't listed at all,
    // while this one leads to the error message.
    void badAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("data") << QStringLiteral("data:,x");
        QTest::newRow("no scheme") << QStringLiteral("cdn.example/v.mp4");
        QTest::newRow("blank") << QStringLiteral("  ");
    }

    // One unusable address must not stop the rest. The cycle reports it and gives the task no
    // download state, so nothing is tried for it, while the good task is downloaded as usual.
    void badAddresses()
    {
        QFETCH(QString, url);
        Fixture f;
        QJsonObject bad = task(QStringLiteral("bad"));
        bad.insert(QStringLiteral("composite_url"), url);
        f.backend.tasks = QJsonArray{bad, task(QStringLiteral("good"), QStringLiteral("settled"), QStringLiteral("2024-01-01 09:00:00"))};
        cycle(f);
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(QStringLiteral("这条成片的地址不可用,请刷新后重试")));
        QVERIFY(!f.store->downloads().state(QStringLiteral("bad")));
        QVERIFY(f.store->downloads().state(QStringLiteral("good"))->isDownloading());
    }

    void storedSettings()
    {
        // The fixture is told not to make a store yet, because the settings have to be written
        // before the store reads them.
        Fixture f(false);
        f.settings->setValue(OutputStore::autoDownloadKey, QStringLiteral("false"));
        // The text "false" switches a setting off, but "no" isn't understood as off and leaves
        // grouping on. An empty root counts as not set and gives the default folder.
        f.settings->setValue(OutputStore::groupByAccountKey, QStringLiteral("no"));
        f.settings->setValue(OutputStore::rootPathKey, QString());
        f.makeStore();
        QVERIFY(!f.store->autoDownload());
        QVERIFY(f.store->groupByAccount());
        QCOMPARE(f.store->root(), f.root.path() + QStringLiteral("/Quellit"));

        f.store->setGroupByAccount(false);
        f.store->setRoot(f.root.path() + QStringLiteral("/picked"));
        f.store->setAutoDownload(true);
        // The first store is destroyed before the second is made, so the values checked below can
        // come only from the settings its setters wrote.
        f.store.reset();
        f.makeStore();
        QVERIFY(f.store->autoDownload());
        QVERIFY(!f.store->groupByAccount());
        QCOMPARE(f.store->root(), f.root.path() + QStringLiteral("/picked"));
    }

    void rootAndLayoutText()
    {
        Fixture f;
        QSignalSpy roots(f.store.get(), &OutputStore::rootChanged);
        const QString root = f.store->root();
        // Both spellings clean to the folder already in use, so neither may emit the signal nor
        // store a value. The invalid QVariant shows that the key is still absent and the root is
        // still the default one.
        f.store->setRoot(root + QStringLiteral("/./"));
        f.store->setRoot(root + QStringLiteral("/x/.."));
        QCOMPARE(roots.size(), 0);
        QCOMPARE(f.settings->value(OutputStore::rootPathKey), QVariant());

        const QString home = QDir::cleanPath(QDir::homePath());
        f.store->setGroupByAccount(false);
        f.store->setRoot(home);
        // The home folder itself reads as "~/", and folders below it start from there. With
        // grouping on, the text adds placeholders for the finish date and the account, the same
        // two levels that destinationPath() creates.
        QCOMPARE(f.store->folderLayoutText(), QStringLiteral("~/"));
        f.store->setRoot(home + QStringLiteral("/Videos/Quellit"));
        QCOMPARE(f.store->folderLayoutText(), QStringLiteral("~/Videos/Quellit/"));
        f.store->setGroupByAccount(true);
        QCOMPARE(f.store->folderLayoutText(), QStringLiteral("~/Videos/Quellit/〈完成日期〉/〈账号名〉/"));
        QCOMPARE(OutputStore::abbreviatedHomePath(QStringLiteral("/srv/out"), home), QStringLiteral("/srv/out"));
        // A shared beginning isn't enough: for a home of /home/u, the path /home/ux/out lies
        // beside it and must stay whole. With an empty home nothing is shortened, although each
        // absolute path would begin with the empty home and a slash.
        QCOMPARE(OutputStore::abbreviatedHomePath(home + QStringLiteral("x/out"), home), home + QStringLiteral("x/out"));
        QCOMPARE(OutputStore::abbreviatedHomePath(QStringLiteral("/home/u"), QString()), QStringLiteral("/home/u"));
    }

    void groupingAndNames()
    {
        Fixture f;
        f.store->setAutoDownload(false);
        // Slashes and colons in the account, title or id would create extra folders or invalid
        // names, so each becomes an underscore: "A:B" turns into A_B, and the id "a/b" into a_b.
        // The extension comes from the address, in lower case, so x.MOV gives .mov.
        QJsonObject odd = task(QStringLiteral("a/b"), QStringLiteral("settled"), QStringLiteral("2025-03-01 09:00:00"));
        odd.insert(QStringLiteral("nickname"), QStringLiteral("A:B"));
        odd.insert(QStringLiteral("title"), QStringLiteral("a/b"));
        odd.insert(QStringLiteral("composite_url"), QStringLiteral("https://cdn.example/v/x.MOV"));
        QJsonObject anonymous = task(QStringLiteral("t2"), QStringLiteral("settled"), QStringLiteral("2025-03-01 09:00:00"));
        anonymous.insert(QStringLiteral("nickname"), QString());
        f.backend.tasks = QJsonArray{odd, anonymous};
        cycle(f);
        // Both tasks finish at the same moment, so the items are picked by id and the test doesn't
        // depend on how the tie is sorted.
        const OutputItem &first = f.store->items().at(0).taskId == QLatin1String("t2") ? f.store->items().at(1)
                                                                                        : f.store->items().at(0);
        const OutputItem &second = f.store->items().at(0).taskId == QLatin1String("t2") ? f.store->items().at(0)
                                                                                         : f.store->items().at(1);
        QCOMPARE(f.store->destinationPath(first), f.store->root() + QStringLiteral("/2025-03-01/A_B/a_b-a_b.mov"));
        QCOMPARE(f.store->destinationPath(second),
                 f.store->root() + QStringLiteral("/2025-03-01/未标注账号/title t2-t2.mp4"));
        // Grouping controls the date folder as well as the account folder: without it the file
        // lies directly in the root. With it, a task without a nickname goes into a folder with a
        // fixed name, so the account level is never empty.
        f.store->setGroupByAccount(false);
        QCOMPARE(f.store->destinationPath(second), f.store->root() + QStringLiteral("/title t2-t2.mp4"));
    }

    // Downloading the whole day must take up what is missing and leave the rest: the finished
    // video isn't fetched again, the failed one is, and the one from 2023 isn't touched.
    void packDownloadOfTheDay()
    {
        Fixture f;
        f.store->setAutoDownload(false);
        f.downloader->writeFiles = true;
        f.backend.tasks = QJsonArray{task(QStringLiteral("done")), task(QStringLiteral("failed")),
                                     task(QStringLiteral("old"), QStringLiteral("settled"), QStringLiteral("2023-05-01 10:00:00"))};
        cycle(f);
        f.store->download(QStringLiteral("done"));
        f.store->download(QStringLiteral("failed"));
        Settle::runPending();
        f.downloader->succeed(0);
        f.downloader->fail(1, APIError::http(403));
        Settle::runPending();
        QVERIFY(f.store->downloads().state(QStringLiteral("done"))->isDone());
        QVERIFY(f.store->downloads().state(QStringLiteral("failed"))->isFailed());
        f.store->downloadTodayAll();
        Settle::runPending();
        QVERIFY(f.store->downloads().state(QStringLiteral("done"))->isDone());
        QVERIFY(f.store->downloads().state(QStringLiteral("failed"))->isDownloading());
        QVERIFY(!f.store->downloads().state(QStringLiteral("old")));
        // Two calls were made by hand and one for the failed video. A fourth would mean that the
        // finished or the old one had been started too.
        QCOMPARE(f.downloader->calls.size(), std::size_t(3));
    }

    void copyScript()
    {
        Fixture f;
        // No status is set for this task or for the one without a title, so their reads fail and
        // they have no script. The store then falls back on the title, and only when that is empty
        // too is there nothing to copy.
        QJsonObject titled = task(QStringLiteral("t"));
        titled.insert(QStringLiteral("title"), QStringLiteral("标题😀👍🏽"));
        QJsonObject empty = task(QStringLiteral("e"));
        empty.insert(QStringLiteral("title"), QString());
        f.backend.tasks = QJsonArray{titled, empty, task(QStringLiteral("s"))};
        f.backend.statuses.insert(QStringLiteral("s"), status(3, QStringLiteral("今天 讲三件事")));
        f.store->setAutoDownload(false);
        cycle(f);
        f.store->copyScript(QStringLiteral("s"));
        QCOMPARE(f.clipboard->copies, QStringList{QStringLiteral("今天 讲三件事")});
        // The number counts what a reader sees, blanks included: six characters and one space give
        // 7.
        QCOMPARE(f.store->notice(), std::optional<QString>(QStringLiteral("文案已复制(7 字),粘到剪辑软件里就行")));
        f.store->copyScript(QStringLiteral("t"));
        QCOMPARE(f.clipboard->copies.last(), QStringLiteral("标题😀👍🏽"));
        // Two Chinese characters and two emoji count as 4, although the last emoji is a thumb with
        // a skin tone. QString::size() would give 8, as the emoji take 2 and 4 UTF-16 units.
        QCOMPARE(f.store->notice(), std::optional<QString>(QStringLiteral("文案已复制(4 字),粘到剪辑软件里就行")));
        QVERIFY(!f.store->noticeIsFailure());
        f.store->copyScript(QStringLiteral("e"));
        QCOMPARE(f.store->notice(), std::optional<QString>(QStringLiteral("这条成片没有文案可复制")));
        QVERIFY(f.store->noticeIsFailure());
        f.store->copyScript(QStringLiteral("gone"));
        QCOMPARE(f.store->notice(), std::optional<QString>(QStringLiteral("这条成片刚被刷新掉了,请重新点一次")));
        QVERIFY(f.store->noticeIsFailure());
        // Only the two successful calls reached the clipboard, so a failure leaves what was copied
        // before in place.
        QCOMPARE(f.clipboard->copies.size(), 2);
        // A success after a failure is a success again.
        f.store->copyScript(QStringLiteral("s"));
        QVERIFY(!f.store->noticeIsFailure());
    }

    void reveal()
    {
        Fixture f;
        f.store->setAutoDownload(false);
        // Makes the fake downloader put a real file at the destination, which the later steps
        // need, because the choice between file and folder depends on what is on the disk.
        f.downloader->writeFiles = true;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a"))};
        cycle(f);
        // An id that isn't in the list reveals nothing.
        f.store->showInFinder(QStringLiteral("nothing"));
        QVERIFY(f.revealed.isEmpty());
        // Not downloaded: the planned folder, made first.
        f.store->showInFinder(QStringLiteral("a"));
        const QString folder = f.store->root() + QStringLiteral("/2024-01-01/小王");
        QCOMPARE(f.revealed, QStringList{folder});
        QVERIFY(QFileInfo(folder).isDir());
        // Downloaded: the file itself.
        f.store->download(QStringLiteral("a"));
        Settle::runPending();
        f.downloader->succeed(0);
        Settle::runPending();
        const QString file = f.store->downloads().state(QStringLiteral("a"))->path();
        QVERIFY(QFileInfo(file).isFile());
        f.store->showInFinder(QStringLiteral("a"));
        QCOMPARE(f.revealed.last(), file);
        // The file deleted meanwhile: the folder again.
        QFile::remove(file);
        // The download state alone would still lead to the deleted path. The store has to look for
        // the file at each call and fall back on its folder.
        f.store->showInFinder(QStringLiteral("a"));
        QCOMPARE(f.revealed.last(), folder);
    }

    // With each reveal the store hands over a callback for the case that no program could show the
    // folder. The fixture keeps these callbacks, and the test calls them to play that case.
    void revealThatShowsNothingSaysWhere()
    {
        Fixture f;
        f.store->setAutoDownload(false);
        f.backend.tasks = QJsonArray{task(QStringLiteral("a"))};
        cycle(f);
        f.store->showInFinder(QStringLiteral("a"));
        QCOMPARE(f.revealNotShown.size(), 1);
        // Asking for the folder sets no notice by itself; it comes only with the callback, and
        // then exactly once.
        QCOMPARE(f.store->notice(), std::nullopt);
        QSignalSpy noticed(f.store.get(), &OutputStore::noticeChanged);
        f.revealNotShown.at(0)();
        const QString folder = f.store->root() + QStringLiteral("/2024-01-01/小王");
        QCOMPARE(f.store->notice(), std::optional<QString>(OutputStore::folderNotShownText(folder)));
        QCOMPARE(noticed.size(), 1);
        QVERIFY(f.store->notice()->startsWith(QStringLiteral("没找到能打开文件夹的程序,成片在 ")));
        // Reported as what it is: the folder was not opened.
        QVERIFY(f.store->noticeIsFailure());
        QVERIFY(f.store->notice()->endsWith(QStringLiteral("/2024-01-01/小王")));

        // Under the home folder the path reads from "~".
        QCOMPARE(OutputStore::folderNotShownText(QDir::homePath() + QStringLiteral("/Movies/Quellit")),
                 QStringLiteral("没找到能打开文件夹的程序,成片在 ~/Movies/Quellit"));

        // The store gone before the answer: nothing is touched.
        f.store->showInFinder(QStringLiteral("a"));
        // The callback is copied and called after the store is destroyed. It can therefore not
        // rely on a plain pointer to the store but has to notice that the store is gone.
        const std::function<void()> late = f.revealNotShown.last();
        f.store.reset();
        late();
    }

    // The store is destroyed while its list request is open. When the answer is released, no
    // status read may follow, as the rest of the cycle must have ended with the store.
    void destroyedMidCycle()
    {
        Fixture f;
        f.backend.holdList = true;
        f.store->startPolling();
        QVERIFY(f.api->server.waitForHeld(1));
        f.store.reset();
        Settle::runPending();
        f.api->server.releaseHeld();
        Settle::runPending();
        QCOMPARE(f.count(kStatus), 0);
    }

    // Five tasks need a read, and four are open when the store goes. Releasing them frees their
    // places, yet the fifth must never be asked for, so the count stays at 4.
    void destroyedMidStatusReads()
    {
        Fixture f;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a")), task(QStringLiteral("b")), task(QStringLiteral("c")),
                                     task(QStringLiteral("d")), task(QStringLiteral("e"))};
        f.backend.holdStatus = true;
        f.store->startPolling();
        QVERIFY(f.api->server.waitForHeld(4));
        f.store.reset();
        Settle::runPending();
        f.api->server.releaseHeld();
        Settle::runPending();
        QCOMPARE(f.count(kStatus), 4);
    }

    void destroyedMidDownload()
    {
        Fixture f;
        f.backend.tasks = QJsonArray{task(QStringLiteral("a"))};
        cycle(f);
        // Automatic downloads are on in this test, so the cycle alone has opened one.
        QCOMPARE(f.downloader->openCount(), 1);
        const auto call = f.downloader->calls.at(0);
        f.store.reset();
        // The cancel is checked right after the reset, before any events run: the destructor
        // itself must ask for it. The download counts as closed only once the pending work has
        // settled.
        QVERIFY(call->cancel.isCancelled());
        Settle::runPending();
        QCOMPARE(f.downloader->openCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestOutputStore)
#include "tst_outputstore.moc"
