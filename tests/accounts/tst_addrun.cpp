/*
 * Drives AccountsStore's add runs through HTTPAccountsService against a loopback server whose
 * handler plays the back-end with a growing roster. A test sets the switches the handler reads,
 * starts a run with startAdds, and compares three views of it: the signals collected in added and
 * ended, the add requests the server recorded, and the state the store gives for a user. The
 * ledger lives apart from the store, so an add with an unknown outcome can pass from one store to
 * the next. init builds a loaded store and cleanup takes the objects down in dependency order.
 */
#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "client/ChargeLedger.h"
#include "client/SpawnedTasks.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(TestServer::Response)

namespace {

const QString kList = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString kAdd = QStringLiteral("/api/v1/platform/addPlatformAccount");
// The ledger checks look an add up by this kind and the user id, so the string has to equal the
// kind the store files its adds under.
const QString kAddKind = QStringLiteral("accounts.add");

// One string fills all three names, so a test can compare the userId in a signal, or the
// platform_user_id in a request, with the id it passed in.
SearchedUser user(const QString &id)
{
    SearchedUser u;
    u.userId = u.uniqueId = u.nickName = id;
    return u;
}

// sec_user_id ties a roster row to a searched user: the store takes a user whose userId appears
// here as already added.
QJsonObject accountJson(quint64 id, const QString &secUserId)
{
    return QJsonObject{{QStringLiteral("id"), qint64(id)},       {QStringLiteral("nickname"), QStringLiteral("号%1").arg(id)},
                       {QStringLiteral("fans_count"), 1},        {QStringLiteral("status"), 3},
                       {QStringLiteral("video_count"), 1},       {QStringLiteral("vip_expiry_time"), 0},
                       {QStringLiteral("is_vip"), false},        {QStringLiteral("sec_user_id"), secUserId}};
}

} // namespace

// The add run of AccountsStore over the loopback server: it sends, stops,
// reports and ends in the store, whoever started it.
class TestAddRun : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPAccountsService> service;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<ChargeLedger> ledger;
    // The store is given bare pointers to the clock and the ledger, so both have to outlive it.
    std::unique_ptr<AccountsStore> store;
    // The back-end's account list. The handler appends to it on an accepted add and serves it on a
    // list request, so a reload after a run shows the new users.
    QJsonArray roster;
    // Read when an add request arrives, so a change affects later requests; an answer already held
    // still needs releaseHeld.
    bool holdAdd = false;
    // The user whose add the back-end refuses, and the one whose answer is
    // lost (the connection dropped, the account not added).
    QString refuse;
    QString lose;
    // What the store reported: the users added and the run's end, by run.
    QList<std::pair<quint64, QString>> added;
    QList<std::pair<quint64, AccountsStore::AddResult>> ended;

    // Builds a store on the current service, clock and ledger, and connects its signals before a
    // run can start, so that no report is missed. It does not load the roster; init does that
    // itself, and a store made later in a test knows just what the ledger tells it.
    void makeStore()
    {
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList(), ledger.get());
        connect(store.get(), &AccountsStore::addRunAdded, this,
                [this](quint64 run, const SearchedUser &u) { added.append({run, u.userId}); });
        connect(store.get(), &AccountsStore::addRunEnded, this,
                [this](quint64 run, const AccountsStore::AddResult &result) { ended.append({run, result}); });
    }

    // Lists the user ids of the recorded add requests in the server's order, without removing
    // repeats, so a user sent twice would show up twice.
    QStringList sentIds() const
    {
        QStringList ids;
        for (const auto &r : api->server.requestsTo(kAdd))
            ids.append(r.jsonBody().toObject().value(QStringLiteral("platform_user_id")).toString());
        return ids;
    }

    AccountsStore::AddState stateOf(const QString &id) const { return store->addState(user(id)); }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_shared<HTTPAccountsService>(api->client);
        roster = QJsonArray{accountJson(1, QStringLiteral("u-old"))};
        holdAdd = false;
        refuse.clear();
        lose.clear();
        added.clear();
        ended.clear();
        api->server.setHandler([this](const TestServer::RecordedRequest &request) {
            if (request.path == kList)
                return TestServer::envelope(
                    QJsonObject{{QStringLiteral("total"), roster.size()}, {QStringLiteral("list"), roster}});
            if (request.path == kAdd) {
                const QString id = request.jsonBody().toObject().value(QStringLiteral("platform_user_id")).toString();
                // Both failure checks come before the append, so a refused or lost user never
                // enters the roster. The test ids are not empty, so a cleared refuse or lose
                // matches none of them.
                if (id == refuse)
                    return TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("X"));
                if (id == lose)
                    return TestServer::Response::drop();
                // The roster starts with one row of id 1, so the first user added gets id 2. The
                // row is in place before the answer goes out: with a held answer the back-end
                // already has the account while the store is still waiting.
                roster.append(accountJson(quint64(roster.size() + 1), id));
                TestServer::Response r = TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 99}});
                if (holdAdd)
                    r.asHeld();
                return r;
            }
            // Other paths get a plain status object, which serves the subscription status reads
            // that a load makes.
            return TestServer::envelope(QJsonObject{{QStringLiteral("status"), 1}});
        });
        clock = std::make_unique<FakeClock>();
        ledger = std::make_unique<ChargeLedger>(QString());
        makeStore();
        // The load has to finish before a test starts, or the store would not yet know u-old as
        // added. Clearing afterwards drops the load's requests from the record; the handler stays
        // in force.
        awaitTask(store->load());
        api->server.clear();
    }

    void cleanup()
    {
        // Held answers go out first so that waiting tasks can finish.
        api->server.releaseHeld();
        Settle::runPending();
        store.reset();
        // Work left over from the destroyed store runs here, while the ledger, service and clock
        // still exist. The api goes last because the service was built on its client.
        Settle::runPending();
        ledger.reset();
        service.reset();
        clock.reset();
        api.reset();
    }

    // Users go one after the other, in order, each under way until the run
    // ends; the run reports each add and its end, then the roster reloads.
    void runSendsInOrderThenReloads()
    {
        holdAdd = true;
        const std::optional<quint64> run = store->startAdds({user(QStringLiteral("u1")), user(QStringLiteral("u2"))});
        QVERIFY(run);
        QCOMPARE(stateOf(QStringLiteral("u1")), AccountsStore::AddState::underWay);
        // u2 has not been sent yet, but a user counts as under way from the moment the run accepts
        // it.
        QCOMPARE(stateOf(QStringLiteral("u2")), AccountsStore::AddState::underWay);
        QVERIFY(api->server.waitForHeld(1));
        QCOMPARE(sentIds(), QStringList{QStringLiteral("u1")});
        api->server.releaseHeld();
        // This is u2's request; it reaches the server after u1's answer is released, which shows
        // that the run waits for one answer before the next send.
        QVERIFY(api->server.waitForHeld(1));
        QCOMPARE(stateOf(QStringLiteral("u1")), AccountsStore::AddState::added);
        QCOMPARE(stateOf(QStringLiteral("u2")), AccountsStore::AddState::underWay);
        QVERIFY(ended.isEmpty());
        api->server.releaseHeld();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first, *run);
        QCOMPARE(ended.first().second.kind, AccountsStore::AddResult::Kind::added);
        QCOMPARE(added, (QList<std::pair<quint64, QString>>{{*run, QStringLiteral("u1")}, {*run, QStringLiteral("u2")}}));
        QCOMPARE(sentIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));
        QCOMPARE(stateOf(QStringLiteral("u2")), AccountsStore::AddState::added);
        // The reload follows the end report, so the roster is polled rather than read at once.
        QTRY_VERIFY(rosterHoldsUser(store->allAccounts(), QStringLiteral("u2")));
        QCOMPARE(ledger->size(), 0);
    }

    // The run stops at the first add that is refused, never sent or whose
    // answer is lost: what was added stays added, the rest is not sent, its
    // users are free again, and only a lost one is kept in the ledger.
    void runStopsAtTheFirstFailure_data()
    {
        QTest::addColumn<QString>("how");
        // Index of the user whose add fails, which is also the number of adds that succeed before
        // it.
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "refused" << 1 << int(AccountsStore::AddResult::Kind::refused) << "X";
        // The first add already fails here, so nothing is added. The message is a general network
        // text, while a refusal passes on the server's own X.
        QTest::newRow("never sent") << "never sent" << 0 << int(AccountsStore::AddResult::Kind::refused)
                                    << "网络异常,请重试";
        QTest::newRow("lost") << "lost" << 1 << int(AccountsStore::AddResult::Kind::lost) << "";
    }

    void runStopsAtTheFirstFailure()
    {
        QFETCH(QString, how);
        QFETCH(int, at);
        QFETCH(int, kind);
        QFETCH(QString, message);
        const QStringList ids{QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")};
        if (how == QStringLiteral("refused"))
            refuse = ids.at(at);
        if (how == QStringLiteral("lost"))
            lose = ids.at(at);
        // Stopping the listener does not close connections already open. The load in init may have
        // left one in the network manager's cache, and an add sent over it could still arrive, so
        // the cache is cleared too.
        if (how == QStringLiteral("never sent")) {
            api->server.stopListening();
            api->nam.clearConnectionCache();
        }
        const std::optional<quint64> run = store->startAdds({user(ids.at(0)), user(ids.at(1)), user(ids.at(2))});
        QVERIFY(run);
        QTRY_COMPARE(ended.size(), 1);
        const AccountsStore::AddResult result = ended.first().second;
        QCOMPARE(int(result.kind), kind);
        QCOMPARE(result.message, message);
        QCOMPARE(result.user.userId, ids.at(at));
        // With three users and a failure at index 1 this is 3 - 1 - 1 = 1, which is u3; with a
        // failure at index 0 it is 2.
        QCOMPARE(result.unsent, qsizetype(ids.size() - at - 1));
        QCOMPARE(int(added.size()), at);
        QVERIFY(!sentIds().contains(QStringLiteral("u3")));
        for (const QString &id : ids.mid(0, at))
            QCOMPARE(stateOf(id), AccountsStore::AddState::added);
        for (const QString &id : ids.mid(at + 1))
            QCOMPARE(stateOf(id), AccountsStore::AddState::free);
        // A lost answer leaves open whether the back-end added the user, so that user becomes
        // unknown and not free. A refused or unsent add has a known outcome, leaves no ledger
        // entry and may be tried again.
        const bool lost = how == QStringLiteral("lost");
        QCOMPARE(ledger->contains(kAddKind, ids.at(at)), lost);
        QCOMPARE(ledger->isLost(kAddKind, ids.at(at)), lost);
        QCOMPARE(stateOf(ids.at(at)), lost ? AccountsStore::AddState::unknown : AccountsStore::AddState::free);
        if (how == QStringLiteral("never sent"))
            QVERIFY(api->server.resumeListening());
    }

    // A second start while a run sends leaves out the users under way; a
    // user given twice goes once; a start with no free user starts nothing.
    void doubleStartSendsEachUserOnce()
    {
        holdAdd = true;
        const std::optional<quint64> first =
            store->startAdds({user(QStringLiteral("u1")), user(QStringLiteral("u2")), user(QStringLiteral("u1"))});
        QVERIFY(first);
        QVERIFY(api->server.waitForHeld(1));
        // u2 and u1 are under way and u-old is in the roster, so no free user is left and the
        // result is an empty optional.
        QVERIFY(!store->startAdds({user(QStringLiteral("u2")), user(QStringLiteral("u1")), user(QStringLiteral("u-old"))}));
        const std::optional<quint64> second = store->startAdds({user(QStringLiteral("u2")), user(QStringLiteral("u3"))});
        QVERIFY(second && *second != *first);
        // Switched off before the release, so adds that arrive later are answered at once and both
        // runs can finish without further releases.
        holdAdd = false;
        api->server.releaseHeld();
        QTRY_COMPARE(ended.size(), 2);
        QVERIFY(Settle::untilIdle(*api));
        QStringList sent = sentIds();
        // The two runs overlap, so the order between their requests is not fixed.
        sent.sort();
        QCOMPARE(sent, (QStringList{QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")}));
        QVERIFY(!store->startAdds({user(QStringLiteral("u1")), user(QStringLiteral("u3"))}));
        // Gives a wrongly started run the chance to send before the requests are counted.
        Settle::runPending();
        QCOMPARE(api->server.requestsTo(kAdd).size(), 3);
    }

    // The store goes (a sign-out) with an add on the wire: the add is kept
    // as lost, the rest is not sent, the run reports nothing and leaves no
    // task behind; the next store knows the add as unknown.
    void storeGoneWithAnAddOnTheWire()
    {
        holdAdd = true;
        QVERIFY(store->startAdds({user(QStringLiteral("u1")), user(QStringLiteral("u2"))}));
        QVERIFY(api->server.waitForHeld(1));
        store.reset();
        Settle::runPending();
        QVERIFY(ledger->isLost(kAddKind, QStringLiteral("u1")));
        QVERIFY(ended.isEmpty());
        // From here a stray add for u2 would be answered and recorded, so the check of the sent
        // ids would catch it.
        holdAdd = false;
        api->server.releaseHeld();
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(sentIds(), QStringList{QStringLiteral("u1")});
        QVERIFY(!Settle::spawnedTaskRunning(QStringLiteral("AccountsStore")));
        // The new store shares the ledger but is not loaded, so u1 is unknown from the ledger
        // entry alone, although the back-end's roster does hold it. u2 was never sent, left no
        // entry and is free.
        makeStore();
        QVERIFY(store->unknownAdd(QStringLiteral("u1")));
        QCOMPARE(stateOf(QStringLiteral("u1")), AccountsStore::AddState::unknown);
        QCOMPARE(stateOf(QStringLiteral("u2")), AccountsStore::AddState::free);
    }
};

TESSARAN_TEST_MAIN(TestAddRun)
#include "tst_addrun.moc"
