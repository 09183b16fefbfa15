/*
 * Drives a VideoView through its tab buttons, accessibility interface and public calls, and checks
 * the result in three places: the widgets, the stores behind them, and the requests a loopback
 * server recorded. Before each test, init builds a new set of stores, and makeSection hangs a view
 * on them by raw pointer. What the view signals gathers in tabChanges and goReview, which the
 * tests compare as whole histories. The view therefore has to go before the stores. Each test
 * keeps it in a local unique_ptr, which is destroyed on return, before cleanup takes the stores
 * down.
 */
#include "LaunchViewFixture.h"
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "board/BoardView.h"
#include "board/VideoBoardStore.h"
#include "client/ChargeLedger.h"
#include "client/DSColor.h"
#include "client/Spawn.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "video/VideoView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QUrlQuery>

Q_DECLARE_METATYPE(VideoView::Tab)

namespace {
const QString kTaskListPath = QStringLiteral("/api/v1/video/task/list");

// The smallest list entry these tests queue: an id and a status, with no account, batch or
// creation time.
QJsonObject task(const QString &id, const QString &status)
{
    return QJsonObject{{"task_id", id}, {"status", status}};
}
} // namespace

class TestVideoView : public QObject
{
    Q_OBJECT

private:
    LaunchViewFixture x;
    // Built once for the whole class, not per test. It is declared before board, so it is
    // destroyed after the store that was given it.
    ChargeLedger ledger{QString()};
    std::unique_ptr<VideoBoardStore> board;
    std::shared_ptr<FakeAccountsService> accountsService;
    std::unique_ptr<AccountsStore> accounts;
    // Each tabChanged report since init, in order and across views. A test that expects a single
    // entry also proves that no other switch was reported.
    QList<VideoView::Tab> tabChanges;
    int goReview = 0;

    // Builds a section on the current stores without showing it; tests that need real visibility
    // or focus call show() themselves. The context carries no outputs store, which the badge test
    // relies on.
    std::unique_ptr<VideoView> makeSection(VideoView::Tab tab = VideoView::Tab::Launch)
    {
        VideoView::Context context;
        context.accounts = accounts.get();
        context.launch = x.f.store.get();
        context.board = board.get();
        context.clock = &x.f.api->clock;
        context.scriptedMode = false;
        context.payService = x.context().payService;
        auto view = std::make_unique<VideoView>(context, tab);
        // Connected after construction, so the tab a section starts on is not recorded. The view
        // is also the context object, which ends both connections when it is destroyed.
        QObject::connect(view.get(), &VideoView::tabChanged, view.get(),
                         [this](VideoView::Tab t) { tabChanges.append(t); });
        QObject::connect(view.get(), &VideoView::goReviewRequested, view.get(), [this]() { ++goReview; });
        view->resize(1200, 800);
        return view;
    }

    // Counts the requests recorded since setup, held ones included. Tests compare it with absolute
    // numbers, so a read added at an earlier step shifts the later expectations too.
    int taskListReads() const { return int(x.f.api->server.requestsTo(kTaskListPath).size()); }

    QLabel *label(QWidget *root, const QString &id) { return findByName<QLabel>(root, id); }

private Q_SLOTS:
    // The fixture comes first because the board store takes its service, clock and balance centre
    // from it.
    void init()
    {
        x.setUp();
        board = std::make_unique<VideoBoardStore>(x.f.video, &x.f.api->clock, *x.f.center, ledger);
        accountsService = std::make_shared<FakeAccountsService>();
        accounts = std::make_unique<AccountsStore>(accountsService, &Clock::system(), QStringList());
        tabChanges.clear();
        goReview = 0;
    }

    // Takes things down in the reverse order of use: the accounts store before its service, and
    // the board before the fixture that owns its clock. The second wait lets whatever the board's
    // end set going finish while the server is still there. Tests that already reset the board are
    // fine, since resetting an empty pointer does nothing.
    void cleanup()
    {
        x.f.quiet();
        accounts.reset();
        accountsService.reset();
        board.reset();
        x.f.quiet();
        x.tearDown();
    }

    void tabsInOrder()
    {
        QCOMPARE(VideoView::allTabs(), (QList<VideoView::Tab>{VideoView::Tab::Launch, VideoView::Tab::Board,
                                                               VideoView::Tab::Output}));
    }

    // The tabs answer the keyboard as the kit's buttons do: Return or Enter
    // on a tab opens it, the arrows move to the next or previous tab; the
    // open tab pressed again says nothing, and a tab opened by the program
    // shows checked without a second report.
    void tabsFromTheKeyboard()
    {
        auto view = makeSection();
        view->show();
        view->activateWindow();
        // Focus and key handling need an active window; being exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        auto *launch = findByName<QAbstractButton>(view.get(), QStringLiteral("video.tab.launch"));
        // Hides the member of the same name: in this test board is the tab button, not the store.
        auto *board = findByName<QAbstractButton>(view.get(), QStringLiteral("video.tab.board"));
        auto *output = findByName<QAbstractButton>(view.get(), QStringLiteral("video.tab.output"));
        QVERIFY(launch->isChecked());
        QCOMPARE(launch->focusPolicy(), Qt::TabFocus);

        board->setFocus(Qt::TabFocusReason);
        QTest::keyClick(board, Qt::Key_Return);
        QCOMPARE(view->tab(), VideoView::Tab::Board);
        QVERIFY(board->isChecked());
        QVERIFY(!launch->isChecked());
        QTest::keyClick(board, Qt::Key_Enter);
        // Return and Enter were both pressed, but only the first changed the tab, so there is one
        // entry.
        QCOMPARE(tabChanges, QList<VideoView::Tab>{VideoView::Tab::Board});

        QTest::keyClick(board, Qt::Key_Right);
        QCOMPARE(view->tab(), VideoView::Tab::Output);
        // The arrow moves the focus along with the open tab, so the next key has to go to the
        // output button.
        QCOMPARE(QApplication::focusWidget(), output);
        QTest::keyClick(output, Qt::Key_Left);
        QCOMPARE(view->tab(), VideoView::Tab::Board);

        view->setTab(VideoView::Tab::Launch);
        QVERIFY(launch->isChecked());
        QVERIFY(!board->isChecked());
        // One entry for each real change: Board by Return, Output by Right, Board by Left, Launch
        // by setTab.
        QCOMPARE(tabChanges, (QList<VideoView::Tab>{VideoView::Tab::Board, VideoView::Tab::Output,
                                                    VideoView::Tab::Board, VideoView::Tab::Launch}));
    }

    // Assistive technology reads the tabs as page tabs, the open one
    // selected; a tab's action opens its page, as a click does.
    void tabsReadAndOpenedByAssistiveTechnology()
    {
        auto view = makeSection();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        auto *launch = findByName<QAbstractButton>(view.get(), QStringLiteral("video.tab.launch"));
        auto *board = findByName<QAbstractButton>(view.get(), QStringLiteral("video.tab.board"));
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(board);
        QVERIFY(read && read->actionInterface());
        QCOMPARE(read->role(), QAccessible::PageTab);
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("批次工作台"));
        QVERIFY(!read->state().selected);
        QVERIFY(QAccessible::queryAccessibleInterface(launch)->state().selected);
        // The focus action is skipped because it does not open a page. Each other action must
        // leave Board open with a single report, so a second one must not report again. If there
        // were no such action, the selected check after the loop would fail.
        for (const QString &action : read->actionInterface()->actionNames()) {
            if (action == QAccessibleActionInterface::setFocusAction())
                continue;
            read->actionInterface()->doAction(action);
            QCOMPARE(view->tab(), VideoView::Tab::Board);
            QCOMPARE(tabChanges, QList<VideoView::Tab>{VideoView::Tab::Board});
        }
        QVERIFY(read->state().selected);
        // The screen shows the board.
        QTRY_VERIFY(view->findChild<BoardView *>() && view->findChild<BoardView *>()->isVisible());
    }

    void sourceLineOnTheLaunchTab()
    {
        x.sampleRows();
        auto view = makeSection();
        view->show();
        QLabel *source = label(view.get(), QStringLiteral("video.source"));
        // isVisibleTo asks whether the label would show within the view, so it tests the label's
        // own hiding. No rows have arrived yet.
        QVERIFY(!source->isVisibleTo(view.get()));
        QTRY_COMPARE(x.f.store->rows().size(), 3);
        QVERIFY(source->isVisibleTo(view.get()));
        QCOMPARE(source->text(), QStringLiteral("来自文案审核 · 3 条已确定文案"));
        findByName<QAbstractButton>(view.get(), QStringLiteral("video.tab.output"))->click();
        QCOMPARE(view->tab(), VideoView::Tab::Output);
        QVERIFY(!source->isVisibleTo(view.get()));
        QCOMPARE(tabChanges, QList<VideoView::Tab>{VideoView::Tab::Output});
        QVERIFY(!view->launchView());
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("content.video"))->text(), QStringLiteral("视频"));
    }

    void boardBadgeCountsActiveTasks()
    {
        auto view = makeSection(VideoView::Tab::Board);
        view->show();
        QLabel *badge = label(view.get(), QStringLiteral("video.tab.board.badge"));
        QAbstractButton *tab = findByName<QAbstractButton>(view.get(), QStringLiteral("video.tab.board"));
        QVERIFY(!badge->isVisibleTo(view.get()));
        QCOMPARE(tab->accessibleDescription(), QString());
        // The board on screen has read its list once.
        QTRY_COMPARE(taskListReads(), 1);
        // Earlier reads must be over before an answer is queued, or one of them could take it
        // instead of the refresh below.
        x.f.quiet();
        x.f.api->server.enqueue(kTaskListPath,
                                TestServer::envelope(QJsonObject{
                                    {"list", QJsonArray{task("a", "composing"), task("b", "settled"),
                                                        task("c", "generating"), task("d", "cancelled")}}}));
        await(board->refreshTasks());
        QVERIFY(badge->isVisibleTo(view.get()));
        // Of the four tasks, a (composing) and c (generating) count as active; b (settled) and d
        // (cancelled) do not.
        QCOMPARE(badge->text(), QStringLiteral("2"));
        // A capsule: filled beside the count, its corners left out by the round ends.
        QCoreApplication::processEvents();
        const QImage shot = badge->grab().toImage();
        QCOMPARE(shot.pixelColor(3, shot.height() / 2), DSColor::brand());
        QVERIFY(shot.pixelColor(0, 0) != DSColor::brand());
        QVERIFY(shot.pixelColor(shot.width() - 1, shot.height() - 1) != DSColor::brand());
        QCOMPARE(tab->accessibleDescription(), QStringLiteral("2"));
        x.f.api->server.enqueue(kTaskListPath,
                                TestServer::envelope(QJsonObject{{"list", QJsonArray{task("b", "settled")}}}));
        await(board->refreshTasks());
        // A count of zero hides the badge and empties the description instead of showing "0".
        QVERIFY(!badge->isVisibleTo(view.get()));
        QCOMPARE(tab->accessibleDescription(), QString());
        // Without an outputs store the outputs tab shows no badge.
        auto *outputBadge = view->findChild<QLabel *>(QStringLiteral("video.tab.output.badge"));
        QVERIFY(!outputBadge || !outputBadge->isVisibleTo(view.get()));
    }

    // The expected reads run 1 for the new section, 2 for Board, 3 for Launch, 4 for Output and 5
    // for Board again.
    void tabSwitchesRefreshTheBoardOnce()
    {
        auto view = makeSection(VideoView::Tab::Launch);
        QTRY_COMPARE(taskListReads(), 1);
        // The board reads its list itself when it comes on screen (its
        // polling), and the section adds no read of its own.
        view->setTab(VideoView::Tab::Board);
        QTRY_COMPARE(taskListReads(), 2);
        // QTRY_COMPARE stops at the first match, so a surplus read could still follow. Waiting for
        // quiet and comparing again rules that out.
        x.f.quiet();
        QCOMPARE(taskListReads(), 2);
        view->setTab(VideoView::Tab::Launch);
        QTRY_COMPARE(taskListReads(), 3);
        view->setTab(VideoView::Tab::Output);
        QTRY_COMPARE(taskListReads(), 4);
        // Opening the open tab again adds neither a read nor a report: the totals below stay at
        // five reads and four changes.
        view->setTab(VideoView::Tab::Output);
        view->setTab(VideoView::Tab::Board);
        QTRY_COMPARE(taskListReads(), 5);
        x.f.quiet();
        QCOMPARE(taskListReads(), 5);
        QCOMPARE(tabChanges, (QList<VideoView::Tab>{VideoView::Tab::Board, VideoView::Tab::Launch,
                                                     VideoView::Tab::Output, VideoView::Tab::Board}));
    }

    void submitOpensTheBoardOnTheNewBatch()
    {
        x.sampleRows();
        // Differs from the back-end's default of 77, so a 17 seen later comes from this batch's
        // creation answer.
        x.f.backend.batchId = 17;
        auto view = makeSection(VideoView::Tab::Launch);
        QTRY_COMPARE(x.f.store->submittableRows().size(), 2);
        findByName<QAbstractButton>(view.get(), QStringLiteral("video.submit"))->click();
        QTRY_COMPARE(view->tab(), VideoView::Tab::Board);
        QCOMPARE(tabChanges, QList<VideoView::Tab>{VideoView::Tab::Board});
        QVERIFY(!view->launchView());
        QVERIFY(qobject_cast<BoardView *>(view->tabContent()));
        QTRY_COMPARE(board->selectedBatchId(), quint64(17));
        // The board store asks for the new batch's tasks.
        QTRY_VERIFY([&]() {
            for (const auto &request : x.f.api->server.requestsTo(kTaskListPath)) {
                if (QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue("batch_id") == "17")
                    return true;
            }
            return false;
        }());
    }

    // All three rows must end on copy 2: the first id matches it directly, while 0 and 999 match
    // no copy and leave only the text to find it by.
    void relaunchMarksTheCopyAndShowsTheLaunchTab_data()
    {
        QTest::addColumn<quint64>("copyId");
        QTest::newRow("by id") << quint64(2);
        QTest::newRow("id 0, by text") << quint64(0);
        QTest::newRow("unknown id, by text") << quint64(999);
    }

    void relaunchMarksTheCopyAndShowsTheLaunchTab()
    {
        QFETCH(quint64, copyId);
        x.sampleRows();
        // Gives copy 2 a text of 41 characters, the same text relaunch is handed below. The reload
        // has to follow, so that the store knows it before the search.
        x.f.backend.copies[1] = LaunchBackend::copy(2, 2, LaunchFixture::spoken(41));
        auto view = makeSection(VideoView::Tab::Board);
        await(x.f.store->reload({}));
        view->relaunch(LaunchFixture::spoken(41), copyId);
        QCOMPARE(view->tab(), VideoView::Tab::Launch);
        QVERIFY(view->launchView());
        QCOMPARE(x.f.store->highlightCopyId(), std::optional<quint64>(2));
        QVERIFY(findByName(view.get(), QStringLiteral("video.relaunch.banner"))->isVisibleTo(view.get()));
        view->openOutputs();
        QCOMPARE(view->tab(), VideoView::Tab::Output);
    }

    // The accounts store outlives the first section, so the second finds it loaded and the call
    // count stays at 1.
    void rosterLoadedOnlyWhenNeeded()
    {
        auto view = makeSection(VideoView::Tab::Board);
        QTRY_VERIFY(accounts->loaded());
        QCOMPARE(accountsService->callsOf(QStringLiteral("listAccounts")).size(), 1);
        view.reset();
        auto again = makeSection(VideoView::Tab::Board);
        x.f.quiet();
        QCOMPARE(accountsService->callsOf(QStringLiteral("listAccounts")).size(), 1);
    }

    void goReviewPassesThrough()
    {
        auto view = makeSection();
        view->show();
        QTRY_VERIFY(!x.f.store->loading());
        findByName<QAbstractButton>(view.get(), QStringLiteral("video.launch.empty.review"))->click();
        QCOMPARE(goReview, 1);
    }

    void boardStoreGoesWhileItsReadIsHeld()
    {
        auto view = makeSection(VideoView::Tab::Output);
        x.f.backend.holdPaths.insert(kTaskListPath);
        QTRY_COMPARE(taskListReads(), 1);
        // Spawned, not awaited: the answer is held, so waiting for it here would not end.
        spawn(board->selectBatch(17), "test.selectBatch");
        QTRY_COMPARE(taskListReads(), 2);
        // The section goes first because it holds a raw pointer to the board store.
        view.reset();
        board.reset();
        Settle::runPending();
        // Both reads went with the board: the server sees them dropped.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*x.f.api), 0);
        QTRY_COMPARE(x.f.api->server.openCount(), 0);
        QCOMPARE(x.f.api->server.heldCount(), 0);
        // With the hold lifted, a late read would be answered and counted; the total staying at 2
        // shows that none was made.
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        x.f.quiet();
        QCOMPARE(taskListReads(), 2);
    }

    void destroyedWhileTheBoardRefreshRuns()
    {
        x.f.backend.holdPaths.insert(kTaskListPath);
        auto view = makeSection(VideoView::Tab::Output);
        QTRY_COMPARE(taskListReads(), 1);
        // Only the section goes while the read is held. The answer released below then arrives
        // with the view already destroyed, and must not reach into it.
        view.reset();
        Settle::runPending();
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        x.f.quiet();
        // The board, which outlives the section, was never shown: its loops
        // never started, and its read was the only one.
        QTRY_COMPARE(x.f.api->server.openCount(), 0);
        QVERIFY(!board->running());
        QCOMPARE(taskListReads(), 1);
    }
};

// The moc output is included after this because the Q_OBJECT class is declared in a source file;
// without it the class's meta-object would be undefined at link time.
TESSARAN_TEST_MAIN(TestVideoView)
#include "tst_videoview.moc"
