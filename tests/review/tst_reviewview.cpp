/*
 * Drives a ReviewView over its stores and checks what the desk shows, how picks and history pages
 * run, and how group frames come up over turns of the event loop. Jobs enter through the batch
 * store; the view files them into the ReviewStore on a later turn and redraws, so tests drain
 * events before reading or run single turns when they measure work. Picks and lists go over HTTP
 * to the loopback server, while the batch uses a fake service. A frame is first made as an empty
 * box, then built with its widgets, then kept up to date with its group.
 */
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "accounts/TPAccount.h"
#include "client/ChargeLedger.h"
#include "ui/ActivityIndicator.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/FakeCopywritingService.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "review/EditSheet.h"
#include "review/RefineSheet.h"
#include "review/ReviewGroupFrame.h"
#include "review/ReviewStore.h"
#include "review/ReviewTitle.h"
#include "review/ReviewView.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// The two endpoints the tests queue replies for and look up requests by; the loopback server keys
// both on the path.
const QString kConfirm = QStringLiteral("/api/v1/oral/confirmOralText");
const QString kList = QStringLiteral("/api/v1/oral/getOralTextList");

// The identifier is written into title and text, so a test can tell from the screen which copy a
// card shows: 11 gives 标题11. An empty text is replaced by the default one, so this helper cannot
// make a copy without text.
OralCopy copy(quint64 id, QString text = QString())
{
    return OralCopy{id, QStringLiteral("标题%1").arg(id), text.isEmpty() ? QStringLiteral("正文%1").arg(id) : text, 3,
                    std::nullopt};
}

// An item with type 3 makes these jobs replicate ones, which is where the 复刻 in expected titles
// comes from. The id is random for each call, so tests that change a job edit their list and hand
// it over again, keeping the id, and do not call this a second time.
GenJob job(quint64 tpaId, GenJob::Status status, QList<quint64> ids, QString label = QStringLiteral("来源"))
{
    GenJob j;
    j.id = QUuid::createUuid();
    j.tpaId = tpaId;
    j.accountName = QStringLiteral("号%1").arg(tpaId);
    j.label = label;
    j.request.tpaId = tpaId;
    j.request.genType = 3;
    j.request.itemId = QStringLiteral("item");
    j.status = status;
    for (const quint64 id : ids)
        j.texts.append(copy(id));
    return j;
}

// Neighbouring rows share an account: with perAccount 2, rows 0 and 1 go to 100, rows 2 and 3 to
// 101, and a hundred rows make fifty groups. Identifiers run on from firstId, so two pages need
// starts at least n apart.
QJsonArray rows(quint64 firstId, int n, int perAccount)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i) {
        list.append(QJsonObject{{QStringLiteral("id"), qint64(firstId) + i},
                                {QStringLiteral("title"), QStringLiteral("历史")},
                                {QStringLiteral("text"), QStringLiteral("历史正文")},
                                {QStringLiteral("type"), 2},
                                {QStringLiteral("tpa_id"), qint64(100 + i / perAccount)}});
    }
    return list;
}

// count is the total the server claims, independent of the list's length; that difference is what
// makes more pages look available. Index and size in the reply stay fixed, even when it serves as
// a second page.
TestServer::Response page(const QJsonArray &list, qint64 count)
{
    return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list},
                                            {QStringLiteral("count"), count},
                                            {QStringLiteral("index"), 1},
                                            {QStringLiteral("size"), 100}});
}

// Pairs of copy and wanted state in the order the server received them, so a test can check that a
// withdrawal went out before the new pick.
QList<std::pair<quint64, bool>> confirmCalls(const TestServer &server)
{
    QList<std::pair<quint64, bool>> calls;
    for (const auto &request : server.requestsTo(kConfirm)) {
        const QJsonObject body = request.jsonBody().toObject();
        calls.append({quint64(body.value(u"oral_text_id").toInteger()), body.value(u"confirmed").toBool()});
    }
    return calls;
}

} // namespace

// The fixture leaves the view to the tests: init() sets up stores and server, and a test calls
// makeView() before or after handing over jobs, depending on whether it wants a desk that opens
// full or one that jobs arrive on.
class TestReviewView : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of this object, since init() does not replace it; being the first member
    // it outlives the stores.
    ChargeLedger ledger{QString()};
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<BalanceCenter> center;
    std::shared_ptr<FakeAccountsService> accountsService;
    std::unique_ptr<AccountsStore> accounts;
    std::shared_ptr<FakeCopywritingService> batchService;
    std::unique_ptr<CopyBatchStore> batch;
    std::unique_ptr<ReviewStore> store;
    std::unique_ptr<ReviewView> view;
    int launched = 0;
    int wentLaunch = 0;

    // Shows the view and drains events, so on return the frames near the top are built. A failed
    // check in here leaves this helper, not the test that called it. The size matters to callers
    // that depend on what lies below the visible part or on the header's width.
    void makeView(QSize size = QSize(1100, 800))
    {
        view = std::make_unique<ReviewView>(
            store.get(), accounts.get(), batch.get(),
            RefineServices{std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()), nullptr, nullptr,
                           &Clock::system()});
        QObject::connect(view.get(), &ReviewView::launchVideoAsked, view.get(), [this]() { ++launched; });
        QObject::connect(view.get(), &ReviewView::goLaunchAsked, view.get(), [this]() { ++wentLaunch; });
        view->resize(size);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        TestMain::drainEvents();
    }

    // A desk of `count` generating jobs (one of each account), on screen:
    // the frames built so far.
    QList<ReviewGroupFrame *> deskOfGeneratingJobs(int count, QList<GenJob> &jobs)
    {
        // The list is filled for the caller, who keeps it and passes it to endTogether() so that
        // the same jobs change state.
        for (quint64 t = 1; t <= quint64(count); ++t)
            jobs.append(job(t, GenJob::Status::generating, {}));
        batch->setJobs(jobs);
        makeView();
        QList<ReviewGroupFrame *> built;
        // Frames far below exist but are not built. Leaving them out gives the callers exactly the
        // frames that will receive cards without scrolling.
        for (int g = 0; g < count; ++g) {
            auto *frame = find<ReviewGroupFrame>(QStringLiteral("review.group.%1").arg(g));
            if (frame && frame->built())
                built.append(frame);
        }
        return built;
    }

    // The jobs end together, the job of group g with copies (g + 1) * 10 + 1..3.
    void endTogether(QList<GenJob> &jobs)
    {
        // Job 0 gets copies 11 to 13, job 1 gets 21 to 23. framesWithCards() works the first of
        // these numbers out again from the frame's index, so the two have to change together.
        for (qsizetype j = 0; j < jobs.size(); ++j) {
            jobs[j].status = GenJob::Status::done;
            const quint64 first = quint64(j + 1) * 10;
            jobs[j].texts = {copy(first + 1), copy(first + 2), copy(first + 3)};
        }
        batch->setJobs(jobs);
    }

    // How many of the frames show their group's first copy.
    static int framesWithCards(const QList<ReviewGroupFrame *> &frames)
    {
        // A frame counts once its first new card exists, even if nothing else of the frame has
        // been checked. Index 2 is looked up as copy (2 + 1) * 10 + 1 = 31.
        int n = 0;
        for (ReviewGroupFrame *frame : frames)
            n += frame->cardWidget(quint64(frame->index() + 1) * 10 + 1) ? 1 : 0;
        return n;
    }

    // Warns and returns null for a missing name, so the log shows which widget was absent. Use
    // exists() or shown() where absence is an acceptable answer.
    template<class T = QWidget>
    T *find(const QString &name)
    {
        T *w = view->findChild<T *>(name);
        if (!w)
            qWarning() << "missing" << name;
        return w;
    }
    // True for hidden widgets too. Tests use its negation to require that a widget is gone and not
    // just hidden.
    bool exists(const QString &name) { return view->findChild<QWidget *>(name) != nullptr; }
    // Visible in Qt's sense: the widget and its parents are shown. One scrolled out of the
    // viewport still counts, so this says nothing about being on screen.
    bool shown(const QString &name)
    {
        QWidget *w = view->findChild<QWidget *>(name);
        return w && w->isVisible();
    }
    // Looks for a label, then a button, then a chip, because the caption's getter belongs to three
    // unrelated classes. A name found in none of them gives an empty string and a warning.
    QString text(const QString &name)
    {
        if (auto *l = view->findChild<QLabel *>(name))
            return l->text();
        if (auto *b = view->findChild<QAbstractButton *>(name))
            return b->text();
        if (auto *c = view->findChild<Chip *>(name))
            return c->text();
        qWarning() << "missing" << name;
        return QString();
    }
    // Requires an enabled button first, because clicking a disabled one does nothing in Qt and the
    // test would fail later for a less clear reason. A failed check returns to the test, which
    // then carries on.
    void click(const QString &name)
    {
        auto *b = find<QAbstractButton>(name);
        QVERIFY(b);
        QVERIFY(b->isEnabled());
        b->click();
    }
    // Goes to the maximum as it is now. The drain afterwards may build frames near the end and
    // make the desk longer, so a desk with many unbuilt frames needs this more than once.
    void scrollToEnd()
    {
        QScrollBar *bar = find<QScrollArea>(QStringLiteral("review.matrix"))->verticalScrollBar();
        bar->setValue(bar->maximum());
        TestMain::drainEvents();
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        // Requests without a queued reply succeed with no data, so tests in which a pick simply
        // works need not prepare one.
        api->server.setDefaultResponse(TestServer::envelope(QJsonValue::Null));
        clock = std::make_unique<FakeClock>();
        center = std::make_unique<BalanceCenter>(clock.get());
        accountsService = std::make_shared<FakeAccountsService>();
        // Only account 1 is known to the accounts store, with the persona source that the group
        // header shows. Jobs for other accounts still appear, named by the job itself.
        TPAccount a;
        a.id = 1;
        a.nickname = QStringLiteral("号1");
        a.personaMode = 2;
        a.personaSourceNickname = QStringLiteral("大V");
        accountsService->accounts = {a};
        accounts = std::make_unique<AccountsStore>(accountsService, clock.get(), QStringList());
        awaitTask(accounts->load());
        batchService = std::make_shared<FakeCopywritingService>();
        // Started jobs stay in flight, which keeps a batch running for as long as a test needs it.
        batchService->holdStarts = true;
        batch = std::make_unique<CopyBatchStore>(batchService, *center, ledger, clock.get());
        // Review requests take the HTTP path while the batch above uses the fake service, so what
        // the server records comes from the review side and not from generating.
        store = std::make_unique<ReviewStore>(std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()),
                                              ledger);
        // The test object lives through all tests, so the counters would otherwise carry clicks
        // over from the one before.
        launched = 0;
        wentLaunch = 0;
    }

    // The view points to the stores and goes first. Events posted by the teardown run while
    // services, accounts and server still exist; the clock goes last because the stores were built
    // on it.
    void cleanup()
    {
        view.reset();
        batch.reset();
        store.reset();
        TestMain::drainEvents();
        batchService.reset();
        accounts.reset();
        accountsService.reset();
        center.reset();
        api.reset();
        clock.reset();
    }

    void groupsCardsPlaceholdersAndFailures()
    {
        // One job for each state a group can show: two complete, one with nothing yet, and one
        // that failed after delivering a single copy.
        QList<GenJob> jobs{job(1, GenJob::Status::done, {11, 12, 13}), job(2, GenJob::Status::done, {21, 22, 23}),
                           job(3, GenJob::Status::generating, {}), job(4, GenJob::Status::failed, {41})};
        batch->setJobs(jobs);
        makeView();
        for (int g = 0; g < 4; ++g)
            QVERIFY(shown(QStringLiteral("review.group.%1").arg(g)));
        QCOMPARE(text(QStringLiteral("review.g0.c0.label")), QStringLiteral("备选 1"));
        QCOMPARE(text(QStringLiteral("review.g0.c2.label")), QStringLiteral("备选 3"));
        QCOMPARE(text(QStringLiteral("review.g0.c2.confirm")), QStringLiteral("选这条"));
        QCOMPARE(text(QStringLiteral("review.g0.c0.title")), QStringLiteral("标题11"));
        QCOMPARE(text(QStringLiteral("review.g0.c0.length")), QStringLiteral("4 字 · 读完约 1 秒"));
        // Texts come from a service; plain format keeps QLabel from reading something that looks
        // like a tag as markup.
        QCOMPARE(find<QLabel>(QStringLiteral("review.g0.c0.text"))->textFormat(), Qt::PlainText);
        QCOMPARE(text(QStringLiteral("review.group.0.status")), QStringLiteral("3 条都待选"));
        QCOMPARE(text(QStringLiteral("review.group.0.persona")), QStringLiteral("用 @大V 的人设"));
        QCOMPARE(text(QStringLiteral("review.group.0.source")), QStringLiteral("复刻自「来源」"));
        // A job without copies shows one placeholder for each of the three it is expected to
        // deliver.
        for (int c = 0; c < 3; ++c)
            QVERIFY(shown(QStringLiteral("review.g2.c%1.generating").arg(c)));
        QCOMPARE(text(QStringLiteral("review.group.2.status")), QStringLiteral("正在生成 3 篇…"));
        QVERIFY(!exists(QStringLiteral("review.g0.c0.generating")));
        // The failed job has one copy of three, but nothing more will come, so the free places
        // stay empty and show no placeholder.
        QVERIFY(!exists(QStringLiteral("review.g3.c1.generating")));
        QVERIFY(shown(QStringLiteral("review.group.3.failed")));
        QVERIFY(!shown(QStringLiteral("review.group.0.failed")));
        QCOMPARE(text(QStringLiteral("review.group.3.status")), QStringLiteral("生成失败(词元已自动退回)"));
        QVERIFY(shown(QStringLiteral("review.g3.c0.confirm"))); // a failed job keeps its copies
        QCOMPARE(text(QStringLiteral("review.launch.count")), QStringLiteral("0 条已确定"));
        QCOMPARE(text(QStringLiteral("review.launch.accounts")), QStringLiteral(" · 来自 0 个账号(每号 1 条)"));
        QCOMPARE(text(QStringLiteral("review.launchvideo")), QStringLiteral("用这 0 条发起视频"));
        QVERIFY(!find<QAbstractButton>(QStringLiteral("review.launchvideo"))->isEnabled());
        QVERIFY(!shown(QStringLiteral("review.empty")));

        // One job changes: only its group is redrawn.
        QPointer<QWidget> first = find(QStringLiteral("review.group.0"));
        // The guarded pointer turns null if the card is deleted. The comparisons below then fail
        // even if a new card were to land at the old address.
        QPointer<QWidget> firstCard = find(QStringLiteral("review.g0.c0"));
        // Two of three copies arrive: places 0 and 1 turn into cards while place 2 keeps its
        // placeholder, which gives the 2/3 in the status.
        jobs[2].texts = {copy(31), copy(32)};
        batch->setJobs(jobs);
        TestMain::drainEvents();
        QVERIFY(!exists(QStringLiteral("review.g2.c0.generating")));
        QVERIFY(shown(QStringLiteral("review.g2.c2.generating")));
        QCOMPARE(text(QStringLiteral("review.group.2.status")), QStringLiteral("生成中 · 已出 2/3 篇"));
        QCOMPARE(find(QStringLiteral("review.group.0")), first.data());
        QCOMPARE(find(QStringLiteral("review.g0.c0")), firstCard.data());
        jobs[2].status = GenJob::Status::done;
        jobs[2].texts.append(copy(33));
        batch->setJobs(jobs);
        TestMain::drainEvents();
        QVERIFY(!exists(QStringLiteral("review.g2.c2.generating")));
        QCOMPARE(text(QStringLiteral("review.g2.c2.label")), QStringLiteral("备选 3"));

        // The batch cleared: the groups stay, their source is their label.
        batch->setJobs({});
        TestMain::drainEvents();
        QCOMPARE(text(QStringLiteral("review.group.0.source")), QStringLiteral("来源"));
        QVERIFY(shown(QStringLiteral("review.group.0")));
    }

    void pickingAnotherCopyWithdrawsTheFirst()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11, 12, 13}), job(2, GenJob::Status::done, {21})});
        makeView();
        click(QStringLiteral("review.g0.c0.confirm"));
        // Tried repeatedly because the card changes once the server has answered, not on the
        // click.
        QTRY_COMPARE(text(QStringLiteral("review.g0.c0.label")), QStringLiteral("✓ 已确定"));
        QCOMPARE(text(QStringLiteral("review.g0.c0.confirm")), QStringLiteral("已确定 · 撤销"));
        QCOMPARE(text(QStringLiteral("review.launch.count")), QStringLiteral("1 条已确定"));
        QCOMPARE(text(QStringLiteral("review.launchvideo")), QStringLiteral("用这 1 条发起视频"));
        QCOMPARE(text(QStringLiteral("review.group.0.status")), QStringLiteral("✓ 已确定 1 条 · 其余 2 条已存历史"));

        // While a change is in flight every pick button waits; the others do not.
        api->server.enqueue(kConfirm, TestServer::Response::stream(200, "application/json"));
        click(QStringLiteral("review.g0.c1.confirm"));
        // The held reply belongs to the first request of this change, the withdrawal of 11. The
        // pick of 12 comes after it and gets the default reply.
        QVERIFY(api->server.waitForStreams(1));
        // The waiting covers other groups as well, since their picks would overlap with the
        // running change; refining and editing stay available.
        QVERIFY(!find<QAbstractButton>(QStringLiteral("review.g1.c0.confirm"))->isEnabled());
        QVERIFY(find<QAbstractButton>(QStringLiteral("review.g1.c0.refine"))->isEnabled());
        QVERIFY(find<QAbstractButton>(QStringLiteral("review.g1.c0.edit"))->isEnabled());
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":null})"));
        QVERIFY(api->server.finishStream());
        QTRY_COMPARE(text(QStringLiteral("review.g0.c1.label")), QStringLiteral("✓ 已确定"));
        QCOMPARE(text(QStringLiteral("review.g0.c0.label")), QStringLiteral("备选 1"));
        // The withdrawal is sent before the new pick, so in the order the server sees them the
        // account never holds two picks.
        const QList<std::pair<quint64, bool>> expected{{11, true}, {11, false}, {12, true}};
        QCOMPARE(confirmCalls(api->server), expected);
        QVERIFY(find<QAbstractButton>(QStringLiteral("review.g1.c0.confirm"))->isEnabled());

        click(QStringLiteral("review.launchvideo"));
        QCOMPARE(launched, 1);
    }

    // Every card's 选这条, 微调 and 编辑 say the same: assistive technology
    // reads each with its card (the account, its place, its title), so two
    // cards' actions, of one group or of two, are told apart; the name
    // follows the pick's title.
    void cardActionsAreReadWithTheirCard()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11, 12}), job(2, GenJob::Status::done, {21})});
        makeView();
        // Reads the name through Qt's accessibility interface, the way a screen reader would get
        // it, and not from the button's text. No interface gives an empty name, which fails the
        // comparison.
        const auto name = [this](const QString &id) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(find<QAbstractButton>(id));
            return read ? read->text(QAccessible::Name) : QString();
        };
        QCOMPARE(name(QStringLiteral("review.g0.c0.confirm")), QStringLiteral("选这条 · 号1 第 1 条「标题11」"));
        QCOMPARE(name(QStringLiteral("review.g0.c1.confirm")), QStringLiteral("选这条 · 号1 第 2 条「标题12」"));
        // Account 2 is not in the accounts store; its name here comes from the job, so an unknown
        // account is still read out.
        QCOMPARE(name(QStringLiteral("review.g1.c0.confirm")), QStringLiteral("选这条 · 号2 第 1 条「标题21」"));
        QCOMPARE(name(QStringLiteral("review.g0.c1.refine")), QStringLiteral("微调 · 号1 第 2 条「标题12」"));
        QCOMPARE(name(QStringLiteral("review.g1.c0.edit")), QStringLiteral("编辑 · 号2 第 1 条「标题21」"));
        click(QStringLiteral("review.g0.c1.confirm"));
        QTRY_COMPARE(text(QStringLiteral("review.g0.c1.label")), QStringLiteral("✓ 已确定"));
        QCOMPARE(name(QStringLiteral("review.g0.c1.confirm")), QStringLiteral("已确定 · 撤销 · 号1 第 2 条「标题12」"));
        QCOMPARE(name(QStringLiteral("review.g0.c0.confirm")), QStringLiteral("选这条 · 号1 第 1 条「标题11」"));
    }

    void failedPickShowsTheError()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11})});
        makeView();
        QVERIFY(!shown(QStringLiteral("review.error")));
        // The request itself goes through and the envelope carries code 1 with a message. That
        // message is shown word for word, and the card must return to being unpicked.
        api->server.enqueue(kConfirm, TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("已被使用")));
        click(QStringLiteral("review.g0.c0.confirm"));
        QTRY_VERIFY(shown(QStringLiteral("review.error")));
        QCOMPARE(text(QStringLiteral("review.error.text")), QStringLiteral("已被使用"));
        QCOMPARE(text(QStringLiteral("review.g0.c0.label")), QStringLiteral("备选 1"));
    }

    void onlyPendingKeepsIdentifiers()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11}), job(2, GenJob::Status::done, {21}),
                        job(3, GenJob::Status::done, {31})});
        makeView();
        click(QStringLiteral("review.g1.c0.confirm"));
        // The filter works on the confirmed state in the store, so the test waits for the server's
        // answer before switching it on.
        QTRY_VERIFY(store->isConfirmed(21));
        QCOMPARE(text(QStringLiteral("review.filter.pending")), QStringLiteral("只看待选 ⌄"));
        click(QStringLiteral("review.filter.pending"));
        QVERIFY(store->onlyPending());
        QCOMPARE(text(QStringLiteral("review.filter.pending")), QStringLiteral("只看待选 ✓"));
        QVERIFY(shown(QStringLiteral("review.group.0")));
        // The group is hidden but keeps its place: the third one is still review.group.2.
        // Numbering only the visible groups would make names jump whenever the filter changes.
        QVERIFY(!shown(QStringLiteral("review.group.1")));
        QVERIFY(shown(QStringLiteral("review.group.2")));
        QCOMPARE(view->visibleGroups().size(), 2);
        click(QStringLiteral("review.filter.pending"));
        QVERIFY(shown(QStringLiteral("review.group.1")));
    }

    void headerPerMode()
    {
        // Two jobs with the same label for one account add up in the title: 2 × 3 = 6 copies for 1
        // account, and they remain two groups.
        QList<GenJob> jobs{job(1, GenJob::Status::done, {11, 12, 13}, QStringLiteral("X")),
                           job(1, GenJob::Status::done, {14, 15, 16}, QStringLiteral("X"))};
        batch->setJobs(jobs);
        makeView();
        QCOMPARE(text(QStringLiteral("review.header.title")), QStringLiteral("复刻「X」· 1 号 × 6 篇"));
        QCOMPARE(text(QStringLiteral("review.header.pending")), QStringLiteral("待选 6"));
        QCOMPARE(text(QStringLiteral("review.header.confirmed")), QStringLiteral("已确定 0"));
        QCOMPARE(text(QStringLiteral("review.header.history")), QStringLiteral("已存历史 0"));
        QCOMPARE(text(QStringLiteral("review.header.allpending")), QStringLiteral("看全部待选 ›"));
        QVERIFY(!shown(QStringLiteral("review.generating"))); // not running

        api->server.enqueue(kList, page(rows(500, 3, 3), 3));
        click(QStringLiteral("review.header.allpending"));
        // Checked straight after the click, before the reply can be handled: the button is off
        // while the page loads, so a second click cannot ask for it again.
        QVERIFY(!find<QAbstractButton>(QStringLiteral("review.header.allpending"))->isEnabled());
        QTRY_VERIFY(!store->recovering());
        // Compares the complete body, so an added, missing or renamed field fails here as well as
        // a wrong value. Account 0 and the empty filters ask for the pending copies of every
        // account.
        QCOMPARE(api->only(kList).jsonBody().toObject(),
                 (QJsonObject{{QStringLiteral("tpa_id"), 0},
                              {QStringLiteral("index"), 1},
                              {QStringLiteral("size"), 100},
                              {QStringLiteral("types"), QJsonArray()},
                              {QStringLiteral("has_video"), 0},
                              {QStringLiteral("title"), QString()}}));
        QCOMPARE(text(QStringLiteral("review.header.title")), QStringLiteral("全部待选 · 所有账号"));
        QCOMPARE(find<QLabel>(QStringLiteral("review.header.title"))->toolTip(), QStringLiteral("全部待选 · 所有账号"));
        // In this mode the chip says that its number covers what has been loaded, since further
        // pages could hold more.
        QCOMPARE(text(QStringLiteral("review.header.pending")), QStringLiteral("本页待选 3"));
        QCOMPARE(text(QStringLiteral("review.header.allpending")), QStringLiteral("回到本批 ›"));
        QCOMPARE(text(QStringLiteral("review.paging.progress")), QStringLiteral("已加载 3 条 · 共 3 条文案"));
        // Three loaded of three: the progress line stays and the button for more goes.
        QVERIFY(!shown(QStringLiteral("review.paging.loadmore")));
        QTRY_COMPARE(text(QStringLiteral("review.group.0.source")), QStringLiteral("往期待选"));

        click(QStringLiteral("review.header.allpending"));
        // The same button leads back, and the two groups of the batch return although the history
        // had replaced them.
        QVERIFY(!store->viewingAllPending());
        QCOMPARE(text(QStringLiteral("review.header.title")), QStringLiteral("复刻「X」· 1 号 × 6 篇"));
        QCOMPARE(store->groups().size(), 2);

        // No batch: all-pending mode; with no groups either, the plain title.
        batch->setJobs({});
        store->ingest({}, {});
        TestMain::drainEvents();
        QCOMPARE(text(QStringLiteral("review.header.title")), QStringLiteral("待审文案"));
        QCOMPARE(text(QStringLiteral("review.header.allpending")), QStringLiteral("看全部待选 ›"));
    }

    void failureCountInlineFromWideHeaders_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("inlineSuffix");
        QTest::newRow("900") << 900 << false;
        // The two middle rows are one pixel apart and pin the exact width at which the failure
        // count moves into the text.
        QTest::newRow("964") << 964 << false;
        QTest::newRow("965") << 965 << true;
        QTest::newRow("1200") << 1200 << true;
    }
    void failureCountInlineFromWideHeaders()
    {
        QFETCH(int, width);
        QFETCH(bool, inlineSuffix);
        QList<GenJob> jobs;
        for (quint64 i = 1; i <= 10; ++i)
            jobs.append(job(i, GenJob::Status::pending, {}));
        batch->start(jobs);
        // start() hands jobs over asynchronously; the list may be replaced once one is in flight
        // and the batch counts as running.
        QTRY_VERIFY(batchService->inFlight > 0);
        // Starts from the batch's own list, so the jobs that are patched keep their identifiers
        // and the store sees changes to the batch it is running.
        QList<GenJob> now = batch->jobs();
        now[0].status = GenJob::Status::failed;
        now[1].status = GenJob::Status::failed;
        // Jobs 2, 3 and 4 are done and 0 and 1 have failed, which gives 3/10 with 2 failures:
        // failed jobs are not counted as finished ones.
        for (int i = 2; i < 5; ++i) {
            now[i].status = GenJob::Status::done;
            now[i].texts = {copy(100 + quint64(i))};
        }
        batch->setJobs(now);
        // The progress display is shown for a running batch only, so without this the checks below
        // would fail for an unrelated reason.
        QVERIFY(batch->running());
        makeView(QSize(width, 700));
        // Ties the data column to what it is about: the header is as wide as the view, so the
        // row's width is the header's width.
        QCOMPARE(view->findChild<QWidget *>(QStringLiteral("review.header"))->width(), width);
        const QString full = QStringLiteral("生成中 3/10 路 · 失败 2(已自动退词元)");
        QVERIFY(shown(QStringLiteral("review.generating")));
        // The accessible name and the tooltip carry the failure count at each width, so a narrow
        // header shortens just the visible text.
        QCOMPARE(find(QStringLiteral("review.generating"))->accessibleName(), full);
        QCOMPARE(find<QLabel>(QStringLiteral("review.generating.text"))->toolTip(), full);
        QCOMPARE(text(QStringLiteral("review.generating.text")), inlineSuffix ? full : QStringLiteral("生成中 3/10 路"));
    }

    // The first page of all pending copies; the next only after a full page
    // that left some unloaded, when the paging row comes within 240 points.
    void pagingLoadsTheNextPageNearTheEnd_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("second");
        // A first page of 100 leaves 150 of 250. In the other row the page is just as full, but
        // the total is reached and no second request may follow.
        QTest::newRow("more to load") << 250 << true;
        QTest::newRow("all loaded") << 100 << false;
    }
    void pagingLoadsTheNextPageNearTheEnd()
    {
        QFETCH(int, count);
        QFETCH(bool, second);
        makeView(QSize(1100, 700));
        QVERIFY(shown(QStringLiteral("review.empty")));
        api->server.enqueue(kList, page(rows(1000, 100, 2), count));
        // Queued in both rows; when everything is loaded this reply stays unused.
        api->server.enqueue(kList, page(rows(2000, 100, 2), count));
        click(QStringLiteral("review.empty.allpending"));
        QTRY_VERIFY(!store->recovering());
        TestMain::drainEvents();
        // A hundred rows with two per account make fifty groups, far taller than the view, so the
        // paging row is not near yet and the second page must not have been asked for.
        QCOMPARE(api->server.requestsTo(kList).size(), 1);
        QCOMPARE(text(QStringLiteral("review.paging.progress")),
                 QStringLiteral("已加载 100 条 · 共 %1 条文案").arg(count));
        QCOMPARE(shown(QStringLiteral("review.paging.loadmore")), second);
        if (second)
            QCOMPARE(text(QStringLiteral("review.paging.loadmore")), QStringLiteral("加载更多 · 还有 150 条未加载"));
        QVERIFY(view->scrollHint().has_value());
        QVERIFY(shown(QStringLiteral("review.scrollhint")));

        scrollToEnd();
        QTRY_COMPARE(api->server.requestsTo(kList).size(), second ? 2 : 1);
        QTRY_VERIFY(!store->recovering());
        if (second) {
            // The second request asks for page 2, and its rows add to the first hundred instead of
            // replacing them.
            QCOMPARE(api->server.requestsTo(kList).at(1).jsonBody().toObject().value(u"index").toInt(), 2);
            QCOMPARE(store->historyLoaded(), 200);
        }
    }

    void scrollHintCountsUnpickedGroupsBelow()
    {
        QList<GenJob> jobs;
        // Twelve accounts with three unpicked copies each, so the pending number must be three
        // times the number of accounts below, however many frames fit the window.
        for (quint64 i = 1; i <= 12; ++i)
            jobs.append(job(i, GenJob::Status::done, {i * 10 + 1, i * 10 + 2, i * 10 + 3}));
        batch->setJobs(jobs);
        makeView(QSize(1100, 600));
        QVERIFY(!view->belowViewportGroupIds().isEmpty());
        // The expected numbers are worked out from the view's own list of groups below; how many
        // fit depends on fonts and style, so fixed numbers would not hold everywhere.
        const auto [accountsBelow, pending] =
            ReviewTitle::belowViewportCounts(view->visibleGroups(), view->belowViewportGroupIds());
        QVERIFY(accountsBelow > 0);
        QCOMPARE(pending, accountsBelow * 3);
        QCOMPARE(text(QStringLiteral("review.scrollhint")),
                 QStringLiteral("下面还有 %1 个号 · %2 条待选 · 向下滚动继续审").arg(accountsBelow).arg(pending));
        QCOMPARE(find(QStringLiteral("review.scrollstrip"))->height(), 25);
        // The first group is on screen: not below.
        QVERIFY(!view->belowViewportGroupIds().contains(store->groups().at(0).id));
        scrollToEnd();
        QTRY_VERIFY(!shown(QStringLiteral("review.scrollhint")));
        // The strip keeps its height without a hint. If it collapsed, the matrix would change size
        // at the end of a scroll and shift what the user is reading.
        QCOMPARE(find(QStringLiteral("review.scrollstrip"))->height(), 25);
    }

    void unlockToggle()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11})});
        makeView();
        QVERIFY(!shown(QStringLiteral("review.launch.unlocked")));
        QVERIFY(shown(QStringLiteral("review.launch.hint")));
        click(QStringLiteral("review.unlock"));
        QVERIFY(store->unlockMulti());
        QVERIFY(shown(QStringLiteral("review.launch.unlocked")));
        // The general hint stays in both states; just the line about being unlocked comes and
        // goes.
        QVERIFY(shown(QStringLiteral("review.launch.hint")));
        click(QStringLiteral("review.unlock"));
        QVERIFY(!shown(QStringLiteral("review.launch.unlocked")));
    }

    void emptyState()
    {
        makeView();
        QVERIFY(shown(QStringLiteral("review.empty")));
        QVERIFY(!shown(QStringLiteral("review.matrix")));
        QVERIFY(!shown(QStringLiteral("review.scrollstrip")));
        // The launch bar belongs to the desk and not to the matrix, so it stays when there are no
        // groups.
        QVERIFY(shown(QStringLiteral("review.launchbar")));
        QCOMPARE(text(QStringLiteral("review.empty.text")), QStringLiteral("这一批还没有可审的文案"));
        click(QStringLiteral("review.empty.golaunch"));
        QCOMPARE(wentLaunch, 1);
        // The reply is held open so that the searching text can be checked; an immediate answer
        // could replace it first.
        api->server.enqueue(kList, TestServer::Response::stream(200, "application/json"));
        click(QStringLiteral("review.empty.allpending"));
        // The mode changes with the click, not with the reply.
        QVERIFY(store->viewingAllPending());
        QCOMPARE(text(QStringLiteral("review.empty.text")), QStringLiteral("正在把往期待选的文案找回来…"));
        // While old copies are being looked for, the way back to launching is hidden; it returns
        // below once the empty answer is in.
        QVERIFY(!shown(QStringLiteral("review.empty.golaunch")));
        QVERIFY(api->server.waitForStreams(1));
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":{"list":[],"count":0,"index":1,"size":100}})"));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!store->recovering());
        QVERIFY(shown(QStringLiteral("review.empty.golaunch")));
        QCOMPARE(text(QStringLiteral("review.empty.text")), QStringLiteral("这一批还没有可审的文案"));
    }

    void shortcuts()
    {
        // The groups differ in size on purpose: key 3 has no card in the first group but would
        // have one in the second.
        batch->setJobs({job(1, GenJob::Status::done, {11, 12}), job(2, GenJob::Status::done, {21, 22, 23})});
        makeView();
        QApplication::setActiveWindow(view.get());
        // Qt matches window shortcuts against the active window, so the keys are sent after
        // activation has taken effect.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QCOMPARE(view->focusIndex(), 0);
        QTest::keyClick(view.get(), Qt::Key_Left);
        // Left on the first group stays there, and Right on the last one does too further down:
        // the focus does not wrap round.
        QCOMPARE(view->focusIndex(), 0);
        QTest::keyClick(view.get(), Qt::Key_3); // the focused group has two cards
        // A request sent by mistake would need a moment to arrive; waiting for the server to be
        // idle gives the zero below its meaning.
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestCount(), 0);
        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(view->focusIndex(), 1);
        QCOMPARE(find<ReviewGroupFrame>(QStringLiteral("review.group.1"))->outline(),
                 std::optional<QColor>(DSColor::brand()));
        // An unfocused frame has no outline colour at all, which is different from a neutral one.
        QCOMPARE(find<ReviewGroupFrame>(QStringLiteral("review.group.0"))->outline(), std::nullopt);
        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(view->focusIndex(), 1);
        QTest::keyClick(view.get(), Qt::Key_2);
        // Key 2 picks the second card of the focused group, copy 22 of the second job and not 12
        // of the first.
        QTRY_VERIFY(store->isConfirmed(22));

        QTest::keyClick(view.get(), Qt::Key_E);
        QVERIFY(view->editSheet());
        // With a pick in the group, the key opens the picked copy, 22, and not the first card, 21.
        // Without one, as in the first group below, it takes the first card, 11.
        QCOMPARE(view->editTarget()->id, quint64(22));
        QCOMPARE(view->editTarget()->altLabel, QStringLiteral("已确定"));
        // No key acts while a sheet is open.
        QTest::keyClick(view.get(), Qt::Key_Left);
        QCOMPARE(view->focusIndex(), 1);
        view->editSheet()->reject();
        // The target is cleared after the sheet has finished, which may take another turn, so it
        // is tried and not read once.
        QTRY_VERIFY(!view->editTarget());
        QTest::keyClick(view.get(), Qt::Key_Left);
        QCOMPARE(view->focusIndex(), 0);

        QTest::keyClick(view.get(), Qt::Key_R);
        QVERIFY(view->refineSheet());
        QCOMPARE(view->refineTarget()->id, quint64(11));
        QCOMPARE(view->refineTarget()->altLabel, QStringLiteral("备选 1"));
        view->refineSheet()->reject();
        QTRY_VERIFY(!view->refineTarget());

        // Hidden, the desk's keys are off.
        view->hide();
        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(view->focusIndex(), 0);
    }

    void cardButtonsOpenTheSheets()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11, 12})});
        makeView();
        click(QStringLiteral("review.g0.c1.edit"));
        QVERIFY(view->editSheet());
        // Compares the complete reference, so the sheet is known to get the card that was clicked
        // along with its account and its place in the group.
        QCOMPARE(*view->editTarget(), (ReviewCardRef{12, QStringLiteral("标题12"), QStringLiteral("正文12"),
                                                     QStringLiteral("号1"), QStringLiteral("备选 2")}));
        view->editSheet()->reject();
        QTRY_VERIFY(!view->editSheet());
        click(QStringLiteral("review.g0.c0.refine"));
        QVERIFY(view->refineSheet());
        QCOMPARE(view->refineTarget()->id, quint64(11));
        view->refineSheet()->reject();
        QTRY_VERIFY(!view->refineSheet());
    }

    void expandLongTexts()
    {
        GenJob long1 = job(1, GenJob::Status::done, {});
        // One character makes the difference: 115 offer the button to expand and 114 do not. The
        // estimate is made for this view's width, so a change of card width or font size may move
        // the limit.
        long1.texts = {copy(11, QString(115, u'长')), copy(12, QString(114, u'短'))};
        batch->setJobs({long1});
        makeView();
        QVERIFY(shown(QStringLiteral("review.g0.c0.expand")));
        QVERIFY(!shown(QStringLiteral("review.g0.c1.expand")));
        QCOMPARE(text(QStringLiteral("review.g0.c0.expand")), QStringLiteral("展开全文 ▾"));
        click(QStringLiteral("review.g0.c0.expand"));
        // Expansion is kept by copy identifier in the view, so it belongs to the text and not to
        // the card's position.
        QVERIFY(view->expandedIds().contains(11));
        QCOMPARE(text(QStringLiteral("review.g0.c0.expand")), QStringLiteral("收起 ▴"));
        click(QStringLiteral("review.g0.c0.expand"));
        QVERIFY(!view->expandedIds().contains(11));
    }

    void aMergedPageJoinsTheGroupsItBelongsTo()
    {
        makeView();
        // Makes rows with consecutive identifiers for one account. The rows go straight into the
        // store, without the server, which lets a test merge pages of a chosen shape.
        const auto historyRows = [](quint64 firstId, int n, quint64 tpaId) {
            QList<HistoryRow> list;
            for (int i = 0; i < n; ++i) {
                HistoryRow row;
                row.id = firstId + quint64(i);
                row.title = QStringLiteral("历史%1").arg(row.id);
                row.text = QStringLiteral("历史正文%1").arg(row.id);
                row.type = 2;
                row.tpaId = tpaId;
                list.append(row);
            }
            return list;
        };
        // Three rows for account 7 and two for account 8 make two groups; the first exactly fills
        // one row of its three-column grid.
        store->mergeHistoryRows(historyRows(100, 3, 7) + historyRows(200, 2, 8), {});
        TestMain::drainEvents();
        // Guarded pointers to a card and a frame that the next merge must keep; recreating either
        // would leave null here and fail the comparison.
        QPointer<QWidget> kept = find(QStringLiteral("review.g0.c2"));
        QPointer<QWidget> secondGroup = find(QStringLiteral("review.group.1"));
        const int groupHeight = find(QStringLiteral("review.group.0"))->height();
        const int secondTop = secondGroup->y();

        // A fourth card for the first account opens a second row of its grid.
        store->mergeHistoryRows(historyRows(300, 1, 7), {});
        TestMain::drainEvents();
        QCOMPARE(find(QStringLiteral("review.g0.c2")), kept.data());
        QCOMPARE(find(QStringLiteral("review.group.1")), secondGroup.data());
        QVERIFY(shown(QStringLiteral("review.g0.c3")));
        QCOMPARE(text(QStringLiteral("review.g0.c3.title")), QStringLiteral("历史300"));
        QCOMPARE(text(QStringLiteral("review.g0.c3.label")), QStringLiteral("备选 4"));
        QWidget *fourth = find(QStringLiteral("review.g0.c3"));
        // The fourth card starts at the first column, below the first row, which shows that it
        // wrapped and was not squeezed in at the side.
        QCOMPARE(fourth->x(), find(QStringLiteral("review.g0.c0"))->x());
        QVERIFY(fourth->y() >= kept->geometry().bottom());
        // The frame has to grow by more than half a card. A mere few pixels would mean that the
        // new card lies over or outside the frame.
        QVERIFY(find(QStringLiteral("review.group.0"))->height() > groupHeight + fourth->height() / 2);
        QVERIFY(secondGroup->y() > secondTop);
        QVERIFY(!find(QStringLiteral("review.group.0"))->geometry().intersects(secondGroup->geometry()));

        // Groups going away while others change leave the matrix sound.
        store->ingest({}, {});
        TestMain::drainEvents();
        store->mergeHistoryRows(historyRows(400, 2, 9), {});
        TestMain::drainEvents();
        QVERIFY(shown(QStringLiteral("review.g0.c1")));
        QVERIFY(!exists(QStringLiteral("review.group.1")));
        // Renders the complete view, so layout and painting run over the changed matrix as well as
        // the lookups by name.
        view->grab();
    }

    void cardPartsStackInOrder()
    {
        GenJob long1 = job(1, GenJob::Status::done, {});
        // A long and a short text side by side: the row takes the taller height, and the short
        // card must still keep its buttons at the bottom.
        long1.texts = {copy(11, QString(200, u'长')), copy(12, QStringLiteral("短"))};
        batch->setJobs({long1});
        makeView();
        for (const QString card : {QStringLiteral("review.g0.c0"), QStringLiteral("review.g0.c1")}) {
            QWidget *box = find(card);
            // Positions are relative to the card, which makes them comparable with one another and
            // with the card's own rectangle.
            const auto part = [&](const char *name) { return find(card + QLatin1Char('.') + QLatin1String(name))->geometry(); };
            QVERIFY(box->rect().contains(part("label")));
            QVERIFY(box->rect().contains(part("length")));
            QVERIFY(part("label").right() < part("length").left());
            QVERIFY(part("title").top() > part("label").bottom());
            QVERIFY(part("text").top() > part("title").bottom());
            QVERIFY(part("confirm").top() > part("text").bottom());
            // QRect::bottom() is the last row inside the rectangle. In a card 100 high it is 86,
            // which leaves rows 87 to 99 free, thirteen of them. The same holds for right() at the
            // edge.
            QCOMPARE(part("confirm").bottom(), box->height() - 14);
            QVERIFY(part("confirm").right() < part("refine").left());
            QVERIFY(part("refine").right() < part("edit").left());
            QCOMPARE(part("edit").right(), box->width() - 14);
            // The card is at least as tall as it asks to be at this width, so no part has been cut
            // to make the row fit.
            QVERIFY(box->height() >= box->heightForWidth(box->width()));
        }
        // Both cards of a row are as tall; the long text shows six lines.
        QCOMPARE(find(QStringLiteral("review.g0.c0"))->height(), find(QStringLiteral("review.g0.c1"))->height());
        auto *body = find<QLabel>(QStringLiteral("review.g0.c0.text"));
        // The collapsed height is a whole number of lines, so no line is shown half.
        QCOMPARE(body->height(), body->fontMetrics().lineSpacing() * ReviewCardWidget::kCollapsedLines);
        const QRect expand = find(QStringLiteral("review.g0.c0.expand"))->geometry();
        QVERIFY(expand.top() > body->geometry().bottom());
        QVERIFY(expand.bottom() < find(QStringLiteral("review.g0.c0.confirm"))->geometry().top());

        // Expanded, the card grows to the whole text.
        const int collapsed = find(QStringLiteral("review.g0.c0"))->height();
        click(QStringLiteral("review.g0.c0.expand"));
        TestMain::drainEvents();
        QVERIFY(body->height() > body->fontMetrics().lineSpacing() * ReviewCardWidget::kCollapsedLines);
        // Expanded, the label is exactly as tall as its wrapped text needs, neither clipped nor
        // followed by a gap.
        QCOMPARE(body->height(), body->heightForWidth(body->width()));
        QVERIFY(find(QStringLiteral("review.g0.c0"))->height() > collapsed);
        QVERIFY(find(QStringLiteral("review.g0.c0.expand"))->geometry().top() > body->geometry().bottom());
    }

    void wrappedTextMeasuresAgainWhenItChanges()
    {
        ReviewWidgets::WrapLabel label;
        label.setFont(QFont(label.font().family(), 12));
        label.setWrappedText(QString(10, u'短'));
        const int oneLine = label.heightForWidth(200);
        // Asks twice at the same width: the answer must not depend on whether it is measured or
        // remembered.
        QCOMPARE(label.heightForWidth(200), oneLine);
        label.setWrappedText(QString(300, u'长'));
        const int many = label.heightForWidth(200);
        QVERIFY(many > oneLine * 5);
        QVERIFY(label.heightForWidth(400) < many);
        // Back at 200 after a question about 400. A remembered height has to be tied to its width,
        // or this would return the smaller one.
        QCOMPARE(label.heightForWidth(200), many);
        label.setFont(QFont(label.font().family(), 24));
        // A larger font makes the earlier measurement wrong although the text is the same, so the
        // font change has to discard it too.
        QVERIFY(label.heightForWidth(200) > many);
        // The text comes back as it was set, without the line breaks that wrapping may need for
        // display.
        QCOMPARE(label.text(), QString(300, u'长'));
    }

    void buttonsPaintTheirLook()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11})});
        makeView();
        auto *pick = find<QAbstractButton>(QStringLiteral("review.g0.c0.confirm"));
        QVERIFY(pick);
        // Drawn by the button itself: no style sheet of its own to parse.
        QVERIFY(pick->styleSheet().isEmpty());
        const QImage face = pick->grab().toImage();
        // Near the left edge at half height the button shows its plain face, clear of the caption
        // and of the corners.
        const QPoint middleLeft(4, pick->height() / 2);
        // The grabbed image is in device pixels, so the point is scaled first. Comparing names
        // leaves the alpha channel out.
        QCOMPARE(face.pixelColor(middleLeft * face.devicePixelRatio()).name(), DSColor::success().name());
        auto *refine = find<QAbstractButton>(QStringLiteral("review.g0.c0.refine"));
        QVERIFY(refine->styleSheet().isEmpty());
        QCOMPARE(refine->size(), QSize(54, 30));
    }

    void arrivingGroupsShowInPlace()
    {
        makeView();
        // Thirty groups arrive on the shown desk: each shows with all its
        // cards, and the last one is placed once, not moved along after.
        QList<GenJob> jobs;
        // Thirty groups are far more than the view can show, so the last one lies well outside the
        // part that is built at first.
        for (quint64 t = 1; t <= 30; ++t)
            jobs.append(job(t, GenJob::Status::done, {t * 10 + 1, t * 10 + 2, t * 10 + 3}));
        batch->setJobs(jobs);
        QCoreApplication::processEvents();
        QWidget *last = find(QStringLiteral("review.group.29"));
        QVERIFY(last);
        int moves = 0;
        // Counting starts after the first turn, when the frame exists. One move into place is
        // allowed; more would mean that it slides down as frames above it are finished.
        EventCounter counter(last, QEvent::Move, &moves);
        TestMain::drainEvents();
        QVERIFY(last->isVisible());
        QVERIFY2(moves <= 1, qPrintable(QString::number(moves)));
        // Far below the shown part it is built once scrolled to.
        auto *scroll = find<QScrollArea>(QStringLiteral("review.matrix"));
        // Frames built on the way change height and push the last one on, so the test scrolls
        // again after each drain. The bound of 20 ends the loop if the card does not come.
        for (int i = 0; i < 20 && !shown(QStringLiteral("review.g29.c2")); ++i) {
            scroll->ensureWidgetVisible(last);
            TestMain::drainEvents();
        }
        QVERIFY(shown(QStringLiteral("review.g29.c2")));
    }

    // Only the frames near the shown part are built: a far group's frame is
    // an empty box until scrolling brings it near, and is then built with
    // the group as it is by then.
    void farFramesAreBuiltWhenScrolledNear()
    {
        // Six bands, so that the last frame lies well beyond the part near the viewport, whatever
        // the band size is.
        const int count = 6 * ReviewView::kBandSize;
        QList<GenJob> jobs;
        // One copy and two places still waiting, so a built frame holds a card as well as
        // spinners.
        for (quint64 t = 1; t <= quint64(count); ++t)
            jobs.append(job(t, GenJob::Status::generating, {t * 10 + 1}));
        batch->setJobs(jobs);
        makeView();
        QVERIFY(shown(QStringLiteral("review.g0.c0")));
        QVERIFY(shown(QStringLiteral("review.g0.c1.generating")));
        auto *far = find<ReviewGroupFrame>(QStringLiteral("review.group.%1").arg(count - 1));
        QVERIFY(far && far->isVisible());
        QVERIFY(!far->built());
        // The frame is there and visible in Qt's sense, but it has no card widgets; its group is
        // known to the store all the same.
        QVERIFY(!exists(QStringLiteral("review.g%1.c0").arg(count - 1)));
        // Spinners out of sight are not even made.
        QVERIFY(ActivityIndicator::animatedCount() < count);

        // The far job ends while its frame is not built.
        jobs[count - 1].status = GenJob::Status::done;
        jobs[count - 1].texts = {copy(quint64(count) * 10 + 1), copy(quint64(count) * 10 + 2),
                                 copy(quint64(count) * 10 + 3)};
        batch->setJobs(jobs);
        TestMain::drainEvents();
        // A change to an unbuilt group must not cause it to be built; the news waits in the store
        // and the frame.
        QVERIFY(!far->built());

        QScrollBar *bar = find<QScrollArea>(QStringLiteral("review.matrix"))->verticalScrollBar();
        // The frames on the way are built as they come near and grow: the
        // end moves down until they are all measured.
        for (int i = 0; i < 50 && !far->built(); ++i) {
            // The maximum is read again in each pass, because frames built in the last one have
            // changed the desk's height.
            bar->setValue(bar->maximum());
            TestMain::drainEvents();
        }
        QVERIFY(far->built());
        QTRY_VERIFY(shown(QStringLiteral("review.g%1.c2").arg(count - 1)));
        // The third copy came while the frame was an empty box, so seeing its title proves that
        // building used the current group and not the one of the first filing.
        QCOMPARE(text(QStringLiteral("review.g%1.c2.title").arg(count - 1)), QStringLiteral("标题%1").arg(count * 10 + 3));
        QVERIFY(!exists(QStringLiteral("review.g%1.c1.generating").arg(count - 1)));
        view->grab();
    }

    // A batch of many jobs starting on the shown desk: its groups get their
    // frames over several turns, the first groups first, none made twice,
    // and the keyboard focus on the desk stays where it is meanwhile.
    void manyGroupsGetTheirFramesOverTurns()
    {
        // One finished group gives a button to hold the keyboard focus while the others arrive.
        QList<GenJob> jobs{job(1, GenJob::Status::done, {11, 12, 13})};
        batch->setJobs(jobs);
        makeView();
        auto *confirm = find(QStringLiteral("review.g0.c0.confirm"));
        QVERIFY(confirm);
        view->activateWindow();
        confirm->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), confirm);

        const int count = 200;
        for (quint64 t = 2; t <= quint64(count); ++t)
            jobs.append(job(t, GenJob::Status::generating, {}));
        // The count before the new jobs is the base for the first turn's increase.
        int made = int(view->findChildren<ReviewGroupFrame *>().size());
        QCOMPARE(made, 1);
        batch->setJobs(jobs);
        for (int turn = 0; turn < 40 && made < count; ++turn) {
            // One call stands for one turn. drainEvents() would run several and hide how the work
            // is divided.
            QCoreApplication::processEvents();
            const int now = int(view->findChildren<ReviewGroupFrame *>().size());
            QVERIFY2(now - made <= ReviewView::kFramesMadePerTurn,
                     qPrintable(QStringLiteral("%1 -> %2").arg(made).arg(now)));
            // The first groups first: the frames made are those of the
            // groups on top.
            QVERIFY(view->findChild<ReviewGroupFrame *>(QStringLiteral("review.group.%1").arg(now - 1)));
            // Inserting frames in the layout, or hiding the desk meanwhile, could move the focus;
            // it is checked after each turn and not just at the end.
            QCOMPARE(QApplication::focusWidget(), confirm);
            made = now;
        }
        QCOMPARE(made, count);
        TestMain::drainEvents();
        // Still the same number after everything has run: a group that got a second frame would
        // raise it.
        QCOMPARE(int(view->findChildren<ReviewGroupFrame *>().size()), count);
        for (int g = 0; g < count; ++g) {
            auto *frame = view->findChild<ReviewGroupFrame *>(QStringLiteral("review.group.%1").arg(g));
            // Asks whether the frame would show if the view does, so the check does not depend on
            // the state of the window itself.
            QVERIFY(frame && frame->index() == g && frame->isVisibleTo(view.get()));
        }
        QCOMPARE(QApplication::focusWidget(), confirm);
        // In order down the desk.
        int lastY = -1;
        // Samples groups 0, 37, 74, 111, 148 and 185, enough to cross many frames without
        // measuring all two hundred.
        for (int g = 0; g < count; g += 37) {
            auto *frame = find(QStringLiteral("review.group.%1").arg(g));
            const int y = frame->mapTo(view.get(), QPoint()).y();
            QVERIFY2(y > lastY, qPrintable(QString::number(g)));
            lastY = y;
        }
    }

    // The desk goes while frames near the shown part wait to be built, or
    // while many groups still wait for their frames.
    void destroyedWhileFramesWaitToBeBuilt_data()
    {
        QTest::addColumn<int>("jobCount");
        QTest::addColumn<bool>("groupsWaitForFrames");
        // In this row frames exist but are not all built when the view goes.
        QTest::newRow("frames wait to be built") << 4 * ReviewView::kBandSize << false;
        // Three times what one turn may make, so after a single turn some groups are sure to have
        // no frame.
        QTest::newRow("groups wait for their frames") << 3 * ReviewView::kFramesMadePerTurn << true;
    }

    void destroyedWhileFramesWaitToBeBuilt()
    {
        QFETCH(int, jobCount);
        QFETCH(bool, groupsWaitForFrames);
        makeView();
        QList<GenJob> jobs;
        for (quint64 t = 1; t <= quint64(jobCount); ++t)
            jobs.append(job(t, GenJob::Status::generating, {}));
        batch->setJobs(jobs);
        // Exactly one turn, so that work is left over; draining here would finish it and the
        // destruction would meet nothing pending.
        QCoreApplication::processEvents();
        if (groupsWaitForFrames)
            QVERIFY(view->findChildren<ReviewGroupFrame *>().size() < jobs.size());
        view.reset();
        TestMain::drainEvents();
        // Spinners are counted across the program. Zero means that each one made by the view was
        // taken off the animation when it went.
        QCOMPARE(ActivityIndicator::animatedCount(), 0);
    }

    // One group's change lays out its own band of frames: the frames of
    // the bands below go down with their band, none of them is moved or
    // resized on its own.
    void oneGroupsChangeLeavesTheFramesOfOtherBandsAlone()
    {
        const int count = 3 * ReviewView::kBandSize;
        QList<GenJob> jobs;
        // The first group has one copy and is still generating, so it has one row and can grow;
        // the others are settled.
        for (quint64 t = 1; t <= quint64(count); ++t)
            jobs.append(job(t, t == 1 ? GenJob::Status::generating : GenJob::Status::done, {t * 10 + 1}));
        batch->setJobs(jobs);
        makeView();
        QWidget *viewport = find<QScrollArea>(QStringLiteral("review.matrix"))->viewport();
        QWidget *far = find(QStringLiteral("review.group.%1").arg(count - 1));
        QWidget *next = find(QStringLiteral("review.group.1"));
        // Measured against the viewport, this includes the offsets of the parents between, so it
        // changes when a whole band moves.
        const int farTop = far->mapTo(viewport, QPoint(0, 0)).y();
        int farMoves = 0;
        int farResizes = 0;
        // A Move event is sent for a change of position within the parent. A frame carried along
        // by its band gets none, which is how the two kinds of movement are told apart.
        EventCounter moves(far, QEvent::Move, &farMoves);
        EventCounter resizes(far, QEvent::Resize, &farResizes);

        // The first job ends with four copies: its group grows by a row.
        jobs[0].status = GenJob::Status::done;
        // Four copies in three columns need a second row, so the group is sure to grow.
        jobs[0].texts = {copy(11), copy(12), copy(13), copy(14)};
        batch->setJobs(jobs);
        TestMain::drainEvents();
        QVERIFY(shown(QStringLiteral("review.g0.c3")));
        QVERIFY(far->mapTo(viewport, QPoint(0, 0)).y() > farTop);
        QCOMPARE(farMoves, 0);
        QCOMPARE(farResizes, 0);
        QWidget *first = find(QStringLiteral("review.group.0"));
        // The neighbour shares the band of the changed frame and must have been moved below its
        // new bottom edge.
        QVERIFY(next->mapTo(viewport, QPoint(0, 0)).y()
                > first->mapTo(viewport, QPoint(0, 0)).y() + first->height());
        view->grab();
    }

    // Groups going from the front move frames into the band before and
    // drop the last band; every frame stays in order, one under the other.
    void framesMovingBetweenBandsStayInOrder()
    {
        // Four more than a band holds: taking five away leaves one band less one frame, so the
        // second band has to go and its frames move up.
        const int count = ReviewView::kBandSize + 4;
        QList<GenJob> jobs;
        for (quint64 t = 1; t <= quint64(count); ++t)
            jobs.append(job(t, GenJob::Status::done, {t * 10 + 1}));
        batch->setJobs(jobs);
        makeView();
        // Drops accounts 1 to 5. Group 0 then shows account 6, whose copy is (0 + 6) * 10 + 1 =
        // 61.
        batch->setJobs(jobs.mid(5));
        TestMain::drainEvents();
        QWidget *viewport = find<QScrollArea>(QStringLiteral("review.matrix"))->viewport();
        // The lowest value lets the first frame pass, even if its top is negative because the desk
        // is scrolled.
        int bottom = std::numeric_limits<int>::min();
        for (int g = 0; g < count - 5; ++g) {
            QWidget *frame = find(QStringLiteral("review.group.%1").arg(g));
            QVERIFY(frame && frame->isVisible());
            QCOMPARE(text(QStringLiteral("review.g%1.c0.title").arg(g)), QStringLiteral("标题%1").arg((g + 6) * 10 + 1));
            const int top = frame->mapTo(viewport, QPoint(0, 0)).y();
            // bottom is the first row below the frame before, so frames that merely touch would
            // fail: a gap is required.
            QVERIFY2(top > bottom, qPrintable(QStringLiteral("group %1").arg(g)));
            QVERIFY(frame->height() > 0);
            bottom = top + frame->height();
        }
        QVERIFY(!exists(QStringLiteral("review.group.%1").arg(count - 5)));
        view->grab();
    }

    // A flood of job updates within one turn of the event loop refreshes
    // the desk once.
    void updatesOfOneTurnRefreshTheDeskOnce()
    {
        QList<GenJob> jobs{job(1, GenJob::Status::generating, {}), job(2, GenJob::Status::generating, {}),
                           job(3, GenJob::Status::generating, {})};
        batch->setJobs(jobs);
        makeView();
        int chipsMade = 0;
        // A rebuilt chip is a new child of the header, so counting added children shows how often
        // the header was refreshed.
        EventCounter counter(find(QStringLiteral("review.header")), QEvent::ChildAdded, &chipsMade);
        // No event runs between the three updates, so they all fall into one turn.
        for (int j = 0; j < 3; ++j) {
            jobs[j].status = GenJob::Status::done;
            jobs[j].texts = {copy(quint64(j + 1) * 10 + 1)};
            batch->setJobs(jobs);
        }
        TestMain::drainEvents();
        QCOMPARE(text(QStringLiteral("review.g2.c0.label")), QStringLiteral("备选 1"));
        // Three jobs with one copy each give 3. The text is built by ReviewTitle, so the wording
        // is not pinned a second time here.
        QCOMPARE(text(QStringLiteral("review.header.pending")),
                 ReviewTitle::pendingChipText(3, false));
        // The pending count's chip made once, for the last count only.
        QCOMPARE(chipsMade, 1);
    }

    // The desk comes on screen with the batch's groups, not with the empty
    // state for a turn first.
    void shownDeskShowsItsGroupsAtOnce()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11})});
        // Set up by hand because makeView() drains events, and that would hide an empty state
        // shown for the first turn. It also shows that the view can do without the services for
        // refining.
        view = std::make_unique<ReviewView>(store.get(), accounts.get(), batch.get(), std::nullopt);
        view->resize(1100, 800);
        view->show();
        QVERIFY(!shown(QStringLiteral("review.empty")));
        QVERIFY(shown(QStringLiteral("review.g0.c0")));
    }

    // Destroyed with a refresh of the desk due on the next turn.
    void destroyedWithARefreshDue()
    {
        QList<GenJob> jobs{job(1, GenJob::Status::generating, {})};
        batch->setJobs(jobs);
        makeView();
        jobs[0].status = GenJob::Status::done;
        jobs[0].texts = {copy(11)};
        batch->setJobs(jobs);
        // No turn has run since the last setJobs(), so the refresh is still pending when the view
        // goes.
        view.reset();
        TestMain::drainEvents();
        // The store outlives the view and keeps the group that was filed earlier.
        QCOMPARE(store->groups().size(), 1);
    }

    // The job changes of one turn are filed once, on the next turn, and
    // refresh the desk with what they changed.
    void jobChangesOfOneTurnAreFiledOnce()
    {
        QList<GenJob> jobs{job(1, GenJob::Status::generating, {}), job(2, GenJob::Status::generating, {}),
                           job(3, GenJob::Status::generating, {})};
        batch->setJobs(jobs);
        makeView();
        // Created after the view has been shown, so the first filing is not counted.
        QSignalSpy published(store.get(), &ReviewStore::groupsChanged);
        for (int j = 0; j < 3; ++j) {
            jobs[j].status = GenJob::Status::done;
            jobs[j].texts = {copy(quint64(j + 1) * 10 + 1)};
            batch->setJobs(jobs);
        }
        // Filing is deferred: three updates and still no signal. If it ran inside setJobs(), this
        // would be three.
        QCOMPARE(published.size(), 0);
        TestMain::drainEvents();
        // One signal for three changed jobs, and the groups checked below carry the last state of
        // each.
        QCOMPARE(published.size(), 1);
        for (int g = 0; g < 3; ++g) {
            QCOMPARE(store->groups().at(g).state, ReviewStore::GroupState::ready());
            QCOMPARE(text(QStringLiteral("review.g%1.c0.title").arg(g)), QStringLiteral("标题%1").arg((g + 1) * 10 + 1));
        }
    }

    // The desk goes with a filing of the batch due: nothing runs for it
    // after, and a desk shown again files the batch as it is.
    void destroyedWithAFilingDue()
    {
        QList<GenJob> jobs{job(1, GenJob::Status::generating, {})};
        batch->setJobs(jobs);
        makeView();
        jobs[0].status = GenJob::Status::done;
        jobs[0].texts = {copy(11), copy(12)};
        batch->setJobs(jobs);
        view.reset();
        TestMain::drainEvents();
        // A second view on the same stores. It files the batch when it is set up, so the change
        // the first view did not get to file is not lost.
        makeView();
        QCOMPARE(store->groups().first().state, ReviewStore::GroupState::ready());
        QCOMPARE(text(QStringLiteral("review.g0.c1.title")), QStringLiteral("标题12"));
        QVERIFY(!exists(QStringLiteral("review.g0.c0.generating")));
    }

    // What lies below the visible area is judged band by band: after
    // scrolling, picks, the pending filter and groups moving between bands
    // it is the frames whose top is at or under the viewport's bottom, and
    // the hint counts them as ReviewTitle does.
    void belowTheViewportFollowsScrollPicksAndMoves()
    {
        const int count = 3 * ReviewView::kBandSize;
        QList<GenJob> jobs;
        // The accounts repeat in a cycle of seven, so one pick affects groups in several bands and
        // not just its own.
        for (quint64 t = 1; t <= quint64(count); ++t)
            jobs.append(job(t % 7 + 1, GenJob::Status::done, {t * 10 + 1, t * 10 + 2}));
        batch->setJobs(jobs);
        makeView(QSize(1100, 600));
        auto *scroll = find<QScrollArea>(QStringLiteral("review.matrix"));
        // Works the answer out the slow way, frame by frame, and compares it with what the view
        // keeps band by band. It is called after each kind of change, since each could leave the
        // view's record out of date.
        const auto belowHolds = [&]() {
            QWidget *viewport = scroll->viewport();
            QSet<QString> below;
            const QList<ReviewStore::Group> &groups = store->groups();
            for (int g = 0; g < groups.size(); ++g) {
                QWidget *frame = find(QStringLiteral("review.group.%1").arg(g));
                // A frame hidden by the filter is not below anything. One whose top lies exactly
                // on the lower edge has no pixel on screen and counts as below.
                if (frame && !frame->isHidden() && frame->mapTo(viewport, QPoint(0, 0)).y() >= viewport->height())
                    below.insert(groups.at(g).id);
            }
            const auto [accounts, pending] = ReviewTitle::belowViewportCounts(
                store->onlyPending() ? view->visibleGroups() : groups, below);
            if (below != view->belowViewportGroupIds()) {
                qWarning() << "below" << below.size() << "desk" << view->belowViewportGroupIds().size();
                return false;
            }
            const std::optional<QString> hint = ReviewTitle::scrollHintText(accounts, pending);
            // Value, visibility and wording have to agree: a correct hint in the view is of no use
            // if the label is hidden or shows the former numbers.
            return view->scrollHint() == hint && shown(QStringLiteral("review.scrollhint")) == hint.has_value()
                && (!hint || text(QStringLiteral("review.scrollhint")) == *hint);
        };
        QVERIFY(belowHolds());
        QVERIFY(!view->belowViewportGroupIds().isEmpty());

        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        TestMain::drainEvents();
        // Halfway down, some bands lie above, some below and one may be cut by the edge, which is
        // where a judgement by whole bands would go wrong.
        QVERIFY(belowHolds());

        // A pick in an account of groups below leaves that account out.
        const ReviewStore::Group &last = store->groups().constLast();
        // Set in the store directly, so no request runs and the sole change is the pick itself.
        store->setConfirmedLocally(last.cards.first().copy.id, true);
        TestMain::drainEvents();
        QVERIFY(store->accountHasConfirmed(last.tpaId));
        QVERIFY(belowHolds());

        store->setOnlyPending(true);
        TestMain::drainEvents();
        QVERIFY(belowHolds());
        store->setOnlyPending(false);
        TestMain::drainEvents();
        QVERIFY(belowHolds());

        // Groups going from the front move every frame to another band.
        batch->setJobs(jobs.mid(5));
        TestMain::drainEvents();
        QVERIFY(belowHolds());

        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        TestMain::drainEvents();
        QVERIFY(belowHolds());
        // At the very end no frame starts below the viewport, so the set is empty; going back to
        // the top must fill it again.
        QVERIFY(view->belowViewportGroupIds().isEmpty());
        scroll->verticalScrollBar()->setValue(0);
        TestMain::drainEvents();
        QVERIFY(belowHolds());
        QVERIFY(!view->belowViewportGroupIds().isEmpty());
    }

    // Jobs that end together give their built frames the new cards a few
    // frames a turn, the shown ones first; each ends with all its cards.
    void newCardsOfEndingJobsComeAFewFramesATurn()
    {
        QList<GenJob> jobs;
        const QList<ReviewGroupFrame *> built = deskOfGeneratingJobs(2 * ReviewView::kBandSize, jobs);
        // Without more built frames than one turn may fill, the limit checked below could not be
        // exceeded and the test would prove nothing.
        QVERIFY(built.size() > ReviewView::kBuildsPerTurn);
        endTogether(jobs);
        int before = 0;
        for (int turn = 0; turn < 40 && before < built.size(); ++turn) {
            // Runs one turn at a time so that the growth can be compared with the limit for a
            // turn; the bound of 40 stops a desk that makes no progress.
            QCoreApplication::processEvents();
            const int now = framesWithCards(built);
            QVERIFY2(now - before <= ReviewView::kBuildsPerTurn, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(now)));
            if (before == 0 && now > 0)
                QVERIFY(built.first()->cardWidget(11)); // the first group is on screen
            // The count becomes the base for the next turn, so each comparison covers one turn's
            // work.
            before = now;
        }
        QCOMPARE(before, built.size());
        TestMain::drainEvents();
        for (ReviewGroupFrame *frame : std::as_const(built)) {
            const int g = frame->index();
            // Having the first card is not enough: the frame must have caught up with its group,
            // with the third title in place and the placeholders gone.
            QVERIFY(frame->upToDate());
            QCOMPARE(text(QStringLiteral("review.g%1.c2.title").arg(g)), QStringLiteral("标题%1").arg((g + 1) * 10 + 3));
            QVERIFY(!exists(QStringLiteral("review.g%1.c0.generating").arg(g)));
        }
        view->grab();
    }

    // Jobs that end together fill the desk one frame a turn: between two
    // turns of a timer of the window (here one due at once, as an
    // animation's next frame) at most one frame gets its new cards, so no
    // turn both builds several frames and lays out and paints them.
    void endingJobsFillTheDeskOneFrameATurn()
    {
        QList<GenJob> jobs;
        const QList<ReviewGroupFrame *> built = deskOfGeneratingJobs(2 * ReviewView::kBandSize, jobs);
        // With three or more frames waiting, filling several between two ticks would be noticed.
        QVERIFY(built.size() > 2);
        int seen = 0;
        int mostBetweenTicks = 0;
        QTimer tick;
        // A timer with interval 0 is due whenever the loop comes round, so it looks in between the
        // pieces of work and records the largest step.
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, &tick, [&seen, &mostBetweenTicks, &built] {
            const int now = framesWithCards(built);
            mostBetweenTicks = std::max(mostBetweenTicks, now - seen);
            seen = now;
        });
        tick.start();
        // The timer is already running, so the step from no cards to the first is measured too.
        endTogether(jobs);
        // seen changes only in the timer's handler. Reaching the full number means that a tick
        // came after the last frame was filled.
        QTRY_COMPARE(seen, int(built.size()));
        tick.stop();
        QVERIFY2(mostBetweenTicks <= 1, qPrintable(QString::number(mostBetweenTicks)));
    }

    // A built frame scrolled far away before its new cards came keeps its
    // group for later and shows it when scrolled near again.
    void aFrameScrolledAwayBeforeItsCardsCameShowsThemWhenBack()
    {
        // Six bands leave enough distance for the first frame to count as far away once the desk
        // is at its end.
        const int count = 6 * ReviewView::kBandSize;
        QList<GenJob> jobs;
        for (quint64 t = 1; t <= quint64(count); ++t)
            jobs.append(job(t, GenJob::Status::generating, {}));
        batch->setJobs(jobs);
        makeView();
        auto *first = find<ReviewGroupFrame>(QStringLiteral("review.group.0"));
        QVERIFY(first->built());
        jobs[0].status = GenJob::Status::done;
        jobs[0].texts = {copy(11), copy(12), copy(13)};
        batch->setJobs(jobs);
        QScrollBar *bar = find<QScrollArea>(QStringLiteral("review.matrix"))->verticalScrollBar();
        // Scrolled before an event can run, so the first frame is no longer near when its new
        // cards come due.
        bar->setValue(bar->maximum());
        TestMain::drainEvents();
        // The first jump built frames near the end and may have changed the height, so the end is
        // looked up again.
        bar->setValue(bar->maximum());
        TestMain::drainEvents();
        QVERIFY(!first->upToDate());
        // The frame already holds the finished group while its widgets still show the old one;
        // upToDate() tells of that gap.
        QCOMPARE(first->group().state, ReviewStore::GroupState::ready());
        QVERIFY(!first->cardWidget(11));

        bar->setValue(0);
        TestMain::drainEvents();
        QVERIFY(first->upToDate());
        QCOMPARE(text(QStringLiteral("review.g0.c2.title")), QStringLiteral("标题13"));
        QCOMPARE(text(QStringLiteral("review.group.0.status")), QStringLiteral("3 条都待选"));
        QVERIFY(!exists(QStringLiteral("review.g0.c0.generating")));
    }

    // A built frame below the visible area that shrinks or grows with its
    // group's new cards paints nothing of the cards shown: the desk and the
    // frames' band change at the bottom and only what lies below moves.
    void aFrameChangingBelowTheShownPartRepaintsNoShownCard_data()
    {
        QTest::addColumn<int>("copies");
        // Three copies fill one row, as the placeholders did, but stand lower than they do; five
        // need a second row. Both directions of change are covered.
        QTest::newRow("shrinks") << 3;
        QTest::newRow("grows") << 5;
    }

    void aFrameChangingBelowTheShownPartRepaintsNoShownCard()
    {
        QFETCH(int, copies);
        // Far enough down to start below the visible part, yet close enough to be built; both are
        // checked before the change.
        constexpr int changed = 5;
        QList<GenJob> jobs;
        for (quint64 t = 1; t <= quint64(2 * ReviewView::kBandSize); ++t) {
            const bool waits = int(t - 1) == changed;
            // Just the job for account changed + 1 = 6 waits. The others are complete, so nothing
            // else on the desk has a reason to repaint.
            jobs.append(job(t, waits ? GenJob::Status::generating : GenJob::Status::done,
                            waits ? QList<quint64>{} : QList<quint64>{t * 10 + 1, t * 10 + 2, t * 10 + 3}));
        }
        batch->setJobs(jobs);
        makeView();
        auto *frame = find<ReviewGroupFrame>(QStringLiteral("review.group.%1").arg(changed));
        QVERIFY(frame && frame->built());
        QVERIFY(view->belowViewportGroupIds().contains(store->groups().at(changed).id));
        QVERIFY(shown(QStringLiteral("review.g0.c0")));
        int paints = 0;
        // The counters have to live until the last check, so they are kept in a list; they all add
        // to the same number.
        QList<std::shared_ptr<EventCounter>> counters;
        for (const QString &name : {QStringLiteral("review.g0.c0"), QStringLiteral("review.g0.c2"),
                                    QStringLiteral("review.g1.c1"), QStringLiteral("review.group.0")})
            counters.append(std::make_shared<EventCounter>(find(name), QEvent::Paint, &paints));

        jobs[changed].status = GenJob::Status::done;
        for (int c = 1; c <= copies; ++c)
            jobs[changed].texts.append(copy(90 + quint64(c)));
        const int heightBefore = frame->height();
        batch->setJobs(jobs);
        TestMain::drainEvents();
        QVERIFY(frame->cardWidget(90 + quint64(copies)));
        // Guards the point of the test: had the height stayed the same, no repaint would be a
        // matter of course.
        QVERIFY(copies > ReviewGroupFrame::kColumns ? frame->height() > heightBefore : frame->height() < heightBefore);
        // Zero over cards of two rows and the first group's frame: moving what lies below must not
        // invalidate what is shown.
        QCOMPARE(paints, 0);
    }

    // The desk goes while built frames wait for their new cards.
    void destroyedWhileFramesWaitForTheirCards()
    {
        QList<GenJob> jobs;
        for (quint64 t = 1; t <= quint64(ReviewView::kBandSize); ++t)
            jobs.append(job(t, GenJob::Status::generating, {}));
        batch->setJobs(jobs);
        makeView();
        // All jobs of the band end at once, so more frames wait for cards than the single turn
        // below can finish.
        for (int j = 0; j < jobs.size(); ++j) {
            jobs[j].status = GenJob::Status::done;
            jobs[j].texts = {copy(quint64(j + 1) * 10 + 1)};
        }
        batch->setJobs(jobs);
        // One turn files the jobs and leaves frames waiting; a drain would complete them before
        // the view is destroyed.
        QCoreApplication::processEvents();
        view.reset();
        TestMain::drainEvents();
        QCOMPARE(ActivityIndicator::animatedCount(), 0);
        // The store has received the whole batch, although the frames did not get to show it.
        QCOMPARE(store->groups().size(), jobs.size());
    }

    void destroyedWhileAPickRuns()
    {
        batch->setJobs({job(1, GenJob::Status::done, {11})});
        makeView();
        api->server.enqueue(kConfirm, TestServer::Response::stream(200, "application/json"));
        click(QStringLiteral("review.g0.c0.confirm"));
        // Waits until the request has reached the server, so the pick is truly under way when the
        // view is destroyed.
        QVERIFY(api->server.waitForStreams(1));
        view.reset();
        TestMain::drainEvents();
        // The reply arrives after the view is gone. It must reach the store without touching the
        // destroyed widgets.
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":null})"));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(store->isConfirmed(11)); // the store's side completes
    }
};

TESSARAN_TEST_MAIN(TestReviewView)
#include "tst_reviewview.moc"
