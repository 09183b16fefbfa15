#include "BoardViewHarness.h"

#include "board/BoardDetailPane.h"
#include "ui/Chip.h"
#include "client/ChargeLedger.h"
#include "client/IdentifierRole.h"
#include "client/Spawn.h"
#include "scripted/MockVideoService.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"

#include <QTest>

using namespace BoardTest;

namespace {

// The board over the scripted video back-end of "-uiTestMockLogin", with its
// switches set as the launch flags set them.
struct Scripted
{
    explicit Scripted(MockVideoService::Options options = {})
    {
        options.clock = &clock;
        service = MockVideoService::create(options);
        balance = std::make_unique<BalanceCenter>(&clock);
        store = std::make_unique<VideoBoardStore>(service, &clock, *balance, ledger);
        board = std::make_unique<BoardHarness>(store.get(), *balance, &clock);
        QTRY_VERIFY(!store->tasks().isEmpty());
    }

    ~Scripted()
    {
        board.reset();
        settle();
        store.reset();
        settle();
    }

    // Lets the scripted answers, queued on later turns, and what they woke run.
    static void settle() { TestMain::drainEvents(); }

    // Selects a sample task and waits for its status.
    void open(const QString &taskId)
    {
        await(store->selectTask(taskId));
        QVERIFY(store->detail());
    }

    // Lets the scripted back-end's due times pass and reads the status again.
    void pass(qint64 ms)
    {
        clock.advance(ms);
        await(store->loadStatus(*store->selectedTaskId()));
    }

    FakeClock clock;
    ChargeLedger ledger{QString()};
    std::shared_ptr<MockVideoService> service;
    std::unique_ptr<BalanceCenter> balance;
    std::unique_ptr<VideoBoardStore> store;
    std::unique_ptr<BoardHarness> board;
};

} // namespace

class TestBoardScripted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A board given no balance check makes its own over its store's balance
    // centre and its clock, never over the process's centre.
    void aBoardWithoutAProbeChecksItsStoresCentre()
    {
        Scripted s;
        s.balance->setTokens(4321);
        BoardView::Context context;
        context.store = s.store.get();
        context.clock = &s.clock;
        context.scriptedMode = true;
        context.pickExportURL = [](const QString &) { return std::optional<QUrl>(); };
        BoardView view(context);
        LiveBalanceProbe *probe = view.confirmLayer()->probe();
        QVERIFY(probe);
        QCOMPARE(probe->parent(), &view);
        QVERIFY(probe->cached);
        QCOMPARE(probe->cached(), std::optional<qint64>(4321));
    }

    void samplesFollowedToACompositedVideo()
    {
        Scripted s;
        BoardHarness &b = *s.board;
        QCOMPARE(b.row(0).data(IdentifierRole).toString(), QStringLiteral("board.task.0"));
        s.open(QStringLiteral("8802"));
        QCOMPARE(b.text(QStringLiteral("board.headline")), QStringLiteral("都好了 · 可以合成"));

        // Regenerate the first segment up to its cap: then it can only be
        // discarded (and restored).
        for (int take = 1; take <= 5; ++take) {
            b.click(QStringLiteral("board.seg.0.regen"));
            QVERIFY(b.view->confirm()->id.startsWith(QStringLiteral("regen-")));
            b.confirmOK();
            QTRY_VERIFY(!s.store->busy());
            QVERIFY(!s.store->actionError());
            s.pass(3000);
            if (take < 5)
                QTRY_COMPARE(b.text(QStringLiteral("board.seg.0.regenCount")), QStringLiteral("已抽 %1/5").arg(take));
        }
        QTRY_COMPARE(b.find<Chip>(QStringLiteral("board.seg.0.badge"))->text(), QStringLiteral("已到重抽上限 5/5"));
        b.click(QStringLiteral("board.seg.0.discard"));
        b.confirmOK();
        QTRY_COMPARE(b.find<Chip>(QStringLiteral("board.seg.0.badge"))->text(), QStringLiteral("已舍弃 · 不进成片"));
        QTRY_VERIFY(!s.store->busy());
        b.click(QStringLiteral("board.seg.0.keep"));
        QTRY_COMPARE(b.find<Chip>(QStringLiteral("board.seg.0.badge"))->text(), QStringLiteral("已到重抽上限 5/5"));
        QTRY_VERIFY(!s.store->busy());
        QVERIFY(!s.store->actionError());

        // Composite it from the footer's confirm.
        b.view->confirmLayer()->askCompositeOne(*s.store);
        QVERIFY(b.view->confirm()->money);
        b.confirmOK();
        QTRY_COMPARE(s.store->detail()->status, QStringLiteral("composing"));
        QCOMPARE(b.text(QStringLiteral("board.headline")), QStringLiteral("合成中 · 拼接中,通常 2 分钟内"));
        s.pass(5000);
        QTRY_COMPARE(s.store->detail()->status, QStringLiteral("settled"));
        QCOMPARE(b.text(QStringLiteral("board.headline")), QStringLiteral("已合成 · 去「成片下载」拿片"));
        QVERIFY(!s.store->actionError());
    }

    // Under "-uiTestLostAnswers" the first regeneration's answer is lost and
    // it is not made; the next, of another segment, is made and raises the
    // task's regeneration total: the first stays unknown, and only the
    // second's spend is recorded.
    void aLostRegenerationIsNotSettledByAnotherSegments()
    {
        MockVideoService::Options options;
        options.lostAnswers = true;
        Scripted s(options);
        s.open(QStringLiteral("8802"));
        const QList<SegStatus> segments = s.store->detail()->segments;
        QVERIFY(segments.size() >= 2);
        const qint64 first = segments.at(0).segIndex;
        const qint64 second = segments.at(1).segIndex;
        await(s.store->regenerate(first));
        QVERIFY(s.store->unsettledSend(UnsettledSend::Kind::Regenerate, QStringLiteral("8802"), first));
        await(s.store->regenerate(second));
        QVERIFY(!s.store->actionError());
        s.pass(3000);
        s.settle();
        s.pass(10000);
        QVERIFY(s.store->unsettledSend(UnsettledSend::Kind::Regenerate, QStringLiteral("8802"), first));
        QCOMPARE(s.balance->spendRevision(), 1);
        QCOMPARE(s.balance->lastSpendReason(),
                 QStringLiteral("段重抽扣费(task 8802 第 ") + QString::number(second) + QStringLiteral(" 段)"));
    }

    void failingCompositeShowsItsBanner()
    {
        MockVideoService::Options options;
        options.compositeFail = true;
        Scripted s(options);
        BoardHarness &b = *s.board;
        s.open(QStringLiteral("8802"));
        spawn(s.store->compositeSelected(), "test.composite");
        QTRY_COMPARE(s.store->detail()->status, QStringLiteral("composing"));
        s.pass(5000);
        QTRY_VERIFY(b.shown(QStringLiteral("board.compositeFailed")));
        QVERIFY(b.text(QStringLiteral("board.compositeFailed.text")).startsWith(QStringLiteral("上次合成没成(")));
    }

    void cancelAQueuedTask()
    {
        Scripted s;
        BoardHarness &b = *s.board;
        s.open(QStringLiteral("8803"));
        // Waiting in the queue: the queue line and the cancel button.
        QCOMPARE(b.text(QStringLiteral("board.headline")), QStringLiteral("排队第 1 位 · 约 8 分钟后开跑"));
        b.click(QStringLiteral("board.cancel"));
        b.confirmOK();
        QTRY_COMPARE(s.store->detail()->status, QStringLiteral("cancelled"));
        QTRY_VERIFY(b.shown(QStringLiteral("board.cancelled")));
    }

    void rerunAFailedTask()
    {
        Scripted s;
        BoardHarness &b = *s.board;
        s.open(QStringLiteral("8808"));
        QVERIFY(b.shown(QStringLiteral("board.failed")));
        b.click(QStringLiteral("board.failed.relaunch"));
        QCOMPARE(b.view->confirm()->id, QStringLiteral("rerun-8808"));
        b.confirmOK();
        QTRY_VERIFY(s.store->selectedTaskId() != std::optional<QString>(QStringLiteral("8808")));
        QTRY_VERIFY(!s.store->busy());
        QVERIFY(b.shown(QStringLiteral("board.notice")));
        QVERIFY(b.relaunches.isEmpty());
        // Back on the failed task: it points at its rerun.
        s.open(QStringLiteral("8808"));
        QVERIFY(b.shown(QStringLiteral("board.failed.seenew")));
    }

    void unavailableRerunGoesBackToTheLaunchTab()
    {
        MockVideoService::Options options;
        options.rerunUnavailable = true;
        Scripted s(options);
        BoardHarness &b = *s.board;
        s.open(QStringLiteral("8808"));
        const TaskStatus failed = *s.store->detail();
        b.click(QStringLiteral("board.failed.relaunch"));
        b.confirmOK();
        QTRY_COMPARE(b.relaunches.size(), 1);
        QCOMPARE(b.relaunches.first().scriptText, failed.scriptText);
        QCOMPARE(b.relaunches.first().oralTextId, failed.oralTextId);
    }
};

TESSARAN_TEST_MAIN(TestBoardScripted)
#include "tst_boardscripted.moc"
