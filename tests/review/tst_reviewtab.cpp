/*
 * Runs the whole copywriting view over its stores, with fake and scripted services behind them,
 * and checks that starting a batch, picking a copy, paging in history and leaving for another
 * section fit together. init() builds the objects from the clock upwards and cleanup() starts from
 * the view, because the view gets raw pointers to the stores. Tests act through named widgets and
 * read labels, stores and two counters raised by the view's signals. Work on the fake clock needs
 * runDue() and posted events need drainEvents() or a QTRY macro, so a check placed too early sees
 * the former state.
 */
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "client/ChargeLedger.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingView.h"
#include "copywriting/LinkInfoStore.h"
#include "credits/BalanceCenter.h"
#include "persona/AccountPrefsStore.h"
#include "client/TextClipboard.h"
#include "review/HistoryFilterBar.h"
#include "review/HistoryStore.h"
#include "review/ReviewStore.h"
#include "review/ReviewView.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockVideoService.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QAbstractButton>
#include <QTest>

#include <memory>

namespace {

// HistoryStore needs a clipboard; this one drops the text, so a run leaves the system clipboard as
// it was.
class NullClipboard final : public TextClipboard
{
public:
    void copy(const QString &) override {}
};

} // namespace

// The copywriting section's review tab on the scripted back-end: a batch
// lands on the desk, a pick is made, the pending history pages in, and the
// launch bar hands over to the video launch.
class TestReviewTab : public QObject
{
    Q_OBJECT

private:
    // Made once for the whole test object, unlike the pointers below that init() fills anew.
    // Declared first, it is also destroyed last, after the stores built with it.
    ChargeLedger ledger{QString()};
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<BalanceCenter> center;
    std::shared_ptr<FakeAccountsService> accountsService;
    std::unique_ptr<AccountsStore> accounts;
    std::shared_ptr<MockCopywritingService> copy;
    std::unique_ptr<CopyBatchStore> batch;
    std::unique_ptr<ReviewStore> review;
    std::unique_ptr<AccountPrefsStore> prefs;
    std::unique_ptr<LinkInfoStore> links;
    std::unique_ptr<CopyLaunchState> launch;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<CopywritingView> view;
    int wentAccounts = 0;
    // Tells two forms of one signal apart: a request without a history row adds 1, one with a row
    // adds 100.
    int madeVideo = 0;

    // Gives null when no button has that name, so a renamed widget shows up at the call that uses
    // the result.
    QAbstractButton *button(const QString &name) { return view->findChild<QAbstractButton *>(name); }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        center = std::make_unique<BalanceCenter>(clock.get());
        accountsService = std::make_shared<FakeAccountsService>();
        for (quint64 id : {1, 2}) {
            TPAccount a;
            a.id = id;
            a.nickname = QStringLiteral("号") + QString::number(id);
            a.personaMode = 2;
            accountsService->accounts.append(a);
        }
        accounts = std::make_unique<AccountsStore>(accountsService, clock.get(), QStringList());
        awaitTask(accounts->load());
        MockCopywritingService::Options options;
        options.clock = clock.get();
        // With no delay here and a zero poll interval on the batch store, runDue() alone can carry
        // a batch to its end; no test has to move the clock forward.
        options.delayMs = 0;
        options.holdGenerating = false;
        copy = MockCopywritingService::create(options);
        batch = std::make_unique<CopyBatchStore>(copy, *center, ledger, clock.get());
        batch->setPollInterval(0);
        review = std::make_unique<ReviewStore>(copy, ledger);
        MockVideoService::Options videoOptions;
        videoOptions.clock = clock.get();
        prefs = std::make_unique<AccountPrefsStore>(MockVideoService::create(videoOptions));
        links = std::make_unique<LinkInfoStore>(std::make_shared<MockLinkInfoService>(), 600, 3, clock.get(),
                                                std::nullopt);
        launch = std::make_unique<CopyLaunchState>();
        history = std::make_unique<HistoryStore>(copy, ledger, std::make_shared<NullClipboard>());
        // The struct carries plain pointers and owns nothing. The unique_ptr members keep the
        // stores alive, which is why the view has to be reset before them.
        CopywritingView::Stores stores{accounts.get(), batch.get(),  review.get(), prefs.get(),
                                       links.get(),    launch.get(), center.get(), nullptr, history.get(), {}};
        stores.scriptedMode = false;
        madeVideo = 0;
        wentAccounts = 0;
        view = std::make_unique<CopywritingView>(stores, clock.get(), std::nullopt);
        // The view is the context object as well as the sender, so both connections end with it
        // and no handler outlives the test's view.
        QObject::connect(view.get(), &CopywritingView::makeVideoRequested, view.get(),
                         [this](std::optional<HistoryRow> row) { madeVideo += row ? 100 : 1; });
        QObject::connect(view.get(), &CopywritingView::goAccountsRequested, view.get(), [this]() { ++wentAccounts; });
        view->resize(1200, 800);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // The view goes first, then the stores it points to. Events are drained while the scripted
    // service, the accounts and the clock still exist, so work posted during the teardown does not
    // run on freed objects.
    void cleanup()
    {
        view.reset();
        launch.reset();
        history.reset();
        links.reset();
        prefs.reset();
        review.reset();
        batch.reset();
        TestMain::drainEvents();
        copy.reset();
        accounts.reset();
        center.reset();
        clock.reset();
    }

    void batchOnTheDeskThenLaunch()
    {
        QVERIFY(view->findChild<ReviewView *>());
        // Two accounts in random mode give the header expected further down: 2 accounts with 3
        // copies each, and no label because random writing has no source.
        launch->setSelected({1, 2});
        launch->setMode(BatchMath::CopyMode::random);
        view->startBatch();
        QCOMPARE(view->tab(), CopywritingView::Tab::review);
        QVERIFY(view->findChild<ReviewView *>()->isVisible());
        // The lambda is called in place, and the macro evaluates its expression again on each try.
        // That runs the clock's due work once per try until the batch has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this]() {
                clock->runDue();
                return !batch->running();
            }(),
            10000);
        // Job changes reach the review groups on a later turn of the event loop, so the groups are
        // read after a drain.
        TestMain::drainEvents();
        QCOMPARE(review->groups().size(), 2);
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("review.group.1")));
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("review.header.title"))->text(),
                 QStringLiteral("随机写 · 2 号 × 3 篇"));
        QVERIFY(!button(QStringLiteral("review.launchvideo"))->isEnabled());

        button(QStringLiteral("review.g0.c0.confirm"))->click();
        // The identifier comes from the store, not from a constant, so the check does not depend
        // on how the scripted service numbers its copies.
        QTRY_VERIFY(review->isConfirmed(review->groups().at(0).cards.at(0).copy.id));
        QTRY_COMPARE(button(QStringLiteral("review.launchvideo"))->text(), QStringLiteral("用这 1 条发起视频"));
        button(QStringLiteral("review.launchvideo"))->click();
        QCOMPARE(madeVideo, 1); // the section's make-video action, without a copy

        // The pending history of the scripted back-end pages in.
        button(QStringLiteral("review.header.allpending"))->click();
        QTRY_VERIFY(!review->recovering());
        QVERIFY(review->historyLoaded() > 0);
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("review.header.title"))->text(),
                 QStringLiteral("全部待选 · 所有账号"));
        QCOMPARE(review->groups().at(0).sourceLabel, QStringLiteral("往期待选"));
    }

    // The history tab lists the copies, its filters in the section header.
    void historyTab()
    {
        auto *filters = view->findChild<HistoryFilterBar *>();
        QVERIFY(filters);
        QVERIFY(!filters->isVisible());
        view->selectTab(CopywritingView::Tab::history);
        QVERIFY(filters->isVisible());
        QCOMPARE(filters->parentWidget()->objectName(), QStringLiteral("copy.header"));
        QTRY_COMPARE(history->rows().size(), 9);
        QCOMPARE(history->accounts().size(), 2);
        // The rows are in the store by now, but their widgets may still be due; the drain lets
        // them appear before one is clicked.
        TestMain::drainEvents();
        button(QStringLiteral("hist.row.0.video"))->click();
        QCOMPARE(madeVideo, 100);
        // Gives account 1 a subscription end that has passed. After the reload the same row button
        // offers renewal, and its click leads to the accounts section, not to a video.
        SubscriptionStatus ended{2, QStringLiteral("2020-01-01")};
        accountsService->statuses.insert(1, ended);
        awaitTask(accounts->load());
        TestMain::drainEvents();
        QTRY_COMPARE(button(QStringLiteral("hist.row.0.video"))->text(), QStringLiteral("先续费"));
        button(QStringLiteral("hist.row.0.video"))->click();
        QCOMPARE(wentAccounts, 1);
        view->selectTab(CopywritingView::Tab::review);
        QVERIFY(!filters->isVisible());
    }

    void emptyDeskGoesBackToLaunching()
    {
        view->selectTab(CopywritingView::Tab::review);
        auto *go = button(QStringLiteral("review.empty.golaunch"));
        // Checks the pointer before the visibility, so a missing button fails the test and does
        // not crash it.
        QVERIFY(go && go->isVisible());
        go->click();
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);
        QVERIFY(batch->jobs().isEmpty());
    }
};

TESSARAN_TEST_MAIN(TestReviewTab)
#include "tst_reviewtab.moc"
