#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "client/KeychainTokenStore.h"
#include "credits/BalanceCenter.h"
#include "credits/PayService.h"
#include "scripted/MockLoginService.h"
#include "shell/AppState.h"
#include "shell/GateView.h"
#include "shell/MainThreadWatchdog.h"
#include "shell/RootView.h"
#include "shell/SettingsEntry.h"
#include "shell/SettingsPrefs.h"
#include "shell/SettingsView.h"
#include "shell/SidebarView.h"
#include "shell/UserProfileService.h"
#include "shell/UserProfileStore.h"
#include "support/FakeClock.h"
#include "support/SettingsSandbox.h"
#include "support/TestMain.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>

namespace {

const QString accountsPath = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString balancePath = QStringLiteral("/api/v1/pay/getUserGoldToken");
const QString profilePath = QStringLiteral("/api/v1/user/userInfo");

} // namespace

// The signed-in period against the loopback server: what the root view sends
// when it starts, after a spend, on an unaccepted token and on sign-out.
class TestRootLifecycle : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<QNetworkAccessManager> nam;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<ClientErrorReporter> reporter;
    std::unique_ptr<APIClient> client;
    std::unique_ptr<BalanceCenter> balance;
    std::unique_ptr<SettingsSandbox> sandbox;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SettingsPrefs> prefs;
    std::unique_ptr<MainThreadWatchdog> watchdog;
    std::unique_ptr<AppState> appState;

    RootDependencies dependencies()
    {
        RootDependencies d;
        APIClient *c = client.get();
        d.accountsService = [c] { return std::make_shared<HTTPAccountsService>(*c); };
        d.payService = [c] { return std::make_shared<HTTPPayService>(*c); };
        d.userProfileService = [c] { return std::make_shared<HTTPUserProfileService>(*c); };
        d.client = c;
        d.balance = balance.get();
        d.prefs = prefs.get();
        d.watchdog = watchdog.get();
        d.clock = clock.get();
        d.pickExportURL = [](const QString &) { return std::optional<QUrl>(); };
        d.checkForUpdates = [] {};
        return d;
    }

    void answerStartupLoads()
    {
        server->setHandler([](const TestServer::RecordedRequest &request) {
            if (request.path == accountsPath)
                return TestServer::envelope(QJsonObject{{"total", 0}, {"list", QJsonArray{}}});
            if (request.path == balancePath)
                return TestServer::envelope(QJsonObject{{"amount", 523400}});
            if (request.path == profilePath)
                return TestServer::envelope(QJsonObject{{"enterprise_name", " 微澜传媒 "}});
            return TestServer::Response::make(404);
        });
    }

    void signIn()
    {
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, clock.get());
        QTRY_VERIFY(appState->isReady());
        QVERIFY(appState->isLoggedIn());
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<TestServer>();
        nam = std::make_unique<QNetworkAccessManager>();
        clock = std::make_unique<FakeClock>();
        reporter = std::make_unique<ClientErrorReporter>(clock.get(), false);
        client = std::make_unique<APIClient>(server->baseUrl(), nam.get(), reporter.get());
        client->tokenProvider = [] { return KeychainTokenStore::load(); };
        client->tokenInvalidator = [] { KeychainTokenStore::clear(); };
        balance = std::make_unique<BalanceCenter>(clock.get());
        sandbox = std::make_unique<SettingsSandbox>();
        settings = sandbox->settings();
        prefs = std::make_unique<SettingsPrefs>(*settings, true);
        watchdog = std::make_unique<MainThreadWatchdog>(QString(), clock.get());
        KeychainTokenStore::clear();
    }

    void cleanup()
    {
        // Work that the destroyed period left in flight (scripted calls
        // queued behind each other, a cancelled login poll) ends on the
        // event loop.
        QTest::qWait(100);
        appState.reset();
        watchdog.reset();
        prefs.reset();
        settings.reset();
        sandbox.reset();
        balance.reset();
        client.reset();
        reporter.reset();
        clock.reset();
        nam.reset();
        server.reset();
        KeychainTokenStore::clear();
    }

    void startupLoadsGoOutOnceWithTheStoredToken()
    {
        answerStartupLoads();
        signIn();
        RootView root(*appState, dependencies());
        QTRY_VERIFY(root.accountsStore().loaded());
        QTRY_COMPARE(balance->tokens(), std::optional<qint64>(5234));
        QTRY_COMPARE(root.profile().enterpriseName(), std::optional<QString>(QStringLiteral("微澜传媒")));
        QTest::qWait(50);

        for (const QString &path : {accountsPath, balancePath, profilePath}) {
            const auto requests = server->requestsTo(path);
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().method, QByteArray("GET"));
            QCOMPARE(requests.first().header("Authorization"), AppState::testToken.toUtf8());
            QCOMPARE(requests.first().header("X-Price-Epoch"), QByteArray("10"));
        }
        QCOMPARE(server->requestCount(), 3);

        // The balance centre got this period's payment service.
        QCOMPARE(balance->service(), root.payService());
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
        QTRY_COMPARE(server->requestsTo(balancePath).size(), 1);
        QTRY_VERIFY(balance->loaded());

        balance->recordSpend(QStringLiteral("续费 1 个账号"));
        QTRY_COMPARE(server->requestsTo(balancePath).size(), 2);
        balance->recordSpend(QStringLiteral("生成文案"));
        QTRY_COMPARE(server->requestsTo(balancePath).size(), 3);
        QTest::qWait(50);
        QCOMPARE(server->requestsTo(balancePath).size(), 3);
        // Nothing else is reloaded by a spend.
        QCOMPARE(server->requestsTo(accountsPath).size(), 1);
        QCOMPARE(server->requestsTo(profilePath).size(), 1);
    }

    void aPaymentRefreshesTheBalanceEvenAfterTheSheetClosed()
    {
        answerStartupLoads();
        signIn();
        RootView root(*appState, dependencies());
        QTRY_VERIFY(balance->loaded());
        root.openRecharge(std::nullopt);
        QVERIFY(root.rechargeStore());
        // The panel reads the packages and its own live balance.
        QTRY_VERIFY(root.rechargeStore()->liveBalance().has_value());
        QTest::qWait(20);
        const int reads = server->requestsTo(balancePath).size();
        const std::function<void()> onPaid = root.rechargeStore()->onPaid;
        QVERIFY(onPaid);
        root.closeRecharge();
        QCOMPARE(root.rechargeStore(), nullptr);

        server->setHandler([](const TestServer::RecordedRequest &request) {
            if (request.path == balancePath)
                return TestServer::envelope(QJsonObject{{"amount", 900000}});
            return TestServer::Response::make(404);
        });
        onPaid();
        QTRY_COMPARE(balance->tokens(), std::optional<qint64>(9000));
        QCOMPARE(server->requestsTo(balancePath).size(), reads + 1);
        QCOMPARE(findByName<QLabel>(&root, QStringLiteral("sidebar.balance"))->text(), QStringLiteral("9,000"));
    }

    void aSpendRecordedBeforeSignInRefreshesAtStart()
    {
        balance->recordSpend(QStringLiteral("上一段登录"));
        answerStartupLoads();
        signIn();
        RootView root(*appState, dependencies());
        QTRY_COMPARE(server->requestsTo(balancePath).size(), 2);
    }

    void unacceptedTokenStopsThePeriodAndReturnsToLogin()
    {
        server->setHandler([](const TestServer::RecordedRequest &request) {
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
        auto deps = dependencies();
        GateView gate(*appState, std::make_shared<MockLoginService>(MockLoginService::Flags{true, false}),
                      [&root, deps](AppState &state, QWidget *parent) -> QWidget * {
                          root = new RootView(state, deps, parent);
                          return root;
                      },
                      *client, clock.get());
        QCOMPARE(gate.page(), GateView::Page::SignedIn);
        QVERIFY(root);

        QTRY_VERIFY(!appState->isLoggedIn());
        QCOMPARE(gate.page(), GateView::Page::Login);
        QCOMPARE(KeychainTokenStore::load(), std::optional<QString>());
        // The root view and its stores are gone, through the event loop.
        QTRY_VERIFY(!root);

        // Its spend loop went with it: a spend now reads nothing.
        QTest::qWait(50);
        const int balanceReads = server->requestsTo(balancePath).size();
        balance->recordSpend(QStringLiteral("after"));
        QTest::qWait(50);
        QCOMPARE(server->requestsTo(balancePath).size(), balanceReads);
    }

    void explicitSignOutSendsNothing()
    {
        answerStartupLoads();
        signIn();
        QPointer<RootView> root;
        auto deps = dependencies();
        GateView gate(*appState, std::make_shared<MockLoginService>(MockLoginService::Flags{true, false}),
                      [&root, deps](AppState &state, QWidget *parent) -> QWidget * {
                          root = new RootView(state, deps, parent);
                          return root;
                      },
                      *client, clock.get());
        gate.resize(1200, 780);
        gate.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gate));
        QVERIFY(root);
        QTRY_VERIFY(root->accountsStore().loaded());
        QTRY_VERIFY(root->profile().loaded());
        QTRY_VERIFY(balance->loaded());
        QTest::qWait(50);
        server->clear();

        SettingsEntry *entry = root->sidebar()->settingsEntry();
        entry->click();
        QPointer<SettingsView> sheet = entry->sheet();
        QVERIFY(sheet);
        findByName<QAbstractButton>(sheet, QStringLiteral("settings.logout"))->click();
        // The sheet is dismissed before the sign-out runs.
        QVERIFY(appState->isLoggedIn());
        QTRY_VERIFY(!appState->isLoggedIn());
        QCOMPARE(gate.page(), GateView::Page::Login);
        QCOMPARE(KeychainTokenStore::load(), std::optional<QString>());
        QTRY_VERIFY(!root);
        QTRY_VERIFY(!sheet);

        // Nothing of the signed-in period, and no sign-out request (the
        // login view here is scripted and sends nothing either).
        QTest::qWait(100);
        QCOMPARE(server->requestCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestRootLifecycle)
#include "tst_rootlifecycle.moc"
