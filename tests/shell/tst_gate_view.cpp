/*
 * Checks a window that shows a login page, a signed-in content widget or neither, depending on the
 * stored token. Most of the setup is Gate, which puts a token store, a test server, a fake clock
 * and a scripted login service around a real GateView. Tests push the view along by scripting poll
 * answers, having the server reject a request, or signing out, then read back the page, the token
 * and the counts of sessions and contents. The token store and the session period are reached
 * through static calls, so a store must be in place before the AppState and the view are built.
 * Several changes arrive through the event loop, so tests wait or drain before they check.
 */
#include "ShellTestSupport.h"
#include "client/Envelope.h"
#include "client/KeychainTokenStore.h"
#include "client/SessionPeriod.h"
#include "shell/AppState.h"
#include "shell/GateView.h"
#include "shell/LoginService.h"
#include "shell/LoginView.h"
#include "shell/LoginViewModel.h"
#include "shell/SignOut.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QPointer>
#include <QTest>

namespace {

// A login service that counts sessions and answers polls from a script; it
// stands in for the back-end so the gate's own behaviour can be watched.
class ScriptedLogin final : public LoginService
{
public:
    int sessions = 0;
    QList<QRPollResult> answers; // taken in order; "pending" when empty

    QCoro::Task<QRCodeSession> getQRCode() override
    {
        // Counted before the suspension, so a session that is asked for and then abandoned still
        // shows in the count.
        ++sessions;
        // Gives the caller a turn without an answer. Without it the loading phase could already be
        // over when the view's constructor returns.
        co_await yieldToEventLoop();
        co_return QRCodeSession{QString(), QString::fromUtf8("st"), QString::fromUtf8("se")};
    }
    QCoro::Task<QRPollResult> pollStatus(QString, QString) override
    {
        co_await yieldToEventLoop();
        // Read after the yield, so answers set once the flow is under way still count. The test
        // for empty must come first, because takeFirst needs an element. With one "complete" in
        // the list, the first poll takes it and later polls get "pending".
        if (answers.isEmpty())
            co_return QRPollResult{QString::fromUtf8("pending"), std::nullopt};
        co_return answers.takeFirst();
    }
};

// Everything a gate needs, built in the order of declaration and destroyed in reverse. The view
// goes first, while the state, clock and client it was given still exist; keep that order when
// adding members.
struct Gate
{
    // Comes first so that the token is already readable through KeychainTokenStore when the state
    // and the view are built.
    MemoryTokenStore tokens;
    ApiHarness api;
    FakeClock clock;
    // Shared with the view; the test keeps its own pointer to script answers and read the count
    // later.
    std::shared_ptr<ScriptedLogin> login = std::make_shared<ScriptedLogin>();
    AppState state;
    // Must stay above the view: with a stored token the view calls the factory inside its own
    // constructor, and the factory increments this counter.
    int made = 0;
    GateView view;

    explicit Gate(std::optional<QString> token = std::nullopt)
        : tokens(token)
        , state(QStringList(), &clock)
        , view(state, login, [this](AppState &, QWidget *parent) {
            ++made;
            auto *content = new QWidget(parent);
            content->setObjectName(QStringLiteral("signed.in"));
            return content;
        }, api.client, &clock)
    {
        view.resize(1200, 780);
    }
};

// Really destroys what deleteLater has queued. processEvents alone leaves such events waiting when
// no event loop is running, so a test for destruction needs this call. The null receiver covers
// all objects of this thread; the second call runs what the destruction itself posted.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs the private slots as tests, pairs a test with the slot of the same name ending in
// _data, and calls cleanup after each data row as well.
class GateViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lets flows that were suspended when their test ended run to their end.
    void cleanup() { Settle::drain(); }
    void signedOutShowsLoginAndStartsOneFlow();
    void showingTheWindowAgainStartsNoNewFlow();
    void completedLoginShowsSignedInContent();
    void storedTokenShowsSignedInContent();
    void pendingUntilTheTokenIsRead();
    void unacceptedTokenReturnsToLogin_data();
    void unacceptedTokenReturnsToLogin();
    void otherFailuresKeepTheUserSignedIn_data();
    void otherFailuresKeepTheUserSignedIn();
    void explicitSignOut();
    void hookOutlivesTheState();
    void lateHookSparesANewSignIn();
    void signOutEndsTheSignInPeriod();
    void loginCardFollowsEveryResize_data();
    void loginCardFollowsEveryResize();
};

void GateViewTest::signedOutShowsLoginAndStartsOneFlow()
{
    Gate g;
    QCOMPARE(g.view.page(), GateView::Page::Login);
    QVERIFY(g.view.loginView());
    // Checked with no wait in between: the flow has begun in the constructor and is suspended in
    // getQRCode.
    QCOMPARE(g.view.loginViewModel().phase(), LoginPhase::loading());
    // The 60000 ms is a ceiling, not a delay; the wait ends as soon as the condition holds.
    QVERIFY(QTest::qWaitFor([&] { return g.view.loginViewModel().phase() == LoginPhase::qr(); }, 60000));
    QCOMPARE(g.login->sessions, 1);
    QCOMPARE(g.made, 0);
}

void GateViewTest::showingTheWindowAgainStartsNoNewFlow()
{
    Gate g;
    g.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.view));
    QVERIFY(QTest::qWaitFor([&] { return g.view.loginViewModel().phase() == LoginPhase::qr(); }, 60000));
    // Hidden to the tray and shown again.
    g.view.hide();
    g.view.show();
    // Toggles the login view by itself too, so that neither the window's show event nor the view's
    // own may start a flow.
    g.view.loginView()->hide();
    g.view.loginView()->show();
    // Gives a wrongly started flow the time to reach getQRCode, so that the count below would
    // reveal it.
    Settle::drain();
    QCOMPARE(g.login->sessions, 1);
    QCOMPARE(g.view.loginViewModel().phase(), LoginPhase::qr());
}

void GateViewTest::completedLoginShowsSignedInContent()
{
    Gate g;
    // Early enough although the view exists already: the flow is still waiting for its QR code and
    // reads the script at the first poll.
    g.login->answers = {QRPollResult{QStringLiteral("complete"), QStringLiteral("fresh")}};
    QVERIFY(QTest::qWaitFor([&] { return g.view.page() == GateView::Page::SignedIn; }, 60000));
    QCOMPARE(g.made, 1);
    QVERIFY(g.state.isLoggedIn());
    QCOMPARE(KeychainTokenStore::load(), std::optional<QString>(QStringLiteral("fresh")));
    QVERIFY(g.view.signedInContent());
    QCOMPARE(g.view.signedInContent()->objectName(), QStringLiteral("signed.in"));
    // The window is not shown in this test, so isVisible would be false; isVisibleTo asks whether
    // the content would appear along with the window.
    QVERIFY(g.view.signedInContent()->isVisibleTo(&g.view));
    // The login view is not kept for the signed-in period.
    QVERIFY(!g.view.loginView());
    flushDeferredDeletes();
    // The accessor may drop its pointer before the widget dies; searching the children proves that
    // the widget itself is gone.
    QVERIFY(g.view.findChildren<LoginView *>().isEmpty());
}

// No waiting here: the memory store answers at once, so the page is settled when the constructor
// returns and the login service is not asked for a session.
void GateViewTest::storedTokenShowsSignedInContent()
{
    Gate g(QStringLiteral("kept"));
    QCOMPARE(g.view.page(), GateView::Page::SignedIn);
    QCOMPARE(g.made, 1);
    QCOMPARE(g.login->sessions, 0);
}

void GateViewTest::pendingUntilTheTokenIsRead()
{
    // A keychain that has not answered yet: nothing is shown and no session
    // is asked for.
    struct NeverBackend final : TokenBackend
    {
        // The read ends when this clock has moved on by 1000 ms, so the test decides when the
        // keychain answers.
        FakeClock *clock;
        explicit NeverBackend(FakeClock *c)
            : clock(c)
        {
        }
        QCoro::Task<ReadResult> read() override
        {
            co_await sleepFor(1000, CancelToken(), clock);
            co_return ReadResult{Outcome::Found, QByteArray("tok")};
        }
        QCoro::Task<bool> write(QByteArray) override { co_return true; }
        QCoro::Task<bool> remove() override { co_return true; }
    };
    // Apart from the clock of the state and the view, so advancing it releases the keychain read
    // and nothing that waits on theirs.
    FakeClock keychainClock;
    KeychainTokenStore store(std::make_unique<NeverBackend>(&keychainClock));
    KeychainTokenStore::setInstance(&store);
    {
        ApiHarness api;
        FakeClock clock;
        auto login = std::make_shared<ScriptedLogin>();
        AppState state(QStringList(), &clock);
        int made = 0;
        GateView view(state, login, [&made](AppState &, QWidget *parent) {
            ++made;
            return new QWidget(parent);
        }, api.client, &clock);
        QCOMPARE(view.page(), GateView::Page::Pending);
        // Runs the event loop without moving the keychain clock; the read stays suspended, so no
        // login may start.
        Settle::drain();
        QCOMPARE(login->sessions, 0);
        QVERIFY(!view.loginView());
        // Exactly the 1000 ms the read sleeps for: it now returns "tok", and the view goes from
        // pending to signed in with no login session between.
        keychainClock.advance(1000);
        QVERIFY(QTest::qWaitFor([&] { return view.page() == GateView::Page::SignedIn; }, 60000));
        QCOMPARE(made, 1);
        QCOMPARE(login->sessions, 0);
    }
    // Done after the block has destroyed the view and the state, and while the local store still
    // exists, so the static pointer does not outlast it.
    KeychainTokenStore::setInstance(nullptr);
}

// Code 4001 is enough by itself, while code 1 counts when the message speaks of the token;
// otherFailuresKeepTheUserSignedIn has code 1 with another message.
void GateViewTest::unacceptedTokenReturnsToLogin_data()
{
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("4001") << qint64(4001) << QStringLiteral("登录已失效");
    QTest::newRow("code 1 with token text") << qint64(1) << QStringLiteral("令牌已过期");
}

void GateViewTest::unacceptedTokenReturnsToLogin()
{
    QFETCH(qint64, code);
    QFETCH(QString, message);
    Gate g(QStringLiteral("stale"));
    QCOMPARE(g.view.page(), GateView::Page::SignedIn);
    // Becomes null when the widget is destroyed, which is how the teardown is seen below.
    QPointer<QWidget> content = g.view.signedInContent();
    g.api.server.enqueue(QStringLiteral("/api/v1/platform/getPlatformAccountList"),
                         TestServer::envelope(QJsonValue::Null, code, message));
    const auto error = expectThrowsAPIError(
        g.api.client.get<EmptyPayload>(QStringLiteral("api/v1/platform/getPlatformAccountList")));
    QVERIFY(error);
    QVERIFY(error->isBusiness());
    // The token is gone as soon as the failed call has returned, before the page changes.
    QVERIFY(!KeychainTokenStore::load());
    // The switch happens on a later turn of the event loop; the queued work
    // (the switch, the login view's first session) all runs on this thread.
    QVERIFY(Settle::drain());
    QCOMPARE(g.view.page(), GateView::Page::Login);
    QVERIFY(!g.state.isLoggedIn());
    flushDeferredDeletes();
    QVERIFY(!content);
    QVERIFY(!g.view.signedInContent());
    // A new QR session starts with the login view.
    QCOMPARE(g.login->sessions, 1);
}

// An HTTP 401 or 403 without an envelope code does not end the sign-in, nor do business codes that
// do not concern the token.
void GateViewTest::otherFailuresKeepTheUserSignedIn_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("http 401") << 401 << qint64(0) << QString();
    QTest::newRow("http 403") << 403 << qint64(0) << QString();
    QTest::newRow("other business code") << 200 << qint64(4002) << QStringLiteral("余额不足");
    QTest::newRow("code 1 without token text") << 200 << qint64(1) << QStringLiteral("参数错误");
}

void GateViewTest::otherFailuresKeepTheUserSignedIn()
{
    QFETCH(int, status);
    QFETCH(qint64, code);
    QFETCH(QString, message);
    Gate g(QStringLiteral("good"));
    QPointer<QWidget> content = g.view.signedInContent();
    const QString path = QStringLiteral("/api/v1/platform/getPlatformAccountList");
    if (status == 200)
        g.api.server.enqueue(path, TestServer::envelope(QJsonValue::Null, code, message));
    else
        g.api.server.enqueue(path, TestServer::Response::make(status, "{}"));
    QVERIFY(expectThrowsAPIError(g.api.client.get<EmptyPayload>(path)));
    // Both calls give a mistaken switch the chance to happen and to delete the content before the
    // checks.
    Settle::drain();
    flushDeferredDeletes();
    QCOMPARE(g.view.page(), GateView::Page::SignedIn);
    QVERIFY(content);
    QCOMPARE(KeychainTokenStore::load(), std::optional<QString>(QStringLiteral("good")));
}

void GateViewTest::explicitSignOut()
{
    Gate g(QStringLiteral("good"));
    QPointer<QWidget> content = g.view.signedInContent();
    QVERIFY(content);
    // Unlike a rejected token, this switches the page within the call, so the next checks need no
    // event loop.
    signOut(g.state);
    QCOMPARE(g.view.page(), GateView::Page::Login);
    QVERIFY(g.view.loginView());
    QVERIFY(g.view.loginView()->isVisibleTo(&g.view));
    QVERIFY(!KeychainTokenStore::load());
    // Torn down through the event loop, not inside the call.
    QVERIFY(content);
    QVERIFY(!content->isVisible());
    flushDeferredDeletes();
    QVERIFY(!content);
    // Signing out is purely local here: the server has received no request.
    QVERIFY(g.api.server.requests().isEmpty());

    // Signing in again makes a fresh content with the same view model.
    LoginViewModel *vm = &g.view.loginViewModel();
    // Signing out has started a new login flow, which picks this answer up at its first poll.
    g.login->answers = {QRPollResult{QStringLiteral("complete"), QStringLiteral("again")}};
    QVERIFY(QTest::qWaitFor([&] { return g.view.page() == GateView::Page::SignedIn; }, 60000));
    // One content from the stored token at construction, a second from this sign-in.
    QCOMPARE(g.made, 2);
    QCOMPARE(&g.view.loginViewModel(), vm);
}

// The client lives longer than the state its hook was installed for, so the hook has to cope with
// a state that no longer exists.
void GateViewTest::hookOutlivesTheState()
{
    MemoryTokenStore tokens(QStringLiteral("t"));
    ApiHarness api;
    {
        FakeClock clock;
        AppState state(QStringList(), &clock);
        installUnauthorizedHook(api.client, state);
    }
    // The state is gone: the hook does nothing and nothing crashes.
    api.server.enqueue(QStringLiteral("/api/v1/x"), TestServer::envelope(QJsonValue::Null, 4001, QString()));
    QVERIFY(expectThrowsAPIError(api.client.get<EmptyPayload>(QStringLiteral("api/v1/x"))));
    Settle::drain();
    // Deleting the token is the client's own work, so it happens even though the hook has no state
    // left to sign out.
    QVERIFY(!KeychainTokenStore::load());
}

void GateViewTest::lateHookSparesANewSignIn()
{
    Gate g(QStringLiteral("old"));
    QCOMPARE(g.view.page(), GateView::Page::SignedIn);
    // The old token is rejected: the client deletes it and queues the hook.
    g.api.server.enqueue(QStringLiteral("/api/v1/x"), TestServer::envelope(QJsonValue::Null, 4001, QString()));
    QVERIFY(expectThrowsAPIError(g.api.client.get<EmptyPayload>(QStringLiteral("api/v1/x"))));
    QVERIFY(!KeychainTokenStore::load());
    // In the same turn, before the queued hook runs, a new sign-in lands.
    KeychainTokenStore::save(QStringLiteral("new"));
    Settle::drain();
    QCOMPARE(KeychainTokenStore::load(), std::optional<QString>(QStringLiteral("new")));
    QVERIFY(g.state.isLoggedIn());
    QCOMPARE(g.view.page(), GateView::Page::SignedIn);

    // Without a new sign-in the same rejection signs out.
    const SessionPeriod::Number period = SessionPeriod::current();
    g.api.server.enqueue(QStringLiteral("/api/v1/x"), TestServer::envelope(QJsonValue::Null, 4001, QString()));
    QVERIFY(expectThrowsAPIError(g.api.client.get<EmptyPayload>(QStringLiteral("api/v1/x"))));
    QVERIFY(QTest::qWaitFor([&] { return g.view.page() == GateView::Page::Login; }, 60000));
    QVERIFY(!KeychainTokenStore::load());
    // One rejection ends one period: the number rises by exactly 1.
    QCOMPARE(SessionPeriod::current(), period + 1);
}

void GateViewTest::signOutEndsTheSignInPeriod()
{
    Gate g(QStringLiteral("good"));
    const SessionPeriod::Number period = SessionPeriod::current();
    bool periodEndedFirst = false;
    // The lambda runs inside signOut, when the signal is emitted. It records whether the period
    // had already moved by then, so listeners see the new number; without a signal the flag stays
    // false and the test fails.
    connect(&g.state, &AppState::loggedInChanged, &g.view,
            [&] { periodEndedFirst = SessionPeriod::current() == period + 1; });
    signOut(g.state);
    QCOMPARE(SessionPeriod::current(), period + 1);
    QVERIFY(periodEndedFirst);
}

TESSARAN_TEST_MAIN(GateViewTest)

void GateViewTest::loginCardFollowsEveryResize_data()
{
    QTest::addColumn<int>("when"); // 0: before showing, 1: in the turn it shows, 2: once exposed
    QTest::newRow("before showing") << 0;
    QTest::newRow("in the turn it shows") << 1;
    QTest::newRow("once exposed") << 2;
}

// The window resized a moment after it appears: the card goes with it,
// whole inside the window at 1100x720.
void GateViewTest::loginCardFollowsEveryResize()
{
    QFETCH(int, when);
    Gate g;
    // Starts larger than the final size, so going to 1100x720 is a real change at each of the
    // three moments.
    g.view.resize(1400, 900);
    if (when == 0)
        g.view.resize(1100, 720);
    g.view.show();
    if (when == 1)
        g.view.resize(1100, 720);
    QVERIFY(QTest::qWaitForWindowExposed(&g.view));
    if (when == 2)
        g.view.resize(1100, 720);
    QVERIFY(QTest::qWaitFor([&] { return g.view.loginViewModel().phase() == LoginPhase::qr(); }, 60000));
    // Lets layout requests that are still posted run before the card is measured.
    QCoreApplication::processEvents();
    QWidget *card = g.view.findChild<QWidget *>(QStringLiteral("login.qrcard"));
    QVERIFY(card);
    // The card's own position is relative to its parent, so its corner is mapped into the window
    // first.
    const QRect placed(card->mapTo(&g.view, QPoint(0, 0)), card->size());
    QVERIFY2(QRect(0, 0, 1100, 720).contains(placed),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
    // QRect::right() is the last column inside, hence the +1: a card ending at 1004 has right()
    // 1003. One still placed for a width of 1400 with the same margin would give 1304.
    QCOMPARE(placed.right() + 1, 1100 - 96);
}

#include "tst_gate_view.moc"
