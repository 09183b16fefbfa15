#include "BoardBackend.h"
#include "BoardViewHarness.h"

#include "board/BoardBatchColumn.h"
#include "board/BoardCompositeFooter.h"
#include "board/BoardConfirmLayer.h"
#include "board/BoardDetailPane.h"
#include "board/BoardSegmentCard.h"
#include "board/BoardShortcutLayer.h"
#include "board/BoardTaskList.h"
#include "board/BoardTexts.h"
#include "board/BoardView.h"
#include "ui/AgainConfirmLayer.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "ui/ElidedLabel.h"
#include "ui/KeyboardFocus.h"
#include "client/IdentifierRole.h"
#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"
#include "client/PaintedText.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "ui/VideoCoverThumb.h"
#include "credits/BillStore.h"
#include "scripted/MockPayService.h"
#include "support/ButtonKeys.h"
#include "support/AccessibilityWatch.h"
#include "support/ImageSamples.h"
#include "support/KeyboardCheck.h"
#include "support/LayoutCheck.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "support/ViewWaits.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace BoardTest;

namespace {

QJsonObject detail(const QString &value, const QJsonArray &segments = {}, const QJsonObject &extra = {})
{
    QJsonObject object = status(value, segments);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject withFields(QJsonObject object, const QJsonObject &extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject segWith(qint64 index, const QString &value, const QJsonObject &extra)
{
    return withFields(seg(index, value), extra);
}

// The first column from the left where the widget, drawn on white, paints
// anything; -1 when it paints nothing.
int firstInkColumn(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return x;
        }
    }
    return -1;
}

TestServer::Response held(TestServer::Response response)
{
    response.asHeld();
    return response;
}

// Task 102 (its row "t102" of 小王) failed; a rerun of it loses its answer.
void serveFailedTaskWithLostRerun(Fixture &f)
{
    f.backend.rows[0] = QJsonArray{withFields(row(QStringLiteral("102"), QStringLiteral("failed")), {{"nickname", "小王"}})};
    f.backend.statuses[QStringLiteral("102")] =
        detail(QStringLiteral("failed"), {seg(0, QStringLiteral("failed"))}, {{"script_text", QString(60, QChar(u'说'))}});
    f.backend.actions[kRerun] = [](const TestServer::RecordedRequest &) { return TestServer::Response::make(504); };
}

// Reruns the failed task from its card and its confirm.
void loseRerun(Fixture &f, const BoardHarness &board)
{
    QTRY_VERIFY(f.store->detail());
    board.click(QStringLiteral("board.failed.relaunch"));
    board.confirmOK();
    QTRY_VERIFY(board.shown(QStringLiteral("board.unsettled")));
    QTRY_VERIFY(!f.store->busy());
}

// The shared confirmation of sending the rerun of task 102 (its row "t102"
// of 小王) again, in place of the board's own confirm, opening on 再想想.
void verifyRerunAgainAsked(const BoardHarness &board)
{
    QVERIFY(!board.view->confirm());
    QTRY_VERIFY(board.shown(QStringLiteral("board.againLayer")));
    QCOMPARE(board.find<QLabel>(QStringLiteral("board.again.title"))->text(), QStringLiteral("再发一次重跑?"));
    QCOMPARE(board.find<QLabel>(QStringLiteral("board.again.body"))->text(),
             QStringLiteral("「t102」(小王)的重跑上次没收到回答,没能确认是否已经发起。再发一次的话,要是上次其实已经发起,"
                            "会扣两次词元。先在左边任务列表里找找这条的新任务。"));
    QCOMPARE(board.find<QAbstractButton>(QStringLiteral("board.again.ok"))->text(), QStringLiteral("仍要再重跑"));
    QCOMPARE(board.find<AgainConfirmLayer>(QStringLiteral("board.againLayer"))->defaultButton(),
             board.find(QStringLiteral("board.again.cancel")));
}

// A board over the fixture's store.
struct Board : BoardHarness
{
    explicit Board(Fixture &f)
        : BoardHarness(f.store.get(), *f.balance, &f.api->clock)
        , fixture(f)
    {
    }

    ~Board()
    {
        view.reset();
        fixture.settle();
    }

    Fixture &fixture;
};

} // namespace

class TestBoardView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- frame ----

    void loopsFollowTheBoardOnScreen()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0)});
        QVERIFY(!f.store->running());
        auto board = std::make_unique<Board>(f);
        QVERIFY(f.store->running());
        QVERIFY(f.store->isListLoopRunning());
        QTRY_COMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("101")));
        f.settle();
        QCOMPARE(f.count(kTasks), 1);
        QCOMPARE(f.count(kBatches), 1);

        // The window hidden (tray) and shown again: the same loops run on.
        const quint64 generation = f.store->statusGeneration();
        board->view->show();
        board->view->hide();
        board->view->show();
        f.settle();
        QVERIFY(f.store->isListLoopRunning());
        QCOMPARE(f.store->statusGeneration(), generation);
        QCOMPARE(f.count(kTasks), 1);

        // A new board built before the old one goes (a tab switch back):
        // no second set of loops, and the old one's end stops nothing.
        Board second(f);
        f.settle();
        QCOMPARE(f.count(kBatches), 1);
        QCOMPARE(f.count(kTasks), 1);
        board.reset();
        QVERIFY(f.store->running());
        QVERIFY(f.store->isListLoopRunning());
        second.view.reset();
        QVERIFY(!f.store->running());
        QVERIFY(!f.store->isListLoopRunning());
        QVERIFY(!f.store->isStatusLoopRunning());

        // Coming back starts them afresh.
        second.make();
        QVERIFY(f.store->isListLoopRunning());
        QTRY_COMPARE(f.count(kBatches), 2);
    }

    void keysRestBehindDialogsAndTyping_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("confirm") << QStringLiteral("confirm");
        QTest::newRow("player") << QStringLiteral("player");
        QTest::newRow("bill") << QStringLiteral("bill");
        QTest::newRow("rename field") << QStringLiteral("rename");
    }

    void keysRestBehindDialogsAndTyping()
    {
        QFETCH(QString, blocker);
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{"id", 7}, {"name", "七月"}, {"task_count", 2}}};
        f.backend.rows[7] = QJsonArray{row(QStringLiteral("101")), row(QStringLiteral("102"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0), seg(1)});
        f.backend.statuses[QStringLiteral("102")] = detail(QStringLiteral("generating"), {seg(0)});
        Board board(f);
        await(f.store->selectBatch(7));
        QCOMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("101")));
        board.showActive();

        if (blocker == QLatin1String("confirm")) {
            board.view->confirmCancel(); // not cancellable: nothing
            QVERIFY(!board.view->confirm());
            board.view->confirmDiscard(f.store->detail()->segments.first());
            QVERIFY(board.view->confirm());
        } else if (blocker == QLatin1String("player")) {
            board.view->play(VideoPlayTarget{"p", "第 1 段", {}, QUrl("https://example.com/a.mp4")});
            QVERIFY(board.view->playerSheet());
        } else if (blocker == QLatin1String("bill")) {
            board.view->openBill();
            QVERIFY(board.view->billStore());
        } else {
            QTest::mouseDClick(board.find(QStringLiteral("board.batch.title")), Qt::LeftButton);
            QVERIFY(f.store->renamingBatchId());
            auto *field = board.find<QLineEdit>(QStringLiteral("board.batch.rename.field"));
            QTRY_VERIFY(field->hasFocus());
        }
        QVERIFY(!board.view->shortcuts()->keysActive() || blocker == QLatin1String("rename"));
        for (const Qt::Key key : {Qt::Key_J, Qt::Key_K, Qt::Key_R, Qt::Key_Space, Qt::Key_Right, Qt::Key_Left})
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : board.view.get(), key);
        QCOMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("101")));
        QCOMPARE(f.store->focusSegIndex(), qint64(0));

        // Once the blocker is gone the keys act again.
        if (blocker == QLatin1String("confirm"))
            board.view->confirmLayer()->dismissConfirm();
        else if (blocker == QLatin1String("player"))
            board.view->playerSheet()->reject();
        else if (blocker == QLatin1String("bill"))
            board.view->billSheet()->reject();
        else
            board.click(QStringLiteral("board.batch.rename.cancel"));
        QVERIFY(!board.view->blocked());
        board.view->activateWindow();
        board.view->setFocus();
        QTRY_VERIFY(board.view->shortcuts()->keysActive());
        QTest::keyClick(board.view.get(), Qt::Key_J);
        QCOMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("102")));
        f.settle();
    }

    void confirmsReplaceEachOther()
    {
        Fixture f;
        Board board(f);
        int first = 0;
        int second = 0;
        board.view->ask(BoardConfirm{"a", "一", "甲", "好", false, false, 0}, [&first] { ++first; });
        board.view->ask(BoardConfirm{"a", "二", "乙", "好", false, false, 0}, [&second] { ++second; });
        QCOMPARE(board.view->confirm()->title, QStringLiteral("二"));
        // Equal ids: the same dialog, whatever the texts.
        QCOMPARE(board.view->confirm()->id, QStringLiteral("a"));
        board.confirmOK();
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        QVERIFY(!board.view->confirm());
        // Unpriced confirms leave the balance check idle; priced ones start it.
        QVERIFY(board.probe->phase().isChecking());
        board.view->ask(BoardConfirm{"m", "t", "b", "ok", false, true, 100}, [] {});
        QTRY_VERIFY(board.probe->phase().isFresh());
        board.view->confirmLayer()->dismissConfirm();
    }

    // ---- header ----

    void headerTitleAndOptions()
    {
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{"id", 7}, {"name", "   "}, {"task_count", 2}},
                                       QJsonObject{{"id", 8}, {"name", "八月批"}, {"task_count", 1}}};
        f.backend.rows[7] = QJsonArray{row(QStringLiteral("101"))};
        Board board(f);
        QTRY_COMPARE(f.store->batches().size(), 2);
        // The title's text (shown cut with "…" where its column is too narrow).
        auto *title = board.find<ElidedLabel>(QStringLiteral("board.batch.title"));
        QCOMPARE(title->fullText(), QStringLiteral("批次 · 全部任务"));
        // All tasks cannot be renamed.
        QTest::mouseDClick(title, Qt::LeftButton);
        QVERIFY(!f.store->renamingBatchId());
        QVERIFY(board.shown(QStringLiteral("board.batch.title")));

        QVERIFY(!board.shown(QStringLiteral("board.batch.options")));
        board.click(QStringLiteral("board.batch.picker"));
        QVERIFY(board.shown(QStringLiteral("board.batch.options")));
        QCOMPARE(board.find<QAbstractButton>(QStringLiteral("board.batch.option.0"))->text(), QStringLiteral("全部任务"));
        QCOMPARE(board.find<QAbstractButton>(QStringLiteral("board.batch.option.7"))->text(), QStringLiteral("   (2 条)"));
        QCOMPARE(board.find<QAbstractButton>(QStringLiteral("board.batch.option.8"))->text(), QStringLiteral("八月批(1 条)"));
        // Each option spans the picker with its text at the leading edge,
        // 9 in (centred, "全部任务" would start some 20 further in).
        for (const QString &name : {QStringLiteral("board.batch.option.0"), QStringLiteral("board.batch.option.8")}) {
            auto *option = board.find<QAbstractButton>(name);
            QCOMPARE(option->width(), option->parentWidget()->width());
            const int ink = firstInkColumn(option);
            QVERIFY2(ink >= 9 && ink <= 12, qPrintable(name + QStringLiteral(" ink at ") + QString::number(ink)));
        }
        auto *all = board.find<QAbstractButton>(QStringLiteral("board.batch.option.0"));
        QVERIFY(all->width() > all->sizeHint().width() + 30);
        board.click(QStringLiteral("board.batch.option.7"));
        QVERIFY(!board.shown(QStringLiteral("board.batch.options")));
        QTRY_COMPARE(f.store->selectedBatchId(), quint64(7));
        // A blank name is titled as all tasks.
        QCOMPARE(title->fullText(), QStringLiteral("批次 · 全部任务"));
        await(f.store->pickBatch(8));
        QCOMPARE(title->fullText(), QStringLiteral("批次 · 八月批"));
        // An id the list does not know yet.
        await(f.store->pickBatch(99));
        QCOMPARE(title->fullText(), QStringLiteral("批次 · 全部任务"));
    }

    // The picker's toggle is read by what it opens and whether that is
    // open, not by its chevron; opening and closing it is told. The options
    // say which batch is the selected one.
    void batchPickerSaysWhatItOpens()
    {
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{"id", 8}, {"name", "八月批"}, {"task_count", 1}}};
        Board board(f);
        QTRY_COMPARE(f.store->batches().size(), 1);
        auto *toggle = board.find<QAbstractButton>(QStringLiteral("board.batch.picker"));
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(read);
        QCOMPARE(read->role(), QAccessible::Button);
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("批次列表"));
        QVERIFY(read->state().expandable);
        QVERIFY(read->state().collapsed);
        QVERIFY(!read->state().expanded);

        AccessibilityWatch watch;
        QVERIFY(read->actionInterface());
        read->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(board.shown(QStringLiteral("board.batch.options")));
        QVERIFY(read->state().expanded);
        QVERIFY(!read->state().collapsed);
        QCOMPARE(watch.told(QAccessible::StateChanged, toggle).size(), 1);
        QCOMPARE(board.find(QStringLiteral("board.batch.option.0"))->accessibleDescription(), selectionStateText(true));
        QCOMPARE(board.find(QStringLiteral("board.batch.option.8"))->accessibleDescription(), selectionStateText(false));

        board.click(QStringLiteral("board.batch.option.8"));
        QVERIFY(!board.shown(QStringLiteral("board.batch.options")));
        QVERIFY(read->state().collapsed);
        QCOMPARE(watch.told(QAccessible::StateChanged, toggle).size(), 2);
        QTRY_COMPARE(f.store->selectedBatchId(), quint64(8));
        QCOMPARE(board.find(QStringLiteral("board.batch.option.8"))->accessibleDescription(), selectionStateText(true));
    }

    void renameSeedsAndRefusals()
    {
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{"id", 8}, {"name", "八月批"}, {"task_count", 0}}};
        Board board(f);
        QTRY_COMPARE(f.store->batches().size(), 1);
        await(f.store->pickBatch(8));
        auto *title = board.find(QStringLiteral("board.batch.title"));
        auto *field = board.find<QLineEdit>(QStringLiteral("board.batch.rename.field"));

        QTest::mouseDClick(title, Qt::LeftButton);
        QCOMPARE(f.store->renamingBatchId(), std::optional<quint64>(8));
        QVERIFY(board.shown(QStringLiteral("board.batch.rename.field")));
        QVERIFY(!board.shown(QStringLiteral("board.batch.title")));
        QCOMPARE(field->text(), QStringLiteral("八月批"));

        field->setText(QStringLiteral("   "));
        board.click(QStringLiteral("board.batch.rename.save"));
        QTRY_COMPARE(board.text(QStringLiteral("board.error.text")), QStringLiteral("批次名不能为空"));
        QVERIFY(board.shown(QStringLiteral("board.error")));
        QVERIFY(board.shown(QStringLiteral("board.batch.rename.field")));
        field->setText(QString(33, QChar(u'名')));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(board.text(QStringLiteral("board.error.text")), QStringLiteral("批次名不能超过 32 个字"));
        QCOMPARE(f.count(kRename), 0);

        board.click(QStringLiteral("board.batch.rename.cancel"));
        QVERIFY(!f.store->renamingBatchId());
        QVERIFY(board.shown(QStringLiteral("board.batch.title")));

        // The seed argument, whatever it looks like, fills the field.
        board.seed = QStringLiteral("-九月");
        QTest::mouseDClick(title, Qt::LeftButton);
        QCOMPARE(field->text(), QStringLiteral("-九月"));
        field->setText(QStringLiteral(" 新名字 "));
        board.click(QStringLiteral("board.batch.rename.save"));
        QTRY_VERIFY(!f.store->renamingBatchId());
        QCOMPARE(f.api->server.requestsTo(kRename).first().jsonBody().toObject().value("name").toString(),
                 QStringLiteral("新名字"));
        QCOMPARE(board.text(QStringLiteral("board.batch.title")), QStringLiteral("批次 · 新名字"));
    }

    void countChips()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("generating")),
                                       row(QStringLiteral("102"), QStringLiteral("analyzing")),
                                       row(QStringLiteral("103"), QStringLiteral("pending")),
                                       row(QStringLiteral("104"), QStringLiteral("awaiting_composite"), 2, 2),
                                       row(QStringLiteral("105"), QStringLiteral("settle_pending")),
                                       row(QStringLiteral("106"), QStringLiteral("generating"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0)}, {{"queue_pos", 1}});
        Board board(f);
        QTRY_COMPARE(f.store->tasks().size(), 6);
        QTRY_VERIFY(f.store->detail());
        // The selected task waits in the queue: it counts as queued.
        QTRY_COMPARE(board.view->batchColumn()->chipTexts(),
                     (QStringList{QStringLiteral("6 条"), QStringLiteral("可合成 1"), QStringLiteral("在跑 2 · 排队 2")}));
    }

    // A poll that changes another task leaves the chips that show what they
    // showed as they are: the selected task's and the counts that did not
    // change; a count that changed replaces its own chip, in its place.
    void aPollKeepsTheChipsItDoesNotChange()
    {
        Fixture f;
        const QJsonArray rows{row(QStringLiteral("101"), QStringLiteral("generating")),
                              row(QStringLiteral("102"), QStringLiteral("generating"), 4, 1),
                              row(QStringLiteral("103"), QStringLiteral("pending"))};
        f.backend.rows[0] = rows;
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0), seg(1, QStringLiteral("running"))});
        Board board(f);
        QTRY_COMPARE(f.store->tasks().size(), 3);
        QTRY_VERIFY(f.store->detail());
        f.settle();
        const QStringList names{QStringLiteral("board.head.chip"), QStringLiteral("board.chip.count"),
                                QStringLiteral("board.chip.composable"), QStringLiteral("board.chip.running")};
        const auto chips = [&] {
            QList<QPointer<Chip>> found;
            for (const QString &name : names)
                found.append(board.find<Chip>(name));
            return found;
        };
        const QList<QPointer<Chip>> before = chips();
        QVERIFY(!before.contains(nullptr));
        const QStringList texts = board.view->batchColumn()->chipTexts();

        // A segment more done of another task: every chip stays.
        QJsonArray progressed = rows;
        progressed.replace(1, row(QStringLiteral("102"), QStringLiteral("generating"), 4, 2));
        f.backend.rows[0] = progressed;
        f.pass(f.store->listIntervalMs());
        QCOMPARE(f.store->tasks().at(1).doneCount, 2);
        QCOMPARE(chips(), before);
        QCOMPARE(board.view->batchColumn()->chipTexts(), texts);

        // The queued task starts: its count's chip alone is replaced, in its place.
        QJsonArray started = progressed;
        started.replace(2, row(QStringLiteral("103"), QStringLiteral("generating")));
        f.backend.rows[0] = started;
        f.pass(f.store->listIntervalMs());
        const QList<QPointer<Chip>> after = chips();
        QCOMPARE(after.mid(0, 3), before.mid(0, 3));
        QVERIFY(after.at(3) && after.at(3) != before.at(3));
        QCOMPARE(board.view->batchColumn()->chipTexts(),
                 (QStringList{texts.at(0), texts.at(1), QStringLiteral("在跑 3 · 排队 0")}));
        QCOMPARE(after.at(3)->accessibleName(), QStringLiteral("在跑 3 · 排队 0"));
    }

    // The first status read's turn makes and lays out the cards and paints
    // the rest of what it changed; the cards are painted from a later turn.
    // A board destroyed before then leaves nothing behind.
    void cardsArePaintedTheTurnAfterTheRead_data()
    {
        QTest::addColumn<bool>("destroyedBeforePainting");
        QTest::newRow("painted") << false;
        QTest::newRow("destroyed first") << true;
    }

    void cardsArePaintedTheTurnAfterTheRead()
    {
        QFETCH(bool, destroyedBeforePainting);
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0), seg(1, QStringLiteral("running"))});
        auto board = std::make_unique<Board>(f);
        board->showActive();
        QPointer<QWidget> card;
        bool paintedAsRead = true;
        QObject::connect(f.store.get(), &VideoBoardStore::detailChanged, board->view.get(), [&] {
            if (card || !f.store->detail())
                return;
            card = board->find(QStringLiteral("board.seg.0"));
            paintedAsRead = !card || card->updatesEnabled();
            if (destroyedBeforePainting)
                QMetaObject::invokeMethod(board->view.get(), [&] { board->view.reset(); }, Qt::QueuedConnection);
        });
        QTRY_VERIFY(card || !board->view);
        QVERIFY(!paintedAsRead);
        if (destroyedBeforePainting) {
            QTRY_VERIFY(!board->view);
            f.settle();
            return;
        }
        QTRY_VERIFY(card->updatesEnabled());
        QVERIFY(card->isVisible());
        QTRY_VERIFY(!card->visibleRegion().isEmpty());

        // Cards made again over shown ones are painted in the read's own
        // turn: the pane shows no frame without them.
        QPointer<QWidget> again;
        bool paintedAgain = false;
        QObject::connect(f.store.get(), &VideoBoardStore::detailChanged, board->view.get(), [&] {
            again = board->find(QStringLiteral("board.seg.0"));
            paintedAgain = again && again != card && again->updatesEnabled();
        });
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0), seg(1), seg(2)});
        f.pass(f.store->statusIntervalMs());
        QTRY_VERIFY(again && again != card);
        QVERIFY(paintedAgain);
    }

    // A status poll that changes one segment of the selected task shows it
    // on that segment's card alone, in place: every card stays the widget it
    // was, the parts of the others too, and the keyboard focus stays on the
    // button it was on, also when the poll changes that button's own card.
    // A poll whose segments differ in number makes the cards again.
    void aStatusPollChangesItsCardsInPlace()
    {
        Fixture f;
        const QString id = QStringLiteral("101");
        f.backend.rows[0] = QJsonArray{row(id)};
        f.backend.statuses[id] = detail(QStringLiteral("generating"),
                                        {seg(0), seg(1), seg(2, QStringLiteral("running")), seg(3, QStringLiteral("pending"))});
        Board board(f);
        board.showActive();
        QTRY_VERIFY(board.find(QStringLiteral("board.seg.3")));
        f.settle();
        const auto badge = [&board](int position) {
            return board.find<Chip>(QStringLiteral("board.seg.%1.badge").arg(position));
        };
        QList<QPointer<BoardSegmentCard>> cards;
        QList<Chip *> badges;
        for (int i = 0; i < 4; ++i) {
            cards.append(board.find<BoardSegmentCard>(QStringLiteral("board.seg.%1").arg(i)));
            badges.append(badge(i));
        }
        QPointer<QAbstractButton> regen = board.find<QAbstractButton>(QStringLiteral("board.seg.1.regen"));
        QVERIFY(regen && regen->focusPolicy() != Qt::NoFocus);
        regen->setFocus(Qt::TabFocusReason);
        QVERIFY(regen->hasFocus());
        const auto sameCards = [&] {
            for (int i = 0; i < 4; ++i) {
                if (!cards.at(i) || board.find<BoardSegmentCard>(QStringLiteral("board.seg.%1").arg(i)) != cards.at(i))
                    return false;
            }
            return board.view->findChildren<BoardSegmentCard *>().size() == 4;
        };

        // The third segment finishes.
        f.backend.statuses[id] =
            detail(QStringLiteral("generating"), {seg(0), seg(1), seg(2), seg(3, QStringLiteral("pending"))});
        f.pass(f.store->statusIntervalMs());
        QTRY_COMPARE(badge(2)->text(), segmentStatusText(SegStatus::fromJson(seg(2))));
        QVERIFY(sameCards());
        QVERIFY(board.find<QAbstractButton>(QStringLiteral("board.seg.2.regen")));
        QVERIFY(!board.view->findChild<QWidget *>(QStringLiteral("board.seg.2.statusText")));
        for (const int i : {0, 1, 3})
            QCOMPARE(badge(i), badges.at(i));
        QVERIFY(regen);
        QCOMPARE(board.find<QAbstractButton>(QStringLiteral("board.seg.1.regen")), regen.data());
        QCOMPARE(QApplication::focusWidget(), regen.data());

        // The focused button's own segment is regenerated once elsewhere.
        f.backend.statuses[id] =
            detail(QStringLiteral("generating"), {seg(0), seg(1, QStringLiteral("succeeded"), 1), seg(2), seg(3, QStringLiteral("pending"))});
        f.pass(f.store->statusIntervalMs());
        QTRY_COMPARE(board.text(QStringLiteral("board.seg.1.regenCount")), QStringLiteral("已抽 1/5"));
        QVERIFY(sameCards());
        QCOMPARE(board.find<QAbstractButton>(QStringLiteral("board.seg.1.regen")), regen.data());
        QCOMPARE(QApplication::focusWidget(), regen.data());
        QCOMPARE(board.text(QStringLiteral("board.seg.0.regenCount")), QStringLiteral("已抽 0/5"));

        // A fifth segment comes: the cards are made again, in order.
        f.backend.statuses[id] = detail(QStringLiteral("generating"),
                                        {seg(0), seg(1), seg(2), seg(3, QStringLiteral("pending")), seg(4, QStringLiteral("pending"))});
        f.pass(f.store->statusIntervalMs());
        QTRY_VERIFY(board.find(QStringLiteral("board.seg.4")));
        QTRY_VERIFY(!cards.first());
        QCOMPARE(board.view->findChildren<BoardSegmentCard *>().size(), 5);
        for (int i = 0; i < 5; ++i) {
            auto *card = board.find<BoardSegmentCard>(QStringLiteral("board.seg.%1").arg(i));
            QVERIFY(card && card->isVisible());
            QCOMPARE(card->state().segment.segIndex, i);
            QCOMPARE(badge(i)->text(), segmentStatusText(card->state().segment));
        }
        QCOMPARE(board.text(QStringLiteral("board.seg.1.regenCount")), QStringLiteral("已抽 0/5"));
    }

    // A board destroyed while a poll that changes one of its tasks is half
    // read: the store reads on, publishes the change and nothing touches the
    // board that went.
    void destroyedWhileAPollIsHalfRead()
    {
        Fixture f;
        QJsonArray rows;
        for (int i = 0; i < 7; ++i)
            rows.append(row(QString::number(101 + i)));
        f.backend.rows[0] = rows;
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0)});
        f.store->setPageSize(3);
        auto board = std::make_unique<Board>(f);
        auto second = std::make_unique<Board>(f);
        QTRY_COMPARE(f.store->tasks().size(), 7);
        QTRY_VERIFY(f.store->detail());
        f.settle();
        rows.replace(5, row(QStringLiteral("106"), QStringLiteral("failed"), 4, 1));
        f.backend.rows[0] = rows;
        f.backend.holdTasks = true;
        const int reads = f.count(kTasks);
        f.api->clock.advance(f.store->listIntervalMs());
        QTRY_VERIFY(f.api->server.heldCount() >= 1);
        // The first page answers; the poll is half read when the board goes.
        f.backend.holdTasks = false;
        f.api->server.releaseHeld();
        f.backend.holdTasks = true;
        QTRY_VERIFY(f.count(kTasks) >= reads + 2);
        board.reset();
        f.backend.holdTasks = false;
        f.api->server.releaseHeld();
        f.settle();
        QTRY_COMPARE(f.store->tasks().at(5).status, QStringLiteral("failed"));
        QCOMPARE(second->list()->taskModel()->index(5).data(BoardTaskModel::RelaunchRole).toBool(), true);
        second.reset();
    }

    // ---- task list ----

    void taskRows()
    {
        Fixture f;
        f.backend.batches = QJsonArray{QJsonObject{{"id", 7}, {"name", "七月"}, {"task_count", 1}}};
        QJsonObject failed = withFields(row(QStringLiteral("102"), QStringLiteral("failed")),
                                        {{"refunded_tokens", 12345}, {"batch_name", "七月"}, {"nickname", "小王"}});
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("pending"), 0, 0), failed,
                                       row(QStringLiteral("103"), QStringLiteral("awaiting_composite"), 2, 2)};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("pending"));
        Board board(f);
        QTRY_COMPARE(f.store->tasks().size(), 3);
        QTRY_VERIFY(f.store->detail());
        QTRY_COMPARE(f.store->batches().size(), 1);

        QCOMPARE(board.row(0).data(IdentifierRole).toString(), QStringLiteral("board.task.0"));
        QCOMPARE(board.row(0).data(BoardTaskModel::StatusValueRole).toString(), QStringLiteral("排队中 · 已选"));
        QVERIFY(board.row(0).data(BoardTaskModel::DimmedRole).toBool());
        QCOMPARE(board.row(0).data(BoardTaskModel::PillColorsRole).toList().size(), 1); // total 0: one faint bar
        QCOMPARE(board.row(0).data(BoardTaskModel::BatchLabelRole).toString(), QStringLiteral("未分批"));
        QCOMPARE(board.row(1).data(BoardTaskModel::TitleRole).toString(), QStringLiteral("小王 · t102"));
        QCOMPARE(board.row(1).data(BoardTaskModel::StatusLineRole).toString(), QStringLiteral("整条失败 · 已退 12,345 词元"));
        QCOMPARE(board.row(1).data(BoardTaskModel::BatchLabelRole).toString(), QStringLiteral("七月"));
        QVERIFY(board.row(1).data(BoardTaskModel::RelaunchRole).toBool());
        QVERIFY(!board.row(1).data(BoardTaskModel::DimmedRole).toBool());
        QVERIFY(board.row(2).data(BoardTaskModel::ComposableRole).toBool());
        QVERIFY(!board.row(1).data(BoardTaskModel::ComposableRole).toBool());

        // Identifiers follow positions: after a reorder position 0 is another task.
        f.backend.rows[0] = QJsonArray{failed, row(QStringLiteral("101"), QStringLiteral("pending"), 0, 0)};
        await(f.store->refreshTasks());
        QCOMPARE(board.row(0).data(IdentifierRole).toString(), QStringLiteral("board.task.0"));
        QCOMPARE(board.row(0).data(BoardTaskModel::TaskIdRole).toString(), QStringLiteral("102"));

        // Inside a batch no batch label shows.
        await(f.store->pickBatch(7));
        f.backend.rows[7] = QJsonArray{failed};
        await(f.store->refreshTasks());
        QCOMPARE(board.row(0).data(BoardTaskModel::BatchLabelRole).toString(), QString());

        // A click on a card selects its task.
        board.showActive();
        f.backend.statuses[QStringLiteral("102")] = detail(QStringLiteral("failed"));
        const QRect card = BoardTaskDelegate::cardRect(board.list()->visualRect(board.row(0)));
        QVERIFY(card.isValid());
        QTest::mouseClick(board.list()->viewport(), Qt::LeftButton, {}, card.topLeft() + QPoint(20, 10));
        QTRY_COMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("102")));
    }

    // The task list is a stop of the Tab chain after the column's header,
    // its ring around the selected task's card; assistive technology reads
    // the selected row as selected and is told of the row the keyboard is
    // on. The arrows select the task above or below; "j" and "k" put the
    // keyboard on the list and say the task they reached, wherever the
    // focus was; the left and right arrows stay the segments'.
    void taskListFromTheKeyboard()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{withFields(row(QStringLiteral("101")), {{"nickname", "小王"}}),
                                       withFields(row(QStringLiteral("102")), {{"nickname", "小李"}}),
                                       withFields(row(QStringLiteral("103")), {{"nickname", "小张"}})};
        for (const QString id : {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")})
            f.backend.statuses[id] = detail(QStringLiteral("generating"), {seg(0), seg(1)}, {{"task_id", id}});
        Board board(f);
        board.showActive();
        QTRY_COMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("101")));
        QTRY_VERIFY(f.store->detail());
        BoardTaskListView *list = board.list();
        const auto title = [&board](int position) { return board.row(position).data(Qt::AccessibleTextRole).toString(); };
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(list);
        QVERIFY(read);
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("任务列表"));
        const auto selectedRows = [read] {
            QList<int> rows;
            for (int i = 0; i < read->childCount(); ++i) {
                if (read->child(i)->state().selected)
                    rows.append(i);
            }
            return rows;
        };
        QCOMPARE(selectedRows(), QList<int>{0});
        QCOMPARE(read->child(1)->text(QAccessible::Name), title(1));

        // Tab reaches the list after the picker's toggle, before the detail.
        QTRY_VERIFY(board.view->findChild<QWidget *>(QStringLiteral("board.seg.0.regen")));
        const QList<QWidget *> chain = tabChain(board.view.get());
        const qsizetype at = chain.indexOf(list);
        QVERIFY(at >= 0);
        QVERIFY(at > chain.indexOf(board.find(QStringLiteral("board.batch.picker"))));
        QVERIFY(at < chain.indexOf(board.find(QStringLiteral("board.seg.0.regen"))));

        AccessibilityWatch watch;
        KeyboardFocus::focusAsFromKeyboard(list);
        QTRY_VERIFY(list->hasFocus());
        // The ring lies around the keyboard's row's card.
        const auto ringAround = [list](int position) {
            const QRect card = BoardTaskDelegate::cardRect(list->visualRect(list->taskModel()->index(position)));
            for (const QWidget *ring : list->findChildren<QWidget *>(QStringLiteral("focus.ring"))) {
                if (ring->isVisible() && ring->geometry().contains(card))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(ringAround(0));
        QTRY_VERIFY(!watch.told(QAccessible::Focus, list).isEmpty());
        QCOMPARE(watch.told(QAccessible::Focus, list).constLast().name, title(0));

        // Down selects the next task; the keyboard and the telling follow.
        watch.clear();
        QTest::keyClick(list, Qt::Key_Down);
        QTRY_COMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("102")));
        QTRY_COMPARE(list->currentIndex().row(), 1);
        QCOMPARE(selectedRows(), QList<int>{1});
        QCOMPARE(watch.told(QAccessible::Focus, list).constLast().name, title(1));
        QCOMPARE(watch.told(QAccessible::SelectionAdd, list).constLast().name, title(1));
        QVERIFY(ringAround(1));
        // Left and right still move the segment focus.
        QTRY_VERIFY(f.store->detail() && f.store->detail()->taskId == QStringLiteral("102"));
        QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(f.store->focusSegIndex(), qint64(1));
        QVERIFY(list->hasFocus());

        // "j" from elsewhere: the keyboard goes onto the list, on the task.
        QTRY_VERIFY(board.view->findChild<QWidget *>(QStringLiteral("board.seg.0.regen")));
        KeyboardFocus::focusAsFromKeyboard(board.find(QStringLiteral("board.seg.0.regen")));
        QTRY_VERIFY(!list->hasFocus());
        watch.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_J);
        QCOMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("103")));
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().row(), 2);
        QCOMPARE(selectedRows(), QList<int>{2});
        QVERIFY(!watch.told(QAccessible::Focus, list).isEmpty());
        QCOMPARE(watch.told(QAccessible::Focus, list).constLast().name, title(2));
        // "k" on the list: told again.
        watch.clear();
        QTest::keyClick(list, Qt::Key_K);
        QCOMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("102")));
        QCOMPARE(watch.told(QAccessible::Focus, list).constLast().name, title(1));
        f.settle();
    }

    void relaunchJumpsToTheRerunTask()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101")), row(QStringLiteral("102"), QStringLiteral("failed"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"));
        f.backend.statuses[QStringLiteral("102")] =
            detail(QStringLiteral("failed"), {}, {{"rerun_task_id", 987}, {"script_text", "原文案"}});
        f.backend.statuses[QStringLiteral("987")] = detail(QStringLiteral("generating"));
        Board board(f);
        QTRY_COMPARE(f.store->tasks().size(), 2);
        board.showActive();
        const QRect capsule = board.list()->relaunchRectAt(1);
        QVERIFY(capsule.isValid());
        QVERIFY(!board.list()->relaunchRectAt(0).isValid());
        QTest::mouseClick(board.list()->viewport(), Qt::LeftButton, {}, capsule.center());
        QTRY_COMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("987")));
        QVERIFY(!board.view->confirm());
    }

    void relaunchAsksAndRerunSelectsTheNewTask()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("102"), QStringLiteral("failed"))};
        f.backend.statuses[QStringLiteral("102")] =
            detail(QStringLiteral("failed"), {seg(0, QStringLiteral("failed"))}, {{"script_text", QString(60, QChar(u'说'))}});
        f.backend.statuses[QStringLiteral("555")] = detail(QStringLiteral("pending"));
        f.backend.actions[kRerun] = [](const TestServer::RecordedRequest &) {
            return TestServer::envelope(QJsonObject{{"task_id", "555"}});
        };
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        board.view->relaunchRow(QStringLiteral("102"));
        QTRY_VERIFY(board.view->confirm());
        QCOMPARE(board.view->confirm()->id, QStringLiteral("rerun-102"));
        QCOMPARE(board.view->confirm()->title, QStringLiteral("用原参数重跑这条"));
        QCOMPARE(board.view->confirm()->okTitle, QStringLiteral("重跑这条"));
        QVERIFY(!board.view->confirm()->money);
        QCOMPARE(f.count(kRerun), 0);
        board.confirmOK();
        QTRY_COMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("555")));
        QCOMPARE(f.count(kRerun), 1);
        QVERIFY(board.relaunches.isEmpty());
    }

    void refusedRerunHandsTheCopyBack()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("102"), QStringLiteral("failed"))};
        f.backend.statuses[QStringLiteral("102")] =
            detail(QStringLiteral("failed"), {}, {{"script_text", "原来的文案"}, {"oral_text_id", 44}});
        f.backend.actions[kRerun] = [](const TestServer::RecordedRequest &) { return TestServer::Response::make(404); };
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        // From the failed card.
        board.click(QStringLiteral("board.failed.relaunch"));
        QCOMPARE(board.view->confirm()->id, QStringLiteral("rerun-102"));
        board.confirmOK();
        QTRY_COMPARE(board.relaunches.size(), 1);
        QCOMPARE(board.relaunches.first(), (RelaunchTarget{QStringLiteral("原来的文案"), 44}));
    }

    void boardGoneBeforeTheRerunAnswers()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("102"), QStringLiteral("failed"))};
        f.backend.statuses[QStringLiteral("102")] = detail(QStringLiteral("failed"), {}, {{"script_text", "文案"}});
        f.backend.actions[kRerun] = [](const TestServer::RecordedRequest &) {
            return held(TestServer::Response::make(404));
        };
        auto board = std::make_unique<Board>(f);
        QTRY_VERIFY(f.store->detail());
        board->view->confirmRerun(*f.store->detail());
        board->confirmOK();
        QTRY_COMPARE(f.api->server.heldCount(), 1);
        QList<RelaunchTarget> *relaunches = &board->relaunches;
        Q_UNUSED(relaunches);
        board->view.reset();
        // The store's action runs on; the gone board hears nothing.
        QVERIFY(f.store->busy());
        f.api->server.releaseHeld();
        QTRY_VERIFY(!f.store->busy());
        QVERIFY(board->relaunches.isEmpty());
        board.reset();
    }

    // ---- detail ----

    void emptyStatesAndHeader()
    {
        Fixture f;
        Board board(f);
        f.settle();
        QCOMPARE(board.text(QStringLiteral("board.title")), QStringLiteral("批次工作台"));
        QCOMPARE(board.text(QStringLiteral("board.detail.empty.title")), QStringLiteral("还没有任务"));
        QVERIFY(board.shown(QStringLiteral("board.empty")));
        QVERIFY(!board.shown(QStringLiteral("board.head.chip")) && !board.shown(QStringLiteral("board.cancel")));
        QVERIFY(board.shown(QStringLiteral("board.head.hint")));
        QVERIFY(board.view->detailPane()->footer()->isVisibleTo(board.view.get()));

        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"))}; // no status: the read fails
        await(f.store->refreshTasks());
        f.settle();
        QVERIFY(!f.store->detail());
        QCOMPARE(board.text(QStringLiteral("board.detail.empty.title")), QStringLiteral("左边选一条任务"));
        QVERIFY(!board.shown(QStringLiteral("board.empty")));
    }

    void bannerPrecedence()
    {
        Fixture f;
        Board board(f);
        f.store->setSyncError(QStringLiteral("网断了"));
        QVERIFY(board.shown(QStringLiteral("board.syncError")));
        QCOMPARE(board.text(QStringLiteral("board.syncError.text")), QStringLiteral("网断了 · 正在自动重试"));
        f.store->setActionError(QStringLiteral("重抽没成"));
        QVERIFY(board.shown(QStringLiteral("board.error")));
        QVERIFY(!board.shown(QStringLiteral("board.syncError")));
        board.click(QStringLiteral("board.error.dismiss"));
        QVERIFY(!f.store->actionError());
        QVERIFY(!board.shown(QStringLiteral("board.error")));
        QVERIFY(board.shown(QStringLiteral("board.syncError")));
        f.store->setNotice(QStringLiteral("已按原参数重新发起"));
        QVERIFY(board.shown(QStringLiteral("board.notice")));
    }

    // Each banner keeps its mark, ink and tint, and is read by its text.
    void bannersKeepTheirLook_data()
    {
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("sync") << QStringLiteral("board.syncError") << QStringLiteral("↻") << DSColor::inkTertiary()
                              << DSColor::field();
        QTest::newRow("error") << QStringLiteral("board.error") << QStringLiteral("⚠") << DSColor::danger()
                               << DSColor::dangerTint();
        QTest::newRow("notice") << QStringLiteral("board.notice") << QStringLiteral("✓") << DSColor::brandDeep()
                                << DSColor::brandTint();
    }
    void bannersKeepTheirLook()
    {
        QFETCH(QString, banner);
        QFETCH(QString, mark);
        QFETCH(QColor, ink);
        QFETCH(QColor, tint);
        Fixture f;
        Board board(f);
        if (banner == QStringLiteral("board.syncError"))
            f.store->setSyncError(QStringLiteral("网断了"));
        else if (banner == QStringLiteral("board.error"))
            f.store->setActionError(QStringLiteral("重抽没成"));
        else
            f.store->setNotice(QStringLiteral("已按原参数重新发起"));
        QVERIFY(board.shown(banner));
        auto *band = board.find<NoticeBand>(banner);
        QVERIFY(band);
        QCOMPARE(band->mark()->text(), mark);
        QCOMPARE(band->mark()->palette().color(QPalette::WindowText), ink);
        QCOMPARE(band->textLabel()->palette().color(QPalette::WindowText), ink);
        QCOMPARE(band->fill(), tint);
        QVERIFY(!band->text().isEmpty());
        QCOMPARE(band->accessibleDescription(), band->text());
        QCOMPARE(board.text(banner + QStringLiteral(".text")), band->text());
    }

    void busyDisablesRetryRefreshAndCancel()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("pending"))};
        f.backend.statuses[QStringLiteral("101")] =
            detail(QStringLiteral("awaiting_composite"), {seg(0)}, {{"cancellable", true}});
        f.backend.actions[kDiscard] = [](const TestServer::RecordedRequest &) {
            return held(TestServer::envelope(QJsonObject()));
        };
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        QVERIFY(board.shown(QStringLiteral("board.cancel")));
        f.store->setActionError(QStringLiteral("上次没成"));
        spawn(f.store->setSegmentDiscarded(0, true), "test.discard");
        QTRY_VERIFY(f.store->busy());
        QVERIFY(!board.find(QStringLiteral("board.error.retry"))->isEnabled());
        QVERIFY(!board.find(QStringLiteral("board.composing.refresh"))->isEnabled());
        QVERIFY(!board.find(QStringLiteral("board.cancel"))->isEnabled());
        QVERIFY(board.find(QStringLiteral("board.error.dismiss"))->isEnabled());
        QVERIFY(!board.find(QStringLiteral("board.seg.0.regen"))->isEnabled());
        QTRY_COMPARE(f.api->server.heldCount(), 1);
        f.api->server.releaseHeld();
        QTRY_VERIFY(!f.store->busy());
        QVERIFY(board.find(QStringLiteral("board.error.retry"))->isEnabled());
    }

    void stallAndCompositeFailureBanners()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("composing"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("composing"), {seg(0)});
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        QVERIFY(!board.shown(QStringLiteral("board.composingStall")));
        f.api->clock.advance(qint64(VideoBoardStore::kStallSeconds + 1) * 1000);
        await(f.store->loadStatus(QStringLiteral("101")));
        QTRY_VERIFY(board.shown(QStringLiteral("board.composingStall")));
        const int reads = f.count(kStatus);
        const int lists = f.count(kTasks);
        board.click(QStringLiteral("board.composing.refresh"));
        QTRY_COMPARE(f.count(kTasks), lists + 1);
        QVERIFY(f.count(kStatus) > reads);

        // A composite that did not go through.
        f.backend.statuses[QStringLiteral("101")] =
            detail(QStringLiteral("awaiting_composite"), {seg(0)}, {{"error_msg", "ffmpeg exit 1"}});
        await(f.store->loadStatus(QStringLiteral("101")));
        QVERIFY(board.shown(QStringLiteral("board.compositeFailed")));
        QCOMPARE(board.text(QStringLiteral("board.compositeFailed.text")),
                 QStringLiteral("上次合成没成(平台原因)· 段都还在,可以再点一次合成"));
        f.backend.statuses[QStringLiteral("101")] =
            detail(QStringLiteral("awaiting_composite"), {seg(0)}, {{"error_msg", "   "}});
        await(f.store->loadStatus(QStringLiteral("101")));
        QVERIFY(!board.shown(QStringLiteral("board.compositeFailed")));
        QCOMPARE(board.text(QStringLiteral("board.headline")), QStringLiteral("都好了 · 可以合成"));
    }

    void cancelConfirm()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("pending"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("pending"), {}, {{"cancellable", true}});
        Board board(f);
        QTRY_VERIFY(board.shown(QStringLiteral("board.cancel")));
        board.click(QStringLiteral("board.cancel"));
        QVERIFY(board.view->confirm());
        QCOMPARE(board.view->confirm()->id, QStringLiteral("cancel"));
        QCOMPARE(board.view->confirm()->okTitle, QStringLiteral("取消任务"));
        QVERIFY(board.view->confirm()->danger);
        QVERIFY(!board.view->confirm()->money);
        QCOMPARE(f.count(kCancel), 0);
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("cancelled"));
        board.confirmOK();
        QTRY_COMPARE(f.count(kCancel), 1);
        QTRY_VERIFY(board.shown(QStringLiteral("board.cancelled")));
        QCOMPARE(board.text(QStringLiteral("board.headline")), QStringLiteral("已取消 · 词元已全额退回"));
        QVERIFY(!board.shown(QStringLiteral("board.cancel")));
    }

    // A task row shows its account's picture once it has arrived; a failed
    // picture leaves the initial on its gradient.
    void taskRowsPaintAccountPictures()
    {
        static int run = 0;
        ++run; // the picture cache outlives the test: fresh addresses each run
        const QString served = QStringLiteral("/pic/%1/a.png").arg(run);
        const QByteArray png = ImageSamples::solidPNG(QColor(255, 0, 0));
        Fixture f;
        f.backend.actions.insert(served, [png](const TestServer::RecordedRequest &) {
            return TestServer::Response::make(200, png, "image/png");
        });
        f.backend.rows[0] = QJsonArray{
            withFields(row(QStringLiteral("101")), {{"nickname", "小王"}, {"avatar", f.api->server.url(served).toString()}}),
            withFields(row(QStringLiteral("102")),
                       {{"nickname", "小李"}, {"avatar", f.api->server.url(QStringLiteral("/pic/none.png")).toString()}}),
        };
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"));
        Board board(f);
        board.showActive();
        QTRY_COMPARE(f.store->tasks().size(), 2);
        const auto edge = [&](int position) {
            // A few points inside the circle's left edge, clear of the initial.
            const QRect rect = board.list()->visualRect(board.row(position));
            const QImage shot = board.list()->viewport()->grab().toImage();
            return shot.pixelColor(QPoint(rect.left() + 10 + 12 + 3, rect.top() + 3 + 10 + 9));
        };
        QTRY_COMPARE(edge(0), QColor(255, 0, 0));
        QTRY_COMPARE(f.count(QStringLiteral("/pic/none.png")), 1);
        f.settle();
        const QColor fallback = edge(1);
        QVERIFY(fallback != QColor(255, 0, 0));
        QVERIFY(fallback != DSColor::white());
    }

    // ---- segments ----

    // A finished segment's preview shows its video's cover (the snapshot
    // thumbnail over the cover gradient), greyed when discarded; the other
    // states draw no cover.
    void finishedSegmentsShowTheirCover()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 3, 2)};
        const QJsonArray segments{
            segWith(0, QStringLiteral("succeeded"), {{"output_url", "https://m.example/0.mp4"}}),
            segWith(1, QStringLiteral("succeeded"), {{"discarded", true}, {"output_url", "https://m.example/1.mp4"}}),
            segWith(2, QStringLiteral("failed"), {}),
        };
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("awaiting_composite"), segments);
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        board.showActive();
        const auto cover = [&](int position) {
            return board.find(QStringLiteral("board.seg.%1.preview").arg(position))->findChild<VideoCoverThumb *>();
        };
        QVERIFY(cover(0));
        QCOMPARE(cover(0)->videoURL(), QStringLiteral("https://m.example/0.mp4"));
        QCOMPARE(cover(0)->geometry(), QRect(0, 0, BoardSegmentCard::kThumbWidth, BoardSegmentCard::kThumbHeight));
        QVERIFY(!cover(0)->mask().contains(QPoint(0, 0))); // the rounded corner is cut
        QVERIFY(cover(0)->mask().contains(QPoint(36, 52)));
        QVERIFY(!cover(0)->graphicsEffect());
        QVERIFY(cover(1));
        QVERIFY(cover(1)->graphicsEffect());
        QVERIFY(!cover(2));
        // Drawn: the kept cover in colour, the discarded one in grey.
        const auto isGrey = [](const QColor &c) {
            return std::abs(c.red() - c.green()) <= 2 && std::abs(c.green() - c.blue()) <= 2;
        };
        const QImage kept = board.find(QStringLiteral("board.seg.0.preview"))->grab().toImage();
        const QImage dropped = board.find(QStringLiteral("board.seg.1.preview"))->grab().toImage();
        const QPoint inside(kept.width() / 2, kept.height() / 8);
        QVERIFY(isGrey(dropped.pixelColor(inside)));
        QVERIFY(!isGrey(kept.pixelColor(inside)));
    }

    void segmentButtonsAnswerReturnAndSpace_data()
    {
        addPressKeyRows({QStringLiteral("board.seg.0.preview"), QStringLiteral("board.seg.0.regen")});
    }

    // A segment's preview and its 重抽这段 are pressed by Return, Enter and
    // Space alike: the preview opens the player, 重抽这段 its confirm.
    void segmentButtonsAnswerReturnAndSpace()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 5, 3)};
        f.backend.statuses[QStringLiteral("101")] = detail(
            QStringLiteral("awaiting_composite"),
            {segWith(4, QStringLiteral("succeeded"), {{"regen_count", 2}, {"output_url", "https://m.example/4.mp4"}})});
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        board.showActive();
        auto *button = board.find<QAbstractButton>(name);
        QVERIFY(button && button->isEnabled());
        QCOMPARE(clicksFromKey(button, key, modifiers), 1);
        if (name.endsWith(QLatin1String(".preview"))) {
            QCOMPARE(board.played.size(), 1);
            QVERIFY(board.view->playerSheet());
            board.view->playerSheet()->reject();
        } else {
            QVERIFY(board.view->confirm());
            QCOMPARE(board.view->confirm()->id, QStringLiteral("regen-4"));
            board.view->confirmLayer()->dismissConfirm();
        }
    }

    void segmentCards()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 5, 3)};
        const QJsonArray segments{
            segWith(7, QStringLiteral("succeeded"), {{"regen_count", 5}, {"output_url", "https://m.example/7.mp4"}}),
            segWith(4, QStringLiteral("succeeded"),
                    {{"regen_count", 2}, {"duration_sec", 7}, {"output_url", "https://m.example/4.mp4"}}),
            segWith(9, QStringLiteral("failed"), {{"discarded", true}}),
            segWith(11, QStringLiteral("succeeded"), {{"duration_sec", 20}, {"output_url", "ftp-less"}}),
            segWith(12, QStringLiteral("pending"), {{"duration_sec", 0}}),
        };
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("awaiting_composite"), segments);
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        board.showActive();

        // By position: segIndex 4 is first.
        auto badge = [&](int position) {
            return board.find<Chip>(QStringLiteral("board.seg.%1.badge").arg(position))->text();
        };
        QCOMPARE(badge(0), QStringLiteral("已完成"));
        QCOMPARE(badge(1), QStringLiteral("已到重抽上限 5/5"));
        QCOMPARE(badge(2), QStringLiteral("已舍弃 · 不进成片"));
        QCOMPARE(badge(4), QStringLiteral("排队中"));
        QCOMPARE(board.text(QStringLiteral("board.seg.0.seconds")), QStringLiteral("7 秒"));
        QVERIFY(!board.find(QStringLiteral("board.seg.4")) || !board.view->findChild<QWidget *>("board.seg.4.seconds"));
        QCOMPARE(board.text(QStringLiteral("board.seg.0.regenCount")), QStringLiteral("已抽 2/5"));
        QCOMPARE(board.text(QStringLiteral("board.seg.4.statusText")), QStringLiteral("前面的段跑完自动开始,不需要操作。"));
        // Every card's actions say the same: each is read with its segment.
        const auto readAs = [&board](const QString &id) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(board.find<QAbstractButton>(id));
            return read ? read->text(QAccessible::Name) : QString();
        };
        QCOMPARE(readAs(QStringLiteral("board.seg.0.regen")), QStringLiteral("重抽这段 70 词元 · 第 1 段"));
        QCOMPARE(readAs(QStringLiteral("board.seg.3.regen")), QStringLiteral("重抽这段 150 词元 · 第 4 段"));
        QCOMPARE(readAs(QStringLiteral("board.seg.1.discard")), QStringLiteral("舍弃这段 · 第 2 段"));
        QCOMPARE(readAs(QStringLiteral("board.seg.2.keep")), QStringLiteral("恢复这段 · 第 3 段"));
        QVERIFY(!board.view->findChild<QWidget *>(QStringLiteral("board.seg.1.regen")));
        QCOMPARE(board.text(QStringLiteral("board.seg.1.capNotice")), QStringLiteral("已到重抽上限 5/5"));

        // Preview: off without an http(s) address.
        QVERIFY(board.find(QStringLiteral("board.seg.0.preview"))->isEnabled());
        QVERIFY(!board.find(QStringLiteral("board.seg.3.preview"))->isEnabled());
        board.click(QStringLiteral("board.seg.0.preview"));
        QCOMPARE(board.played.size(), 1);
        QCOMPARE(f.store->focusSegIndex(), qint64(4));
        QVERIFY(board.view->playerSheet());
        board.view->playerSheet()->reject();
        QVERIFY(!board.view->playing());

        // Regenerate: confirm id by segIndex, title by position.
        board.click(QStringLiteral("board.seg.0.regen"));
        QCOMPARE(board.view->confirm()->id, QStringLiteral("regen-4"));
        QCOMPARE(board.view->confirm()->title, QStringLiteral("重抽第 1 段"));
        QCOMPARE(board.view->confirm()->body,
                 QStringLiteral("重抽这段将扣 70 词元,扣了不退。确定重抽?(这段已抽 2/5;重抽的词元跟任务费分开记账,已扣不退)"));
        QVERIFY(!board.view->confirm()->money);
        board.view->confirmLayer()->dismissConfirm();

        // The capped one can only be discarded, behind a confirm.
        QTest::keyClick(board.view.get(), Qt::Key_Right);
        QCOMPARE(f.store->focusSegIndex(), qint64(7));
        QTest::keyClick(board.view.get(), Qt::Key_R);
        QVERIFY(!board.view->confirm());
        board.click(QStringLiteral("board.seg.1.discard"));
        QCOMPARE(board.view->confirm()->id, QStringLiteral("discard-7"));
        QCOMPARE(board.view->confirm()->title, QStringLiteral("舍弃第 2 段"));
        QVERIFY(board.view->confirm()->danger);
        QCOMPARE(f.count(kDiscard), 0);
        board.confirmOK();
        QTRY_COMPARE(f.count(kDiscard), 1);
        QJsonObject body = f.api->server.requestsTo(kDiscard).last().jsonBody().toObject();
        QCOMPARE(body.value("seg_index").toInteger(), 7);
        QCOMPARE(body.value("discarded").toBool(), true);
        QTRY_VERIFY(!f.store->busy());

        // Restore: at once, no confirm.
        board.click(QStringLiteral("board.seg.2.keep"));
        QVERIFY(!board.view->confirm());
        QTRY_COMPARE(f.count(kDiscard), 2);
        body = f.api->server.requestsTo(kDiscard).last().jsonBody().toObject();
        QCOMPARE(body.value("seg_index").toInteger(), 9);
        QCOMPARE(body.value("discarded").toBool(), false);
        QTRY_VERIFY(!f.store->busy());

        // A click on a card moves the focus.
        // (Clicked once the rebuilt cards are laid out.)
        QTRY_VERIFY([&] {
            QWidget *card = board.find(QStringLiteral("board.seg.4"));
            if (card->width() > 200)
                QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(200, 5));
            return f.store->focusSegIndex() == 12;
        }());
    }

    void regenerateOffWhileComposing()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"), QStringLiteral("composing"))};
        f.backend.statuses[QStringLiteral("101")] =
            detail(QStringLiteral("composing"), {segWith(0, QStringLiteral("succeeded"), {{"duration_sec", 3}})});
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        auto *regen = board.find<QAbstractButton>(QStringLiteral("board.seg.0.regen"));
        QVERIFY(!regen->isEnabled());
        QCOMPARE(regen->accessibleName(), QStringLiteral("重抽这段 50 词元 · 第 1 段"));

        // The count sits beside the button when the card is wide enough, under it otherwise.
        auto *count = board.find(QStringLiteral("board.seg.0.regenCount"));
        board.view->resize(1400, 760);
        board.view->show();
        QTRY_VERIFY(count->y() < regen->geometry().bottom() && count->x() > regen->geometry().right());
        board.view->resize(640, 760);
        QTRY_VERIFY(count->y() > regen->geometry().bottom());
    }

    // A long batch name is one line cut with "…" inside the card; the status
    // keeps its room and takes at most two lines.
    void longBatchNameStaysOnItsCard()
    {
        Fixture f;
        const QString batch = QStringLiteral("7·29 林晓的美食日记·每天一家街边小店的探店复刻批次 A 组");
        f.backend.batches = QJsonArray{QJsonObject{{"id", 7}, {"name", batch}, {"task_count", 1}}};
        f.backend.rows[0] = QJsonArray{withFields(row(QStringLiteral("101"), QStringLiteral("failed"), 6, 6),
                                                  {{"batch_name", batch}, {"batch_id", 7}})};
        Board board(f);
        board.view->resize(1100, 720);
        board.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(board.view.get()));
        QTRY_COMPARE(f.store->tasks().size(), 1);
        QTRY_VERIFY(!f.store->batches().isEmpty());

        // The list paints rows from the turn after they came: grabbed until it has.
        QList<PaintedText::Drawn> drawn;
        QTRY_VERIFY2(ViewWaits::paints(board.view.get(), batch, drawn), "the batch label is painted");
        const auto label = ViewWaits::findDrawn(drawn, batch);
        QCOMPARE(label->shownLines.size(), 1);
        QVERIFY(label->shownLines.constFirst().endsWith(QChar(0x2026)));
        QVERIFY(label->card.contains(label->box));
        for (const PaintedText::Drawn &text : std::as_const(drawn)) {
            QVERIFY2(text.shownLines.size() <= 2, qPrintable(text.text));
            for (const PaintedText::Drawn &other : std::as_const(drawn)) {
                if (&other != &text && other.device == text.device) {
                    const QRectF common = text.box.intersected(other.box);
                    QVERIFY2(common.width() <= 0.5 || common.height() <= 0.5,
                             qPrintable(text.text + QStringLiteral(" / ") + other.text));
                }
            }
        }
        const QList<LayoutProblem> problems = checkLayout(board.view.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // The batch column's title cuts a long name with "…".
    void longBatchNameInTheColumnTitle()
    {
        Fixture f;
        const QString batch = QStringLiteral("林晓的美食日记·每天一家街边小店的探店复刻 等2个号");
        f.backend.batches = QJsonArray{QJsonObject{{"id", 7}, {"name", batch}, {"task_count", 1}}};
        f.backend.rows[7] = QJsonArray{row(QStringLiteral("101"))};
        Board board(f);
        board.view->resize(1100, 720);
        board.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(board.view.get()));
        QTRY_VERIFY(!f.store->batches().isEmpty());
        await(f.store->pickBatch(7));
        auto *title = board.find<ElidedLabel>(QStringLiteral("board.batch.title"));
        QCOMPARE(title->fullText(), QStringLiteral("批次 · ") + batch);
        QTRY_VERIFY(title->text().endsWith(QChar(0x2026)));
        QVERIFY(board.shown(QStringLiteral("board.batch.picker")));
        // The batch's rows are painted from the turn after they came: the
        // check looks at them once they are.
        QTRY_VERIFY(ViewWaits::paintsTextOn(board.view.get(), board.list()->viewport()));
        const QList<LayoutProblem> problems = checkLayout(board.view.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // ---- failed card and ledger ----

    void failedCardAndLedger()
    {
        Fixture f;
        QJsonObject failedRow = withFields(row(QStringLiteral("102"), QStringLiteral("failed")), {{"nickname", "小王"}});
        f.backend.rows[0] = QJsonArray{failedRow};
        f.backend.statuses[QStringLiteral("102")] = detail(
            QStringLiteral("failed"),
            {segWith(0, QStringLiteral("succeeded"), {{"regen_count", 2}}),
             segWith(1, QStringLiteral("failed"), {{"retry_count", 3}}),
             segWith(2, QStringLiteral("failed"), {{"retry_count", 3}})},
            {{"script_text", "   "}, {"cost_pre_charged", 300}, {"cost_regenerate_total", 140}, {"cost_settled", 280}});
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        QVERIFY(board.shown(QStringLiteral("board.failed")));
        QCOMPARE(board.text(QStringLiteral("board.failed.title")), QStringLiteral("这条没成功 · 小王「t102」"));
        QCOMPARE(board.text(QStringLiteral("board.failed.body")),
                 QStringLiteral("第 2 段免费重试 3 次仍未生成。整条任务已停止,预扣的词元正在退回,不需要你做任何事。"));
        QCOMPARE(board.text(QStringLiteral("board.ledger.text")),
                 QStringLiteral("这条账本:预扣 300 词元 · 已重抽 2 次 +140 词元 · 实扣 280 词元(已按实际秒数结算,多退少补)"));
        // A blank script cannot be rerun.
        auto *relaunch = board.find<QAbstractButton>(QStringLiteral("board.failed.relaunch"));
        QVERIFY(!relaunch->isEnabled());
        QCOMPARE(relaunch->accessibleDescription(), QStringLiteral("这条没有留存文案,无法重新发起"));

        // The bill over a new payment service each time.
        board.click(QStringLiteral("board.failed.bill"));
        QVERIFY(board.view->billStore());
        QVERIFY(board.view->billSheet());
        QCOMPARE(board.view->billStore()->pageSize(), 50);
        QCOMPARE(board.payServices, 1);
        QTRY_VERIFY(!board.view->billStore()->items().isEmpty() || board.view->billStore()->errorMsg());
        QVERIFY(!board.view->billStore()->errorMsg());
        board.view->billSheet()->reject();
        QVERIFY(!board.view->billStore());
        QVERIFY(!board.view->billSheet());
        QVERIFY(!board.view->blocked());

        // Rerun already: see the new task.
        f.backend.statuses[QStringLiteral("102")] =
            detail(QStringLiteral("failed"), {}, {{"script_text", "有文案"}, {"rerun_task_id", 987}, {"cost_pre_charged", 150}});
        f.backend.statuses[QStringLiteral("987")] = detail(QStringLiteral("pending"));
        await(f.store->loadStatus(QStringLiteral("102")));
        QCOMPARE(board.text(QStringLiteral("board.ledger.text")), QStringLiteral("这条账本:预扣 150 词元 · 合成时按实际秒数结算,多退少补"));
        auto *seeNew = board.find<QAbstractButton>(QStringLiteral("board.failed.seenew"));
        QCOMPARE(seeNew->accessibleDescription(), QStringLiteral("这条已重新发起,新任务 987"));
        seeNew->click();
        QTRY_COMPARE(f.store->selectedTaskId(), std::optional<QString>(QStringLiteral("987")));
        QVERIFY(!board.shown(QStringLiteral("board.failed")));
    }

    // "r" then Return on the board spends nothing: the regenerate confirm
    // opens on "再想想", with the ring that says Return presses it.
    void regenerateKeyThenReturnSpendsNothing()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0), seg(1)});
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        board.showActive();
        QTRY_VERIFY(board.view->shortcuts()->keysActive());
        QTest::keyClick(board.view.get(), Qt::Key_R);
        QVERIFY(board.view->confirm());
        QCOMPARE(board.view->confirm()->title, QStringLiteral("重抽第 1 段"));
        QTRY_COMPARE(QApplication::focusWidget(), board.find(QStringLiteral("board.confirm.cancel")));
        QVERIFY(KeyboardFocus::ringOn(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!board.view->confirm());
        f.settle();
        QCOMPARE(f.count(kRegenerate), 0);
        QCOMPARE(f.balance->spendRevision(), 0);
    }

    // A rerun whose answer is lost, on the board: the failed card's button
    // waits while the task is read for it; past the window the banner says it
    // could not be checked and where to look, and the button asks first with
    // a warned confirm naming the task; evidence closes that confirm. The copy
    // is never handed back to the launch tab meanwhile.
    void lostRerunOnTheBoard()
    {
        Fixture f;
        QJsonObject failedRow = withFields(row(QStringLiteral("102"), QStringLiteral("failed")), {{"nickname", "小王"}});
        f.backend.rows[0] = QJsonArray{failedRow};
        f.backend.statuses[QStringLiteral("102")] =
            detail(QStringLiteral("failed"), {seg(0, QStringLiteral("failed"))},
                   {{"script_text", QString(60, QChar(u'说'))}, {"oral_text_id", 44}});
        f.backend.actions[kRerun] = [](const TestServer::RecordedRequest &) { return TestServer::Response::make(504); };
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        board.click(QStringLiteral("board.failed.relaunch"));
        QCOMPARE(board.view->confirm()->id, QStringLiteral("rerun-102"));
        QVERIFY(board.view->confirm()->spends);
        board.confirmOK();
        QTRY_VERIFY(board.shown(QStringLiteral("board.unsettled")));
        QTRY_VERIFY(!f.store->busy());
        auto *banner = board.find<NoticeBand>(QStringLiteral("board.unsettled"));
        QCOMPARE(banner->accessibleName(), QStringLiteral("这条的重跑没收到回答 · 正在确认是否已经发起,确认前先不能再点"));
        QVERIFY(!board.shown(QStringLiteral("board.error")));
        auto *relaunch = board.find<QAbstractButton>(QStringLiteral("board.failed.relaunch"));
        QVERIFY(!relaunch->isEnabled());
        QCOMPARE(relaunch->accessibleName(), QStringLiteral("正在确认重跑…"));

        f.pass(VideoBoardStore::kSettleWindowMs);
        QCOMPARE(banner->accessibleName(),
                 QStringLiteral("没能确认这条的重跑是否已经发起 · 请在左边任务列表里找找这条的新任务,这边也还在接着确认"));
        board.click(QStringLiteral("board.failed.relaunch"));
        verifyRerunAgainAsked(board);
        QVERIFY(board.view->blocked());
        // Refused by the back-end while the first may run: nothing goes back
        // to the launch tab.
        f.backend.actions[kRerun] = [](const TestServer::RecordedRequest &) { return TestServer::Response::make(404); };
        board.click(QStringLiteral("board.again.ok"));
        QVERIFY(!board.shown(QStringLiteral("board.againLayer")));
        QTRY_COMPARE(f.count(kRerun), 2);
        QTRY_VERIFY(!f.store->busy());
        f.settle();
        QVERIFY(board.relaunches.isEmpty());
        QVERIFY(board.shown(QStringLiteral("board.unsettled")));

        // Asked again; the rerun turns up meanwhile: the offer is withdrawn.
        board.click(QStringLiteral("board.failed.relaunch"));
        QVERIFY(board.shown(QStringLiteral("board.againLayer")));
        f.backend.statuses[QStringLiteral("102")] =
            detail(QStringLiteral("failed"), {seg(0, QStringLiteral("failed"))},
                   {{"script_text", QString(60, QChar(u'说'))}, {"rerun_task_id", 303}});
        f.pass(30000);
        QVERIFY(!board.shown(QStringLiteral("board.againLayer")));
        QVERIFY(!board.view->blocked());
        QVERIFY(!board.shown(QStringLiteral("board.unsettled")));
        QVERIFY(board.shown(QStringLiteral("board.failed.seenew")));
        QCOMPARE(f.count(kRerun), 2);
        QVERIFY(board.relaunches.isEmpty());
    }

    // A regeneration whose answer is lost, on the board: the segment's button
    // and "r" wait; past the window they ask first; the board keeps its
    // layout at every size while it says so.
    void lostRegenerationOnTheBoard()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{withFields(row(QStringLiteral("101")), {{"nickname", "小王"}})};
        f.backend.statuses[QStringLiteral("101")] =
            detail(QStringLiteral("generating"), {segWith(4, QStringLiteral("succeeded"), {{"regen_count", 1}}), seg(5)});
        f.backend.actions[kRegenerate] = [](const TestServer::RecordedRequest &) { return TestServer::Response::drop(); };
        Board board(f);
        QTRY_VERIFY(f.store->detail());
        board.showActive();
        board.click(QStringLiteral("board.seg.0.regen"));
        board.confirmOK();
        QTRY_COMPARE(f.count(kRegenerate), 1);
        QTRY_VERIFY(board.shown(QStringLiteral("board.unsettled")));
        QTRY_VERIFY(!f.store->busy());
        QCOMPARE(board.find<NoticeBand>(QStringLiteral("board.unsettled"))->accessibleName(),
                 QStringLiteral("第 1 段的重抽没收到回答 · 正在确认是否已经发起,确认前先不能再点"));
        QVERIFY(!board.find(QStringLiteral("board.seg.0.regen"))->isEnabled());
        QVERIFY(board.find(QStringLiteral("board.seg.1.regen"))->isEnabled());
        QTRY_VERIFY(board.view->shortcuts()->keysActive());
        QTest::keyClick(board.view.get(), Qt::Key_R);
        QVERIFY(!board.view->confirm());
        for (const QSize size : {QSize(1080, 720), QSize(1920, 1080)}) {
            board.view->resize(size);
            board.view->show();
            QVERIFY(QTest::qWaitForWindowExposed(board.view.get()));
            const QList<LayoutProblem> problems = checkLayout(board.view.get());
            QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
        }

        f.pass(VideoBoardStore::kSettleWindowMs);
        QVERIFY(board.find(QStringLiteral("board.seg.0.regen"))->isEnabled());
        QCOMPARE(board.find<NoticeBand>(QStringLiteral("board.unsettled"))->accessibleName(),
                 QStringLiteral("没能确认第 1 段的重抽是否已经发起 · 请看看这段的「已抽」次数和这条的账本,这边也还在接着确认"));
        board.view->activateWindow();
        board.view->setFocus();
        QTRY_VERIFY(board.view->shortcuts()->keysActive());
        QTest::keyClick(board.view.get(), Qt::Key_R);
        QVERIFY(!board.view->confirm());
        QVERIFY(board.shown(QStringLiteral("board.againLayer")));
        QCOMPARE(board.find<QLabel>(QStringLiteral("board.again.title"))->text(), QStringLiteral("再抽一次第 1 段?"));
        QVERIFY(board.find<QLabel>(QStringLiteral("board.again.body"))->text().startsWith(QStringLiteral("「t101」(小王)第 1 段的重抽上次没收到回答")));
        QTRY_COMPARE(QApplication::focusWidget(), board.find(QStringLiteral("board.again.cancel")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!board.shown(QStringLiteral("board.againLayer")));
        QCOMPARE(f.count(kRegenerate), 1);
        const QList<LayoutProblem> problems = checkLayout(board.view.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));

        // Confirmed on purpose: sent once more.
        board.click(QStringLiteral("board.seg.0.regen"));
        f.backend.actions.remove(kRegenerate);
        board.click(QStringLiteral("board.again.ok"));
        QTRY_COMPARE(f.count(kRegenerate), 2);
        QTRY_VERIFY(!f.store->busy());
        QVERIFY(!board.shown(QStringLiteral("board.unsettled")));
        QCOMPARE(f.balance->spendRevision(), 1);
    }

    // Once the reads for a lost answer end (after half an hour), the banner
    // no longer says that checking goes on: it says that it stopped and
    // where to look, and sending again still asks first.
    void bannerSaysWhenCheckingStopped()
    {
        Fixture f;
        serveFailedTaskWithLostRerun(f);
        // The hour and a half below without a list read every 5 s.
        f.store->setListIntervalMs(10 * 60 * 1000);
        Board board(f);
        loseRerun(f, board);
        f.pass(VideoBoardStore::kSettleWindowMs);
        auto *banner = board.find<NoticeBand>(QStringLiteral("board.unsettled"));
        QVERIFY(banner->accessibleName().endsWith(QStringLiteral("这边也还在接着确认")));
        f.pass(30 * 60 * 1000);
        QCOMPARE(banner->accessibleName(),
                 QStringLiteral("没能确认这条的重跑是否已经发起,这边已不再确认 · 请在左边任务列表里找找这条的新任务"));
        const int reads = f.count(kStatus);
        f.pass(60 * 60 * 1000);
        QCOMPARE(f.count(kStatus), reads);
        QVERIFY(board.find(QStringLiteral("board.failed.relaunch"))->isEnabled());
        board.click(QStringLiteral("board.failed.relaunch"));
        QVERIFY(!board.view->confirm());
        QTRY_VERIFY(board.shown(QStringLiteral("board.againLayer")));
        QCOMPARE(f.count(kRerun), 1);
    }

    // A rerun lost in one signed-in period, on the board of the next: its
    // button waits while it is checked, then asks through the one shared
    // confirmation of sending again (naming the task and its account,
    // warning of a second charge, the focus on 再想想), never the ordinary
    // confirm; evidence withdraws it and the focus goes to the batch
    // picker's toggle, which charges nothing.
    void sendingAgainAsksThroughTheSharedConfirmation()
    {
        Fixture f;
        serveFailedTaskWithLostRerun(f);
        Board board(f);
        loseRerun(f, board);

        // Signed out and in: a new store and board.
        board.view.reset();
        f.newStore();
        board.store = f.store.get();
        board.make();
        board.showActive();
        QTRY_VERIFY(f.store->detail());
        QTRY_VERIFY(board.shown(QStringLiteral("board.unsettled")));
        QVERIFY(!board.find(QStringLiteral("board.failed.relaunch"))->isEnabled());
        f.pass(VideoBoardStore::kSettleWindowMs);
        board.click(QStringLiteral("board.failed.relaunch"));
        verifyRerunAgainAsked(board);
        QTRY_COMPARE(QApplication::focusWidget(), board.find(QStringLiteral("board.again.cancel")));

        f.backend.statuses[QStringLiteral("102")] =
            detail(QStringLiteral("failed"), {seg(0, QStringLiteral("failed"))},
                   {{"script_text", QString(60, QChar(u'说'))}, {"rerun_task_id", 303}});
        f.pass(30000);
        QVERIFY(!board.shown(QStringLiteral("board.againLayer")));
        QVERIFY(!board.shown(QStringLiteral("board.unsettled")));
        QCOMPARE(QApplication::focusWidget(), board.find(QStringLiteral("board.batch.picker")));
        QCOMPARE(f.count(kRerun), 1);
    }

    // The board gone while its store checks a lost answer (the read in
    // flight): the store goes on, nothing of the board is touched.
    void boardGoneWhileCheckingALostAnswer()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("102"), QStringLiteral("failed"))};
        f.backend.statuses[QStringLiteral("102")] = detail(QStringLiteral("failed"), {}, {{"script_text", "文案"}});
        f.backend.actions[kRerun] = [](const TestServer::RecordedRequest &) { return TestServer::Response::make(504); };
        auto board = std::make_unique<Board>(f);
        QTRY_VERIFY(f.store->detail());
        board->view->confirmRerun(*f.store->detail());
        board->confirmOK();
        QTRY_VERIFY(f.store->unsettledSend(UnsettledSend::Kind::Rerun, QStringLiteral("102")));
        QTRY_VERIFY(!f.store->busy());
        f.settle();
        f.backend.holdStatus = true;
        f.advance(5000);
        QTRY_VERIFY(f.api->server.heldCount() >= 1);
        board->view.reset();
        f.backend.holdStatus = false;
        f.api->server.releaseHeld();
        f.pass(VideoBoardStore::kSettleWindowMs);
        QCOMPARE(f.store->unsettledSend(UnsettledSend::Kind::Rerun, QStringLiteral("102"))->state,
                 UnsettledSend::State::Unknown);
        board.reset();
    }

    void destroyedWhileItsWorkIsInFlight()
    {
        Fixture f;
        f.backend.rows[0] = QJsonArray{row(QStringLiteral("101"))};
        f.backend.statuses[QStringLiteral("101")] = detail(QStringLiteral("generating"), {seg(0)});
        f.backend.holdTasks = true;
        f.backend.holdStatus = true;
        auto board = std::make_unique<Board>(f);
        QTRY_VERIFY(f.api->server.heldCount() >= 1);
        board->view->selectTask(QStringLiteral("101"));
        board->view->openBill();
        board->view.reset();
        QCoreApplication::processEvents();
        f.backend.holdTasks = false;
        f.backend.holdStatus = false;
        f.api->server.releaseHeld();
        f.settle();
        QVERIFY(!f.store->running());
        board.reset();
    }
};

TESSARAN_TEST_MAIN(TestBoardView)
#include "tst_boardview.moc"
