/*
 * Drives a VideoLaunchView over the loopback back-end and checks what the user sees and what
 * reaches the server, from the table's cells to the notices, footer, submit and recharge panel. A
 * case fills the back-end, makes a view and reloads the store, whose signals then update the view.
 * Widgets are found by their identifiers and table cells through launchCell(). To look at a state
 * that passes quickly, a case puts a request path in holdPaths, starts the work, checks, then
 * clears holdPaths and calls releaseHeld(). State lives in the fixture's store, so a case can
 * destroy the view and still look at the rows.
 */
#include "LaunchCells.h"
#include "LaunchViewFixture.h"
#include "accounts/AccountsStore.h"
#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "client/Spawn.h"
#include "credits/RechargeStore.h"
#include "scripted/MockAccountsService.h"
#include "support/LayoutCheck.h"
#include "support/ScreenSizes.h"
#include "support/TestMain.h"
#include "video/LaunchFooter.h"
#include "video/LaunchRowsModel.h"
#include "video/LaunchTable.h"
#include "videolaunch/LaunchTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemModelTester>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>

using Row = VideoLaunchStore::Row;

// The cases hold their view in a local, so it is gone before cleanup() takes down the store and
// clock it points at. Two ways of counting meet here: identifiers such as video.row.0 give a
// position from 0, while x.f.row(1) takes a copy id. After sampleRows(), copy 1 sits at position
// 0.
class TestLaunchView : public QObject
{
    Q_OBJECT

private:
    LaunchViewFixture x;

    // Reads the accessible description, where the view puts a widget's state or text. The
    // placeholder for an absent widget keeps it apart from a widget that is there with an empty
    // description, a difference banners() relies on.
    QString value(QWidget *root, const QString &id)
    {
        QWidget *w = findByName(root, id);
        return w ? w->accessibleDescription() : QStringLiteral("<missing>");
    }

    QAbstractButton *button(QWidget *root, const QString &id) { return findByName<QAbstractButton>(root, id); }

    // isVisibleTo() asks whether the widget would show if root did, so this also works in cases
    // that never call show() on the view.
    bool shown(QWidget *root, const QString &id)
    {
        QWidget *w = findByName(root, id);
        return w && w->isVisibleTo(root);
    }

    // Emits the table's signal instead of sending a mouse event, so a click on a disabled check
    // also reaches the view and its own guard is what gets tested. A failed QVERIFY2 leaves this
    // helper only: the failure is recorded, but the calling case runs on.
    void clickCell(VideoLaunchView &view, const QString &id)
    {
        const QModelIndex index = launchCell(view, id);
        QVERIFY2(index.isValid(), qPrintable(id));
        Q_EMIT view.table()->clicked(index);
    }

private Q_SLOTS:
    void init() { x.setUp(); }
    // QTest calls this after a failed case too, so a case that stops halfway still passes through
    // quiet() before the fixture is taken down.
    void cleanup()
    {
        x.f.quiet();
        x.tearDown();
    }

    void rowsModelCells()
    {
        x.sampleRows();
        // The view is made before the reload, so the rows reach its model through the store's
        // signals and not at construction.
        auto view = x.makeView();
        x.f.reload();
        LaunchRowsModel *model = view->rowsModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), 6);

        // Accounts 1 and 2 ready and ticked, account 3 without a reference.
        const QModelIndex include0 = launchCell(*view, QStringLiteral("video.row.0.include"));
        QCOMPARE(include0.data(LaunchRowsModel::StatusTextRole).toString(), QStringLiteral("已勾选"));
        QCOMPARE(include0.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("已勾选"));
        QVERIFY(include0.data(LaunchRowsModel::IncludeEnabledRole).toBool());
        // A ticked row has the brand fill, a row without a reference a fill of its own, and an
        // unticked row with nothing missing none at all, as include1 shows below.
        QCOMPARE(include0.data(Qt::BackgroundRole).value<QBrush>().color(), DSColor::brandWash());
        const QModelIndex include2 = launchCell(*view, QStringLiteral("video.row.2.include"));
        QCOMPARE(include2.data(LaunchRowsModel::StatusTextRole).toString(), QStringLiteral("缺参考"));
        QVERIFY(!include2.data(LaunchRowsModel::IncludeEnabledRole).toBool());
        QVERIFY(!(model->flags(include2) & Qt::ItemIsEnabled));
        QCOMPARE(include2.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xFF, 0xFB, 0xF0));
        QVERIFY(launchCell(*view, QStringLiteral("video.row.2.avatar")).isValid());
        QVERIFY(launchCell(*view, QStringLiteral("video.row.2.ref")).isValid());
        // 40 spoken characters make 6 seconds, at 10 credits each.
        QCOMPARE(model->index(0, LaunchRowsModel::EstimateColumn).data().toString(), QStringLiteral("≈ 60"));

        // Unticking a row: its fill goes, its status follows.
        clickCell(*view, QStringLiteral("video.row.1.include"));
        const QModelIndex include1 = launchCell(*view, QStringLiteral("video.row.1.include"));
        QCOMPARE(include1.data(LaunchRowsModel::StatusTextRole).toString(), QStringLiteral("可勾选"));
        QVERIFY(!include1.data(Qt::BackgroundRole).isValid());
        // Position 1 holds copy 2. Reading the store as well shows that the click went through it
        // and did not just repaint the cell.
        QVERIFY(!x.f.row(2).included);
        // A click on a disabled check changes nothing.
        clickCell(*view, QStringLiteral("video.row.2.include"));
        QVERIFY(!x.f.row(3).included);

        // The highlight outlines its row only.
        x.f.store->setHighlightCopyId(2);
        QVERIFY(model->index(1, 0).data(LaunchRowsModel::HighlightRole).toBool());
        QVERIFY(!model->index(0, 0).data(LaunchRowsModel::HighlightRole).toBool());

        // A reload in another order: the identifiers follow the positions.
        x.f.backend.copies = {LaunchBackend::copy(3, 3, LaunchFixture::spoken(40)),
                              LaunchBackend::copy(1, 1, LaunchFixture::spoken(40))};
        // The reload replaces the rows, and plain indexes do not survive a reset of the model.
        // include0, include1 and include2 must not be used from here on, so each cell is looked up
        // again.
        x.f.reload();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(launchCell(*view, QStringLiteral("video.row.0.include")).data(LaunchRowsModel::CopyIdRole).toULongLong(),
                 quint64(3));
        QCOMPARE(launchCell(*view, QStringLiteral("video.row.1.ref")).data(LaunchRowsModel::CopyIdRole).toULongLong(),
                 quint64(1));
        // Two rows are left, so the identifier of the third position matches no cell.
        QVERIFY(!launchCell(*view, QStringLiteral("video.row.2.include")).isValid());
    }

    void includeChecksOffWhileSubmitting()
    {
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        // Holding the creation requests keeps the store submitting for as long as the checks below
        // need.
        x.f.backend.holdPaths.insert(LaunchBackend::createPath);
        spawn(x.f.store->submit(), "test.submit");
        QTRY_VERIFY(x.f.store->submitting());
        // Copies 1 and 2 are ticked and both creations are out before either is answered; copy 3
        // has no reference and is not sent.
        QTRY_COMPARE(x.f.api->server.requestsTo(LaunchBackend::createPath).size(), 2);
        const QModelIndex include0 = launchCell(*view, QStringLiteral("video.row.0.include"));
        QVERIFY(!include0.data(LaunchRowsModel::IncludeEnabledRole).toBool());
        QCOMPARE(include0.data(LaunchRowsModel::StatusTextRole).toString(), QStringLiteral("提交中"));
        // A ticked row keeps its tick, and the select-all box is off.
        QVERIFY(include0.data(LaunchRowsModel::IncludedRole).toBool());
        QVERIFY(!button(view.get(), QStringLiteral("video.selectall"))->isEnabled());
        QVERIFY(!button(view.get(), QStringLiteral("video.submit"))->isEnabled());
        QCOMPARE(button(view.get(), QStringLiteral("video.submit"))->accessibleName(), QStringLiteral("提交中…"));
        // The path is taken off the list before the release, so that a creation arriving
        // afterwards is not held in its turn.
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_VERIFY(!x.f.store->submitting());
        QCOMPARE(launchCell(*view, QStringLiteral("video.row.0.include")).data(LaunchRowsModel::StatusTextRole).toString(),
                 QStringLiteral("已提交"));
    }

    // A row whose creation lost its answer says it is being checked, and it
    // can be neither unticked nor submitted again.
    void lostAnswerRowIsBeingChecked()
    {
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        // The 504 stands for an answer lost on the way: the store cannot tell whether the task was
        // made. Returning nullopt leaves copy 2 to the back-end's usual answer.
        x.f.backend.createAnswer = [](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (body.value("oral_text_id").toInteger() == 1)
                return TestServer::Response::make(504);
            return std::nullopt;
        };
        await(x.f.store->submit());
        const QModelIndex include0 = launchCell(*view, QStringLiteral("video.row.0.include"));
        QCOMPARE(include0.data(LaunchRowsModel::StatusTextRole).toString(), checkingStatusText());
        QVERIFY(!include0.data(LaunchRowsModel::IncludeEnabledRole).toBool());
        QCOMPARE(launchCell(*view, QStringLiteral("video.row.0.include")).siblingAtColumn(LaunchRowsModel::EstimateColumn).data().toString(),
                 checkingEstimateHead());
        // The check is disabled, so this click must leave the tick as it was.
        clickCell(*view, QStringLiteral("video.row.0.include"));
        QVERIFY(launchCell(*view, QStringLiteral("video.row.0.include")).data(LaunchRowsModel::IncludedRole).toBool());
        // Copy 1 is being checked, copy 2 is submitted and copy 3 has no reference. The second
        // submit therefore has nothing to send, and an unchanged count shows that copy 1 was not
        // sent twice.
        const auto sent = x.f.api->server.requestsTo(LaunchBackend::createPath).size();
        await(x.f.store->submit());
        QCOMPARE(x.f.api->server.requestsTo(LaunchBackend::createPath).size(), sent);
    }

    // Copies 1 and 2 lose their answers and are unverified at once (a
    // window of 0): their notices, keyed by copy, show on the view.
    std::unique_ptr<VideoLaunchView> twoUnverifiedRows()
    {
        // Returns null when the rows do not get there. QVERIFY cannot be used in a function that
        // returns a value, so callers must check the result first.
        x.sampleRows();
        auto view = x.makeView();
        view->show();
        x.f.reload();
        VideoLaunchStore::Tuning tuning = x.f.store->tuning();
        tuning.settleWindowMs = 0;
        x.f.store->setTuning(tuning);
        // With task reads failing the store finds no evidence for or against the lost creations.
        // That and the window of 0 turn checking into unverified; evidenceWithdrawsTheRelease()
        // lets the reads work again.
        x.f.backend.taskReadsFail = true;
        x.f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return TestServer::Response::make(504);
        };
        await(x.f.store->submit());
        // The rows need not become unverified within the submit itself, so drive() goes on until
        // both are or gives up and returns false.
        const bool both = x.f.drive([&] { return x.f.row(1).submit.isUnverified() && x.f.row(2).submit.isUnverified(); });
        return both ? std::move(view) : nullptr;
    }

    // A row whose lost creation could not be checked: its notice says so and
    // sends the user to the board. Its button asks first, naming the copy and
    // its account and warning of a second charge, with the focus on 再想想;
    // only 确认放开 releases it, and it comes back unticked.
    void uncheckedRowOffersARelease()
    {
        auto view = twoUnverifiedRows();
        QVERIFY(view);
        QVERIFY(shown(view.get(), QStringLiteral("video.unverified.1")));
        QVERIFY(shown(view.get(), QStringLiteral("video.unverified.2")));
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("video.unverified.1.title"))->text(),
                 unverifiedNoticeTitle(x.f.row(1).accountName));
        const QString body = findByName<QLabel>(view.get(), QStringLiteral("video.unverified.1.body"))->text();
        QCOMPARE(body, unverifiedNoticeBody(true));
        // The notice must not invite a plain retry: the first creation may have gone through, and
        // sending the copy again could charge for it twice.
        QVERIFY(!body.contains(QStringLiteral("请重试")));
        QVERIFY(body.contains(QStringLiteral("任务看板")));
        QVERIFY(body.contains(QStringLiteral("再扣一次")));
        const QModelIndex include0 = launchCell(*view, QStringLiteral("video.row.0.include"));
        QCOMPARE(include0.data(LaunchRowsModel::StatusTextRole).toString(), unverifiedStatusText());
        QVERIFY(!include0.data(LaunchRowsModel::IncludeEnabledRole).toBool());
        // Kept and clicked again further down, which counts on the notice's widget surviving a
        // withdrawn confirmation.
        QAbstractButton *release = button(view.get(), QStringLiteral("video.unverified.1.release"));
        QCOMPARE(release->text(), QStringLiteral("放开重新提交(可能重复扣费)"));

        release->click();
        QVERIFY(shown(view.get(), QStringLiteral("video.releaseConfirm")));
        const QString asked = findByName<QLabel>(view.get(), QStringLiteral("video.releaseConfirm.body"))->text();
        QCOMPARE(asked, releaseConfirmBody(x.f.row(1).title, x.f.row(1).accountName));
        QVERIFY(asked.contains(x.f.row(1).title) && asked.contains(x.f.row(1).accountName));
        QVERIFY(asked.contains(QStringLiteral("再扣一次")));
        // The click on the notice has only opened the question; the store is untouched until it is
        // answered.
        QVERIFY(x.f.row(1).submit.isUnverified());
        // From the keyboard the safe choice comes first: Return withdraws.
        QCOMPARE(QApplication::focusWidget(), button(view.get(), QStringLiteral("video.releaseConfirm.cancel")));
        // The key goes to whatever has the focus, as a real one would. With the focus on the
        // cancel button, Return closes the question and the row stays unverified.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!shown(view.get(), QStringLiteral("video.releaseConfirm")));
        QVERIFY(x.f.row(1).submit.isUnverified());

        release->click();
        button(view.get(), QStringLiteral("video.releaseConfirm.ok"))->click();
        QVERIFY(!shown(view.get(), QStringLiteral("video.releaseConfirm")));
        // Released means idle again but without its tick, so sending the copy a second time takes
        // a further decision by the user. Copy 2 keeps its state.
        QVERIFY(x.f.row(1).submit.isIdle());
        QVERIFY(!x.f.row(1).included);
        QVERIFY(x.f.row(2).submit.isUnverified());
        // Polled with findChild() and not with shown(), since the notice has to be gone and not
        // merely hidden, which can take a turn of the event loop.
        QTRY_VERIFY(!view->findChild<QWidget *>(QStringLiteral("video.unverified.1")));
        QVERIFY(shown(view.get(), QStringLiteral("video.unverified.2")));
        // Creations are answered normally from here, so a copy that is sent ends up done. That
        // makes the idle state after the next submit proof that copy 1 was not sent.
        x.f.backend.createAnswer = nullptr;
        await(x.f.store->submit());
        QVERIFY(x.f.row(1).submit.isIdle()); // not sent without a tick
        clickCell(*view, QStringLiteral("video.row.0.include"));
        await(x.f.store->submit());
        QVERIFY(x.f.row(1).submit.isDone());
    }

    // A double click on one notice's release, and a release of one row
    // while the other's notice stays: no click lands on the other row's
    // control, and nothing is released without the confirmation.
    void doubleClickOnAReleaseReleasesNothing()
    {
        auto view = twoUnverifiedRows();
        QVERIFY(view);
        // These pointers are taken before anything is released, to show later that the second
        // notice was kept and not rebuilt.
        QWidget *second = findByName(view.get(), QStringLiteral("video.unverified.2"));
        QAbstractButton *secondRelease = button(view.get(), QStringLiteral("video.unverified.2.release"));
        QAbstractButton *firstRelease = button(view.get(), QStringLiteral("video.unverified.1.release"));
        // The clicks go straight to the button, also after the first of them has opened the
        // confirmation. None of the later ones may count as an answer to it.
        QTest::mouseDClick(firstRelease, Qt::LeftButton);
        QTest::mouseClick(firstRelease, Qt::LeftButton);
        x.f.quiet();
        QVERIFY(x.f.row(1).submit.isUnverified());
        QVERIFY(x.f.row(2).submit.isUnverified());
        // Both copies still count as unsettled, which is the store's own view of the same fact.
        QCOMPARE(x.f.store->unsettledCopyIds().size(), 2);

        // Row 1 released: row 2's notice is the same widget, named as before.
        x.f.store->releaseUnverified(1);
        x.f.quiet();
        // Comparing the pointers proves more than finding a widget of that name. Were the notices
        // rebuilt or renamed by position, a click begun on one row's button could end on the
        // other's.
        QCOMPARE(findByName(view.get(), QStringLiteral("video.unverified.2")), second);
        QCOMPARE(button(view.get(), QStringLiteral("video.unverified.2.release")), secondRelease);
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("video.unverified.1.release")));
        QVERIFY(x.f.row(2).submit.isUnverified());
    }

    // Evidence found while the confirmation is open settles the row as made
    // and withdraws the offer.
    void evidenceWithdrawsTheRelease()
    {
        auto view = twoUnverifiedRows();
        QVERIFY(view);
        button(view.get(), QStringLiteral("video.unverified.1.release"))->click();
        QVERIFY(shown(view.get(), QStringLiteral("video.releaseConfirm")));
        // The body of the first creation is kept so that the back-end can be made to hold exactly
        // the task whose answer was lost.
        const QJsonObject sent = x.f.bodiesTo(LaunchBackend::createPath).first();
        // Guards the steps below: they speak of copy 1, so the first creation sent must have been
        // for that copy.
        QCOMPARE(sent.value("oral_text_id").toInteger(), 1);
        // Records the task on the back-end after the event and gives its id. With reads working
        // again the store can find it, and the row must end done with that same id, not with a new
        // one.
        const QString made = x.f.backend.commit(sent);
        x.f.backend.taskReadsFail = false;
        QVERIFY(x.f.drive([&] { return x.f.row(1).submit.isDone(); }));
        QCOMPARE(x.f.row(1).submit, VideoLaunchStore::SubmitState::done(made));
        QVERIFY(!shown(view.get(), QStringLiteral("video.releaseConfirm")));
        QTRY_VERIFY(!view->findChild<QWidget *>(QStringLiteral("video.unverified.1")));
        // Copy 2 was never recorded on the back-end, so working reads bring no evidence for it and
        // its notice stays.
        QVERIFY(x.f.row(2).submit.isUnverified());
    }

    // The footer counts and prices only rows the next submit sends: a
    // ticked row being checked or unverified is left out, and with none
    // left 提交 is off and no recharge is offered against them.
    void footerCountsOnlyRowsThatCanGo()
    {
        // The amount matters: the two ticked rows would cost 120 against a balance of 100. Were
        // they priced in, the recharge button would show.
        x.f.backend.amount = 10000; // 100 credits
        auto view = twoUnverifiedRows();
        QVERIFY(view);
        QWidget *root = view.get();
        // Both ticks are still set, so the empty list below comes from the submit state and not
        // from a missing tick.
        QVERIFY(x.f.row(1).included && x.f.row(2).included);
        QCOMPARE(x.f.store->submittableRows().size(), 0);
        QCOMPARE(value(root, QStringLiteral("video.footer.counts")),
                 QStringLiteral("0 条可提交 · 0 条素材准备中 · 1 条缺参考待补"));
        QCOMPARE(findByName<QLabel>(root, QStringLiteral("video.footer.total"))->text(), QStringLiteral("≈ 0 词元"));
        QVERIFY(!button(root, QStringLiteral("video.submit"))->isEnabled());
        QVERIFY(!shown(root, QStringLiteral("video.recharge")));

        // The release leaves copy 1 without its tick, hence the click that follows. One row of 60
        // is then counted, which 100 credits cover, while copy 2 stays out.
        x.f.store->releaseUnverified(1);
        clickCell(*view, QStringLiteral("video.row.0.include"));
        QCOMPARE(value(root, QStringLiteral("video.footer.counts")),
                 QStringLiteral("1 条可提交 · 0 条素材准备中 · 1 条缺参考待补"));
        QCOMPARE(findByName<QLabel>(root, QStringLiteral("video.footer.total"))->text(), QStringLiteral("≈ 60 词元"));
        QVERIFY(button(root, QStringLiteral("video.submit"))->isEnabled());
    }

    // The notices and the open confirmation at every window size: nothing
    // squashed, overlapping or cut.
    void releaseLayout()
    {
        auto view = twoUnverifiedRows();
        QVERIFY(view);
        button(view.get(), QStringLiteral("video.unverified.1.release"))->click();
        for (const QSize size : ScreenSizes::all()) {
            view->resize(size);
            // The layout has to come to rest after the resize, or checkLayout() would measure
            // positions that are still changing.
            QVERIFY(Settle::drain());
            const QList<LayoutProblem> problems = checkLayout(view.get());
            // The size's name goes into the message, as one case covers a whole list of sizes.
            QVERIFY2(problems.isEmpty(), qPrintable(ScreenSizes::name(size) + QLatin1Char('\n') + describeLayoutProblems(problems)));
        }
    }

    // The view goes while its confirmation is open: nothing is released.
    void destroyedWithTheConfirmationOpen()
    {
        auto view = twoUnverifiedRows();
        QVERIFY(view);
        button(view.get(), QStringLiteral("video.unverified.1.release"))->click();
        QVERIFY(shown(view.get(), QStringLiteral("video.releaseConfirm")));
        // The view goes first and then pending work runs, so a release left behind by the open
        // confirmation would show in the checks below.
        view.reset();
        x.f.quiet();
        QVERIFY(x.f.row(1).submit.isUnverified());
        QCOMPARE(x.f.store->unsettledCopyIds().size(), 2);
    }

    void selectAllBox()
    {
        // Made before there are rows, to see the box's fourth state: nothing to tick, and the box
        // is off.
        auto view = x.makeView();
        QAbstractButton *box = button(view.get(), QStringLiteral("video.selectall"));
        QVERIFY(box);
        QCOMPARE(box->accessibleDescription(), QStringLiteral("无可勾行"));
        QVERIFY(!box->isEnabled());

        x.sampleRows();
        x.f.reload();
        QVERIFY(box->isEnabled());
        QCOMPARE(box->accessibleDescription(), QStringLiteral("全选"));
        // The change is made in the store and not on the box, so the box has to follow the store's
        // signal.
        x.f.store->toggleIncluded(1);
        QCOMPARE(box->accessibleDescription(), QStringLiteral("部分选中"));
        // One click ticks every eligible row, the next clears them; the
        // row without a reference never changes.
        box->click();
        // From the partial state the click ticks the rest instead of clearing what is ticked.
        QCOMPARE(box->accessibleDescription(), QStringLiteral("全选"));
        QVERIFY(x.f.row(1).included && x.f.row(2).included && !x.f.row(3).included);
        box->click();
        QCOMPARE(box->accessibleDescription(), QStringLiteral("未选"));
        QVERIFY(!x.f.row(1).included && !x.f.row(2).included && !x.f.row(3).included);
        box->click();
        QVERIFY(x.f.row(1).included && x.f.row(2).included && !x.f.row(3).included);
    }

    // Over many rows the box is one change of the store, published once
    // (the table, the header and the footer follow it once), whichever way
    // it goes.
    void selectAllOverManyRowsIsOneChange()
    {
        auto view = x.makeView();
        QAbstractButton *box = button(view.get(), QStringLiteral("video.selectall"));
        QVERIFY(box);
        constexpr int rows = 300;
        x.f.loadReadyRows(rows);
        // loadReadyRows() leaves the rows ticked, so the first click clears them and the second
        // ticks them again.
        for (const bool ticked : {false, true}) {
            // A new spy in each round starts at 0, so the count covers a single click. One change
            // for each row would give 300.
            QSignalSpy changes(x.f.store.get(), &VideoLaunchStore::rowsChanged);
            box->click();
            QCOMPARE(changes.size(), 1);
            QCOMPARE(x.f.store->includedCount(), ticked ? rows : 0);
            QCOMPARE(box->accessibleDescription(), ticked ? QStringLiteral("全选") : QStringLiteral("未选"));
        }
    }

    void tableStates()
    {
        auto view = x.makeView();
        // Looked up by type alone, so this takes the first stacked widget found in the view. Its
        // current page tells which state the tab shows.
        auto *body = view->findChild<QStackedWidget *>();
        QVERIFY(body);
        // Nothing loading, no rows: the empty state and its button.
        QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("video.launch.empty"));
        button(view.get(), QStringLiteral("video.launch.empty.review"))->click();
        QCOMPARE(x.goReview, 1);
        // Loading without rows: the loading row.
        x.sampleRows();
        // The held history request keeps the store loading while there are still no rows.
        x.f.backend.holdPaths.insert(LaunchBackend::historyPath);
        spawn(x.f.store->reload({}), "test.reload");
        QTRY_VERIFY(x.f.store->loading());
        QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("video.loading"));
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_VERIFY(!x.f.store->loading());
        // Once rows have arrived the table itself is the current page, the same widget that
        // view->table() returns.
        QCOMPARE(body->currentWidget(), view->table());
        // Loading with rows: the rows stay.
        x.f.backend.holdPaths.insert(LaunchBackend::historyPath);
        spawn(x.f.store->reload({}), "test.reload");
        QTRY_VERIFY(x.f.store->loading());
        QCOMPARE(body->currentWidget(), view->table());
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_VERIFY(!x.f.store->loading());
    }

    void banners()
    {
        x.sampleRows();
        // Must come after sampleRows(), which makes account 2 ready. Its own preferences and its
        // default are both set to 0, so neither leaves it a digital human.
        x.f.backend.prefs.insert(2, LaunchBackend::genPrefs(0, 0, 0, QStringLiteral("video"), 702));
        x.f.backend.defaultAvatars.insert(2, 0);
        auto view = x.makeView();
        view->show();
        x.f.reload();
        QVERIFY(!view->findChild<QLabel *>(QStringLiteral("video.error.text"))->isVisibleTo(view.get()));
        // An empty error text still shows the banner.
        x.f.store->setErrorMsg(QString());
        // An absent value means no error, and an empty text is still an error. The view has to
        // test whether there is a value, not whether the text is empty.
        QVERIFY(view->findChild<QLabel *>(QStringLiteral("video.error.text"))->isVisibleTo(view.get()));
        x.f.store->setErrorMsg(std::nullopt);
        QVERIFY(!view->findChild<QLabel *>(QStringLiteral("video.error.text"))->isVisibleTo(view.get()));
        // The error is read by assistive technology as the banner's
        // description, and goes with it.
        x.f.store->setErrorMsg(QStringLiteral("提交失败,稍后再试"));
        QCOMPARE(value(view.get(), QStringLiteral("video.error")), QStringLiteral("提交失败,稍后再试"));
        x.f.store->setErrorMsg(std::nullopt);
        // The banner is hidden but still exists, or value() would give its placeholder. Its
        // description must be empty, so that assistive technology does not read an old error.
        QCOMPARE(value(view.get(), QStringLiteral("video.error")), QString());

        // The relaunch banner, also for a copy that is not among the rows.
        QVERIFY(!shown(view.get(), QStringLiteral("video.relaunch.banner")));
        // No row has copy id 999, so the banner cannot depend on finding the copy in the table.
        x.f.store->setHighlightCopyId(999);
        x.f.store->setPendingHighlightText(QStringLiteral("文案"));
        QVERIFY(shown(view.get(), QStringLiteral("video.relaunch.banner")));
        QVERIFY(value(view.get(), QStringLiteral("video.relaunch.banner")).startsWith(QStringLiteral("这条文案已经回到待发起列表")));
        // Dismissing clears both the highlight and its pending text in the store; the banner then
        // goes because the store has changed.
        button(view.get(), QStringLiteral("video.relaunch.dismiss"))->click();
        QVERIFY(!x.f.store->highlightCopyId());
        QVERIFY(!x.f.store->pendingHighlightText());
        QVERIFY(!shown(view.get(), QStringLiteral("video.relaunch.banner")));

        // Account 2 has no digital human.
        QVERIFY(shown(view.get(), QStringLiteral("video.noavatar.banner")));
        QCOMPARE(value(view.get(), QStringLiteral("video.noavatar.banner")), noAvatarNotice(1, 1));
    }

    // A history read that ended before the back-end's announced total says
    // above the list how much of it was read and what the list covers; a
    // whole read takes the banner away.
    void cutBanner_data()
    {
        QTest::addColumn<bool>("repeatsFirst");
        QTest::newRow("more announced than served") << false;
        QTest::newRow("page 1 for every index") << true;
    }

    void cutBanner()
    {
        QFETCH(bool, repeatsFirst);
        x.sampleRows();
        for (quint64 id = 4; id <= 12; ++id)
            x.f.backend.copies.append(LaunchBackend::copy(id, 1, LaunchFixture::spoken(40)));
        // Three sample copies and nine more make twelve, which is two pages of six. Page size,
        // paging and announced count are set before the reload that reads them.
        VideoLaunchStore::Tuning tuning = x.f.store->tuning();
        tuning.historyPageSize = 6;
        x.f.store->setTuning(tuning);
        if (repeatsFirst)
            x.f.backend.historyPaging = LaunchBackend::HistoryPaging::repeatsFirst;
        else
            x.f.backend.historyCount = 150;
        auto view = x.makeView();
        view->show();
        QVERIFY(!shown(view.get(), QStringLiteral("video.cut.banner")));
        spawn(x.f.store->reload({}), "test.reload");
        QTRY_VERIFY(shown(view.get(), QStringLiteral("video.cut.banner")));
        // When the back-end answers each page request with page 1, six different copies of twelve
        // are read. Otherwise the twelve are read in full, but 150 were announced. The notice has
        // to name these two numbers.
        const qint64 read = repeatsFirst ? 6 : 12;
        const qint64 total = repeatsFirst ? 12 : 150;
        QCOMPARE(value(view.get(), QStringLiteral("video.cut.banner")), historyCutNotice(read, total));
        auto *text = findByName<QLabel>(view.get(), QStringLiteral("video.cut.banner.text"));
        QVERIFY(text);
        QCOMPARE(text->text(), historyCutNotice(read, total));
        QVERIFY(text->text().contains(QStringLiteral("%1 / %2 条").arg(read).arg(total)));
        // The label wraps, and it must be as tall as its text needs at the width it got, or the
        // last line would be cut.
        QTRY_VERIFY(text->height() >= text->heightForWidth(text->width()));
        QTRY_COMPARE(view->table()->model()->rowCount(), int(read));

        // Read again once this reload is over (a reload meanwhile does nothing).
        QTRY_VERIFY(!x.f.store->loading());
        x.f.backend.historyPaging = LaunchBackend::HistoryPaging::asked;
        // Back to honest paging and a count that is not overridden. The same twelve copies then
        // make a whole read, and the table grows to twelve rows.
        x.f.backend.historyCount.reset();
        spawn(x.f.store->reload({}), "test.reload");
        QTRY_VERIFY(!shown(view.get(), QStringLiteral("video.cut.banner")));
        QTRY_COMPARE(view->table()->model()->rowCount(), 12);
    }

    void failureNotices()
    {
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        x.f.store->setRefState(1, RefState::failed(QStringLiteral("链接打不开")));
        // A failure without a message still counts as a failure and gets a notice of its own.
        x.f.store->setRefState(2, RefState::failed(QString()));
        // The number in these identifiers is the position among the failed rows, not a copy id,
        // which is why it shifts once a notice goes.
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("video.reffail.0.title"))->text(),
                 refFailureTitle(x.f.row(1).accountName));
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("video.reffail.0.body"))->text(),
                 refFailureBody(QStringLiteral("链接打不开"), 2));
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("video.reffail.1.title"))->text(),
                 refFailureTitle(x.f.row(2).accountName));

        // 改用参考场景(图) picks the scene side; a reference cell keeps it.
        button(view.get(), QStringLiteral("video.reffail.1.scene"))->click();
        QCOMPARE(view->refFocus(), ReferenceFocus::scene);
        QCOMPARE(view->refTarget()->id, quint64(2));
        // Drops the target while the scene side stays chosen, so the click on the reference cell
        // below can show that it sets the target and leaves the side alone.
        view->clearRefTarget();
        clickCell(*view, QStringLiteral("video.row.2.ref"));
        QCOMPARE(view->refTarget()->id, quint64(3));
        QCOMPARE(view->refFocus(), ReferenceFocus::scene);
        button(view.get(), QStringLiteral("video.reffail.0.repick"))->click();
        QCOMPARE(view->refFocus(), ReferenceFocus::video);
        // The target is compared with a reference made from the store's row, so the notice at
        // position 0 must have led to copy 1.
        QCOMPARE(*view->refTarget(), VideoRowRef::of(x.f.row(1)));
        clickCell(*view, QStringLiteral("video.row.0.avatar"));
        QCOMPARE(*view->avatarTarget(), VideoRowRef::of(x.f.row(1)));

        // Skipping the first: its row lacks a reference; the second moves up.
        button(view.get(), QStringLiteral("video.reffail.0.skip"))->click();
        // Skipping drops the failure but brings no reference, so the row ends as missing and can
        // still be given one.
        QCOMPARE(x.f.row(1).refState, RefState::missing());
        QCoreApplication::processEvents();
        // Copy 2 now answers to position 0 and the identifier for position 1 is free, while its
        // own failure is unchanged.
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("video.reffail.0.title"))->text(),
                 refFailureTitle(x.f.row(2).accountName));
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("video.reffail.1")));
        QCOMPARE(x.f.row(2).refState, RefState::failed(QString()));
    }

    void footerLines()
    {
        x.f.backend.amount = 100000; // 1,000 credits
        x.sampleRows();
        auto view = x.makeView();
        view->show();
        QWidget *root = view.get();
        // Nothing loaded: zero counts, the balance unknown.
        QCOMPARE(value(root, QStringLiteral("video.footer.counts")),
                 QStringLiteral("0 条可提交 · 0 条素材准备中 · 0 条缺参考待补"));
        QCOMPARE(findByName<QLabel>(root, QStringLiteral("video.footer.total"))->text(), QStringLiteral("≈ 0 词元"));
        QVERIFY(!button(root, QStringLiteral("video.submit"))->isEnabled());
        QVERIFY(!shown(root, QStringLiteral("video.recharge")));
        QCOMPARE(value(root, QStringLiteral("video.footer.note")),
                 QStringLiteral("按预估秒数预扣,合成时按实际结算 · 失败段自动退回"));

        x.f.reload();
        // The reload reads the balance along with the rows. The back-end's amount is in hundredths
        // of a credit: 100000 makes 1000.
        QCOMPARE(x.f.store->balance(), qint64(1000));
        // Moves copy 3 from the missing count to the failed one, which brings up the fourth part
        // of the counts line.
        x.f.store->setRefState(3, RefState::failed(QStringLiteral("坏")));
        QCOMPARE(value(root, QStringLiteral("video.footer.counts")),
                 QStringLiteral("2 条可提交 · 0 条素材准备中 · 0 条缺参考待补 · 1 条素材处理失败"));
        QCOMPARE(findByName<QLabel>(root, QStringLiteral("video.footer.total"))->text(), QStringLiteral("≈ 120 词元"));
        // Finds the balance label by the beginning of its text and gives null when there is none.
        // It searches afresh on each call, so a check does not lean on a label found before the
        // last change.
        auto balanceLine = [&]() -> QLabel * {
            for (QLabel *label : root->findChildren<QLabel *>()) {
                if (label->text().startsWith(QStringLiteral("余额")))
                    return label;
            }
            return nullptr;
        };
        QVERIFY(balanceLine());
        QCOMPARE(balanceLine()->text(), QStringLiteral("余额 1,000 · 足够"));
        QVERIFY(!shown(root, QStringLiteral("video.recharge")));
        QVERIFY(!shown(root, QStringLiteral("video.cancelprepare")));
        QVERIFY(button(root, QStringLiteral("video.submit"))->isEnabled());
        QCOMPARE(button(root, QStringLiteral("video.submit"))->accessibleName(), QStringLiteral("提交批次 · 开始生成"));

        // Short of credits: the recharge button.
        x.f.backend.amount = 10000; // 100 credits
        await(x.f.store->refreshBalance());
        // Two rows of 60 against 100 credits leave 20 to find.
        QCOMPARE(balanceLine()->text(), QStringLiteral("余额 100 · 还差 20"));
        QVERIFY(shown(root, QStringLiteral("video.recharge")));

        // A failed balance read hides the line.
        x.f.api->server.enqueue(LaunchBackend::balancePath, TestServer::Response::make(500));
        await(x.f.store->refreshBalance());
        QCOMPARE(x.f.store->balance(), qint64(-1));
        // The label may lose its text or just be hidden; either will do as long as no old amount
        // can be seen.
        QVERIFY(!balanceLine() || !balanceLine()->isVisibleTo(root));
        // An unknown balance is not a shortage, so the button shown a moment ago goes again.
        QVERIFY(!shown(root, QStringLiteral("video.recharge")));

        // A preparation in flight shows 取消准备; pressing it ends it.
        x.f.backend.holdPaths.insert(LaunchBackend::preparePath);
        // Starts on the row marked failed above. The held request keeps it in preparation, so the
        // cancel button has something to end.
        x.f.store->prepareFromLink(3, QStringLiteral("https://v.douyin.com/abc/"));
        QVERIFY(shown(root, QStringLiteral("video.cancelprepare")));
        button(root, QStringLiteral("video.cancelprepare"))->click();
        // A cancelled preparation leaves the row without a reference; it does not return to its
        // earlier failure.
        QCOMPARE(x.f.row(3).refState, RefState::missing());
        QVERIFY(!shown(root, QStringLiteral("video.cancelprepare")));
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
    }

    void footerFormFollowsWidth()
    {
        x.sampleRows();
        auto view = x.makeView();
        view->show();
        x.f.reload();
        LaunchFooter *footer = view->footer();
        // The widths are taken from the footer's own need and not fixed, so the case still holds
        // when texts or fonts change that need.
        view->resize(footer->wideWidth() + 200, 700);
        QTRY_VERIFY(!footer->isCompact());
        view->resize(footer->wideWidth() - 40, 700);
        QTRY_VERIFY(footer->isCompact());
        const QWidget *counts = findByName(view.get(), QStringLiteral("video.footer.counts"));
        const QWidget *note = findByName(view.get(), QStringLiteral("video.footer.note"));
        // In the compact form the note moves to a line below the counts.
        QTRY_VERIFY(note->geometry().top() > counts->geometry().top());
    }

    void columnsFollowTheTabWidth()
    {
        x.sampleRows();
        auto view = x.makeView();
        view->show();
        x.f.reload();
        view->resize(1200, 700);
        // The columns get the tab's width less 80, here 1120 of 1200. That is more than the full
        // widths need, so they equal the defaults of LaunchColumnWidths.
        QTRY_COMPARE(view->columnWidths(), fitColumnWidths(1120));
        QCOMPARE(view->columnWidths(), LaunchColumnWidths());
        // Narrower: the columns shrink together, and the tab can shrink again.
        view->resize(940, 700);
        QTRY_COMPARE(view->width(), 940);
        // 860 falls between the narrowest and the full case of fitColumnWidths(), so the account
        // column lies strictly between 140 and 190.
        QCOMPARE(view->columnWidths(), fitColumnWidths(860));
        QVERIFY(view->columnWidths().account < 190 && view->columnWidths().account > 140);
        view->resize(860, 700);
        QTRY_COMPARE(view->width(), 860);
        QCOMPARE(view->columnWidths(), fitColumnWidths(780));
        // The hint must not have grown to the columns' present widths, or a window at 860 could
        // not be made narrower again.
        QVERIFY(view->minimumSizeHint().width() <= 860);
    }

    void twoQuickClicksSendOneBatch()
    {
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        QAbstractButton *submit = button(view.get(), QStringLiteral("video.submit"));
        // The submit reads the live balance first. Holding that read keeps the view in the phase
        // where a second click could slip in.
        x.f.backend.holdPaths.insert(LaunchBackend::balancePath);
        submit->click();
        submit->click();
        // A click on a disabled button does nothing in Qt, so the button alone would stop the
        // second click. The direct call shows that the method itself turns down a second submit
        // too.
        view->submitFromFooter();
        QVERIFY(view->checkingBalance());
        QVERIFY(!submit->isEnabled());
        QCOMPARE(submit->accessibleName(), QStringLiteral("正在核对实时余额…"));
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        // One id in the list means that one batch was reported. The request counts say the same of
        // the server: one batch, and one creation each for copies 1 and 2.
        QTRY_COMPARE(x.submitted, QList<quint64>{77});
        QCOMPARE(x.f.countTo(LaunchBackend::batchPath), 1);
        QCOMPARE(x.f.countTo(LaunchBackend::createPath), 2);
        QVERIFY(!view->checkingBalance());
    }

    // The submit button is a kit button: reached by Tab, Space, Return or
    // Enter on it submits, as a click does.
    void submitFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }
    void submitFromTheKeyboard()
    {
        QFETCH(int, key);
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        view->show();
        view->activateWindow();
        // The focus set below takes effect only in an active window, so the case waits for that
        // before it goes on.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QAbstractButton *submit = button(view.get(), QStringLiteral("video.submit"));
        QVERIFY(submit->isEnabled());
        // The button takes the focus from Tab and not from a mouse click.
        QCOMPARE(submit->focusPolicy(), Qt::TabFocus);
        x.f.backend.holdPaths.insert(LaunchBackend::balancePath);
        submit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(submit, Qt::Key(key));
        // The key must have begun a submit. With the balance read held, that state stays visible
        // until the release.
        QVERIFY(view->checkingBalance());
        QVERIFY(!submit->isEnabled());
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_COMPARE(x.submitted, QList<quint64>{77});
    }

    void leavingWhileTheBalanceReadIsHeld()
    {
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        x.f.backend.holdPaths.insert(LaunchBackend::balancePath);
        button(view.get(), QStringLiteral("video.submit"))->click();
        // One read belongs to the reload and the second to the submit. Waiting for the second
        // makes sure that the view goes while the submit is under way and not before it has
        // started.
        QTRY_COMPARE(x.f.api->server.requestsTo(LaunchBackend::balancePath).size(), 2);
        view.reset();
        Settle::runPending();
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        // The submit still runs to its end.
        QTRY_COMPARE(x.f.countTo(LaunchBackend::createPath), 2);
        // The store belongs to the fixture and carries the batch on without the view. What is lost
        // is the view's report, so this case looks at the rows and not at x.submitted.
        QTRY_VERIFY(!x.f.store->submitting());
        QVERIFY(x.f.row(1).submit.isDone());
    }

    void rechargeGap()
    {
        x.f.backend.amount = 10000; // 100 credits
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        view->openRecharge();
        QVERIFY(view->rechargeStore());
        // Two ticked rows of 60 make the 120 needed against the 100 at hand, and the 2 is the
        // number of rows.
        QCOMPARE(view->rechargeStore()->gap(),
                 std::optional<RechargeGapContext>(RechargeGapContext{RechargeGapContext::Source::batchSubmit, 120, 100, 2}));
        // No second panel while one is open, also when the store asks again.
        RechargeStore *first = view->rechargeStore();
        view->openRecharge();
        button(view.get(), QStringLiteral("video.recharge"))->click();
        QCOMPARE(view->rechargeStore(), first);
        // The fixture counts each call of the payService callback, so one panel must mean one pay
        // service.
        QCOMPARE(x.payServicesMade, 1);
        view->rechargeSheet()->reject();
        QVERIFY(!view->rechargeStore());

        // A failed balance read goes in as 0.
        x.f.api->server.enqueue(LaunchBackend::balancePath, TestServer::Response::make(500));
        await(x.f.store->refreshBalance());
        view->openRecharge();
        // The store holds -1 for an unknown balance. Passed on as it is, it would make the
        // shortage 121 instead of 120.
        QCOMPARE(view->rechargeStore()->gap()->balance, qint64(0));
        view->rechargeSheet()->reject();

        // Nothing to submit: no shortage context.
        x.f.store->toggleIncluded(1);
        x.f.store->toggleIncluded(2);
        view->openRecharge();
        QVERIFY(view->rechargeStore());
        QVERIFY(!view->rechargeStore()->gap());
        view->rechargeSheet()->reject();
    }

    void partialSubmitClosesThePanelFirst()
    {
        x.f.backend.amount = 10000; // 100 credits: one row of 60
        // The panel works with the pay service, which has a balance of its own. It is set to the
        // same 100 as the back-end, so both sides agree that one row of 60 is covered and two are
        // not.
        x.pay->balanceValue = 100;
        x.sampleRows();
        auto view = x.makeView();
        view->show();
        x.f.reload();
        view->openRecharge();
        QDialog *sheet = view->rechargeSheet();
        QVERIFY(sheet);
        auto *partial = findByName<QAbstractButton>(sheet, QStringLiteral("recharge.partial"));
        QVERIFY(partial);
        // The offer of a partial submit may take a while to appear after the panel opens, hence
        // the polling.
        QTRY_VERIFY(partial->isEnabled());
        QTRY_VERIFY(partial->isVisibleTo(sheet));
        partial->click();
        // Checked straight after the click, with no waiting between: the panel must be gone before
        // the submit begins.
        QVERIFY(!view->rechargeStore());
        QTRY_COMPARE(x.f.countTo(LaunchBackend::createPath), 1);
        QTRY_VERIFY(!x.f.store->submitting());
    }

    void paidRereadsTheBalance()
    {
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        view->openRecharge();
        // Counted after the panel has opened, so earlier reads do not blur the one that the
        // payment sets off.
        const int reads = x.f.countTo(LaunchBackend::balancePath);
        x.f.backend.amount = 500000;
        // Sent by hand in place of a whole payment. The new amount of 500000 is on the back-end
        // already, and it is the reread that must bring the 5000 credits into the store.
        Q_EMIT view->rechargeStore()->paid();
        QTRY_COMPARE(x.f.countTo(LaunchBackend::balancePath), reads + 1);
        QTRY_COMPARE(x.f.store->balance(), qint64(5000));
    }

    void storePromptsOpenThePanelAndSubmitsReport()
    {
        x.sampleRows();
        auto view = x.makeView();
        x.f.reload();
        // Copy 1 is created while copy 2 comes back 60 short, so the batch ends only partly sent.
        x.f.backend.createAnswer = [](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (body.value("oral_text_id").toInteger() == 2)
                return TestServer::envelope(QJsonObject{{"insufficient", true}, {"shortage_tokens", 60}});
            return std::nullopt;
        };
        await(x.f.store->submit());
        // A row came back short: the panel opened by itself.
        QVERIFY(view->rechargeStore());
        // With a row still short the tab does not report a submitted batch, which would lead the
        // user away from the open panel.
        QCOMPARE(x.submitted, QList<quint64>{});
        view->rechargeSheet()->reject();
        x.f.backend.createAnswer = nullptr;
        // A short row keeps its tick and can go again. This submit sends copy 2, nothing is left
        // short, and the id is reported.
        await(x.f.store->submit());
        QCOMPARE(x.submitted, QList<quint64>{77});
    }

    void startUpLoadsTheRosterThenReloads()
    {
        x.sampleRows();
        MockAccountsService::Options options;
        options.clock = &Clock::system();
        AccountsStore accounts(MockAccountsService::create(options), &Clock::system(), QStringList());
        auto view = x.makeView(&accounts);
        QTRY_VERIFY(accounts.loaded());
        // Nothing here calls reload: given a roster, the view loads it and then reloads the store
        // by itself.
        QTRY_COMPARE(x.f.store->rows().size(), 3);
        // The view goes and pending work ends while accounts, a local that the view points at, is
        // still there. cleanup() would come too late for that.
        view.reset();
        x.f.quiet();
    }

    void destroyedWhileStartUpRuns()
    {
        x.sampleRows();
        MockAccountsService::Options options;
        options.clock = &Clock::system();
        AccountsStore accounts(MockAccountsService::create(options), &Clock::system(), QStringList());
        auto view = x.makeView(&accounts);
        // Destroyed before the event loop has turned, so the start-up is still waiting for the
        // roster.
        view.reset();
        // The store's own load goes on without the view and has to finish, or the count below
        // would be checked too early.
        QTRY_VERIFY(accounts.loaded());
        x.f.quiet();
        // The tab was gone before the roster came: no reload followed.
        QCOMPARE(x.f.countTo(LaunchBackend::historyPath), 0);
    }
};

TESSARAN_TEST_MAIN(TestLaunchView)
#include "tst_launchview.moc"
