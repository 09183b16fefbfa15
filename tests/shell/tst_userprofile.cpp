/*
 * Follows the enterprise name from the profile endpoint to the UserProfileStore that publishes it.
 * Decoding and normalizing are checked as plain functions, the HTTP service against a loopback
 * server, and the store on top of HTTP, scripted and mock services. The rule behind the store
 * tests is that a successful read settles the store even when it brings no name, while a failed
 * one leaves it open to another load(). The tests share one LoopbackAPI member, rebuilt for each
 * run, whose client, server and hand-moved clock they use.
 */
#include "scripted/MockUserProfileService.h"
#include "shell/UserProfileService.h"
#include "shell/UserProfileStore.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonObject>
#include <QSignalSpy>

namespace {

const QString userInfoPath = QStringLiteral("/api/v1/user/userInfo");

// A service that answers from a list of scripted outcomes, counting calls.
class ScriptedProfileService final : public UserProfileService
{
public:
    int calls = 0;
    QList<std::optional<QString>> answers; // none: throw a network error

    int cancelledCalls = 0;

    QCoro::Task<UserProfile> fetchProfile(CancelToken cancel = CancelToken()) override
    {
        ++calls;
        // The answer is taken before the first suspension, so overlapping calls get theirs in call
        // order. takeFirst() needs a non-empty list; a call beyond the script therefore counts as
        // a listed none and fails with the network error.
        const std::optional<QString> answer = answers.isEmpty() ? std::optional<QString>() : answers.takeFirst();
        co_await yieldToEventLoop();
        // Checked after the yield, so a cancel made while the call was suspended is seen, and
        // before the answer, so cancellation wins over both a name and a scripted failure.
        if (cancel.isCancelled()) {
            ++cancelledCalls;
            throw APIError::cancelled();
        }
        if (!answer)
            throw APIError::network(QString::fromUtf8("offline"));
        co_return UserProfile{*answer};
    }
};

} // namespace

// Lets test data columns carry this type inside a QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestUserProfile : public QObject
{
    Q_OBJECT

private:
    // Qt Test calls init() and cleanup() around each data row, so request counts and queued
    // replies do not carry over from one row to the next.
    std::unique_ptr<LoopbackAPI> api;

    std::shared_ptr<HTTPUserProfileService> http() { return std::make_shared<HTTPUserProfileService>(api->client); }

private Q_SLOTS:
    void init()
    {
        // The same token is expected back, with no prefix, in the Authorization header by
        // httpServiceSendsOneGetWithHeaders.
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok-1"));
    }

    void cleanup()
    {
        api.reset();
    }

    void decodesEnterpriseNameLeniently_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << QJsonObject{{"enterprise_name", "微澜传媒"}} << QStringLiteral("微澜传媒");
        QTest::newRow("missing") << QJsonObject{} << QString();
        QTest::newRow("null") << QJsonObject{{"enterprise_name", QJsonValue::Null}} << QString();
        // A value of the wrong type gives an empty name; it is neither an error nor turned into
        // "42".
        QTest::newRow("number") << QJsonObject{{"enterprise_name", 42}} << QString();
        // Decoding leaves the padding in place; trimming belongs to normalizedEnterpriseName().
        QTest::newRow("padded kept raw") << QJsonObject{{"enterprise_name", "  A B \n"}} << QStringLiteral("  A B \n");
    }

    void decodesEnterpriseNameLeniently()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, expected);
        QCOMPARE(UserProfile::fromJson(data).enterpriseName, expected);
    }

    void normalizesNames_data()
    {
        QTest::addColumn<std::optional<QString>>("input");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>();
        // Empty and blank names become none, so readers of the store have a single "no name" case
        // to handle.
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>();
        QTest::newRow("blank and breaks") << std::optional<QString>(QStringLiteral(" \n\t \r\n"))
                                          << std::optional<QString>();
        QTest::newRow("trimmed, inner spaces kept") << std::optional<QString>(QStringLiteral("  微澜 传媒 \n"))
                                                     << std::optional<QString>(QStringLiteral("微澜 传媒"));
    }

    void normalizesNames()
    {
        QFETCH(std::optional<QString>, input);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(normalizedEnterpriseName(input), expected);
    }

    void httpServiceSendsOneGetWithHeaders()
    {
        api->server.enqueue(userInfoPath, TestServer::envelope(QJsonObject{{"enterprise_name", "微澜传媒"}}));
        const UserProfile profile = awaitTask(http()->fetchProfile());
        QCOMPARE(profile.enterpriseName, QStringLiteral("微澜传媒"));
        const auto requests = api->server.requestsTo(userInfoPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QVERIFY(requests.first().rawQuery.isEmpty());
        QCOMPARE(requests.first().header("Authorization"), QByteArray("tok-1"));
        QCOMPARE(requests.first().header("X-Price-Epoch"), QByteArray("10"));
    }

    void storePublishesTrimmedNameOnce_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("padded") << QJsonValue(QJsonObject{{"enterprise_name", "  微澜 传媒\n"}})
                                << std::optional<QString>(QStringLiteral("微澜 传媒"));
        QTest::newRow("missing") << QJsonValue(QJsonObject{}) << std::optional<QString>();
        QTest::newRow("null") << QJsonValue(QJsonObject{{"enterprise_name", QJsonValue::Null}})
                              << std::optional<QString>();
        QTest::newRow("number") << QJsonValue(QJsonObject{{"enterprise_name", 7}}) << std::optional<QString>();
        QTest::newRow("blank") << QJsonValue(QJsonObject{{"enterprise_name", " \n "}}) << std::optional<QString>();
    }

    void storePublishesTrimmedNameOnce()
    {
        QFETCH(QJsonValue, data);
        QFETCH(std::optional<QString>, expected);
        // The default response answers every request, so a second read would succeed unnoticed but
        // for the request count below.
        api->server.setDefaultResponse(TestServer::envelope(data));
        UserProfileStore store(http());
        awaitTask(store.load());
        QCOMPARE(store.enterpriseName(), expected);
        // True for the four rows without a usable name too: having none is a valid answer, not a
        // failed read.
        QVERIFY(store.loaded());
        // Read once per store, whatever the answer was.
        awaitTask(store.load());
        QCOMPARE(api->server.requestsTo(userInfoPath).size(), 1);
        QCOMPARE(store.enterpriseName(), expected);
    }

    void failedReadKeepsNameAndRetries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("network") << 0;
        QTest::newRow("http 500") << 1;
        QTest::newRow("business") << 2;
        QTest::newRow("no data") << 3;
    }

    void failedReadKeepsNameAndRetries()
    {
        QFETCH(int, kind);
        TestServer::Response failure;
        // The failures come from different layers: a dropped connection, an HTTP error status, a
        // business code in a well-formed envelope, and a success code with no data.
        switch (kind) {
        case 0:
            failure = TestServer::Response::drop();
            break;
        case 1:
            failure = TestServer::Response::make(500, "oops");
            break;
        case 2:
            failure = TestServer::envelope(QJsonValue(), 1002, QStringLiteral("系统繁忙"));
            break;
        default:
            // Without a data field this is a failure despite code 0, whereas the empty data object
            // in storePublishesTrimmedNameOnce is a success with no name.
            failure = TestServer::json(200, QJsonObject{{"code", 0}, {"msg", ""}});
            break;
        }
        api->server.setDefaultResponse(failure);
        UserProfileStore store(http());
        QSignalSpy changed(&store, &UserProfileStore::enterpriseNameChanged);
        awaitTask(store.load());
        QVERIFY(!store.loaded());
        QCOMPARE(store.enterpriseName(), std::optional<QString>());
        QCOMPARE(changed.count(), 0);
        // A failing load may send more than one request, so the count is noted instead of fixed.
        // If it were 3, the successful load below would have to bring the total to 4.
        const int sent = api->server.requestsTo(userInfoPath).size();
        QVERIFY(sent >= 1);

        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{"enterprise_name", "微澜"}}));
        awaitTask(store.load());
        QVERIFY(store.loaded());
        QCOMPARE(store.enterpriseName(), std::optional<QString>(QStringLiteral("微澜")));
        QCOMPARE(api->server.requestsTo(userInfoPath).size(), sent + 1);
    }

    void failedFirstReadThenSuccessReadsOnce()
    {
        // A failed first read keeps none; the next read publishes, and
        // nothing is read after that.
        auto service = std::make_shared<ScriptedProfileService>();
        // The first load takes the none and throws, the second publishes the trimmed name. A third
        // fetch would raise the call count to 3.
        service->answers = {std::nullopt, QStringLiteral(" 甲 ")};
        UserProfileStore store(service);
        awaitTask(store.load());
        QCOMPARE(store.enterpriseName(), std::optional<QString>());
        QVERIFY(!store.loaded());
        awaitTask(store.load());
        QCOMPARE(store.enterpriseName(), std::optional<QString>(QStringLiteral("甲")));
        awaitTask(store.load());
        QCOMPARE(service->calls, 2);
    }

    void overlappingLoadsSendOneRequest()
    {
        api->server.setDefaultResponse(
            TestServer::envelope(QJsonObject{{"enterprise_name", "微澜"}}).asHeld());
        UserProfileStore store(http());
        // The task starts running when it is called, not when it is awaited, so the first read is
        // already under way when the second load() comes.
        auto first = store.load();
        auto second = store.load();
        // The reply is still held here, so loaded() being true means that a read has begun or
        // succeeded, not that a name is available. A failure sets it back to false, as
        // failedReadKeepsNameAndRetries shows.
        QVERIFY(store.loaded());
        QVERIFY(api->server.waitForHeld(1));
        api->server.releaseHeld();
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        QCOMPARE(api->server.requestsTo(userInfoPath).size(), 1);
        QCOMPARE(store.enterpriseName(), std::optional<QString>(QStringLiteral("微澜")));
    }

    void storeDestroyedWhileReadingIsSafe()
    {
        api->server.setDefaultResponse(
            TestServer::envelope(QJsonObject{{"enterprise_name", "微澜"}}).asHeld());
        auto store = std::make_unique<UserProfileStore>(http());
        // The task is kept outside the store and outlives it, so whatever is left of the coroutine
        // must not touch the store once it is gone.
        auto task = store->load();
        QVERIFY(api->server.waitForHeld(1));
        store.reset();
        // The read went with the store: the server sees it dropped.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*api), 0);
        // The closed connection reaches the server through the event loop, so this check has to be
        // retried.
        QTRY_COMPARE(api->server.openCount(), 0);
        QCOMPARE(api->server.heldCount(), 0);
        api->server.releaseHeld();
        // The task must still finish without its store, or a caller awaiting it would hang.
        awaitTask(std::move(task));
        QCOMPARE(api->server.requestCount(), 1);
    }

    void scriptedServiceAnswersAfterDelay()
    {
        auto service = std::make_shared<MockUserProfileService>(MockUserProfileService::sampleName(), &api->clock, 300);
        UserProfileStore store(service);
        auto task = store.load();
        // At 299 of the 300 ms the name must still be none; the last millisecond completes the
        // delay.
        api->clock.advance(299);
        QCOMPARE(store.enterpriseName(), std::optional<QString>());
        api->clock.advance(1);
        QTRY_COMPARE(store.enterpriseName(), std::optional<QString>(MockUserProfileService::sampleName()));
        awaitTask(std::move(task));
        QVERIFY(!MockUserProfileService::sampleName().isEmpty());
    }

    void scriptedDelaysOverlapAndStopOnCancellation()
    {
        auto service = std::make_shared<MockUserProfileService>(MockUserProfileService::sampleName(), &api->clock, 400);
        QList<qint64> answeredAt;
        QStringList names;
        // The captures live in the lambda object, not in the coroutine's frame, so this named
        // lambda must outlive the tasks it starts. The token is a parameter by value and is kept
        // in the frame.
        auto fetch = [&](CancelToken cancel) -> QCoro::Task<void> {
            const UserProfile profile = co_await service->fetchProfile(cancel);
            names << profile.enterpriseName;
            answeredAt << api->clock.elapsedMs();
        };
        auto a = fetch(CancelToken());
        auto b = fetch(CancelToken());
        QVERIFY(api->clock.advanceUntil([&] { return answeredAt.size() == 2; }, 10, 2000));
        // Both delays start at 0 and run side by side. One after the other they would answer at
        // 400 and 800.
        QCOMPARE(answeredAt, (QList<qint64>{400, 400}));
        QCOMPARE(names, QStringList(2, MockUserProfileService::sampleName()));

        CancelToken cancel;
        auto c = service->fetchProfile(cancel);
        api->clock.advance(100);
        // The service was given a copy of the token, so cancelling this one works only because
        // copies share their state.
        cancel.cancel();
        const auto error = failureOf<APIError>(std::move(c));
        QVERIFY(error && error->isCancelled());
        // The 300 ms left of the delay must go with the cancelled call, leaving no timer on the
        // clock.
        QCOMPARE(api->clock.pendingCount(), 0);
    }

    void scriptedServiceWithoutEnterprisePublishesNone()
    {
        // With a delay of 0 the load finishes without the clock being moved.
        auto service = std::make_shared<MockUserProfileService>(QString(), &api->clock, 0);
        UserProfileStore store(service);
        awaitTask(store.load());
        QVERIFY(store.loaded());
        QCOMPARE(store.enterpriseName(), std::optional<QString>());
    }
};

TESSARAN_TEST_MAIN(TestUserProfile)
#include "tst_userprofile.moc"
