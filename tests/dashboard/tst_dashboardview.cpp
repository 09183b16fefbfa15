/*
 * Checks DashboardView by building it from hand-made states, clicking its child widgets and
 * comparing what it then shows and emits. Widgets are found by object name below the view, and
 * much of the text is read from their accessible descriptions. The fixtures build on each other:
 * readySnapshot() fills readyState(), which manyStuckState() extends, and a test alters its own
 * copy before constructing the view or passing it to setState(). A click on a control either
 * reaches a connected signal or, with nobody listening, leaves a local notice naming the action.
 * One test takes its figures from a DashboardStore refreshing over a loopback server instead.
 */
#include "client/DSColor.h"
#include "ui/ElidedLabel.h"
#include "ui/LabelButton.h"
#include "ui/ProgressBar.h"
#include "DashboardLoopback.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/PayService.h"
#include "dashboard/DashboardBuilder.h"
#include "dashboard/DashboardStore.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWidgets.h"
#include "videoservice/HTTPVideoService.h"
#include "ui/RoundedBox.h"
#include "support/LayoutCheck.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

using Snapshot = DashboardSnapshot;

// The values sit on edges on purpose: markup in server texts, a negative progress, an empty chip
// and an empty nickname. Many tests depend on these exact strings and positions, so a change here
// has to be followed through their expectations.
Snapshot readySnapshot()
{
    // Fields not assigned below keep the placeholder's values; the cut notice is one of them, and
    // cutNoticeGoesWithTheSnapshot() counts on it being absent.
    Snapshot s = Snapshot::placeholder();
    s.dateText = u"3月5日 周四"_qs;
    s.accountsText = u"4 个账号"_qs;
    s.reviewCard = {u"6"_qs, u"来自 2 个账号 · 卡住后面全流程"_qs, std::nullopt, std::nullopt};
    s.videoCard = {u"3"_qs, u"在跑 1 · 排队 1 · 可合成 1"_qs, u"可合成 1"_qs, std::nullopt};
    s.outputCard = {u"2"_qs, u"自动下载已落盘 2"_qs, std::nullopt, std::nullopt};
    // The order is part of the fixture, since tests name rows by position, as in dash.batch.0. The
    // video row has a progress within range, the copy row one below zero with an empty chip, and
    // the reference row neither progress nor action.
    s.batches = {
        {u"batch.video"_qs, Snapshot::BatchKind::video, u"<i>视频批次</i>"_qs, u"3 条"_qs, 0.35, u"共 3 个任务"_qs,
         u"去工作台"_qs},
        {u"batch.copy"_qs, Snapshot::BatchKind::copy, u"文案批次"_qs, u""_qs, -0.2, u"已生成 0/3 条"_qs, u"查看"_qs},
        {u"batch.reference"_qs, Snapshot::BatchKind::reference, u"参考素材预热"_qs, u"1 条"_qs, std::nullopt,
         u"0 条已就绪 · 1 条处理中 · 就绪后回到「视频 · 批量发起」即可勾选提交"_qs, std::nullopt},
    };
    s.runningText = u"3 个批次进行中"_qs;
    s.settle = {u"今日对账:自动退回 1 笔 · 共 200 词元"_qs, u"200 词元"_qs, u"1 笔 · 退回 200 词元"_qs};
    // Each id is one more than the row's index, so a test can tell them apart: clicking the action
    // of row 3 has to report account 4, not 3.
    s.stuck = {
        {1, Snapshot::StuckKind::persona, u"<b>x</b>"_qs, u"还没定人设 · 不能生成文案"_qs, u"去借人设"_qs},
        {2, Snapshot::StuckKind::avatar, u""_qs, u"数字人未就绪 · 不能出片"_qs, u"去资产站"_qs},
        {3, Snapshot::StuckKind::prefs, u"丙"_qs, u"没设默认参考 · 批量会漏它"_qs, u"设偏好"_qs},
        {4, Snapshot::StuckKind::subscription, u"丁"_qs, u"订阅已到期"_qs, u"续费"_qs},
    };
    s.stuckCountText = u"4 个"_qs;
    return s;
}

DashboardView::State readyState()
{
    DashboardView::State state;
    state.snapshot = readySnapshot();
    state.phase = DashboardPhase::ready;
    // The figures agree with each other: 500 charged less 200 returned is the 300 spent today.
    // readyPhase() expects them in the caption as −300, +200 and 500 − 200, with 5,000 as the
    // card's number.
    state.tokenCard = DashboardBuilder::makeTokenCardMetric(5000, 300, 200, 500);
    return state;
}

// The ready state with 200 stuck accounts.
DashboardView::State manyStuckState()
{
    DashboardView::State state = readyState();
    // The four fixture rows go first, so that row index and nickname number match: row 150 is
    // named 号150 and has id 250.
    state.snapshot.stuck.clear();
    for (int i = 0; i < 200; ++i)
        state.snapshot.stuck.append({quint64(100 + i), Snapshot::StuckKind::avatar, u"号"_qs + QString::number(i),
                                     u"数字人未就绪 · 不能出片"_qs, u"去资产站"_qs});
    return state;
}

// Labels paint their text with the WindowText role, so the palette gives the text colour without
// rendering the widget.
QColor textColour(QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, where there is one. The helpers above the slots are plain private functions and are
// not run. Tests share no members; each builds its own view.
class TestDashboardView : public QObject
{
    Q_OBJECT

private:
    // Searches the whole tree below root, not root itself, and gives null when no widget has both
    // the name and the type T. The view may make its rows anew in setState(), so a pointer to a
    // row or its button has to be looked up again after a change that affects it.
    template<class T = QWidget>
    static T *find(QWidget *root, const QString &name)
    {
        return root->findChild<T *>(name);
    }

    // An absent widget gives "<missing>" rather than an empty string. This keeps "shown but empty"
    // apart from "not there", which readyPhase() needs when it expects the empty nickname of row
    // 1.
    static QString value(QWidget *root, const QString &name)
    {
        QWidget *w = find(root, name);
        return w ? w->accessibleDescription() : QStringLiteral("<missing>");
    }

private Q_SLOTS:
    void cardsOfARowShareOneHeight_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("loading");
        // The section's width in a window 1080, 1100 and 1920 wide.
        QTest::newRow("870") << 870 << false;
        QTest::newRow("890") << 890 << false;
        QTest::newRow("1710") << 1710 << false;
        // The narrow width is run a second time with the token figure still loading, since the row
        // must stay level while one card shows its loading text.
        QTest::newRow("870 token loading") << 870 << true;
    }
    void cardsOfARowShareOneHeight()
    {
        // A caption that wraps makes its card taller: the row's cards all
        // take that height, their contents at the top; the row is no taller.
        QFETCH(int, width);
        QFETCH(bool, loading);
        DashboardView::State state = readyState();
        // Long figures lengthen the token caption until it wraps at the narrow width. They still
        // add up: 13545 − 1200 = 12345.
        state.tokenCard = DashboardBuilder::makeTokenCardMetric(128000, 12345, 1200, 13545);
        state.tokenLoading = loading;
        DashboardView view(state);
        view.resize(width, 760);
        view.show();
        // The geometry is read only once the window is exposed, when the layout has given the
        // cards their real widths.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<QWidget *> cards;
        for (const QString &name : {u"dash.card.review"_qs, u"dash.card.video"_qs, u"dash.card.output"_qs,
                                    u"dash.card.token"_qs})
            cards.append(find(&view, name));
        int needed = 0;
        // The height is asked for the width the card really got, because the number of caption
        // lines depends on it. The largest answer is the height the whole row should have.
        for (QWidget *card : cards)
            needed = std::max(needed, card->heightForWidth(card->width()));
        for (QWidget *card : cards) {
            QCOMPARE(card->y(), cards.first()->y());
            // Equality works both ways: a shorter card was not stretched to the row, and a taller
            // one means the row takes more room than its tallest content needs.
            QCOMPARE(card->height(), needed);
            // The top of each number is measured from its own card. Equal offsets mean that the
            // spare height of a stretched card lies below its contents and does not push them down
            // or centre them.
            QCOMPARE(find(&view, card->objectName() + u".num"_qs)->mapTo(card, QPoint(0, 0)).y(),
                     find(&view, cards.first()->objectName() + u".num"_qs)->mapTo(cards.first(), QPoint(0, 0)).y());
        }
        if (width == 870 && !loading) {
            // The narrow row has a card whose caption wraps: the case at hand.
            auto *caption = find<QLabel>(&view, u"dash.card.token.caption"_qs);
            // A label taller than one line spacing plus 2 pixels holds at least two lines. Without
            // this check the test could pass at a width where nothing wraps and so prove nothing.
            QVERIFY(caption->height() > caption->fontMetrics().lineSpacing() + 2);
        }
    }

    void unwiredNoticeAndClose()
    {
        // The default-constructed view has no snapshot from the fixtures and no receivers, yet the
        // new batch button must already answer.
        DashboardView view;
        view.resize(1100, 760);
        view.show();
        find<QAbstractButton>(&view, u"dash.newbatch"_qs)->click();
        // The full sentence is spelled out here, which pins its wording; later tests build their
        // expectation with unwiredNotice() and would follow a change of the text.
        QCOMPARE(view.localNotice(),
                 u"「新建文案批次」的跳转还没接线(归汇合点接 RootView 板块切换),先不跳了"_qs);
        QLabel *notice = find<QLabel>(&view, u"dash.notice"_qs);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), *view.localNotice());
        find<QAbstractButton>(&view, u"dash.notice.close"_qs)->click();
        // Closing has to empty the stored notice as well as hide the label, so both are checked.
        QVERIFY(!view.localNotice());
        QVERIFY(!notice->isVisible());
    }

    // Figures counted from lists read only in part carry the snapshot's
    // notice above them, whole, for as long as the snapshot does.
    void cutNoticeGoesWithTheSnapshot()
    {
        DashboardView view(readyState());
        view.resize(1080, 720);
        view.show();
        QVERIFY(!find(&view, u"dash.cut"_qs)->isVisible());
        DashboardView::State cut = readyState();
        // Each entry gives a list's name, how many items were read and how many were announced,
        // here 100 of 150 video tasks and 50 of 1000 consumption records.
        cut.snapshot.cutNotice = DashboardStore::cutNotice({{u"视频任务"_qs, 100, 150}, {u"消费记录"_qs, 50, 1000}});
        view.setState(cut);
        QLabel *text = find<QLabel>(&view, u"dash.cut.text"_qs);
        QTRY_VERIFY(text->isVisible());
        QCOMPARE(text->text(), *cut.snapshot.cutNotice);
        QCOMPARE(value(&view, u"dash.cut"_qs), *cut.snapshot.cutNotice);
        // The label must be at least as high as its wrapped text needs at its current width, or
        // the last lines would be cut off. The layout may settle after setState() returns, hence
        // the retry.
        QTRY_VERIFY(text->height() >= text->heightForWidth(text->width()));
        // The cards stay below it.
        QWidget *card = find(&view, u"dash.card.review"_qs);
        QVERIFY(card);
        // Both positions are mapped to the view because the notice and the card may have different
        // parents, whose own coordinates could not be compared.
        QVERIFY(find(&view, u"dash.cut"_qs)->mapTo(&view, QPoint(0, 0)).y() < card->mapTo(&view, QPoint(0, 0)).y());
        // The unwired notice is its own.
        find<QAbstractButton>(&view, u"dash.newbatch"_qs)->click();
        find<QAbstractButton>(&view, u"dash.notice.close"_qs)->click();
        // Closing the local notice leaves the cut notice standing, as that one belongs to the
        // snapshot; it goes below, when a snapshot without one is set.
        QVERIFY(text->isVisible());
        view.setState(readyState());
        QTRY_VERIFY(!find(&view, u"dash.cut"_qs)->isVisible());
    }

    // Over a back-end whose gateway answers page 1 for every index: the
    // dashboard shows what the store's counts cover.
    void cutNoticeFromALoopbackRefresh()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        DashboardLoopback::Backend backend;
        backend.pages = 300;
        // With page 1 repeated, the 300 pages on offer bring nothing new. The expected notice
        // therefore counts 50, 50 and 100 items read against the 1000 announced.
        backend.repeatsFirst = true;
        backend.announced = 1000;
        api.server.setHandler([&backend](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        DashboardStore store(std::make_shared<HTTPVideoService>(api.client), std::make_shared<HTTPPayService>(api.client),
                             std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()), &Clock::system());
        DashboardView view;
        view.resize(1080, 720);
        view.show();
        // Joins store and view the way an owner would. setState() takes a whole state, so the
        // current one is copied and only snapshot and phase are replaced, which keeps the other
        // fields. With the view as context object the connection ends when the view is destroyed.
        connect(&store, &DashboardStore::snapshotChanged, &view, [&view, &store]() {
            DashboardView::State state = view.state();
            state.snapshot = store.snapshot();
            state.phase = DashboardPhase::ready;
            view.setState(state);
        });
        store.requestRefresh();
        const QString expected = *DashboardStore::cutNotice(
            {{u"视频任务"_qs, 50, 1000}, {u"消费记录"_qs, 50, 1000}, {u"文案"_qs, 100, 1000}});
        QLabel *text = find<QLabel>(&view, u"dash.cut.text"_qs);
        // The refresh makes HTTP round trips to the loopback server, so it is given up to 60
        // seconds instead of the macro's usual five.
        QTRY_VERIFY_WITH_TIMEOUT(text->isVisible(), 60000);
        QCOMPARE(text->text(), expected);
        // The notice alone does not show that the refresh came to an end; the store must also
        // leave its loading state in spite of the repeating pages.
        QTRY_VERIFY(!store.loading());
    }

    // Every click is logged into one list, so a single comparison at the end covers which signal
    // was sent, how often, in what order and with which account id.
    void wiredControlsClearTheNoticeAndCallOnce()
    {
        QStringList calls;
        DashboardView view(readyState());
        // The returned lambda captures name by value, because the parameter is a reference that
        // may be gone by the time the signal fires. The list is captured by reference and outlives
        // the clicks.
        const auto record = [&](const QString &name) { return [&calls, name] { calls << name; }; };
        const auto recordId = [&](const QString &name) {
            return [&calls, name](quint64 id) { calls << name + u" "_qs + QString::number(id); };
        };
        connect(&view, &DashboardView::reviewRequested, &view, record(u"review"_qs));
        connect(&view, &DashboardView::boardRequested, &view, record(u"board"_qs));
        connect(&view, &DashboardView::outputsRequested, &view, record(u"outputs"_qs));
        connect(&view, &DashboardView::rechargeRequested, &view, record(u"recharge"_qs));
        connect(&view, &DashboardView::billRequested, &view, record(u"bill"_qs));
        connect(&view, &DashboardView::accountsRequested, &view, recordId(u"accounts"_qs));
        connect(&view, &DashboardView::assetsRequested, &view, recordId(u"assets"_qs));
        connect(&view, &DashboardView::renewRequested, &view, recordId(u"renew"_qs));
        view.resize(1100, 760);
        view.show();
        // An unwired control first: its notice goes with the next wired one.
        find<QAbstractButton>(&view, u"dash.stuck.2.action"_qs)->click();
        // Row 2 is the preferences row, whose signal is left unconnected here. Its notice says
        // 设生成偏好, although the action text in the snapshot is 设偏好: the notice has a label of its
        // own.
        QCOMPARE(view.localNotice(), DashboardView::unwiredNotice(u"设生成偏好"_qs));
        // The order matters, as the recorded calls are compared in sequence. The preferences row
        // is left out because it is unwired, and the reference batch because it has no action
        // button.
        const QStringList controls{u"dash.card.review.link"_qs, u"dash.card.video.link"_qs, u"dash.card.output.link"_qs,
                                   u"dash.card.token.link"_qs,  u"dash.settle.detail"_qs,   u"dash.batch.0.action"_qs,
                                   u"dash.batch.1.action"_qs,   u"dash.stuck.0.action"_qs,  u"dash.stuck.1.action"_qs,
                                   u"dash.stuck.3.action"_qs};
        for (const QString &name : controls) {
            QAbstractButton *button = find<QAbstractButton>(&view, name);
            QVERIFY2(button, qPrintable(name));
            button->click();
            // The first click in the loop clears the notice left by the unwired control; the later
            // ones must not raise a new one.
            QVERIFY(!view.localNotice());
        }
        // Ten clicks give ten entries. The video batch leads to the board and the copy batch to
        // review, so both names appear twice, and stuck rows 0, 1 and 3 carry ids 1, 2 and 4.
        QCOMPARE(calls, (QStringList{u"review"_qs, u"board"_qs, u"outputs"_qs, u"recharge"_qs, u"bill"_qs, u"board"_qs,
                                     u"review"_qs, u"accounts 1"_qs, u"assets 2"_qs, u"renew 4"_qs}));
    }

    // An owner that listened once and let go: the control shows the notice
    // again instead of asking nobody.
    void disconnectedControlShowsTheNotice()
    {
        // The view has to find out at the moment of the click whether anyone is connected.
        // Remembering that a receiver once existed would make the second click do nothing visible.
        DashboardView view(readyState());
        int reviews = 0;
        const QMetaObject::Connection connection =
            connect(&view, &DashboardView::reviewRequested, &view, [&reviews] { ++reviews; });
        find<QAbstractButton>(&view, u"dash.card.review.link"_qs)->click();
        QCOMPARE(reviews, 1);
        QVERIFY(!view.localNotice());
        disconnect(connection);
        find<QAbstractButton>(&view, u"dash.card.review.link"_qs)->click();
        // The count stays at 1, so the second click reached no receiver, and the notice below is
        // the only answer to it.
        QCOMPARE(reviews, 1);
        QCOMPARE(view.localNotice(), DashboardView::unwiredNotice(u"去审核台"_qs));
    }

    // The owner answers a request by replacing the view: nothing of the view
    // is touched after its signal.
    void ownerDestroysTheViewInItsAnswer_data()
    {
        // The controls cover the three signals connected in the test: the new batch button has its
        // own, the card link and the copy batch row both ask for review, and stuck row 0 asks for
        // its account.
        QTest::addColumn<QString>("control");
        QTest::newRow("new batch") << u"dash.newbatch"_qs;
        QTest::newRow("card") << u"dash.card.review.link"_qs;
        QTest::newRow("batch row") << u"dash.batch.1.action"_qs;
        QTest::newRow("stuck row") << u"dash.stuck.0.action"_qs;
    }

    void ownerDestroysTheViewInItsAnswer()
    {
        QFETCH(QString, control);
        QWidget owner;
        // The QPointer turns null when the view is destroyed, which lets the test see the deletion
        // without touching freed memory.
        QPointer<DashboardView> view = new DashboardView(readyState(), &owner);
        int answers = 0;
        const auto replace = [&answers, &view] {
            ++answers;
            // This runs inside the click, while the view's signal is still being emitted, and
            // takes the clicked button along with the view. Code that runs after the emit, in the
            // view or its row widgets, must not use any member.
            delete view.data();
        };
        // The owner is the context object, not the view that is about to go. The slot takes no
        // arguments, so it also fits accountsRequested, whose id is dropped.
        connect(view, &DashboardView::newBatchRequested, &owner, replace);
        connect(view, &DashboardView::reviewRequested, &owner, replace);
        connect(view, &DashboardView::accountsRequested, &owner, replace);
        find<QAbstractButton>(view, control)->click();
        QCOMPARE(answers, 1);
        QVERIFY(!view);
        // An empty child list shows that the view left no helper widget or object behind in its
        // owner.
        QVERIFY(owner.children().isEmpty());
    }

    // The expected label is not always the text on the button. The video row's action reads 去工作台
    // but its notice says 去视频工作台, and the copy row's 查看 becomes 去审核台. The label names the
    // destination, so it depends on the row's kind rather than on the server's text.
    void unwiredRowLabels_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::newRow("copy row") << u"dash.batch.1.action"_qs << u"去审核台"_qs;
        QTest::newRow("video row") << u"dash.batch.0.action"_qs << u"去视频工作台"_qs;
        QTest::newRow("settlement") << u"dash.settle.detail"_qs << u"打开消费记录"_qs;
        QTest::newRow("persona") << u"dash.stuck.0.action"_qs << u"去借人设"_qs;
        QTest::newRow("avatar") << u"dash.stuck.1.action"_qs << u"去资产站"_qs;
        QTest::newRow("prefs") << u"dash.stuck.2.action"_qs << u"设生成偏好"_qs;
        QTest::newRow("renew") << u"dash.stuck.3.action"_qs << u"续费"_qs;
        QTest::newRow("token link") << u"dash.card.token.link"_qs << u"去充值"_qs;
        QTest::newRow("output link") << u"dash.card.output.link"_qs << u"打开成片文件夹"_qs;
    }

    void unwiredRowLabels()
    {
        QFETCH(QString, control);
        QFETCH(QString, label);
        // Nothing is connected to this view, so each click has to end in a notice.
        DashboardView view(readyState());
        view.resize(1100, 760);
        view.show();
        find<QAbstractButton>(&view, control)->click();
        QCOMPARE(view.localNotice(), DashboardView::unwiredNotice(label));
    }

    void loadingPhase()
    {
        // The snapshot is fully filled and only the phase says loading. The view must go by the
        // phase and show none of these figures or rows.
        DashboardView::State state = readyState();
        state.phase = DashboardPhase::loading;
        state.tokenLoading = false;
        DashboardView view(state);
        view.resize(1100, 760);
        view.show();
        QCOMPARE(find<QLabel>(&view, u"dash.date"_qs)->text(), u"正在加载…"_qs);
        QVERIFY(find(&view, u"dash.loading"_qs));
        for (const QString &card : {u"dash.card.review"_qs, u"dash.card.video"_qs, u"dash.card.output"_qs}) {
            QCOMPARE(value(&view, card + u".num"_qs), u"加载中"_qs);
            QCOMPARE(value(&view, card + u".caption"_qs), u"加载中"_qs);
        }
        // The token card follows tokenLoading, not the phase, so its balance is shown while the
        // other cards still wait.
        QCOMPARE(value(&view, u"dash.card.token.num"_qs), u"5,000"_qs);
        QCOMPARE(value(&view, u"dash.settle"_qs), u"加载中"_qs);
        QCOMPARE(find<QLabel>(&view, u"dash.settle"_qs)->accessibleName(), u"今日对账:正在加载…"_qs);
        QCOMPARE(textColour(find(&view, u"dash.settle"_qs)), DSColor::inkMuted());
        QCOMPARE(value(&view, u"dash.stuck.count"_qs), u"加载中"_qs);
        QCOMPARE(value(&view, u"dash.stuck.loading"_qs), u"正在加载…"_qs);
        QVERIFY(find(&view, u"dash.batch.loading"_qs));
        // Skeletons take the place of the rows: the snapshot does hold a first batch and a first
        // stuck account, and neither may appear yet.
        QVERIFY(!find(&view, u"dash.batch.0"_qs));
        QVERIFY(!find(&view, u"dash.stuck.0"_qs));
        QVERIFY(find(&view, u"dash.footer"_qs)->isVisible());
        // Skeleton rows: 104/156, then 88/132.
        QWidget *first = find(&view, u"dash.stuck.loading.skeleton.0"_qs);
        QWidget *second = find(&view, u"dash.stuck.loading.skeleton.1"_qs);
        QVERIFY(first && second);
        // Collects the widths of a skeleton row's text bars in child order. Only direct children
        // count, and boxes 30 pixels high or more are passed over because they are not text bars.
        const auto widths = [](QWidget *row) {
            QList<int> list;
            for (QWidget *bar : row->findChildren<RoundedBox *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (bar->height() < 30)
                    list.append(bar->width());
            }
            return list;
        };
        QCOMPARE(widths(first), (QList<int>{104, 156}));
        QCOMPARE(widths(second), (QList<int>{88, 132}));
        // The links work while loading.
        find<QAbstractButton>(&view, u"dash.card.video.link"_qs)->click();
        QCOMPARE(view.localNotice(), DashboardView::unwiredNotice(u"去视频工作台"_qs));
    }

    void tokenLoadingIsIndependent()
    {
        DashboardView::State state = readyState();
        // The reverse of the loading phase: the snapshot is ready and only the token card waits.
        state.tokenLoading = true;
        DashboardView view(state);
        QCOMPARE(value(&view, u"dash.card.token.num"_qs), u"加载中"_qs);
        QCOMPARE(value(&view, u"dash.card.review.num"_qs), u"6"_qs);
        // Without a metric the card is removed together with its link, even though tokenLoading is
        // still set; loading text is shown only in a card that exists.
        state.tokenCard.reset();
        view.setState(state);
        QVERIFY(!find(&view, u"dash.card.token"_qs));
        QVERIFY(!find(&view, u"dash.card.token.link"_qs));
        QVERIFY(find(&view, u"dash.card.output"_qs));
    }

    void readyPhase()
    {
        DashboardView view(readyState());
        view.resize(1100, 760);
        view.show();
        // The view joins the date and the account count with a middle dot; in the snapshot they
        // are two separate fields.
        QCOMPARE(find<QLabel>(&view, u"dash.date"_qs)->text(), u"3月5日 周四 · 4 个账号"_qs);
        QVERIFY(!find(&view, u"dash.loading"_qs));
        QCOMPARE(value(&view, u"dash.running"_qs), u"3 个批次进行中"_qs);
        for (int i = 0; i < 3; ++i)
            QVERIFY(find(&view, u"dash.batch."_qs + QString::number(i)));
        QVERIFY(!find(&view, u"dash.batch.empty"_qs));
        QCOMPARE(value(&view, u"dash.batch.hint"_qs), u"跑不完的自动排队 · 不用守着"_qs);
        QCOMPARE(value(&view, u"dash.settle"_qs), u"1 笔 · 退回 200 词元"_qs);
        QCOMPARE(value(&view, u"dash.stuck.count"_qs), u"4 个"_qs);
        // Server texts stay plain.
        QLabel *title = find<QLabel>(&view, u"dash.batch.0.title"_qs);
        // Titles and nicknames come from the server, so the format has to be plain. A label left
        // to detect the format itself would take the tags for markup and show italic text instead
        // of the characters.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), u"<i>视频批次</i>"_qs);
        QLabel *name = find<QLabel>(&view, u"dash.stuck.0.name"_qs);
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->text(), u"<b>x</b>"_qs);
        QCOMPARE(value(&view, u"dash.stuck.1.name"_qs), QString());
        // Review and video captions grey, the output caption green.
        QCOMPARE(textColour(find(&view, u"dash.card.review.caption"_qs)), DSColor::inkTertiary());
        QCOMPARE(textColour(find(&view, u"dash.card.output.caption"_qs)), DSColor::successDeep());
        QCOMPARE(value(&view, u"dash.card.video.caption"_qs), u"在跑 1 · 排队 1 · 可合成 1"_qs);
        // The caption ends with the help text 已扣 500 − 退回 200, and the tooltip checked below
        // repeats just that part. The review card has no help, so its tooltip is empty.
        QCOMPARE(value(&view, u"dash.card.token.caption"_qs),
                 u"今日 \u2212300 · 失败已退 +200 · 已扣 500 \u2212 退回 200"_qs);
        QCOMPARE(find(&view, u"dash.card.token.caption"_qs)->toolTip(), u"已扣 500 \u2212 退回 200"_qs);
        QCOMPARE(find(&view, u"dash.card.review.caption"_qs)->toolTip(), QString());
    }

    void emptyPanels()
    {
        DashboardView::State state = readyState();
        state.snapshot.batches.clear();
        state.snapshot.runningText.reset();
        state.snapshot.stuck.clear();
        DashboardView view(state);
        QCOMPARE(value(&view, u"dash.batch.empty"_qs), u"现在没有批次在跑"_qs);
        QCOMPARE(value(&view, u"dash.stuck.empty"_qs), u"都齐了,放心批量"_qs);
        QVERIFY(!find(&view, u"dash.running"_qs));
        QVERIFY(!find(&view, u"dash.batch.0"_qs));
        // An optional holding an empty string is not the same as no value: the running label is
        // left out only when the optional is empty, and an empty text still gets its widget.
        state.snapshot.runningText = QString();
        view.setState(state);
        QVERIFY(find(&view, u"dash.running"_qs));
    }

    void batchRows()
    {
        DashboardView view(readyState());
        view.resize(1300, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *bar = find<ProgressBar>(&view, u"dash.batch.0.progress"_qs);
        QCOMPARE(bar->fraction(), 0.35);
        // The fixture's −0.2 is drawn as an empty bar. A batch with no progress at all, like row
        // 2, gets no bar.
        QCOMPARE(find<ProgressBar>(&view, u"dash.batch.1.progress"_qs)->fraction(), 0.0);
        QVERIFY(!find(&view, u"dash.batch.2.progress"_qs));
        // The video row fills its button, the copy row outlines it.
        auto *video = find<LabelButton>(&view, u"dash.batch.0.action"_qs);
        QCOMPARE(video->look().fill, DSColor::brand());
        auto *copy = find<LabelButton>(&view, u"dash.batch.1.action"_qs);
        // The two buttons are told apart by their look: a brand fill for the video row, a border
        // with secondary ink for the copy row.
        QVERIFY(copy->look().border);
        QCOMPARE(copy->look().text, DSColor::inkSecondary());
        // The reference row: a spinner, no action; an empty chip shows none.
        QVERIFY(!find(&view, u"dash.batch.2.action"_qs));
        QVERIFY(find(&view, u"dash.batch.2.spinner"_qs));
        QVERIFY(find(&view, u"dash.batch.0.chip"_qs));
        QVERIFY(!find(&view, u"dash.batch.1.chip"_qs));
        QLabel *state = find<QLabel>(&view, u"dash.batch.2.state"_qs);
        // The reference row's state text is long and must wrap, or it would force the row wider
        // than its panel.
        QVERIFY(state->wordWrap());
    }

    void progressClamped_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("fraction");
        QTest::newRow("35 %") << 0.35 << 0.35;
        QTest::newRow("below") << -0.2 << 0.0;
        QTest::newRow("above") << 1.7 << 1.0;
    }

    void progressClamped()
    {
        QFETCH(double, progress);
        QFETCH(double, fraction);
        ProgressBar bar(4);
        // The fraction is set before the size, so the fill width has to follow the later resize.
        // At 200 pixels, 0.35 fills 70, −0.2 fills 0 and 1.7 fills the whole 200.
        bar.setFraction(progress);
        bar.resize(200, 4);
        QCOMPARE(bar.fraction(), fraction);
        QCOMPARE(bar.fillWidth(), 200 * fraction);
    }

    // The line starts side by side, stacks when it becomes too narrow for its text, and must
    // return to one row when widened again. The last step guards against a switch that works in
    // one direction only.
    void narrowRowStacksTheState()
    {
        auto *bar = new ProgressBar(4);
        bar->setFraction(0.5);
        auto *text = new QLabel(u"共 12 个任务 · 36/120 段已完成 · 可合成 4 个"_qs);
        DashStateLine line(bar, text);
        line.resize(900, 40);
        line.show();
        QVERIFY(QTest::qWaitForWindowExposed(&line));
        QVERIFY(!line.isStacked());
        line.resize(120, 60);
        // The switch may come with a later layout pass and not within resize() itself, so it is
        // waited for.
        QTRY_VERIFY(line.isStacked());
        QVERIFY(text->wordWrap());
        line.resize(900, 40);
        QTRY_VERIFY(!line.isStacked());
    }

    void columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        // The gap is 13 pixels and the side column takes the remaining width divided by 2.62, but
        // not less than 268. At 600 that would be 587 / 2.62 ≈ 224, so 268 applies and 600 − 13 −
        // 268 = 319 is left. At 1000 it is 987 / 2.62 ≈ 376.7, rounded to 377.
        QTest::newRow("600") << 600 << 319 << 268;
        QTest::newRow("1000") << 1000 << 1000 - 13 - 377 << 377;
    }

    void columns()
    {
        QFETCH(int, width);
        QFETCH(int, left);
        QFETCH(int, right);
        DashboardView view(readyState());
        view.resize(1300, 760);
        view.show();
        auto *area = find<DashColumns>(&view, u"dash.columns"_qs);
        // The columns widget is resized directly, so the expected widths do not depend on the
        // window's margins. On a shown widget the resize is handled at once and the panels can be
        // measured right after it.
        area->resize(width, 400);
        QCOMPARE(find(&view, u"dash.panel.batches"_qs)->width(), left);
        QCOMPARE(find(&view, u"dash.panel.stuck"_qs)->width(), right);
        QCOMPARE(find(&view, u"dash.panel.stuck"_qs)->x(), width - right);
        // The helper returns the width before rounding; the whole pixel is chosen only when the
        // panels are placed.
        QVERIFY(qAbs(DashColumns::sideColumnWidth(1000) - 987 / 2.62) < 1e-9);
    }

    // Every stuck row of a kind has the same action: assistive technology
    // reads each with its account, so two rows' 去借人设 are told apart, and
    // a renewing row's too.
    void stuckActionsAreReadWithTheirAccount()
    {
        DashboardView::State state = readyState();
        state.snapshot.stuck = {
            {1, Snapshot::StuckKind::persona, u"甲"_qs, u"还没定人设 · 不能生成文案"_qs, u"去借人设"_qs},
            {2, Snapshot::StuckKind::persona, u"乙"_qs, u"还没定人设 · 不能生成文案"_qs, u"去借人设"_qs},
            {3, Snapshot::StuckKind::subscription, u"丁"_qs, u"订阅已到期"_qs, u"续费"_qs},
        };
        // The set holds account ids, not row numbers: id 3 is the subscription row at index 2.
        state.renewingIds = {3};
        DashboardView view(state);
        // Reads the name as a screen reader would get it, through the accessibility interface and
        // not from the button's text. With no interface the result is empty, which fails the
        // comparison.
        const auto name = [&view](const QString &id) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(find<LabelButton>(&view, id));
            return read ? read->text(QAccessible::Name) : QString();
        };
        QCOMPARE(name(u"dash.stuck.0.action"_qs), u"去借人设 · 甲"_qs);
        QCOMPARE(name(u"dash.stuck.1.action"_qs), u"去借人设 · 乙"_qs);
        QCOMPARE(name(u"dash.stuck.2.action"_qs), u"续费中… · 丁"_qs);
    }

    void renewingRows()
    {
        DashboardView::State state = readyState();
        // Id 4 is the subscription row at index 3 and id 1 the persona row at index 0. Only a
        // subscription can be renewed, so the second id must have no effect.
        state.renewingIds = {4, 1};
        int renewCalls = 0;
        int accountCalls = 0;
        DashboardView view(state);
        connect(&view, &DashboardView::renewRequested, &view, [&](quint64) { ++renewCalls; });
        connect(&view, &DashboardView::accountsRequested, &view, [&](quint64) { ++accountCalls; });
        auto *renew = find<LabelButton>(&view, u"dash.stuck.3.action"_qs);
        QCOMPARE(renew->text(), u"续费中…"_qs);
        QCOMPARE(renew->accessibleDescription(), u"续费中…"_qs);
        QCOMPARE(renew->look().text, DSColor::inkFaint());
        QVERIFY(!renew->isEnabled());
        // click() does nothing on a disabled button, so a second renewal cannot be requested while
        // the first is under way.
        renew->click();
        QCOMPARE(renewCalls, 0);
        // A persona row is not renewing whatever the set holds.
        auto *persona = find<LabelButton>(&view, u"dash.stuck.0.action"_qs);
        QCOMPARE(persona->text(), u"去借人设"_qs);
        persona->click();
        QCOMPARE(accountCalls, 1);
        // Leaving the set gives the action back.
        state.renewingIds.clear();
        view.setState(state);
        QCoreApplication::processEvents();
        // The button is looked up again because the view may have replaced the row when the set
        // changed, which would leave the old pointer dangling.
        renew = find<LabelButton>(&view, u"dash.stuck.3.action"_qs);
        QCOMPARE(renew->text(), u"续费"_qs);
        QCOMPARE(renew->look().text, DSColor::brand());
        renew->click();
        QCOMPARE(renewCalls, 1);
    }

    // Spans are searched in the order given, each from the end of the one found before. A match
    // becomes a bold run, with the span's colour if it has one, and the text between matches
    // becomes plain runs.
    void spanOrder()
    {
        const QString text = u"A then B"_qs;
        using Run = DashboardStyledRun;
        QCOMPARE(DashboardView::spanText(text, {DashboardSpan{u"A"_qs, std::nullopt}, DashboardSpan{u"B"_qs, std::nullopt}}),
                 (QList<Run>{{u"A"_qs, true, std::nullopt}, {u" then "_qs, false, std::nullopt},
                             {u"B"_qs, true, std::nullopt}}));
        // B first: A lies before the cursor and stays plain.
        QCOMPARE(DashboardView::spanText(text, {DashboardSpan{u"B"_qs, std::nullopt}, DashboardSpan{u"A"_qs, std::nullopt}}),
                 (QList<Run>{{u"A then "_qs, false, std::nullopt}, {u"B"_qs, true, std::nullopt}}));
        // An absent or empty span neither marks nor moves.
        QCOMPARE(DashboardView::spanText(text, {DashboardSpan{std::nullopt, DSColor::brand()},
                                                DashboardSpan{u""_qs, std::nullopt},
                                                DashboardSpan{u"A"_qs, DSColor::brand()}}),
                 (QList<Run>{{u"A"_qs, true, DSColor::brand()}, {u" then B"_qs, false, std::nullopt}}));
        // Marked server text is shown as it is, its runs formatted where
        // they stand.
        const DashboardRunsText shown = dashboardRunsText(DashboardView::spanText(
            u"<b>x</b> & y\nz"_qs, {DashboardSpan{u"y"_qs, DSColor::brand()}, DashboardSpan{u"z"_qs, std::nullopt}}));
        QCOMPARE(shown.text, u"<b>x</b> & y\nz"_qs);
        QCOMPARE(shown.formats.size(), 2);
        // Counting from 0, the tags and the ampersand are ordinary characters: "<b>x</b>" takes
        // positions 0 to 7 and " & " 8 to 10, so y is at 11, the line break at 12 and z at 13.
        // Only the two marked runs get a format.
        QCOMPARE(shown.formats.at(0).start, 11);
        QCOMPARE(shown.formats.at(0).length, 1);
        QCOMPARE(shown.formats.at(0).format.fontWeight(), int(QFont::Bold));
        QCOMPARE(shown.formats.at(0).format.foreground().color(), DSColor::brand());
        QCOMPARE(shown.formats.at(1).start, 13);
        // A span without a colour must leave the foreground unset, so that the text keeps the
        // colour of the widget showing it.
        QVERIFY(!shown.formats.at(1).format.hasProperty(QTextFormat::ForegroundBrush));
    }

    void footerFirstSentenceBold()
    {
        const QList<DashboardStyledRun> runs = DashboardView::footerRuns();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(0).text, u"批量前先清零这里。"_qs);
        QVERIFY(runs.at(0).bold);
        QVERIFY(!runs.at(1).bold);
        DashboardView view(readyState());
        QCOMPARE(value(&view, u"dash.footer"_qs), DashboardView::footerText());
    }

    void captionWithoutHelpIsExact()
    {
        DashboardView::State state = readyState();
        // With spending, refund and charge all absent, the caption is a dash and nothing more: no
        // trailing separator and no zero amounts.
        state.tokenCard = DashboardBuilder::makeTokenCardMetric(5000, std::nullopt, std::nullopt, std::nullopt);
        DashboardView view(state);
        QCOMPARE(value(&view, u"dash.card.token.caption"_qs), u"今日 —"_qs);
    }

    // A state change that leaves the lists alone (a balance refresh moves the
    // token card) keeps both lists as they are: rows, made rows and scroll
    // position. A changed list is made anew with as many rows as before, at
    // the same place.
    void stateChangesKeepTheLists()
    {
        DashboardView::State state = manyStuckState();
        DashboardView view(state);
        view.resize(1300, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *list = find<QScrollArea>(&view, u"dash.stuck.list"_qs);
        QVERIFY(list);
        QScrollBar *bar = list->verticalScrollBar();
        // Rows are made as the list is scrolled, so each jump to the end adds rows and raises the
        // maximum for the next round. Three rounds take it past row 60.
        for (int i = 0; i < 3; ++i) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
        QVERIFY(find(&view, u"dash.stuck.60"_qs));
        // A position in the middle lies far from both ends, so a list that was reset to the top or
        // jumped to its end would show up in the comparison.
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        QWidget *firstRow = find(&view, u"dash.stuck.0"_qs);
        QWidget *firstBatch = find(&view, u"dash.batch.0"_qs);

        // The balance moved: only the token card changes.
        state.tokenCard = DashboardBuilder::makeTokenCardMetric(4200, 300, 200, 500);
        view.setState(state);
        QCoreApplication::processEvents();
        // The pointers are compared, not the texts: equal pointers show that the rows were kept,
        // not made again with the same content.
        QCOMPARE(find(&view, u"dash.stuck.0"_qs), firstRow);
        QCOMPARE(find(&view, u"dash.batch.0"_qs), firstBatch);
        QCOMPARE(find<QScrollArea>(&view, u"dash.stuck.list"_qs), list);
        QCOMPARE(bar->value(), scrolled);
        QVERIFY(find(&view, u"dash.stuck.60"_qs));

        // One row's reason changed: the list is new, as long and as scrolled.
        state.snapshot.stuck[0].reason = u"订阅已到期"_qs;
        view.setState(state);
        QTRY_VERIFY(find<QScrollArea>(&view, u"dash.stuck.list"_qs) != list);
        // The new list has to make as many rows as the old one had. With only its first rows it
        // would be too short to hold the old scroll position.
        QVERIFY(find(&view, u"dash.stuck.60"_qs));
        QCOMPARE(value(&view, u"dash.stuck.0.reason"_qs), u"订阅已到期"_qs);
        auto *fresh = find<QScrollArea>(&view, u"dash.stuck.list"_qs);
        // The scroll range grows only once the new rows are laid out, so the position may be
        // restored a little later and is waited for.
        QTRY_COMPARE(fresh->verticalScrollBar()->value(), scrolled);
    }

    // A long batch title is cut with "…"; its chip, state line and action
    // stay inside the panel at every window width.
    void longBatchTitleLeavesItsRowWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1100x720") << QSize(1100, 720);
        QTest::newRow("1200x800") << QSize(1200, 800);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void longBatchTitleLeavesItsRowWhole()
    {
        QFETCH(QSize, size);
        DashboardView::State state = readyState();
        const QString title = u"视频批次 · 林晓的美食日记·每天一家街边小店的探店复刻批次 A 组 等 2 个批次"_qs;
        state.snapshot.batches[0].title = title;
        DashboardView view(state);
        view.resize(size);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        QWidget *panel = find(&view, u"dash.panel.batches"_qs);
        // The panel's own rectangle starts at 0,0, and each part is mapped into the same
        // coordinates before the containment check.
        const QRect inside = panel->rect();
        for (const char *part : {"dash.batch.0.chip", "dash.batch.0.state", "dash.batch.0.action"}) {
            QWidget *w = find(&view, QString::fromLatin1(part));
            QVERIFY2(w && w->isVisible(), part);
            QVERIFY2(inside.contains(QRect(w->mapTo(panel, QPoint(0, 0)), w->size())), part);
        }
        auto *shown = find<ElidedLabel>(&view, u"dash.batch.0.title"_qs);
        QVERIFY(shown);
        QCOMPARE(shown->fullText(), title);
        // At a wide window the title may fit whole, so either the full title or one ending in an
        // ellipsis is accepted. The label keeps the full text in both cases.
        QVERIFY(shown->text() == title || shown->text().endsWith(QChar(0x2026)));
        // Goes beyond the three named parts and checks the layout of the whole view; a failure
        // prints the problems found.
        const QList<LayoutProblem> problems = checkLayout(&view);
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // The lists are plain: between the rounded rows the white panel shows.
    void listsShowThePanelBetweenRows()
    {
        DashboardView view(readyState());
        view.resize(1300, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        QWidget *panel = find(&view, u"dash.panel.batches"_qs);
        QWidget *first = find(&view, u"dash.batch.0"_qs);
        QWidget *second = find(&view, u"dash.batch.1"_qs);
        QVERIFY(first && second);
        // The middle of the gap between the bottom of the first row and the top of the second: a
        // bottom at 100 and a top at 108 would give 104. Sampling there keeps clear of the rounded
        // corners and edges of both rows.
        const int gapY = (first->mapTo(panel, QPoint(0, first->height())).y() + second->mapTo(panel, QPoint(0, 0)).y()) / 2;
        const QImage shot = panel->grab().toImage();
        QCOMPARE(shot.pixelColor(QPoint(panel->width() / 2, gapY)), DSColor::white());
        // QScrollArea::setWidget() turns on autoFillBackground for its widget, so the lists have
        // to switch it off afterwards, or the window colour would cover the white panel.
        for (const char *name : {"dash.batch.list", "dash.stuck.list"})
            QVERIFY(!find<QScrollArea>(&view, QString::fromLatin1(name))->widget()->autoFillBackground());
    }

    // A stuck row's avatar: its gradient runs corner to corner, and an empty
    // nickname draws no character on it.
    void stuckAvatarGradientAndInitial()
    {
        DashboardView view(readyState());
        view.resize(1300, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto shot = [&](int row) {
            QWidget *avatar = find(&view, QStringLiteral("dash.stuck.%1.avatar").arg(row));
            return avatar ? avatar->grab().toImage() : QImage();
        };
        // Row 3 ("丁"): points at the same distance along the diagonal match,
        // the two ends differ.
        const QImage named = shot(3);
        // Besides catching a missing avatar, which gives a null image, the size confirms that one
        // image pixel is one widget pixel. The coordinates below rely on that.
        QCOMPARE(named.size(), QSize(28, 28));
        // In both points x + y is 16, so they lie equally far along the diagonal from the top left
        // corner. A purely vertical or horizontal gradient would give them different colours.
        const QColor top = named.pixelColor(14, 2);
        const QColor left = named.pixelColor(2, 14);
        QVERIFY2(std::abs(top.red() - left.red()) <= 3 && std::abs(top.green() - left.green()) <= 3
                     && std::abs(top.blue() - left.blue()) <= 3,
                 qPrintable(top.name() + u" "_qs + left.name()));
        const QColor start = named.pixelColor(6, 6);
        const QColor end = named.pixelColor(21, 21);
        // The points have coordinate sums of 12 and 42, far apart along the diagonal. One channel
        // differing by 15 or more is enough, as a gradient need not change all three.
        QVERIFY2(std::max({std::abs(start.red() - end.red()), std::abs(start.green() - end.green()),
                           std::abs(start.blue() - end.blue())}) >= 15,
                 qPrintable(start.name() + u" "_qs + end.name()));
        // Row 1 has an empty nickname: no white character at the centre.
        const QImage empty = shot(1);
        // Scans the central 12 by 12 pixels, where a character would be drawn. White has a
        // lightness of 255, so the limit of 235 also catches its blended edges while leaving room
        // for the gradient.
        for (int y = 8; y < 20; ++y) {
            for (int x = 8; x < 20; ++x)
                QVERIFY2(empty.pixelColor(x, y).lightness() < 235, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }

    void manyStuckRowsAreMadeAsTheListScrolls()
    {
        DashboardView::State state = manyStuckState();
        DashboardView view(state);
        view.resize(1300, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(find(&view, u"dash.stuck.0"_qs));
        // The last row must be absent at first; otherwise all 200 rows were made at once and the
        // loop below would test nothing.
        QVERIFY(!find(&view, u"dash.stuck.199"_qs));
        // From the row it is three parents up: the list's content widget, the scroll area's
        // viewport and the scroll area itself. The cast gives null if that nesting changes, and
        // the check after it catches this.
        auto *scroll = find(&view, u"dash.stuck.0"_qs)->parentWidget()->parentWidget()->parentWidget();
        auto *area = qobject_cast<QScrollArea *>(scroll);
        QVERIFY(area);
        // Each round jumps to the current end and lets the view add rows, which moves the end
        // further down. The limit of 40 rounds makes a list that stops growing fail instead of
        // looping forever.
        for (int i = 0; i < 40 && !find(&view, u"dash.stuck.199"_qs); ++i) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        QVERIFY(find(&view, u"dash.stuck.199"_qs));
        // A row from the middle shows that later rows are added in order and keep their own
        // account's data.
        QCOMPARE(value(&view, u"dash.stuck.150.name"_qs), u"号150"_qs);
    }
};

// The Q_OBJECT class is defined in this source file and not in a header, so its generated moc code
// is included below, after the class definition it needs.
TESSARAN_TEST_MAIN(TestDashboardView)
#include "tst_dashboardview.moc"
