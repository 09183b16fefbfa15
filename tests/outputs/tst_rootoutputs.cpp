/*
 * Exercises the outputs store owned by a root view against a loopback server and a clock moved by
 * hand. Each test builds its root view from shared dependencies, drives it through the store, the
 * sidebar or the keyboard, then checks request counts, login state, label texts or revealed paths.
 * The server answers the task list with one finished task or, once a flag is set, with a
 * rejection. Everything borrows the client and clock of the loopback API, so that object is
 * created first and released after the app state and environment.
 */
#include "accounts/HTTPAccountsService.h"
#include "client/KeychainTokenStore.h"
#include "credits/PayService.h"
#include "outputs/OutputCard.h"
#include "outputs/OutputDownloadArea.h"
#include "outputs/OutputStore.h"
#include "outputs/StubFileDownloader.h"
#include "scripted/MockVideoService.h"
#include "shell/AppState.h"
#include "shell/RootTestEnvironment.h"
#include "shell/RootView.h"
#include "shell/SettingsEntry.h"
#include "shell/SidebarView.h"
#include "shell/UserProfileService.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"
#include "OutputsTestSupport.h"

#include <QDir>
#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace OutputsTest;

namespace {

// The server handler matches this path exactly, and the tests count requests to it to tell whether
// polling goes on.
const QString kTasks = QStringLiteral("/api/v1/video/task/list");

// The date in finished_at and the nickname decide the download folder: this task lands in
// 2024-01-01/小王 below the outputs root, which historyOpenFolderReveals relies on.
QJsonObject settledTask(const QString &id)
{
    return QJsonObject{{QStringLiteral("task_id"), id},
                       {QStringLiteral("title"), QStringLiteral("t")},
                       {QStringLiteral("status"), QStringLiteral("settled")},
                       {QStringLiteral("composite_url"), QStringLiteral("https://cdn.example/a.mp4")},
                       {QStringLiteral("finished_at"), QStringLiteral("2024-01-01 10:00:00")},
                       {QStringLiteral("nickname"), QStringLiteral("小王")}};
}

} // namespace

// The outputs store of the signed-in period: made by the root view, handed to
// the settings sheet, stopped by sign-out and by an unaccepted token.
class TestRootOutputs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<QTemporaryDir> folder;
    // Filled by the revealInFinder callback in place of opening a folder, so tests can check both
    // the path and the number of reveals.
    QStringList revealed;
    std::shared_ptr<RecordingPoster> poster;
    // Read by the server handler on each task list request, so a test can flip it midway and have
    // the next poll refused.
    bool rejectTasks = false;

    // Starts from the environment's defaults and replaces what these tests observe. The service
    // factories capture a raw pointer to the client, so a root view built from the result must be
    // gone before cleanup() resets api.
    RootDependencies dependencies()
    {
        RootDependencies d = env->dependencies();
        APIClient *c = &api->client;
        d.accountsService = [c] { return std::make_shared<HTTPAccountsService>(*c); };
        d.payService = [c] { return std::make_shared<HTTPPayService>(*c); };
        d.userProfileService = [c] { return std::make_shared<HTTPUserProfileService>(*c); };
        d.videoService = [c] { return std::make_shared<HTTPVideoService>(*c); };
        d.client = c;
        d.outputsRoot = folder->filePath(QStringLiteral("Quellit"));
        d.revealInFinder = [this](const QString &path, std::function<void()>) { revealed.append(path); };
        // The local copy lets the factory share ownership of the poster without going through
        // this.
        auto recording = poster;
        d.bannerPoster = [recording] { return recording; };
        auto downloader = std::make_shared<FakeDownloader>();
        d.downloadManager = [downloader] { return std::make_unique<DownloadManager>(downloader, 2); };
        return d;
    }

private Q_SLOTS:
    // Runs before every test, so flags, recorded paths and the stored token never carry over from
    // one test to the next.
    void init()
    {
        api = std::make_unique<LoopbackAPI>();
        api->client.tokenProvider = [] { return KeychainTokenStore::load(); };
        api->client.tokenInvalidator = [] { KeychainTokenStore::clear(); };
        env = std::make_unique<RootTestEnvironment>(&api->clock);
        folder = std::make_unique<QTemporaryDir>();
        poster = std::make_shared<RecordingPoster>();
        revealed.clear();
        rejectTasks = false;
        KeychainTokenStore::clear();
        // Only the task list gets a real answer; any other path yields 404, so these tests can't
        // depend on other endpoints succeeding.
        api->server.setHandler([this](const TestServer::RecordedRequest &request) {
            if (request.path == kTasks) {
                if (rejectTasks)
                    return TestServer::envelope(QJsonValue(), 4001, QStringLiteral("登录已失效"));
                return TestServer::envelope(QJsonObject{{"list", QJsonArray{settledTask(QStringLiteral("a"))}}});
            }
            return TestServer::Response::make(404);
        });
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &api->clock);
        QTRY_VERIFY(appState->isReady());
    }

    void cleanup()
    {
        // Spawned tasks and open requests may still use the objects below, so both have to finish
        // before anything is reset.
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        QVERIFY(Settle::untilIdle(*api));
        appState.reset();
        env.reset();
        api.reset();
        folder.reset();
        KeychainTokenStore::clear();
    }

    void theStoreOfThePeriod()
    {
        RootView root(*appState, dependencies());
        OutputStore &outputs = root.outputs();
        QCOMPARE(outputs.root(), folder->filePath(QStringLiteral("Quellit")));
        // Nothing polls until the video section asks: no poll loop runs.
        TestMain::drainEvents();
        // Events have been drained by now, so a loop started by merely building the root view
        // would already show up here.
        QVERIFY(!Settle::spawnedTaskRunning(QStringLiteral("OutputStore.poll")));
        QCOMPARE(api->server.requestsTo(kTasks).size(), 0);
        QVERIFY(!outputs.isPolling());
        // The settings sheet gets the store.
        SettingsEntry *entry = root.sidebar()->settingsEntry();
        entry->click();
        QVERIFY(entry->sheet());
        QVERIFY(findByName(entry->sheet(), QStringLiteral("settings.dir")));
        entry->sheet()->reject();
        QTRY_VERIFY(!entry->sheet());
    }

    void signOutStopsThePoll()
    {
        RootView root(*appState, dependencies());
        root.outputs().startPolling();
        QTRY_COMPARE(api->server.requestsTo(kTasks).size(), 1);
        QTRY_VERIFY(root.outputs().loadedOnce());
        root.signOut();
        // Checked without waiting: signing out must clear the polling state at once, while the
        // loop itself may take a few more event rounds to end.
        QVERIFY(!root.outputs().isPolling());
        QVERIFY(!appState->isLoggedIn());
        // Three times the 20000 step that brings the next list in anUnacceptedTokenStopsThePoll,
        // so a surviving loop would push the count above 1.
        api->clock.advance(60000);
        // The poll loop has ended, and with it every list it asked for.
        QTRY_VERIFY(!Settle::spawnedTaskRunning(QStringLiteral("OutputStore.poll")));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kTasks).size(), 1);
    }

    void anUnacceptedTokenStopsThePoll()
    {
        RootView root(*appState, dependencies());
        root.outputs().startPolling();
        QTRY_VERIFY(root.outputs().loadedOnce());
        // Set only after the first list has loaded, so the rejection hits a running poll and not
        // the initial request.
        rejectTasks = true;
        api->clock.advance(20000);
        QTRY_VERIFY(!appState->isLoggedIn());
        QVERIFY(!root.outputs().isPolling());
        // Taken after the logout as a baseline, since what matters is that the count stops
        // growing, not its exact value.
        const int lists = api->server.requestsTo(kTasks).size();
        api->clock.advance(60000);
        // The poll loop has ended, and with it every list it asked for.
        QTRY_VERIFY(!Settle::spawnedTaskRunning(QStringLiteral("OutputStore.poll")));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kTasks).size(), lists);
    }

    // Ctrl+4 and the output tab: the scripted videos are listed and
    // downloaded on their own in steps of 35 % and 70 % to the end.
    void theOutputTabDownloadsTheScriptedVideos()
    {
        RootDependencies d = dependencies();
        MockVideoService::Options options;
        options.clock = &api->clock;
        d.videoService = [options] { return MockVideoService::create(options); };
        // This downloader runs on the system clock, unlike the video service, so its progress
        // takes real time and the wait further down needs a timeout of its own.
        d.downloadManager = [] {
            return std::make_unique<DownloadManager>(
                std::make_shared<StubFileDownloader>(&Clock::system(), 60, StubFileDownloader::defaultPayload()), 2);
        };
        RootView root(*appState, d);
        root.resize(1400, 900);
        root.show();
        // The key click below only reaches the section shortcut when the window is active.
        QApplication::setActiveWindow(&root);
        QVERIFY(QTest::qWaitForWindowActive(&root));
        QTest::keyClick(&root, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(root.selection(), AppSection::Video);
        QTRY_VERIFY(findByName(&root, QStringLiteral("video.tab.output")));
        QStringList seen;
        // Keeps a text only when it differs from the last one, so repeated signals for the same
        // state leave a single entry in seen.
        const auto record = [&] {
            if (auto *status = root.findChild<QLabel *>(QStringLiteral("output.status"))) {
                if (seen.isEmpty() || seen.last() != status->text())
                    seen.append(status->text());
            }
        };
        // Connected before the tab is opened, because short-lived progress texts could otherwise
        // pass unrecorded.
        connect(&root.outputs(), &OutputStore::itemsChanged, this, record);
        connect(&root.outputs(), &OutputStore::downloadStateChanged, this, record);
        findByName<QAbstractButton>(&root, QStringLiteral("video.tab.output"))->click();
        QTRY_VERIFY(findByName(&root, QStringLiteral("output.card.0")));
        // The emptiness check is needed because std::all_of is true for an empty range and would
        // end the wait before any video was listed.
        QTRY_VERIFY_WITH_TIMEOUT(!root.outputs().items().isEmpty() && std::all_of(
            root.outputs().items().cbegin(), root.outputs().items().cend(),
            [](const OutputItem &item) { return item.download.isDone(); }), 10000);
        QTRY_COMPARE(findByName<OutputCard>(&root, QStringLiteral("output.card.0"))->downloadArea()->statusText(),
                     QStringLiteral("✓ 已自动下载"));
        QVERIFY2(seen.contains(QStringLiteral("下载中 35%")), qPrintable(seen.join(QLatin1Char('|'))));
        QVERIFY2(seen.contains(QStringLiteral("下载中 70%")), qPrintable(seen.join(QLatin1Char('|'))));
        findByName<QAbstractButton>(&root, QStringLiteral("output.card.0.open"))->click();
        QCOMPARE(revealed.size(), 1);
    }

    void historyOpenFolderReveals()
    {
        RootView root(*appState, dependencies());
        // The list has to be loaded first, as revealOutput looks the task up by its id.
        awaitTask(root.outputs().refresh());
        root.revealOutput(QStringLiteral("a"));
        QCOMPARE(root.selection(), AppSection::Video);
        QCOMPARE(revealed, QStringList{folder->filePath(QStringLiteral("Quellit/2024-01-01/小王"))});
        // An unknown task reveals nothing.
        root.revealOutput(QStringLiteral("zzz"));
        // Still 1 from the reveal of task a, so the unknown id added no path.
        QCOMPARE(revealed.size(), 1);
    }
};

TESSARAN_TEST_MAIN(TestRootOutputs)
#include "tst_rootoutputs.moc"
