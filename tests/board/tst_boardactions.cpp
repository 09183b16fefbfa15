#include "BoardBackend.h"

#include "board/BoardTexts.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QSignalSpy>
#include <QTest>

using namespace BoardTest;

namespace {

using Handler = std::function<TestServer::Response(const TestServer::RecordedRequest &)>;

Handler answering(TestServer::Response response)
{
    return [response](const TestServer::RecordedRequest &) { return response; };
}

Handler businessError(qint64 code, const QString &message)
{
    return answering(TestServer::envelope(QJsonValue(), code, message));
}

Handler held()
{
    return answering(TestServer::envelope(QJsonObject()).asHeld());
}

QJsonObject failedStatus(const QString &script, quint64 oralTextId = 0, bool withSegments = true)
{
    QJsonObject s = status(QStringLiteral("failed"), withSegments ? QJsonArray{seg(0, QStringLiteral("failed"))} : QJsonArray());
    s.insert(QStringLiteral("script_text"), script);
    s.insert(QStringLiteral("oral_text_id"), qint64(oralTextId));
    return s;
}

QJsonObject rerunAnswer(const QString &taskId, bool resplit = false, bool insufficient = false, qint64 shortage = 0)
{
    return QJsonObject{{QStringLiteral("task_id"), taskId},
                       {QStringLiteral("resplit"), resplit},
                       {QStringLiteral("insufficient"), insufficient},
                       {QStringLiteral("shortage_tokens"), shortage}};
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
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QVERIFY(f.store->detail().has_value());
        f.api->server.clear();
    }

private Q_SLOTS:
    void requestBodies()
    {
        Fixture f;
        QJsonObject detail = status(QStringLiteral("awaiting_composite"), {seg(3)});
        detail.insert(QStringLiteral("cancellable"), true);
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
        detail.insert(QStringLiteral("status"), QStringLiteral("awaiting_composite"));
        select(f, detail, {row(QStringLiteral("101"), QStringLiteral("awaiting_composite"), 2, 2)});
        f.backend.actions.insert(kDiscard, held());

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
        awaitTask(f.store->perform(QStringLiteral("101"), false, [](CancelToken) -> QCoro::Task<void> {
            qFatal("a refused action ran its body");
            co_return;
        }));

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
        QCOMPARE(f.balance->spendRevision(), 0);
    }

    void regenerateRecordsTheSpend()
    {
        Fixture f;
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
        QCOMPARE(f.store->actionError(), QStringLiteral("词元不够"));
        QVERIFY(f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 0);

        // A definite refusal: the retry sends again without looking first.
        f.backend.actions.remove(kRegenerate);
        const int reads = f.count(kStatus);
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 2);
        QCOMPARE(f.count(kStatus), reads + 1);
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 1);
    }

    void lostAnswerWithEvidenceCountsAsDone_data()
    {
        QTest::addColumn<int>("kind"); // 0 network, 1 http, 2 decode
        QTest::addColumn<QJsonObject>("after");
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
        f.backend.actions.insert(kRegenerate, [&backend, after, kind](const TestServer::RecordedRequest &) {
            backend.statuses.insert(QStringLiteral("101"), after);
            if (kind == 0)
                return TestServer::Response::drop();
            if (kind == 1)
                return TestServer::Response::make(502);
            return TestServer::Response::make(200, "{not json", "application/json");
        });
        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 1);
        QCOMPARE(f.store->detail()->segments.first().status, after.value("segments").toArray().first().toObject().value("status").toString());
    }

    void lostAnswerWithoutEvidenceLooksBeforeResending()
    {
        Fixture f;
        const QJsonObject before = status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)});
        select(f, before);
        f.backend.actions.insert(kRegenerate, answering(TestServer::Response::make(502)));
        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.store->actionError(), kNetworkText);
        QVERIFY(f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 0);

        // The server did run it after all: the retry sees it and sends nothing.
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)}));
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 1);
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 1);
    }

    void retryResendsWhenNothingHappened()
    {
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        f.backend.actions.insert(kRegenerate, answering(TestServer::Response::make(502)));
        awaitTask(f.store->regenerate(3));
        QVERIFY(f.store->hasFailedAction());

        // The status read fails: nothing is known, nothing is sent again.
        f.backend.statuses.remove(QStringLiteral("101"));
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 1);
        QVERIFY(f.store->hasFailedAction());
        QCOMPARE(f.balance->spendRevision(), 0);

        // Unchanged status: sent again once.
        f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        f.backend.actions.remove(kRegenerate);
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 2);
        QVERIFY(!f.store->hasFailedAction());
        QCOMPARE(f.store->actionError(), std::nullopt);
        QCOMPARE(f.balance->spendRevision(), 1);

        // Nothing left to retry: only reloads.
        const int lists = f.count(kTasks);
        awaitTask(f.store->retryLastAction());
        QCOMPARE(f.count(kRegenerate), 2);
        QCOMPARE(f.count(kTasks), lists + 1);
    }

    void regenerateAfterLostAnswerLooksFirst_data()
    {
        QTest::addColumn<int>("then"); // 0 it ran, 1 the look fails, 2 it did not run
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("ran") << 0 << false;
        QTest::newRow("ran, error dismissed") << 0 << true;
        QTest::newRow("look fails") << 1 << false;
        QTest::newRow("look fails, error dismissed") << 1 << true;
        QTest::newRow("did not run") << 2 << false;
    }

    // "重抽这段" (and "r") on a segment whose regeneration lost its answer
    // looks at the segment as the retry does before sending anything.
    void regenerateAfterLostAnswerLooksFirst()
    {
        QFETCH(int, then);
        QFETCH(bool, dismissed);
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        f.backend.actions.insert(kRegenerate, answering(TestServer::Response::make(502)));
        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.store->actionError(), kNetworkText);
        QVERIFY(f.store->hasFailedAction());
        if (dismissed)
            f.store->dismissActionError();
        f.backend.actions.remove(kRegenerate);
        if (then == 0)
            f.backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)}));
        if (then == 1)
            f.backend.statuses.remove(QStringLiteral("101"));
        const int reads = f.count(kStatus);

        awaitTask(f.store->regenerate(3));
        QCOMPARE(f.count(kStatus) > reads, true);
        QCOMPARE(f.count(kRegenerate), then == 2 ? 2 : 1);
        QCOMPARE(f.balance->spendRevision(), then == 1 ? 0 : 1);
        if (then == 1) {
            // Refused as the retry refuses: the failure stays.
            QCOMPARE(f.store->actionError(), kNetworkText);
            QVERIFY(f.store->hasFailedAction());
        } else {
            QCOMPARE(f.store->actionError(), std::nullopt);
            QVERIFY(!f.store->hasFailedAction());
        }

        // Settled: a further regeneration is sent at once.
        if (then != 1) {
            awaitTask(f.store->regenerate(3));
            QCOMPARE(f.count(kRegenerate), then == 2 ? 3 : 2);
        }
    }

    // The retry overlapping the failed sending's own follow-up read: both see
    // the segment moved on, one spend is recorded.
    void retryRacingTheFollowUpRecordsOneSpend()
    {
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 1)}));
        Backend &backend = f.backend;
        f.backend.actions.insert(kRegenerate, [&backend](const TestServer::RecordedRequest &) {
            backend.statuses.insert(QStringLiteral("101"), status(QStringLiteral("generating"), {seg(3, QStringLiteral("succeeded"), 2)}));
            backend.holdStatus = true;
            return TestServer::Response::make(502);
        });
        QCoro::Task<void> first = f.store->regenerate(3);
        QVERIFY(f.api->server.waitForHeld(1));
        QVERIFY(f.store->hasFailedAction());
        QVERIFY(!f.store->busy());
        QCoro::Task<void> retry = f.store->retryLastAction();
        QVERIFY(f.api->server.waitForHeld(2));
        f.backend.holdStatus = false;
        f.api->server.releaseHeld();
        awaitTask(std::move(first));
        awaitTask(std::move(retry));
        f.settle();
        QCOMPARE(f.count(kRegenerate), 1);
        QCOMPARE(f.balance->spendRevision(), 1);
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->hasFailedAction());
    }

    void discardRetrySendsTheSameRequest()
    {
        Fixture f;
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
        select(f, status(QStringLiteral("awaiting_composite"), {seg(0), seg(1)}), rows);
        f.backend.actions.insert(kComposite, [](const TestServer::RecordedRequest &r) {
            if (r.jsonBody().toObject().value(QStringLiteral("task_id")).toInteger() == 102)
                return TestServer::envelope(QJsonValue(), 3, QStringLiteral("第二条坏了"));
            return TestServer::envelope(QJsonObject());
        });
        awaitTask(f.store->compositeAll());
        const auto sent = f.api->server.requestsTo(kComposite);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).jsonBody().toObject().value("task_id").toInteger(), 101);
        QCOMPARE(sent.at(1).jsonBody().toObject().value("task_id").toInteger(), 102);
        QCOMPARE(sent.at(2).jsonBody().toObject().value("task_id").toInteger(), 104);
        QCOMPARE(f.store->actionError(), QStringLiteral("第二条坏了"));
        QVERIFY(!f.store->hasFailedAction());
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
        awaitTask(f.store->compositeAll());
        QCOMPARE(f.count(kComposite), 0);
    }

    void cancel()
    {
        Fixture f;
        select(f, status(QStringLiteral("generating")));
        QCOMPARE(awaitTask(f.store->cancelSelected()), std::nullopt);
        QCOMPARE(f.count(kCancel), 0);

        QJsonObject cancellable = status(QStringLiteral("generating"));
        cancellable.insert(QStringLiteral("cancellable"), true);
        f.backend.statuses.insert(QStringLiteral("101"), cancellable);
        awaitTask(f.store->loadStatus(QStringLiteral("101")));
        f.backend.actions.insert(kCancel, businessError(8, QStringLiteral("取消不了")));
        QCOMPARE(awaitTask(f.store->cancelSelected()), std::nullopt);
        QCOMPARE(f.store->actionError(), QStringLiteral("取消不了"));
        QVERIFY(!f.store->hasFailedAction());
        QVERIFY(!f.store->busy());

        f.backend.actions.remove(kCancel);
        const int lists = f.count(kTasks);
        QCOMPARE(awaitTask(f.store->cancelSelected()), qint64(120));
        QCOMPARE(f.count(kTasks), lists + 1);
        QCOMPARE(f.store->actionError(), std::nullopt);
    }

    void rerunShortage_data()
    {
        QTest::addColumn<qint64>("shortage");
        QTest::addColumn<QString>("text");
        QTest::newRow("30") << qint64(30) << QStringLiteral("词元不够,还差 30 词元,充值后再重跑(这次一分没扣)。");
        QTest::newRow("0") << qint64(0) << QStringLiteral("词元不够,充值后再重跑(这次一分没扣)。");
    }

    void rerunShortage()
    {
        QFETCH(qint64, shortage);
        QFETCH(QString, text);
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案")));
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
        f.backend.statuses.insert(QStringLiteral("202"), status(QStringLiteral("pending")));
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
        QTest::addColumn<int>("kind"); // 0 http 404, 1 http 405, 2 business 5000, 3 decode
        QTest::addColumn<quint64>("oral");
        QTest::newRow("404 with copy") << 0 << quint64(77);
        QTest::newRow("404 script only") << 0 << quint64(0);
        QTest::newRow("405") << 1 << quint64(77);
        QTest::newRow("5000") << 2 << quint64(77);
        QTest::newRow("decode") << 3 << quint64(0);
    }

    void rerunUnavailableRelaunches()
    {
        QFETCH(int, kind);
        QFETCH(quint64, oral);
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), oral));
        TestServer::Response response = kind == 0   ? TestServer::Response::make(404)
                                        : kind == 1 ? TestServer::Response::make(405)
                                        : kind == 2 ? TestServer::envelope(QJsonValue(), 5000, QStringLiteral("不支持"))
                                                    : TestServer::Response::make(200, "{oops", "application/json");
        f.backend.actions.insert(kRerun, answering(response));
        const auto outcome = awaitTask(f.store->rerunSelected());
        const RelaunchHint hint = oral ? RelaunchHint{RelaunchHint::Kind::OralText, oral}
                                       : RelaunchHint{RelaunchHint::Kind::ScriptOnly, 0};
        QCOMPARE(outcome, RerunOutcome::relaunch(hint));
        QCOMPARE(f.store->actionError(), std::nullopt);
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("101"));
        QVERIFY(!f.store->busy());
    }

    void rerunNetworkFailureIsAnError()
    {
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), 77));
        f.backend.actions.insert(kRerun, answering(TestServer::Response::drop()));
        QCOMPARE(awaitTask(f.store->rerunSelected()), std::nullopt);
        QCOMPARE(f.store->actionError(), kNetworkText);
        QCOMPARE(f.count(kStatus), 1); // the status is read again
        QVERIFY(!f.store->hasFailedAction());
        QVERIFY(!f.store->busy());
    }

    void rerunDecodeFailureFindsTheRerun()
    {
        Fixture f;
        select(f, failedStatus(QStringLiteral("一段文案"), 77));
        Backend &backend = f.backend;
        f.backend.statuses.insert(QStringLiteral("303"), status(QStringLiteral("pending")));
        f.backend.actions.insert(kRerun, [&backend](const TestServer::RecordedRequest &) {
            QJsonObject now = failedStatus(QStringLiteral("一段文案"), 77);
            now.insert(QStringLiteral("rerun_task_id"), 303);
            backend.statuses.insert(QStringLiteral("101"), now);
            return TestServer::Response::make(200, "{oops", "application/json");
        });
        const auto outcome = awaitTask(f.store->rerunSelected());
        QCOMPARE(outcome, RerunOutcome::started(QStringLiteral("303"), false));
        QCOMPARE(f.store->selectedTaskId(), QStringLiteral("303"));
        QCOMPARE(f.store->actionError(), std::nullopt);
        QVERIFY(!f.store->busy());
    }

    void rerunNeedsAFailedTaskWithScript()
    {
        Fixture f;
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
        f->store.reset();
        f->settle();
        QTRY_COMPARE(f->api->server.openCount(), 0);
        awaitTask(std::move(running));
        QCOMPARE(f->balance->spendRevision(), 0);
    }

    void actionOutlivesTheLoops()
    {
        Fixture f;
        select(f, status(QStringLiteral("generating"), {seg(3)}));
        f.store->start();
        f.backend.actions.insert(kRegenerate, held());
        QCoro::Task<void> running = f.store->regenerate(3);
        QVERIFY(f.api->server.waitForHeld(1));
        f.store->stop();
        f.backend.actions.remove(kRegenerate);
        f.api->server.releaseHeld();
        awaitTask(std::move(running));
        QCOMPARE(f.balance->spendRevision(), 1);
        f.settle();
    }
};

TESSARAN_TEST_MAIN(TestBoardActions)
#include "tst_boardactions.moc"
