/*
 * Drives the real accounts view in a shown window, with a fake accounts service, a loopback HTTP
 * server for preferences and pictures, and a clock the tests move by hand. For each test init()
 * makes fresh stores over these, build() puts the view on top, and cleanup() takes everything down
 * from the view inwards. A test changes the store or clicks a cell, lets pending work run, and
 * then checks the rows, the labels, the store's state and the number of requests. Accounts, hooks
 * and flags that the view should start with must be set before build().
 */
#include "../accounts/FakeAccountsService.h"

#include "AccountsUiTestSupport.h"
#include "accounts/AccountsStore.h"
#include "accounts/RenewalEngine.h"
#include "accountsui/AccountRowsModel.h"
#include "accountsui/AccountSheet.h"
#include "accountsui/AccountsBatchBar.h"
#include "accountsui/AccountsView.h"
#include "accountsui/AccountsWidgets.h"
#include "accountsui/AddAccountSheet.h"
#include "accountsui/BatchBenchmarkSheet.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"
#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "ui/LabelButton.h"
#include "ui/PictureCache.h"
#include "credits/BalanceCenter.h"
#include "persona/AccountPrefsStore.h"
#include "support/FakeClock.h"
#include "support/HeldWorkers.h"
#include "support/ImageSamples.h"
#include "support/LoopbackAPI.h"
#include "support/PoolThreads.h"
#include "support/Settle.h"
#include "support/ShownText.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>

namespace {

// Requests to this path are counted throughout the tests: each one is a read of preferences for a
// whole list of accounts.
const QString kBatchPath = QStringLiteral("/api/v1/video/genPrefs/list");

// The tag is optional because the tag picker is filled from the distinct tags found in the list.
TPAccount account(quint64 id, qint64 status = 0, std::optional<QString> tag = std::nullopt)
{
    TPAccount a;
    a.id = id;
    a.nickname = QStringLiteral("号%1").arg(id);
    a.status = status;
    a.childTagName = tag;
    return a;
}

} // namespace

class TestAccountsView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPVideoService> video;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<BalanceCenter> balance;
    std::shared_ptr<FakeAccountsService> service;
    std::unique_ptr<AccountsStore> store;
    std::unique_ptr<AccountPrefsStore> prefs;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child. A test that destroys the window or the view has to clear
    // this pointer too.
    AccountsView *view = nullptr;
    // Handed to the view in build(), so a test fills it in first.
    AccountsSheetHooks hooks;
    QStringList hookCalls;
    int writeCopy = 0;
    QList<QList<quint64>> writeBatch;
    // Decides in build() whether the batch signal gets a receiver. Without one the view's write
    // button falls back to writeCopyRequested, so the connection itself is part of what is tested.
    bool batchCallback = false;

    void build()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 700);
        // The period's picture cache, provided to the window as the root
        // view provides its own.
        auto *pictures = new PictureCache(Clock::system(), false, PictureCache::kCapacity, window.get());
        pictures->provideTo(window.get());
        view = new AccountsView(store.get(), balance.get(), prefs.get(), hooks, clock.get(), false, window.get());
        connect(view, &AccountsView::writeCopyRequested, view, [this]() { ++writeCopy; });
        if (batchCallback) {
            connect(view, &AccountsView::writeCopyBatchRequested, view,
                    [this](const QList<quint64> &ids) { writeBatch.append(ids); });
        }
        view->resize(1200, 700);
        window->show();
        // The tests below send real mouse clicks and grab pixels, so the window has to be on
        // screen before they go on.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        Settle::runPending();
    }

    // Counts each listAccounts call, searches included, so a test that types has to tell them
    // apart by keyword.
    int loads() const { return int(service->callsOf(QStringLiteral("listAccounts")).size()); }

    // Built, with its first preference read done and every task ended.
    void buildWithPrefsRead()
    {
        build();
        QTRY_COMPARE(api->server.requestsTo(kBatchPath).size(), 1);
        QTRY_VERIFY(!prefs->loading());
        // Starting from no live tasks matters to the callers: they then hold the workers and count
        // what one single change sets off.
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }

    // The preference reads made once every task has ended (-1 while some
    // still run).
    qsizetype prefsReadsOnceIdle()
    {
        // Typing leaves a delayed search waiting on the fake clock, which stands still unless a
        // test moves it. Without this the wait for the tasks to end could not finish.
        store->cancelSearch();
        // -1 can never equal a count of requests, so a caller's comparison fails instead of
        // passing on a number taken too early.
        if (!Settle::waitForSpawnedTasks() || prefs->loading())
            return -1;
        return api->server.requestsTo(kBatchPath).size();
    }

    // The cell whose identifier is given, in any column.
    QModelIndex cell(const QString &identifier) const
    {
        // Looks the cell up afresh on each call, since an index does not survive the model reset
        // that a filter change brings. No match gives an invalid index, which several tests use to
        // show that a row is gone.
        const QAbstractItemModel *model = view->rowsModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                if (index.data(IdentifierRole).toString() == identifier)
                    return index;
            }
        }
        return {};
    }

    void clickCell(const QString &identifier)
    {
        const QModelIndex index = cell(identifier);
        QVERIFY2(index.isValid(), qPrintable(identifier));
        // Scrolls first because visualRect of a cell out of view lies outside the viewport, and
        // the click would then miss it. The rectangle is in viewport coordinates, so the click
        // goes to the viewport and not to the table.
        view->table()->scrollTo(index);
        QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, view->table()->visualRect(index).center());
        Settle::runPending();
    }

    // The colour painted a few points inside the left edge of an account's
    // circle (clear of its initial).
    QColor circleColour(quint64 id)
    {
        // A row that is not there yet gives an invalid colour, which matches no expected one, so a
        // QTRY_COMPARE around this simply tries again.
        const QModelIndex index = cell(QStringLiteral("accounts.row.") + QString::number(id));
        if (!index.isValid())
            return {};
        const QRect rect = view->table()->visualRect(index);
        const QImage shot = view->table()->viewport()->grab().toImage();
        return shot.pixelColor(QPoint(rect.left() + 4, rect.center().y()));
    }

private Q_SLOTS:
    // QtTest uses one object for all the slots, so whatever a test leaves in the fields would
    // reach the next one. This runs before each slot and renews every field that cleanup() does
    // not reset.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        video = std::make_shared<HTTPVideoService>(api->client);
        // Answers from the request itself, so the reply covers exactly the ids asked for and the
        // tests can read back which accounts a list needed.
        api->server.setHandler([](const TestServer::RecordedRequest &request) {
            if (request.path == kBatchPath) {
                // Every asked account has a reference video; only account 3 has a
                // default digital human (7, ready), so only 3 is complete.
                QJsonArray items;
                for (const QJsonValue id : request.jsonBody().toObject().value(QStringLiteral("tpa_ids")).toArray()) {
                    const qint64 avatar = id.toInteger() == 3 ? 7 : 0;
                    items.append(QJsonObject{{QStringLiteral("tpa_id"), id},
                                             {QStringLiteral("avatar_id"), avatar},
                                             {QStringLiteral("face_asset_id"), 0},
                                             {QStringLiteral("voice_asset_id"), 0},
                                             {QStringLiteral("ref_mode"), QStringLiteral("video")},
                                             {QStringLiteral("ref_asset_id"), 3},
                                             {QStringLiteral("scene_id"), 0},
                                             {QStringLiteral("scene_type"), QString()},
                                             {QStringLiteral("effective_avatar_id"), avatar}});
                }
                return TestServer::envelope(QJsonObject{{QStringLiteral("list"), items}});
            }
            // Lists avatar 7 with status 4, the default that account 3 is given above. Account 3
            // needs both replies to count as complete.
            if (request.path == QStringLiteral("/api/v1/video/avatar/list"))
                return TestServer::envelope(QJsonObject{
                    {QStringLiteral("avatars"),
                     QJsonArray{QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("status"), 4}}}}});
            // Paths without an answer of their own fail with 404; rowsPaintAccountPictures uses
            // this for the picture that cannot be loaded.
            return TestServer::Response::make(404);
        });
        clock = std::make_unique<FakeClock>();
        // Noon on 15 June puts the end date of account 2, 10 June, in the past and that of the
        // other two, 1 July, in the future.
        clock->setNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
        balance = std::make_unique<BalanceCenter>(clock.get());
        service = std::make_shared<FakeAccountsService>();
        // The ids are out of order on purpose: 3, 1, 2 tells list order apart from sorted order
        // and from the order of clicks, which many checks below depend on.
        service->accounts = {account(3, 3, QStringLiteral("美食")), account(1, 0, QStringLiteral("旅行")),
                             account(2, 3, QStringLiteral("美食"))};
        service->statuses.insert(3, SubscriptionStatus{1, QStringLiteral("2026-07-01")});
        service->statuses.insert(2, SubscriptionStatus{2, QStringLiteral("2026-06-10")});
        service->statuses.insert(1, SubscriptionStatus{1, QStringLiteral("2026-07-01")});
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList());
        // The store's owner makes its renewal engine, over the test's centre.
        new RenewalEngine(*store, *balance);
        prefs = std::make_unique<AccountPrefsStore>(video);
        hooks = AccountsSheetHooks();
        hookCalls.clear();
        writeCopy = 0;
        writeBatch.clear();
        batchCallback = false;
    }

    // Takes things down in the reverse order of use. The view holds plain pointers to the stores,
    // the balance centre and the clock, so it has to go before them.
    void cleanup()
    {
        // Answers the calls that a test left held, so that the tasks waiting on them can end
        // before the objects they work with are destroyed.
        service->releaseAll();
        Settle::runPending();
        // Destroys the view as well, since the window is its parent; the pending work is then run
        // once more while the stores still exist.
        window.reset();
        view = nullptr;
        Settle::runPending();
        // The stores go before the service, the clock and the server that they were built over.
        prefs.reset();
        store.reset();
        Settle::runPending();
        service.reset();
        balance.reset();
        clock.reset();
        video.reset();
        api.reset();
    }

    void recentOutputToolTipShowsTheTitleLiterally()
    {
        TPAccount a = account(1);
        a.lastOutputAt = QStringLiteral("03-01 10:00");
        // Qt shows a tooltip that looks like HTML as rich text. This title would then turn into an
        // image and bold letters, so the check asks that the user sees the same characters as in
        // the title.
        a.lastOutputTitle = QStringLiteral("<img src=\"/etc/x.png\" width=\"20000\" height=\"20000\"><b>标题</b>");
        service->accounts = {a};
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 1);
        const QString tip = cell(QStringLiteral("accounts.row.1.recent")).data(Qt::ToolTipRole).toString();
        QCOMPARE(shownToolTip(tip), QStringLiteral("03-01 10:00 · ") + *a.lastOutputTitle);
    }

    void showLoadsOnceAndSummarises()
    {
        build();
        QCOMPARE(loads(), 1);
        // The rows, the subscription statuses and the preferences arrive separately, and the
        // summary is counted from all three. Reading the label before the last one is in would
        // catch a half-finished count.
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        QTRY_COMPARE(store->subStatus().size(), 3);
        QTRY_COMPARE(prefs->facts().size(), 3);
        // Lives until the end of the test and checks the model's signals and indexes during each
        // of the filter changes below.
        QAbstractItemModelTester tester(view->rowsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Own persona, complete and running: 3 only (2 has ended, 1 has no persona).
        QCOMPARE(labelText(view, "accounts.summary"), QStringLiteral("3 个 · 齐活 1 · 待处理 2"));
        // Rows in list order; the ended account offers renewal, the others management.
        QCOMPARE(view->rowsModel()->data(view->rowsModel()->index(0, AccountRowsModel::AccountColumn)).toString(),
                 QStringLiteral("号3"));
        QVERIFY(cell("accounts.row.2.renew").isValid());
        QVERIFY(cell("accounts.row.3.prefs").isValid());
        QCOMPARE(cell("accounts.row.2.renew").data().toString(), QStringLiteral("续费"));
        QCOMPARE(view->rowsModel()->data(cell("accounts.row.1.recent")).toString(), QStringLiteral("—"));

        // Tags: all, then the sorted distinct tags.
        auto *tags = findByName<QComboBox>(view, "accounts.tag");
        // Three accounts carry two distinct tags, and the entry for all tags makes three items.
        QCOMPARE(tags->count(), 3);
        QCOMPARE(tags->itemText(0), QStringLiteral("全部赛道"));
        tags->setCurrentIndex(tags->findText(QStringLiteral("美食")));
        QCOMPARE(store->tagFilter(), std::optional<QString>(QStringLiteral("美食")));
        // Accounts 3 and 2 share this tag, so two of the three rows stay.
        QCOMPARE(view->rowsModel()->rowCount(), 2);
        tags->setCurrentIndex(0);
        QCOMPARE(store->tagFilter(), std::optional<QString>());
    }

    // The whole list's count comes back when a search is emptied, and is
    // counted again once the statuses it was counted from change.
    void summaryOfTheWholeListAfterASearch()
    {
        build();
        QTRY_COMPARE(store->subStatus().size(), 3);
        QTRY_COMPARE(prefs->facts().size(), 3);
        const QString whole = QStringLiteral("3 个 · 齐活 1 · 待处理 2");
        QCOMPARE(labelText(view, "accounts.summary"), whole);
        // The label is compared right after the keyword changes, without waiting, because a short
        // list is filtered and counted on the spot.
        store->setKeyword(QStringLiteral("号3"));
        QCOMPARE(labelText(view, "accounts.summary"), QStringLiteral("1 个 · 齐活 1 · 待处理 0"));
        store->setKeyword(QString());
        QCOMPARE(labelText(view, "accounts.summary"), whole);
        // The ready account has ended.
        service->statuses.insert(3, SubscriptionStatus{2, QStringLiteral("2026-06-10")});
        // Drops the search that the typing left waiting, so the load started next is the one that
        // brings the changed status.
        store->cancelSearch();
        spawn(store->load(), "test.reload");
        // Account 3 was the ready one; with its subscription ended the count falls from 1 to 0 and
        // the number to be handled rises to 3.
        QTRY_COMPARE(labelText(view, "accounts.summary"), QStringLiteral("3 个 · 齐活 0 · 待处理 3"));
        // Goes away from the whole list and back to it: the count that returns must be the new one
        // and not the one from before the reload.
        store->setKeyword(QStringLiteral("号"));
        store->setKeyword(QString());
        QCOMPARE(labelText(view, "accounts.summary"), QStringLiteral("3 个 · 齐活 0 · 待处理 3"));
    }

    // The search field and the tag picker are rounded: their corners show
    // the toolbar under them.
    void searchFieldAndTagPickerAreRounded()
    {
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        for (const char *name : {"accounts.search", "accounts.tag"}) {
            auto *w = findByName<QWidget>(view, name);
            QVERIFY(w);
            const QPoint at = w->mapTo(window.get(), QPoint(0, 0));
            const QImage shot = window->grab().toImage();
            // The reference colour is taken three pixels to the left of the widget at half its
            // height, where just the toolbar is painted.
            const QColor toolbar = shot.pixelColor(at.x() - 3, at.y() + w->height() / 2);
            // Round corners of radius 6: the pixels next to each corner lie outside.
            for (const QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(2, 0), QPoint(0, 1), QPoint(0, 2)})
                QCOMPARE(shot.pixelColor(at + d), toolbar);
            QCOMPARE(shot.pixelColor(at + QPoint(w->width() - 2, w->height() - 1)), toolbar);
            // The top edge at the middle must differ from the toolbar. Otherwise a widget that
            // paints no outline at all would pass the corner checks.
            QVERIFY(shot.pixelColor(at + QPoint(w->width() / 2, 0)) != toolbar);
            // A white face inside the outline.
            QCOMPARE(shot.pixelColor(at + QPoint(3, w->height() / 2)), DSColor::white());
        }
    }

    void keystrokeKeepsTheTagBoxWhileItsTagsStay()
    {
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        auto *tags = findByName<QComboBox>(view, "accounts.tag");
        // Watches the box's own model: refilling it with the same tags would give the same count
        // but would show up here as removed and inserted rows.
        QSignalSpy removed(tags->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(tags->model(), &QAbstractItemModel::rowsInserted);
        // Every account still matches: the box is left as it is.
        store->setKeyword(QStringLiteral("号"));
        QCOMPARE(view->rowsModel()->rowCount(), 3);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(tags->count(), 3);
        // Narrowed to one account: its tag alone, and the summary follows.
        store->setKeyword(QStringLiteral("号1"));
        QCOMPARE(view->rowsModel()->rowCount(), 1);
        // Two items are left: the entry for all tags and the one tag of account 1.
        QCOMPARE(tags->count(), 2);
        QCOMPARE(tags->itemText(1), QStringLiteral("旅行"));
        QVERIFY(labelText(view, "accounts.summary").startsWith(QStringLiteral("1 个")));
        store->setKeyword(QString());
        QCOMPARE(tags->count(), 3);
    }

    void returnCancelsTheDebounce()
    {
        build();
        QCOMPARE(loads(), 1);
        auto *search = findByName<QLineEdit>(view, "accounts.search");
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("3"));
        QCOMPARE(store->keyword(), QStringLiteral("3"));
        QTest::keyClick(search, Qt::Key_Return);
        Settle::runPending();
        // Counts just the loads that carry this keyword, so the first load of the whole list is
        // not mixed in.
        auto searched = [this]() {
            int n = 0;
            for (const auto &c : service->callsOf(QStringLiteral("listAccounts")))
                n += c.keyword == std::optional<QString>(QStringLiteral("3")) ? 1 : 0;
            return n;
        };
        QCOMPARE(searched(), 1);
        // Moves the clock far enough for a search still waiting to fire. The count must stay at 1,
        // which shows that Return replaced the delayed search and did not add to it.
        clock->advance(2000);
        Settle::runPending();
        QCOMPARE(searched(), 1);
    }

    // A tag change rebuilds nothing of the list: the rows are the store's
    // own accounts (shared, not copied), the tag box keeps its items, and
    // the rows follow the filter, with the model's consistency checked.
    void tagChangeSharesTheStoresAccounts()
    {
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        QAbstractItemModelTester tester(view->rowsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto *tags = findByName<QComboBox>(view, "accounts.tag");
        QCOMPARE(tags->count(), 3);
        QSignalSpy rowsReset(view->rowsModel(), &QAbstractItemModel::modelReset);
        // Finds the entry by its data, while the earlier test finds it by its text; the item
        // carries the tag in both places.
        tags->setCurrentIndex(tags->findData(QStringLiteral("美食")));
        QCOMPARE(store->tagFilter(), std::optional<QString>(QStringLiteral("美食")));
        // One filter change must give one reset: a second would mean that the rows were built
        // twice.
        QCOMPARE(rowsReset.count(), 1);
        QCOMPARE(view->rowsModel()->rowCount(), 2);
        // Compares addresses, not values: the row must be the very object in the store. The second
        // visible row is at position 2 of the full list, because account 1 between them is
        // filtered out.
        QCOMPARE(view->rowsModel()->accountAt(0), &store->accounts().at(0));
        QCOMPARE(view->rowsModel()->accountAt(1), &store->accounts().at(2));
        QCOMPARE(cell(QStringLiteral("accounts.row.2")).row(), 1);
        QVERIFY(!cell(QStringLiteral("accounts.row.1")).isValid());
        QCOMPARE(tags->count(), 3);
        tags->setCurrentIndex(0);
        QVERIFY(!store->tagFilter());
        QCOMPARE(view->rowsModel()->rowCount(), 3);
        QCOMPARE(view->rowsModel()->accountAt(1), &store->accounts().at(1));
    }

    // The box describes the rows on show, while the selection belongs to the whole list. The steps
    // pull these two apart with the tag filter.
    void checkAllValues()
    {
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        auto *all = findByName<SelectAllCheck>(view, "accounts.checkall");
        QCOMPARE(AccountsWidgets::accessibilityValue(all), QStringLiteral("未选"));
        QVERIFY(!view->batchBar()->isVisible());
        clickCell("accounts.check.1");
        QCOMPARE(store->selection(), (QSet<quint64>{1}));
        QCOMPARE(AccountsWidgets::accessibilityValue(all), QStringLiteral("半选"));
        QVERIFY(view->batchBar()->isVisible());
        QCOMPARE(labelText(view, "accounts.batch.count"), QStringLiteral("已选 1 个账号"));
        // A click on the half-checked box selects the rest; it does not clear what was selected.
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(store->selection(), (QSet<quint64>{1, 2, 3}));
        QCOMPARE(AccountsWidgets::accessibilityValue(all), QStringLiteral("全选"));
        // Hidden by the tag filter, still selected and counted.
        store->setTagFilter(QStringLiteral("旅行"));
        QCOMPARE(AccountsWidgets::accessibilityValue(all), QStringLiteral("全选"));
        // Only account 1 is on show and it is selected, so the box is full and the click takes
        // away just that one. Accounts 2 and 3 stay selected behind the filter.
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(store->selection(), (QSet<quint64>{2, 3}));
        QCOMPARE(labelText(view, "accounts.batch.count"), QStringLiteral("已选 2 个账号"));
        // With no rows on show there is nothing to act on, so the box is disabled and reads as
        // unselected although two accounts are still selected.
        store->setTagFilter(QStringLiteral("无此赛道"));
        QVERIFY(!all->isEnabled());
        QCOMPARE(AccountsWidgets::accessibilityValue(all), QStringLiteral("未选"));
        store->setTagFilter(std::nullopt);
        QTest::mouseClick(view->batchBar()->clearButton(), Qt::LeftButton);
        QVERIFY(store->selection().isEmpty());
        QVERIFY(!view->batchBar()->isVisible());
    }

    void barRenewWaitsForTheRun()
    {
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        QTRY_COMPARE(store->subStatus().size(), 3);
        clickCell("accounts.check.2");
        clickCell("accounts.check.3");
        // A run as it is made here has not finished, and its mere presence in the store blocks the
        // button. A finished run may stay in the store and the button works again.
        RenewRun run;
        store->setRenewRun(run);
        QVERIFY(!view->batchBar()->renewButton()->isEnabled());
        run.finished = true;
        store->setRenewRun(run);
        QVERIFY(view->batchBar()->renewButton()->isEnabled());
        store->setRenewRun(std::nullopt);
        QTest::mouseClick(view->batchBar()->renewButton(), Qt::LeftButton);
        QVERIFY(store->renewConfirm());
        QCOMPARE(store->renewConfirm()->scope, RenewConfirm::Scope::batch);
        // Account 2 was clicked first, yet the ids come out as 3, 2: a batch follows the list and
        // not the order of selection.
        QCOMPARE(store->renewConfirm()->ids, (QList<quint64>{3, 2}));
    }

    void rowRenewAndManage()
    {
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        QTRY_COMPARE(store->subStatus().size(), 3);
        clickCell("accounts.row.2.renew");
        QVERIFY(store->renewConfirm());
        QCOMPARE(store->renewConfirm()->scope, RenewConfirm::Scope::row);
        QCOMPARE(store->renewConfirm()->ids, (QList<quint64>{2}));
        // Clears the first request so that the second half starts without a confirmation in the
        // store.
        store->setRenewConfirm(std::nullopt);

        clickCell("accounts.row.3.prefs");
        QCOMPARE(store->manageTarget()->id, quint64(3));
        QTRY_VERIFY(view->accountSheet());
        view->accountSheet()->reject();
        Settle::runPending();
        // Closing the sheet has to clear the target in the store too; otherwise the store would
        // still name an account whose sheet is gone.
        QCOMPARE(store->manageTarget(), std::optional<TPAccount>());
    }

    // Assistive technology's action on a row's cell (Toggle, all a table's
    // cell offers) does what a click does: 管理 opens the account's sheet,
    // 续费 asks to renew; nothing is left selected.
    void cellActionsPressAsAClickDoes()
    {
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        QTRY_COMPARE(store->subStatus().size(), 3);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(view->table());
        QVERIFY(read && read->tableInterface());
        // Returns false when the cell, its action interface or its actions are missing, so the
        // caller's QVERIFY reports it and nothing is called through a null pointer.
        const auto act = [&](const QString &identifier) {
            const QModelIndex index = cell(identifier);
            QAccessibleInterface *at = index.isValid() ? read->tableInterface()->cellAt(index.row(), index.column()) : nullptr;
            if (!at || !at->actionInterface() || at->actionInterface()->actionNames().isEmpty())
                return false;
            at->actionInterface()->doAction(at->actionInterface()->actionNames().constFirst());
            return true;
        };

        QVERIFY(act(QStringLiteral("accounts.row.3.prefs")));
        QTRY_VERIFY(view->accountSheet());
        QCOMPARE(store->manageTarget()->id, quint64(3));
        view->accountSheet()->reject();
        Settle::runPending();
        QCOMPARE(store->manageTarget(), std::optional<TPAccount>());

        QVERIFY(act(QStringLiteral("accounts.row.2.renew")));
        // The row's request ends in the same store field that a click fills, which is how the two
        // paths are shown to be equal.
        QTRY_VERIFY(store->renewConfirm());
        QCOMPARE(store->renewConfirm()->ids, (QList<quint64>{2}));
        store->setRenewConfirm(std::nullopt);
        QVERIFY(!view->table()->selectionModel()->hasSelection());
    }

    // An error that comes while a renewal run is in the store is kept and shown once the run is
    // cleared. The message is not lost in between.
    void alertWaitsForTheRun()
    {
        build();
        RenewRun run;
        store->setRenewRun(run);
        store->setErrorMsg(QStringLiteral("账号列表加载失败，请检查网络后重试"));
        Settle::runPending();
        QVERIFY(!view->alert()->isVisible());
        store->setRenewRun(std::nullopt);
        Settle::runPending();
        QVERIFY(view->alert()->isVisible());
        QCOMPARE(view->alert()->text(), QStringLiteral("账号列表加载失败，请检查网络后重试"));
        auto *ok = findByName<QAbstractButton>(view->alert(), "accounts.alert.ok");
        QVERIFY(ok);
        ok->click();
        Settle::runPending();
        // The button clears the message in the store, not just the box on screen, so the alert
        // does not come back at the next change.
        QCOMPARE(store->errorMsg(), std::optional<QString>());
        QVERIFY(!view->alert()->isVisible());
    }

    // The view reloads when the spend it last loaded for is out of date, not each time it is
    // shown. Hiding and showing it with nothing spent therefore leaves the count at 1.
    void reloadsOncePerSpend()
    {
        build();
        QCOMPARE(loads(), 1);
        view->hide();
        view->show();
        Settle::runPending();
        QCOMPARE(loads(), 1);
        balance->recordSpend(QStringLiteral("续费 1"));
        Settle::runPending();
        QCOMPARE(loads(), 2);
        // A spend while the section is away: one load when it is back.
        view->hide();
        // A hidden view does not load at once. The spend is remembered through what the view finds
        // when it is shown again, and the last hide and show prove that it is used up by that one
        // load.
        balance->recordSpend(QStringLiteral("续费 2"));
        Settle::runPending();
        QCOMPARE(loads(), 2);
        view->show();
        Settle::runPending();
        QCOMPARE(loads(), 3);
        view->hide();
        view->show();
        Settle::runPending();
        QCOMPARE(loads(), 3);
    }

    void onePrefsReadInListOrder()
    {
        build();
        QTRY_COMPARE(api->server.requestsTo(kBatchPath).size(), 1);
        // Lets any further read start before the requests are counted, so that a second one would
        // be seen.
        Settle::runPending();
        const auto requests = api->server.requestsTo(kBatchPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("POST"));
        const QJsonArray ids = requests.first().jsonBody().toObject().value(QStringLiteral("tpa_ids")).toArray();
        // One request asks for the whole list at once, with the ids in list order and not sorted.
        QCOMPARE(ids, (QJsonArray{3, 1, 2}));
        // Back to the section with nothing spent: no new read.
        view->hide();
        view->show();
        Settle::runPending();
        QCOMPARE(api->server.requestsTo(kBatchPath).size(), 1);
    }

    // Typing narrows the list to accounts whose preferences are read (or
    // being read): no read per keystroke. An account not read yet, a spend,
    // or a load that left accounts out of the preference store reads again.
    void narrowingTheListReadsNoPreferencesAgain()
    {
        build();
        QTRY_COMPARE(api->server.requestsTo(kBatchPath).size(), 1);
        QTRY_VERIFY(!prefs->loading());
        Settle::runPending();
        store->setKeyword(QStringLiteral("号1"));
        Settle::runPending();
        QCOMPARE(view->rowsModel()->rowCount(), 1);
        store->setKeyword(QString());
        Settle::runPending();
        QCOMPARE(view->rowsModel()->rowCount(), 3);
        QCOMPARE(api->server.requestsTo(kBatchPath).size(), 1);

        // Typing while the first read still runs joins it.
        balance->recordSpend(QStringLiteral("续费 1"));
        store->setKeyword(QStringLiteral("号2"));
        store->setKeyword(QString());
        QTRY_COMPARE(api->server.requestsTo(kBatchPath).size(), 2);
        QTRY_VERIFY(!prefs->loading());
        Settle::runPending();
        QCOMPARE(api->server.requestsTo(kBatchPath).size(), 2);

        // Another load kept only account 1's preferences: the whole list is read again.
        awaitTask(prefs->load({store->accounts().at(1)}));
        const int before = int(api->server.requestsTo(kBatchPath).size());
        // Account 1 is the one still held, so narrowing to it needs nothing new; account 3 in the
        // next step is not, and costs one read.
        store->setKeyword(QStringLiteral("号1"));
        Settle::runPending();
        QCOMPARE(int(api->server.requestsTo(kBatchPath).size()), before);
        store->setKeyword(QStringLiteral("号3"));
        QTRY_COMPARE(int(api->server.requestsTo(kBatchPath).size()), before + 1);
        QTRY_VERIFY(!prefs->loading());
        // Account 2's preferences are still missing: the whole list shown
        // again reads them.
        store->setKeyword(QString());
        QTRY_COMPARE(int(api->server.requestsTo(kBatchPath).size()), before + 2);
        QTRY_VERIFY(!prefs->loading());
        Settle::runPending();
        // Read whole again: emptying the box after typing reads nothing.
        store->setKeyword(QStringLiteral("号2"));
        Settle::runPending();
        store->setKeyword(QString());
        Settle::runPending();
        QCOMPARE(int(api->server.requestsTo(kBatchPath).size()), before + 2);
        // Ends the search that the last typing left waiting on the clock.
        store->cancelSearch();
    }

    // Which accounts' preferences a list needs is found on a worker thread;
    // a finding that comes back after the section was hidden, or after a
    // newer list was shown, starts no read: only the newest list's
    // preferences are read.
    void latePrefsCheckStartsNoRead()
    {
        buildWithPrefsRead();

        // A spend changes the key; the section goes before the finding.
        {
            // Keeps the worker pool busy until the block ends. The check of what is needed cannot
            // finish before the section is hidden, which fixes the order that would otherwise
            // depend on timing.
            const HeldWorkers held(workerPool());
            balance->recordSpend(QStringLiteral("续费 1"));
            view->hide();
        }
        // Still the first read alone: the finding arrived for a section no longer on show and was
        // dropped.
        QCOMPARE(prefsReadsOnceIdle(), 1);

        // Shown again: the whole list at the new spend is read once.
        view->show();
        QTRY_COMPARE(api->server.requestsTo(kBatchPath).size(), 2);
        QCOMPARE(prefsReadsOnceIdle(), 2);

        // Another spend, then a narrower list, before either finding: the
        // narrower list alone is read.
        {
            const HeldWorkers held(workerPool());
            // Both changes happen while the workers are held, so two findings are waiting when the
            // block ends: one for the whole list and one for account 1.
            balance->recordSpend(QStringLiteral("续费 2"));
            store->setKeyword(QStringLiteral("号1"));
        }
        QTRY_COMPARE(api->server.requestsTo(kBatchPath).size(), 3);
        QCOMPARE(prefsReadsOnceIdle(), 3);
        const QJsonArray ids =
            api->server.requestsTo(kBatchPath).last().jsonBody().toObject().value(QStringLiteral("tpa_ids")).toArray();
        // The count alone would not show which list was read. The body proves that it was the
        // newer one.
        QCOMPARE(ids, (QJsonArray{1}));
        QVERIFY(prefs->summaries().contains(1));
    }

    // The section may go while it finds which preferences a list needs: the
    // finding then starts nothing.
    void destroyedWhileCheckingPrefs()
    {
        buildWithPrefsRead();
        {
            const HeldWorkers held(workerPool());
            balance->recordSpend(QStringLiteral("续费 1"));
            store->setKeyword(QStringLiteral("号3"));
            // Deletes the view by itself and leaves the window standing; the window drops a
            // deleted child from its list, so cleanup() can still destroy it.
            delete view;
            view = nullptr;
        }
        QCOMPARE(prefsReadsOnceIdle(), 1);
    }

    // A roster longer than a keystroke counts: the toolbar's summary is
    // counted beside the window's turns and still gives the list's counts,
    // whole or narrowed; the view may go while a count runs.
    void longRosterSummaryIsCountedBeside()
    {
        QList<TPAccount> roster;
        // Twice the limit, so that the whole list is over it and a narrowed one can be over it as
        // well.
        for (int i = 1; i <= int(AccountsStore::filterAtOnce) * 2; ++i)
            roster.append(account(quint64(i), 1, QStringLiteral("美食")));
        service->accounts = roster;
        // as_const keeps the range loop from detaching the shared list and copying it.
        for (const TPAccount &a : std::as_const(roster))
            service->statuses.insert(a.id, SubscriptionStatus{1, QStringLiteral("2026-07-01")});
        build();
        auto *summary = view->findChild<QLabel *>(QStringLiteral("accounts.summary"));
        QVERIFY(summary);
        QTRY_COMPARE(view->rowsModel()->rowCount(), int(roster.size()));
        QTRY_VERIFY(!prefs->loading());
        QTRY_VERIFY(!store->subStatus().isEmpty());
        // The label is filled later by a count running beside the window, so the test waits until
        // it agrees with the text the view works out when asked.
        QTRY_COMPARE(summary->text(), view->summaryText());
        QVERIFY(summary->text().startsWith(QString::number(roster.size()) + QStringLiteral(" 个")));

        store->setKeyword(QStringLiteral("号1"));
        const int narrowed = int(matchAccounts(store->allAccounts(), QStringLiteral("号1")).size());
        // Guards the test itself: if fewer accounts matched, the narrowed list would be counted at
        // once and the slower path would go unchecked.
        QVERIFY(narrowed > int(AccountsStore::filterAtOnce));
        QTRY_COMPARE(view->rowsModel()->rowCount(), narrowed);
        QTRY_COMPARE(summary->text(), view->summaryText());
        QVERIFY(summary->text().startsWith(QString::number(narrowed) + QStringLiteral(" 个")));

        // Gone while the whole list is counted again after a status change.
        store->setKeyword(QString());
        QTRY_COMPARE(view->rowsModel()->rowCount(), int(roster.size()));
        // Sends the signal by hand to start a new count without any status having changed. The
        // view is deleted right after, while that count can still be running.
        Q_EMIT store->subStatusChanged();
        delete view;
        view = nullptr;
        store->cancelSearch();
        // The count's answer comes to nothing.
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }

    // The list repaints its scroll bar as it fills and scrolls: a bar taller
    // than a band of the painting thread is painted without handing a fill
    // to Qt's pool.
    void scrollBarIsPaintedOnThePaintingThread()
    {
        // 400 rows in a window 1300 high give a scroll bar that is both needed and tall; the
        // height is checked below because a short bar would prove nothing.
        QList<TPAccount> roster;
        for (int i = 1; i <= 400; ++i)
            roster.append(account(quint64(i), 1, QStringLiteral("美食")));
        service->accounts = roster;
        build();
        window->resize(1200, 1300);
        view->resize(1200, 1300);
        QTRY_COMPARE(view->rowsModel()->rowCount(), int(roster.size()));
        QTRY_VERIFY(!prefs->loading());
        Settle::runPending();
        QScrollBar *bar = view->table()->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->height() > 1000);
        // Made after the pending work has run, so pool threads used while loading are not counted
        // against the painting below.
        const PoolThreadWatch threads;
        for (const int value : {0, bar->maximum() / 2, bar->maximum()}) {
            bar->setValue(value);
            // grab() paints the bar before it returns, so any fill given to a pool thread would
            // have started by the time the count is read.
            QVERIFY(!bar->grab().isNull());
        }
        QCOMPARE(threads.started(), 0);
    }

    void sheetsGoThroughTheHooks()
    {
        // Guarded pointers, because the view or the window may delete these dialogs; the pointer
        // then turns null instead of dangling.
        QPointer<QDialog> personaDialog;
        hooks.openPersona = [&](QWidget *parent, AccountsStore *, const TPAccount &a) -> QDialog * {
            hookCalls.append(QStringLiteral("persona %1").arg(a.id));
            personaDialog = new QDialog(parent);
            personaDialog->open();
            return personaDialog;
        };
        // Returns no dialog. The view must then take back its request to show one, which the check
        // of showBatchBorrow confirms.
        hooks.openBatchBorrow = [&](QWidget *, AccountsStore *) -> QDialog * {
            hookCalls.append(QStringLiteral("borrow"));
            return nullptr;
        };
        std::function<void()> batchDone;
        QPointer<QDialog> prefsDialog;
        hooks.openBatchPrefs = [&](QWidget *parent, AccountsStore *, std::shared_ptr<VideoService> v,
                                   std::function<void()> onDone) -> QDialog * {
            // The comparison is written into the text, so the expected ending 1 means that the
            // hook received the same video service the preferences are read through.
            hookCalls.append(QStringLiteral("batchprefs %1").arg(v == video));
            // Keeps the callback so that the test decides when the batch is done, apart from the
            // closing of the dialog.
            batchDone = onDone;
            prefsDialog = new QDialog(parent);
            return prefsDialog;
        };
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        clickCell("accounts.persona.1");
        QCOMPARE(hookCalls, QStringList{QStringLiteral("persona 1")});
        QCOMPARE(store->personaTarget()->id, quint64(1));
        personaDialog->reject();
        Settle::runPending();
        QCOMPARE(store->personaTarget(), std::optional<TPAccount>());

        clickCell("accounts.check.1");
        QTest::mouseClick(view->batchBar()->borrowButton(), Qt::LeftButton);
        Settle::runPending();
        QCOMPARE(hookCalls.last(), QStringLiteral("borrow"));
        QVERIFY(!store->showBatchBorrow());

        // The first read has to be counted before the callback runs, or the second one could not
        // be put down to it.
        QTRY_COMPARE(api->server.requestsTo(kBatchPath).size(), 1);
        QTest::mouseClick(view->batchBar()->prefsButton(), Qt::LeftButton);
        QCOMPARE(hookCalls.last(), QStringLiteral("batchprefs 1"));
        QVERIFY(view->showBatchPrefs());
        batchDone();
        QTRY_COMPARE(api->server.requestsTo(kBatchPath).size(), 2);
        // Destroys the dialog without closing it first; the view has to notice this way of going
        // too and clear its flag.
        delete prefsDialog.data();
        Settle::runPending();
        QVERIFY(!view->showBatchPrefs());

        // No batch callback: the write button falls back to onWriteCopy.
        QTest::mouseClick(view->batchBar()->writeButton(), Qt::LeftButton);
        QCOMPARE(writeCopy, 1);

        QTest::mouseClick(view->batchBar()->benchmarkButton(), Qt::LeftButton);
        QTRY_VERIFY(view->benchmarkSheet());
        view->benchmarkSheet()->reject();
        Settle::runPending();
        QVERIFY(!view->showBatchBenchmark());

        QTest::mouseClick(findByName(view, "accounts.add"), Qt::LeftButton);
        QTRY_VERIFY(view->addSheet());
        QVERIFY(view->addSheet()->isVisible());
        view->addSheet()->reject();
        Settle::runPending();
        QVERIFY(!store->showAddSheet());
    }

    void batchWriteHandsIdsInListOrder()
    {
        batchCallback = true;
        build();
        QTRY_COMPARE(view->rowsModel()->rowCount(), 3);
        clickCell("accounts.check.2");
        clickCell("accounts.check.3");
        QTest::mouseClick(view->batchBar()->writeButton(), Qt::LeftButton);
        // The inner list holds the ids in list order, 3 before 2, although 2 was clicked first.
        // The outer list shows that the signal came once.
        QCOMPARE(writeBatch, (QList<QList<quint64>>{{3, 2}}));
        QCOMPARE(writeCopy, 0);
    }

    void addSheetRequestedBeforeTheViewOpensIt()
    {
        // The request is set while no view exists, so no change signal can reach one. The view has
        // to look at the store when it is built.
        store->setShowAddSheet(true);
        build();
        QTRY_VERIFY(view->addSheet());
        QVERIFY(view->addSheet()->isVisible());
    }

    void columnsFollowTheWidth()
    {
        build();
        // The columns are fitted to 40 less than the view's width: 1200 gives 1160 and 904 gives
        // 864.
        QCOMPARE(view->columnWidths(), AccountsColW::fit(1160));
        view->resize(904, 700);
        QCOMPARE(view->columnWidths(), AccountsColW::fit(864));
        view->resize(700, 700);
        // 700 leaves 660, which is below the floor of 762 that the fitting test sets, so the
        // account column stays at its smallest width.
        QCOMPARE(view->columnWidths().account, 128.0);
    }

    // A row shows its account's picture once it has arrived; an account
    // whose picture fails, or that has none, keeps its initial's circle. A
    // view that goes while a picture is on its way is left alone by it.
    void rowsPaintAccountPictures()
    {
        static int run = 0;
        ++run; // the picture cache outlives the test: fresh addresses each run
        const QString served = QStringLiteral("/pic/%1/3.png").arg(run);
        const QString held = QStringLiteral("/pic/%1/2.png").arg(run);
        const QByteArray png = ImageSamples::solidPNG(QColor(255, 0, 0));
        api->server.enqueue(served, TestServer::Response::make(200, png, "image/png"));
        // This answer is held back by the server until the test releases it, so the window can be
        // destroyed while the picture is still on its way.
        api->server.enqueue(held, TestServer::Response::make(200, png, "image/png").asHeld());
        // Positions follow the list 3, 1, 2: account 3 gets the picture that arrives, account 1
        // the one that fails and account 2 the held one.
        service->accounts[0].avatar = api->server.url(served).toString();
        service->accounts[1].avatar = api->server.url(QStringLiteral("/pic/%1/missing.png").arg(run)).toString();
        service->accounts[2].avatar = api->server.url(held).toString();
        build();
        QTRY_VERIFY(cell(QStringLiteral("accounts.row.3")).isValid());
        QTRY_COMPARE(circleColour(3), QColor(255, 0, 0));
        QTRY_COMPARE(api->server.requestsTo(QStringLiteral("/pic/%1/missing.png").arg(run)).size(), 1);
        Settle::runPending();
        // The failed request has been received and the pending work has run, so the circle is
        // looked at after the failure and not before it.
        QCOMPARE(circleColour(1), DSColor::brandSoft());
        // Makes sure that the request really is under way; destroying the window earlier would
        // test a picture that was not asked for yet.
        QVERIFY(api->server.waitForHeld(1));
        window.reset();
        view = nullptr;
        api->server.releaseHeld();
        QTRY_COMPARE(api->server.openCount(), 0);
        Settle::runPending();
    }

    void destroyedWhileLoading()
    {
        // The responder is stored in the service itself. Capturing the shared pointer there would
        // make the service own itself, and it would not be freed.
        FakeAccountsService *raw = service.get();
        service->responder = [raw](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            // No answer means that the call is held until releaseAll(); the other calls get their
            // usual answer.
            if (call.op == QLatin1String("listAccounts"))
                return std::nullopt;
            return raw->defaultAnswer(call);
        };
        build();
        QCOMPARE(service->heldCount(), 1);
        window.reset();
        view = nullptr;
        Settle::runPending();
        service->releaseAll();
        Settle::runPending();
        // The load belongs to the store and not to the view, so it completes after the view is
        // gone and the store ends up loaded.
        QVERIFY(store->loaded());
    }
};

TESSARAN_TEST_MAIN(TestAccountsView)
#include "tst_accountsview.moc"
