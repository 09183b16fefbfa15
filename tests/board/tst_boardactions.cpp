/*
 * Drives the board store's actions against a loopback server and checks what is sent, what the
 * user is told and what is recorded as spent. A test usually loads task 101 through select(),
 * which also clears the request log, installs an answer for one path, presses the action and
 * counts. For charged actions the rule under test is that a request whose answer was lost goes out
 * again only through sendAgain, once the settle window has passed. Time is the fake clock's, so
 * pass() decides which reads for evidence fall due.
 */
#include "BoardBackend.h"

#include "board/BoardActions.h"
#include "board/BoardTexts.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace BoardTest;

namespace {

using Handler = std::function<TestServer::Response(const TestServer::RecordedRequest &)>;

// The response is captured by value, so the same answer serves as many requests as come.
Handler answering(TestServer::Response response)
{
    return [response](const TestServer::RecordedRequest &) { return response; };
}

// An answer that arrives whole and says no. The store takes it as definite, unlike a dropped
// connection, a 502 or a 504, after which the action may have run.
Handler businessError(qint64 code, const QString &message)
{
    return answering(TestServer::envelope(QJsonValue(), code, message));
}

// The answer stays back until releaseHeld(). waitForHeld tells a test that the request has reached
// the server, which makes it certain that the action is under way.
Handler held()
{
    return answering(TestServer::envelope(QJsonObject()).asHeld());
}

// An oralTextId of 0 stands for no copy; a relaunch then carries the script only. The segment is
// failed like the task, so nothing in it is fit for a composite.
QJsonObject failedStatus(const QString &script, quint64 oralTextId = 0, bool withSegments = true)
{
    QJsonObject s = status(QStringLiteral("failed"), withSegments ? QJsonArray{seg(0, QStringLiteral("failed"))} : QJsonArray());
    s.insert(QStringLiteral("script_text"), script);
    s.insert(QStringLiteral("oral_text_id"), qint64(oralTextId));
    return s;
}

// The defaults describe a rerun that started. An empty taskId with insufficient false is a rerun
// that was taken but did not name its task, which the store treats as made.
QJsonObject rerunAnswer(const QString &taskId, bool resplit = false, bool insufficient = false, qint64 shortage = 0)
{
    return QJsonObject{{QStringLiteral("task_id"), taskId},
                       {QStringLiteral("resplit"), resplit},
                       {QStringLiteral("insufficient"), insufficient},
                       {QStringLiteral("shortage_tokens"), shortage}};
}

// A charged request of the board: a task it acts on, the path it sends to
// and the action that sends it.
struct Charged
{
    QJsonObject detail;
    QJsonObject listRow;
    QString path;
    // Takes the store as a parameter and captures nothing: a coroutine's captures live in the
    // lambda object, which may be gone while the coroutine is still suspended.
    std::function<QCoro::Task<void>(VideoBoardStore &)> press;
};

// Pairs each kind with a task in a state that permits it: failed with a script for a rerun, a
// succeeded segment below the cap for a regeneration, and finished segments awaiting their
// composite. Otherwise the store would refuse before sending, and the tests would count nothing.
Charged chargedOf(UnsettledSend::Kind kind)
{
    switch (kind) {
    case UnsettledSend::Kind::Rerun:
        return {failedStatus(QStringLiteral("一段文案"), 77), row(QStringLiteral("101"), QStringLiteral("failed")), kRerun,
                [](VideoBoardStore &store) -> QCoro::Task<void> {
                    const std::optional<RerunOutcome> outcome = co_await store.rerunSelected();
                    Q_UNUSED(outcome);
                }};
    case UnsettledSend::Kind::Regenerate:
        return {status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}), row(QStringLiteral("101")),
                kRegenerate, [](VideoBoardStore &store) { return store.regenerate(3); }};
    case UnsettledSend::Kind::Composite:
        return {status(QStringLiteral("awaiting_composite"), {seg(0), seg(1)}),
                row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 2, 2), kComposite,
                [](VideoBoardStore &store) -> QCoro::Task<void> {
                    // Composites both ways, the selected task and then the batch, so a count of
                    // one request also shows that the batch leaves a task alone whose first
                    // sending is unsettled. The store may be destroyed while the first call is
                    // suspended, so the guard is asked before the store is touched again.
                    const Lifetime::Guard alive = store.lifetimeGuard();
                    VideoBoardStore *held = &store;
                    co_await held->compositeSelected();
                    if (alive)
                        co_await held->compositeAll();
                }};
    }
    return {};
}

void addKinds()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("rerun") << int(UnsettledSend::Kind::Rerun);
    QTest::newRow("regenerate") << int(UnsettledSend::Kind::Regenerate);
    QTest::newRow("composite") << int(UnsettledSend::Kind::Composite);
}

// A store whose back-end is gone once the task was read: every later
// request is refused at the connection, so nothing leaves the machine.
struct Unreachable
{
    // The task has to be read while the server still stands. Without a loaded detail the action
    // would have nothing to act on, and the test would pass without trying a connection.
    Unreachable(const QJsonObject &detail, const QJsonObject &listRow)
    {
        backend.rows.insert(0, QJsonArray{listRow});
        backend.statuses.insert(QStringLiteral("101"), detail);
        server->setHandler([this](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        client.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
        awaitTask(store->refreshTasks());
        QVERIFY(store->detail());
        // The connection the listing used may still be open on the client's
        // side; a request sent on it would be cut rather than refused.
        server.reset();
        nam.clearConnectionCache();
        TestMain::drainEvents();
    }

    ~Unreachable()
    {
        // The store goes before the events are drained, so whatever its end cancels can finish
        // while the client, the service and the ledger still exist.
        store.reset();
        TestMain::drainEvents();
    }

    // Waits for the action itself and then for queued events. There is no server left whose
    // idleness could be asked for, as Fixture::settle does.
    void settle()
    {
        QTRY_VERIFY(!store->busy());
        TestMain::drainEvents();
    }

    // Members are built in this order and destroyed in reverse. The client takes the server's
    // address, the network manager, the reporter and the clock; the store takes the service, the
    // clock, the balance and the ledger. Moving one above what it uses would hand out something
    // not yet built.
    Backend backend;
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    QNetworkAccessManager nam;
    FakeClock clock;
    ClientErrorReporter reporter{&clock, false};
    APIClient client{server->baseUrl(), &nam, &reporter, &clock};
    std::shared_ptr<HTTPVideoService> service = std::make_shared<HTTPVideoService>(client);
    BalanceCenter balance{&clock};
    std::unique_ptr<ChargeLedger> ledger = std::make_unique<ChargeLedger>(QString());
    std::unique_ptr<VideoBoardStore> store = std::make_unique<VideoBoardStore>(service, &clock, balance, *ledger);
};

// The 3 must match the segment chargedOf regenerates. Reruns and composites concern the whole task
// and are kept under segment 0.
qint64 segOf(UnsettledSend::Kind kind)
{
    return kind == UnsettledSend::Kind::Regenerate ? 3 : 0;
}

} // namespace

// The actions of the board store on a loopback back-end: the requests they
// send, busy refusals, retries, the spend record and unknown outcomes.
class TestBoardActions final : public QObject
{
    Q_OBJECT

    // A store with task 101 selected and its status loaded.
    static void select(Fixture &f, const QJsonObject &detail, const QJsonArray &rows = {})
    {
        f.backend.rows.insert(0, rows.isEmpty() ? QJsonArray{row(QStringLiteral("101"))} : rows);
        f.backend.statuses.insert(QStringLiteral("101"), detail);
        awaitTask(f.store->refreshTasks());
        // Nothing selects the task by hand: the refresh itself picks the first row and reads its
        // status.
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QVERIFY(f.store->detail().has_value());
        // Clears the log last, so the counts in a test leave out the list and status reads made
        // here.
        f.api->server.clear();
    }

    // Gives nullopt when nothing is unsettled for that key, whether it was settled or never sent.
    // Tests that need to tell the two apart also count requests or spends.
    static std::optional<UnsettledSend::State> stateOf(Fixture &f, UnsettledSend::Kind kind, const QString &taskId,
                                                       qint64 segIndex = 0)
    {
        const std::optional<UnsettledSend> send = f.store->unsettledSend(kind, taskId, segIndex);
        return send ? std::optional<UnsettledSend::State>(send->state) : std::nullopt;
    }

private Q_SLOTS:
    void requestBodies()
    {
        Fixture f;
        QJsonObject detail = status(QStringLiteral("awaiting_composite"), {seg(3)});
        detail.insert(QStringLiteral("cancellable"), true);
        // One task serves all four actions: the back-end's stored status does not change when they
        // succeed, so the read after each action leaves the task fit for the next.
        select(f, detail);

        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.api->only(kRegenerate).jsonBody(),
                 QJsonValue(QJsonObject{{QStringLiteral("task_id"), 101}, {QStringLiteral("seg_index"), 3}}));
        awaitTask(f.store->setSegmentDiscarded(3, true));
        QCOMPARE(f.api->only(kDiscard).jsonBody(),
                 QJsonValue(QJsonObject{{QStringLiteral("task_id"), 101},
                                        {QStringLiteral("seg_index"), 3},
                                        {QStringLiteral("discarded"), true}}));
        awaitTask(f.store->compositeSelected());
        QCOMPARE(f.api->only(kComposite).jsonBody(), QJsonValue(QJsonObject{{QStringLiteral("task_id"), 101}}));
        QCOMPARE(awaitTask(f.store->cancelSelected()), qint64(120));
        QCOMPARE(f.api->only(kCancel).jsonBody(), QJsonValue(QJsonObject{{QStringLiteral("task_id"), 101}}));
        // The store holds the task id as a string, but it must travel as a JSON number.
        QVERIFY(f.api->only(kCancel).jsonBody().toObject().value(QStringLiteral("task_id")).isDouble());
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->busy());
    }

    void busyRefusesEveryAction()
    {
        Fixture f;
        QJsonObject detail = failedStatus(QStringLiteral("这是一段足够长的口播文案用来重跑"));
        detail.insert(QStringLiteral("cancellable"), true);
        detail.insert(QStringLiteral("segments"), QJsonArray{seg(0), seg(1)});
        // Replaces the failed status, so the task is ready to composite as well as cancellable.
        // Those refusals then come from the store being busy and not from the state of the task.
        detail.insert(QStringLiteral("status"), QStringLiteral("awaiting_composite"));
        select(f, detail, {row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 2, 2)});
        f.backend.actions.insert(kDiscard, held());

        // One held discard keeps the store busy for the whole run of refusals below.
        QCoro::Task<void> running = f.store->setSegmentDiscarded(0, true);
        QVERIFY(f.api->server.waitForHeld(1));
        QVERIFY(f.store->busy());
        QSignalSpy errors(f.store.get(), &VideoBoardStore::actionErrorChanged);
        QSignalSpy notices(f.store.get(), &VideoBoardStore::noticeChanged);

        awaitTask(f.store->regenerate(1));
        awaitTask(f.store->setSegmentDiscarded(1, true));
        awaitTask(f.store->compositeSelected());
        awaitTask(f.store->compositeAll());
        QCOMPARE(awaitTask(f.store->cancelSelected()), std::nullopt);
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        awaitTask(f.store->retryLastAction());
        // The body must not run at all; qFatal ends the process if it does. The co_return after it
        // is what makes the lambda a coroutine.
        awaitTask(f.store->perform(QStringLiteral("101"), false, [](CancelToken) -> QCoro::Task<void> {
            qFatal("a refused action ran its body");
            co_return;
        }));

        // The one request is the held discard. The refusals send nothing, not even a status read,
        // and they are silent: no error, no notice, no spend.
        QCOMPARE(f.api->server.requestCount(), 1);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(notices.count(), 0);
        QCOMPARE(f.balance->spendRevision(), 0);

        f.api->server.releaseHeld();
        awaitTask(std::move(running));
        QVERIFY(!f.store->busy());
    }

    void regenerateGuards_data()
    {
        QTest::addColumn<QJsonObject>("segment");
        // A count of 5 sends nothing, while regenerateRecordsTheSpend shows that 4 still goes out,
        // so the two tests together pin the cap from both sides.
        QTest::newRow("at the cap") << seg(2, QStringLiteral("succeeded"), 5);
        QTest::newRow("discarded") << seg(2, QStringLiteral("succeeded"), 0, true);
        QTest::newRow("generating") << seg(2, QStringLiteral("generating"));
        QTest::newRow("failed") << seg(2, QStringLiteral("failed"));
    }

    void regenerateGuards()
    {
        QFETCH(QJsonObject, segment);
        Fixture f;
        select(f, status(QStringLiteral("generating"), {segment}));
        awaitTask(f.store->regenerate(2));
        awaitTask(f.store->regenerate(9)); // no such segment
        QCOMPARE(f.count(kRegenerate), 0);
        // A refused regeneration must leave the spend record alone, or the balance would be taken
        // as changed without a charge.
        QCOMPARE(f.balance->spendRevision(), 0);
    }

    void regenerateRecordsTheSpend()
    {
        Fixture f;
        // A count of 4 is the last one that may still be regenerated.
        select(f, status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 4)}));
        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.count(kRegenerate), 1);
        QCOMPARE(f.balance->lastSpendReason(), QStringLiteral("段重抽扣费(task 101 第 3 段)"));
        QCOMPARE(f.balance->spendRevision(), 1);
        QVERIFY(!f.store->hasFailedAction());
        // The status is read again right after.
        QCOMPARE(f.count(kStatus), 1);
    }

    void refusedRegenerationKeepsTheRetry()
    {
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3)}));
        f.backend.actions.insert(kRegenerate, businessError(4002, QStringLiteral("词元不够")));
        awaitTask(f.store->regenerate(3));
        // The back-end's own message is shown as it came, and because the refusal is definite the
        // action is kept for a retry and nothing is recorded as spent.
        QCOMPARE(f.store->actionError(), QStringLiteral("词元不够"));
        QVERIFY(f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 0);

        // A definite refusal: the retry sends again without looking first.
        f.backend.actions.remove(kRegenerate);
        const int reads = f.count(kStatus);
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 2);
        // The one extra read is the one that follows a success. Looking for evidence before
        // sending would have made it two.
        QCOMPARE(f.count(kStatus), reads + 1);
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 1);
    }

    void lostAnswerWithEvidenceCountsAsDone_data()
    {
        QTest::addColumn<int>("kind"); // 0 network, 1 http, 2 decode
        QTest::addColumn<QJsonObject>("after");
        // Two kinds of evidence against the count of 1 at sending: here the count has gone up to
        // 2, while in the next one it is still 1 but the segment is generating again.
        const QJsonObject counted = status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)});
        const QJsonObject moved = status(QStringLiteral("generating"), {seg(3, QStringLiteral("generating"), 1)});
        QTest::newRow("network, count up") << 0 << counted;
        QTest::newRow("http, count up") << 1 << counted;
        QTest::newRow("decode, generating") << 2 << moved;
    }

    void lostAnswerWithEvidenceCountsAsDone()
    {
        QFETCH(int, kind);
        QFETCH(QJsonObject, after);
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        Backend &backend = f.backend;
        // The task changes before the answer is lost, as when the server did the work and the
        // reply went astray. The read after the loss then finds the evidence.
        f.backend.actions.insert(kRegenerate, [&backend, after, kind](const TestServer::RecordedRequest &) {
            backend.statuses.insert(QStringLiteral("101"), after);
            if (kind == 0)
                return TestServer::Response::drop();
            if (kind == 1)
                return TestServer::Response::make(502);
            // A 200 whose body cannot be parsed counts as a lost answer too: the request arrived,
            // but what came of it is not known.
            return TestServer::Response::make(200, "{not json", "application/json");
        });
        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->hasFailedAction());
        // The evidence stands in for the answer, so the spend is recorded exactly as after a
        // normal success.
        QCOMPARE(f.balance->spendRevision(), 1);
        QCOMPARE(f.store->detail()->segments.first().status, after.value("segments").toArray().first().toObject().value("status").toString());
    }

    // A lost answer without evidence leaves the regeneration unsettled, with
    // no "retry" that could send it again; a later read that shows it ran
    // settles it and records its one spend.
    void lostAnswerWithoutEvidenceIsUnsettled()
    {
        Fixture f;
        const QJsonObject before = status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)});
        select(f, before);
        f.backend.actions.insert(kRegenerate, answering(TestServer::Response::make(502)));
        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->hasFailedAction());
        // Still within the settle window and without evidence: the store neither claims success
        // nor reports an error.
        QCOMPARE(stateOf(f, UnsettledSend::Kind::Regenerate, QStringLiteral("101"), 3),
                 UnsettledSend::State::Checking);
        QCOMPARE(f.balance->spendRevision(), 0);

        // The server did run it after all: the retry's reload sees it.
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)}));
        // With no failed action kept, the retry only reads the task again. The count of 1 on the
        // next line shows that nothing was sent.
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 1);
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(f.store->unsettledSends().isEmpty());
        QCOMPARE(f.balance->spendRevision(), 1);
        f.settle();
    }

    // However the status reads, the retry, "重抽这段" and "r" never send a
    // regeneration whose answer was lost again: only the confirmed act past
    // the settle window does.
    void lostRegenerationIsNeverSentTwiceUnasked_data()
    {
        QTest::addColumn<int>("read"); // 0 unchanged, 1 the read fails
        QTest::newRow("unchanged") << 0;
        QTest::newRow("read fails") << 1;
    }

    void lostRegenerationIsNeverSentTwiceUnasked()
    {
        QFETCH(int, read);
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        f.backend.actions.insert(kRegenerate, answering(TestServer::Response::make(504)));
        awaitTask(f.store->regenerate(3));
        f.backend.actions.remove(kRegenerate);
        // A status missing from the back-end makes the read answer 500, so this row covers a check
        // that cannot see the task at all.
        if (read == 1)
            f.backend.statuses.remove(QStringLiteral("101"));
        // The handler was removed above, so a request that slipped out now would succeed and be
        // counted.
        awaitTask(f.store->retryLastAction());
        awaitTask(f.store->regenerate(3));
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 1);

        f.pass(VideoBoardStore::kSettleWindowMs);
        const std::optional<UnsettledSend> unsettled =
            f.store->unsettledSend(UnsettledSend::Kind::Regenerate, QStringLiteral("101"), 3);
        QVERIFY(unsettled);
        QCOMPARE(unsettled->state, UnsettledSend::State::Unknown);
        // The window's end changes what the user may confirm, not what the plain action does:
        // pressing it in the Unknown state still sends nothing.
        awaitTask(f.store->regenerate(3));
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 1);
        QCOMPARE(f.balance->spendRevision(), 0);

        // The user's confirmed act sends it once more; answered, it is settled.
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        // Two requests but one spend: the first sending was never shown to have run, so only the
        // answered one is recorded.
        awaitTask(f.store->sendAgain(*unsettled));
        QCOMPARE(f.count(kRegenerate), 2);
        QVERIFY(f.store->unsettledSends().isEmpty());
        QCOMPARE(f.balance->spendRevision(), 1);
        // Nothing unsettled is left to send again.
        awaitTask(f.store->sendAgain(*unsettled));
        QCOMPARE(f.count(kRegenerate), 2);
        f.settle();
    }

    // Only positive evidence settles a lost regeneration: the segment's count
    // above its value at sending, or the segment moved on; neither the task's
    // regeneration total nor a status the read left out is evidence.
    void regenerationEvidence_data()
    {
        QTest::addColumn<QJsonObject>("after");
        QTest::addColumn<bool>("made");
        // The status key is missing altogether here. A missing value must not be read as a change
        // from succeeded.
        QJsonObject noStatus = seg(3, QStringLiteral("succeeded"), 1);
        noStatus.remove(QStringLiteral("status"));
        QJsonObject costUp = status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)});
        // The total goes from 80 to 160 while segment 3 stays as it was.
        costUp.insert(QStringLiteral("cost_regenerate_total"), 160);
        QJsonObject noSegments = status(QStringLiteral("generating"));
        QTest::newRow("count up") << status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)}) << true;
        QTest::newRow("generating") << status(QStringLiteral("generating"), {seg(3, QStringLiteral("generating"), 1)}) << true;
        // Another segment's regeneration raises the task's total too.
        QTest::newRow("only the total up") << costUp << false;
        QTest::newRow("status left out") << status(QStringLiteral("generating"), {noStatus}) << false;
        QTest::newRow("segment left out") << noSegments << false;
        QTest::newRow("unchanged") << status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}) << false;
    }

    void regenerationEvidence()
    {
        QFETCH(QJsonObject, after);
        QFETCH(bool, made);
        Fixture f;
        QJsonObject before = status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)});
        before.insert(QStringLiteral("cost_regenerate_total"), 80);
        select(f, before);
        // Rows that do not set the total get the 80 from before the sending, so the total differs
        // only in the row that is about it.
        if (!after.contains(QStringLiteral("cost_regenerate_total")))
            after.insert(QStringLiteral("cost_regenerate_total"), 80);
        Backend &backend = f.backend;
        f.backend.actions.insert(kRegenerate, [&backend, after](const TestServer::RecordedRequest &) {
            backend.statuses.insert(QStringLiteral("101"), after);
            return TestServer::Response::drop();
        });
        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.store->unsettledSends().isEmpty(), made);
        QCOMPARE(f.balance->spendRevision(), made ? 1 : 0);
        QCOMPARE(f.store->actionError(), std::nullopt);
        f.settle();
    }

    // The status read right after a lost answer and the evidence reads
    // overlapping: one spend.
    void overlappingReadsRecordOneSpend()
    {
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        Backend &backend = f.backend;
        f.backend.actions.insert(kRegenerate, [&backend](const TestServer::RecordedRequest &) {
            backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)}));
            // Set inside the handler, so the status read that follows the lost answer is the first
            // one to be held.
            backend.holdStatus = true;
            return TestServer::Response::make(502);
        });
        QCoro::Task<void> first = f.store->regenerate(3);
        QVERIFY(f.api->server.waitForHeld(1));
        // The action is over as soon as its answer is lost; the read for evidence runs on without
        // keeping the store busy. Were it still busy, the retry below would be refused and the
        // reads would not overlap.
        QVERIFY(!f.store->busy());
        QVERIFY(!f.store->hasFailedAction());
        QCoro::Task<void> retry = f.store->retryLastAction();
        QCoro::Task<void> again = f.store->regenerate(3);
        // Two reads are now open at once, and both will show the count at 2.
        QVERIFY(f.api->server.waitForHeld(2));
        // The hold ends before the release; otherwise later reads would be held as well and the
        // awaits below would not finish.
        f.backend.holdStatus = false;
        f.api->server.releaseHeld();
        awaitTask(std::move(first));
        awaitTask(std::move(retry));
        awaitTask(std::move(again));
        f.settle();
        QCOMPARE(f.count(kRegenerate), 1);
        // Both reads carry the same evidence, but the first to settle the sending takes it out, so
        // the second finds nothing to record.
        QCOMPARE(f.balance->spendRevision(), 1);
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(f.store->unsettledSends().isEmpty());
    }

    // A lost regeneration is settled by its own segment only: another
    // segment's regeneration raises the task's regeneration total, which
    // tells nothing of it, and records only its own spend.
    void lostRegenerationIsSettledOnlyByItsOwnSegment()
    {
        Fixture f;
        QJsonObject before = status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1), seg(4, QStringLiteral("succeeded"), 1)});
        before.insert(QStringLiteral("cost_regenerate_total"), 80);
        select(f, before);
        Backend &backend = f.backend;
        // Segment 3's request is lost with a 504, while segment 4's is answered and lifts the
        // task's total from 80 to 160.
        f.backend.actions.insert(kRegenerate, [&backend](const TestServer::RecordedRequest &r) {
            if (r.jsonBody().toObject().value(QStringLiteral("seg_index")).toInteger() == 3)
                return TestServer::Response::make(504);
            QJsonObject after = status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1), seg(4, QStringLiteral("generating"), 2)});
            after.insert(QStringLiteral("cost_regenerate_total"), 160);
            backend.statuses.insert(QStringLiteral("101"), after);
            return TestServer::envelope(QJsonObject());
        });
        awaitTask(f.store->regenerate(3));
        f.settle();
        awaitTask(f.store->regenerate(4));
        // Long enough for reads for evidence to fall due, yet inside the one-minute window, so
        // segment 3 must still be in the Checking state.
        f.pass(20000);
        // One request for each segment. The single spend below belongs to segment 4, as its reason
        // text shows.
        QCOMPARE(f.count(kRegenerate), 2);
        QCOMPARE(stateOf(f, UnsettledSend::Kind::Regenerate, QStringLiteral("101"), 3), UnsettledSend::State::Checking);
        QCOMPARE(f.balance->spendRevision(), 1);
        QCOMPARE(f.balance->lastSpendReason(), QStringLiteral("段重抽扣费(task 101 第 4 段)"));
        // Segment 3's is not offered again.
        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.count(kRegenerate), 2);
    }

    // A lost rerun, regeneration or composite is kept past the signed-in
    // period and the process: the next store reads for it, its action waits,
    // and only the confirmed sending again sends it once more.
    void lostAnswerOutlivesThePeriod_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("restart");
        // Gives six rows. A sign-out keeps the ledger object and replaces only the store; a
        // restart also builds a new ledger from the file.
        for (const bool restart : {false, true}) {
            const char *how = restart ? "restart" : "sign-out";
            QTest::addRow("rerun, %s", how) << int(UnsettledSend::Kind::Rerun) << restart;
            QTest::addRow("regenerate, %s", how) << int(UnsettledSend::Kind::Regenerate) << restart;
            QTest::addRow("composite, %s", how) << int(UnsettledSend::Kind::Composite) << restart;
        }
    }

    void lostAnswerOutlivesThePeriod()
    {
        QFETCH(int, kind);
        QFETCH(bool, restart);
        const auto k = UnsettledSend::Kind(kind);
        const Charged charged = chargedOf(k);
        // Declared before the fixture, so the folder is removed only after the ledger that writes
        // into it is gone.
        QTemporaryDir dir;
        Fixture f(dir.filePath(QStringLiteral("charged.jsonl")));
        select(f, charged.detail, {charged.listRow});
        f.backend.actions.insert(charged.path, answering(TestServer::Response::make(504)));
        awaitTask(charged.press(*f.store));
        f.settle();
        // One request even for a composite, whose press also runs the batch.
        QCOMPARE(f.count(charged.path), 1);
        QVERIFY(f.store->unsettledSend(k, QStringLiteral("101"), segOf(k)));

        if (restart)
            f.restart();
        else
            f.newStore();
        // From here on the counts concern the new store only.
        f.api->server.clear();
        // Read for at once, before the task is even shown.
        f.settle();
        QVERIFY(f.count(kStatus) >= 1);
        awaitTask(f.store->refreshTasks());
        f.settle();
        QCOMPARE(stateOf(f, k, QStringLiteral("101"), segOf(k)), UnsettledSend::State::Checking);
        // The new store never sent this itself. It refuses on the strength of what the ledger
        // kept.
        awaitTask(charged.press(*f.store));
        QCOMPARE(f.count(charged.path), 0);
        f.pass(VideoBoardStore::kSettleWindowMs);
        const std::optional<UnsettledSend> unsettled = f.store->unsettledSend(k, QStringLiteral("101"), segOf(k));
        QVERIFY(unsettled);
        QCOMPARE(unsettled->state, UnsettledSend::State::Unknown);
        awaitTask(charged.press(*f.store));
        QCOMPARE(f.count(charged.path), 0);

        // Sent again on purpose, and answered: nothing is left of it.
        f.backend.actions.remove(charged.path);
        // Comes after the removal because for a rerun both lines concern the same path. The other
        // kinds get the back-end's own empty envelope.
        f.backend.actions.insert(kRerun, answering(TestServer::envelope(rerunAnswer(QStringLiteral("202")))));
        // The started rerun becomes the selected task, so its status must be there to read.
        f.backend.statuses.insert(QStringLiteral("202"), status(QStringLiteral("pending")));
        // The warned release lets the earlier sending go before the new one
        // is written: the ledger never shows one sending replacing another.
        QStringList seen;
        // Notes what the ledger says of this one sending at each change. The sending is copied
        // into the lambda, so the filter does not depend on the optional outside.
        const QMetaObject::Connection watch = connect(
            f.ledger.get(), &ChargeLedger::changed, this, [&f, &seen, asked = *unsettled](const QString &kind, const QString &key) {
                if (kind != asked.ledgerKind() || key != asked.ledgerKey())
                    return;
                seen.append(!f.ledger->contains(kind, key) ? QStringLiteral("gone")
                            : f.ledger->isLost(kind, key)  ? QStringLiteral("lost")
                                                           : QStringLiteral("on the wire"));
            });
        awaitTask(f.store->sendAgain(*unsettled));
        f.settle();
        // The list is destroyed before the fixture, and the ledger could still report changes
        // while the fixture is taken down.
        disconnect(watch);
        // Only the first two steps are pinned. Removing the entry once the answer is in adds more.
        QCOMPARE(seen.mid(0, 2), (QStringList{QStringLiteral("gone"), QStringLiteral("on the wire")}));
        QCOMPARE(f.count(charged.path), 1);
        QVERIFY(f.store->unsettledSends().isEmpty());
        QCOMPARE(f.ledger->size(), 0);
    }

    // A regeneration is measured against its segment as read when it is
    // sent: sent again with its task not shown, the task is read first, and
    // what that read shows may settle the earlier sending, which then is not
    // sent again.
    void regenerationSentAgainReadsItsSegmentFirst_data()
    {
        QTest::addColumn<bool>("madeMeanwhile");
        QTest::newRow("unchanged") << false;
        QTest::newRow("made meanwhile") << true;
    }

    void regenerationSentAgainReadsItsSegmentFirst()
    {
        QFETCH(bool, madeMeanwhile);
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        f.backend.actions.insert(kRegenerate, answering(TestServer::Response::make(504)));
        awaitTask(f.store->regenerate(3));
        f.newStore();
        f.pass(VideoBoardStore::kSettleWindowMs);
        // A new store has no selection until the list is read, so sendAgain has no loaded segment
        // to measure against.
        QCOMPARE(f.store->selectedTaskId(), std::nullopt);
        const std::optional<UnsettledSend> unsettled =
            f.store->unsettledSend(UnsettledSend::Kind::Regenerate, QStringLiteral("101"), 3);
        QVERIFY(unsettled);
        QCOMPARE(unsettled->state, UnsettledSend::State::Unknown);
        if (madeMeanwhile)
            f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)}));
        f.api->server.clear();
        awaitTask(f.store->sendAgain(*unsettled));
        const QList<TestServer::RecordedRequest> sent = f.api->server.requests();
        QVERIFY(!sent.isEmpty());
        // The order is the point: the count is read first, so a new sending is compared with the
        // segment as it is now.
        QCOMPARE(sent.at(0).path, kStatus);
        if (madeMeanwhile) {
            QCOMPARE(f.count(kRegenerate), 0);
            QVERIFY(f.store->unsettledSends().isEmpty());
            // The read showed a count of 2 against the 1 at the first sending. That sending is
            // recorded as the one spend, and the confirmed act sends nothing.
            QCOMPARE(f.balance->spendRevision(), 1);
            return;
        }
        // The path still answers 504, so this second sending is lost too, with 1 as the count to
        // beat.
        QCOMPARE(sent.at(1).path, kRegenerate);
        // Lost again: measured from the count read just before.
        f.pass(20000);
        QVERIFY(f.store->unsettledSend(UnsettledSend::Kind::Regenerate, QStringLiteral("101"), 3));
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)}));
        // Leaves time for another read for evidence, which finds 2 above 1 and settles the sending
        // with one spend.
        f.pass(40000);
        QVERIFY(f.store->unsettledSends().isEmpty());
        QCOMPARE(f.balance->spendRevision(), 1);
    }

    // A request still on the wire when the period ends (its store goes, so
    // the request is cancelled) may have been made: the next store has it
    // as a lost one.
    void requestOnTheWireAtSignOutIsKept_data() { addKinds(); }

    void requestOnTheWireAtSignOutIsKept()
    {
        QFETCH(int, kind);
        const auto k = UnsettledSend::Kind(kind);
        const Charged charged = chargedOf(k);
        Fixture f;
        select(f, charged.detail, {charged.listRow});
        f.backend.actions.insert(charged.path, held());
        // Not awaited: the action has to be suspended on the held answer when its store goes.
        QCoro::Task<void> running = charged.press(*f.store);
        QVERIFY(f.api->server.waitForHeld(1));
        f.newStore();
        // The coroutine outlives its store and must still come to an end. Releasing the held
        // answer only after this shows that it does not wait for the server.
        awaitTask(std::move(running));
        f.api->server.releaseHeld();
        awaitTask(f.store->refreshTasks());
        f.settle();
        QCOMPARE(stateOf(f, k, QStringLiteral("101"), segOf(k)), UnsettledSend::State::Checking);
        // The entry was written before the answer came; otherwise a request cut off by the
        // sign-out would leave no trace for the next store.
        QCOMPARE(f.ledger->size(), 1);
        f.backend.actions.remove(charged.path);
        awaitTask(charged.press(*f.store));
        // Still the one request from before the sign-out: the new store refuses to press again
        // while the old sending is unsettled.
        QCOMPARE(f.count(charged.path), 1);
    }

    // A request to a back-end that refuses the connection never left the
    // machine: the plain error with its retry, nothing kept.
    void neverSentIsAPlainError_data() { addKinds(); }

    void neverSentIsAPlainError()
    {
        QFETCH(int, kind);
        const auto k = UnsettledSend::Kind(kind);
        const Charged charged = chargedOf(k);
        Unreachable u(charged.detail, charged.listRow);
        // With no server left to count requests, writes to the ledger are the sign that a sending
        // was tried.
        QSignalSpy written(u.ledger.get(), &ChargeLedger::changed);
        awaitTask(charged.press(*u.store));
        u.settle();
        QCOMPARE(u.store->actionError(), kNetworkText);
        QVERIFY(u.store->unsettledSends().isEmpty());
        QCOMPARE(u.ledger->size(), 0);
        // The ledger is empty again, yet it did change: the sending was entered first and taken
        // out once the connection was refused.
        QVERIFY(!written.isEmpty());
        // The retry, or the action itself, tries once more.
        const qsizetype writes = written.size();
        // A rerun keeps no failed action, so it is tried again by pressing it. The other two go
        // through the retry.
        if (k == UnsettledSend::Kind::Rerun) {
            QVERIFY(!u.store->hasFailedAction());
            awaitTask(charged.press(*u.store));
        } else {
            QVERIFY(u.store->hasFailedAction());
            awaitTask(u.store->retryLastAction());
        }
        u.settle();
        // More writes than before prove that the second try really got as far as sending; the
        // unchanged error text alone would not.
        QVERIFY(written.size() > writes);
        QCOMPARE(u.store->actionError(), kNetworkText);
        QCOMPARE(u.ledger->size(), 0);
    }

    void discardRetrySendsTheSameRequest()
    {
        Fixture f;
        // Segment 4 is failed, yet its discard mark may be changed: the rule that stops a failed
        // segment from being regenerated does not apply here.
        select(f, status(QStringLiteral("generating"), {seg(4, QStringLiteral("failed"))}));
        f.backend.actions.insert(kDiscard, businessError(9, QStringLiteral("稍后再试")));
        awaitTask(f.store->setSegmentDiscarded(4, false));
        QCOMPARE(f.store->actionError(), QStringLiteral("稍后再试"));
        f.backend.actions.remove(kDiscard);
        const int reads = f.count(kStatus);
        awaitTask(f.store->retryLastAction());
        const auto sent = f.api->server.requestsTo(kDiscard);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).jsonBody(), sent.at(0).jsonBody());
        // The retry must carry the flag as first asked, false here, and not flip it or take it
        // from the segment.
        QCOMPARE(sent.at(1).jsonBody().toObject().value(QStringLiteral("discarded")), QJsonValue(false));
        QCOMPARE(f.count(kStatus), reads + 1);
        QVERIFY(!f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 0);
    }

    void compositeFailureWhileComposingIsANotice()
    {
        Fixture f;
        select(f, status(QStringLiteral("awaiting_composite"), {seg(0), seg(1)}));
        Backend &backend = f.backend;
        // The task turns to composing while the request itself is refused. The read after the
        // refusal shows that the goal is already reached, so the refusal becomes a notice and no
        // retry is kept.
        f.backend.actions.insert(kComposite, [&backend](const TestServer::RecordedRequest &) {
            backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("composing"), {seg(0), seg(1)}));
            return TestServer::envelope(QJsonValue(), 5, QStringLiteral("忙"));
        });
        awaitTask(f.store->compositeSelected());
        QCOMPARE(f.store->actionError(), std::nullopt);
        QCOMPARE(f.store->notice(), QStringLiteral("已在合成中"));
        QVERIFY(!f.store->hasFailedAction());
        QCOMPARE(f.count(kTasks), 1);
    }

    void compositeNeedsAReadyTask()
    {
        Fixture f;
        // The task says it awaits its composite, but segment 1 is still retrying. The segments
        // decide, and nothing is sent.
        select(f, status(QStringLiteral("awaiting_composite"), {seg(0), seg(1, QStringLiteral("retrying"))}));
        awaitTask(f.store->compositeSelected());
        QCOMPARE(f.count(kComposite), 0);
    }

    void compositeAllInListOrderPastAFailure()
    {
        Fixture f;
        const QJsonArray rows{row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 2, 2),
                              row(QStringLiteral("102"), QStringLiteral("awaiting_composite"), 3, 3),
                              row(QStringLiteral("103"), QStringLiteral("failed")),
                              row(QStringLiteral("104"), QStringLiteral("awaiting_composite"), 1, 1)};
        // The failed task 103 neither blocks the batch nor gets a request; the three ready ones
        // do.
        select(f, status(QStringLiteral("awaiting_composite"), {seg(0), seg(1)}), rows);
        f.backend.actions.insert(kComposite, [](const TestServer::RecordedRequest &r) {
            if (r.jsonBody().toObject().value(QStringLiteral("task_id")).toInteger() == 102)
                return TestServer::envelope(QJsonValue(), 3, QStringLiteral("第二条坏了"));
            return TestServer::envelope(QJsonObject());
        });
        awaitTask(f.store->compositeAll());
        const auto sent = f.api->server.requestsTo(kComposite);
        // The refusal of 102 does not stop the batch: 104 is still sent after it.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).jsonBody().toObject().value("task_id").toInteger(), 101);
        QCOMPARE(sent.at(1).jsonBody().toObject().value("task_id").toInteger(), 102);
        QCOMPARE(sent.at(2).jsonBody().toObject().value("task_id").toInteger(), 104);
        // The error from 102 is still shown after 104 succeeded, but without a retry, since the
        // batch is not kept as one action to repeat.
        QCOMPARE(f.store->actionError(), QStringLiteral("第二条坏了"));
        QVERIFY(!f.store->hasFailedAction());
        // One list read and one status read for the whole batch, not one for each task sent.
        QCOMPARE(f.count(kTasks), 1);
        QCOMPARE(f.count(kStatus), 1);
        QVERIFY(!f.store->busy());
    }

    void compositeAllWaitsForEveryTask()
    {
        Fixture f;
        const QJsonArray rows{row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 2, 2),
                              row(QStringLiteral("102"), QStringLiteral("generating"), 3, 1)};
        select(f, status(QStringLiteral("awaiting_composite"), {seg(0), seg(1)}), rows);
        // Task 102 has 1 of 3 segments done and is still generating, so even the ready 101 is held
        // back.
        awaitTask(f.store->compositeAll());
        QCOMPARE(f.count(kComposite), 0);
    }

    void cancel()
    {
        Fixture f;
        select(f, status(QStringLiteral("generating")));
        // Without the cancellable mark the store refuses on its own and no request leaves.
        QCOMPARE(awaitTask(f.store->cancelSelected()), std::nullopt);
        QCOMPARE(f.count(kCancel), 0);

        QJsonObject cancellable = status(QStringLiteral("generating"));
        cancellable.insert(QStringLiteral("cancellable"), true);
        f.backend.statuses.insert(QStringLiteral("101"), cancellable);
        // Reads the status again, because the store goes by the detail it holds and not by what
        // the server would say now.
        awaitTask(f.store->loadStatus(QStringLiteral("101")));
        f.backend.actions.insert(kCancel, businessError(8, QStringLiteral("取消不了")));
        QCOMPARE(awaitTask(f.store->cancelSelected()), std::nullopt);
        QCOMPARE(f.store->actionError(), QStringLiteral("取消不了"));
        // A refused cancel shows its message but keeps no retry; the user has to cancel again.
        QVERIFY(!f.store->hasFailedAction());
        QVERIFY(!f.store->busy());

        f.backend.actions.remove(kCancel);
        const int lists = f.count(kTasks);
        QCOMPARE(awaitTask(f.store->cancelSelected()), qint64(120));
        // A cancel that went through reads the list once more, so the row shows the new state. The
        // 120 is the refund named in the answer.
        QCOMPARE(f.count(kTasks), lists + 1);
        QCOMPARE(f.store->actionError(), std::nullopt);
    }

    void rerunShortage_data()
    {
        QTest::addColumn<qint64>("shortage");
        QTest::addColumn<QString>("text");
        QTest::newRow("30") << qint64(30) << QStringLiteral("词元不够,还差 30 词元,充值后再重跑(这次一分没扣)。");
        // A shortage of 0 means the amount is not known, so the text leaves the number out.
        QTest::newRow("0") << qint64(0) << QStringLiteral("词元不够,充值后再重跑(这次一分没扣)。");
    }

    void rerunShortage()
    {
        QFETCH(qint64, shortage);
        QFETCH(QString, text);
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案")));
        // The envelope itself reports success and the shortage sits inside it, so the store has to
        // look at the flag before it takes the rerun as started.
        f.backend.actions.insert(kRerun, answering(TestServer::envelope(rerunAnswer(QString(), false, true, shortage))));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        QCOMPARE(f.store->actionError(), text);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QCOMPARE(f.store->notice(), std::nullopt);
        QVERIFY(!f.store->busy());
    }

    void rerunWithoutNewId()
    {
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案")));
        // An id of blanks is trimmed to nothing and counts as missing. The list is read once so
        // that the user can look for the new task there.
        f.backend.actions.insert(kRerun, answering(TestServer::envelope(rerunAnswer(QStringLiteral("  \n")))));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        QCOMPARE(f.store->actionError(), QStringLiteral("已发起,但没拿到新任务号,请刷新列表确认"));
        QCOMPARE(f.count(kTasks), 1);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
    }

    void rerunStarted_data()
    {
        QTest::addColumn<bool>("resplit");
        QTest::addColumn<QString>("notice");
        QTest::newRow("same storyboard") << false << QStringLiteral("已按原参数重新发起,分镜与上次完全一致。新任务已经在跑了。");
        QTest::newRow("resplit") << true
                                 << QStringLiteral("已按原参数重新发起。⚠️ 上次这条是在分镜阶段失败的,原分镜稿没留下来,这次是「重新分的镜」 —— 画面风格可能与上次不同。");
    }

    void rerunStarted()
    {
        QFETCH(bool, resplit);
        QFETCH(QString, notice);
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案")));
        // The store selects the new task and reads it. Without this entry that read would answer
        // 500 and leave no detail to compare.
        f.backend.statuses.insert(QStringLiteral("202"), status(QStringLiteral("pending")));
        // The blanks around the id must be trimmed before it is used to select the task.
        f.backend.actions.insert(kRerun, answering(TestServer::envelope(rerunAnswer(QStringLiteral(" 202 "), resplit))));
        const auto outcome = awaitTask(f.store->rerunSelected());
        QCOMPARE(outcome, RerunOutcome::started(QStringLiteral("202"), resplit));
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("202"));
        QCOMPARE(f.store->notice(), notice);
        QCOMPARE(f.store->actionError(), std::nullopt);
        QCOMPARE(f.store->detail()->status, QStringLiteral("pending"));
        QVERIFY(!f.store->busy());
    }

    void rerunUnavailableRelaunches_data()
    {
        QTest::addColumn<int>("kind"); // 0 http 404, 1 http 405, 2 business 5000
        QTest::addColumn<quint64>("oral");
        QTest::newRow("404 with copy") << 0 << quint64(77);
        QTest::newRow("404 script only") << 0 << quint64(0);
        QTest::newRow("405") << 1 << quint64(77);
        QTest::newRow("5000") << 2 << quint64(77);
    }

    void rerunUnavailableRelaunches()
    {
        QFETCH(int, kind);
        QFETCH(quint64, oral);
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), oral));
        // These three answers mean that the back-end does not offer reruns. The store then returns
        // a relaunch hint and shows no error.
        TestServer::Response response = kind == 0   ? TestServer::Response::make(404)
                                        : kind == 1 ? TestServer::Response::make(405)
                                                    : TestServer::envelope(QJsonValue(), 5000, QStringLiteral("不支持"));
        f.backend.actions.insert(kRerun, answering(response));
        const auto outcome = awaitTask(f.store->rerunSelected());
        // With copy 77 the hint carries its id; with 0 it says that only the script is left.
        const RelaunchHint hint = oral ? RelaunchHint{RelaunchHint::Kind::OralText, oral}
                                       : RelaunchHint{RelaunchHint::Kind::ScriptOnly, 0};
        QCOMPARE(outcome, RerunOutcome::relaunch(hint));
        QCOMPARE(f.store->actionError(), std::nullopt);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QVERIFY(!f.store->busy());
    }

    // A rerun whose answer is lost (504, dropped, unreadable) is unsettled:
    // no "网络异常,请重试", no second rerun from a second press, and the
    // failed task is read again for its rerun id.
    void lostRerunIsNotSentAgainByASecondPress_data()
    {
        QTest::addColumn<int>("kind"); // 0 http 504, 1 dropped, 2 unreadable
        QTest::newRow("504") << 0;
        QTest::newRow("dropped") << 1;
        QTest::newRow("unreadable") << 2;
    }

    void lostRerunIsNotSentAgainByASecondPress()
    {
        QFETCH(int, kind);
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), 77));
        f.backend.actions.insert(kRerun, answering(kind == 0   ? TestServer::Response::make(504)
                                                  : kind == 1 ? TestServer::Response::drop()
                                                              : TestServer::Response::make(200, "{oops", "application/json")));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        // The usual network text asks the user to try again, which after a lost rerun could start
        // a second one.
        QVERIFY(f.store->actionError() != kNetworkText);
        QCOMPARE(f.count(kStatus), 1); // the status is read again
        QVERIFY(!f.store->busy());
        // A second press sends nothing.
        f.backend.actions.remove(kRerun);
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        QCOMPARE(f.count(kRerun), 1);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QCOMPARE(stateOf(f, UnsettledSend::Kind::Rerun, QStringLiteral("101")),
                 UnsettledSend::State::Checking);
        f.settle();
    }

    // The back-end refusing a rerun while an earlier one of the copy may be
    // running does not hand the copy back to the launch tab.
    void refusedRerunWhileOneMayRunHandsNothingBack()
    {
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), 77),
               {row(QStringLiteral("101"), QStringLiteral("failed")), row(QStringLiteral("102"), QStringLiteral("failed"))});
        // Task 102 has the same script and the same copy id 77, so a rerun of it would double the
        // one that may be running for 101.
        f.backend.statuses.insert(QStringLiteral("102"), failedStatus(QStringLiteral("一段文案"), 77));
        f.backend.actions.insert(kRerun, answering(TestServer::Response::make(504)));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        // For a copy with nothing unsettled this 404 would lead to a relaunch, as
        // rerunUnavailableRelaunches shows.
        f.backend.actions.insert(kRerun, answering(TestServer::Response::make(404)));
        // A second press on the same task.
        const std::optional<RerunOutcome> second = awaitTask(f.store->rerunSelected());
        // Either result is accepted, no outcome or some other kind. What matters is that the copy
        // is not handed back.
        QVERIFY(!second || second->kind != RerunOutcome::Kind::Relaunch);
        // Another failed task of the same copy.
        awaitTask(f.store->selectTask(QStringLiteral("102")));
        const std::optional<RerunOutcome> other = awaitTask(f.store->rerunSelected());
        QVERIFY(!other || other->kind != RerunOutcome::Kind::Relaunch);
        QVERIFY(f.store->actionError().has_value());

        // Sent again by the user past the window and refused: still nothing
        // handed back, the first one still unsettled.
        awaitTask(f.store->selectTask(QStringLiteral("101")));
        f.pass(VideoBoardStore::kSettleWindowMs);
        const std::optional<UnsettledSend> unsettled = f.store->unsettledSend(UnsettledSend::Kind::Rerun, QStringLiteral("101"));
        QVERIFY(unsettled);
        QCOMPARE(unsettled->state, UnsettledSend::State::Unknown);
        // Counted here rather than assumed, because the test does not fix how many of the presses
        // above reached the server.
        const int sent = f.count(kRerun);
        awaitTask(f.store->sendAgain(*unsettled));
        QCOMPARE(f.count(kRerun), sent + 1);
        QVERIFY(f.store->actionError().has_value());
        // The refusal answers only the second sending. Whether the first one ran is still open, so
        // it stays in the Unknown state.
        QCOMPARE(stateOf(f, UnsettledSend::Kind::Rerun, QStringLiteral("101")),
                 UnsettledSend::State::Unknown);
        f.settle();
    }

    // The settle window: checking for a minute of elapsed time, whatever the
    // wall clock does; then unknown, and only the user's confirmed act sends
    // again; evidence at any time settles it as made and withdraws the offer.
    void lostRerunWindowAndLateEvidence()
    {
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), 77));
        f.backend.actions.insert(kRerun, answering(TestServer::Response::make(504)));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        const auto state = [&f] { return stateOf(f, UnsettledSend::Kind::Rerun, QStringLiteral("101")); };
        QCOMPARE(state(), UnsettledSend::State::Checking);

        // The wall clock set 10 minutes forward right after the loss.
        f.api->clock.setNow(f.api->clock.now().addSecs(600));
        f.settle();
        const int reads = f.count(kStatus);
        f.pass(VideoBoardStore::kSettleWindowMs - 1000);
        QCOMPARE(state(), UnsettledSend::State::Checking);
        // Read on the way, ever more slowly: after 5, 15 and 35 s.
        QCOMPARE(f.count(kStatus), reads + 3);
        // A sending put together by hand does not get round the window: while the state is
        // Checking, sendAgain sends nothing.
        awaitTask(f.store->sendAgain(UnsettledSend{UnsettledSend::Kind::Rerun, QStringLiteral("101")}));
        QCOMPARE(f.count(kRerun), 1);
        // The last second completes the window.
        f.pass(1000);
        QCOMPARE(state(), UnsettledSend::State::Unknown);
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        QCOMPARE(f.count(kRerun), 1);

        // The rerun turns up later: made, the offer is gone.
        QJsonObject rerun = failedStatus(QStringLiteral("一段文案"), 77);
        rerun.insert(QStringLiteral("rerun_task_id"), 303);
        f.backend.statuses.insert(QStringLiteral("101"), rerun);
        // Goes from 60 s to 90 s after the loss and so takes in the read due at 75 s, which finds
        // the rerun's id.
        f.pass(30000);
        QCOMPARE(state(), std::nullopt);
        QCOMPARE(rerunState(*f.store->detail()).kind, RerunState::Kind::RerunOf);
        QCOMPARE(f.count(kRerun), 1);
        // No more reads.
        const int after = f.count(kStatus);
        // A settled sending needs no more evidence, so even an hour brings no further reads.
        f.pass(3600000);
        QCOMPARE(f.count(kStatus), after);
    }

    // The reads for evidence are bounded: the read right after the loss,
    // then at once, after 5 s and doubling up to 5 min, none after half an
    // hour; a later read of the task (selecting it) still settles it.
    void evidenceReadsAreBounded()
    {
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), 77));
        f.backend.actions.insert(kRerun, answering(TestServer::Response::make(504)));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        f.pass(1800000);
        const int reads = f.count(kStatus);
        const EvidencePacer::Tuning pacing;
        int paced = 0;
        // With gaps of 5 s doubling up to 300 s, the reads start at 0, 5, 15, 35, 75, 155, 315,
        // 615, 915, 1215 and 1515 s. The next, at 1815 s, is past the half hour, which leaves 11.
        for (qint64 at = 0, gap = pacing.firstGapMs; at < pacing.readForMs; at += gap, gap = std::min(gap * 2, pacing.maxGapMs))
            ++paced;
        QCOMPARE(paced, 11);
        // The extra one is the read made by the action itself right after the loss.
        QCOMPARE(reads, 1 + paced);
        f.pass(3600000);
        QCOMPARE(f.count(kStatus), reads);
        QCOMPARE(stateOf(f, UnsettledSend::Kind::Rerun, QStringLiteral("101")),
                 UnsettledSend::State::Unknown);
        QJsonObject rerun = failedStatus(QStringLiteral("一段文案"), 77);
        rerun.insert(QStringLiteral("rerun_task_id"), 303);
        f.backend.statuses.insert(QStringLiteral("101"), rerun);
        awaitTask(f.store->selectTask(QStringLiteral("101")));
        QVERIFY(f.store->unsettledSends().isEmpty());
    }

    // A rerun taken without its new task is made: it is not offered again,
    // and the failed task is read until it names the new one.
    void rerunMadeWithoutItsTaskIsNotOfferedAgain()
    {
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案")));
        // The answer arrives and reports no shortage, but the new id is empty: the rerun was taken
        // and its task is not known yet.
        f.backend.actions.insert(kRerun, answering(TestServer::envelope(rerunAnswer(QString()))));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        QCOMPARE(stateOf(f, UnsettledSend::Kind::Rerun, QStringLiteral("101")),
                 UnsettledSend::State::Made);
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        // Two minutes are past the settle window. A lost sending would be Unknown by now, but one
        // known to be made stays Made and is not offered again.
        f.pass(120000);
        QCOMPARE(stateOf(f, UnsettledSend::Kind::Rerun, QStringLiteral("101")),
                 UnsettledSend::State::Made);
        QCOMPARE(f.count(kRerun), 1);
        QJsonObject rerun = failedStatus(QStringLiteral("一段文案"));
        rerun.insert(QStringLiteral("rerun_task_id"), 404);
        f.backend.statuses.insert(QStringLiteral("101"), rerun);
        // Long enough for the next of the ever slower reads, which finds the new id and clears the
        // entry.
        f.pass(150000);
        QVERIFY(f.store->unsettledSends().isEmpty());
    }

    // A composite whose answer is lost is unsettled the same way: the retry,
    // the composite button and the batch composite send nothing to it.
    void lostCompositeIsNeverSentTwiceUnasked()
    {
        Fixture f;
        const QJsonArray rows{row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 2, 2),
                              row(QStringLiteral("102"), QStringLiteral("awaiting_composite"), 2, 2)};
        select(f, status(QStringLiteral("awaiting_composite"), {seg(0), seg(1)}), rows);
        f.backend.statuses.insert(QStringLiteral("102"), status(QStringLiteral("awaiting_composite"), {seg(0), seg(1)}));
        f.backend.actions.insert(kComposite, answering(TestServer::Response::make(504)));
        awaitTask(f.store->compositeSelected());
        // From here a composite would succeed, so a request sent by mistake would show in the
        // count.
        f.backend.actions.remove(kComposite);
        QCOMPARE(f.store->actionError(), std::nullopt);
        awaitTask(f.store->retryLastAction());
        awaitTask(f.store->compositeSelected());
        QCOMPARE(f.count(kComposite), 1);
        awaitTask(f.store->compositeAll());
        const auto sent = f.api->server.requestsTo(kComposite);
        // The batch passes over 101, whose sending is unsettled, and sends only 102.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).jsonBody().toObject().value("task_id").toInteger(), 102);

        // Compositing after all: settled at the next read, 5 s on.
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("composing"), {seg(0), seg(1)}));
        f.pass(5000);
        QVERIFY(f.store->unsettledSends().isEmpty());
        f.settle();
    }

    void rerunDecodeFailureFindsTheRerun()
    {
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), 77));
        Backend &backend = f.backend;
        f.backend.statuses.insert(QStringLiteral("303"), status(QStringLiteral("pending")));
        // The failed task names its rerun 303 before the unreadable answer goes out, so the read
        // after the loss can recover the id.
        f.backend.actions.insert(kRerun, [&backend](const TestServer::RecordedRequest &) {
            QJsonObject now = failedStatus(QStringLiteral("一段文案"), 77);
            now.insert(QStringLiteral("rerun_task_id"), 303);
            backend.statuses.insert(QStringLiteral("101"), now);
            return TestServer::Response::make(200, "{oops", "application/json");
        });
        const auto outcome = awaitTask(f.store->rerunSelected());
        // Started with the resplit mark false, because the answer that would have carried it could
        // not be read.
        QCOMPARE(outcome, RerunOutcome::started(QStringLiteral("303"), false));
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("303"));
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->busy());
    }

    void rerunNeedsAFailedTaskWithScript()
    {
        Fixture f;
        // A script of blanks counts as no script, so nothing is sent although the task has failed.
        select(f, failedStatus(QStringLiteral("  ")));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        QCOMPARE(f.count(kRerun), 0);
    }

    void destroyedMidRequest()
    {
        auto f = std::make_unique<Fixture>();
        select(*f, status(QStringLiteral("generating"), {seg(3)}));
        f->backend.actions.insert(kRegenerate, held());
        QCoro::Task<void> running = f->store->regenerate(3);
        QVERIFY(f->api->server.waitForHeld(1));
        // Destroying the store cancels its request. The server must then see the connection close,
        // and the coroutine must end without an answer.
        f->store.reset();
        f->settle();
        QTRY_COMPARE(f->api->server.openCount(), 0);
        awaitTask(std::move(running));
        // The balance outlives the store, so a spend recorded by the cancelled action would show
        // here.
        QCOMPARE(f->balance->spendRevision(), 0);
    }

    // The store gone while it checks a lost answer: its read in flight, or
    // its reads asleep between two; nothing is left running or leaked.
    void destroyedWhileCheckingALostAnswer_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("read in flight") << true;
        QTest::newRow("asleep") << false;
    }

    void destroyedWhileCheckingALostAnswer()
    {
        QFETCH(bool, reading);
        auto f = std::make_unique<Fixture>();
        select(*f, failedStatus(QStringLiteral("一段文案"), 77));
        f->backend.actions.insert(kRerun, answering(TestServer::Response::make(504)));
        QCOMPARE(awaitTask(f->store->rerunSelected()), std::nullopt);
        // Looks the task up by the name it was spawned under. The later check that it is gone
        // means something only because it was found here first.
        QVERIFY(Settle::spawnedTaskRunning(QStringLiteral("EvidencePacer::run")));
        f->settle();
        if (reading) {
            f->backend.holdStatus = true;
            // Makes the read due 5 s after the loss go out, where it is held. Without this step
            // the reads are asleep when the store goes.
            f->advance(5000);
            QVERIFY(f->api->server.waitForHeld(1));
        }
        f->store.reset();
        f->settle();
        QTRY_COMPARE(f->api->server.openCount(), 0);
        QTRY_VERIFY(!Settle::spawnedTaskRunning(QStringLiteral("EvidencePacer::run")));
        // The reads wake at the store's end, not at their next time.
        const int reads = f->count(kStatus);
        // An hour would wake a sleeper that was left behind, and its read would show in the count.
        f->api->clock.advance(3600000);
        f->settle();
        QCOMPARE(f->count(kStatus), reads);
    }

    void actionOutlivesTheLoops()
    {
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3)}));
        f.store->start();
        f.backend.actions.insert(kRegenerate, held());
        QCoro::Task<void> running = f.store->regenerate(3);
        QVERIFY(f.api->server.waitForHeld(1));
        // Stops the store's loops while the answer is still held. The action does not belong to
        // them and must finish and record its spend.
        f.store->stop();
        // The held response was made when the request came in, so removing the handler does not
        // change it.
        f.backend.actions.remove(kRegenerate);
        f.api->server.releaseHeld();
        awaitTask(std::move(running));
        QCOMPARE(f.balance->spendRevision(), 1);
        f.settle();
    }
};

TESSARAN_TEST_MAIN(TestBoardActions)
#include "tst_boardactions.moc"
