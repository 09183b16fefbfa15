#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "client/KeychainTokenStore.h"
#include "copywriting/HTTPCopywritingService.h"
#include "dashboard/DashboardStore.h"
#include "credits/PayService.h"
#include "scripted/MockLoginService.h"
#include "shell/AppState.h"
#include "shell/GateView.h"
#include "shell/RootView.h"
#include "shell/SettingsEntry.h"
#include "shell/SettingsView.h"
#include "shell/SignOut.h"
#include "shell/SidebarView.h"
#include "shell/UserProfileService.h"
#include "shell/UserProfileStore.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

namespace {

const QString accountsPath = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString balancePath = QStringLiteral("/api/v1/pay/getUserGoldToken");
const QString profilePath = QStringLiteral("/api/v1/user/userInfo");

// The dashboard's reads, answered empty.
const QStringList &dashboardPaths()
{
    static const QStringList paths{QStringLiteral("/api/v1/video/task/list"), QStringLiteral("/api/v1/billrecord/list"),
                                   QStringLiteral("/api/v1/oral/getOralTextList"),
                                   QStringLiteral("/api/v1/video/reference/history"),
                                   QStringLiteral("/api/v1/video/avatar/list")};
    return paths;
}

TestServer::Response dashboardAnswer(const TestServer::RecordedRequest &request)
{
    if (request.path.endsWith(QLatin1String("avatar/list")))
        return TestServer::envelope(QJsonObject{{"avatars", QJsonArray{}}});
    return TestServer::envelope(
        QJsonObject{{"list", QJsonArray{}}, {"count", 0}, {"index", 1}, {"size", 50}});
}

} // namespace

// The signed-in period against the loopback server: what the root view sends
// when it starts, after a spend, on an unaccepted token and on sign-out.
class TestRootLifecycle : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;

    RootDependencies dependencies()
    {
        RootDependencies d = env->dependencies();
        APIClient *c = &api->client;
        d.accountsService = [c] { return std::make_shared<HTTPAccountsService>(*c); };
        d.payService = [c] { return std::make_shared<HTTPPayService>(*c); };
        d.userProfileService = [c] { return std::make_shared<HTTPUserProfileService>(*c); };
        // The dashboard reads through this client too.
        d.videoService = [c] { return std::make_shared<HTTPVideoService>(*c); };
        d.copywritingService = [c] { return std::make_shared<HTTPCopywritingService>(*c, &Clock::system()); };
        d.client = c;
        return d;
    }

    // The start-up reads answered; the balance is 5,234 credits, or its read
    // fails when balanceFails.
    void answerStartupLoads(bool balanceFails = false)
    {
        api->server.setHandler([balanceFails](const TestServer::RecordedRequest &request) {
            if (request.path == accountsPath)
                return TestServer::envelope(QJsonObject{{"total", 0}, {"list", QJsonArray{}}});
            if (request.path == balancePath && balanceFails)
                return TestServer::Response::make(500);
            if (request.path == balancePath)
                return TestServer::envelope(QJsonObject{{"amount", 523400}});
            if (request.path == profilePath)
                return TestServer::envelope(QJsonObject{{"enterprise_name", " 微澜传媒 "}});
            if (dashboardPaths().contains(request.path))
                return dashboardAnswer(request);
            return TestServer::Response::make(404);
        });
    }

    // A gate whose signed-in page is a root view over this test's
    // dependencies; root follows that view.
    std::unique_ptr<GateView> makeGate(QPointer<RootView> &root)
    {
        auto deps = dependencies();
        return std::make_unique<GateView>(
            *appState, std::make_shared<MockLoginService>(MockLoginService::Flags{true, false}),
            [&root, deps](AppState &state, QWidget *parent) -> QWidget * {
                root = new RootView(state, deps, parent);
                return root;
            },
            api->client, &api->clock);
    }

    void signIn()
    {
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &api->clock);
        QTRY_VERIFY(appState->isReady());
        QVERIFY(appState->isLoggedIn());
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>();
        api->client.tokenProvider = [] { return KeychainTokenStore::load(); };
        api->client.tokenInvalidator = [] { KeychainTokenStore::clear(); };
        env = std::make_unique<RootTestEnvironment>(&api->clock);
        KeychainTokenStore::clear();
    }

    void cleanup()
    {
        // Work that the destroyed period left in flight (scripted calls
        // queued behind each other, a cancelled login poll) ends on the
        // event loop; nothing is left in flight.
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        QVERIFY(Settle::untilIdle(*api));
        appState.reset();
        env.reset();
        api.reset();
        KeychainTokenStore::clear();
    }

    void startupLoadsGoOutOnceWithTheStoredToken()
    {
        answerStartupLoads();
        signIn();
        RootView root(*appState, dependencies());
        QTRY_VERIFY(root.accountsStore().loaded());
        QTRY_COMPARE(env->balance.tokens(), std::optional<qint64>(5234));
        QTRY_COMPARE(root.profile().enterpriseName(), std::optional<QString>(QStringLiteral("微澜传媒")));
        // The dashboard's first refresh, the last of the start-up's reads, has
        // ended and nothing is in flight.
        QTRY_VERIFY(root.dashboardStore().loaded() && !root.dashboardStore().inFlight());
        QVERIFY(Settle::untilIdle(*api));

        for (const QString &path : {accountsPath, balancePath, profilePath}) {
            const auto requests = api->server.requestsTo(path);
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().method, QByteArray("GET"));
            QCOMPARE(requests.first().header("Authorization"), AppState::testToken.toUtf8());
            QCOMPARE(requests.first().header("X-Price-Epoch"), QByteArray("10"));
        }
        // Besides the dashboard's reads after the account list, nothing else.
        int dashboardReads = 0;
        for (const auto &request : api->server.requests())
            dashboardReads += dashboardPaths().contains(request.path) ? 1 : 0;
        QCOMPARE(api->server.requestCount() - dashboardReads, 3);

        // The balance centre got this period's payment service.
        QCOMPARE(env->balance.service(), root.payService());
        // The sidebar shows what arrived.
        QCOMPARE(findByName<QLabel>(&root, QStringLiteral("sidebar.balance"))->text(), QStringLiteral("5,234"));
        QCOMPARE(findByName<QLabel>(&root, QStringLiteral("sidebar.org"))->accessibleDescription(), QStringLiteral("微澜传媒"));
        QCOMPARE(root.sidebar()->counts().accounts, std::optional<qint64>(0));
    }

    void balanceIsReadAgainAfterEachSpend()
    {
        answerStartupLoads();
        signIn();
        RootView root(*appState, dependencies());
        QTRY_COMPARE(api->server.requestsTo(balancePath).size(), 1);
        QTRY_VERIFY(env->balance.loaded());

        env->balance.recordSpend(QStringLiteral("续费 1 个账号"));
        QTRY_COMPARE(api->server.requestsTo(balancePath).size(), 2);
        // A spend ends with a dashboard refresh after its balance read: its
        // loading flag rises and drops after the second spend's read.
        QSignalSpy dashboardLoading(&root.dashboardStore(), &DashboardStore::loadingChanged);
        env->balance.recordSpend(QStringLiteral("生成文案"));
        QTRY_COMPARE(api->server.requestsTo(balancePath).size(), 3);
        QTRY_VERIFY(dashboardLoading.count() >= 2 && !root.dashboardStore().inFlight());
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(balancePath).size(), 3);
        // Nothing else is reloaded by a spend.
        QCOMPARE(api->server.requestsTo(accountsPath).size(), 1);
        QCOMPARE(api->server.requestsTo(profilePath).size(), 1);
    }

    void aPaymentRefreshesTheBalanceEvenAfterTheSheetClosed()
    {
        answerStartupLoads();
        signIn();
        RootView root(*appState, dependencies());
        QTRY_VERIFY(env->balance.loaded());
        root.openRecharge(std::nullopt);
        QVERIFY(root.rechargeStore());
        // The panel reads the packages and its own live balance.
        QTRY_VERIFY(root.rechargeStore()->liveBalance().has_value());
        QVERIFY(Settle::untilIdle(*api));
        const int reads = api->server.requestsTo(balancePath).size();
        api->server.setHandler([](const TestServer::RecordedRequest &request) {
            if (request.path == balancePath)
                return TestServer::envelope(QJsonObject{{"amount", 900000}});
            return TestServer::Response::make(404);
        });
        // The payment is told, and the sheet closes before the refresh answers.
        Q_EMIT root.rechargeStore()->paid();
        root.closeRecharge();
        QCOMPARE(root.rechargeStore(), nullptr);
        QTRY_COMPARE(env->balance.tokens(), std::optional<qint64>(9000));
        QCOMPARE(api->server.requestsTo(balancePath).size(), reads + 1);
        QCOMPARE(findByName<QLabel>(&root, QStringLiteral("sidebar.balance"))->text(), QStringLiteral("9,000"));
    }

    void aSpendRecordedBeforeSignInRefreshesAtStart()
    {
        env->balance.recordSpend(QStringLiteral("上一段登录"));
        answerStartupLoads();
        signIn();
        RootView root(*appState, dependencies());
        QTRY_COMPARE(api->server.requestsTo(balancePath).size(), 2);
    }

    void unacceptedTokenStopsThePeriodAndReturnsToLogin()
    {
        api->server.setHandler([](const TestServer::RecordedRequest &request) {
            if (request.path == accountsPath)
                return TestServer::envelope(QJsonValue(), 4001, QStringLiteral("登录已失效"));
            if (request.path == balancePath)
                return TestServer::envelope(QJsonObject{{"amount", 100}});
            if (request.path == profilePath)
                return TestServer::envelope(QJsonObject{{"enterprise_name", "x"}});
            return TestServer::Response::make(404);
        });
        signIn();
        QPointer<RootView> root;
        const auto gate = makeGate(root);
        QCOMPARE(gate->page(), GateView::Page::SignedIn);
        QVERIFY(root);

        QTRY_VERIFY(!appState->isLoggedIn());
        QCOMPARE(gate->page(), GateView::Page::Login);
        QCOMPARE(KeychainTokenStore::load(), std::optional<QString>());
        // The root view and its stores are gone, through the event loop.
        QTRY_VERIFY(!root);

        // Its spend loop went with it: a spend now reads nothing.
        TestMain::drainEvents();
        QVERIFY(Settle::untilIdle(*api));
        const int balanceReads = api->server.requestsTo(balancePath).size();
        env->balance.recordSpend(QStringLiteral("after"));
        TestMain::drainEvents();
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(balancePath).size(), balanceReads);
    }

    // User A's balance is shown; A signs out and B signs in, and B's balance
    // read fails: A's figure is never shown to B, and B's period reads
    // through its own payment service.
    void nextUserNeverSeesThePreviousBalance()
    {
        answerStartupLoads();
        signIn();
        QPointer<RootView> root;
        const auto gate = makeGate(root);
        QVERIFY(root);
        QTRY_COMPARE(env->balance.tokens(), std::optional<qint64>(5234));
        QCOMPARE(findByName<QLabel>(root, QStringLiteral("sidebar.balance"))->text(), QStringLiteral("5,234"));
        const QString unknown = SidebarView::balanceFigure(std::nullopt);
        QList<std::optional<qint64>> published;
        connect(&env->balance, &BalanceCenter::tokensChanged, &env->balance,
                [this, &published] { published.append(env->balance.tokens()); });

        signOut(*appState);
        QCOMPARE(gate->page(), GateView::Page::Login);
        QCOMPARE(env->balance.tokens(), std::optional<qint64>());
        QVERIFY(!env->balance.loaded());
        QVERIFY(!env->balance.hasService());
        QTRY_VERIFY(!root);

        answerStartupLoads(true);
        KeychainTokenStore::save(QStringLiteral("user-b"));
        appState->setLoggedIn(true);
        QCOMPARE(gate->page(), GateView::Page::SignedIn);
        QVERIFY(root);
        auto *figure = findByName<QLabel>(root, QStringLiteral("sidebar.balance"));
        QCOMPARE(figure->text(), unknown);
        QTRY_VERIFY(env->balance.loaded());
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(figure->text(), unknown);
        QCOMPARE(env->balance.service(), root->payService());
        QCOMPARE(api->server.requestsTo(balancePath).last().header("Authorization"), QByteArray("user-b"));
        QVERIFY(!published.contains(std::optional<qint64>(5234)));
        QCOMPARE(env->balance.tokens(), std::optional<qint64>());
    }

    void explicitSignOutSendsNothing()
    {
        answerStartupLoads();
        signIn();
        QPointer<RootView> root;
        const auto gate = makeGate(root);
        gate->resize(1200, 780);
        gate->show();
        QVERIFY(QTest::qWaitForWindowExposed(gate.get()));
        QVERIFY(root);
        QTRY_VERIFY(root->accountsStore().loaded());
        QTRY_VERIFY(root->profile().loaded());
        QTRY_VERIFY(env->balance.loaded());
        // The dashboard's first refresh has ended too.
        QTRY_VERIFY(root->dashboardStore().loaded() && !root->dashboardStore().inFlight());
        QVERIFY(Settle::untilIdle(*api));
        api->server.clear();

        SettingsEntry *entry = root->sidebar()->settingsEntry();
        entry->click();
        QPointer<SettingsView> sheet = entry->sheet();
        QVERIFY(sheet);
        findByName<QAbstractButton>(sheet, QStringLiteral("settings.logout"))->click();
        // The sheet is dismissed before the sign-out runs.
        QVERIFY(appState->isLoggedIn());
        QTRY_VERIFY(!appState->isLoggedIn());
        QCOMPARE(gate->page(), GateView::Page::Login);
        QCOMPARE(KeychainTokenStore::load(), std::optional<QString>());
        QTRY_VERIFY(!root);
        QTRY_VERIFY(!sheet);

        // Nothing of the signed-in period, and no sign-out request (the
        // login view here is scripted and sends nothing either). The period's
        // objects are gone; what their ends woke runs now.
        TestMain::drainEvents();
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestRootLifecycle)
#include "tst_rootlifecycle.moc"
