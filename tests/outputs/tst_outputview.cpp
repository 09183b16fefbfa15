// The outputs screen over a store on a loopback back-end, offscreen; the
// fake clock reads 2024-01-01 12:00 in the fixed test time zone.

#include "board/VideoPlayerSheet.h"
#include "client/DSColor.h"
#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"
#include "client/Spawn.h"
#include "outputs/OutputButtons.h"
#include "outputs/OutputCard.h"
#include "outputs/OutputCardGrid.h"
#include "outputs/OutputDownloadArea.h"
#include "outputs/OutputNotes.h"
#include "outputs/OutputView.h"
#include "support/LayoutCheck.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "OutputsBackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <utility>

using namespace OutputsTest;

namespace {

// The finish hour is 11 - (i % 10), padded to two digits: i = 0 gives 11:00, i = 3 gives 08:00, i
// = 9 gives 02:00. These hours lie before the fake clock's noon on the same day, so the tasks
// count as today's. From i = 10 on the hours repeat (t10 finishes at 11:00 like t0), so with more
// than ten tasks the finish time alone does not fix the order.
QJsonArray todayTasks(int n, const QString &prefix = QStringLiteral("t"))
{
    QJsonArray tasks;
    for (int i = 0; i < n; ++i) {
        // Newest first: later finish times for lower numbers.
        tasks.append(task(prefix + QString::number(i), QStringLiteral("settled"),
                          QStringLiteral("2024-01-01 %1:00:00").arg(11 - (i % 10), 2, 10, QLatin1Char('0'))));
    }
    return tasks;
}

// A dialog that records what the screen asked of it.
class FakeSheet final : public QDialog
{
public:
    using QDialog::QDialog;
};

} // namespace

// Each test fills the fake back-end first, then makes the view, then drives either the widgets or
// the store and checks the other side. The view works on the fixture's store through a plain
// pointer, so it has to go first; as a local of the test it does, before cleanup() drops the
// fixture. The downloader is a fake too: its calls are numbered in the order they start, and a
// test ends them by that number.
class TestOutputView : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> f;
    // The targets handed to the sheet factory, in order. The test object lives through the whole
    // run, so init() has to empty this list between tests.
    QList<VideoPlayTarget> sheets;

    // Makes the view without showing it, so a test can still hold the back-end or replace the
    // factory before the first load starts. An empty onChangeFolder leaves the view to its own
    // folder picker; changeFolder() covers both cases.
    std::unique_ptr<OutputView> makeView(OutputView::ChangeFolder onChangeFolder = {})
    {
        // The view takes the store as it is at this moment. Tests that call makeStore() therefore
        // do so before they make the view.
        auto view = std::make_unique<OutputView>(f->store.get(), false, std::move(onChangeFolder));
        // Stands in for the real player: the target is recorded and a bare dialog is returned,
        // owned by the parent the view passes in.
        view->setSheetFactory([this](const VideoPlayTarget &target, QWidget *parent) -> QDialog * {
            sheets.append(target);
            auto *sheet = new FakeSheet(parent);
            sheet->setObjectName(QStringLiteral("test.sheet"));
            return sheet;
        });
        // A fixed size keeps the number of grid columns, and with it the number of cards made, the
        // same from run to run.
        view->resize(1200, 800);
        return view;
    }

    // Shows the view and waits for its first cycle.
    std::unique_ptr<OutputView> shownView()
    {
        // Both conditions are needed: loading() is also false before the first cycle has begun,
        // and loadedOnce() stays true while a later one runs.
        auto view = makeView();
        view->show();
        // QVERIFY returns without a value, which a function with a result cannot do. qFail records
        // the failure and lets the view be returned all the same.
        if (!QTest::qWaitFor([this] { return f->store->loadedOnce() && !f->store->loading(); }, tessaranTryTimeoutMs))
            QTest::qFail("the first cycle never ended", __FILE__, __LINE__);
        // Work queued by the end of the cycle, such as card updates and the start of automatic
        // downloads, gets its turn before the test looks.
        Settle::runPending();
        return view;
    }

    // A missing button gives an empty string, so the comparison in the test fails with a readable
    // message instead of crashing on a null pointer.
    static QString title(QWidget *root, const QString &id)
    {
        auto *button = findByName<QAbstractButton>(root, id);
        return button ? button->text() : QString();
    }

    // Takes the stack that findChild meets in the view and returns its current page. The tests
    // tell the pages apart by object name: output.loading, output.empty and output.grid.
    static QWidget *shownContent(OutputView *view)
    {
        return view->findChild<QStackedWidget *>()->currentWidget();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function, and again for each data row, so settings,
    // downloads and server answers do not carry over.
    void init()
    {
        f = std::make_unique<Fixture>();
        sheets.clear();
    }

    // Also runs after a failed check, since a failing QVERIFY just returns from the test. The
    // pending work is run after the fixture has gone, so that leftovers end here and not inside
    // the next test.
    void cleanup()
    {
        f.reset();
        Settle::runPending();
    }

    // Holding the list reply freezes the first load, which makes the state in between observable.
    // The counts are then unknown and shown as a dash, not as 0, which would claim an empty list.
    void loadingHeaderAndPanel()
    {
        f->backend.tasks = todayTasks(3);
        // Set before show(), because showing the view is what sends the first list request.
        f->backend.holdList = true;
        auto view = makeView();
        view->show();
        // Waits until one request is really parked at the server; before that, loading() might not
        // be true yet.
        QVERIFY(f->api->server.waitForHeld(1));
        QVERIFY(f->store->loading());
        QCOMPARE(title(view.get(), QStringLiteral("output.tab.today")), QStringLiteral("今天 —"));
        QCOMPARE(title(view.get(), QStringLiteral("output.tab.all")), QStringLiteral("全部 —"));
        QCOMPARE(title(view.get(), QStringLiteral("output.pack")), QStringLiteral("打包下载今天全部(—)"));
        QCOMPARE(shownContent(view.get())->objectName(), QStringLiteral("output.loading"));
        // The panel's heading and its explanation are joined by " · " into one description.
        QCOMPARE(shownContent(view.get())->accessibleDescription(),
                 QStringLiteral("正在加载成片… · 正在把服务器上的成片和本地下载记录对上,通常几秒钟。"));
        f->api->server.releaseHeld();
        QTRY_VERIFY(f->store->loadedOnce());
        // The header may catch up a turn after the store reports the load, hence the retry; once
        // this title is right, the other titles and the page are compared directly.
        QTRY_COMPARE(title(view.get(), QStringLiteral("output.tab.today")), QStringLiteral("今天 3"));
        QCOMPARE(title(view.get(), QStringLiteral("output.tab.all")), QStringLiteral("全部 3"));
        QCOMPARE(title(view.get(), QStringLiteral("output.pack")), QStringLiteral("打包下载今天全部(3)"));
        QCOMPARE(shownContent(view.get())->objectName(), QStringLiteral("output.grid"));
    }

    // The grid shows whenever something is listed, also while a load runs;
    // after the first load an empty list shows the empty panel, never the
    // loading panel.
    void contentChoice()
    {
        // Finished two days before the fake clock's date, so the item is outside today but still
        // part of the full list: 0 against 1.
        f->backend.tasks = QJsonArray{task(QStringLiteral("old"), QStringLiteral("settled"),
                                           QStringLiteral("2023-12-30 10:00:00"))};
        auto view = shownView();
        // Today: nothing; the all tab counts the older item.
        QCOMPARE(shownContent(view.get())->objectName(), QStringLiteral("output.empty"));
        QVERIFY(shownContent(view.get())->accessibleDescription().startsWith(QStringLiteral("今天还没有合成好的成片 · ")));
        QCOMPARE(title(view.get(), QStringLiteral("output.tab.today")), QStringLiteral("今天 0"));
        QCOMPARE(title(view.get(), QStringLiteral("output.tab.all")), QStringLiteral("全部 1"));
        QVERIFY(!view->grid()->footerTile()->isVisibleTo(view.get()));

        findByName<QAbstractButton>(view.get(), QStringLiteral("output.tab.all"))->click();
        QCOMPARE(f->store->tab(), OutputTab::All);
        QCOMPARE(shownContent(view.get())->objectName(), QStringLiteral("output.grid"));
        QVERIFY(view->grid()->footerTile()->isVisibleTo(view.get()));
        // The footer tile takes the cell after the last card. With one video listed, the card is
        // in cell 0 and the tile in cell 1.
        QVERIFY(view->grid()->cellRect(1).topLeft() == view->grid()->footerTile()->geometry().topLeft());

        // A later load that runs: the grid stays. It will list nothing.
        f->backend.tasks = QJsonArray();
        f->backend.holdList = true;
        // Started without waiting, since the reply is held: awaiting the refresh here would block
        // before the test could release it.
        spawn(f->store->refresh(), "test.refresh");
        QVERIFY(f->api->server.waitForHeld(1));
        QVERIFY(f->store->loading());
        QCOMPARE(shownContent(view.get())->objectName(), QStringLiteral("output.grid"));
        // Then the empty panel, for the all tab.
        f->api->server.releaseHeld();
        QTRY_VERIFY(!f->store->loading());
        QCOMPARE(shownContent(view.get())->objectName(), QStringLiteral("output.empty"));
        QVERIFY(shownContent(view.get())->accessibleDescription().startsWith(QStringLiteral("还没有合成好的成片 · ")));
        // The store has loaded once by now, so this running load has to leave the empty panel in
        // place.
        f->backend.holdList = true;
        spawn(f->store->refresh(), "test.refresh");
        QVERIFY(f->api->server.waitForHeld(1));
        QCOMPARE(shownContent(view.get())->objectName(), QStringLiteral("output.empty"));
        // Cleared before the release, so that list requests made from here on are answered at
        // once.
        f->backend.holdList = false;
        f->api->server.releaseHeld();
        QTRY_VERIFY(!f->store->loading());
    }

    // The accessible description carries the chosen state of a half and the on/off state of the
    // switch, so both are checked without looking at pixels. The clicks are sent as mouse events,
    // and the store is read after each to show that the choice got there.
    void tabsAndSwitch()
    {
        f->backend.tasks = todayTasks(2);
        auto view = shownView();
        auto *today = findByName<QAbstractButton>(view.get(), QStringLiteral("output.tab.today"));
        auto *all = findByName<QAbstractButton>(view.get(), QStringLiteral("output.tab.all"));
        QCOMPARE(today->accessibleDescription(), QStringLiteral("已选"));
        QCOMPARE(all->accessibleDescription(), QStringLiteral("未选"));
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(f->store->tab(), OutputTab::All);
        QCOMPARE(today->accessibleDescription(), QStringLiteral("未选"));
        QCOMPARE(all->accessibleDescription(), QStringLiteral("已选"));

        auto *toggle = findByName<QAbstractButton>(view.get(), QStringLiteral("output.autodl"));
        // The fixture's store starts with automatic download on. Tests that want downloads to
        // start by click alone have to write the setting and make the store again.
        QVERIFY(f->store->autoDownload());
        QCOMPARE(toggle->accessibleDescription(), QStringLiteral("已开启"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!f->store->autoDownload());
        QCOMPARE(toggle->accessibleDescription(), QStringLiteral("已关闭"));
        QCOMPARE(toggle->text(), QStringLiteral("自动下载已关 · 需要时手动点下载"));
    }

    // The day switch answers the keyboard as the kit's buttons do: Return
    // on a half chooses it, the arrows move the choice; the store's tab
    // changed elsewhere shows on the switch.
    void switchFromTheKeyboard()
    {
        f->backend.tasks = todayTasks(2);
        auto view = shownView();
        // QApplication::focusWidget() reports a widget only while its window is active, so the
        // focus check further down depends on this.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        auto *today = findByName<QAbstractButton>(view.get(), QStringLiteral("output.tab.today"));
        auto *all = findByName<QAbstractButton>(view.get(), QStringLiteral("output.tab.all"));
        // Moves the focus without choosing; the choice changes with the Return key that follows.
        all->setFocus(Qt::TabFocusReason);
        QTest::keyClick(all, Qt::Key_Return);
        QCOMPARE(f->store->tab(), OutputTab::All);
        QCOMPARE(all->accessibleDescription(), QStringLiteral("已选"));
        QTest::keyClick(all, Qt::Key_Left);
        QCOMPARE(f->store->tab(), OutputTab::Today);
        // The arrow key moves the focus together with the choice, so the next key goes to the half
        // that is now chosen.
        QCOMPARE(QApplication::focusWidget(), today);
        QCOMPARE(today->accessibleDescription(), QStringLiteral("已选"));
        // Changes the store directly. The two halves must follow it, not just their own clicks and
        // keys.
        f->store->setTab(OutputTab::All);
        QCOMPARE(all->accessibleDescription(), QStringLiteral("已选"));
        QCOMPARE(today->accessibleDescription(), QStringLiteral("未选"));
    }

    // The view is not shown here: the label has to follow the store's signals even before the
    // first load. It is compared with the store's own text, and the endings are checked apart so
    // that two equal but wrong texts would not pass.
    void folderFollowsTheLayout()
    {
        auto view = makeView();
        auto *folder = findByName<QLabel>(view.get(), QStringLiteral("output.folder"));
        QCOMPARE(folder->text(), f->store->folderLayoutText());
        QVERIFY(folder->text().endsWith(QStringLiteral("/〈完成日期〉/〈账号名〉/")));
        QCOMPARE(folder->accessibleDescription(), folder->text());
        f->store->setGroupByAccount(false);
        QCOMPARE(folder->text(), f->store->folderLayoutText());
        f->store->setRoot(f->root.path() + QStringLiteral("/elsewhere"));
        QCOMPARE(folder->text(), f->store->folderLayoutText());
        // With grouping off, the text ends at the root folder: both the date level and the account
        // level are gone, not just the account.
        QVERIFY(folder->text().endsWith(QStringLiteral("/elsewhere/")));
    }

    // The choice between one and two rows is made during the resize and can be read at once, while
    // the children's positions follow with the layout and are therefore retried.
    void headerArrangement()
    {
        auto view = makeView();
        view->show();
        view->resize(1600, 800);
        QVERIFY(view->oneRowHeader());
        auto *folder = findByName(view.get(), QStringLiteral("output.folder"));
        auto *pack = findByName(view.get(), QStringLiteral("output.pack"));
        QTRY_COMPARE(folder->geometry().center().y(), pack->geometry().center().y());
        view->resize(700, 800);
        QVERIFY(!view->oneRowHeader());
        // Both positions are mapped to the view because in two rows the widgets need not share a
        // parent. The folder line counts as lower when its top is below the middle of the pack
        // button.
        QTRY_VERIFY(folder->mapTo(view.get(), QPoint()).y() > pack->mapTo(view.get(), QPoint()).y() + pack->height() / 2);
    }

    // Five of today's videos, all downloaded: the label still counts them,
    // the button is disabled.
    void packDisabledWhenAllDone()
    {
        f->backend.tasks = todayTasks(5);
        auto view = shownView();
        auto *pack = findByName<OutputSymbolButton>(view.get(), QStringLiteral("output.pack"));
        QVERIFY(pack->isEnabled());
        // Two downloads are already running at this point and still count: a video is pending
        // until its file is there, not until its download starts.
        QCOMPARE(view->pendingToday(), 5);
        for (int i = 0; i < 5; ++i) {
            // At most two downloads run at a time, so call i may not exist yet; ending one lets
            // the next start. The loop waits for the call before using its index.
            QTRY_VERIFY(int(f->downloader->calls.size()) > i);
            f->downloader->succeed(i);
            Settle::runPending();
        }
        QTRY_COMPARE(view->pendingToday(), 0);
        QCOMPARE(pack->text(), QStringLiteral("打包下载今天全部(5)"));
        QVERIFY(!pack->isEnabled());
        // The colours are checked too, since a button that draws itself does not turn grey just by
        // being disabled.
        QCOMPARE(pack->look().ink, DSColor::inkFaint());
        QCOMPARE(pack->look().fill, DSColor::hairline());
    }

    void packQueuesToday()
    {
        f->backend.tasks = todayTasks(3);
        // Written before makeStore(), so that the new store starts with automatic download off and
        // the pack button is the sole source of downloads here.
        f->settings->setValue(OutputStore::autoDownloadKey, false);
        f->makeStore();
        auto view = shownView();
        QCOMPARE(f->downloader->calls.size(), std::size_t(0));
        findByName<QAbstractButton>(view.get(), QStringLiteral("output.pack"))->click();
        Settle::runPending();
        // Three videos are queued by one click: two start at once, which is the limit, and the
        // third stays in the pending list.
        QCOMPARE(f->downloader->calls.size(), std::size_t(2));
        QCOMPARE(f->store->downloads().pending().size(), 1);
    }

    // The error and the notice can show together. The order from top to bottom is error, notice,
    // content, and a failed refresh keeps the videos already listed.
    void bandsAboveTheContent()
    {
        f->backend.tasks = todayTasks(2);
        auto view = shownView();
        auto *error = findByName(view.get(), QStringLiteral("output.error"));
        auto *notice = findByName(view.get(), QStringLiteral("output.notice"));
        QVERIFY(!error->isVisibleTo(view.get()));
        QVERIFY(!notice->isVisibleTo(view.get()));
        f->backend.failList = true;
        awaitTask(f->store->refresh());
        QVERIFY(f->store->errorMsg());
        f->store->copyScript(QStringLiteral("t0"));
        QVERIFY(f->store->notice());
        QVERIFY(error->isVisibleTo(view.get()));
        QVERIFY(notice->isVisibleTo(view.get()));
        QCOMPARE(notice->accessibleDescription(), *f->store->notice());
        // Bands that have just become visible get their place in a later layout pass, so the first
        // position check is retried.
        QTRY_VERIFY(error->geometry().bottom() <= notice->geometry().top());
        // A page's parent is the stacked widget itself, whose position can be compared with that
        // of the bands.
        QVERIFY(notice->geometry().bottom() <= shownContent(view.get())->parentWidget()->geometry().top());
        // The grid stays under the bands.
        QCOMPARE(shownContent(view.get())->objectName(), QStringLiteral("output.grid"));

        // A copy is a success: the green band with its mark.
        auto *band = qobject_cast<NoticeBand *>(notice);
        QVERIFY(band);
        QCOMPARE(band->kind(), NoticeBand::Kind::success);
        QCOMPARE(band->mark()->text(), QStringLiteral("✓"));
        QCOMPARE(band->fill(), DSColor::successTint());
        // A folder no program opened is a failure: the failure band, no ✓.
        f->store->setFailureNotice(OutputStore::folderNotShownText(QStringLiteral("/tmp/成片")));
        QCOMPARE(band->kind(), NoticeBand::Kind::failure);
        QCOMPARE(band->mark()->text(), QStringLiteral("⚠"));
        QCOMPARE(band->fill(), DSColor::dangerTint());
        QCOMPARE(band->textLabel()->text(), *f->store->notice());
        QCOMPARE(notice->accessibleDescription(), *f->store->notice());
        // The failure band of the error looks the same.
        QCOMPARE(qobject_cast<NoticeBand *>(error)->kind(), NoticeBand::Kind::failure);
        QCOMPARE(qobject_cast<NoticeBand *>(error)->fill(), band->fill());

        auto *close = findByName<QAbstractButton>(view.get(), QStringLiteral("output.notice.close"));
        QCOMPARE(close->accessibleName(), QStringLiteral("关闭提示"));
        // Closing clears the notice in the store, and the band hides because of that; hiding the
        // band alone would let the old notice come back with the next update.
        close->click();
        QVERIFY(!f->store->notice());
        QVERIFY(!notice->isVisibleTo(view.get()));
    }

    // Identifiers follow the shown position; a downloaded card is dimmed.
    void cardsByPosition()
    {
        f->backend.tasks = todayTasks(4);
        f->backend.tasks.append(task(QStringLiteral("old"), QStringLiteral("settled"), QStringLiteral("2023-12-30 10:00:00")));
        auto view = shownView();
        auto *third = findByName<OutputCard>(view.get(), QStringLiteral("output.card.2"));
        QVERIFY(third);
        // The list is sorted newest first, so position 2 holds t2, finished at 09:00, after t0 at
        // 11:00 and t1 at 10:00.
        QCOMPARE(third->item().taskId, QStringLiteral("t2"));
        QVERIFY(findByName(view.get(), QStringLiteral("output.card.2.copy")) || findByName(view.get(), QStringLiteral("output.card.2.pause")));
        QCOMPARE(third->drawnOpacity(), 1.0);
        QTRY_VERIFY(!f->downloader->calls.empty());
        // t0 is first in the queue: done.
        f->downloader->succeed(0);
        Settle::runPending();
        QCOMPARE(findByName<OutputCard>(view.get(), QStringLiteral("output.card.0"))->drawnOpacity(), 0.88);

        // The all tab puts the older video last; a video that leaves the
        // list takes its card with it and the others move up.
        f->store->setTab(OutputTab::All);
        // Four videos of today fill positions 0 to 3, which leaves position 4 for the older one.
        QCOMPARE(findByName<OutputCard>(view.get(), QStringLiteral("output.card.4"))->item().taskId, QStringLiteral("old"));
        // Removes t0, although it has been downloaded: the list follows the server, not the local
        // files. Five entries become four, so t1 moves to 0 and the older video from 4 to 3.
        f->backend.tasks.removeAt(0);
        awaitTask(f->store->refresh());
        Settle::runPending();
        QCOMPARE(findByName<OutputCard>(view.get(), QStringLiteral("output.card.0"))->item().taskId, QStringLiteral("t1"));
        QCOMPARE(findByName<OutputCard>(view.get(), QStringLiteral("output.card.3"))->item().taskId, QStringLiteral("old"));
        // An empty result is what is wanted here, so the children are searched directly. A card
        // left behind under the old name would be found even if it were hidden.
        QVERIFY(view->findChildren<QWidget *>(QStringLiteral("output.card.4")).isEmpty());
        QCOMPARE(view->grid()->madeCardCount(), 4);
    }

    // A progress step touches the one card whose state changed.
    void oneCardPerChange()
    {
        f->backend.tasks = todayTasks(6);
        auto view = shownView();
        QTRY_COMPARE(f->downloader->calls.size(), std::size_t(2));
        // A QPointer turns null when its button is deleted. That shows a rebuilt card even if the
        // new button happens to get the old one's address.
        QList<QPointer<QAbstractButton>> copies;
        for (int i = 0; i < 6; ++i)
            copies.append(findByName<QAbstractButton>(view.get(), QStringLiteral("output.card.%1.copy").arg(i)));
        f->downloader->calls.at(0)->progress(0.35);
        Settle::runPending();
        auto *first = findByName<OutputCard>(view.get(), QStringLiteral("output.card.0"));
        QCOMPARE(first->downloadArea()->statusText(), QStringLiteral("下载中 35%"));
        f->downloader->calls.at(0)->progress(0.7);
        Settle::runPending();
        QCOMPARE(first->downloadArea()->statusText(), QStringLiteral("下载中 70%"));
        for (int i = 0; i < 6; ++i) {
            QVERIFY(copies.at(i));
            // Besides being alive, the old button must still be the one that answers to the name,
            // so no second set of cards was made next to the first.
            QCOMPARE(findByName<QAbstractButton>(view.get(), QStringLiteral("output.card.%1.copy").arg(i)), copies.at(i).data());
        }
        f->downloader->succeed(0);
        Settle::runPending();
        // The text names an automatic download because this one was started by the store and not
        // by a click.
        QCOMPARE(first->downloadArea()->statusText(), QStringLiteral("✓ 已自动下载"));
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("output.card.0.state"))->accessibleDescription(),
                 QStringLiteral("已下载"));
    }

    // Every card is as high as its content needs at the width the grid gives
    // it, whatever its download state, also at widths where a line wraps:
    // every fourth width from 760 to 1500, in four rows (a layout check at
    // each width; CTest runs each row as an entry).
    void cardsFitTheirContentAtEveryWidth_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Each row starts 4 after the end of the one before (940, then 944), so no width is
        // skipped or tested twice. The first three rows have 46 widths, for example (940 - 760) /
        // 4 + 1, and the last has 48: 186 in total.
        const std::pair<int, int> rows[] = {{760, 940}, {944, 1124}, {1128, 1308}, {1312, 1500}};
        for (const auto &[from, to] : rows)
            QTest::addRow("%d-%d", from, to) << from << to;
    }

    void cardsFitTheirContentAtEveryWidth()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        f->backend.tasks = todayTasks(6);
        auto view = shownView();
        // The steps from here bring the six cards into different states: t0 done, t1 failed, t2 at
        // 50%, t3 just started, t4 and t5 waiting. Each wait for a higher call count makes sure
        // that the freed place has been taken before the next call number is used.
        QTRY_COMPARE(f->downloader->calls.size(), std::size_t(2));
        f->downloader->succeed(0);
        Settle::runPending();
        QTRY_COMPARE(f->downloader->calls.size(), std::size_t(3));
        f->downloader->fail(1, APIError::http(500));
        Settle::runPending();
        QTRY_COMPARE(f->downloader->calls.size(), std::size_t(4));
        f->downloader->calls.at(2)->progress(0.5);
        Settle::runPending();
        QStringList problems;
        for (int width = from; width <= to; width += 4) {
            view->resize(width, 800);
            // Lets the layout take the new width; without it the check would measure the cards at
            // the size before.
            QCoreApplication::processEvents();
            for (const LayoutProblem &problem : checkLayout(view.get())) {
                // Just the grid's cards that are lower than their content needs count here. Other
                // findings of the layout check, in the header for instance, are not this test's
                // matter.
                if (problem.path.contains(QLatin1String("output.grid/")) && problem.what.startsWith(QLatin1String("shorter")))
                    problems.append(QString::number(width) + QStringLiteral(": ") + problem.toString());
            }
        }
        // The problems are gathered over the whole range, each with its width, and the message
        // shows at most eight, as one wrong height tends to repeat at many widths.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 8).join(QLatin1Char('\n'))));
    }

    // Each button reaches its store or manager call once.
    void clicksReachTheStore()
    {
        f->backend.tasks = todayTasks(3);
        f->backend.statuses.insert(QStringLiteral("t0"), status(30, QStringLiteral("口播稿")));
        // With automatic download off, the call numbers follow the clicks: 0 and 1 are t0 started
        // and resumed, 2 and 3 are t1 started and queued again.
        f->settings->setValue(OutputStore::autoDownloadKey, false);
        f->makeStore();
        auto view = shownView();
        // Looks the button up anew for each click, because the buttons of the download area change
        // with the state: download, then pause, then open.
        const auto button = [&](const QString &id) { return findByName<QAbstractButton>(view.get(), id); };

        QTest::mouseClick(button(QStringLiteral("output.card.0.copy")), Qt::LeftButton);
        QCOMPARE(f->clipboard->copies, QStringList{QStringLiteral("口播稿")});
        QVERIFY(f->store->notice());

        QTest::mouseClick(button(QStringLiteral("output.card.0.download")), Qt::LeftButton);
        Settle::runPending();
        QCOMPARE(f->downloader->calls.size(), std::size_t(1));
        QCOMPARE(f->store->items().at(0).download.kind(), DownloadState::Kind::Downloading);

        QTest::mouseClick(button(QStringLiteral("output.card.0.pause")), Qt::LeftButton);
        Settle::runPending();
        QCOMPARE(f->store->items().at(0).download.kind(), DownloadState::Kind::Paused);
        // Pausing keeps the button and its name and changes the text, so the same identifier
        // resumes the download.
        QCOMPARE(button(QStringLiteral("output.card.0.pause"))->text(), QStringLiteral("恢复"));

        QTest::mouseClick(button(QStringLiteral("output.card.0.pause")), Qt::LeftButton);
        Settle::runPending();
        QCOMPARE(f->downloader->calls.size(), std::size_t(2));
        QVERIFY(f->store->items().at(0).download.isDownloading());

        // Resuming made a new call, so the download is ended through number 1; number 0 belongs to
        // the paused attempt.
        f->downloader->succeed(1);
        Settle::runPending();
        QVERIFY(f->store->items().at(0).download.isDone());
        QTest::mouseClick(button(QStringLiteral("output.card.0.open")), Qt::LeftButton);
        QCOMPARE(f->revealed.size(), 1);

        // A failed download is queued again, not resumed.
        QTest::mouseClick(button(QStringLiteral("output.card.1.download")), Qt::LeftButton);
        Settle::runPending();
        f->downloader->fail(2, APIError::network(QStringLiteral("断网")));
        Settle::runPending();
        QVERIFY(f->store->items().at(1).download.isFailed());
        QCOMPARE(button(QStringLiteral("output.card.1.download"))->text(), QStringLiteral("重新下载"));
        QTest::mouseClick(button(QStringLiteral("output.card.1.download")), Qt::LeftButton);
        Settle::runPending();
        // Calls 0 to 2 were made before the failure, so the click on the failed card has to add
        // exactly one, number 3.
        QCOMPARE(f->downloader->calls.size(), std::size_t(4));
    }

    // The preview works while the video is still being downloaded, as no download is ended here.
    // The sheet's target id is "composite-" followed by the task id.
    void previewOpensTheSheet()
    {
        f->backend.tasks = todayTasks(2);
        auto view = shownView();
        auto *preview = findByName<QAbstractButton>(view.get(), QStringLiteral("output.card.1.preview"));
        QVERIFY(preview->isEnabled());
        QTest::mouseClick(preview, Qt::LeftButton);
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.first().id, QStringLiteral("composite-t1"));
        QVERIFY(view->playing());
        QCOMPARE(view->playing()->id, QStringLiteral("composite-t1"));
        QVERIFY(view->playerSheet());
        // Window modality blocks the outputs window alone, and show() returns at once, so the test
        // can go on while the sheet is open.
        QCOMPARE(view->playerSheet()->windowModality(), Qt::WindowModal);
        QVERIFY(view->playerSheet()->isVisible());
        // Dismissing the sheet has to clear both the target and the sheet pointer at once; a
        // leftover target would make the view look as if it were still playing.
        view->playerSheet()->reject();
        QVERIFY(!view->playing());
        QVERIFY(!view->playerSheet());
    }

    void pickerSettings()
    {
        // Made without a parent, so the test owns the dialog and has to delete it.
        std::unique_ptr<QFileDialog> dialog(makeOutputFolderDialog(nullptr));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        // In a read-only file dialog the user could not make a new folder for the videos.
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("选这里"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("成片下载到哪个文件夹"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    }

    void pickerUnderMockShowsNothing()
    {
        bool dialogSeen = false;
        // A dialog would block the call below in its own event loop. This timer still fires in
        // such a loop, notes the dialog and closes it, so the test fails instead of hanging.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                dialogSeen = true;
                QApplication::activeModalWidget()->close();
            }
        });
        probe.start(5);
        // The argument list is passed in rather than read from the process, which lets the test
        // choose between mock and normal start. With the mock flag the result is empty, the same
        // as when the user cancels.
        const auto folder = pickOutputFolder({QStringLiteral("app"), QStringLiteral("-uiTestMockLogin")});
        QVERIFY(!folder);
        Settle::runPending();
        QVERIFY(!dialogSeen);
    }

    void pickerRunsTheDialog()
    {
        QTemporaryDir chosen;
        // Armed before the call, since pickOutputFolder() does not return until its dialog is
        // closed; the lambda runs inside the dialog's event loop.
        QTimer::singleShot(50, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->setDirectory(chosen.path());
            // QFileDialog::accept() is protected but also a slot, so it can be called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const auto folder = pickOutputFolder({QStringLiteral("app")});
        QVERIFY(folder);
        // The temporary folder may be reached through a symbolic link, so both paths are resolved
        // before they are compared.
        QCOMPARE(QDir(*folder).canonicalPath(), QDir(chosen.path()).canonicalPath());

        // Closing the dialog without a choice has to give no folder, not an empty path.
        QTimer::singleShot(50, [] { QApplication::activeModalWidget()->close(); });
        QVERIFY(!pickOutputFolder({QStringLiteral("app")}));
    }

    void changeFolder()
    {
        auto view = makeView();
        int picks = 0;
        // Captured by reference, so the test can change the answer between clicks without setting
        // a new picker.
        std::optional<QString> answer = f->root.path() + QStringLiteral("/picked");
        view->setFolderPicker([&](QWidget *) {
            ++picks;
            return answer;
        });
        auto *change = findByName<QAbstractButton>(view.get(), QStringLiteral("output.changedir"));
        change->click();
        QCOMPARE(picks, 1);
        QCOMPARE(f->store->root(), f->root.path() + QStringLiteral("/picked"));
        // An empty answer means the user cancelled: the picker has run a second time, but the root
        // keeps its earlier value.
        answer.reset();
        change->click();
        QCOMPARE(picks, 2);
        QCOMPARE(f->store->root(), f->root.path() + QStringLiteral("/picked"));

        // With a callback of its own the screen never picks nor sets.
        int called = 0;
        auto other = makeView([&] { ++called; });
        other->setFolderPicker([&](QWidget *) {
            ++picks;
            return std::optional<QString>(QStringLiteral("/nowhere"));
        });
        findByName<QAbstractButton>(other.get(), QStringLiteral("output.changedir"))->click();
        QCOMPARE(called, 1);
        // Still 2 from the first view: the callback took the click, and neither this view's picker
        // nor its "/nowhere" answer was used.
        QCOMPARE(picks, 2);
        QCOMPARE(f->store->root(), f->root.path() + QStringLiteral("/picked"));
    }

    // Each showing starts the poll and one more refresh.
    void eachShowingRefreshes()
    {
        f->backend.tasks = todayTasks(1);
        auto view = shownView();
        QVERIFY(f->store->isPolling());
        // Read after the first cycle has ended, so the request of the first showing is already in
        // the count and just the second showing adds to it.
        const int before = f->count(kTasks);
        view->hide();
        view->show();
        QTRY_COMPARE(f->count(kTasks), before + 1);
        QVERIFY(f->store->isPolling());
    }

    // Cards are made as their rows come into view.
    void cardsMadeAsTheyScrollIn()
    {
        f->backend.tasks = todayTasks(50);
        auto view = shownView();
        OutputCardGrid *grid = view->grid();
        const int first = grid->madeCardCount();
        QVERIFY(first > 0);
        QVERIFY(first < 50);
        QVERIFY(grid->cardAt(0));
        QVERIFY(!grid->cardAt(49));
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        // Asked for right after the scroll, with no event loop turn in between: the cards coming
        // into view are made while the scroll bar's value changes.
        QVERIFY(grid->cardAt(49));
        QCOMPARE(grid->cardAt(49)->objectName(), QStringLiteral("output.card.49"));
        QCOMPARE(grid->cardAt(49)->geometry(), grid->cellRect(49));
    }

    // A card scrolled out of reach is used again, from a later turn on, for
    // a card scrolling in: it then shows that card's item under that card's
    // names, and no hidden card answers to a shown card's name.
    void cardsUsedAgainAfterScrolling()
    {
        f->backend.tasks = todayTasks(60);
        auto view = shownView();
        OutputCardGrid *grid = view->grid();
        QScrollBar *bar = grid->verticalScrollBar();
        // One turn of the event loop. processEvents() alone may leave objects marked with
        // deleteLater() alive, so their deletion is delivered explicitly.
        const auto turn = [] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        bar->setValue(bar->maximum());
        turn();
        QVERIFY(!grid->cardAt(0));
        // Card 0 has left its position, and after the turn the dropped cards are kept as spares
        // rather than deleted.
        QVERIFY(grid->spareCardCount() > 0);
        // Holds shown and spare cards alike. Through QPointer a deleted card turns null, so a new
        // card at the same address could not pass for an old one.
        QList<QPointer<OutputCard>> before;
        for (OutputCard *card : grid->findChildren<OutputCard *>())
            before.append(card);
        bar->setValue(0);
        turn();
        OutputCard *first = grid->cardAt(0);
        QVERIFY(first);
        QVERIFY(before.contains(first)); // not a new one
        QCOMPARE(first->item(), grid->items().at(0));
        QCOMPARE(first->objectName(), QStringLiteral("output.card.0"));
        QCOMPARE(first->preview()->objectName(), QStringLiteral("output.card.0.preview"));
        QCOMPARE(first->geometry(), grid->cellRect(0));
        QSet<QString> names;
        // Goes through the named parts of the cards and checks three things: the part is visible,
        // its name occurs once, and the name carries the index of the card it sits in. Spare cards
        // are hidden, so one that kept its old names would fail the first check.
        for (QWidget *widget : grid->findChildren<QWidget *>()) {
            const QString name = widget->objectName();
            if (!name.startsWith(QLatin1String("output.card.")))
                continue;
            QVERIFY2(widget->isVisibleTo(grid), qPrintable(name));
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
            const OutputCard *card = qobject_cast<const OutputCard *>(widget);
            // Climbs from the part to the card around it; when the widget is a card itself, the
            // loop does not run.
            for (QWidget *up = widget; !card && up; up = up->parentWidget())
                card = qobject_cast<const OutputCard *>(up);
            QVERIFY(card);
            const QString prefix = QStringLiteral("output.card.") + QString::number(card->index());
            // The dot after the prefix matters: without it "output.card.1" would also accept
            // "output.card.10.copy".
            QVERIFY2(name == prefix || name.startsWith(prefix + QLatin1Char('.')), qPrintable(name));
        }
        // The parts of the download area carry the card's names too.
        QVERIFY(std::any_of(names.cbegin(), names.cend(), [](const QString &name) {
            return name.startsWith(QLatin1String("output.card.0.")) && !name.endsWith(QLatin1String(".preview"))
                && !name.endsWith(QLatin1String(".state"));
        }));
    }

    // Cards dropped by a scroll wait a turn before they are kept for use
    // again; the screen may go within that turn.
    void destroyedWithDroppedCardsWaiting()
    {
        f->backend.tasks = todayTasks(60);
        auto view = shownView();
        QScrollBar *bar = view->grid()->verticalScrollBar();
        // No turn of the event loop follows, so the dropped cards are still between shown and
        // spare when the view is destroyed.
        bar->setValue(bar->maximum());
        QList<QPointer<OutputCard>> cards;
        for (OutputCard *card : view->findChildren<OutputCard *>())
            cards.append(card);
        QVERIFY(!cards.isEmpty());
        view.reset();
        // Every card went with the view, those waiting to be dropped too.
        for (const QPointer<OutputCard> &card : std::as_const(cards))
            QVERIFY(!card);
        // Whatever the scroll had queued gets its turn now and must not reach for the grid or its
        // cards.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void destroyedWhileADownloadRuns()
    {
        f->backend.tasks = todayTasks(3);
        auto view = shownView();
        QTRY_COMPARE(f->downloader->openCount(), 2);
        f->downloader->calls.at(0)->progress(0.4);
        view.reset();
        Settle::runPending();
        // Reports progress once more after the view has gone: the store still takes it, and must
        // not pass it on to a destroyed view.
        f->downloader->calls.at(0)->progress(0.6);
        f->downloader->succeed(0);
        Settle::runPending();
        // The store, which outlives the view, took the download's end; the
        // other download runs on and the third took the free place.
        const auto items = f->store->items();
        QCOMPARE(std::count_if(items.begin(), items.end(), [](const auto &item) { return item.download.isDone(); }), 1);
        QCOMPARE(f->downloader->openCount(), 2);
        // Two calls were open at the start, and ending the first let the third begin: three calls
        // made, two of them open.
        QCOMPARE(f->downloader->calls.size(), std::size_t(3));
    }

    void destroyedWhilePacking()
    {
        f->backend.tasks = todayTasks(3);
        f->settings->setValue(OutputStore::autoDownloadKey, false);
        f->makeStore();
        auto view = shownView();
        findByName<QAbstractButton>(view.get(), QStringLiteral("output.pack"))->click();
        // Destroyed right after the click, before pending work has run, so the packing has to
        // carry on with the store alone.
        view.reset();
        Settle::runPending();
        f->downloader->succeed(0);
        Settle::runPending();
        QVERIFY(f->store->items().at(0).download.isDone());
    }

    void destroyedWhileTheListIsRead()
    {
        f->backend.tasks = todayTasks(3);
        f->backend.holdList = true;
        auto view = makeView();
        view->show();
        QVERIFY(f->api->server.waitForHeld(1));
        // The request is still parked at the server. The refresh belongs to the store, so the
        // reply released later has to complete the load without the view that started it.
        view.reset();
        Settle::runPending();
        f->api->server.releaseHeld();
        QTRY_VERIFY(f->store->loadedOnce());
    }

    void destroyedWhileThePlayerIsOpen()
    {
        f->backend.tasks = todayTasks(1);
        auto view = makeView();
        // The real sheet.
        view->setSheetFactory([](const VideoPlayTarget &target, QWidget *parent) -> QDialog * {
            return new VideoPlayerSheet(target, Clock::system(), parent);
        });
        view->show();
        QTRY_VERIFY(f->store->loadedOnce());
        Settle::runPending();
        QTest::mouseClick(findByName<QAbstractButton>(view.get(), QStringLiteral("output.card.0.preview")), Qt::LeftButton);
        QVERIFY(view->playerSheet());
        QPointer<QDialog> sheet = view->playerSheet();
        view.reset();
        Settle::runPending();
        // The sheet was made with a parent from the view, so it has to go with the view even while
        // it is open; the QPointer turning null shows this.
        QVERIFY(!sheet);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// moc code has to be included below.
TESSARAN_TEST_MAIN(TestOutputView)
#include "tst_outputview.moc"
