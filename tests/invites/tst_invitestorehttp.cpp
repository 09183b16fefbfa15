/*
 * Runs an invite store with its HTTP service against a loopback server, then checks the requests
 * the server recorded and the state left in the store. A fresh server, store and clipboard are
 * built before each test function or data row, and the store is released before the server. A test
 * installs its answers first, starts create or resend, and then reads back the order, query and
 * body of what arrived.
 */
#include "FakeInviteService.h"
#include "client/APIClient.h"
#include "client/Spawn.h"
#include "invites/InviteStore.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QtTest>

namespace {

const QString kInvites = QStringLiteral("/api/v1/video/avatar/invites");

// Has the same shape for a created code and a listed row, so tests use it on both sides of
// answer().
QJsonObject codeJson(const QString &token, const QString &label = QString())
{
    return QJsonObject{{"token", token}, {"label", label}, {"status", 1}, {"invite_url", QString(QStringLiteral("https://i.example.com/") + token)}};
}

} // namespace

// The invite store over the HTTP service and a loopback server: what goes on
// the wire for create, resend and the loads that follow.
class TestInviteStoreHTTP : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<InviteStore> store;
    std::shared_ptr<RecordingClipboard> clipboard;

    // Answers POST with the codes, GET with the rows, DELETE with deleteBody.
    void answer(QJsonArray created, QJsonArray listed, QByteArray deleteBody = R"({"code":0,"msg":"","data":{}})")
    {
        // Captures by value because the handler runs after answer() has returned and its
        // parameters are gone. Whatever is neither POST nor DELETE gets the listing.
        api->server.setHandler([=](const TestServer::RecordedRequest &request) {
            if (request.method == "POST")
                return TestServer::envelope(QJsonObject{{"list", created}});
            // Sent raw, not through envelope(), so a test can pair HTTP 200 with a nonzero code.
            if (request.method == "DELETE")
                return TestServer::Response::make(200, deleteBody, "application/json");
            return TestServer::envelope(QJsonObject{{"list", listed}, {"count", listed.size()}});
        });
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        // The store is given the address of the clock inside api, so api must be built first and
        // outlive the store.
        store = std::make_shared<InviteStore>(std::make_shared<HTTPInviteService>(api->client), &api->clock);
        clipboard = std::make_shared<RecordingClipboard>();
        store->setClipboard(clipboard);
    }

    void cleanup()
    {
        // The store goes first, pending events run while the server still exists, and api goes
        // last. If a test has already released the store, this reset does nothing.
        store.reset();
        TestMain::drainEvents();
        api.reset();
    }

    void createFromNames()
    {
        // Four codes are created but one row is listed, so the sizes checked below show that codes
        // come from the POST and rows from the GET.
        answer({codeJson("t1", "甲"), codeJson("t2", "乙"), codeJson("t3", "丙"), codeJson("t4", "丁")}, {codeJson("t1")});
        store->setLabelInput(QStringLiteral("甲, 乙、丙;;  丁 "));
        // Typed names win over the quantity: four names send a count of 4, not 9.
        store->setQty(9);
        await(store->create());
        const auto requests = api->server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).method, QByteArray("POST"));
        QCOMPARE(requests.at(0).path, kInvites);
        QCOMPARE(requests.at(0).jsonBody().toObject(),
                 (QJsonObject{{"count", 4}, {"tpa_id", 0}, {"labels", QJsonArray{"甲", "乙", "丙", "丁"}}}));
        QCOMPARE(requests.at(1).method, QByteArray("GET"));
        QCOMPARE(requests.at(1).path, kInvites);
        QCOMPARE(requests.at(1).rawQuery, QByteArray("only_active=1"));
        QCOMPARE(store->codes().size(), 4);
        QCOMPARE(store->rows().size(), 1);
        QVERIFY(!store->creating());
    }

    void createFromQuantity()
    {
        answer({}, {});
        store->setQty(5);
        await(store->create());
        // Without names the quantity becomes the count, and labels is still sent, as an empty
        // array.
        QCOMPARE(api->server.requests().at(0).jsonBody().toObject(),
                 (QJsonObject{{"count", 5}, {"tpa_id", 0}, {"labels", QJsonArray{}}}));
    }

    void resendOnTheWire_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QJsonArray>("labels");
        // A row without a label must give an empty array, not an array holding one empty string.
        QTest::newRow("no label") << QString() << QJsonArray{};
        QTest::newRow("label A") << QStringLiteral("A") << QJsonArray{"A"};
    }

    void resendOnTheWire()
    {
        QFETCH(QString, label);
        QFETCH(QJsonArray, labels);
        answer({codeJson("T2", label)}, {codeJson("T2", label)});
        await(store->resend(inviteRow(QStringLiteral("T"), 1, label, 3)));
        const auto requests = api->server.requests();
        // The order matters: the old code is revoked, the new one created, then the list reloaded.
        // The 3 given to the row returns as tpa_id in the POST.
        QCOMPARE(requests.size(), 3);
        const auto &revoke = requests.at(0);
        QCOMPARE(revoke.method, QByteArray("DELETE"));
        QCOMPARE(revoke.path, kInvites);
        QCOMPARE(revoke.rawQuery, QByteArray("token=T"));
        QCOMPARE(revoke.header("Authorization"), QByteArray("tok"));
        QVERIFY(!revoke.hasHeader("X-Price-Epoch"));
        QVERIFY(!revoke.hasHeader("Content-Type"));
        QVERIFY(revoke.body.isEmpty());
        QCOMPARE(requests.at(1).method, QByteArray("POST"));
        QCOMPARE(requests.at(1).jsonBody().toObject(), (QJsonObject{{"count", 1}, {"tpa_id", 3}, {"labels", labels}}));
        QCOMPARE(requests.at(2).method, QByteArray("GET"));
        QCOMPARE(requests.at(2).rawQuery, QByteArray("only_active=1"));
        // Without a label the notice names the old token T, not the new T2.
        const QString name = label.isEmpty() ? QStringLiteral("邀请码 T") : label;
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("旧码已作废,新码在上面,重新发给") + name));
    }

    void refusedRevokeShowsItsMessage()
    {
        bool signedOut = false;
        api->client.onUnauthorized = [&signedOut](const QString &) { signedOut = true; };
        // The refusal comes as a nonzero code under HTTP 200, and its msg must reach errorMsg
        // unchanged.
        answer({}, {}, QByteArray(R"({"code":4001,"msg":"登录过期了,重新登录"})"));
        await(store->resend(inviteRow(QStringLiteral("T"), 1)));
        // One request means that a refused revoke stops the resend before a new code is created.
        QCOMPARE(api->server.requestCount(), 1);
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("登录过期了,重新登录")));
        QVERIFY(!store->creating());
        // Code 4001 in the body alone does not end the session: the token stays and onUnauthorized
        // is not called.
        QCOMPARE(api->token, std::optional<QString>(QStringLiteral("tok")));
        QVERIFY(!signedOut);
        QVERIFY(api->reporter.pending().isEmpty());
    }

    void storeReleasedDuringCreateStillReachesTheServer()
    {
        api->server.setHandler([](const TestServer::RecordedRequest &request) {
            if (request.method == "POST")
                return TestServer::envelope(QJsonObject{{"list", QJsonArray{codeJson("n")}}}).asHeld();
            return TestServer::envelope(QJsonObject{{"list", QJsonArray{}}});
        });
        // QPointer does not own the store, so it can observe the deletion without delaying it.
        QPointer<InviteStore> watch = store.get();
        spawn(store->create(), "test.create");
        // Waits until the POST is held at the server, so the release below surely falls in the
        // middle of create.
        QVERIFY(api->server.waitForHeld(1));
        store.reset();
        // The test's reference is gone, so the running create must be keeping the store alive.
        QVERIFY(watch);
        api->server.releaseHeld();
        QVERIFY(api->server.waitForRequests(2));
        QCOMPARE(api->server.requests().at(1).method, QByteArray("GET"));
        // Once the reload is done the last reference has to go, or the store would leak.
        QTRY_VERIFY(watch.isNull());
    }
};

TESSARAN_TEST_MAIN(TestInviteStoreHTTP)
#include "tst_invitestorehttp.moc"
