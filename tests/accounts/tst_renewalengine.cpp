/*
 * Drives RenewalEngine through runs, stops, retries and order queries, and checks what it sends
 * and what it leaves in AccountsStore. Requests travel from the engine through the store's
 * accounts service and APIClient to a local TestServer, whose handler is the scripted Backend; one
 * case uses FakeAccountsService instead. The thread through the tests is the request id: it is
 * kept while a renewal's outcome is in doubt or refused, sent again on retry, and dropped once
 * settled, so that one renewal is charged once. Held answers freeze a run in mid-request. The
 * engine works on the store, and the store on the client, so they are taken down in that order.
 */
#include "FakeAccountsService.h"

#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "accounts/RenewalEngine.h"
#include "client/ChargeLedger.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "credits/BalanceCenter.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <deque>
#include <memory>

using Scope = RenewConfirm::Scope;

namespace {

const QString kListPath = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString kStatusPath = QStringLiteral("/api/v1/platform/subscriptionStatus");
const QString kRenewPath = QStringLiteral("/api/v1/platform/renewSubscription");

QString dayAfter(const QString &day, int days)
{
    // Plain calendar days: 2025-03-01 plus 30 is 2025-03-31. Text that is not a yyyy-MM-dd date
    // gives an empty string.
    return QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
}

// A scripted accounts back-end behind the loopback server: a roster, one
// subscription end day per account, and renewals that remember their
// request ids (a repeated id is answered as a replay and charges nothing).
struct Backend
{
    // answer sends the scripted response and renews nothing. applyThenAnswer renews and charges
    // first, then sends the scripted response in place of the real one, which is how a test gets a
    // charge the client can't see.
    enum class Kind { answer, applyThenAnswer };
    struct Step
    {
        Kind kind = Kind::answer;
        TestServer::Response response;
    };

    QList<quint64> listed;
    // An account without an entry, or with an empty one, has no end day; its status answer then
    // leaves out expires_at.
    QHash<quint64, std::optional<QString>> expiry;
    // Accounts whose status reads are answered with HTTP 500 until the id is taken out again.
    QSet<quint64> statusFails;
    std::deque<Step> renewScript; // answers of the next renewals, in order
    // Request ids that have been charged. Membership alone decides whether a renewal is a replay;
    // the account it names is not compared.
    QSet<QString> processed;
    int charged = 0;
    // While set, each renewal is still processed on arrival and only its answer is held back,
    // until the test calls releaseHeld(). Clearing the flag doesn't free answers already held.
    // holdStatus does the same for status reads.
    bool holdRenew = false;
    bool holdStatus = false;

    TestServer::Response handle(const TestServer::RecordedRequest &request)
    {
        if (request.path == kListPath) {
            QJsonArray list;
            for (const quint64 id : std::as_const(listed)) {
                list.append(QJsonObject{{QStringLiteral("id"), qint64(id)},
                                        {QStringLiteral("nickname"), QStringLiteral("号%1").arg(id)},
                                        {QStringLiteral("fans_count"), 0},
                                        {QStringLiteral("status"), 3},
                                        {QStringLiteral("video_count"), 0},
                                        {QStringLiteral("vip_expiry_time"), 0},
                                        {QStringLiteral("is_vip"), true}});
            }
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("total"), list.size()}});
        }
        if (request.path == kStatusPath) {
            const quint64 id = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(QStringLiteral("tpa_id")).toULongLong();
            TestServer::Response r = statusFails.contains(id) ? TestServer::Response::make(500) : statusAnswer(id);
            if (holdStatus)
                r.asHeld();
            return r;
        }
        if (request.path == kRenewPath) {
            const QJsonObject body = request.jsonBody().toObject();
            const quint64 id = quint64(body.value(QStringLiteral("tpa_id")).toInteger());
            const QString requestId = body.value(QStringLiteral("request_id")).toString();
            TestServer::Response r;
            // The script is used up one entry per request, not per account, so a request the
            // network manager resends takes an entry too. With the script empty, renewals succeed
            // normally.
            if (!renewScript.empty()) {
                // Copied before pop_front(), which destroys the entry.
                const Step step = renewScript.front();
                renewScript.pop_front();
                if (step.kind == Kind::applyThenAnswer)
                    renew(id, requestId);
                r = step.response;
            } else {
                r = renew(id, requestId);
            }
            if (holdRenew)
                r.asHeld();
            return r;
        }
        // A request to a path this back-end doesn't know fails visibly instead of getting an empty
        // success.
        return TestServer::Response::make(404);
    }

    TestServer::Response statusAnswer(quint64 id) const
    {
        QJsonObject data{{QStringLiteral("status"), 1}};
        if (const std::optional<QString> day = expiry.value(id))
            data.insert(QStringLiteral("expires_at"), *day);
        return TestServer::envelope(data);
    }

    TestServer::Response renew(quint64 id, const QString &requestId)
    {
        bool replayed = processed.contains(requestId);
        if (!replayed) {
            processed.insert(requestId);
            ++charged;
            // A new id moves the end day by 30, counting from 2025-01-01 if there was none, so a
            // first renewal ends on 2025-01-31. A replay skips this block and reports the day
            // already reached, with replayed set.
            expiry.insert(id, dayAfter(expiry.value(id).value_or(QStringLiteral("2025-01-01")), 30));
        }
        return TestServer::envelope(QJsonObject{{QStringLiteral("expires_at"), expiry.value(id).value_or(QString())},
                                                {QStringLiteral("replayed"), replayed}});
    }
};

Backend::Step answer(TestServer::Response response)
{
    return Backend::Step{Backend::Kind::answer, std::move(response)};
}

TestServer::Response business(qint64 code, const QString &msg)
{
    // A refusal by the service itself: an ordinary envelope with a code, a message and null data,
    // as opposed to an HTTP error status. The engine treats it as a definite failure, not as an
    // unknown outcome.
    return TestServer::envelope(QJsonValue(), code, msg);
}

} // namespace

class TestRenewalEngine : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<ClientErrorReporter> reporter;
    std::unique_ptr<QNetworkAccessManager> nam;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<APIClient> client;
    std::unique_ptr<BalanceCenter> center;
    std::unique_ptr<AccountsStore> store;
    // A plain pointer these tests don't delete. The engine was built on *store, so treat it as
    // dead once the store is reset, and set it anew or to null there.
    RenewalEngine *engine = nullptr;
    Backend backend;

    // Replaces store and engine together, as an engine is tied to one store. Without an argument
    // the service talks to the loopback server through client; a service built on another client
    // needs that client to outlive the store.
    void makeStore(std::shared_ptr<AccountsService> service = {})
    {
        if (!service)
            service = std::make_shared<HTTPAccountsService>(*client);
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList());
        engine = new RenewalEngine(*store, *center);
    }

    void loadStore()
    {
        awaitTask(store->load());
    }

    QList<TestServer::RecordedRequest> renewRequests() const { return server->requestsTo(kRenewPath); }

    QString requestIdOf(const TestServer::RecordedRequest &r) const
    {
        return r.jsonBody().toObject().value(QStringLiteral("request_id")).toString();
    }

    quint64 tpaIdOf(const TestServer::RecordedRequest &r) const
    {
        return quint64(r.jsonBody().toObject().value(QStringLiteral("tpa_id")).toInteger());
    }

    // Usable only after a batch run has been built and for an account in it: neither the run nor
    // the item is checked before it is dereferenced.
    const RenewRunItem &item(quint64 id) const { return *store->renewRun()->item(id); }

    // Toggles, so an id that is already selected would be deselected; the tests call it on an
    // empty selection.
    void select(const QList<quint64> &ids)
    {
        for (const quint64 id : ids)
            store->toggleSelection(id);
    }

private Q_SLOTS:
    void init()
    {
        // Comes first because the server's handler reads backend; a test fills in the roster
        // afterwards and must then load the store itself.
        backend = Backend();
        clock = std::make_unique<FakeClock>();
        // Scripted mode: transport failures are not uploaded.
        reporter = std::make_unique<ClientErrorReporter>(clock.get(), true);
        nam = std::make_unique<QNetworkAccessManager>();
        // A redirect is handed to the client as an answer and not followed. The 302 cases rely on
        // this: following it would repeat or lose a renewal request.
        nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        server = std::make_unique<TestServer>();
        server->setHandler([this](const TestServer::RecordedRequest &r) { return backend.handle(r); });
        client = std::make_unique<APIClient>(server->baseUrl(), nam.get(), reporter.get(), clock.get());
        center = std::make_unique<BalanceCenter>(clock.get());
        makeStore();
    }

    void cleanup()
    {
        // A test may end, or fail early, with answers still held. Releasing them and running what
        // is queued lets pending requests finish before their objects go.
        if (server)
            server->releaseHeld();
        Settle::runPending();
        // The store goes first, then what it was built on. The client precedes the network
        // manager, reporter and clock, to which it was given plain pointers.
        store.reset();
        engine = nullptr;
        Settle::runPending();
        center.reset();
        client.reset();
        server.reset();
        nam.reset();
        reporter.reset();
        clock.reset();
    }

    // A renewal whose answer was lost keeps its request id across a
    // sign-out and in, or a restart: renewing the account again sends the
    // same id, which the service answers without a second charge.
    void lostRenewalIdOutlivesThePeriod_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("sign-out and in") << false;
        QTest::newRow("restart") << true;
    }

    void lostRenewalIdOutlivesThePeriod()
    {
        QFETCH(bool, restart);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto ledger = std::make_unique<ChargeLedger>(path);
        awaitTask(ledger->loaded());
        auto signIn = [&] {
            store = std::make_unique<AccountsStore>(std::make_shared<HTTPAccountsService>(*client), clock.get(),
                                                    QStringList(), ledger.get());
            engine = new RenewalEngine(*store, *center);
            loadStore();
        };
        // Drops the store init() built, which has no ledger; signIn() makes one that shares this
        // test's ledger.
        store.reset();
        backend.listed = {7};
        backend.expiry.insert(7, QStringLiteral("2025-03-01"));
        signIn();
        // Two drops because the network manager resends a lost request once; a single one would
        // let the second attempt succeed. Neither renews, so the back-end has not yet processed
        // this id.
        backend.renewScript.push_back(answer(TestServer::Response::drop()));
        backend.renewScript.push_back(answer(TestServer::Response::drop()));
        QVERIFY(!awaitTask(engine->runRenewals({7}, Scope::batch, std::nullopt, false)));
        backend.renewScript.clear();
        const QString lostId = requestIdOf(renewRequests().first());
        // The id has to be read before server->clear() forgets the requests. The ledger must list
        // it as lost, because the store that also held it is about to go.
        QVERIFY(ledger->isLost(QStringLiteral("accounts.renew"), lostId));
        store.reset();
        Settle::runPending();
        if (restart) {
            // Waits until the entry is on disk; the new ledger reads the same path and could
            // otherwise load it without the lost id.
            awaitTask(ledger->flushed());
            ledger = std::make_unique<ChargeLedger>(path);
            awaitTask(ledger->loaded());
        }
        signIn();
        server->clear();
        QVERIFY(awaitTask(engine->runRenewals({7}, Scope::batch, std::nullopt, false)));
        QCOMPARE(renewRequests().size(), 1);
        QCOMPARE(requestIdOf(renewRequests().first()), lostId);
        // Success settles the id, so the ledger lets go of it. The dropped attempts charged
        // nothing, which makes this renewal the first and only charge.
        QVERIFY(!ledger->contains(QStringLiteral("accounts.renew"), lostId));
        QCOMPARE(backend.charged, 1);
        // The store uses the ledger, a local of this test that is gone before cleanup() runs.
        store.reset();
        engine = nullptr;
    }

    void sendsOneRequestAtATimeInOrder()
    {
        backend.listed = {1, 2, 3};
        loadStore();
        backend.holdRenew = true;
        // The ids are given out of roster order on purpose: runRenewals() must send them as
        // passed, 3, 1, 2, and not sort them.
        auto run = engine->runRenewals({3, 1, 2}, Scope::batch, 5000, false);
        for (int n = 1; n <= 3; ++n) {
            QVERIFY(server->waitForHeld(1));
            // The wake-ups queued meanwhile have run, and the client has asked
            // for nothing but the held renewal.
            TestMain::drainEvents();
            QCOMPARE(Settle::repliesInFlight(*nam), 1);
            // In round n exactly n renewals have been received and only the last is open, so
            // account n + 1 is not sent before the answer for account n is in.
            QCOMPARE(renewRequests().size(), n);
            QCOMPARE(server->heldCount(), 1);
            server->releaseHeld();
        }
        QVERIFY(awaitTask(std::move(run)));
        const auto sent = renewRequests();
        QCOMPARE(tpaIdOf(sent.at(0)), 3u);
        QCOMPARE(tpaIdOf(sent.at(1)), 1u);
        QCOMPARE(tpaIdOf(sent.at(2)), 2u);
        QSet<QString> ids;
        for (const auto &r : sent) {
            QCOMPARE(requestIdOf(r).size(), 36);
            ids.insert(requestIdOf(r));
        }
        // Each account gets its own id. One id shared by the run would make the back-end take the
        // second and third renewals as replays and not renew them.
        QCOMPARE(ids.size(), 3);
        QVERIFY(store->renewRequestIds().isEmpty());
        QCOMPARE(store->renewRun()->okCount(), 3);
        QVERIFY(store->renewRun()->finished);
        QVERIFY(store->renewing().isEmpty());
    }

    void requestIdAfterOutcome_data()
    {
        QTest::addColumn<int>("kind"); // 0 answer, 1 drop every attempt
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("applied"); // the service renewed before answering
        QTest::addColumn<int>("itemState");
        // -1 stands for no cause: only unknown outcomes have one, and the test skips the
        // comparison for failures.
        QTest::addColumn<int>("cause");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("message");

        const QString unknown = QStringLiteral("结果未知：这一笔可能已经扣费并续上了，请刷新看到期日，先别急着再点一次");
        // The client gets an error although the renewal went through, so the account must be shown
        // as possibly charged and not as failed.
        QTest::newRow("503 unknown, server") << 0 << 503 << qint64(0) << true << int(RenewItemState::unknown)
                                             << int(RenewUnknownCause::server) << true << unknown;
        QTest::newRow("302 unknown, unclear") << 0 << 302 << qint64(0) << true << int(RenewItemState::unknown)
                                              << int(RenewUnknownCause::unclear) << true << unknown;
        QTest::newRow("connection lost, unreachable") << 1 << 0 << qint64(0) << true << int(RenewItemState::unknown)
                                                      << int(RenewUnknownCause::unreachable) << true << unknown;
        QTest::newRow("business refusal") << 0 << 200 << qint64(1234) << false << int(RenewItemState::failed) << -1
                                          << true << QStringLiteral("账号已封禁");
        // The scripted text is the same as for code 1234, yet the expected message differs: 4002
        // is replaced by the engine's own wording, other codes show what the service said.
        QTest::newRow("4002 short") << 0 << 200 << qint64(4002) << false << int(RenewItemState::failed) << -1 << true
                                    << QStringLiteral("词元不足，请先充值再续费");
        // A 4xx may come from a gateway after the service renewed: the
        // outcome is unknown and the retry a replay, never a second charge.
        QTest::newRow("404 after renewing") << 0 << 404 << qint64(0) << true << int(RenewItemState::unknown)
                                            << int(RenewUnknownCause::unclear) << true << unknown;
        QTest::newRow("429 after renewing") << 0 << 429 << qint64(0) << true << int(RenewItemState::unknown)
                                            << int(RenewUnknownCause::unclear) << true << unknown;
        // The same uncertainty from the other side: here nothing was renewed, so the retry with
        // the kept id is the first to be processed and does charge.
        QTest::newRow("409 not renewed") << 0 << 409 << qint64(0) << false << int(RenewItemState::unknown)
                                         << int(RenewUnknownCause::unclear) << true << unknown;
    }

    void requestIdAfterOutcome()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(qint64, code);
        QFETCH(bool, applied);
        QFETCH(int, itemState);
        QFETCH(int, cause);
        QFETCH(bool, kept);
        QFETCH(QString, message);

        backend.listed = {7};
        backend.expiry.insert(7, QStringLiteral("2025-03-01"));
        loadStore();
        if (kind == 1) {
            // The answer is lost after the renewal went through (every
            // attempt: the network manager resends once).
            backend.renewScript.push_back({Backend::Kind::applyThenAnswer, TestServer::Response::drop()});
            backend.renewScript.push_back(answer(TestServer::Response::drop()));
        } else if (code != 0) {
            backend.renewScript.push_back(answer(business(code, QStringLiteral("账号已封禁"))));
        } else {
            // Location is set for every status but matters only to 302, where following it would
            // ask for a path the back-end answers with 404.
            backend.renewScript.push_back({applied ? Backend::Kind::applyThenAnswer : Backend::Kind::answer,
                                           TestServer::Response::make(status).withHeader("Location", "/elsewhere")});
        }
        QVERIFY(!awaitTask(engine->runRenewals({7}, Scope::batch, std::nullopt, false)));
        backend.renewScript.clear();

        QCOMPARE(int(item(7).state), itemState);
        if (cause >= 0)
            QCOMPARE(int(item(7).unknownCause.value()), cause);
        QCOMPARE(store->renewRequestIds().contains(7), kept);
        QCOMPARE(store->errorMsg().value_or(QString()), message);
        QCOMPARE(item(7).insufficient, code == 4002);
        // Has to be read before server->clear() below, which empties the list of recorded
        // requests.
        const QString firstId = requestIdOf(renewRequests().first());
        QCOMPARE(store->renewOutcomes().value(7),
                 itemState == int(RenewItemState::unknown) ? RenewOutcome::unknown : RenewOutcome::failed);

        // The retry sends the kept id again: a replay when it went through.
        const int chargedBefore = backend.charged;
        server->clear();
        awaitTask(engine->retryRenewal(7));
        QCOMPARE(renewRequests().size(), 1);
        QCOMPARE(requestIdOf(renewRequests().first()) == firstId, kept);
        QCOMPARE(item(7).state, RenewItemState::ok);
        QVERIFY(item(7).resolvedInPanel);
        QVERIFY(!store->renewRequestIds().contains(7)); // removed after success
        // If the first attempt was applied, the retry is a replay and the charge count stays put;
        // if not, the retry is the one charge. Either way the account ends up charged once.
        QCOMPARE(item(7).replayed, applied);
        QCOMPARE(backend.charged, chargedBefore + (applied ? 0 : 1));
    }

    void insufficientStopsRunAndResumes()
    {
        backend.listed = {1, 2, 3, 4, 5};
        loadStore();
        select({1, 2, 3, 4, 5});
        // Two successes, then a refusal for lack of balance. Accounts 4 and 5 have no script
        // entry, so a run that went on would renew them and leave five requests instead of three.
        backend.renewScript = {answer(TestServer::envelope(QJsonObject{{QStringLiteral("expires_at"), QStringLiteral("2025-02-01")}})),
                               answer(TestServer::envelope(QJsonObject{{QStringLiteral("expires_at"), QStringLiteral("2025-02-01")}})),
                               answer(business(4002, QStringLiteral("余额不够")))};
        QSignalSpy spend(center.get(), &BalanceCenter::spendRevisionChanged);
        const int listBefore = server->requestsTo(kListPath).size();

        QVERIFY(!awaitTask(engine->runRenewals({1, 2, 3, 4, 5}, Scope::batch, 10000, false)));

        QCOMPARE(renewRequests().size(), 3);
        // A copy, so the later resumption can't change the values checked here; item() below reads
        // the live run.
        const RenewRun run = *store->renewRun();
        QCOMPARE(run.ending(), RenewRunEnding::insufficient);
        QCOMPARE(run.okCount(), 2);
        QCOMPARE(item(3).state, RenewItemState::failed);
        QVERIFY(item(3).insufficient);
        QCOMPARE(item(4).state, RenewItemState::notSent);
        QCOMPARE(item(5).state, RenewItemState::notSent);
        QVERIFY(run.finished);
        QCOMPARE(*store->errorMsg(), QStringLiteral("批量续费：成功 2 个，失败 1 个，后面 2 个还没发。第 3 个「号3」· "
                                                    "词元不足，请先充值再续费。没成的号还选着，改好后原地再点一次"));
        // Accounts that were renewed leave the selection; the refused one and the two not sent
        // stay selected, ready for another attempt.
        QCOMPARE(store->selection(), (QSet<quint64>{3, 4, 5}));
        // One notice for the whole run and not one per account, and it counts only the two
        // confirmed renewals.
        QCOMPARE(spend.size(), 1);
        QCOMPARE(center->lastSpendReason(), QStringLiteral("账号续费扣费(2 个号 × 580 词元)"));
        QCOMPARE(server->requestsTo(kListPath).size(), listBefore + 1); // the closing reload
        QVERIFY(store->renewing().isEmpty());
        // The refused account comes first, followed by those not sent, so resuming picks up
        // exactly where the run stopped.
        QCOMPARE(engine->resumableIds(), (QList<quint64>{3, 4, 5}));

        const QString thirdId = requestIdOf(renewRequests().at(2));
        server->clear();
        awaitTask(engine->resumeRun(8000));
        const auto resent = renewRequests();
        QCOMPARE(resent.size(), 3);
        QCOMPARE(tpaIdOf(resent.at(0)), 3u);
        QCOMPARE(requestIdOf(resent.at(0)), thirdId); // the refused id is sent again
        QCOMPARE(store->renewRun()->okCount(), 5);
        QCOMPARE(store->renewRun()->startBalance, std::optional<qint64>(8000));
        // Two renewals came before the new balance of 8000 was taken and three after it. okCount
        // alone, now 5, could not tell them apart.
        QCOMPARE(store->renewRun()->okCountAtBalanceSnapshot, 2);
        QCOMPARE(store->renewRun()->ending(), RenewRunEnding::normal);
    }

    void stopAppliesBeforeNextAccount()
    {
        backend.listed = {1, 2, 3, 4};
        loadStore();
        store->setErrorMsg(QStringLiteral("旧消息"));
        backend.holdRenew = true;
        auto run = engine->runRenewals({1, 2, 3, 4}, Scope::batch, std::nullopt, false);
        QVERIFY(server->waitForHeld(1));
        server->releaseHeld();
        // The wait also proves that the run moved on to account 2 by itself once the first answer
        // was released.
        QVERIFY(server->waitForHeld(1)); // the second account is in flight
        awaitTask(engine->resumeRun(100)); // still running: nothing
        QCOMPARE(store->renewRun()->startBalance, std::nullopt);
        // Stopping doesn't abort the open request, as it may already be charged. Account 2 is
        // allowed to finish, and the request is looked at before account 3 would be sent.
        engine->requestStop();
        QVERIFY(store->renewRun()->stopRequested);
        server->releaseHeld();
        QVERIFY(!awaitTask(std::move(run)));
        QCOMPARE(renewRequests().size(), 2);
        QCOMPARE(item(2).state, RenewItemState::ok); // the request in flight finished
        QCOMPARE(item(3).state, RenewItemState::notSent);
        QCOMPARE(item(4).state, RenewItemState::notSent);
        QCOMPARE(store->renewRun()->ending(), RenewRunEnding::stopped);
        QCOMPARE(*store->errorMsg(), QStringLiteral("旧消息")); // no problem, nothing reported
    }

    void closingMessageSpendAndReload()
    {
        backend.listed = {1, 2, 3};
        backend.expiry.insert(2, QStringLiteral("2025-05-05"));
        loadStore();
        awaitTask(store->loadSubscription(2)); // the sheet shows account 2
        // One unknown, one success, one refusal other than 4002. Neither an unknown outcome nor
        // the success ends the run, so all three are sent.
        backend.renewScript = {answer(TestServer::Response::make(503)),
                               answer(TestServer::envelope(QJsonObject{{QStringLiteral("expires_at"), QStringLiteral("2025-06-04")}})),
                               answer(business(1500, QStringLiteral("账号状态异常")))};
        server->clear();
        QSignalSpy spend(center.get(), &BalanceCenter::spendRevisionChanged);
        QVERIFY(!awaitTask(engine->runRenewals({1, 2, 3}, Scope::batch, 2000, false)));

        QCOMPARE(*store->errorMsg(),
                 QStringLiteral("批量续费：成功 1 个，失败 1 个，结果未知 1 个（可能已扣费，先别急着再点一次）。第 1 个「号1」· "
                                "结果未知：这一笔可能已经扣费并续上了，请刷新看到期日，先别急着再点一次。没成的号还选着，改好后原地再点一次"));
        QCOMPARE(spend.size(), 1);
        QCOMPARE(center->lastSpendReason(), QStringLiteral("账号续费扣费(1 个号 × 580 词元)"));
        // After the last renewal: the list, then the sheet's subscription.
        const auto requests = server->requests();
        int lastRenew = -1, list = -1, sheetStatus = -1;
        for (int i = 0; i < requests.size(); ++i) {
            if (requests.at(i).path == kRenewPath)
                lastRenew = i;
            else if (requests.at(i).path == kListPath && list < 0)
                list = i;
        }
        for (int i = requests.size() - 1; i >= 0; --i) {
            if (requests.at(i).path == kStatusPath && requests.at(i).rawQuery == "tpa_id=2") {
                sheetStatus = i;
                break;
            }
        }
        QVERIFY(lastRenew >= 0 && list > lastRenew && sheetStatus > list);
        // The renewal answered 2025-06-04, but the scripted answer didn't move the back-end's day.
        // Seeing 2025-05-05 shows that the closing read replaced the value from the answer.
        QCOMPARE(store->subscriptions().value(2).expiresAt, std::optional<QString>(QStringLiteral("2025-05-05")));
        // 2000 less one confirmed renewal of 580 leaves 1420. The unknown one is not subtracted
        // but named as still to be checked.
        QCOMPARE(store->renewRun()->amountCaption(),
                 QStringLiteral("已确认扣 1 笔 = 580 词元 · 失败 1 笔没扣 · 1 笔待查单 · 余额 1,420（以服务端为准，查单落定后此行自动更新）"));

        // A one-account sheet renewal reports its own text in subErrors.
        backend.renewScript = {answer(business(4002, QStringLiteral("x")))};
        QVERIFY(!awaitTask(engine->runRenewals({3}, Scope::sheet, std::nullopt, false)));
        QCOMPARE(store->subErrors().value(3), QStringLiteral("词元不足，请先充值再续费"));
    }

    void secondBatchRefusedWhileLoopRuns()
    {
        backend.listed = {1, 2, 3};
        loadStore();
        backend.holdRenew = true;
        engine->askRenew(Scope::batch, {1, 2}, std::nullopt);
        auto first = engine->confirmRenew();
        QVERIFY(server->waitForHeld(1));
        engine->collapseRun();
        QVERIFY(store->renewRun()->collapsed);

        engine->askRenew(Scope::batch, {3}, std::nullopt);
        // The refused confirmation is used up, and the panel of the running batch is opened again
        // so that the user sees what is in the way.
        QVERIFY(!awaitTask(engine->confirmRenew()));
        QVERIFY(!store->renewConfirm());            // cleared
        QVERIFY(!store->renewRun()->collapsed);     // the panel opens again
        QCOMPARE(store->renewRun()->items.size(), 2); // the first run stays
        // A resumption or direct run of a batch is refused too.
        QVERIFY(!awaitTask(engine->runRenewals({3}, Scope::batch, std::nullopt, false)));
        QCOMPARE(store->renewRun()->items.size(), 2);

        // Cleared before the release, or account 2's answer would be held in turn and the wait for
        // the first run would not end.
        backend.holdRenew = false;
        server->releaseHeld();
        QVERIFY(awaitTask(std::move(first)));
        QCOMPARE(renewRequests().size(), 2);
        for (const auto &r : renewRequests())
            QVERIFY(tpaIdOf(r) != 3);

        // Finished: a new batch replaces the run.
        engine->askRenew(Scope::batch, {3}, std::nullopt);
        QVERIFY(awaitTask(engine->confirmRenew()));
        QCOMPARE(store->renewRun()->items.size(), 1);
        QCOMPARE(store->renewRun()->items.first().id, 3u);
    }

    void askRenewOrdersAndNames()
    {
        backend.listed = {1, 2, 3};
        loadStore();
        engine->askRenew(Scope::batch, {}, 100);
        QVERIFY(!store->renewConfirm());
        engine->askRenew(Scope::dashboard, {42, 3, 1}, 100);
        // Asked as 42, 3, 1 but listed as 1, 3, 42. Account 42 is not in the roster; it is kept
        // and gets a name made from its number.
        QCOMPARE(store->renewConfirm()->ids, (QList<quint64>{1, 3, 42}));
        QCOMPARE(store->renewConfirm()->names, (QStringList{QStringLiteral("号1"), QStringLiteral("号3"), QStringLiteral("账号 #42")}));
        QCOMPARE(store->renewConfirm()->scope, Scope::dashboard);
        QCOMPARE(store->renewConfirm()->balance, std::optional<qint64>(100));
        QVERIFY(!store->renewConfirm()->live);
    }

    void confirmRefusedWhenShort()
    {
        backend.listed = {1, 2};
        loadStore();
        engine->askRenew(Scope::row, {2, 1}, 1159);
        QCOMPARE(store->renewConfirm()->ids, (QList<quint64>{1, 2}));
        RenewConfirm c = *store->renewConfirm();
        // Two renewals cost 2 × 580 = 1160, so a fresh reading of 1159 is one token short and the
        // confirmation is refused.
        c.live = LiveBalanceProbe::Phase::fresh(1159);
        store->setRenewConfirm(c);
        QVERIFY(!awaitTask(engine->confirmRenew()));
        QVERIFY(store->renewConfirm()); // stays pending
        QCOMPARE(renewRequests().size(), 0);
        c.live = LiveBalanceProbe::Phase::stale(100); // a stale reading never refuses
        store->setRenewConfirm(c);
        // The balance given to askRenew() is short as well, but it doesn't refuse either. Only a
        // fresh live reading can block the confirmation.
        QVERIFY(awaitTask(engine->confirmRenew()));
        QVERIFY(!store->renewConfirm());
        QCOMPARE(renewRequests().size(), 2);
        QVERIFY(!store->renewRun()); // only batches build a run
    }

    void orderQueryBaseline_data()
    {
        QTest::addColumn<bool>("listed");     // the list read its status
        QTest::addColumn<QString>("before");  // end day before ("" none)
        QTest::addColumn<bool>("readFails");  // the status read before the request fails
        QTest::addColumn<QString>("after");   // end day the query reads ("" none)
        QTest::addColumn<bool>("settles");
        QTest::addColumn<int>("statusReadsBeforeRenew");

        QTest::newRow("listed, day unchanged") << true << "2025-03-01" << false << "2025-03-01" << false << 0;
        QTest::newRow("listed, day later") << true << "2025-03-01" << false << "2025-03-31" << true << 0;
        QTest::newRow("listed, day earlier") << true << "2025-03-01" << false << "2025-02-01" << false << 0;
        // The list read succeeded and found no end day. That is a known starting point, so any day
        // seen later proves the renewal.
        QTest::newRow("listed without day, any day") << true << "" << false << "2025-03-31" << true << 0;
        QTest::newRow("listed without day, still none") << true << "" << false << "" << false << 0;
        QTest::newRow("hidden, read first, unchanged") << false << "2025-03-01" << false << "2025-03-01" << false << 1;
        QTest::newRow("hidden, read first, later") << false << "2025-03-01" << false << "2025-03-31" << true << 1;
        // Without a successful read before the request there is nothing to compare with. Even a
        // later day settles nothing, as it might have been there all along.
        QTest::newRow("hidden, read fails") << false << "2025-03-01" << true << "2025-03-31" << false << 1;
        // The list's failed read leaves the status unknown, so it is tried again before sending;
        // it fails again, and the case ends like the hidden one.
        QTest::newRow("list read failed, read first") << true << "2025-03-01" << true << "2025-03-31" << false << 1;
    }

    void orderQueryBaseline()
    {
        QFETCH(bool, listed);
        QFETCH(QString, before);
        QFETCH(bool, readFails);
        QFETCH(QString, after);
        QFETCH(bool, settles);
        QFETCH(int, statusReadsBeforeRenew);

        backend.listed = listed ? QList<quint64>{9} : QList<quint64>{};
        if (!before.isEmpty())
            backend.expiry.insert(9, before);
        if (readFails)
            backend.statusFails.insert(9);
        loadStore();
        // The engine sends without another read only if the store holds a status for the account,
        // so the expected read count depends on this.
        QCOMPARE(store->subStatus().contains(9), listed && !readFails);
        server->clear();
        backend.renewScript = {answer(TestServer::Response::make(504))};
        QVERIFY(!awaitTask(engine->runRenewals({9}, Scope::batch, std::nullopt, false)));
        QCOMPARE(item(9).state, RenewItemState::unknown);
        const auto requests = server->requests();
        int statusBefore = 0;
        for (const auto &r : requests) {
            // Only reads ahead of the renewal matter here; the run's closing reload may add more
            // after it.
            if (r.path == kRenewPath)
                break;
            if (r.path == kStatusPath)
                ++statusBefore;
        }
        QCOMPARE(statusBefore, statusReadsBeforeRenew);

        // The query itself must be able to read the day. Whether it settles then depends only on
        // what was known before the renewal.
        backend.statusFails.clear();
        if (after.isEmpty())
            backend.expiry.remove(9);
        else
            backend.expiry.insert(9, after);
        server->clear();
        awaitTask(engine->queryRenewal(9));
        QCOMPARE(renewRequests().size(), 0); // a query sends no renewal
        QCOMPARE(item(9).state, settles ? RenewItemState::ok : RenewItemState::unknown);
        QCOMPARE(item(9).resolvedInPanel, settles);
        // Settling drops the id, so a later renewal counts as a new one. An unsettled account
        // keeps it, so that a retry can't be charged twice.
        QCOMPARE(store->renewRequestIds().contains(9), !settles);
        if (settles) {
            QCOMPARE(store->renewResults().value(9).expiresAt, std::optional<QString>(after));
            QCOMPARE(store->renewOutcomes().value(9), RenewOutcome::ok);
        } else {
            QCOMPARE(item(9).noteOverride,
                     std::optional<QString>(QStringLiteral("查单：到期日没变 · 仍按结果未知处理，可点重试(同一笔不重复扣)")));
        }
        QVERIFY(!item(9).busy);
        QVERIFY(store->renewing().isEmpty());
    }

    // A failed query says nothing about the renewal: the account stays unknown, keeps its id for a
    // retry, and the note asks for another query instead of reporting an unchanged day.
    void orderQueryReadFailureKeepsUnknown()
    {
        backend.listed = {4};
        loadStore();
        backend.renewScript = {answer(TestServer::Response::make(500))};
        awaitTask(engine->runRenewals({4}, Scope::batch, std::nullopt, false));
        backend.statusFails.insert(4);
        awaitTask(engine->queryRenewal(4));
        QCOMPARE(item(4).state, RenewItemState::unknown);
        QCOMPARE(item(4).noteOverride, std::optional<QString>(QStringLiteral("查单没查成 · 请稍后再点一次「刷新结果」")));
        QVERIFY(store->renewRequestIds().contains(4));
    }

    void staleRequestIdIsDropped()
    {
        // A row renewal whose answer was lost, though it went through.
        backend.listed = {5};
        backend.expiry.insert(5, QStringLiteral("2025-03-01"));
        loadStore();
        // Charged and moved to 2025-03-31, while the client sees only a 502.
        backend.renewScript = {{Backend::Kind::applyThenAnswer, TestServer::Response::make(502)}};
        QVERIFY(!awaitTask(engine->runRenewals({5}, Scope::row, std::nullopt, false)));
        const QString lostId = store->renewRequestIds().value(5);
        QVERIFY(!lostId.isEmpty());
        // The run's own closing read saw the new day while the account was
        // still being renewed: the id stays until the next read.
        QVERIFY(store->renewRequestIds().contains(5));
        // This read finds a day later than the one before the renewal and no renewal in progress,
        // so the lost one must have gone through. Keeping its id would turn the next renewal into
        // a replay that adds no days.
        loadStore();
        QVERIFY(!store->renewRequestIds().contains(5));

        // A later renewal is a new one, and is charged.
        server->clear();
        const int charged = backend.charged;
        QVERIFY(awaitTask(engine->runRenewals({5}, Scope::row, std::nullopt, false)));
        QVERIFY(requestIdOf(renewRequests().first()) != lostId);
        QCOMPARE(backend.charged, charged + 1);
        QVERIFY(!store->renewResults().value(5).replayed);
    }

    // Same loss as in staleRequestIdIsDropped(), but in a batch. Its row still offers a retry, so
    // the id must survive the read that shows the moved day; a retry with a new id would charge
    // again.
    void idOfUnsettledRunRowSurvivesReads()
    {
        backend.listed = {6};
        backend.expiry.insert(6, QStringLiteral("2025-03-01"));
        loadStore();
        backend.renewScript = {{Backend::Kind::applyThenAnswer, TestServer::Response::make(502)}};
        awaitTask(engine->runRenewals({6}, Scope::batch, std::nullopt, false));
        const QString lostId = store->renewRequestIds().value(6);
        loadStore(); // shows the moved day
        QCOMPARE(store->renewRequestIds().value(6), lostId);
        server->clear();
        const int charged = backend.charged;
        awaitTask(engine->retryRenewal(6));
        QCOMPARE(requestIdOf(renewRequests().first()), lostId);
        QCOMPARE(backend.charged, charged); // a replay, not a second charge
        QVERIFY(item(6).replayed);
    }

    void noSecondRequestWhileQueryRuns()
    {
        backend.listed = {8};
        loadStore();
        backend.renewScript = {answer(TestServer::Response::make(500))};
        awaitTask(engine->runRenewals({8}, Scope::batch, std::nullopt, false));
        server->clear();
        backend.holdStatus = true;
        auto query = engine->queryRenewal(8);
        // The query now waits for its answer and the account counts as renewing, which is the mark
        // that the three calls below have to respect.
        QVERIFY(server->waitForHeld(1));
        QVERIFY(store->renewing().contains(8));
        awaitTask(engine->retryRenewal(8));                                             // does nothing
        // The only account is skipped, so there is nothing to send and the result is false.
        QVERIFY(!awaitTask(engine->runRenewals({8}, Scope::row, std::nullopt, false))); // skips it
        awaitTask(engine->queryRenewal(8));                                             // no second query
        // All that ran has asked for nothing but the held query.
        Settle::drain();
        QCOMPARE(Settle::repliesInFlight(*nam), 1);
        QCOMPARE(renewRequests().size(), 0);
        QCOMPARE(server->requestsTo(kStatusPath).size(), 1);
        // Only the first status read is to be held; with the flag left set, a further one would
        // block the query's end.
        backend.holdStatus = false;
        server->releaseHeld();
        awaitTask(std::move(query));
        QVERIFY(!store->renewing().contains(8));
    }

    void confirmedWhileItsQueryRunsIsNotDroppedSilently()
    {
        backend.listed = {8};
        loadStore();
        backend.renewScript = {answer(TestServer::Response::make(500))};
        awaitTask(engine->runRenewals({8}, Scope::batch, std::nullopt, false));
        server->clear();
        // Cleared so that the message found below can only come from the refused confirmation and
        // not from the batch before.
        store->setErrorMsg(std::nullopt);
        backend.holdStatus = true;
        auto query = engine->queryRenewal(8);
        QVERIFY(server->waitForHeld(1));
        engine->askRenew(Scope::row, {8}, 5000);
        QVERIFY(store->renewConfirm());
        // The account is busy with its query, so nothing can be sent. The confirmation is cleared
        // all the same, which is why a message has to explain it.
        QVERIFY(!awaitTask(engine->confirmRenew()));
        QVERIFY(!store->renewConfirm());
        QCOMPARE(renewRequests().size(), 0);
        // The user is told why nothing was sent.
        QVERIFY(store->errorMsg());
        QVERIFY(store->errorMsg()->contains(store->displayName(8)));
        QVERIFY(store->errorMsg()->contains(QStringLiteral("没有再发续费")));
        backend.holdStatus = false;
        server->releaseHeld();
        awaitTask(std::move(query));
    }

    void runOverAccountsAlreadyRenewingMakesNoRun()
    {
        backend.listed = {1};
        loadStore();
        backend.holdRenew = true;
        auto first = engine->runRenewals({1}, Scope::row, std::nullopt, false);
        QVERIFY(server->waitForHeld(1));
        // Account 1 is already being renewed by the row renewal, which leaves the batch empty. An
        // empty batch must not build a run, or the panel would show one with no accounts.
        QVERIFY(!awaitTask(engine->runRenewals({1}, Scope::batch, std::nullopt, false)));
        QVERIFY(!store->renewRun());
        backend.holdRenew = false;
        server->releaseHeld();
        QVERIFY(awaitTask(std::move(first)));
        QCOMPARE(renewRequests().size(), 1);
    }

    void storeDestroyedMidRequest()
    {
        backend.listed = {1, 2};
        loadStore();
        backend.holdRenew = true;
        // The task is held by this test and outlives the store, so it resumes from the held
        // request after both store and account list are gone.
        auto run = engine->runRenewals({1, 2}, Scope::batch, std::nullopt, false);
        QVERIFY(server->waitForHeld(1));
        store.reset(); // sign-out
        engine = nullptr;
        server->releaseHeld();
        // The run ends with false and doesn't go on to account 2, as the single recorded request
        // confirms.
        QVERIFY(!awaitTask(std::move(run)));
        // The run has ended; the server is done with what it got.
        TestMain::drainEvents();
        QTRY_COMPARE(server->openCount(), 0);
        QCOMPARE(renewRequests().size(), 1);
    }

    void unknownCauseOverTheWire_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<int>("cause");
        QTest::newRow("refused") << 0 << int(RenewUnknownCause::unreachable);
        QTest::newRow("host not found") << 1 << int(RenewUnknownCause::unreachable);
        QTest::newRow("timeout") << 2 << int(RenewUnknownCause::timeout);
        QTest::newRow("302") << 3 << int(RenewUnknownCause::unclear);
        QTest::newRow("503") << 4 << int(RenewUnknownCause::server);
    }

    void unknownCauseOverTheWire()
    {
        QFETCH(int, setup);
        QFETCH(int, cause);
        std::unique_ptr<APIClient> other;
        switch (setup) {
        case 0: {
            // Takes a free port and gives it up again, so that nothing listens there and the
            // connection is refused at once.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            other = std::make_unique<APIClient>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), nam.get(),
                                                reporter.get(), clock.get());
            makeStore(std::make_shared<HTTPAccountsService>(*other));
            break;
        }
        case 1:
        {
            // The name lookup failing (no traffic leaves the machine).
            auto fake = std::make_shared<FakeAccountsService>();
            // The responder is stored in the fake itself. Capturing the shared pointer would make
            // the fake own itself and keep it alive for good, so it captures a plain one.
            FakeAccountsService *raw = fake.get();
            fake->responder = [raw](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
                if (call.op == QLatin1String("renewSubscription"))
                    return FakeAccountsService::fail(APIError::network(
                        QStringLiteral("Host nonexistent.invalid not found"), QNetworkReply::HostNotFoundError));
                // Only renewals fail; other calls, such as the status reads queryAllUnknown()
                // makes later, get the usual answer.
                return raw->defaultAnswer(call);
            };
            makeStore(fake);
            break;
        }
        case 2:
            // The held answer is not released during the test, so the 150 ms limit is what ends
            // the request. It has to be set before the run starts.
            client->setTimeoutMs(150);
            backend.holdRenew = true;
            break;
        case 3:
            // One entry for two accounts: 11 gets the 302 and 12 is renewed normally. The run
            // still returns false because one outcome is unknown.
            backend.renewScript = {answer(TestServer::Response::make(302).withHeader("Location", "/api/v1/elsewhere"))};
            break;
        case 4:
            backend.renewScript = {answer(TestServer::Response::make(503))};
            break;
        }
        QVERIFY(!awaitTask(engine->runRenewals({11, 12}, Scope::batch, std::nullopt, false)));
        QCOMPARE(int(item(11).state), int(RenewItemState::unknown));
        QCOMPARE(int(item(11).unknownCause.value()), cause);
        QVERIFY(store->renewRequestIds().contains(11));
        if (setup <= 1) {
            // This ending needs every account to have failed to reach the service, so it is
            // checked only where both 11 and 12 do.
            QCOMPARE(store->renewRun()->ending(), RenewRunEnding::allUnreachable);
            // "逐号查单重试" queries every unknown account, one after the other.
            if (setup == 1) {
                // The cast is valid only in this case, where makeStore() was given the fake.
                auto *fake = static_cast<FakeAccountsService *>(store->service().get());
                const qsizetype before = fake->callsOf(QStringLiteral("fetchSubscriptionStatus")).size();
                awaitTask(engine->queryAllUnknown());
                // One status read for each of the two unknown accounts, 11 and 12.
                QCOMPARE(fake->callsOf(QStringLiteral("fetchSubscriptionStatus")).size(), before + 2);
            }
        }
        if (setup == 3)
            QVERIFY(server->requestsTo(QStringLiteral("/api/v1/elsewhere")).isEmpty()); // not followed
        store.reset(); // before a client of this test goes
        engine = nullptr;
    }
};

TESSARAN_TEST_MAIN(TestRenewalEngine)
#include "tst_renewalengine.moc"
