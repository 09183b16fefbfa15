/*
 * Checks the video history in layers: its texts, the model over the store, and the view with its
 * mouse, keyboard and picture handling. The text slots pass hand-built rows and a fixed time
 * straight to VideoHistoryTexts and need no store. The other slots build their own Fixture, set
 * the answers of its fake backend, load the store and then read what the model or view made of it.
 * The answers must be in place before the load starts, since the load requests them. Slots share
 * no members, only the constants and helpers at the top.
 */
#include "AssetsBackend.h"

#include "assets/AssetsStore.h"
#include "assets/VideoHistoryModel.h"
#include "assets/VideoHistoryView.h"
#include "client/DSColor.h"
#include "ui/PictureCache.h"
#include "client/IdentifierRole.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

using namespace AssetsTest;

// Lets a whole row travel in a QVariant, which addColumn and QFETCH need for the metaLine cases.
// The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(VideoHistoryRow)

namespace {

// The period's picture cache, provided to a lone widget as the root view
// provides its own (the widget's pictures look for it again on the next turn).
void providePictures(QWidget *top)
{
    (new PictureCache(Clock::system(), false, PictureCache::kCapacity, top))->provideTo(top);
}

// The moment handed to the text functions as the present, so deadlines in the cases do not depend
// on the day the tests run.
const QDateTime kNow(QDate(2024, 1, 5), QTime(12, 0));

// A row with a title, an account and a creation text. Costs, refund, shortage and deadline stay at
// their defaults, so a case sets just the fields it is about.
VideoHistoryRow row(const QString &status)
{
    VideoHistoryRow r;
    r.taskId = QStringLiteral("t1");
    r.title = QStringLiteral("春季上新");
    r.status = status;
    r.tpaId = 7;
    r.accountName = QStringLiteral("小王");
    r.createdAtText = QStringLiteral("今天 08:07");
    return r;
}

// Tasks 1000… with the given statuses; status records by task id.
void serveTasks(Backend &backend, const QStringList &statuses)
{
    // The list is captured by value because the backend calls this lambda after serveTasks has
    // returned. Pages other than the first are empty.
    backend.tasks = [statuses](int index, int) {
        QJsonArray page;
        if (index != 1)
            return page;
        for (int i = 0; i < statuses.size(); ++i)
            page.append(taskJson(QString::number(1000 + i), statuses.at(i), 12500));
        return page;
    };
}

// Tasks 1000… whose buttons are 去补扣 (task 1000, settled at 13,700 of
// 12,500 pre-charged: 1,200 short), the disabled 差额核对中, 合成 and 看板.
void serveRowsWithEveryButton(Backend &backend)
{
    serveTasks(backend, {QStringLiteral("settle_pending"), QStringLiteral("settle_pending"),
                         QStringLiteral("awaiting_composite"), QStringLiteral("generating")});
    // Only task 1000 gets a status record. Task 1001 has the same status but no settled cost to
    // compute a shortage from, which is why its button stays disabled. The deadline is exactly
    // three days after kNow.
    backend.statuses.insert(QStringLiteral("1000"), QJsonObject{{QStringLiteral("cost_settled"), 13700},
                                                                {QStringLiteral("settle_pending_until"),
                                                                 QStringLiteral("2024-01-08 12:00:00")}});
}

} // namespace

// The video history: its texts, its model and its view over a store.
class TestVideoHistory final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each newRow stores a copy of r as it stands, and r is then changed further. Fields set for
    // one case therefore carry over to the next until row() builds a fresh one, so moving a case
    // can change its input.
    void metaLine_data()
    {
        QTest::addColumn<VideoHistoryRow>("input");
        QTest::addColumn<QString>("meta");
        VideoHistoryRow r = row(QStringLiteral("settle_pending"));
        r.shortageTokens = 1200;
        r.settlePendingUntil = kNow.addDays(3);
        QTest::newRow("pending, three days") << r << QStringLiteral("小王 · 今天 08:07 · 结算时余额不足被冻结 · 剩 3 天");
        // One second past the deadline is already expired.
        r.settlePendingUntil = kNow.addSecs(-1);
        QTest::newRow("pending, passed")
            << r << QStringLiteral("小王 · 今天 08:07 · 结算时余额不足被冻结 · 已过期(素材与视频都还在,充值后仍可补扣)");
        r.settlePendingUntil.reset();
        QTest::newRow("pending, no deadline") << r << QStringLiteral("小王 · 今天 08:07 · 结算时余额不足被冻结 · 有效期核对中");
        r = row(QStringLiteral("settle_pending"));
        // Days are rounded up: 3,600 seconds is a fraction of a day and reads as 1, while exactly
        // three days above stays 3.
        r.settlePendingUntil = kNow.addSecs(3600);
        QTest::newRow("part of a day counts whole") << r << QStringLiteral("小王 · 今天 08:07 · 结算时余额不足被冻结 · 剩 1 天");

        r = row(QStringLiteral("failed"));
        r.errorMsg = QStringLiteral("余额已全额退回");
        // The reason already tells of the refund, so the 500 refunded tokens add no second note to
        // the line.
        r.refundedTokens = 500;
        QTest::newRow("failed, reason says refunded") << r << QStringLiteral("小王 · 今天 08:07 · 余额已全额退回");
        // With no reason given, the line falls back to the general platform wording, and the
        // refund note now appears because refundedTokens is still 500.
        r.errorMsg.clear();
        QTest::newRow("failed, no reason, refund") << r << QStringLiteral("小王 · 今天 08:07 · 平台原因 · 全额自动退回");
        r.refundedTokens = 0;
        QTest::newRow("failed, no refund") << r << QStringLiteral("小王 · 今天 08:07 · 平台原因");

        r = row(QStringLiteral("cancelled"));
        QTest::newRow("cancelled") << r << QStringLiteral("小王 · 今天 08:07 · 已取消");
        r.refundedTokens = 300;
        QTest::newRow("cancelled, refunded") << r << QStringLiteral("小王 · 今天 08:07 · 已退 300 词元");

        r = row(QStringLiteral("generating"));
        r.costPreCharged = 12500;
        // An empty creation text drops out together with its separator, leaving no doubled dot
        // between name and cost.
        r.createdAtText.clear();
        QTest::newRow("running, no time") << r << QStringLiteral("小王 · 预扣 12,500 词元");
        r = row(QStringLiteral("settled"));
        // A settled cost is printed without the thousands separator that the pre-charged amount
        // has.
        r.costSettled = 12500;
        QTest::newRow("settled") << r << QStringLiteral("小王 · 今天 08:07 · 实扣 12500 词元");
        // A finished task whose cost is not known shows two dashes in place of an amount.
        r = row(QStringLiteral("succeeded"));
        QTest::newRow("succeeded, no cost") << r << QStringLiteral("小王 · 今天 08:07 · 实扣 --");
    }
    void metaLine()
    {
        QFETCH(VideoHistoryRow, input);
        QFETCH(QString, meta);
        // The account list is empty, so the name in the expected text can only come from the row
        // itself.
        QCOMPARE(VideoHistoryTexts::metaLine(input, {}, kNow), meta);
    }

    // Covers the order in which a label is looked up: the row's own name, the nickname of the
    // account with that id, the id as a number, and last the wording for no account.
    void accountLabel_data()
    {
        QTest::addColumn<quint64>("tpaId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        // Account 3 also has a nickname in the list, so this case shows that the row's own name
        // wins.
        QTest::newRow("own name") << quint64(3) << QStringLiteral("行内名") << QStringLiteral("行内名");
        // The tags are part of the nickname and must come back unchanged, as plain characters.
        QTest::newRow("store nickname") << quint64(3) << QString() << QStringLiteral("<b>三号</b>");
        QTest::newRow("empty nickname") << quint64(4) << QString() << QStringLiteral("账号4");
        QTest::newRow("unknown account") << quint64(77) << QString() << QStringLiteral("账号77");
        // Id 0 means that no account is linked, so it is not turned into a numbered label.
        QTest::newRow("no account") << quint64(0) << QString() << QStringLiteral("未关联账号");
    }
    void accountLabel()
    {
        QFETCH(quint64, tpaId);
        QFETCH(QString, name);
        QFETCH(QString, label);
        VideoHistoryRow r = row(QStringLiteral("generating"));
        r.tpaId = tpaId;
        r.accountName = name;
        const QList<TPAccount> list = accounts({{3, QStringLiteral("<b>三号</b>")}, {4, QString()}});
        QCOMPARE(VideoHistoryTexts::accountLabel(r, list), label);
    }

    // One case per status, giving the button's action and the colours of badge and button. Settled
    // and succeeded share one look; failed and cancelled share the relaunch action but differ in
    // their badges.
    void titlesBadgesAndButtons_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QColor>("badgeFg");
        QTest::addColumn<QColor>("badgeBg");
        QTest::addColumn<QColor>("buttonBg");
        QTest::newRow("awaiting") << QStringLiteral("awaiting_composite") << QStringLiteral("composite")
                                  << DSColor::white() << DSColor::success() << DSColor::success();
        QTest::newRow("settled") << QStringLiteral("settled") << QStringLiteral("openFolder") << DSColor::successDeep()
                                 << DSColor::successTint() << QColor(242, 242, 247);
        QTest::newRow("succeeded") << QStringLiteral("succeeded") << QStringLiteral("openFolder")
                                   << DSColor::successDeep() << DSColor::successTint() << QColor(242, 242, 247);
        QTest::newRow("failed") << QStringLiteral("failed") << QStringLiteral("relaunch") << DSColor::danger()
                                << DSColor::dangerTint() << DSColor::brandTint();
        QTest::newRow("cancelled") << QStringLiteral("cancelled") << QStringLiteral("relaunch")
                                   << DSColor::inkTertiary() << DSColor::hairline() << DSColor::brandTint();
        QTest::newRow("running") << QStringLiteral("generating") << QStringLiteral("board") << DSColor::brandDeep()
                                 << DSColor::brandSoft() << DSColor::brandTint();
    }
    void titlesBadgesAndButtons()
    {
        QFETCH(QString, status);
        QFETCH(QString, action);
        QFETCH(QColor, badgeFg);
        QFETCH(QColor, badgeBg);
        QFETCH(QColor, buttonBg);
        QCOMPARE(videoHistoryActionRawValue(VideoHistoryTexts::action(status)), action);
        // Reading the raw value back must give the same action, so the names stay usable in both
        // directions.
        QCOMPARE(videoHistoryActionFromRawValue(action), VideoHistoryTexts::action(status));
        QCOMPARE(VideoHistoryTexts::badgeColors(status).fg, badgeFg);
        QCOMPARE(VideoHistoryTexts::badgeColors(status).bg, badgeBg);
        QCOMPARE(VideoHistoryTexts::actionColors(status).bg, buttonBg);
    }

    void smallTexts()
    {
        VideoHistoryRow r = row(QStringLiteral("generating"));
        r.title.clear();
        QCOMPARE(VideoHistoryTexts::titleText(r), QStringLiteral("未命名任务"));
        // The number of segments is added even when the title is the placeholder.
        r.totalCount = 3;
        QCOMPARE(VideoHistoryTexts::titleText(r), QStringLiteral("未命名任务(3 段)"));
        // Raw values are matched with their case, so a capital letter makes the name unknown.
        QCOMPARE(videoHistoryActionFromRawValue(QStringLiteral("Board")), std::nullopt);

        r = row(QStringLiteral("settle_pending"));
        // A deadline equal to the present counts as expired; one second later, the badge is the
        // ordinary status text again.
        r.settlePendingUntil = kNow;
        QCOMPARE(VideoHistoryTexts::badgeText(r, kNow), QStringLiteral("待充值 · 已过期"));
        r.settlePendingUntil = kNow.addSecs(1);
        QCOMPARE(VideoHistoryTexts::badgeText(r, kNow), r.statusText());
        // Until a shortage is known the title says the difference is being checked; with one set,
        // it names the amount to pay.
        QCOMPARE(VideoHistoryTexts::settleTitle(r), QStringLiteral("差额核对中"));
        r.shortageTokens = 1200;
        QCOMPARE(VideoHistoryTexts::settleTitle(r), QStringLiteral("去补扣 1,200"));

        const QString notes = QStringLiteral(" · 进行中的任务同时出现在「视频 · 批次工作台」,这里是全量历史 —— 任务中心的职能由本页 + 仪表台承担");
        QCOMPARE(VideoHistoryTexts::footerText(2, 2, false), QStringLiteral("共 2 条") + notes);
        // With a filter on, the footer gives the matching count first and then the total.
        QCOMPARE(VideoHistoryTexts::footerText(1, 2, true), QStringLiteral("筛出 1 条 / 共 2 条") + notes);
        const QString second = QStringLiteral("去「视频 · 批量发起」发一批,任务会自动落到这里。");
        // Loading takes precedence: the filter is on here too, yet the loading texts are returned.
        QCOMPARE(VideoHistoryTexts::emptyTexts(true, true),
                 std::make_pair(QStringLiteral("正在读取任务历史"), QStringLiteral("稍等一下")));
        QCOMPARE(VideoHistoryTexts::emptyTexts(false, true), std::make_pair(QStringLiteral("这个筛选下没有任务"), second));
        QCOMPARE(VideoHistoryTexts::emptyTexts(false, false), std::make_pair(QStringLiteral("还没有视频任务"), second));
    }

    // Loads three tasks, reads their roles, then sets a filter on the store alone. The model must
    // follow without being told directly.
    void modelFollowsStore()
    {
        Fixture f;
        VideoHistoryModel model(f.store.get());
        // Attached before the load, so the tester watches the model's changes as they happen and
        // reports a broken model contract as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        serveTasks(f.backend, {QStringLiteral("generating"), QStringLiteral("failed"), QStringLiteral("settled")});
        awaitTask(f.store->loadVideos());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(2).data(IdentifierRole).toString(), QStringLiteral("vh.row.2"));
        QCOMPARE(model.index(0).data(VideoHistoryModel::ActionRole).toString(), QStringLiteral("board"));
        QVERIFY(model.index(1).data(VideoHistoryModel::CrossCoverRole).toBool());
        // The settled task counts as finished; the failed one before it carries the cross cover
        // instead.
        QVERIFY(model.index(2).data(VideoHistoryModel::FinishedRole).toBool());
        QVERIFY(!model.isFiltered());

        // Positions follow the displayed order: the filter renumbers.
        f.store->setStatusFilter(VideoStatusFilter::failed);
        QVERIFY(model.isFiltered());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0).data(IdentifierRole).toString(), QStringLiteral("vh.row.0"));
        // Task 1001 was at position 1 and is now at 0: its row identifier changes with the
        // position, its task id does not.
        QCOMPARE(model.index(0).data(VideoHistoryModel::TaskIdRole).toString(), QStringLiteral("1001"));
    }

    // A history read that ended before the task list's announced total,
    // whatever ended it, keeps each task once and says in the footer how
    // much was read and that the list holds only that; a gateway answering
    // page 1 for every index ends the read at the second page.
    void cutHistorySaysSo_data()
    {
        QTest::addColumn<QString>("paging"); // "repeats", "asked", "ignores"
        QTest::addColumn<int>("tasks");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole") << u"asked"_qs << 30 << qint64(30) << 30 << 1 << false;
        // Page 1 brings 50 of the 120 announced, so page 2 is requested. It repeats the same 50
        // tasks, which add no rows, and the read ends after two requests.
        QTest::newRow("page 1 for every index") << u"repeats"_qs << 50 << qint64(120) << 50 << 2 << true;
        // The single page holds 30 tasks although 200 are announced; no second request is
        // expected, and the history counts as cut.
        QTest::newRow("more announced than served") << u"asked"_qs << 30 << qint64(200) << 30 << 1 << true;
        // All 80 tasks arrive in one answer but only 50 are kept, so the list is cut even though
        // the gateway sent everything.
        QTest::newRow("page size ignored") << u"ignores"_qs << 80 << qint64(80) << 50 << 1 << true;
    }

    void cutHistorySaysSo()
    {
        QFETCH(QString, paging);
        QFETCH(int, tasks);
        QFETCH(qint64, total);
        QFETCH(int, rows);
        QFETCH(int, requests);
        QFETCH(bool, cut);
        Fixture f;
        f.backend.tasksTotal = total;
        f.backend.tasks = [paging, tasks](int index, int size) {
            QJsonArray page;
            if (paging == u"ignores"_qs) {
                // Every request gets the full set, whatever page and size it asked for.
                size = tasks;
                index = 1;
            } else if (paging == u"repeats"_qs) {
                index = 1;
            }
            // With 30 tasks and a size of 50, index 1 yields 0 to 29, while index 2 starts at 50
            // and yields nothing. The test for i >= 0 keeps an index below 1 from producing
            // negative task numbers.
            for (int i = (index - 1) * size; i >= 0 && i < tasks && i < index * size; ++i)
                page.append(taskJson(QString::number(1000 + i), QStringLiteral("generating")));
            return page;
        };
        // The view exists before the load, so its footer has to be updated by the store's change
        // and not merely built from the result.
        VideoHistoryView view(f.store.get());
        view.resize(900, 600);
        view.show();
        awaitTask(f.store->loadVideos());
        auto *footer = view.findChild<QLabel *>(QStringLiteral("vh.footer"));
        QVERIFY(footer);
        // The announced total is passed only for a cut history; without it footerText gives the
        // ordinary wording.
        const QString expected =
            VideoHistoryTexts::footerText(rows, rows, false, cut ? std::optional<qint64>(total) : std::nullopt);
        QTRY_COMPARE(footer->text(), expected);
        QCOMPARE(view.model()->rowCount(), rows);
        QCOMPARE(f.count(kTasks), requests);
        if (cut) {
            QVERIFY(footer->text().startsWith(QStringLiteral("只读到 %1 / %2 条 · ").arg(rows).arg(total)));
            QVERIFY(!footer->text().contains(QStringLiteral("全量历史")));
            // The store records the rows kept and the total announced, the same two numbers the
            // footer shows.
            QCOMPARE(f.store->videosCut(), (std::optional<AssetsStore::VideosCut>(AssetsStore::VideosCut{rows, total})));
        } else {
            QVERIFY(footer->text().startsWith(QStringLiteral("共 %1 条 · ").arg(rows)));
            QVERIFY(!f.store->videosCut());
        }
    }

    // Follows one view through its states: empty, four rows with a click on each button, filtered
    // to nothing, filtered to two, and a failed reload. Each step builds on the store's state from
    // the one before.
    void viewStatesAndButtons()
    {
        Fixture f;
        serveRowsWithEveryButton(f.backend);
        QList<VideoHistoryRow> settled;
        QList<std::pair<QString, VideoHistoryAction>> actions;
        VideoHistoryView view(f.store.get());
        QObject::connect(&view, &VideoHistoryView::settleRetryRequested, &view,
                         [&](const VideoHistoryRow &r) { settled.append(r); });
        QObject::connect(&view, &VideoHistoryView::actionRequested, &view,
                         [&](const VideoHistoryRow &r, VideoHistoryAction a) { actions.append({r.taskId, a}); });
        view.resize(900, 600);
        view.show();
        // Visibility checks and clicks below need the window to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *emptyTitle = view.findChild<QLabel *>(QStringLiteral("vh.empty.title"));
        QVERIFY(emptyTitle && emptyTitle->isVisible());
        QCOMPARE(emptyTitle->text(), QStringLiteral("还没有视频任务"));

        awaitTask(f.store->loadVideos());
        QVERIFY(!view.findChild<QWidget *>(QStringLiteral("vh.empty"))->isVisible());
        auto *footer = view.findChild<QLabel *>(QStringLiteral("vh.footer"));
        QVERIFY(footer->text().startsWith(QStringLiteral("共 4 条 · ")));
        VideoHistoryModel *model = view.model();
        // 13,700 settled less 12,500 pre-charged leaves 1,200.
        QCOMPARE(model->index(0).data(VideoHistoryModel::SettleTitleRole).toString(), QStringLiteral("去补扣 1,200"));
        QVERIFY(model->index(0).data(VideoHistoryModel::SettleEnabledRole).toBool());
        QCOMPARE(model->index(0).data(VideoHistoryModel::RowBackgroundRole).value<QColor>(), QColor(255, 251, 240));
        QVERIFY(model->index(0).data(VideoHistoryModel::MetaLineRole).toString().endsWith(QStringLiteral("剩 3 天")));
        QCOMPARE(model->index(1).data(VideoHistoryModel::SettleTitleRole).toString(), QStringLiteral("差额核对中"));
        QVERIFY(!model->index(1).data(VideoHistoryModel::SettleEnabledRole).toBool());
        // A row waiting for settlement offers the settle button in place of an ordinary action, so
        // the action role is empty.
        QVERIFY(!model->index(0).data(VideoHistoryModel::ActionRole).isValid());

        QWidget *viewport = view.list()->viewport();
        // Rows 0 and 1 have settle buttons, the second one disabled; rows 2 and 3 have composite
        // and board. Four clicks should thus give one settle signal and two actions.
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(viewport, Qt::LeftButton, {}, view.buttonRect(i).center());
        // A click beside the button does nothing.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, view.buttonRect(3).center() - QPoint(200, 0));
        QCOMPARE(settled.size(), 1); // the disabled "差额核对中" reports nothing
        QCOMPARE(settled.first().taskId, QStringLiteral("1000"));
        QCOMPARE(settled.first().shortageTokens, std::optional<qint64>(1200));
        QCOMPARE(actions, (QList<std::pair<QString, VideoHistoryAction>>{
                              {QStringLiteral("1002"), VideoHistoryAction::composite},
                              {QStringLiteral("1003"), VideoHistoryAction::board}}));

        // Filtered to nothing.
        f.store->setStatusFilter(VideoStatusFilter::failed);
        // None of the four tasks has failed, so the empty state returns with the filter's wording
        // although the store still holds tasks.
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("vh.empty"))->isVisible());
        QCOMPARE(emptyTitle->text(), QStringLiteral("这个筛选下没有任务"));
        f.store->setStatusFilter(VideoStatusFilter::settlePending);
        QVERIFY(footer->text().startsWith(QStringLiteral("筛出 2 条 / 共 4 条 · ")));

        // The error banner shows the store's text, plain.
        f.backend.failingTaskPages.insert(1);
        awaitTask(f.store->loadVideos());
        auto *error = view.findChild<QWidget *>(QStringLiteral("vh.error"));
        QVERIFY(error->isVisible());
    }

    // From the keyboard the list is one stop, named for assistive
    // technology: the arrows walk the rows, Space and Return press the
    // row's button as a click on it does (a disabled one reports nothing).
    void rowsFromTheKeyboard()
    {
        Fixture f;
        serveRowsWithEveryButton(f.backend);
        QList<QString> settled;
        QList<std::pair<QString, VideoHistoryAction>> actions;
        VideoHistoryView view(f.store.get());
        QObject::connect(&view, &VideoHistoryView::settleRetryRequested, &view,
                         [&](const VideoHistoryRow &r) { settled.append(r.taskId); });
        QObject::connect(&view, &VideoHistoryView::actionRequested, &view,
                         [&](const VideoHistoryRow &r, VideoHistoryAction a) { actions.append({r.taskId, a}); });
        view.resize(900, 600);
        view.show();
        view.activateWindow();
        // Key presses and focus reach the list only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        awaitTask(f.store->loadVideos());
        QListView *list = view.list();
        QVERIFY(list->focusPolicy() & Qt::TabFocus);
        QVERIFY(!list->accessibleName().isEmpty());
        list->setFocus(Qt::TabFocusReason);
        // Arriving by Tab must already select the first row, so that Space works without an arrow
        // key first.
        QCOMPARE(list->currentIndex().row(), 0);
        QWidget *ring = list->viewport()->findChild<QWidget *>(QStringLiteral("focus.ring"));
        QVERIFY(ring && ring->isVisible());
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(settled, QList<QString>{QStringLiteral("1000")});
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        QTest::keyClick(list, Qt::Key_Return);
        // Return on row 1 meets the disabled button, so the count stays at the one settle request
        // from row 0.
        QCOMPARE(settled.size(), 1);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Space);
        QTest::keyClick(list, Qt::Key_Down);
        // The second Down is pressed on the last row and must stay there: 2, 3, then still 3.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 3);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(actions, (QList<std::pair<QString, VideoHistoryAction>>{
                              {QStringLiteral("1002"), VideoHistoryAction::composite},
                              {QStringLiteral("1003"), VideoHistoryAction::board}}));
        list->clearFocus();
        QVERIFY(!ring->isVisible());
    }

    // Rows are as wide as the list whatever width it is given: narrowed,
    // and with its vertical scroll bar shown, it never scrolls sideways.
    void rowsFollowTheListsWidth()
    {
        Fixture f;
        // Thirty rows are more than fit into a height of 500, which brings up the vertical scroll
        // bar this slot depends on.
        serveTasks(f.backend, QStringList(30, QStringLiteral("generating")));
        VideoHistoryView view(f.store.get());
        providePictures(&view);
        view.resize(1000, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        awaitTask(f.store->loadVideos());
        QListView *list = view.list();
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        // Two steps narrower and then wider than the starting 1,000, so rows must both shrink and
        // grow again.
        for (const int width : {900, 760, 1100}) {
            view.resize(width, 500);
            // The new layout may arrive a few event loop turns after the resize, hence the
            // retrying comparison.
            QTRY_COMPARE(list->visualRect(view.model()->index(0)).width(), list->viewport()->width());
            QVERIFY(!list->horizontalScrollBar()->isVisible());
            // A range of zero shows there is nothing to scroll to; a hidden bar alone would not
            // prove that.
            QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        }
    }

    // Serves one settled task whose video URL points at the test server, then checks the request
    // made for its cover and the colour painted in the row.
    void finishedVideoShowsItsSnapshotCover()
    {
        Fixture f;
        const QString video = f.api->server.url(QStringLiteral("/v/a.mp4?sig=1")).toString();
        f.backend.tasks = [video](int index, int) {
            QJsonArray page;
            if (index != 1)
                return page;
            QJsonObject task = taskJson(QStringLiteral("1000"), QStringLiteral("settled"));
            task.insert(QStringLiteral("composite_url"), video);
            page.append(task);
            return page;
        };
        // One solid colour, so a single pixel is enough to recognise the cover, however it is
        // scaled.
        QImage red(80, 112, QImage::Format_RGB32);
        red.fill(QColor(255, 0, 0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        // Answers the video's path with the PNG and hands other requests to the fake backend, so
        // the task list still loads through the same server.
        f.api->server.setHandler([&f, png](const TestServer::RecordedRequest &r) {
            if (r.path == QStringLiteral("/v/a.mp4"))
                return TestServer::Response::make(200, png, "image/png");
            return f.backend.answer(r);
        });

        VideoHistoryView view(f.store.get());
        providePictures(&view);
        // This is the host in the test server's URLs, so the snapshot query is added to the video
        // address. It is set before the load, which brings the first row with a cover.
        view.setSnapshotBucket(QStringLiteral("127.0.0.1"));
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        awaitTask(f.store->loadVideos());
        QTRY_COMPARE(f.count(QStringLiteral("/v/a.mp4")), 1);
        const auto request = f.api->server.requestsTo(QStringLiteral("/v/a.mp4")).first();
        // The signed query is kept and the snapshot asked at twice 40 points.
        QCOMPARE(request.rawQuery, QByteArray("sig=1&x-oss-process=video/snapshot,t_1000,f_jpg,w_80,m_fast"));
        // The request for the picture must not carry the API's login header.
        QVERIFY(!request.hasHeader("Authorization"));
        const QRect row = view.list()->visualRect(view.model()->index(0));
        // The cover begins 16 points from the row's left edge and is 40 wide, so its centre lies
        // 16 + 20 = 36 points in.
        const QPoint coverCentre(row.left() + 16 + 20, row.center().y());
        QTRY_COMPARE(view.list()->viewport()->grab().toImage().pixelColor(coverCentre), QColor(255, 0, 0));
    }

    // Destroys the view halfway through a refresh that the store has to finish without it.
    void loadingEmptyStateAndDestroyedWhileLoading()
    {
        Fixture f;
        // Slow answers keep the refresh under way while the loading texts are read and the view is
        // deleted.
        f.backend.delayMs = 300;
        auto *view = new VideoHistoryView(f.store.get());
        view->show();
        // The coroutine runs up to its first suspension right here, so loading() is already true
        // on the next line.
        QCoro::Task<void> refresh = f.store->refreshAll();
        QVERIFY(f.store->loading());
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("vh.empty.title"))->text(), QStringLiteral("正在读取任务历史"));
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("vh.empty.detail"))->text(), QStringLiteral("稍等一下"));
        // Deleted by hand with the answers still outstanding; anything the store reports from now
        // on must no longer reach the view.
        delete view;
        awaitTask(std::move(refresh));
        // Runs what is still queued, so a late call into the deleted view would happen inside this
        // test.
        Settle::runPending();
        // The store, which outlives the view, finished its refresh.
        QVERIFY(!f.store->loading());
        QVERIFY(f.store->loadedTabs().contains(AssetsTab::video));
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        QCOMPARE(f.api->server.openCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestVideoHistory)
#include "tst_videohistory.moc"
