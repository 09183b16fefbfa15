/*
 * Drives the composite footer, the confirm dialog and the keyboard shortcuts of the board
 * together, against a real store that talks to a test server. A test fills the fixture's backend
 * with rows and statuses, builds a Board, and refreshes the store where it needs tasks; the
 * widgets then follow the store. Clicks and keys travel from footer or shortcuts through signals
 * to the confirm layer, whose accepted action goes back to the store and ends as requests the test
 * can count. Time comes from the fixture's clock, so waits are advanced by hand. The Fixture has
 * to be created before the Board and outlive it.
 */
#include "BoardBackend.h"

#include "board/BoardCompositeFooter.h"
#include "board/BoardConfirmLayer.h"
#include "board/BoardShortcutLayer.h"
#include "board/BoardTexts.h"
#include "ui/LabelButton.h"
#include "client/DSColor.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace BoardTest;

namespace {

// A row that the footer counts as ready to composite.
QJsonObject ready(const QString &id)
{
    return row(id, QStringLiteral("awaiting_composite"), 2, 2);
}

// The ids are the status plus a number, such as generating0 and generating1. They are unique
// across different statuses, but two calls with the same status would repeat them.
QJsonArray rowsWith(int count, const QString &status)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i)
        rows.append(row(status + QString::number(i), status));
    return rows;
}

// Joins the arrays value by value. Appending a whole array would nest it as a single element, and
// the backend needs one flat list of rows.
QJsonArray concat(std::initializer_list<QJsonArray> parts)
{
    QJsonArray all;
    for (const QJsonArray &part : parts)
        for (const QJsonValue &value : part)
            all.append(value);
    return all;
}

// A coroutine with nothing to wait for. It gives the probe's fetch the task type it expects while
// the answer is ready at once.
QCoro::Task<std::optional<qint64>> answerBalance(qint64 value)
{
    co_return value;
}

// A balance read that answers only when its token is cancelled.
QCoro::Task<std::optional<qint64>> hangingRead(CancelToken hang, Clock *clock)
{
    // An hour on the fixture's clock, far beyond the 3 seconds after which the probe gives up
    // waiting. The token and the clock pointer are parameters, so they are kept in the coroutine
    // frame and do not depend on the caller's locals; the clock itself must still exist when the
    // sleep ends.
    co_await sleepFor(3600000, hang, clock);
    co_return std::nullopt;
}

// A board: a plain widget with the footer, the confirm layer over it and
// the keyboard layer, wired as the board view wires them.
struct Board
{
    // The probe is built before the confirm layer, which takes a reference to it. The connections
    // use the sending widget or the confirm layer as context, so they end when the widget tree is
    // destroyed.
    explicit Board(Fixture &f)
        : fixture(f)
    {
        widget = std::make_unique<QWidget>();
        widget->resize(900, 600);
        widget->setFocusPolicy(Qt::StrongFocus);
        auto *column = new QVBoxLayout(widget.get());
        field = new QLineEdit(widget.get());
        column->addWidget(field);
        column->addStretch(1);
        probe = new LiveBalanceProbe(*f.balance, &f.api->clock, widget.get());
        // The balance is read when the probe asks, not when the board is built. A test may change
        // the balance or replace the whole fetch before it opens a dialog.
        probe->fetch = [this] { return answerBalance(balance); };
        confirm = new BoardConfirmLayer(widget.get(), *probe);
        QObject::connect(confirm, &BoardConfirmLayer::openOutputsRequested, confirm, [this] { ++outputsOpened; });
        footer = new BoardCompositeFooter(*f.store, widget.get());
        QObject::connect(footer, &BoardCompositeFooter::compositeOneRequested, confirm,
                         [this] { confirm->askCompositeOne(*fixture.store); });
        // The arguments are recorded before they are passed on, so a test can check what the
        // footer asked for separately from what the dialog did with it.
        QObject::connect(footer, &BoardCompositeFooter::compositeAllRequested, confirm,
                         [this](bool outputs, qint64 count, qint64 estimate) {
                             allAsks.append({outputs, count, estimate});
                             confirm->askCompositeAll(*fixture.store, outputs, count, estimate);
                         });
        column->addWidget(footer);
        // The callback tells the shortcuts when to stay off. It is evaluated when called, so it
        // sees the current state of the dialog and of the sheetUp flag.
        keys = new BoardShortcutLayer(*f.store, widget.get(), [this] { return confirm->isVisible() || sheetUp; });
        QObject::connect(keys, &BoardShortcutLayer::regenerateRequested, keys,
                         [this](const SegStatus &s) { regenerateAsks.append(s.segIndex); });
        // The layer reports the wanted preview, and an empty value means that the open one is to
        // be closed.
        QObject::connect(keys, &BoardShortcutLayer::previewRequested, keys,
                         [this](const std::optional<VideoPlayTarget> &t) { playing = t; });
    }

    // The order matters: cancelling lets a hanging read finish, then the widget tree goes, and
    // settling lets the remaining work run out while the fixture still exists. A test may already
    // have reset the widget; resetting it again does nothing.
    ~Board()
    {
        hang.cancel();
        widget.reset();
        fixture.settle();
    }

    // The leading :: is required, as the member of the same name hides the free function inside
    // the struct.
    QCoro::Task<std::optional<qint64>> hangingRead() { return ::hangingRead(hang, &fixture.api->clock); }

    // Key events and focus checks need an active window, so this waits for activation before it
    // gives the board the focus. Tests that send keys or compare the focus widget call it first.
    void showActive()
    {
        widget->show();
        widget->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(widget.get()));
        widget->setFocus();
    }

    // Held by reference: the destructor still settles it, so the fixture must be declared before
    // the board in a test.
    Fixture &fixture;
    std::unique_ptr<QWidget> widget;
    // The raw pointers from here to the shortcut layer belong to the widget's object tree. They
    // dangle once the widget is reset and must not be used after that.
    QLineEdit *field = nullptr;
    LiveBalanceProbe *probe = nullptr;
    BoardConfirmLayer *confirm = nullptr;
    BoardCompositeFooter *footer = nullptr;
    BoardShortcutLayer *keys = nullptr;
    qint64 balance = 5000;
    // One entry per request from the footer, in the order outputs, count, estimate. With outputs
    // true the user wants the finished videos, not a composite.
    QList<std::tuple<bool, qint64, qint64>> allAsks;
    int outputsOpened = 0;
    QList<qint64> regenerateAsks;
    std::optional<VideoPlayTarget> playing;
    // Stands for a sheet open over the board; tests set it by hand to turn the shortcuts off.
    bool sheetUp = false;
    // Shared with the hanging read, which takes a copy of it. Cancelling it here is what ends that
    // read.
    CancelToken hang;
};

LabelButton *button(QWidget *root, const char *name)
{
    return findByName<LabelButton>(root, QString::fromLatin1(name));
}

// A missing label gives an empty string and not a crash, so a comparison with an expected text
// fails with a readable message.
QString text(QWidget *root, const char *name)
{
    auto *label = findByName<QLabel>(root, QString::fromLatin1(name));
    return label ? label->text() : QString();
}

} // namespace

// The composite footer, the confirm layer and the keyboard layer of the
// board, offscreen, over a store on a loopback back-end.
class TestBoardPieces final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With no tasks loaded, both buttons are disabled and their text or the note has to say why.
    void footerWithoutSelection()
    {
        Fixture f;
        Board board(f);
        QCOMPARE(button(board.widget.get(), "board.compositeOne")->text(), QStringLiteral("只合成这一条(先在左边选一条任务)"));
        QVERIFY(!button(board.widget.get(), "board.compositeOne")->isEnabled());
        QCOMPARE(button(board.widget.get(), "board.compositeAll")->text(), QStringLiteral("本批次全部合成"));
        QVERIFY(!button(board.widget.get(), "board.compositeAll")->isEnabled());
        // The reasons stay legible: drawn in their own colours, not faded.
        for (const char *name : {"board.compositeOne", "board.compositeAll"}) {
            QCOMPARE(button(board.widget.get(), name)->drawnOpacity(), 1.0);
            QCOMPARE(button(board.widget.get(), name)->look().text, DSColor::inkFaint());
        }
        QCOMPARE(board.footer->countsText(), QStringLiteral("本批 0 条:0 条已可合成 · 0 条在跑 · 0 条排队"));
        QCOMPARE(text(board.widget.get(), "board.footer.note"), QStringLiteral("本批没有可合成的任务"));
    }

    // 2 ready, 3 generating and 7 pending make 12 rows, so 12 less 2 gives the 10 that the batch
    // still waits for. One ready task can be composited alone while the batch button stays off.
    void footerCountsAndReadyButtons()
    {
        Fixture f;
        f.backend.rows.insert(0, concat({QJsonArray{ready("101"), ready("102")}, rowsWith(3, "generating"),
                                         rowsWith(7, "pending")}));
        // The detail of task 101 is needed for the single button: refreshing selects the first
        // row, so no explicit selection is made here.
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("awaiting_composite"), {seg(0), seg(1)}));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        QCOMPARE(board.footer->countsText(), QStringLiteral("本批 12 条:2 条已可合成 · 3 条在跑 · 7 条排队"));
        // The ready count is marked up in the label itself, while countsText above returns the
        // plain text.
        QVERIFY(text(board.widget.get(), "board.footer.counts").contains(QStringLiteral("<b>2 条已可合成</b>")));
        QCOMPARE(text(board.widget.get(), "board.footer.note"), QStringLiteral("整批还差 10 条生成完 · 全好后这颗按钮才亮"));
        auto *one = button(board.widget.get(), "board.compositeOne");
        QCOMPARE(one->text(), QStringLiteral("只合成这一条"));
        QVERIFY(one->isEnabled());
        QCOMPARE(one->look().fill, DSColor::brandSoft());
        auto *all = button(board.widget.get(), "board.compositeAll");
        QCOMPARE(all->text(), QStringLiteral("本批次全部合成 · 还差 10 条"));
        QVERIFY(!all->isEnabled());

        // Busy: the ready button keeps its look but does not react.
        f.backend.actions.insert(kDiscard, [](const TestServer::RecordedRequest &) {
            return TestServer::envelope(QJsonObject()).asHeld();
        });
        QCoro::Task<void> running = f.store->setSegmentDiscarded(0, false);
        // Waits until the request has arrived at the server, so the checks below are certain to
        // run while the store is busy.
        QVERIFY(f.api->server.waitForHeld(1));
        // Disabled, but with the colours and opacity of the ready state. This differs from a
        // button that is off for a reason, which is drawn with faint ink.
        QVERIFY(!one->isEnabled());
        QCOMPARE(one->look().fill, DSColor::brandSoft());
        QCOMPARE(one->look().text, DSColor::brandDeep());
        QCOMPARE(one->drawnOpacity(), 1.0);
        f.api->server.releaseHeld();
        // The task is awaited to its end before the button is checked again, as releasing the
        // answer alone does not mean the store has handled it.
        awaitTask(std::move(running));
        QVERIFY(one->isEnabled());
    }

    // The composing task counts as running, while the settled one appears only in the total of 2.
    // One composing task is enough to turn the batch button into a progress text.
    void footerComposingRun()
    {
        Fixture f;
        f.backend.rows.insert(0, QJsonArray{row("101", "composing"), row("102", "settled")});
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("composing")));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        QCOMPARE(board.footer->countsText(), QStringLiteral("本批 2 条:0 条已可合成 · 1 条在跑 · 0 条排队 · 有任务合成中"));
        QCOMPARE(button(board.widget.get(), "board.compositeOne")->text(), QStringLiteral("只合成这一条(合成中 · 拼接中)"));
        QCOMPARE(button(board.widget.get(), "board.compositeAll")->text(), QStringLiteral("合成中…"));
        QVERIFY(!button(board.widget.get(), "board.compositeAll")->isEnabled());
    }

    // With one task settled, one failed and nothing ready or running, the batch button changes its
    // purpose and leads to the finished videos.
    void compositeAllGoesToOutputs()
    {
        Fixture f;
        f.backend.rows.insert(0, QJsonArray{row("101", "settled"), row("102", "failed")});
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("settled")));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        auto *all = button(board.widget.get(), "board.compositeAll");
        QCOMPARE(all->text(), QStringLiteral("去成片下载 ›"));
        QVERIFY(all->isEnabled());
        all->click();
        QCOMPARE(board.outputsOpened, 1);
        // Going to the outputs needs no consent, so the confirm layer passes the request on
        // without opening a dialog.
        QVERIFY(!board.confirm->confirm());
        QVERIFY(!board.confirm->isVisible());
    }

    // A ready task whose composite answer was lost is left out of the batch
    // composite: the button counts the other ready tasks, and goes off when
    // there are none.
    void compositeAllLeavesOutALostComposite_data()
    {
        QTest::addColumn<bool>("anotherReady");
        QTest::newRow("the only ready task") << false;
        QTest::newRow("one of two ready tasks") << true;
    }

    void compositeAllLeavesOutALostComposite()
    {
        QFETCH(bool, anotherReady);
        Fixture f;
        QJsonObject second = ready("102");
        // The second task's price comes from this length: 37 seconds at 10 tokens a second is the
        // 370 expected below.
        second.insert(QStringLiteral("estimated_seconds"), 37);
        f.backend.rows.insert(0, anotherReady ? QJsonArray{ready("101"), second} : QJsonArray{ready("101")});
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("awaiting_composite"), {seg(0)}));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        // The lost composite must belong to task 101, so the selection is made explicit before
        // compositeSelected acts on it.
        awaitTask(f.store->selectTask(QStringLiteral("101")));
        // A 504 leaves open whether the composite was started. The store therefore keeps the send
        // as unsettled, and the footer must not offer the same task again.
        f.backend.actions.insert(kComposite, [](const TestServer::RecordedRequest &) {
            return TestServer::Response::make(504);
        });
        awaitTask(f.store->compositeSelected());
        QVERIFY(f.store->unsettledSend(UnsettledSend::Kind::Composite, QStringLiteral("101")).has_value());
        board.showActive();
        auto *all = button(board.widget.get(), "board.compositeAll");
        // Task 101 still has the status awaiting_composite in the list, so the unsettled send is
        // what removes it from the count.
        QCOMPARE(all->isEnabled(), anotherReady);
        if (!anotherReady)
            return;
        all->click();
        QCOMPARE(board.allAsks.size(), 1);
        // One task is left, 102, and only its 370 tokens are in the estimate.
        QCOMPARE(board.allAsks.first(), std::make_tuple(false, qint64(1), qint64(370)));
        board.confirm->dismissConfirm();
        f.settle();
    }

    // Covers the batch from click to requests: the footer's figures, the dialog built from them
    // and one composite request for each ready task.
    void compositeAllConfirmsAndSends()
    {
        Fixture f;
        QJsonObject second = ready("102");
        second.insert(QStringLiteral("estimated_seconds"), 37);
        QJsonObject first = ready("101");
        // A known advance charge is used as it stands: 900 for the first task and 37 times 10 for
        // the second, 1270 together. The failed row adds nothing to the count or the estimate and
        // does not hold the batch back.
        first.insert(QStringLiteral("cost_pre_charged"), 900);
        f.backend.rows.insert(0, QJsonArray{first, second, row("103", "failed")});
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("awaiting_composite"), {seg(0)}));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        board.showActive();
        auto *all = button(board.widget.get(), "board.compositeAll");
        QCOMPARE(all->text(), QStringLiteral("本批次全部合成(2 条)"));
        all->click();
        QCOMPARE(board.allAsks.size(), 1);
        QCOMPARE(board.allAsks.first(), std::make_tuple(false, qint64(2), qint64(1270)));
        QVERIFY(board.confirm->isVisible());
        QCOMPARE(board.confirm->confirm()->id, QStringLiteral("composite-all"));
        QCOMPARE(text(board.widget.get(), "board.confirm.body"), compositeAllConfirmBody(2, 1270));
        button(board.widget.get(), "board.confirm.ok")->click();
        // The dialog closes within the click, whereas the requests go out through the event loop.
        // That is why the visibility is checked directly and the count is polled.
        QVERIFY(!board.confirm->isVisible());
        QTRY_COMPARE(f.count(kComposite), 2);
        QTRY_VERIFY(!f.store->busy());
        f.settle();
    }

    void footerNarrowWhenCut()
    {
        Fixture f;
        Board board(f);
        board.showActive();
        // Starts wide, so the narrow layout is reached by a real change and is not just the state
        // the footer began in.
        board.widget->resize(1600, 600);
        QTRY_VERIFY(!board.footer->isNarrow());
        board.widget->resize(520, 600);
        QTRY_VERIFY(board.footer->isNarrow());
        // The board must really shrink to 520. A footer with too large a minimum width would hold
        // the window wider, and the narrow layout would not be put to the test.
        QTRY_COMPARE(board.widget->width(), 520);
        auto *one = button(board.widget.get(), "board.compositeOne");
        auto *note = findByName(board.widget.get(), "board.footer.note");
        // In the narrow layout the button sits below the note instead of beside it; polled because
        // the layout is applied with later events.
        QTRY_VERIFY(one->geometry().top() > note->geometry().bottom());
    }

    void confirmDialogFlow()
    {
        Fixture f;
        f.backend.rows.insert(0, QJsonArray{ready("101")});
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("awaiting_composite"), {seg(0)}));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        board.showActive();
        button(board.widget.get(), "board.compositeOne")->click();
        QVERIFY(board.confirm->isVisible());
        QCOMPARE(*board.confirm->confirm(), BoardConfirm::compositeOne());
        QCOMPARE(text(board.widget.get(), "board.confirm.title"), QStringLiteral("只合成这一条"));
        QVERIFY(findByName(board.widget.get(), "board.confirm.balance")->isVisible());
        // The caption starts as a running check and changes when the probe has its answer, the
        // 5000 that the board holds by default.
        QTRY_COMPARE(text(board.widget.get(), "board.confirm.balance.caption"),
                     probeStatusCaption(LiveBalanceProbe::Phase::fresh(5000), 0));
        QCOMPARE(button(board.widget.get(), "board.confirm.ok")->text(), QStringLiteral("开始合成"));
        QCOMPARE(button(board.widget.get(), "board.confirm.ok")->look().fill, DSColor::brand());

        // "再想想" closes without acting.
        button(board.widget.get(), "board.confirm.cancel")->click();
        QVERIFY(!board.confirm->isVisible());
        QVERIFY(!board.confirm->hasPendingAction());
        // Settling first gives a request sent by mistake time to reach the server. Without it the
        // count of zero would prove little.
        f.settle();
        QCOMPARE(f.count(kComposite), 0);

        // Confirming closes first, then starts the store's work.
        button(board.widget.get(), "board.compositeOne")->click();
        button(board.widget.get(), "board.confirm.ok")->click();
        QVERIFY(!board.confirm->isVisible());
        QTRY_COMPARE(f.count(kComposite), 1);
        f.settle();
    }

    void confirmRunsActionAfterClosing()
    {
        Fixture f;
        Board board(f);
        board.showActive();
        // Starts as true, so the test also fails if the action does not run at all.
        bool visibleWhenRun = true;
        // With these flags the dialog shows no balance line and its confirming button takes the
        // danger colour, as a discard spends nothing but takes something away.
        board.confirm->ask({QStringLiteral("discard-3"), QStringLiteral("舍弃"), QStringLiteral("正文"),
                            QStringLiteral("舍弃"), true, false, 0},
                           [&] { visibleWhenRun = board.confirm->isVisible() || board.confirm->confirm().has_value(); });
        QVERIFY(!findByName(board.widget.get(), "board.confirm.balance")->isVisible());
        QCOMPARE(button(board.widget.get(), "board.confirm.ok")->look().fill, DSColor::danger());
        button(board.widget.get(), "board.confirm.ok")->click();
        // No waiting here: the action has run by the time click returns, and it found the dialog
        // already hidden and its data cleared.
        QVERIFY(!visibleWhenRun);
    }

    void backdropClosesCardDoesNot()
    {
        Fixture f;
        Board board(f);
        board.showActive();
        // The failure sits inside the action, so the test reports it if closing by the backdrop
        // carries the action out.
        board.confirm->ask(BoardConfirm::compositeOne(), [] { QFAIL("dismissed dialog ran its action"); });
        QWidget *card = findByName(board.widget.get(), "board.confirm");
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(board.confirm->isVisible());
        // The click goes to the layer itself, near its corner and outside the card. It hides the
        // dialog and must also drop the stored action.
        QTest::mouseClick(board.confirm, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!board.confirm->isVisible());
        QVERIFY(!board.confirm->hasPendingAction());
    }

    void balanceLineRechecksOnlyWhenStale()
    {
        Fixture f;
        Board board(f);
        board.showActive();
        // A read that never answers: stale after 3 s.
        board.probe->fetch = [&board] { return board.hangingRead(); };
        board.confirm->ask(BoardConfirm::compositeOne(), [] {});
        QWidget *line = findByName(board.widget.get(), "board.confirm.balance");
        QCOMPARE(text(board.widget.get(), "board.confirm.balance.caption"), QStringLiteral("正在核对实时余额…"));
        // A click during a running check must leave it running; the line reacts once the result is
        // stale.
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(board.probe->phase().isChecking());
        // The 3 seconds pass on the fixture's clock, with the read still open. The move to the
        // stale phase follows through the event loop, hence the polling.
        f.advance(3000, 1);
        QTRY_VERIFY(board.probe->phase().isStale());
        QCOMPARE(text(board.widget.get(), "board.confirm.balance.caption"),
                 QStringLiteral("余额还没读到 · 余额可能不是最新 · 点击重查"));
        // The same click as before now starts a new check, since the phase is stale.
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(board.probe->phase().isChecking());
        // Confirming while checking runs at once and stops the check.
        button(board.widget.get(), "board.confirm.cancel")->click();
        QVERIFY(!board.confirm->isVisible());
    }

    void keys()
    {
        Fixture f;
        f.backend.rows.insert(0, QJsonArray{row("101"), row("102")});
        // The segment indexes 2, 5 and 7 have gaps, which separates moving by list position from
        // counting the index up. Segment 2 is one below the regenerate cap of 5, segment 5 is at
        // it, and 7 alone gets a clip.
        QJsonArray segments{seg(2, QStringLiteral("succeeded"), 4), seg(5, QStringLiteral("succeeded"), 5), seg(7)};
        QJsonObject s7 = seg(7);
        s7.insert(QStringLiteral("output_url"), QStringLiteral("https://cdn.example/7.mp4"));
        segments.replace(2, s7);
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), segments));
        // Both tasks need a detail, as J and K switch the selection and the store then loads the
        // newly selected one.
        f.backend.statuses.insert(QStringLiteral("102"), status(QStringLiteral("generating"), segments));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        board.showActive();
        QWidget *w = board.widget.get();
        QCOMPARE(board.keys->shortcuts().size(), 6);
        QCOMPARE(board.keys->shortcuts().at(0)->key(), QKeySequence(Qt::Key_J));
        QCOMPARE(board.keys->shortcuts().at(3)->key(), QKeySequence(Qt::Key_Space));

        // No segment was chosen, so the focus starts on the first one, index 2, and with 4
        // regenerations it may still be asked for.
        QTest::keyClick(w, Qt::Key_R);
        QCOMPARE(board.regenerateAsks, QList<qint64>{2});
        // Right goes to the next segment in the list, from 2 to 5, not to index 3.
        QTest::keyClick(w, Qt::Key_Right);
        QCOMPARE(f.store->focusSegIndex(), 5);
        QTest::keyClick(w, Qt::Key_R); // at the cap
        QCOMPARE(board.regenerateAsks.size(), 1);
        QTest::keyClick(w, Qt::Key_Space); // no clip yet
        QCOMPARE(board.playing, std::nullopt);
        // Two steps from 5: the first reaches 7, the second finds no further segment and stays
        // there.
        QTest::keyClick(w, Qt::Key_Right);
        QTest::keyClick(w, Qt::Key_Right);
        QCOMPARE(f.store->focusSegIndex(), 7);
        QTest::keyClick(w, Qt::Key_Space);
        QVERIFY(board.playing);
        QCOMPARE(board.playing->id, QStringLiteral("seg-7"));
        // The title counts the position in the list, third, while the id carries the segment's own
        // index, 7.
        QCOMPARE(board.playing->title, QStringLiteral("第 3 段预览"));
        QTest::keyClick(w, Qt::Key_Left);
        QCOMPARE(f.store->focusSegIndex(), 5);
        // The focus is now on segment 5, which has no clip. Space still closes the preview of 7,
        // so closing does not depend on the focused segment.
        QTest::keyClick(w, Qt::Key_Space); // closes the open preview
        QCOMPARE(board.playing, std::nullopt);

        // The selection stops at both ends of the list: K on the first task and the second J on
        // the last one change nothing.
        QTest::keyClick(w, Qt::Key_K);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QTest::keyClick(w, Qt::Key_J);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("102"));
        QTest::keyClick(w, Qt::Key_J);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("102"));
        f.settle();

        // Off while a sheet is up, while the confirm is up, and while typing.
        board.sheetUp = true;
        QTest::keyClick(w, Qt::Key_K);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("102"));
        board.sheetUp = false;
        board.confirm->ask(BoardConfirm::compositeOne(), [] {});
        QTest::keyClick(w, Qt::Key_K);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("102"));
        board.confirm->dismissConfirm();
        board.field->setFocus();
        // The text holds J, K, R and a space, all of them shortcuts. They have to arrive in the
        // field as typed characters and leave the selection alone.
        QTest::keyClicks(board.field, QStringLiteral("jk r"));
        QCOMPARE(board.field->text(), QStringLiteral("jk r"));
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("102"));
        w->setFocus();
        // Shows that the keys work again once the dialog and the typing are over. Otherwise the
        // checks above could pass with shortcuts that had died.
        QTest::keyClick(w, Qt::Key_K);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        f.settle();
    }

    // The keys act as soon as the board is on screen, with the focus
    // anywhere in the window (here on a control beside the board, put there
    // by a click), not only after a click in the board.
    void keysActFromTheFirstShowing()
    {
        Fixture f;
        f.backend.rows.insert(0, QJsonArray{row("101"), row("102")});
        Board board(f);
        awaitTask(f.store->refreshTasks());
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *beside = new QPushButton(QStringLiteral("别处"), &window);
        row->addWidget(beside);
        board.widget->setParent(&window);
        // While parented, the board belongs both to the window and to the unique_ptr. The guard is
        // declared after the window and so runs before the window is destroyed, which keeps the
        // window from deleting the board as its child.
        const auto giveBack = qScopeGuard([&board] { board.widget->setParent(nullptr); });
        row->addWidget(board.widget.get());
        window.resize(1000, 600);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A real click, so that the focus lands on the neighbouring button in the way a user would
        // put it there.
        QTest::mouseClick(beside, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), beside);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QTest::keyClick(beside, Qt::Key_J);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("102"));
        QTest::keyClick(&window, Qt::Key_K);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        // Hidden (another tab shown), the board's keys are off.
        board.widget->hide();
        QTest::keyClick(&window, Qt::Key_J);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        f.settle();
    }

    // A button of the board the keyboard reached takes Space itself: it is
    // pressed, nothing is previewed; clicked with the pointer, Space is the
    // board's again.
    void spaceOnAFocusedButtonPressesIt()
    {
        Fixture f;
        f.backend.rows.insert(0, QJsonArray{ready("101")});
        QJsonObject s2 = seg(2, QStringLiteral("succeeded"));
        // The focused segment has a clip, so Space could start a preview. The test thereby tells
        // pressing the button apart from previewing.
        s2.insert(QStringLiteral("output_url"), QStringLiteral("https://cdn.example/2.mp4"));
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("awaiting_composite"), {s2}));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        awaitTask(f.store->selectTask(QStringLiteral("101")));
        f.store->setFocusSegIndex(2);
        board.showActive();
        LabelButton *all = button(board.widget.get(), "board.compositeAll");
        QVERIFY(all && all->isEnabled());
        // The reason matters: focus that came by Tab marks the button as reached from the
        // keyboard, and then Space belongs to it.
        all->setFocus(Qt::TabFocusReason);
        QSignalSpy pressed(all, &QAbstractButton::pressed);
        QTest::keyClick(all, Qt::Key_Space);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(board.playing, std::nullopt);
        // The press completes into a click, which opens the batch dialog. It is dismissed next, as
        // the shortcuts are off while it is visible.
        QTRY_VERIFY(board.confirm->isVisible());
        board.confirm->dismissConfirm();
        board.widget->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(board.widget.get(), Qt::Key_Space);
        QVERIFY(board.playing);
        QCOMPARE(board.playing->id, QStringLiteral("seg-2"));
        f.settle();
    }

    // Each confirm of the board, the regenerate one among them, from the
    // keyboard: it opens with the focus on "再想想", whether it spends
    // credits or undoes something (a discard), so Return alone carries
    // nothing out. Tab stays on its two buttons; Return presses the focused
    // one, Escape cancels; the focus goes back where it was. Assistive
    // technology reads the confirm as a dialog named by its title.
    void confirmFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("tabToOK");
        QTest::addColumn<bool>("runs");
        // Three dialogs with three key sequences each. The action runs in just one of the
        // sequences, where Tab moves to the confirming button before Return.
        for (const char *which : {"regenerate", "composite-one", "discard"}) {
            QTest::addRow("%s, Return", which) << QString::fromLatin1(which) << int(Qt::Key_Return) << false << false;
            QTest::addRow("%s, Escape", which) << QString::fromLatin1(which) << int(Qt::Key_Escape) << false << false;
            QTest::addRow("%s, Tab, Return", which) << QString::fromLatin1(which) << int(Qt::Key_Return) << true << true;
        }
        QTest::addRow("regenerate, Tab, Escape") << QStringLiteral("regenerate") << int(Qt::Key_Escape) << true << false;
    }

    void confirmFromTheKeyboard()
    {
        QFETCH(QString, confirm);
        QFETCH(int, key);
        QFETCH(bool, tabToOK);
        QFETCH(bool, runs);
        Fixture f;
        Board board(f);
        board.showActive();
        // The focus begins in the text field, a place outside the dialog, so its return can be
        // checked at the end.
        board.field->setFocus(Qt::TabFocusReason);
        int ran = 0;
        BoardConfirm asked = BoardConfirm::compositeOne();
        // Composite-one is the default; the other two replace it, one that spends tokens and one
        // that discards.
        if (confirm == QLatin1String("regenerate"))
            asked = {QStringLiteral("regen-2"), QStringLiteral("重抽第 1 段?"), QStringLiteral("正文"),
                     QStringLiteral("重抽这段"), false, true, 60, true};
        else if (confirm == QLatin1String("discard"))
            asked = {QStringLiteral("discard-3"), QStringLiteral("舍弃"), QStringLiteral("正文"), QStringLiteral("舍弃"),
                     true, false, 0};
        board.confirm->ask(asked, [&ran] { ++ran; });
        LabelButton *ok = button(board.widget.get(), "board.confirm.ok");
        LabelButton *cancel = button(board.widget.get(), "board.confirm.cancel");
        // The names describe the roles in the Tab order: the dialog opens on the cancel button,
        // and the confirming button is the other stop.
        LabelButton *start = cancel;
        LabelButton *other = ok;
        QTRY_COMPARE(QApplication::focusWidget(), start);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(board.confirm);
        QCOMPARE(read->role(), QAccessible::Dialog);
        QCOMPARE(read->text(QAccessible::Name), asked.title);
        QCOMPARE(read->text(QAccessible::Description), asked.body);
        // Tab goes to the other button and wraps back, and so does Shift+Tab. The walk ends where
        // it started, so the steps below can count on the cancel button having the focus.
        QTest::keyClick(start, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), other);
        QTest::keyClick(other, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), other);
        QTest::keyClick(other, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), start);
        if (tabToOK && start != ok)
            QTest::keyClick(start, Qt::Key_Tab);
        // Sent to whichever button holds the focus now, as that decides what Return does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(!board.confirm->isVisible());
        QCOMPARE(ran, runs ? 1 : 0);
        // The focus returns to the field whether the dialog was confirmed or cancelled.
        QCOMPARE(QApplication::focusWidget(), board.field);
        f.settle();
    }

    // A spending confirm that replaces a shown one moves the focus to its
    // safe choice, also from the confirming button the keyboard had moved to.
    void spendingConfirmReplacingAnotherStartsOnItsSafeChoice()
    {
        Fixture f;
        Board board(f);
        board.showActive();
        board.confirm->ask({QStringLiteral("discard-3"), QStringLiteral("舍弃"), QStringLiteral("正文"),
                            QStringLiteral("舍弃"), true, false, 0},
                           [] {});
        LabelButton *ok = button(board.widget.get(), "board.confirm.ok");
        LabelButton *cancel = button(board.widget.get(), "board.confirm.cancel");
        QTRY_COMPARE(QApplication::focusWidget(), cancel);
        // Moves to the confirming button first. If the replacement left the focus there, Return
        // would spend tokens on a dialog the user had just been shown.
        QTest::keyClick(cancel, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), ok);
        int ran = 0;
        // Asked again without closing the first dialog, so the same buttons are reused with new
        // contents. The focus has to move within this call, since the next line does not wait for
        // it.
        board.confirm->ask(BoardConfirm::compositeOne(), [&ran] { ++ran; });
        QCOMPARE(QApplication::focusWidget(), cancel);
        QTest::keyClick(cancel, Qt::Key_Return);
        QVERIFY(!board.confirm->isVisible());
        QCOMPARE(ran, 0);
        f.settle();
    }

    void regenerateKeyOffWhileBusy()
    {
        Fixture f;
        f.backend.rows.insert(0, QJsonArray{row("101")});
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(2), seg(3)}));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        board.showActive();
        f.backend.actions.insert(kDiscard, [](const TestServer::RecordedRequest &) {
            return TestServer::envelope(QJsonObject()).asHeld();
        });
        // The discard concerns segment 3 while the focus is on 2, so R is blocked by the store
        // being busy and not by the state of its own segment.
        QCoro::Task<void> running = f.store->setSegmentDiscarded(3, true);
        QVERIFY(f.api->server.waitForHeld(1));
        QTest::keyClick(board.widget.get(), Qt::Key_R);
        QVERIFY(board.regenerateAsks.isEmpty());
        f.api->server.releaseHeld();
        awaitTask(std::move(running));
        // The same key works after the answer. This shows that the earlier press was ignored, not
        // queued: the list holds a single entry.
        QTest::keyClick(board.widget.get(), Qt::Key_R);
        QCOMPARE(board.regenerateAsks, QList<qint64>{2});
    }

    void regenerateBridgeSendsTheCapturedSegment()
    {
        Fixture f;
        f.backend.rows.insert(0, QJsonArray{row("101")});
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(2), seg(3)}));
        Board board(f);
        awaitTask(f.store->refreshTasks());
        board.showActive();
        // A copy, so the dialog's texts and the index passed on do not follow later changes in the
        // store.
        const SegStatus segment = *f.store->segment(3);
        board.confirm->askRegenerate(*f.store,
                                     {QStringLiteral("regen-3"), QStringLiteral("重抽这段"), regenConfirmText(segment),
                                      QStringLiteral("确定重抽"), false, true, regenPrice(segment)},
                                     segment.segIndex);
        // The focus moves to segment 2 while the dialog is open. The request must still name
        // segment 3, the one the user was asked about.
        f.store->setFocusSegIndex(2);
        button(board.widget.get(), "board.confirm.ok")->click();
        QTRY_COMPARE(f.count(kRegenerate), 1);
        QCOMPARE(f.api->only(kRegenerate).jsonBody().toObject().value(QStringLiteral("seg_index")).toInt(), 3);
        // A regenerate spends tokens, so the balance has to record one spend after the request
        // succeeds.
        QTRY_COMPARE(f.balance->spendRevision(), 1);
        f.settle();
    }

    void destroyedWhileChecking()
    {
        Fixture f;
        auto board = std::make_unique<Board>(f);
        // The token is copied out and the fetch captures the copy and the fixture, not the board.
        // The read outlives the widget, so it must not reach into the board.
        const CancelToken hang = board->hang;
        board->probe->fetch = [&f, hang] { return hangingRead(hang, &f.api->clock); };
        int confirmed = 0;
        board->confirm->ask(BoardConfirm::compositeOne(), [&confirmed] { ++confirmed; });
        // Deletes the probe and the dialog while the read is still suspended. The read is ended
        // afterwards by the cancel, when nobody is left to receive its result.
        board->widget.reset();
        f.settle();
        hang.cancel();
        board.reset();
        f.settle();
        // The check ended with its read; nothing was confirmed, and nothing
        // of the probe waits on the clock.
        QCOMPARE(confirmed, 0);
        QCOMPARE(f.api->clock.pendingCount(), 0);
        // Passes the full length of the hanging sleep, so that a timer left behind would fire now
        // and show its effect.
        f.api->clock.advance(3600000);
        f.settle();
        QCOMPARE(confirmed, 0);
    }
};

// Supplies the entry point that runs the slots; the .moc include has to follow the class, whose
// meta-object code it brings in.
TESSARAN_TEST_MAIN(TestBoardPieces)
#include "tst_boardpieces.moc"
