/*
 * Exercises the preparation of a reference video against a test server and a clock that only moves
 * when told to. A run sends one prepare request, takes the reference id from its answer (9001 for
 * the first, 9002 for the next), then reads that id's status every 2000 ms until it is ready,
 * failed, cancelled or out of polls. The tests load three ready rows, start a run and step it by
 * waiting for its sleep before advancing the clock. Holding requests at the server lets a cancel,
 * a newer start or the store's destruction land while an answer is under way.
 */
#include "LaunchFixture.h"
#include "client/Spawn.h"
#include "support/TestMain.h"

using Row = VideoLaunchStore::Row;

namespace {
// Shown on the row when the poll limit is used up without a final status.
const QString kTimeout = QStringLiteral("参考视频准备超时,请稍后重试");
// Stands in for the reason when a status of 2 comes with a null or empty message.
const QString kFallback = QStringLiteral("链接视频拉取失败(可能已删除或限流)");
} // namespace

class TestLaunchPrepare : public QObject
{
    Q_OBJECT

private:
    // One fixture serves all tests; init and cleanup rebuild it around each test function and data
    // row, so ids start at 9001 again.
    LaunchFixture f;

    // Rows 1 and 2 of account 1 and row 3 of account 2, all ready and included.
    void loadRows()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40)),
                            LaunchBackend::copy(3, 2, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.readyAccount(2);
        f.reload();
        // A failing QVERIFY leaves only this helper, not the test that called it; the test is
        // marked failed but runs on with whatever rows there are.
        QVERIFY(f.row(1).included);
        f.api->server.clear(); // count only what the preparations send
    }

    int statusReads() const { return f.countTo(LaunchBackend::statusPath); }

    // Waits until the preparation sleeps between two status reads: the read
    // answered (its deadline off the clock), the next one waiting on it.
    bool waitForSleep(int reads)
    {
        // All three conditions are needed. The count alone is reached while the answer is still
        // under way, and a request's deadline also sits on the clock, so a pending timer proves a
        // sleep only once no reply is in flight. Advancing the clock earlier could fire the
        // deadline instead of the next poll.
        return QTest::qWaitFor(
            [&] {
                return statusReads() >= reads && Settle::repliesInFlight(*f.api) == 0 && f.api->clock.pendingCount() > 0;
            },
            tessaranTryTimeoutMs);
    }

private Q_SLOTS:
    // Runs before each test function and each of its data rows, as QTestLib does for a slot of
    // this name.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    // Follows one link from start to ready: the changes made before the call returns, then the
    // prepare body, then two status reads with one 2000 ms sleep between them.
    void linkPreparationBodyPollsAndTurnsReady()
    {
        loadRows();
        // A stale text, put there to see that a new start clears it.
        f.store->setErrorMsg(QStringLiteral("旧的"));
        const Row other = f.row(2);
        f.store->prepareFromLink(1, QStringLiteral("  https://v.douyin.com/abc/ \n"));
        // No event loop has run since the call, so these checks hold only if the store marks the
        // row, drops its tick, clears the text and registers the run synchronously.
        QCOMPARE(f.row(1).refState, RefState::preparing());
        QVERIFY(!f.row(1).included);
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        QCOMPARE(f.store->preparingCopyIds(), QList<quint64>{1});
        // The counter is kept per copy and begins at 0, so the first start gives 1.
        QCOMPARE(f.store->prepareGeneration().value(1), 1);

        QVERIFY(waitForSleep(1));
        // The link goes out trimmed: the leading spaces, trailing space and newline are gone.
        QCOMPARE(f.bodiesTo(LaunchBackend::preparePath).value(0),
                 (QJsonObject{{"tpa_id", 1}, {"source_type", "link"}, {"share_link", "https://v.douyin.com/abc/"}}));
        // The prepare answer changes only the reference, to 9001; digital human 11, face 21 and
        // voice 32 stay as the account had them.
        QCOMPARE(f.row(1).prefs, (GenPrefs{11, 21, 32, QStringLiteral("video"), 9001, 0, QString()}));
        QCOMPARE(f.row(1).refState, RefState::preparing());
        QCOMPARE(LaunchBackend::queryInt(f.api->server.requestsTo(LaunchBackend::statusPath).value(0), "id"), 9001);

        // Status 1 means ready. It is set during the sleep, so the second read, 2000 ms later, is
        // the first to see it.
        f.backend.refStatus.insert(9001, {1, QString()});
        f.api->clock.advance(2000);
        QTRY_COMPARE(f.row(1).refState, RefState::ready(QStringLiteral("参考视频")));
        QVERIFY(!f.row(1).included); // included again by hand
        QCOMPARE(statusReads(), 2);
        // Row 2 belongs to the same account, yet a preparation concerns its own row alone.
        QCOMPARE(f.row(2), other);
        QTRY_VERIFY(f.store->preparingCopyIds().isEmpty());
        // Nothing was saved to the account's preferences.
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::prefsPath))
            QCOMPARE(request.method, QByteArray("GET"));
    }

    // The same run started from a bench video. Row 3 belongs to account 2, hence tpa_id 2; the id
    // is trimmed while the title keeps its spaces, and a null cover is sent as an empty string.
    void benchPreparationBody()
    {
        loadRows();
        // Ready before the start, so the first read ends the run. That read comes before any
        // sleep, which is why the clock is never advanced here.
        f.backend.refStatus.insert(9001, {1, QString()});
        f.store->prepareFromBench(3, QStringLiteral(" 7301 "), QStringLiteral(" 标题 "), QString());
        QTRY_COMPARE(f.row(3).refState, RefState::ready(QStringLiteral("参考视频")));
        QCOMPARE(f.bodiesTo(LaunchBackend::preparePath).value(0),
                 (QJsonObject{{"tpa_id", 2}, {"source_type", "bench"}, {"aweme_id", "7301"}, {"title", " 标题 "}, {"cover_url", ""}}));
    }

    // Pins the default limit: 60 reads, each followed by a 2000 ms sleep, so the timeout shows
    // after 120000 ms on the test clock.
    void sixtyPollsThenTheTimeout()
    {
        loadRows();
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
        for (int read = 1; read <= 60; ++read) {
            QVERIFY2(waitForSleep(read), qPrintable(QStringLiteral("read %1").arg(read)));
            QCOMPARE(f.row(1).refState, RefState::preparing());
            // The sleep after read 60 also has to pass: the row is still preparing before this
            // last advance and fails only after it, with no read 61.
            f.api->clock.advance(2000);
        }
        QTRY_COMPARE(f.row(1).refState, RefState::failed(kTimeout));
        f.quiet();
        QCOMPARE(statusReads(), 60);
        QVERIFY(f.store->preparingCopyIds().isEmpty());
    }

    // A limit of 0 still sends the prepare request and points the row at 9001, but the run then
    // fails without a status read or a sleep.
    void pollLimitZeroTimesOutAtOnce()
    {
        loadRows();
        {
            // tuning is a local copy; the change counts only once it is handed back through
            // setTuning.
            VideoLaunchStore::Tuning tuning = f.store->tuning();
            tuning.pollLimit = 0;
            f.store->setTuning(tuning);
        }
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
        QTRY_COMPARE(f.row(1).refState, RefState::failed(kTimeout));
        QCOMPARE(f.row(1).prefs.refAssetId, quint64(9001));
        QCOMPARE(statusReads(), 0);
    }

    void statusTwoTexts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QString() << kFallback;
        QTest::newRow("empty") << QStringLiteral("") << kFallback;
        // Only a null or empty message is replaced. Spaces count as a message and are shown
        // untrimmed.
        QTest::newRow("spaces stay") << QStringLiteral("   ") << QStringLiteral("   ");
        QTest::newRow("message") << QStringLiteral("视频已删除") << QStringLiteral("视频已删除");
    }

    // A status of 2 ends the run on the first read. The reason goes to the row, the row keeps the
    // failed reference 9001, and the store-wide error text stays unset.
    void statusTwoTexts()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        loadRows();
        f.backend.refStatus.insert(9001, {2, message});
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
        QTRY_COMPARE(f.row(1).refState, RefState::failed(expected));
        QCOMPARE(f.row(1).prefs.refAssetId, quint64(9001));
        QCOMPARE(f.store->errorMsg(), std::nullopt);
    }

    // Crosses the two requests of a run with the two ways they fail: a business error shows the
    // back-end's own message, an HTTP error a general network text.
    void failedRequests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("business");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prepare, business") << LaunchBackend::preparePath << true << QStringLiteral("链接无法解析");
        QTest::newRow("prepare, HTTP") << LaunchBackend::preparePath << false << QStringLiteral("网络异常,请重试");
        QTest::newRow("status, business") << LaunchBackend::statusPath << true << QStringLiteral("链接无法解析");
        QTest::newRow("status, HTTP") << LaunchBackend::statusPath << false << QStringLiteral("网络异常,请重试");
    }

    void failedRequests()
    {
        QFETCH(QString, path);
        QFETCH(bool, business);
        QFETCH(QString, expected);
        loadRows();
        // Queued for one request only. A retry would get the back-end's normal answer, so it would
        // show up as a changed row or a higher read count.
        f.api->server.enqueue(path, business ? LaunchBackend::fail(3100, QStringLiteral("链接无法解析"))
                                             : TestServer::Response::make(503));
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
        QTRY_COMPARE(f.row(1).refState, RefState::failed(expected));
        f.quiet();
        // 10000 ms is five poll intervals, enough for a run still alive to read again.
        f.api->clock.advance(10000);
        f.quiet();
        QCOMPARE(statusReads(), path == LaunchBackend::statusPath ? 1 : 0); // not retried
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        QTRY_VERIFY(f.store->preparingCopyIds().isEmpty());
    }

    // Cancelling ends the runs of both accounts at once, turns their rows to missing and leaves
    // them unticked.
    void cancelStopsPollingAndMarksMissing()
    {
        loadRows();
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
        f.store->prepareFromBench(3, QStringLiteral("7301"), QString(), QString());
        // Two runs are polling, so two reads means one for each.
        QVERIFY(waitForSleep(2));
        const int generation = f.store->prepareGeneration().value(1);
        f.store->cancelPreparations();
        QCOMPARE(f.row(1).refState, RefState::missing());
        QCOMPARE(f.row(3).refState, RefState::missing());
        QVERIFY(!f.row(1).included);
        QVERIFY(f.store->preparingCopyIds().isEmpty());
        // Unlike a start, a cancel leaves the generation as it was.
        QCOMPARE(f.store->prepareGeneration().value(1), generation);
        // The sleeps woke at once and nothing was read again.
        f.quiet();
        QCOMPARE(f.api->clock.pendingCount(), 0);
        // A run that had survived would now find 9001 ready and turn the row, so the unchanged
        // state below shows that polling ended.
        f.backend.refStatus.insert(9001, {1, QString()});
        f.api->clock.advance(10000);
        f.quiet();
        QCOMPARE(statusReads(), 2);
        QCOMPARE(f.row(1).refState, RefState::missing());
        QCOMPARE(f.store->errorMsg(), std::nullopt);

        // Nothing registered: nothing changes.
        const QList<Row> rows = f.store->rows();
        f.store->cancelPreparations();
        QCOMPARE(f.store->rows(), rows);
    }

    void cancelledAnswerUnderWayWritesNothing_data()
    {
        QTest::addColumn<QString>("heldPath");
        QTest::addColumn<bool>("answerFails");
        QTest::newRow("prepare answer") << LaunchBackend::preparePath << false;
        QTest::newRow("ready status answer") << LaunchBackend::statusPath << false;
        QTest::newRow("failing status answer") << LaunchBackend::statusPath << true;
    }

    // Cancels while the server still holds an answer, then lets it go. A late answer, good or bad,
    // must not move the row away from missing.
    void cancelledAnswerUnderWayWritesNothing()
    {
        QFETCH(QString, heldPath);
        QFETCH(bool, answerFails);
        loadRows();
        const GenPrefs saved = f.row(1).prefs;
        f.backend.holdPaths.insert(heldPath);
        f.backend.refStatus.insert(9001, {answerFails ? 2 : 1, QString()});
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
        QVERIFY(f.api->server.waitForHeld(1));
        f.store->cancelPreparations();
        QCOMPARE(f.row(1).refState, RefState::missing());
        f.api->server.releaseHeld();
        f.quiet();
        QCOMPARE(f.row(1).refState, RefState::missing());
        // Compared only when the prepare answer was held. In the status cases that answer had
        // already arrived and pointed the row at 9001.
        if (heldPath == LaunchBackend::preparePath)
            QCOMPARE(f.row(1).prefs, saved); // never pointed at the new reference
        QCOMPARE(statusReads(), heldPath == LaunchBackend::statusPath ? 1 : 0);
    }

    // Starts a second link while the first prepare request is held. The newer run takes over the
    // row, and the dropped one must neither point it at 9001 nor begin polling.
    void twoStartsOnOneRow()
    {
        loadRows();
        const int before = f.store->prepareGeneration().value(1);
        f.backend.holdPaths.insert(LaunchBackend::preparePath);
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/first/"));
        QVERIFY(f.api->server.waitForHeld(1));
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/second/"));
        // Both starts count, so the generation rises by 2, while the copy is registered only once.
        QCOMPARE(f.store->prepareGeneration().value(1), before + 2);
        QCOMPARE(f.store->preparingCopyIds(), QList<quint64>{1});
        // The first request was aborted; the second is held.
        QTRY_COMPARE(f.countTo(LaunchBackend::preparePath), 2);
        // Lifted before the release, or later prepare requests would be held again.
        f.backend.holdPaths.clear();
        f.backend.refStatus.insert(9002, {1, QString()}); // the second reference
        // The first answer (reference 9001, aborted or late) is dropped.
        f.api->server.releaseHeld();
        QTRY_COMPARE(f.row(1).refState, RefState::ready(QStringLiteral("参考视频")));
        QCOMPARE(f.row(1).prefs.refAssetId, quint64(9002));
        QTRY_VERIFY(f.store->preparingCopyIds().isEmpty());
        f.quiet();
        // Each status read must name 9002; one for 9001 would mean the replaced run went on.
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::statusPath))
            QCOMPARE(LaunchBackend::queryInt(request, "id"), 9002);
        QCOMPARE(f.row(1).prefs.refAssetId, quint64(9002));
    }

    // Here the replaced run is already past its prepare request, and the newer one ends first with
    // a failure.
    void replacedPreparationNeverOverwritesTheNewerOne()
    {
        loadRows();
        // The first preparation is polling when the second starts; the
        // second fails at once; the first's later answer must not win.
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/first/"));
        QVERIFY(waitForSleep(1));
        // Set after the first read was answered, so the read held is the second one, whose answer
        // would say ready.
        f.backend.holdPaths.insert(LaunchBackend::statusPath);
        f.backend.refStatus.insert(9001, {1, QString()});
        f.api->clock.advance(2000);
        QVERIFY(f.api->server.waitForHeld(1)); // the first's second read is under way
        f.api->server.enqueue(LaunchBackend::preparePath, LaunchBackend::fail(3100, QStringLiteral("第二条不行")));
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/second/"));
        QTRY_COMPARE(f.row(1).refState, RefState::failed(QStringLiteral("第二条不行")));
        f.api->server.releaseHeld();
        f.quiet();
        QCOMPARE(f.row(1).refState, RefState::failed(QStringLiteral("第二条不行")));
    }

    // Reloads while a run sleeps. The account's saved reference is still 701, which row 2 shows
    // again, but row 1 must keep 9001 and its preparing state until the run ends.
    void readyAfterAReloadPointsTheRowAtItsReference()
    {
        loadRows();
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
        QVERIFY(waitForSleep(1));
        f.reload(); // the running preparation keeps the row
        QCOMPARE(f.row(1).prefs.refAssetId, quint64(9001));
        QCOMPARE(f.row(1).refState, RefState::preparing());
        QVERIFY(!f.row(1).included);
        QCOMPARE(f.row(2).refState, RefState::ready(QStringLiteral("参考视频 · 开箱")));
        f.backend.refStatus.insert(9001, {1, QString()});
        f.api->clock.advance(2000);
        QTRY_COMPARE(f.row(1).refState, RefState::ready(QStringLiteral("参考视频")));
        QCOMPARE(f.row(1).prefs, (GenPrefs{11, 21, 32, QStringLiteral("video"), 9001, 0, QString()}));
        QCOMPARE(f.row(2).prefs.refAssetId, quint64(701));
    }

    // Covers both entry points, each with and without a run that the blank input should stop.
    void blankInputs_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("running");
        QTest::newRow("blank link, nothing running") << true << false;
        QTest::newRow("blank link stops a running preparation") << true << true;
        QTest::newRow("blank aweme id, nothing running") << false << false;
        QTest::newRow("blank aweme id stops a running preparation") << false << true;
    }

    // A blank link or id starts nothing, yet it counts as a new start: it raises the generation
    // and ends a running preparation.
    void blankInputs()
    {
        QFETCH(bool, link);
        QFETCH(bool, running);
        loadRows();
        if (running) {
            f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
            QVERIFY(waitForSleep(1));
        }
        const int generation = f.store->prepareGeneration().value(1);
        const Row before = f.row(1);
        if (link)
            f.store->prepareFromLink(1, QStringLiteral(" \n\t"));
        else
            f.store->prepareFromBench(1, QStringLiteral("  "), QStringLiteral("t"), QString());
        QCOMPARE(f.store->prepareGeneration().value(1), generation + 1);
        // Only the blank link asks the user for input; the blank id leaves the text unset.
        QCOMPARE(f.store->errorMsg(),
                 link ? std::optional<QString>(QStringLiteral("请先贴一条参考视频链接")) : std::optional<QString>());
        // A stopped run leaves the row missing with no sleep behind. With nothing running the row
        // stays exactly as it was, still ready and ticked.
        if (running) {
            QCOMPARE(f.row(1).refState, RefState::missing());
            QVERIFY(f.store->preparingCopyIds().isEmpty());
            f.quiet();
            QCOMPARE(f.api->clock.pendingCount(), 0);
        } else {
            QCOMPARE(f.row(1), before);
        }
        // The one request comes from the run started above, not from the blank input.
        QCOMPARE(f.countTo(LaunchBackend::preparePath), running ? 1 : 0);
    }

    // For an id that is not a row, not even a generation entry is made.
    void unknownRowDoesNothing()
    {
        loadRows();
        f.store->prepareFromLink(99, QStringLiteral("https://v.douyin.com/x/"));
        QVERIFY(f.store->prepareGeneration().isEmpty());
        QVERIFY(f.store->preparingCopyIds().isEmpty());
    }

    // A row that is ready may keep its tick; any move to failed or missing takes it away, so a row
    // without a reference cannot stay chosen.
    void setRefStateExcludesUnlessReady()
    {
        loadRows();
        f.store->setRefState(1, RefState::ready(QStringLiteral("x")));
        QVERIFY(f.row(1).included);
        f.store->setRefState(1, RefState::failed(QStringLiteral("坏了")));
        QVERIFY(!f.row(1).included);
        QCOMPARE(f.store->failedRefRows().size(), 1);
        f.store->setRefState(1, RefState::missing());
        // Row 1 alone is counted; the other two rows are still ready.
        QCOMPARE(f.store->missingRefCount(), 1);
    }

    void storeDestroyedMidPreparation_data()
    {
        QTest::addColumn<bool>("whileSleeping");
        QTest::newRow("request in flight") << false;
        QTest::newRow("sleeping between reads") << true;
    }

    // Destroys the store with two runs open, either both waiting for a status answer or both
    // asleep. No coroutine may touch the store afterwards or stay alive.
    void storeDestroyedMidPreparation()
    {
        QFETCH(bool, whileSleeping);
        loadRows();
        if (!whileSleeping)
            f.backend.holdPaths.insert(LaunchBackend::statusPath);
        f.store->prepareFromLink(1, QStringLiteral("https://v.douyin.com/x/"));
        f.store->prepareFromLink(2, QStringLiteral("https://v.douyin.com/y/"));
        if (whileSleeping)
            QVERIFY(waitForSleep(2));
        else
            QVERIFY(f.api->server.waitForHeld(2));
        f.store.reset();
        f.quiet();
        f.api->server.releaseHeld();
        // Longer than the 2000 ms sleep, so a timer left behind would fire here.
        f.api->clock.advance(5000);
        f.quiet();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
TESSARAN_TEST_MAIN(TestLaunchPrepare)
#include "tst_launchprepare.moc"
