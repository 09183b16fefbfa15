/*
 * Exercises QR-code sign-in through the view model: fetch a session, decode its picture, poll for
 * its status, then store the token and emit loggedIn. Most tests queue answers on a loopback HTTP
 * server, start the view model and wait until it sleeps on the fake clock; advancing that clock
 * releases the next poll. Answers arrive in real time through the event loop while pauses pass
 * only on the fake clock, so a test has to wait for the pause before it advances. Two tests use an
 * in-process login service instead of HTTP.
 */
#include "ShellTestSupport.h"
#include "client/Spawn.h"
#include "scripted/MockLoginService.h"
#include "shell/LoginService.h"
#include "shell/LoginViewModel.h"
#include "support/ImageSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

// Answers are queued and requests counted per path, so session fetches and status polls can be
// scripted and checked apart from each other.
const QString sessionPath = QStringLiteral("/api/v1/getQRCode");
const QString statusPath = QStringLiteral("/api/v1/getQRCodeStatus");

// Gives bare base64 with no data URL prefix, because decodeQRImage refuses a prefixed text (see
// strictBase64_data).
QString pngBase64(QSize size = QSize(4, 4))
{
    QImage image(size, QImage::Format_ARGB32);
    // A QImage built from a size starts with uninitialised pixels; without the fill the encoded
    // bytes could differ from run to run.
    image.fill(Qt::black);
    QByteArray bytes;
    // The buffer writes into bytes, which is declared before it and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// One login flow over the HTTP service on a loopback server, with the poll
// pauses on a fake clock.
struct Flow
{
    // Members are destroyed in reverse order: the view model goes first, while the clock, the
    // client and the list it was given still exist. Keep vm last when adding members.
    MemoryTokenStore tokens;
    ApiHarness api;
    FakeClock clock;
    QStringList loggedIn; // outlives the view model that fills it
    LoginViewModel vm{std::make_shared<HTTPLoginService>(api.client), &clock};

    Flow()
    {
        // The view model is also the context object, so the connection ends with it. The lambda
        // keeps the address of the list, not a copy.
        QObject::connect(&vm, &LoginViewModel::loggedIn, &vm,
                         [list = &loggedIn](const QString &token) { list->append(token); });
    }

    // Counts requests the server has received, answered or not: a poll whose answer is held back
    // already counts as one.
    int polls() const { return int(api.server.requestsTo(statusPath).size()); }
    int sessions() const { return int(api.server.requestsTo(sessionPath).size()); }
    // Queues one session answer. A flow that is started again needs another one, as
    // expiredEndsTheFlow shows.
    void enqueueSession(const QString &qrcode = pngBase64())
    {
        api.server.enqueue(sessionPath, TestServer::envelope(sessionJson(qrcode)));
    }
    void enqueuePoll(TestServer::Response response) { api.server.enqueue(statusPath, std::move(response)); }
    // Waits until the flow sleeps after an answer (its pause is the only
    // thing on the clock).
    bool waitForPause() { return QTest::qWaitFor([this] { return clock.pendingCount() == 1; }, tessaranTryTimeoutMs); }
    // Waits until the server has answered every request and the client has
    // seen the end of every reply, then lets what those ends woke run.
    bool waitForAnswersTaken()
    {
        // Both conditions are needed: the server can be done with a request while the client has
        // not yet seen its reply finish.
        const bool taken = QTest::qWaitFor(
            [this] { return api.server.openCount() == 0 && Settle::repliesInFlight(api.network) == 0; }, tessaranTryTimeoutMs);
        TestMain::drainEvents();
        return taken;
    }
};

// Answers a session with a large image at once and counts the polls.
class BigImageLoginService final : public LoginService
{
public:
    explicit BigImageLoginService(QString qrcode)
        : m_qrcode(std::move(qrcode))
    {
    }
    // Public because destroyedWhileDecoding reads it after deleting the view model; the test's own
    // shared pointer keeps the service alive.
    int polls = 0;

    QCoro::Task<QRCodeSession> getQRCode() override
    {
        // Hands control back to the event loop first, so the session arrives on a later turn of
        // the loop and not inside the call.
        co_await yieldToEventLoop();
        QRCodeSession session{m_qrcode, QStringLiteral("st"), QStringLiteral("se")};
        co_return session;
    }
    // Ignores the session values and answers "pending" without a token, so this service never
    // brings a flow to its end.
    QCoro::Task<QRPollResult> pollStatus(QString, QString) override
    {
        // Counted before the suspension: a poll counts as soon as it begins, even if nobody is
        // left to take its answer.
        ++polls;
        co_await yieldToEventLoop();
        QRPollResult result{QStringLiteral("pending"), std::nullopt};
        co_return result;
    }

private:
    QString m_qrcode;
};

} // namespace

// Qt Test runs each private slot as a test, and one with a _data partner once per row. Each test
// builds its own fixture on the stack, so requests, clock time and signals don't carry over from
// one to the next.
class LoginFlowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lets flows that were suspended when their test ended run to their end.
    void cleanup() { TestMain::drainEvents(); }
    void firstPollAtOnceThenAfterEachAnswer();
    void pollsNeverOverlap();
    void scannedThenPendingStaysScanned();
    void completeStoresTokenAndSignsIn();
    void completeWithoutUsableTokenKeepsPolling_data();
    void completeWithoutUsableTokenKeepsPolling();
    void expiredEndsTheFlow();
    void otherErrorsKeepPolling_data();
    void otherErrorsKeepPolling();
    void sessionFailureTexts_data();
    void sessionFailureTexts();
    void undecodableImageStillShowsQR();
    void hostileImageIsRefusedQuickly();
    void destroyedWhileDecoding();
    void newStartCancelsTheOldFlow();
    void destroyedWhilePolling();
    void strictBase64_data();
    void strictBase64();
    void scriptedSignIn();
};

// Pins down the rhythm: the first poll needs no clock time, and each later one goes out 2000 after
// the answer before it.
void LoginFlowTest::firstPollAtOnceThenAfterEachAnswer()
{
    Flow f;
    f.enqueueSession();
    // The queued answer serves the session request; the handler then answers the polls, however
    // many there are.
    f.api.server.setHandler([](const TestServer::RecordedRequest &) {
        return TestServer::envelope(pollJson(QStringLiteral("pending")));
    });
    f.vm.start();
    QCOMPARE(f.vm.phase(), LoginPhase::loading());
    // Two requests are the session fetch and the first poll.
    QVERIFY(f.api.server.waitForRequests(2));
    QCOMPARE(f.polls(), 1); // no clock time has passed
    QVERIFY(f.waitForPause());
    QCOMPARE(f.vm.phase(), LoginPhase::qr());
    QVERIFY(!f.vm.qrImage().isNull());
    const auto poll = f.api.server.requestsTo(statusPath).first();
    // Compares the raw bytes, so the order of the two parameters and their encoding are fixed as
    // well as their values.
    QCOMPARE(poll.rawQuery, QByteArray("state=st-1&secret=se-1"));

    f.clock.advance(1999);
    // The pause has not ended, and only its end sends the next poll.
    QCOMPARE(f.clock.pendingCount(), 1);
    QCOMPARE(f.polls(), 1);
    // 1999 + 1 = 2000, which ends the pause exactly.
    f.clock.advance(1);
    QVERIFY(f.api.server.waitForRequests(3));
    // The new pause has to be on the clock before the next advance; time advanced while the answer
    // is still under way would release nothing.
    QVERIFY(f.waitForPause());
    f.clock.advance(2000);
    QVERIFY(f.api.server.waitForRequests(4));
    // Four requests less one session fetch leave three polls.
    QCOMPARE(f.polls(), 3);
}

// Holds back the first poll's answer to show that the pause starts when an answer arrives, not
// when its request is sent.
void LoginFlowTest::pollsNeverOverlap()
{
    Flow f;
    f.enqueueSession();
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))).asHeld());
    f.vm.start();
    QVERIFY(f.api.server.waitForHeld(1));
    // However long the answer takes, no second poll goes out meanwhile:
    // nothing sleeps on the clock that could send one.
    QCOMPARE(f.clock.pendingCount(), 0);
    // Enough time for fifteen pauses of 2000, had one been running.
    f.clock.advance(30000);
    QCOMPARE(f.polls(), 1);
    QCOMPARE(f.clock.pendingCount(), 0);
    // Queued before the release, so that the second poll finds its answer ready.
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))));
    f.api.server.releaseHeld();
    QVERIFY(f.waitForPause());
    f.clock.advance(2000);
    QVERIFY(f.api.server.waitForRequests(3));
    // Covers the session fetch too: no two requests of this flow were ever open together.
    QCOMPARE(f.api.server.maxConcurrentOpen(), 1);
}

// The phase must not fall back from scanned to qr when a later poll says "pending" again, so it is
// checked after each of the three answers.
void LoginFlowTest::scannedThenPendingStaysScanned()
{
    Flow f;
    f.enqueueSession();
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("scanned"))));
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))));
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("scanned"))));
    f.vm.start();
    QVERIFY(f.waitForPause());
    QCOMPARE(f.vm.phase(), LoginPhase::scanned());
    f.clock.advance(2000);
    // The third request proves that the second poll went out, so the pause awaited next is the one
    // after its answer.
    QVERIFY(f.api.server.waitForRequests(3));
    QVERIFY(f.waitForPause());
    QCOMPARE(f.vm.phase(), LoginPhase::scanned());
    f.clock.advance(2000);
    QVERIFY(f.api.server.waitForRequests(4));
    QVERIFY(f.waitForPause());
    QCOMPARE(f.vm.phase(), LoginPhase::scanned());
    QVERIFY(f.loggedIn.isEmpty());
}

void LoginFlowTest::completeStoresTokenAndSignsIn()
{
    Flow f;
    f.enqueueSession();
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("scanned"))));
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("complete"), QStringLiteral("tok-123"))));
    // The signal comes with the token already stored.
    std::optional<QString> storedAtSignal;
    // Sender and context live in one thread, so this runs inside the emission and sees the store
    // as it is at that moment. It stays empty if the signal comes before the token is stored.
    QObject::connect(&f.vm, &LoginViewModel::loggedIn, &f.vm,
                     [&storedAtSignal] { storedAtSignal = KeychainTokenStore::load(); });
    f.vm.start();
    QVERIFY(f.waitForPause());
    f.clock.advance(2000);
    QVERIFY(QTest::qWaitFor([&] { return !f.loggedIn.isEmpty(); }, tessaranTryTimeoutMs));
    QCOMPARE(f.loggedIn, QStringList{QStringLiteral("tok-123")});
    QCOMPARE(storedAtSignal, std::optional<QString>(QStringLiteral("tok-123")));
    QCOMPARE(KeychainTokenStore::load(), std::optional<QString>(QStringLiteral("tok-123")));
    // Success is reported by the signal alone; the phase stays where the last poll before it left
    // it.
    QCOMPARE(f.vm.phase(), LoginPhase::scanned());
    // The flow has ended: nothing sleeps, nothing more is asked.
    QCOMPARE(f.clock.pendingCount(), 0);
    f.clock.advance(10000);
    // The two polls are the "scanned" and the "complete" answer; the 10000 just passed would have
    // covered five more pauses.
    QCOMPARE(f.polls(), 2);
}

// Signing in takes both the status "complete" and a non-empty token. Each row breaks one of these,
// and the last two carry a token with a missing or different status.
void LoginFlowTest::completeWithoutUsableTokenKeepsPolling_data()
{
    QTest::addColumn<QJsonValue>("answer");
    QTest::newRow("no token") << QJsonValue(pollJson(QStringLiteral("complete")));
    QTest::newRow("empty token") << QJsonValue(pollJson(QStringLiteral("complete"), QString()));
    QTest::newRow("null token") << QJsonValue(QJsonObject{{"status", "complete"}, {"token", QJsonValue::Null}});
    QTest::newRow("no status") << QJsonValue(QJsonObject{{"token", "tok"}});
    QTest::newRow("other status") << QJsonValue(pollJson(QStringLiteral("confirmed"), QStringLiteral("tok")));
}

// Such an answer works like "pending": the phase stays qr, nothing is stored or signalled, and the
// next poll follows after the usual pause.
void LoginFlowTest::completeWithoutUsableTokenKeepsPolling()
{
    QFETCH(QJsonValue, answer);
    Flow f;
    f.enqueueSession();
    f.enqueuePoll(TestServer::envelope(answer));
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))));
    f.vm.start();
    QVERIFY(f.waitForPause());
    QCOMPARE(f.vm.phase(), LoginPhase::qr());
    f.clock.advance(2000);
    QVERIFY(f.api.server.waitForRequests(3));
    QVERIFY(f.loggedIn.isEmpty());
    QVERIFY(!KeychainTokenStore::load());
}

// Business code 4008 ends the polling, unlike the failures in otherErrorsKeepPolling, which only
// cost one round.
void LoginFlowTest::expiredEndsTheFlow()
{
    Flow f;
    f.enqueueSession();
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("scanned"))));
    f.enqueuePoll(TestServer::envelope(QJsonValue::Null, 4008, QStringLiteral("过期")));
    f.vm.start();
    QVERIFY(f.waitForPause());
    f.clock.advance(2000);
    QVERIFY(QTest::qWaitFor([&] { return f.vm.phase() == LoginPhase::expired(); }, tessaranTryTimeoutMs));
    QVERIFY(!f.vm.qrImage().isNull()); // the old code stays under the cover
    QCOMPARE(f.clock.pendingCount(), 0);
    f.clock.advance(10000);
    QCOMPARE(f.polls(), 2);

    // A restart fetches a new session.
    f.enqueueSession();
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))));
    f.vm.start();
    // Checked before the event loop runs again: start() itself switches to loading and drops the
    // old picture, without waiting for the new session.
    QCOMPARE(f.vm.phase(), LoginPhase::loading());
    QVERIFY(f.vm.qrImage().isNull());
    QVERIFY(f.waitForPause());
    QCOMPARE(f.sessions(), 2);
    QCOMPARE(f.vm.phase(), LoginPhase::qr());
}

// Each number selects a response in the test's switch, and 4 is served by its default branch. A
// new row needs a case of its own, or it will send "not json" too.
void LoginFlowTest::otherErrorsKeepPolling_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("http 500") << 0;
    QTest::newRow("http 401") << 1;
    QTest::newRow("business 4001") << 2;
    QTest::newRow("dropped connection") << 3;
    QTest::newRow("undecodable") << 4;
}

void LoginFlowTest::otherErrorsKeepPolling()
{
    QFETCH(int, kind);
    Flow f;
    f.enqueueSession();
    // Starts from scanned, so that an error which reset the phase to qr would show up in the
    // rounds below.
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("scanned"))));
    TestServer::Response failure;
    switch (kind) {
    case 0:
        failure = TestServer::Response::make(500, "oops");
        break;
    case 1:
        failure = TestServer::Response::make(401, "no");
        break;
    case 2:
        failure = TestServer::envelope(QJsonValue::Null, 4001, QStringLiteral("登录失效"));
        break;
    case 3:
        failure = TestServer::Response::drop();
        break;
    default:
        failure = TestServer::Response::make(200, "not json");
        break;
    }
    for (int i = 0; i < 2; ++i)
        f.enqueuePoll(failure);
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))));
    f.vm.start();
    QVERIFY(f.waitForPause());
    // (A dropped connection may be retried once by the network layer, so
    // polls are counted as "more than before".)
    for (int round = 0; round < 2; ++round) {
        // Read before the advance; taken later, it might already include the poll it is meant to
        // detect.
        const int before = f.polls();
        f.clock.advance(2000);
        QVERIFY(QTest::qWaitFor([&] { return f.polls() > before; }, tessaranTryTimeoutMs));
        QVERIFY(f.waitForPause());
        QCOMPARE(f.vm.phase(), LoginPhase::scanned());
    }
    // Only the sending of this poll is checked, not its answer: after a retried drop the queued
    // answers may already be used up. For example, a retry in the first round takes both drops,
    // and the second round takes "pending".
    const int before = f.polls();
    f.clock.advance(2000);
    QVERIFY(QTest::qWaitFor([&] { return f.polls() > before; }, tessaranTryTimeoutMs));
}

// A message sent with a business error is shown as it is; without one, and for a plain HTTP error,
// the fixed retry text appears. The code column has no effect in the "http" row.
void LoginFlowTest::sessionFailureTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("business with message") << 200 << qint64(7) << QStringLiteral("服务维护中") << QStringLiteral("服务维护中");
    QTest::newRow("business without message") << 200 << qint64(7) << QString() << QStringLiteral("获取二维码失败，请点击重试");
    QTest::newRow("http") << 502 << qint64(0) << QString() << QStringLiteral("获取二维码失败，请点击重试");
}

void LoginFlowTest::sessionFailureTexts()
{
    QFETCH(int, status);
    QFETCH(qint64, code);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    Flow f;
    if (status == 200)
        f.api.server.enqueue(sessionPath, TestServer::envelope(QJsonValue::Null, code, message));
    else
        f.api.server.enqueue(sessionPath, TestServer::Response::make(status));
    f.vm.start();
    // Compares only the kind, since a failed phase also carries its text, which is checked on its
    // own next.
    QVERIFY(QTest::qWaitFor([&] { return f.vm.phase().kind == LoginPhase::Kind::Failed; }, tessaranTryTimeoutMs));
    QCOMPARE(f.vm.phase().failure, shown);
    QVERIFY(f.vm.qrImage().isNull());
    // No pause and no poll: without a session the flow ends at once.
    QCOMPARE(f.clock.pendingCount(), 0);
    QCOMPARE(f.polls(), 0);
}

// The text is valid base64 but its bytes are no picture. The flow goes on with a null image and
// keeps polling instead of failing.
void LoginFlowTest::undecodableImageStillShowsQR()
{
    Flow f;
    f.enqueueSession(QStringLiteral("bm90IGEgcG5n")); // "not a png"
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))));
    f.vm.start();
    QVERIFY(f.waitForPause());
    QCOMPARE(f.vm.phase(), LoginPhase::qr());
    QVERIFY(f.vm.qrImage().isNull());
}

// Starts again while a poll of the first flow is open. Its held answer is a complete sign-in, the
// one that would do visible harm if the old flow still took it.
void LoginFlowTest::newStartCancelsTheOldFlow()
{
    Flow f;
    f.api.server.enqueue(sessionPath, TestServer::envelope(sessionJson(pngBase64(), QStringLiteral("old"), QStringLiteral("old-s"))));
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("complete"), QStringLiteral("late-token"))).asHeld());
    f.vm.start();
    QVERIFY(f.api.server.waitForHeld(1));

    f.api.server.enqueue(sessionPath, TestServer::envelope(sessionJson(pngBase64(), QStringLiteral("new"), QStringLiteral("new-s"))));
    // The open poll has already claimed the held answer, so this one goes to the new flow.
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))));
    f.vm.start();
    QVERIFY(f.waitForPause());
    QCOMPARE(f.sessions(), 2);

    // The old flow's late answer changes nothing.
    f.api.server.releaseHeld();
    QVERIFY(f.waitForAnswersTaken());
    QVERIFY(f.loggedIn.isEmpty());
    QVERIFY(!KeychainTokenStore::load());
    QCOMPARE(f.vm.phase(), LoginPhase::qr());

    // Only the new flow keeps polling, with the new session.
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("pending"))));
    f.clock.advance(2000);
    // Five requests: two session fetches, the old flow's single poll and two polls of the new
    // flow.
    QVERIFY(f.api.server.waitForRequests(5));
    QVERIFY(f.waitForPause());
    const auto polls = f.api.server.requestsTo(statusPath);
    QCOMPARE(polls.size(), 3);
    // Index 0 is the old flow's poll; the ones after it must carry the new session's state.
    QVERIFY(polls.at(1).rawQuery.startsWith("state=new"));
    QVERIFY(polls.at(2).rawQuery.startsWith("state=new"));
}

// Uses a view model of its own on the heap, so it can be deleted in mid-request while the server,
// client and clock of the fixture live on. The fixture's vm is never started here.
void LoginFlowTest::destroyedWhilePolling()
{
    Flow f;
    f.enqueueSession();
    f.enqueuePoll(TestServer::envelope(pollJson(QStringLiteral("complete"), QStringLiteral("tok"))).asHeld());
    auto *vm = new LoginViewModel(std::make_shared<HTTPLoginService>(f.api.client), &f.clock);
    int calls = 0;
    QObject::connect(vm, &LoginViewModel::loggedIn, vm, [&calls] { ++calls; });
    vm->start();
    QVERIFY(f.api.server.waitForHeld(1));
    delete vm;
    // Released only after the deletion, so the sign-in answer meets a flow whose model is gone.
    f.api.server.releaseHeld();
    QVERIFY(f.waitForAnswersTaken());
    QCOMPARE(calls, 0);
    QVERIFY(!KeychainTokenStore::load());
}

void LoginFlowTest::hostileImageIsRefusedQuickly()
{
    Flow f;
    f.enqueueSession(QString::fromLatin1(ImageSamples::hostilePNG().toBase64()));
    f.api.server.setHandler([](const TestServer::RecordedRequest &) {
        return TestServer::envelope(pollJson(QStringLiteral("pending")));
    });
    QElapsedTimer timer;
    timer.start();
    f.vm.start();
    QVERIFY(f.waitForPause());
    // No hang on the hostile picture (a loose bound, for a busy machine).
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(f.vm.phase(), LoginPhase::qr());
    QVERIFY(f.vm.qrImage().isNull());
    // The static decoder gives the same refusal when called directly, so the null picture above
    // does not depend on the flow.
    QVERIFY(LoginViewModel::decodeQRImage(QString::fromLatin1(ImageSamples::hostilePNG().toBase64())).isNull());
}

void LoginFlowTest::destroyedWhileDecoding()
{
    // Noise hardly compresses, which makes for a large PNG and a decoding long enough to delete
    // the model meanwhile.
    const QImage noise = ImageSamples::noise(QSize(1200, 1200), 7);
    auto service = std::make_shared<BigImageLoginService>(
        QString::fromLatin1(ImageSamples::encoded(noise, "PNG").toBase64()));
    FakeClock clock;
    auto *vm = new LoginViewModel(service, &clock);
    int imageChanges = 0;
    QObject::connect(vm, &LoginViewModel::qrImageChanged, [&imageChanges] { ++imageChanges; });
    vm->start();
    QCoreApplication::processEvents(); // the session arrives; its image decodes
    // Taken right before the deletion, so that any poll begun afterwards shows as a difference.
    const int pollsBefore = service->polls;
    delete vm;
    // The decoding ends and its flow finds the model gone.
    QTRY_COMPARE(liveSpawnedTasks(), 0);
    // With no spawned task left alive, both counts are final and can be compared without waiting.
    QCOMPARE(imageChanges, 0);
    QCOMPARE(service->polls, pollsBefore);
}

void LoginFlowTest::strictBase64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("image");
    const QString valid = pngBase64();
    QTest::newRow("valid") << valid << true;
    // Inserts a character and keeps all the others, so a decoder that skips foreign characters, as
    // Qt's does by default, would still find the picture. The outer QString gives the value the
    // exact type of the column.
    QTest::newRow("line break") << QString(valid.left(10) + QLatin1Char('\n') + valid.mid(10)) << false;
    QTest::newRow("space") << QString(valid.left(10) + QLatin1Char(' ') + valid.mid(10)) << false;
    // Replaces a character instead of inserting one, hence mid(11): the length stays right and
    // only the alphabet is wrong, as the minus sign belongs to the URL variant of base64.
    QTest::newRow("minus sign") << QString(valid.left(10) + QLatin1Char('-') + valid.mid(11)) << false;
    QTest::newRow("data url prefix") << QString(QStringLiteral("data:image/png;base64,") + valid) << false;
    QTest::newRow("empty") << QString() << false;
    // Gets through the base64 step and is refused only because its bytes are not an image.
    QTest::newRow("not an image") << QStringLiteral("aGVsbG8=") << false;
}

// A null image is the decoder's only sign of refusal, the same for bad base64 and for a bad
// picture.
void LoginFlowTest::strictBase64()
{
    QFETCH(QString, text);
    QFETCH(bool, image);
    QCOMPARE(!LoginViewModel::decodeQRImage(text).isNull(), image);
}

// Runs a whole sign-in on the scripted service, with no HTTP: the polls answer pending, scanned
// and complete, and the token ends up in the store.
void LoginFlowTest::scriptedSignIn()
{
    MemoryTokenStore tokens;
    FakeClock clock;
    auto service = std::make_shared<MockLoginService>(MockLoginService::Flags{});
    QStringList loggedIn;
    LoginViewModel vm(service, &clock);
    QObject::connect(&vm, &LoginViewModel::loggedIn, &vm,
                     [&loggedIn](const QString &token) { loggedIn.append(token); });
    vm.start();
    QCOMPARE(vm.phase(), LoginPhase::loading());
    QVERIFY(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, tessaranTryTimeoutMs));
    QCOMPARE(vm.phase(), LoginPhase::qr());
    QCOMPARE(vm.qrImage().size(), QSize(1, 1));
    // Only polls are counted: the session has been fetched by now as well, yet the count is 1.
    QCOMPARE(service->calls(), 1);
    clock.advance(2000);
    QVERIFY(QTest::qWaitFor([&] { return vm.phase() == LoginPhase::scanned(); }, tessaranTryTimeoutMs));
    QCOMPARE(service->calls(), 2);
    QVERIFY(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, tessaranTryTimeoutMs));
    clock.advance(1999);
    // The pause after the scan has not ended, and only its end polls again.
    QCOMPARE(clock.pendingCount(), 1);
    QCOMPARE(service->calls(), 2);
    QVERIFY(loggedIn.isEmpty());
    clock.advance(1);
    QVERIFY(QTest::qWaitFor([&] { return !loggedIn.isEmpty(); }, tessaranTryTimeoutMs));
    QCOMPARE(loggedIn, QStringList{MockLoginService::sampleToken});
    QCOMPARE(KeychainTokenStore::load(), std::optional<QString>(MockLoginService::sampleToken));

    // After a sign-out the same service answers "complete" at the first poll.
    KeychainTokenStore::clear();
    // The clock is not advanced from here on: the first poll of a flow goes out at once, and its
    // answer already completes the sign-in.
    vm.start();
    QVERIFY(QTest::qWaitFor([&] { return loggedIn.size() == 2; }, tessaranTryTimeoutMs));
    // Three polls for the first sign-in plus one for the second.
    QCOMPARE(service->calls(), 4);
}

// The Q_OBJECT class is defined in a .cpp file, so the generated moc code has to be included after
// it.
TESSARAN_TEST_MAIN(LoginFlowTest)
#include "tst_login_flow.moc"
