/*
 * Covers how a reload turns the copy history into rows, fills in each account's digital human,
 * voice and reference, and merges that with what the user has done. The history is read in windows
 * of six pages; rows are published first, and their materials follow for at most four accounts at
 * a time. Choices show on the rows while their saves still run, so many tests hold a request,
 * reload or choose again, and then release it. A hold has to be set before the request goes out
 * and lifted before the release, or the requests that follow are held too.
 */
#include "LaunchFixture.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QPointer>
#include <QSignalSpy>

using Row = VideoLaunchStore::Row;

// The data tables below have columns of these two types, which QTestLib stores by meta type. The
// macro has to stand outside any class or namespace and before the first use.
Q_DECLARE_METATYPE(RefState)
Q_DECLARE_METATYPE(LaunchBackend::HistoryPaging)

class TestLaunchReload : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init and cleanup around each test function and data row, so back-end data and
    // tuning do not carry over.
    LaunchFixture f;

    // applyMaterial's task with a result, so that both choices await alike.
    QCoro::Task<bool> chooseReference(quint64 copyId, quint64 refAssetId)
    {
        // The store may be destroyed while the task waits, so it is held by a QPointer and checked
        // again after the await; a store that is gone counts as a failure.
        const QPointer<VideoLaunchStore> store = f.store.get();
        co_await store->applyMaterial(copyId, QStringLiteral("reference"), refAssetId, 0, QString());
        // applyMaterial returns nothing, so success is read from the error text. This works only
        // if no older text is standing when the choice is made.
        co_return store && !store->errorMsg();
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    // Rows

    void sixFullPagesThenPagesSevenToTwelve_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<QList<int>>("pages");
        // With 2 copies a page, 15 copies fill pages 1 to 6 with 12 of them, so a second window is
        // asked for the other 3. It is asked whole, through page 12, though page 8 is already
        // short.
        QTest::newRow("first window full") << 15 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // 5 copies end on page 3, but the window of six goes out as a whole; being short, it is
        // the last.
        QTest::newRow("page 3 short") << 5 << QList<int>{1, 2, 3, 4, 5, 6};
    }

    // Checks which pages are asked for, and that the copies become rows in history order whatever
    // number of windows they came from.
    void sixFullPagesThenPagesSevenToTwelve()
    {
        QFETCH(int, copies);
        QFETCH(QList<int>, pages);
        for (int i = 1; i <= copies; ++i)
            f.backend.copies.append(LaunchBackend::copy(quint64(i), 1, LaunchFixture::spoken(30)));
        {
            VideoLaunchStore::Tuning tuning = f.store->tuning();
            tuning.historyPageSize = 2;
            f.store->setTuning(tuning);
        }
        f.reload();
        QList<int> asked;
        for (const QJsonObject &body : f.bodiesTo(LaunchBackend::historyPath)) {
            asked.append(body.value("index").toInt());
            QCOMPARE(body.value("size").toInt(), 2);
            // The history is asked with account 0, not once per account.
            QCOMPARE(body.value("tpa_id").toInt(), 0);
        }
        // Sorted because the order in which a window's requests reach the server is not what is
        // being tested.
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, pages);
        QCOMPARE(f.store->rows().size(), copies);
        for (int i = 0; i < copies; ++i)
            QCOMPARE(f.store->rows().at(i).copyId, quint64(i + 1));
        QVERIFY(!f.store->loading());
    }

    // A history read that ends before the total the back-end announced,
    // whatever ended it, says how many of them it read; the rows are the
    // copies read, each once. A gateway answering page 1 for every index
    // ends the read at the first window instead of at the page cap.
    void historyReadCutShort_data()
    {
        using Paging = LaunchBackend::HistoryPaging;
        QTest::addColumn<Paging>("paging");
        QTest::addColumn<int>("ownSize");
        QTest::addColumn<int>("copies");
        QTest::addColumn<qint64>("announced"); // -1: the number of copies
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("cutTotal"); // -1: not cut
        // 25 copies at 10 a page end on page 3, so the read is whole and no cut is reported.
        QTest::newRow("whole history") << Paging::asked << 0 << 25 << qint64(-1) << 25 << qint64(-1);
        QTest::newRow("page size ignored") << Paging::ignoresSize << 0 << 15 << qint64(-1) << 10 << qint64(15);
        // All six pages bring the same ten copies. Each becomes one row, so 10 of 23 are read.
        QTest::newRow("page 1 for every index") << Paging::repeatsFirst << 0 << 23 << qint64(-1) << 10 << qint64(23);
        // The back-end says 100 but holds 12: the rows are those 12 and the cut is measured
        // against the 100.
        QTest::newRow("more announced than served") << Paging::asked << 0 << 12 << qint64(100) << 12 << qint64(100);
        // Six pages of 5 give 30 of 40. No page reaches the 10 asked for, so the window counts as
        // short and no second one follows.
        QTest::newRow("pages shorter than asked") << Paging::ownSize << 5 << 40 << qint64(-1) << 30 << qint64(40);
    }

    // Runs three reloads on one store: the one under test, one that fails, and a whole one,
    // following the reported cut through them.
    void historyReadCutShort()
    {
        QFETCH(LaunchBackend::HistoryPaging, paging);
        QFETCH(int, ownSize);
        QFETCH(int, copies);
        QFETCH(qint64, announced);
        QFETCH(int, rows);
        QFETCH(qint64, cutTotal);
        for (int i = 1; i <= copies; ++i)
            f.backend.copies.append(LaunchBackend::copy(quint64(i), 1, LaunchFixture::spoken(30)));
        f.backend.historyPaging = paging;
        f.backend.historyOwnSize = ownSize;
        // For -1 the field is left unset, and the total announced is the number of copies.
        if (announced >= 0)
            f.backend.historyCount = announced;
        VideoLaunchStore::Tuning tuning = f.store->tuning();
        tuning.historyPageSize = 10;
        f.store->setTuning(tuning);
        // Connected before the first reload, because the test counts changes of the cut: none for
        // a whole read, one when it appears, a second when it goes away.
        QSignalSpy cutChanged(f.store.get(), &VideoLaunchStore::historyCutChanged);
        f.reload();

        QCOMPARE(f.store->rows().size(), rows);
        for (int i = 0; i < rows; ++i)
            QCOMPARE(f.store->rows().at(i).copyId, quint64(i + 1));
        // One window of six pages, whatever the back-end does.
        QCOMPARE(f.countTo(LaunchBackend::historyPath), 6);
        if (cutTotal < 0) {
            QVERIFY(!f.store->historyCut());
            QCOMPARE(cutChanged.size(), 0);
            return;
        }
        // Holds the number of rows read, then the total announced, for example 30 and 40.
        QCOMPARE(f.store->historyCut(), (std::optional<VideoLaunchStore::HistoryCut>(
                                            VideoLaunchStore::HistoryCut{qint64(rows), cutTotal})));
        QCOMPARE(cutChanged.size(), 1);

        // A failed read keeps the rows, and what they cover.
        f.api->server.enqueue(LaunchBackend::historyPath, TestServer::Response::make(500));
        f.reload();
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(QStringLiteral("文案历史拉取失败")));
        QCOMPARE(f.store->rows().size(), rows);
        QVERIFY(f.store->historyCut());

        // A whole read again: no cut.
        f.backend.historyPaging = LaunchBackend::HistoryPaging::asked;
        f.backend.historyCount.reset();
        f.reload();
        QCOMPARE(f.store->rows().size(), copies);
        QVERIFY(!f.store->historyCut());
        // The count is 2, not 3 or 4: the failed reload in the middle reported no change of the
        // cut.
        QCOMPARE(cutChanged.size(), 2);
    }

    // Shows which copies become rows and how a row is measured. A copy needs a confirmation that
    // is not empty and must not be used by a task, so of the seven copies only 1, 5, 6 and 7
    // remain.
    void rowsFromConfirmedUnusedCopies()
    {
        f.backend.copies = {
            LaunchBackend::copy(1, 1, QStringLiteral("（笑）") + LaunchFixture::spoken(29)),
            LaunchBackend::copy(2, 2, LaunchFixture::spoken(8), QString()),           // not confirmed
            LaunchBackend::copy(3, 2, LaunchFixture::spoken(8), QStringLiteral("")), // confirmed at ""
            LaunchBackend::copy(4, 2, LaunchFixture::spoken(8), QStringLiteral("2024-05-01"), 88), // used
            LaunchBackend::copy(5, 3, LaunchFixture::spoken(7)),
            LaunchBackend::copy(6, 4, LaunchFixture::spoken(200)),
        };
        // Text made of punctuation alone measures 0 characters, 0 charge. Without title and
        // nickname, the row gets an empty title and a name built from the account id.
        QJsonObject untitled = LaunchBackend::copy(7, 4, QStringLiteral("，。"));
        untitled.remove("title");
        untitled.remove("nickname");
        f.backend.copies.append(untitled);
        f.backend.readyAccount(1);
        f.backend.readyAccount(4);

        // The roster names accounts 1 and 3 only. Its nickname wins when there is one; account 3
        // has an empty one, so the nickname in the history is used.
        f.reload({LaunchFixture::account(1, QStringLiteral("花花")), LaunchFixture::account(3, QString())});
        // Bound by reference on purpose: after the second reload the same name has to show the
        // store's current list.
        const QList<Row> &rows = f.store->rows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).copyId, quint64(1));
        QCOMPARE(rows.at(0).accountName, QStringLiteral("花花"));
        QCOMPARE(rows.at(0).title, QStringLiteral("标题1"));
        QCOMPARE(rows.at(0).chars, 29);
        // The lengths checked here fit 7 characters a second, rounded up: 29 give 5 s, 200 give 29
        // s, 7 give 1 s. The charge fits 10 a second, so 5 s cost 50 and 29 s cost 290.
        QCOMPARE(rows.at(0).seconds, 5);
        QCOMPARE(rows.at(0).segments, 1);
        QCOMPARE(rows.at(0).preCharge, 50);
        // 5 s is just long enough, and account 1 has its materials, so the row comes ticked
        // without the user doing anything.
        QVERIFY(rows.at(0).isEligible());
        QVERIFY(rows.at(0).included);
        QCOMPARE(rows.at(1).copyId, quint64(5));
        QCOMPARE(rows.at(1).accountName, QStringLiteral("历史3")); // empty roster nickname
        QCOMPARE(rows.at(1).seconds, 1);
        QVERIFY(!rows.at(1).included);
        QCOMPARE(rows.at(2).copyId, quint64(6));
        QCOMPARE(rows.at(2).seconds, 29);
        QCOMPARE(rows.at(2).segments, 3);
        QCOMPARE(rows.at(2).preCharge, 290);
        QCOMPARE(rows.at(3).copyId, quint64(7));
        QCOMPARE(rows.at(3).title, QString());
        QCOMPARE(rows.at(3).accountName, QStringLiteral("账号 4"));
        QCOMPARE(rows.at(3).chars, 0);
        QCOMPARE(rows.at(3).preCharge, 0);
        QVERIFY(!rows.at(3).included); // too short, though its materials are ready
        QCOMPARE(f.store->balance(), qint64(10000));

        // Read again with copy 6 edited: its row is measured anew, the
        // others keep their lengths.
        f.backend.copies[5] = LaunchBackend::copy(6, 4, LaunchFixture::spoken(40));
        f.reload({LaunchFixture::account(1, QStringLiteral("花花")), LaunchFixture::account(3, QString())});
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).chars, 29);
        QCOMPARE(rows.at(0).preCharge, 50);
        QCOMPARE(rows.at(2).copyId, quint64(6));
        QCOMPARE(rows.at(2).chars, 40);
        QCOMPARE(rows.at(2).seconds, 6);
        QCOMPARE(rows.at(2).segments, 1);
        QCOMPARE(rows.at(2).preCharge, 60);
    }

    // Starts from one eligible case; each later row breaks one of the three conditions: a ready
    // reference, at least 5 s, a digital human other than 0.
    void eligibility_data()
    {
        QTest::addColumn<RefState>("refState");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<quint64>("avatarId");
        QTest::addColumn<bool>("eligible");
        QTest::newRow("ready, 5 s, digital human") << RefState::ready(QStringLiteral("参考视频")) << 5 << quint64(3) << true;
        QTest::newRow("4 s") << RefState::ready(QStringLiteral("参考视频")) << 4 << quint64(3) << false;
        QTest::newRow("no digital human") << RefState::ready(QString()) << 30 << quint64(0) << false;
        QTest::newRow("preparing") << RefState::preparing() << 30 << quint64(3) << false;
        QTest::newRow("failed") << RefState::failed(QStringLiteral("x")) << 30 << quint64(3) << false;
        QTest::newRow("missing") << RefState::missing() << 30 << quint64(3) << false;
    }

    // Works on a bare Row with just these three fields set, so the outcome rests on nothing in the
    // store.
    void eligibility()
    {
        QFETCH(RefState, refState);
        QFETCH(int, seconds);
        QFETCH(quint64, avatarId);
        QFETCH(bool, eligible);
        Row row;
        row.refState = refState;
        row.seconds = seconds;
        row.prefs.avatarId = avatarId;
        QCOMPARE(row.isEligible(), eligible);
    }

    // A failed history read must not empty the tab: the rows stay exactly as they were, loading
    // ends and the error text is set.
    void historyFailureKeepsRowsAndShowsText()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.reload();
        const QList<Row> before = f.store->rows();
        QCOMPARE(before.size(), 1);
        // The queued answer is used up by this reload, so the next one succeeds and clears the
        // text.
        f.api->server.enqueue(LaunchBackend::historyPath, TestServer::Response::make(500));
        f.reload();
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(QStringLiteral("文案历史拉取失败")));
        QCOMPARE(f.store->rows(), before);
        QVERIFY(!f.store->loading());
        // The next good reload clears the text.
        f.reload();
        QCOMPARE(f.store->errorMsg(), std::nullopt);
    }

    // An unknown balance is shown as -1, apart from a real 0, and does not stop the rows from
    // loading.
    void balanceFailureGivesMinusOneAndGoesOn()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40))};
        f.api->server.enqueue(LaunchBackend::balancePath, TestServer::Response::make(502));
        f.reload();
        QCOMPARE(f.store->balance(), qint64(-1));
        QCOMPARE(f.store->rows().size(), 1);
    }

    // The only copy already belongs to task 5, so no row results. With no account to fill in, the
    // digital humans, preferences and details are not asked for.
    void emptyHistorySendsNoMaterialRequests()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40), QStringLiteral("x"), 5)};
        f.reload();
        QVERIFY(f.store->rows().isEmpty());
        QVERIFY(!f.store->loading());
        QCOMPARE(f.countTo(LaunchBackend::avatarListPath), 0);
        QCOMPARE(f.countTo(LaunchBackend::prefsPath), 0);
        QCOMPARE(f.countTo(LaunchBackend::avatarDetailPath), 0);
    }

    // Leaves rows 1 to 4 in different states (unticked, short of tokens, done, not eligible) and
    // checks what each looks like after a reload.
    void submitStatesAndUntickingAreCarried()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40)),
                            LaunchBackend::copy(3, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(4, 2, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.createAnswer = [](const QJsonObject &body) -> std::optional<TestServer::Response> {
            // Copy 2 is answered with a shortage of 30; for the others the empty optional leaves
            // the answer to the back-end's default.
            if (body.value("oral_text_id").toInt() == 2)
                return TestServer::envelope(QJsonObject{{"insufficient", true}, {"shortage_tokens", 30}});
            return std::nullopt;
        };
        f.reload();
        QVERIFY(!f.row(4).included); // account 2 has no materials yet
        // Row 1 is now unticked by the user, while row 4 is unticked only because its account has
        // no materials. The reload has to tell the two apart.
        f.store->toggleIncluded(1);
        QVERIFY(!f.row(1).included);
        f.store->toggleIncluded(4); // not eligible: no effect
        QVERIFY(!f.row(4).included);
        // Sends copies 2 and 3, the only rows still ticked.
        await(f.store->submit());
        QVERIFY(f.row(2).submit.isInsufficient());
        QVERIFY(f.row(3).submit.isDone());

        f.backend.readyAccount(2);
        // The history lists copy 3 as used by its task: no row.
        f.backend.copies[2] = LaunchBackend::copy(3, 1, LaunchFixture::spoken(40), QStringLiteral("2024-05-01 10:00:00"), 500);
        f.reload();
        QVERIFY(!f.row(1).included);
        QVERIFY(f.row(1).submit.isIdle());
        // The insufficient state with its 30 outlives the reload, and the row stays ticked so it
        // can be sent again.
        QCOMPARE(f.row(2).submit, VideoLaunchStore::SubmitState::insufficient(30));
        QVERIFY(f.row(2).included);
        QVERIFY(!f.store->rowIndex(3));
        QVERIFY(f.row(4).included); // eligible now, never unticked by the user
    }

    // Submit, the task fails, the back-end lists the copy as unused again:
    // the row is no longer "done" and can be ticked and submitted again.
    void doneRowListedUnusedAgainGoesAgain_data()
    {
        QTest::addColumn<bool>("reloadedBetween");
        QTest::newRow("straight back") << false;
        QTest::newRow("after a reload that showed it used") << true;
    }

    void doneRowListedUnusedAgainGoesAgain()
    {
        QFETCH(bool, reloadedBetween);
        // The two texts differ in length, 40 and 41 characters, so that the text handed to
        // focusCopy fits copy 1 only.
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(41))};
        f.backend.readyAccount(1);
        f.reload();
        // Unticked so that only copy 1 is sent, and to see below that this choice survives the
        // reloads.
        f.store->toggleIncluded(2);
        await(f.store->submit());
        QCOMPARE(f.row(1).submit, VideoLaunchStore::SubmitState::done(QStringLiteral("500")));
        // In this case the row disappears in between. In the other one it is still there as done
        // when the copy comes back, and the reload has to reset it.
        if (reloadedBetween) {
            f.backend.copies[0] = LaunchBackend::copy(1, 1, LaunchFixture::spoken(40), QStringLiteral("2024-05-01 10:00:00"), 500);
            f.reload();
            QVERIFY(!f.store->rowIndex(1));
            f.backend.copies[0] = LaunchBackend::copy(1, 1, LaunchFixture::spoken(40));
        }
        // The relaunch hands the copy back, then the tab reloads.
        f.store->focusCopy(f.backend.copies[0].value("text").toString(), 1);
        f.reload();
        QCOMPARE(f.store->highlightCopyId(), std::optional<quint64>(1));
        // The history lists the copy as unused, which overrides the done state the store
        // remembered: the row is idle and ticked again.
        QVERIFY(f.row(1).submit.isIdle());
        QVERIFY(f.row(1).included);
        QVERIFY(!f.row(2).included);
        // Unticking and ticking again shows that the row answers to the user, which a row left in
        // the done state might not.
        f.store->toggleIncluded(1);
        QVERIFY(!f.row(1).included);
        f.store->toggleIncluded(1);
        const int creates = f.countTo(LaunchBackend::createPath);
        await(f.store->submit());
        QCOMPARE(f.countTo(LaunchBackend::createPath), creates + 1);
        // A new task with its own id, 501, rather than the remembered 500.
        QCOMPARE(f.row(1).submit, VideoLaunchStore::SubmitState::done(QStringLiteral("501")));
    }

    // A relaunch whose copy is not a row yet keeps its mark for the reload
    // that brings the copy back.
    void relaunchFocusWaitsForTheCopy_data()
    {
        QTest::addColumn<quint64>("copyId");
        QTest::newRow("by id") << quint64(1);
        // An id of 0 means that the caller knows only the text.
        QTest::newRow("by text") << quint64(0);
    }

    // The focus call comes while copy 1 still counts as used and has no row. The mark has to last
    // until the reload that lists it as unused.
    void relaunchFocusWaitsForTheCopy()
    {
        QFETCH(quint64, copyId);
        const QString text = QStringLiteral("重新发起的这条文案");
        f.backend.copies = {LaunchBackend::copy(1, 1, text, QStringLiteral("2024-05-01 10:00:00"), 500),
                            LaunchBackend::copy(2, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.reload();
        QCOMPARE(f.store->rows().size(), 1);
        f.store->focusCopy(text, copyId);
        // With an id the mark is set even without a row; with text alone there is no id to mark
        // before the row exists.
        if (copyId != 0)
            QCOMPARE(f.store->highlightCopyId(), std::optional<quint64>(copyId)); // the banner shows
        f.backend.copies[0] = LaunchBackend::copy(1, 1, text);
        f.reload();
        QCOMPARE(f.store->highlightCopyId(), std::optional<quint64>(1));
        QCOMPARE(f.store->pendingHighlightText(), std::nullopt);
    }

    // A row whose create request is under way must survive a reload that no longer lists its copy,
    // since the answer still has to be written to it.
    void rowsBeingSubmittedAreKept()
    {
        for (quint64 id = 1; id <= 4; ++id)
            f.backend.copies.append(LaunchBackend::copy(id, 1, LaunchFixture::spoken(40)));
        f.backend.readyAccount(1);
        f.reload();
        f.store->toggleIncluded(1);
        f.store->toggleIncluded(2);
        f.store->toggleIncluded(4); // only copy 3 is submitted
        f.backend.holdPaths.insert(LaunchBackend::createPath);
        bool done = false;
        // The captures live in the lambda object, not in the coroutine, so body has to outlive the
        // task it starts.
        auto body = [&]() -> QCoro::Task<void> {
            co_await f.store->submit();
            done = true;
        };
        auto submitting = body();
        QVERIFY(f.api->server.waitForHeld(1));
        QVERIFY(f.row(3).submit.isSubmitting());
        // The history drops copies 2 and 3 meanwhile.
        f.backend.copies.removeAt(2);
        f.backend.copies.removeAt(1);
        f.reload();
        QList<quint64> ids;
        for (const Row &row : f.store->rows())
            ids.append(row.copyId);
        // Copy 2 is gone, as nothing was being sent for it. Copy 3 is kept and moved behind the
        // rows that the history still lists.
        QCOMPARE(ids, (QList<quint64>{1, 4, 3}));
        f.api->server.releaseHeld();
        QTRY_VERIFY(done);
        QVERIFY(f.row(3).submit.isDone());
    }

    // Holds the first reload at its balance read and asks for a second. The second ends without a
    // request of its own and without ending the first.
    void secondReloadIsIgnored()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40))};
        f.backend.holdPaths.insert(LaunchBackend::balancePath);
        bool first = false;
        auto body = [&]() -> QCoro::Task<void> {
            co_await f.store->reload({});
            first = true;
        };
        auto running = body();
        QVERIFY(f.api->server.waitForHeld(1));
        QVERIFY(f.store->loading());
        f.reload(); // returns at once
        QVERIFY(!first);
        QCOMPARE(f.countTo(LaunchBackend::balancePath), 1);
        f.api->server.releaseHeld();
        QTRY_VERIFY(first);
        QCOMPARE(f.countTo(LaunchBackend::balancePath), 1);
        // Six pages make one window, so the history too was read by one reload only.
        QCOMPARE(f.countTo(LaunchBackend::historyPath), 6);
    }

    // Goes through the ways to name a copy: blank text, text before any rows, an id, text with id
    // 0, and an id that is not a row.
    void pendingHighlightWaitsForRows()
    {
        // Copy 2 carries a leading space and a newline. It is still found by the bare text,
        // because both sides are compared trimmed.
        f.backend.copies = {LaunchBackend::copy(1, 1, QStringLiteral("第一条")), LaunchBackend::copy(2, 1, QStringLiteral(" 第二条\n"))};
        // Blank text is no request and leaves nothing pending.
        f.store->highlightByText(QStringLiteral("  "));
        QCOMPARE(f.store->pendingHighlightText(), std::nullopt);
        f.store->focusCopy(QStringLiteral("\n第二条 "), 2); // no rows yet: waits as text
        QCOMPARE(f.store->pendingHighlightText(), std::optional<QString>(QStringLiteral("第二条")));
        f.reload();
        QCOMPARE(f.store->highlightCopyId(), std::optional<quint64>(2));
        QCOMPARE(f.store->pendingHighlightText(), std::nullopt);

        // When the id is among the rows it decides; the text, which fits no row, does not matter.
        f.store->focusCopy(QStringLiteral("whatever"), 1);
        QCOMPARE(f.store->highlightCopyId(), std::optional<quint64>(1));
        f.store->focusCopy(QStringLiteral("第二条"), 0);
        QCOMPARE(f.store->highlightCopyId(), std::optional<quint64>(2));
        // A copy not among the rows: marked by id, waiting for its row.
        f.store->focusCopy(QStringLiteral("没有这条"), 99);
        QCOMPARE(f.store->highlightCopyId(), std::optional<quint64>(99));
    }

    // Materials

    void materialsAreReadFourAccountsAtATime()
    {
        for (quint64 id = 1; id <= 6; ++id) {
            // Each copy has its own account, so the number of accounts being read shows directly
            // in the held preference requests.
            f.backend.copies.append(LaunchBackend::copy(id, id, LaunchFixture::spoken(40)));
            f.backend.readyAccount(id);
        }
        f.backend.holdPaths.insert(LaunchBackend::prefsPath);
        bool done = false;
        auto body = [&]() -> QCoro::Task<void> {
            co_await f.store->reload({});
            done = true;
        };
        auto running = body();
        QVERIFY(f.api->server.waitForHeld(4));
        // Gives a fifth request the chance to arrive before the count is checked again;
        // waitForHeld alone would pass on reaching four.
        f.quiet();
        QCOMPARE(f.api->server.heldCount(), 4);
        auto heldAccounts = [&] {
            QList<int> ids;
            for (const auto &request : f.api->server.heldRequests())
                ids.append(LaunchBackend::queryInt(request, "tpa_id"));
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        QCOMPARE(heldAccounts(), (QList<int>{1, 2, 3, 4}));
        // One account freed lets in exactly one more: 5 takes the place and 6 still waits.
        QVERIFY(f.api->server.releaseHeld(0));
        QVERIFY(f.api->server.waitForHeld(4));
        f.quiet();
        QCOMPARE(f.api->server.heldCount(), 4);
        QVERIFY(heldAccounts().contains(5));
        QVERIFY(!heldAccounts().contains(6));
        // The hold stays on, so requests let in by one release are held again and need another
        // round. The bound of 100 makes a stuck reload fail instead of looping forever.
        for (int round = 0; round < 100 && !done; ++round) {
            f.api->server.releaseHeld();
            f.quiet();
        }
        QVERIFY(done);
        // One read per account and none repeated.
        QCOMPARE(f.countTo(LaunchBackend::prefsPath), 6);
        for (const Row &row : f.store->rows())
            QVERIFY(row.included);
    }

    void defaultAvatarFallback()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 2, LaunchFixture::spoken(40)),
                            LaunchBackend::copy(3, 3, LaunchFixture::spoken(40))};
        // 1: preferences fail, default digital human 5; 2: preferences
        // without a digital human, default 11; 3: both reads fail.
        f.backend.defaultAvatars = {{1, 5}, {2, 11}};
        f.backend.prefs.insert(2, LaunchBackend::genPrefs(0, 21, 31, QStringLiteral("scene"), 0, 55, QStringLiteral("user")));
        f.backend.userScenes = {QJsonObject{{"id", 55}, {"name", QStringLiteral("客厅")}}};
        // The order decides the numbers in the labels: 5 is the first digital human and 11 the
        // second.
        f.backend.avatars = {5, 11};
        f.reload();
        // The default fills in the digital human and nothing else. Without a reference the row is
        // missing one and stays unticked.
        QCOMPARE(f.row(1).prefs, (GenPrefs{5, 0, 0, QString(), 0, 0, QString()}));
        QCOMPARE(f.row(1).refState, RefState::missing());
        QCOMPARE(f.row(1).avatarLabel, QStringLiteral("形象1"));
        QVERIFY(!f.row(1).included);
        // Only the absent digital human is taken from the default; the face and scene from the
        // preferences are kept.
        QCOMPARE(f.row(2).prefs.avatarId, quint64(11));
        QCOMPARE(f.row(2).prefs.faceAssetId, quint64(21));
        QCOMPARE(f.row(2).refState, RefState::ready(QStringLiteral("参考场景 · 客厅")));
        QCOMPARE(f.row(2).avatarLabel, QStringLiteral("形象2")); // no voices: no voice part
        QVERIFY(f.row(2).included);
        QCOMPARE(f.row(3).prefs, GenPrefs());
        QCOMPARE(f.row(3).avatarLabel, QStringLiteral("未设默认"));
        // Account 3 has a single row, so accounts and rows both count 1. Rows 1 and 3 lack a
        // reference, which gives the 2 below.
        QCOMPARE(f.store->noAvatarAccountCount(), 1);
        QCOMPARE(f.store->noAvatarRowCount(), 1);
        QCOMPARE(f.store->missingRefCount(), 2);
    }

    void deriveRefState_data()
    {
        QTest::addColumn<QString>("refMode");
        QTest::addColumn<quint64>("refAssetId");
        QTest::addColumn<quint64>("sceneId");
        QTest::addColumn<int>("status"); // -1: the status read fails
        QTest::addColumn<QString>("message");
        QTest::addColumn<RefState>("expected");
        const QString fallback = QStringLiteral("链接视频拉取失败(可能已删除或限流)");
        QTest::newRow("video 0") << "video" << quint64(0) << quint64(0) << 1 << QString() << RefState::missing();
        QTest::newRow("scene 0") << "scene" << quint64(0) << quint64(0) << 1 << QString() << RefState::missing();
        // A saved mode must be video or scene. The word reference, though used when a choice is
        // made, is not understood in saved preferences, even with a valid id beside it.
        QTest::newRow("saved as reference") << "reference" << quint64(801) << quint64(0) << 1 << QString() << RefState::missing();
        QTest::newRow("ready with title") << "video" << quint64(801) << quint64(0) << 1 << QString()
                                          << RefState::ready(QStringLiteral("参考视频 · 开箱"));
        // The title comes from the account's reference history, which lists 801 but not 802, so
        // 802 gets the plain label.
        QTest::newRow("ready, not in history") << "video" << quint64(802) << quint64(0) << 1 << QString()
                                               << RefState::ready(QStringLiteral("参考视频"));
        QTest::newRow("preparing") << "video" << quint64(801) << quint64(0) << 0 << QString() << RefState::preparing();
        QTest::newRow("failed without message") << "video" << quint64(801) << quint64(0) << 2 << QString() << RefState::failed(fallback);
        QTest::newRow("failed with spaces") << "video" << quint64(801) << quint64(0) << 2 << QStringLiteral("  ")
                                            << RefState::failed(QStringLiteral("  "));
        QTest::newRow("failed with message") << "video" << quint64(801) << quint64(0) << 2 << QStringLiteral("已删除")
                                             << RefState::failed(QStringLiteral("已删除"));
        // Codes other than 0 (preparing) and 1 (ready) count as failed, so a status the client
        // does not know never makes a row eligible.
        QTest::newRow("unknown code is a failure") << "video" << quint64(801) << quint64(0) << 7 << QString()
                                                   << RefState::failed(fallback);
        // Failing to read the status differs from a failed reference: the row shows missing,
        // without a reason.
        QTest::newRow("status read fails") << "video" << quint64(801) << quint64(0) << -1 << QString() << RefState::missing();
        QTest::newRow("user scene") << "scene" << quint64(0) << quint64(55) << 1 << QString()
                                    << RefState::ready(QStringLiteral("参考场景 · 客厅"));
        QTest::newRow("preset scene") << "scene" << quint64(0) << quint64(56) << 1 << QString()
                                      << RefState::ready(QStringLiteral("参考场景 · 海边"));
        // A scene that is in no list is still usable; only its name is left out.
        QTest::newRow("unknown scene") << "scene" << quint64(0) << quint64(57) << 1 << QString()
                                       << RefState::ready(QStringLiteral("参考场景"));
        QTest::newRow("another account's scene") << "scene" << quint64(0) << quint64(58) << 1 << QString()
                                                 << RefState::ready(QStringLiteral("参考场景 · 书房"));
    }

    // Calls the derivation directly for account 1, without rows, after setting up one named video
    // and three named scenes: the user's 55, the preset 56 and another account's 58.
    void deriveRefState()
    {
        QFETCH(QString, refMode);
        QFETCH(quint64, refAssetId);
        QFETCH(quint64, sceneId);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(RefState, expected);
        f.backend.refHistory.insert(1, QJsonArray{QJsonObject{{"id", 801}, {"status", 1}, {"title", QStringLiteral("开箱")}}});
        f.backend.userScenes = {QJsonObject{{"id", 55}, {"name", QStringLiteral("客厅")}}};
        f.backend.presetScenes = {QJsonObject{{"id", 56}, {"name", QStringLiteral("海边")}}};
        f.backend.otherScenes = {QJsonObject{{"id", 58}, {"name", QStringLiteral("书房")}}};
        // -1 is no status code but a marker of the table: the status request itself is answered
        // with HTTP 500.
        if (status < 0)
            f.api->server.enqueue(LaunchBackend::statusPath, TestServer::Response::make(500));
        else
            f.backend.refStatus.insert(refAssetId, {status, message});
        GenPrefs prefs;
        prefs.avatarId = 3;
        prefs.refMode = refMode;
        prefs.refAssetId = refAssetId;
        prefs.sceneId = sceneId;
        QCOMPARE(await(f.store->deriveRefState(1, prefs)), expected);
    }

    // Follows the voice list of digital human 11 through two reloads and two choices, counting the
    // detail reads it costs.
    void voiceListsAreCachedAndLabelled()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 2, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.readyAccount(2);
        // Same digital human as account 1, but voice 0, so the label falls back to the default
        // voice.
        f.backend.prefs.insert(2, LaunchBackend::genPrefs(11, 21, 0, QStringLiteral("video"), 702));
        f.reload();
        QCOMPARE(f.row(1).avatarLabel, QStringLiteral("形象2 · 声音2"));
        QCOMPARE(f.row(2).avatarLabel, QStringLiteral("形象2 · 声音1")); // voice 0: the default voice
        QCOMPARE(f.store->avatarOrdinals().value(11), 2);
        QCOMPARE(f.store->avatarVoices().value(11).size(), 2);
        // Two accounts share digital human 11, and its details are read once for both.
        QCOMPARE(f.countTo(LaunchBackend::avatarDetailPath), 1);
        f.reload();
        QCOMPARE(f.countTo(LaunchBackend::avatarDetailPath), 1); // cached

        // A voice recorded after the list was cached: the list is read again.
        f.backend.voices[11].append(QJsonObject{{"id", 33}, {"is_default", false}});
        // Voice 33 is not in the cached list of two. That makes the store read the details again,
        // after which 33 is the third voice.
        QVERIFY(await(f.store->applyAvatar(1, 11, 21, 33)));
        QCOMPARE(f.countTo(LaunchBackend::avatarDetailPath), 2);
        QCOMPARE(f.row(1).avatarLabel, QStringLiteral("形象2 · 声音3"));
        // A voice already cached is not read again.
        QVERIFY(await(f.store->applyAvatar(1, 11, 21, 31)));
        QCOMPARE(f.countTo(LaunchBackend::avatarDetailPath), 2);
        QCOMPARE(f.row(1).avatarLabel, QStringLiteral("形象2 · 声音1"));
    }

    // Choosing a digital human applies to the whole account, but not evenly: the chosen row takes
    // all three values given, while the account's other rows change only the digital human.
    void applyAvatarOnThreeRowsOfOneAccount()
    {
        for (quint64 id = 1; id <= 3; ++id)
            f.backend.copies.append(LaunchBackend::copy(id, 1, LaunchFixture::spoken(40)));
        f.backend.copies.append(LaunchBackend::copy(4, 2, LaunchFixture::spoken(40)));
        f.backend.readyAccount(1);
        f.backend.readyAccount(2);
        // Digital human 5 has the single voice 41, so voice 32, kept by the sibling rows, is
        // unknown to it.
        f.backend.voices.insert(5, QJsonArray{QJsonObject{{"id", 41}, {"is_default", true}}});
        f.reload();
        const Row otherAccount = f.row(4);
        QVERIFY(await(f.store->applyAvatar(2, 5, 0, 0)));
        // Row 2 was chosen with face 0 and voice 0, so these replace 21 and 32; rows 1 and 3 keep
        // theirs. The reference 701 stays on all of them.
        QCOMPARE(f.row(2).prefs, (GenPrefs{5, 0, 0, QStringLiteral("video"), 701, 0, QString()}));
        QCOMPARE(f.row(1).prefs, (GenPrefs{5, 21, 32, QStringLiteral("video"), 701, 0, QString()}));
        QCOMPARE(f.row(3).prefs, (GenPrefs{5, 21, 32, QStringLiteral("video"), 701, 0, QString()}));
        QCOMPARE(f.row(2).avatarLabel, QStringLiteral("形象1 · 声音1"));
        // Voice 32 is not one of 5's voices: its default voice counts.
        QCOMPARE(f.row(1).avatarLabel, QStringLiteral("形象1 · 声音1"));
        QCOMPARE(f.row(3).avatarLabel, QStringLiteral("形象1 · 声音1"));
        QCOMPARE(f.row(4), otherAccount);
        const QJsonObject setDefault = f.bodiesTo(LaunchBackend::setDefaultPath).value(0);
        QCOMPARE(setDefault, (QJsonObject{{"asset_type", "avatar"}, {"candidate_id", 5}, {"tpa_id", 1}}));
        // The same path serves reads and saves, so the method of the last request tells that it
        // was the save.
        const auto saves = f.api->server.requestsTo(LaunchBackend::prefsPath);
        QCOMPARE(saves.last().method, QByteArray("POST"));
        // The save also carries the reference, which the choice did not touch.
        QCOMPARE(saves.last().jsonBody().toObject().value("ref_asset_id").toInt(), 701);
        QCOMPARE(f.store->errorMsg(), std::nullopt);
    }

    void applyAvatarRollsBackOnAFailedSave_data()
    {
        QTest::addColumn<bool>("defaultFails");
        QTest::newRow("default digital human") << true;
        QTest::newRow("preferences") << false;
    }

    // If either of the two saves fails, all rows of the account go back to what they were, not
    // just the one chosen, and the call returns false.
    void applyAvatarRollsBackOnAFailedSave()
    {
        QFETCH(bool, defaultFails);
        for (quint64 id = 1; id <= 3; ++id)
            f.backend.copies.append(LaunchBackend::copy(id, 1, LaunchFixture::spoken(40)));
        f.backend.readyAccount(1);
        f.reload();
        const QList<Row> before = f.store->rows();
        // Counts every request to the path, including the reads of the first reload, so only the
        // difference counts later.
        const int postsBefore = int(f.api->server.requestsTo(LaunchBackend::prefsPath).size());
        if (defaultFails)
            f.api->server.enqueue(LaunchBackend::setDefaultPath, LaunchBackend::fail(4100, QStringLiteral("数字人不可用")));
        else
            f.api->server.enqueue(LaunchBackend::prefsPath, TestServer::Response::make(500));
        QVERIFY(!await(f.store->applyAvatar(2, 5, 0, 0)));
        QCOMPARE(f.store->rows(), before);
        QCOMPARE(f.store->errorMsg(),
                 std::optional<QString>(defaultFails ? QStringLiteral("数字人不可用") : QStringLiteral("网络异常,请重试")));
        // The default is set first. When that fails the preferences are never sent; when it
        // succeeds, one save goes out and is the one that fails.
        QCOMPARE(int(f.api->server.requestsTo(LaunchBackend::prefsPath).size()), postsBefore + (defaultFails ? 0 : 1));
    }

    void choiceDuringTheFillInStays_data()
    {
        QTest::addColumn<bool>("avatar");
        QTest::newRow("digital human") << true;
        QTest::newRow("reference") << false;
    }

    // A choice made after a reload published its rows and before its
    // material fill-in ended is not overwritten by what the fill-in read.
    void choiceDuringTheFillInStays()
    {
        // The choice is a digital human, which also reaches row 2, or a reference, which stays
        // with row 1.
        QFETCH(bool, avatar);
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.refHistory[1].append(QJsonObject{{"id", 801}, {"status", 1}, {"title", QStringLiteral("新片")}});
        f.reload();
        // Set after the first reload, so that the second stops in its fill-in, with the rows
        // published and the materials not yet read.
        f.backend.holdPaths.insert(LaunchBackend::avatarListPath);
        QCoro::Task<void> reloading = f.store->reload({});
        QVERIFY(f.api->server.waitForHeld(1));
        QCOMPARE(f.store->rows().size(), 2);
        if (avatar)
            QVERIFY(await(f.store->applyAvatar(1, 5, 0, 0)));
        else
            await(f.store->applyMaterial(1, QStringLiteral("reference"), 801, 0, QString()));
        // Lifted first so that nothing the reload asks for next is held; awaiting it would
        // otherwise not end.
        f.backend.holdPaths.clear();
        f.api->server.releaseHeld();
        await(std::move(reloading));
        if (avatar) {
            QCOMPARE(f.row(1).prefs, (GenPrefs{5, 0, 0, QStringLiteral("video"), 701, 0, QString()}));
            QCOMPARE(f.row(2).prefs.avatarId, quint64(5));
        } else {
            QCOMPARE(f.row(1).prefs, (GenPrefs{11, 21, 32, QStringLiteral("video"), 801, 0, QString()}));
            QCOMPARE(f.row(1).refState, RefState::ready(QStringLiteral("参考视频 · 新片")));
            QCOMPARE(f.row(2).prefs.refAssetId, quint64(701));
        }
        // What a task is created with.
        const QJsonObject body = buildCreateTaskBody(f.row(1).taskRequest(), 0);
        QCOMPARE(body.value("avatar_id").toInt(), avatar ? 5 : 11);
        QCOMPARE(body.value("reference_asset_id").toInt(), avatar ? 701 : 801);

        // A later reload takes the account's saved material again.
        f.backend.prefs.insert(1, LaunchBackend::genPrefs(12, 0, 0, QStringLiteral("video"), 701));
        f.reload();
        QCOMPARE(f.row(1).prefs, (GenPrefs{12, 0, 0, QStringLiteral("video"), 701, 0, QString()}));
    }

    // Crosses the kind of choice with the outcome of its save, because a failed save has to leave
    // what the reload read in the meantime.
    void choiceWithItsSavesRunningOutlivesAReload_data()
    {
        QTest::addColumn<bool>("avatar");
        QTest::addColumn<bool>("saved");
        QTest::newRow("digital human saved") << true << true;
        QTest::newRow("digital human not saved") << true << false;
        QTest::newRow("reference saved") << false << true;
        QTest::newRow("reference not saved") << false << false;
    }

    // A reload that reads the account's preferences while a choice's saves
    // still run leaves the rows showing the choice alone, and a row it adds
    // for that account takes the choice; a save that fails leaves them what
    // the reload read.
    void choiceWithItsSavesRunningOutlivesAReload()
    {
        QFETCH(bool, avatar);
        QFETCH(bool, saved);
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        // Becomes the third digital human after 5 and 11, which is where label 3 further down
        // comes from.
        f.backend.avatars.append(12);
        f.backend.refHistory[1].append(QJsonObject{{"id", 801}, {"status", 1}, {"title", QStringLiteral("新片")}});
        f.backend.refHistory[1].append(QJsonObject{{"id", 802}, {"status", 1}, {"title", QStringLiteral("旧片")}});
        f.backend.refStatus.insert(802, {1, QString()});
        f.reload();

        // Holds the saves but lets reads through, so the reload below can finish while the choice
        // is still unsaved.
        f.backend.holdSaves = true;
        QCoro::Task<bool> choosing = avatar ? f.store->applyAvatar(1, 5, 0, 0) : chooseReference(1, 801);
        QVERIFY(f.api->server.waitForHeld(1));
        // Meanwhile the account's preferences changed elsewhere, and a new
        // copy of the account came.
        f.backend.prefs.insert(1, LaunchBackend::genPrefs(12, 22, 0, QStringLiteral("video"), 802));
        f.backend.copies.append(LaunchBackend::copy(3, 1, LaunchFixture::spoken(40)));
        f.reload();
        QCOMPARE(f.store->rows().size(), 3);
        // What the reload reads, kept for the rows if the save fails.
        const GenPrefs read{12, 22, 0, QStringLiteral("video"), 802, 0, QString()};
        const RefState readState = RefState::ready(QStringLiteral("参考视频 · 旧片"));
        if (avatar) {
            // Row 1 is the chosen one and row 3 was added by the reload; both show the choice.
            for (const quint64 copyId : {1, 3})
                QCOMPARE(f.row(copyId).prefs.avatarId, quint64(5));
            QCOMPARE(f.row(1).prefs.faceAssetId, quint64(0));
            QCOMPARE(f.row(3).prefs.faceAssetId, quint64(0)); // the choice's, not the old preferences'
            QCOMPARE(f.row(2).prefs.avatarId, quint64(5));
            // Row 2 follows the new digital human but keeps face 21 from before the reload; the 22
            // just read is not shown while the save runs.
            QCOMPARE(f.row(2).prefs.faceAssetId, quint64(21));
            QCOMPARE(buildCreateTaskBody(f.row(1).taskRequest(), 0).value("avatar_id").toInt(), 5);
        } else {
            for (const quint64 copyId : {1, 3}) {
                QCOMPARE(f.row(copyId).prefs.refAssetId, quint64(801));
                QCOMPARE(f.row(copyId).refState, RefState::ready(QStringLiteral("参考视频 · 新片")));
            }
            // A reference chosen for row 1 does not reach the account's other existing row, which
            // takes the 802 that the reload read.
            QCOMPARE(f.row(2).prefs.refAssetId, quint64(802)); // not part of the choice
            QCOMPARE(buildCreateTaskBody(f.row(1).taskRequest(), 0).value("reference_asset_id").toInt(), 801);
        }

        // Lifted before the release, so that a second save made after the first one passes.
        f.backend.holdSaves = false;
        if (saved)
            QVERIFY(f.api->server.releaseHeld(0));
        else
            QVERIFY(f.api->server.releaseHeld(0, LaunchBackend::fail(4100, QStringLiteral("保存失败"))));
        QCOMPARE(await(std::move(choosing)), saved);
        QCOMPARE(f.store->errorMsg(), saved ? std::nullopt : std::optional<QString>(QStringLiteral("保存失败")));
        for (const quint64 copyId : {1, 3}) {
            const Row &row = f.row(copyId);
            if (!saved) {
                // What the reload read.
                QCOMPARE(row.prefs, read);
                QCOMPARE(row.refState, readState);
                // 12 is third in the list, and its label has no voice part.
                QCOMPARE(row.avatarLabel, QStringLiteral("形象3"));
            } else if (avatar) {
                QCOMPARE(row.prefs.avatarId, quint64(5));
                QCOMPARE(row.avatarLabel, QStringLiteral("形象1"));
            } else {
                QCOMPARE(row.prefs.refAssetId, quint64(801));
                QCOMPARE(row.refState, RefState::ready(QStringLiteral("参考视频 · 新片")));
            }
        }
        // Only a saved digital human gives 5. After a saved reference the row still takes 12 from
        // the reload, as that field was not part of the choice.
        QCOMPARE(buildCreateTaskBody(f.row(1).taskRequest(), 0).value("avatar_id").toInt(), saved && avatar ? 5 : 12);
        // The mirror case: only a saved reference gives 801, otherwise it is the 802 read by the
        // reload.
        QCOMPARE(buildCreateTaskBody(f.row(1).taskRequest(), 0).value("reference_asset_id").toInt(), saved && !avatar ? 801 : 802);
        QVERIFY(!saved || f.row(1).included);
    }

    // A choice that fails falls back on the saved choice it was made over,
    // not on a reload's read that began before that one was saved.
    void failedChoiceFallsBackOnTheSavedOneBefore()
    {
        // Three sources compete for row 1: the running reload with 11, the saved choice 5 and the
        // unsaved choice 12.
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.avatars.append(12);
        f.reload();
        f.backend.holdPaths.insert(LaunchBackend::avatarListPath);
        QCoro::Task<void> reloading = f.store->reload({});
        QVERIFY(f.api->server.waitForHeld(1));
        QVERIFY(await(f.store->applyAvatar(1, 5, 0, 0)));
        f.backend.holdSaves = true;
        QCoro::Task<bool> later = f.store->applyAvatar(1, 12, 0, 0);
        // Two requests are held now: the reload's list read first, then the later choice's save.
        // The releases by index depend on this order.
        QVERIFY(f.api->server.waitForHeld(2));
        // The reload reads the preferences without either choice.
        f.backend.holdPaths.clear();
        QVERIFY(f.api->server.releaseHeld(0));
        await(std::move(reloading));
        // The reload has ended having read 11, but the choice still being saved is what the row
        // shows.
        QCOMPARE(f.row(1).prefs.avatarId, quint64(12));
        f.backend.holdSaves = false;
        // With the list read gone, index 0 is now the save.
        QVERIFY(f.api->server.releaseHeld(0, LaunchBackend::fail(4100, QStringLiteral("数字人不可用"))));
        QVERIFY(!await(std::move(later)));
        // Back to the saved choice, 5 with face 0 and voice 0, and not to the 11 that the reload
        // read.
        QCOMPARE(f.row(1).prefs, (GenPrefs{5, 0, 0, QStringLiteral("video"), 701, 0, QString()}));
        QCOMPARE(f.row(2).prefs.avatarId, quint64(5));
    }

    // An earlier choice of digital human that fails while a later one waits
    // to be saved (an account's saves go out in the order of its choices)
    // takes back nothing of the later one.
    void failedEarlierChoiceLeavesTheLaterOne()
    {
        // Two rows of one account, since the choices are made on different rows and still affect
        // each other through the account's digital human.
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.avatars.append(12);
        f.reload();
        f.backend.holdPaths.insert(LaunchBackend::setDefaultPath);
        QCoro::Task<bool> earlier = f.store->applyAvatar(1, 5, 0, 0);
        QVERIFY(f.api->server.waitForHeld(1));
        // Made while the first save is held, so its own save has to wait behind that one.
        QCoro::Task<bool> later = f.store->applyAvatar(2, 12, 0, 0);
        // Lifted so that the second choice's save, which goes out once the first has failed, is
        // not held.
        f.backend.holdPaths.clear();
        QVERIFY(f.api->server.releaseHeld(0, LaunchBackend::fail(4100, QStringLiteral("数字人不可用"))));
        QVERIFY(!await(std::move(earlier)));
        QVERIFY(await(std::move(later)));
        QCOMPARE(f.bodiesTo(LaunchBackend::setDefaultPath).last().value("candidate_id").toInt(), 12);
        // The later choice's success does not remove the earlier one's error text.
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(QStringLiteral("数字人不可用")));
        // Row 1 was chosen with 5, which failed. It shows 12 as a sibling of row 2 rather than
        // going back to 11.
        QCOMPARE(f.row(1).prefs.avatarId, quint64(12));
        QCOMPARE(f.row(2).prefs, (GenPrefs{12, 0, 0, QStringLiteral("video"), 701, 0, QString()}));
    }

    // Goes through three choices on row 1: a reference video, a scene whose save fails, and a
    // scene of another account.
    void applyMaterialStoresReferenceAsVideo()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.refHistory[1].append(QJsonObject{{"id", 801}, {"status", 1}, {"title", QStringLiteral("新片")}});
        f.reload();
        const Row other = f.row(2);
        // Scene 9 and its source are passed along but do not belong to a reference, so they are
        // stored as 0 and empty.
        await(f.store->applyMaterial(1, QStringLiteral("reference"), 801, 9, QStringLiteral("user")));
        QCOMPARE(f.row(1).prefs, (GenPrefs{11, 21, 32, QStringLiteral("video"), 801, 0, QString()}));
        QCOMPARE(f.row(1).refState, RefState::ready(QStringLiteral("参考视频 · 新片")));
        QCOMPARE(f.row(2), other);
        const QJsonObject saved = f.api->server.requestsTo(LaunchBackend::prefsPath).last().jsonBody().toObject();
        // The mode is saved as video as well; a saved mode of reference would be read back as
        // missing.
        QCOMPARE(saved.value("ref_mode").toString(), QStringLiteral("video"));
        QCOMPARE(saved.value("ref_asset_id").toInt(), 801);

        f.backend.userScenes = {QJsonObject{{"id", 55}, {"name", QStringLiteral("客厅")}}};
        // Used up by the next save. No reload comes in between here, so the scene stays on the row
        // and only the error text tells of the failure.
        f.api->server.enqueue(LaunchBackend::prefsPath, LaunchBackend::fail(3001, QStringLiteral("保存失败")));
        await(f.store->applyMaterial(1, QStringLiteral("scene"), 801, 55, QStringLiteral("user")));
        // Choosing a scene clears the reference in turn: the 801 passed in is stored as 0.
        QCOMPARE(f.row(1).prefs, (GenPrefs{11, 21, 32, QStringLiteral("scene"), 0, 55, QStringLiteral("user")}));
        QCOMPARE(f.row(1).refState, RefState::ready(QStringLiteral("参考场景 · 客厅")));
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(QStringLiteral("保存失败")));

        // A scene picked from the library that is not the account's own (or
        // was uploaded in the picker, for no account) still shows its name.
        f.backend.otherScenes = {QJsonObject{{"id", 58}, {"name", QStringLiteral("书房")}}};
        await(f.store->applyMaterial(1, QStringLiteral("scene"), 0, 58, QStringLiteral("user")));
        QCOMPARE(f.row(1).refState, RefState::ready(QStringLiteral("参考场景 · 书房")));
    }

    // Destroys the store with four accounts' reads held and two accounts waiting for a turn.
    void storeDestroyedWhileReloading()
    {
        for (quint64 id = 1; id <= 6; ++id) {
            f.backend.copies.append(LaunchBackend::copy(id, id, LaunchFixture::spoken(40)));
            f.backend.readyAccount(id);
        }
        f.backend.holdPaths.insert(LaunchBackend::prefsPath);
        auto running = f.store->reload({});
        QVERIFY(f.api->server.waitForHeld(4));
        f.store.reset();
        f.quiet();
        // The reads went with the store: the server sees them dropped, and
        // the rows that waited for a turn never ask.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*f.api), 0);
        QTRY_COMPARE(f.api->server.openCount(), 0);
        // The server no longer holds anything, so the release below has nothing to answer and must
        // do no harm.
        QCOMPARE(f.api->server.heldCount(), 0);
        f.api->server.releaseHeld();
        f.quiet();
        // Still the four from before; accounts 5 and 6 were never asked for.
        QCOMPARE(f.countTo(LaunchBackend::prefsPath), 4);
    }

    // Destroys the store while the first save of a choice is held; the task waiting on it must not
    // go on to the next request.
    void storeDestroyedWhileAChoiceSaves()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.reload();
        f.backend.holdSaves = true;
        auto choosing = f.store->applyAvatar(1, 5, 0, 0);
        QVERIFY(f.api->server.waitForHeld(1));
        // Taken with the save already counted, so any request made after the store is gone would
        // raise it.
        const int requests = f.api->server.requestCount();
        f.store.reset();
        f.quiet();
        // The save went with the store: the server sees it dropped, and no
        // read of the row's new state follows.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*f.api), 0);
        QTRY_COMPARE(f.api->server.openCount(), 0);
        QCOMPARE(f.api->server.heldCount(), 0);
        f.api->server.releaseHeld();
        f.quiet();
        QCOMPARE(f.api->server.requestCount(), requests);
    }
};

// Supplies the program's main for this class; the moc output is included after it because the
// Q_OBJECT class is defined in this .cpp.
TESSARAN_TEST_MAIN(TestLaunchReload)
#include "tst_launchreload.moc"
