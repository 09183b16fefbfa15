/*
 * Checks how AccountsStore applies a benchmark or a borrowed persona to a batch of accounts, using
 * a fake service that records calls. The fake's responder decides the answers: an Outcome answers
 * at once, and an empty optional holds the call until the test releases it. A test runs a batch
 * and then looks at the requests sent, the selection left, the error message and the reload of the
 * list. init loads five accounts and clears the recorded calls, so the counts in a test start from
 * zero.
 */
#include "FakeAccountsService.h"

#include "accounts/AccountsStore.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The nickname matters because the failure report quotes it; fields not set here keep their
// defaults.
TPAccount makeAccount(quint64 id, const QString &nickname)
{
    TPAccount a;
    a.id = id;
    a.nickname = nickname;
    return a;
}

using Call = FakeAccountsService::Call;
using Outcome = FakeAccountsService::Outcome;

} // namespace

class TestBatchPersona : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakeAccountsService> service;
    std::unique_ptr<AccountsStore> store;

    // The batch requests, in the order they were sent.
    QList<Call> batchCalls() const
    {
        QList<Call> out;
        // The store's loads record their calls in the same list, so the batch requests have to be
        // picked out by op.
        for (const Call &c : service->calls) {
            if (c.op == QLatin1String("setPersonaMode") || c.op == QLatin1String("borrowPersona"))
                out.append(c);
        }
        return out;
    }

    // Fails the batch request for failingId with error; the rest succeed.
    void failFor(quint64 failingId, const APIError &error)
    {
        // The lambda is stored inside the service, so it captures a bare pointer; a shared pointer
        // would make the service own itself and never be freed.
        FakeAccountsService *raw = service.get();
        service->responder = [raw, failingId, error](const Call &call) -> std::optional<Outcome> {
            if ((call.op == QLatin1String("setPersonaMode") || call.op == QLatin1String("borrowPersona"))
                && call.id == failingId)
                return FakeAccountsService::fail(error);
            return raw->defaultAnswer(call);
        };
    }

    // Selection works by toggling, so the ids have to be distinct and not yet selected; a repeated
    // id would be switched off again.
    void selectAll(const QList<quint64> &ids)
    {
        for (const quint64 id : ids)
            store->toggleSelection(id);
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        service = std::make_shared<FakeAccountsService>();
        service->accounts = {makeAccount(1, QStringLiteral("一号")), makeAccount(2, QStringLiteral("二号")),
                             makeAccount(3, QStringLiteral("三号")), makeAccount(4, QStringLiteral("四号")),
                             makeAccount(5, QStringLiteral("五号"))};
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList());
        await(store->load());
        service->calls.clear();
    }

    void cleanup()
    {
        // Default answers come back first, so calls made while the rest is drained do not stay
        // held. This also replaces a test's own responder, which may refer to a local variable
        // that no longer exists.
        service->responder = [raw = service.get()](const Call &call) { return raw->defaultAnswer(call); };
        // An answer can make the store send another call, so releasing repeats until nothing is
        // held. The limit of 20 rounds keeps a store that goes on calling from hanging the
        // cleanup.
        for (int i = 0; i < 20 && service->heldCount() > 0; ++i) {
            service->releaseAll();
            Settle::runPending();
        }
        store.reset();
        Settle::runPending();
        service.reset();
        clock.reset();
    }

    void emptyBatchOnlyClearsSelectionAndReloads()
    {
        // Account 9 is not in the list and the batch names neither id, yet both leave the
        // selection.
        selectAll({1, 9});
        store->setErrorMsg(QStringLiteral("旧消息"));
        await(store->batchBorrowPersona({}, 902));
        QVERIFY(batchCalls().isEmpty());
        QVERIFY(store->selection().isEmpty());
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("旧消息")));
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).size(), 1);
    }

    void requestsCarryTheBenchmark()
    {
        await(store->batchSetBenchmark({2, 4}, 901));
        QList<Call> calls = batchCalls();
        QCOMPARE(calls.size(), 2);
        for (const Call &c : calls) {
            QCOMPARE(c.op, QStringLiteral("setPersonaMode"));
            // Setting a benchmark goes out as persona mode 2 with the benchmark as source;
            // borrowing uses its own operation and carries the benchmark in other.
            QCOMPARE(c.mode, qint64(2));
            QCOMPARE(c.source, std::optional<quint64>(901));
        }
        QCOMPARE(calls.at(0).id, quint64(2));
        QCOMPARE(calls.at(1).id, quint64(4));

        service->calls.clear();
        await(store->batchBorrowPersona({5}, 903));
        calls = batchCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().op, QStringLiteral("borrowPersona"));
        QCOMPARE(calls.first().id, quint64(5));
        QCOMPARE(calls.first().other, quint64(903));
    }

    void requestsAreSequential()
    {
        FakeAccountsService *raw = service.get();
        service->responder = [raw](const Call &call) -> std::optional<Outcome> {
            if (call.op == QLatin1String("borrowPersona"))
                return std::nullopt;
            return raw->defaultAnswer(call);
        };
        // The ids are out of numeric order, so the loop below shows that the batch keeps the order
        // given and does not sort.
        auto running = store->batchBorrowPersona({3, 1, 2}, 902);
        for (const quint64 expected : {3, 1, 2}) {
            Settle::runPending();
            // Exactly one held call means that the next request waits for this one's answer.
            QCOMPARE(service->heldCount(), 1);
            QCOMPARE(service->heldCall(0).id, quint64(expected));
            service->release(0, FakeAccountsService::done());
        }
        await(std::move(running));
        QCOMPARE(batchCalls().size(), 3);
    }

    void fullSuccessClearsWholeSelectionAndKeepsMessage()
    {
        // 77 is outside the batch and still goes: a batch without failures clears the whole
        // selection, whereas after a failure 77 would stay.
        selectAll({1, 2, 3, 77});
        store->setErrorMsg(QStringLiteral("之前的提示"));
        await(store->batchSetBenchmark({1, 2, 3}, 901));
        QVERIFY(store->selection().isEmpty());
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("之前的提示")));
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).size(), 1);
    }

    void failureReport_data()
    {
        QTest::addColumn<bool>("borrow");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::addColumn<quint64>("failingId");
        QTest::addColumn<int>("errorKind"); // 0 business with text, 1 empty business, 2 network, 3 http
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("sent");

        // The report counts by position: a failure at the first of five gives 0 done and 5 - 1 = 4
        // not sent, and one request went out.
        QTest::newRow("first of five")
            << false << QList<quint64>{1, 2, 3, 4, 5} << quint64(1) << 0
            << QStringLiteral("批量设对标：成功 0 个，第 1 个「一号」失败 · 对标号不存在，后面 4 个还没发。没成的号还选着，改好后原地再点一次")
            << 1;
        // The failure at position 3 leaves 2 done and 5 - 3 = 2 not sent, after three requests.
        QTest::newRow("third of five")
            << true << QList<quint64>{1, 2, 3, 4, 5} << quint64(3) << 0
            << QStringLiteral("批量借人设：成功 2 个，第 3 个「三号」失败 · 对标号不存在，后面 2 个还没发。没成的号还选着，改好后原地再点一次")
            << 3;
        // Nothing is left unsent after the last account, so the report drops that clause. An HTTP
        // error has no business text and gets the general network wording.
        QTest::newRow("last of five")
            << true << QList<quint64>{1, 2, 3, 4, 5} << quint64(5) << 3
            << QStringLiteral("批量借人设：成功 4 个，第 5 个「五号」失败 · 网络异常，请重试。没成的号还选着，改好后原地再点一次")
            << 5;
        // A business error with an empty text falls back to the same general wording, so the
        // report does not end in a blank reason.
        QTest::newRow("empty business message")
            << false << QList<quint64>{2, 4} << quint64(2) << 1
            << QStringLiteral("批量设对标：成功 0 个，第 1 个「二号」失败 · 网络异常，请重试，后面 1 个还没发。没成的号还选着，改好后原地再点一次")
            << 1;
        // 42 is not in the loaded list, so there is no nickname and the report names the account
        // by its id.
        QTest::newRow("account not listed")
            << true << QList<quint64>{42} << quint64(42) << 2
            << QStringLiteral("批量借人设：成功 0 个，第 1 个「账号 #42」失败 · 网络异常，请重试。没成的号还选着，改好后原地再点一次")
            << 1;
    }

    void failureReport()
    {
        QFETCH(bool, borrow);
        QFETCH(QList<quint64>, ids);
        QFETCH(quint64, failingId);
        QFETCH(int, errorKind);
        QFETCH(QString, report);
        QFETCH(int, sent);

        const APIError error = errorKind == 0   ? APIError::business(1, QStringLiteral("对标号不存在"))
                               : errorKind == 1 ? APIError::business(7, QString())
                               : errorKind == 2 ? APIError::network(QStringLiteral("offline"))
                                                : APIError::http(500);
        failFor(failingId, error);
        // A set keeps the ids distinct, which the toggling in selectAll needs; its order does not
        // matter.
        QSet<quint64> selected(ids.begin(), ids.end());
        selected.insert(77); // outside the batch
        selectAll(QList<quint64>(selected.begin(), selected.end()));

        if (borrow)
            await(store->batchBorrowPersona(ids, 902));
        else
            await(store->batchSetBenchmark(ids, 902));

        QCOMPARE(store->errorMsg(), std::optional<QString>(report));
        QCOMPARE(batchCalls().size(), sent);
        // The accounts done leave the selection; the failed one, the unsent
        // ones and those outside the batch stay.
        QSet<quint64> expected{77};
        // For a failure of id 3 in 1 to 5 the index is 2, so 3, 4 and 5 join 77, while 1 and 2
        // have left the selection.
        for (qsizetype i = ids.indexOf(failingId); i < ids.size(); ++i)
            expected.insert(ids.at(i));
        QCOMPARE(store->selection(), expected);
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).size(), 1);
    }

    void reportIsNewerThanARunningLoad()
    {
        // A load that started before the batch and fails after it does not
        // overwrite the batch's report.
        FakeAccountsService *raw = service.get();
        // Captured by reference, so changing it later switches how list calls are answered: the
        // first load is held, and the batch's own reload gets through.
        bool holdList = true;
        service->responder = [raw, &holdList](const Call &call) -> std::optional<Outcome> {
            if (call.op == QLatin1String("listAccounts") && holdList)
                return std::nullopt;
            if (call.op == QLatin1String("borrowPersona"))
                return FakeAccountsService::fail(APIError::business(3, QStringLiteral("不行")));
            return raw->defaultAnswer(call);
        };
        auto earlier = store->load();
        // The earlier load has to send its list call before holdList changes, or that call would
        // be answered at once and the two loads would not overlap.
        Settle::runPending();
        holdList = false;
        await(store->batchBorrowPersona({2}, 902));
        const auto report = store->errorMsg();
        QVERIFY(report && report->contains(QStringLiteral("不行")));
        // Index 0 is the list call of the earlier load, the one call still held, since the batch
        // request failed at once and the reload was answered.
        service->release(0, FakeAccountsService::fail(APIError::network(QStringLiteral("offline"))));
        await(std::move(earlier));
        QCOMPARE(store->errorMsg(), report);
    }
};

TESSARAN_TEST_MAIN(TestBatchPersona)
#include "tst_batchpersona.moc"
