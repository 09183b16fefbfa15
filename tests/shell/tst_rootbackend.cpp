#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "accounts/RenewConfirmLayer.h"
#include "accounts/RenewalEngine.h"
#include "assets/AssetsStore.h"
#include "board/VideoBoardStore.h"
#include "client/IdentifierRole.h"
#include "ui/PictureCache.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingView.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "pickers/ReferencePickerModel.h"
#include "pickers/ReferenceSheet.h"
#include "shell/AppState.h"
#include "shell/RootView.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "video/LaunchCells.h"
#include "video/LaunchRowsModel.h"
#include "video/LaunchTable.h"
#include "video/VideoLaunchView.h"
#include "video/VideoView.h"
#include "videolaunch/LaunchBackend.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/HTTPVideoService.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// One signed-in period reads and writes one back-end: what the assets
// section changes, the launch tab's material pickers see. Run as the
// scripted program runs ("-uiTestMockLogin"), the assets store being the
// program's own; over HTTP the video and copy back-ends are a loopback
// server.
class TestRootBackend : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<LoopbackAPI> api;
    LaunchBackend backend;

    // The launch back-end with the scene calls of the assets section: a
    // rename and a delete change the scenes the list answers.
    void serveScenes()
    {
        backend.copies = {LaunchBackend::copy(1, 1, QStringLiteral("第一条文案"))};
        backend.readyAccount(1);
        backend.userScenes = QJsonArray{
            QJsonObject{{"id", 6101}, {"name", QStringLiteral("门店")}, {"url", "https://cdn.example/6101.jpg"}},
            QJsonObject{{"id", 6102}, {"name", QStringLiteral("后厨")}, {"url", "https://cdn.example/6102.jpg"}},
            QJsonObject{{"id", 6103}, {"name", QStringLiteral("街口")}, {"url", "https://cdn.example/6103.jpg"}}};
        const QString scenePrefix = QStringLiteral("/api/v1/video/scene/");
        api->server.setHandler([this, scenePrefix](const TestServer::RecordedRequest &request) {
            if (!request.path.startsWith(scenePrefix) || request.path == LaunchBackend::scenesPath)
                return backend.answer(request);
            const bool rename = request.path.endsWith(QStringLiteral("/rename"));
            const QString idText = request.path.mid(scenePrefix.size()).section(QLatin1Char('/'), 0, 0);
            const qint64 id = idText.toLongLong();
            const QString name = request.jsonBody().toObject().value(QStringLiteral("name")).toString();
            QJsonArray kept;
            for (const QJsonValue &value : std::as_const(backend.userScenes)) {
                QJsonObject scene = value.toObject();
                if (scene.value(QStringLiteral("id")).toInteger() != id) {
                    kept.append(scene);
                } else if (rename) {
                    scene.insert(QStringLiteral("name"), name);
                    kept.append(scene);
                }
            }
            backend.userScenes = kept;
            if (rename)
                return TestServer::envelope(QJsonObject{{"scene_id", id}, {"name", name}});
            return TestServer::envelope(QJsonObject{{"new_default_id", 0}});
        });
    }

    RootDependencies dependencies(bool http)
    {
        RootDependencies d = env->scriptedDependencies();
        // The program's own assets store.
        d.assetsStore = {};
        if (http) {
            APIClient *client = &api->client;
            d.videoService = [client] { return std::make_shared<HTTPVideoService>(*client); };
            d.copywritingService = [client] { return std::make_shared<HTTPCopywritingService>(*client, &Clock::system()); };
        }
        return d;
    }

    static std::optional<QString> sceneName(const QList<SceneItem> &scenes, quint64 id)
    {
        for (const SceneItem &scene : scenes) {
            if (scene.id == id)
                return scene.name;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<RootTestEnvironment>(&Clock::system(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &Clock::system());
        QTRY_VERIFY(appState->isReady());
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        backend = LaunchBackend();
        serveScenes();
    }

    void cleanup()
    {
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        appState.reset();
        env.reset();
        api.reset();
    }

    void sceneChangesReachTheLaunchPickers_data()
    {
        QTest::addColumn<bool>("http");
        QTest::newRow("scripted") << false;
        QTest::newRow("loopback HTTP") << true;
    }

    // A scene renamed and another deleted in the assets section: the launch
    // tab's scene picker lists the new name and not the deleted scene.
    void sceneChangesReachTheLaunchPickers()
    {
        QFETCH(bool, http);
        auto root = std::make_unique<RootView>(*appState, dependencies(http));
        root->resize(1300, 820);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QTRY_VERIFY_WITH_TIMEOUT(root->accountsStore().loaded(), tessaranTryTimeoutMs);

        // The assets section: its scenes, one renamed, another deleted.
        root->setSelection(AppSection::Assets);
        AssetsStore &assets = root->assetsStore();
        spawn(assets.loadScenes(0), "test.loadScenes");
        QTRY_VERIFY_WITH_TIMEOUT(assets.scenes().size() >= 3, tessaranTryTimeoutMs);
        const quint64 renamed = assets.scenes().at(0).id;
        const quint64 deleted = assets.scenes().at(1).id;
        const QString newName = QStringLiteral("改过的场景");
        spawn(assets.renameScene(renamed, newName), "test.renameScene");
        QTRY_VERIFY_WITH_TIMEOUT(assets.scenes().at(0).name.endsWith(newName), tessaranTryTimeoutMs);
        spawn(assets.deleteScene(deleted), "test.deleteScene");
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(assets.scenes().cbegin(), assets.scenes().cend(),
                                              [deleted](const SceneCard &scene) { return scene.id == deleted; }),
                                 10000);
        QVERIFY(!assets.errorMsg());

        // The launch tab's reference picker on its first row.
        root->setSelection(AppSection::Video);
        auto *section = qobject_cast<VideoView *>(root->sectionContent());
        QVERIFY(section);
        VideoLaunchView *launch = section->launchView();
        QVERIFY(launch);
        QTRY_VERIFY_WITH_TIMEOUT(!root->videoLaunch().rows().isEmpty() && !root->videoLaunch().loading(), tessaranTryTimeoutMs);
        const QModelIndex ref = launchCell(*launch, QStringLiteral("video.row.0.ref"));
        QVERIFY(ref.isValid());
        Q_EMIT launch->table()->clicked(ref);
        auto *sheet = qobject_cast<ReferenceSheet *>(launch->refSheet());
        QVERIFY(sheet);
        sheet->model()->setSide(ReferencePickerModel::Side::scene);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->model()->loadFinished(), tessaranTryTimeoutMs);
        const QList<SceneItem> &scenes = sheet->model()->scenes();
        QVERIFY(!scenes.isEmpty());
        QCOMPARE(sceneName(scenes, renamed).value_or(QString()), newName);
        QVERIFY(!sceneName(scenes, deleted));
        sheet->reject();
        QTRY_VERIFY(!launch->refSheet());
    }

    // The period's balance centre (the root's dependency) is the one its
    // stores record on and its cards read: the renewal engine, the launch
    // and board stores, and the balance check of the dashboard's renewal
    // card.
    void theBalanceCentreIsHandedDown()
    {
        auto root = std::make_unique<RootView>(*appState, dependencies(false));
        root->resize(1300, 820);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QTRY_VERIFY_WITH_TIMEOUT(root->accountsStore().loaded(), tessaranTryTimeoutMs);
        QCOMPARE(RenewalEngine::of(root->accountsStore()).balanceCenter(), &env->balance);
        QCOMPARE(&root->videoLaunch().balanceCenter(), &env->balance);
        QCOMPARE(&root->videoBoard().balanceCenter(), &env->balance);

        QTRY_VERIFY_WITH_TIMEOUT(env->balance.tokens(), tessaranTryTimeoutMs);
        root->setSelection(AppSection::Dashboard);
        root->askDashboardRenew(root->accountsStore().allAccounts().first().id);
        auto *layer = root->sectionContent()->findChild<RenewConfirmLayer *>();
        QVERIFY(layer);
        QVERIFY(layer->probe());
        QCOMPARE(layer->probe()->cached(), env->balance.tokens());
        root->accountsStore().setRenewConfirm(std::nullopt);
    }

    // One picture cache for the whole signed-in window: after every section
    // that shows pictures has been on screen (the square tab of the
    // copywriting section and the three video tabs too), the window's
    // widgets hold the root's cache only, and none of them lacked one.
    void oneCacheForTheWindow()
    {
        const int caches = PictureCache::liveCount();
        const int reports = PictureCache::missingReports();
        auto root = std::make_unique<RootView>(*appState, dependencies(false));
        root->resize(1300, 820);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QTRY_VERIFY_WITH_TIMEOUT(root->accountsStore().loaded(), tessaranTryTimeoutMs);
        for (const AppSection section : AppSections::all()) {
            root->setSelection(section);
            QCoreApplication::processEvents();
            if (auto *copy = qobject_cast<CopywritingView *>(root->sectionContent())) {
                copy->selectTab(CopywritingView::Tab::square);
                QCoreApplication::processEvents();
            }
            if (auto *video = qobject_cast<VideoView *>(root->sectionContent())) {
                for (const VideoView::Tab tab : VideoView::allTabs()) {
                    video->setTab(tab);
                    QCoreApplication::processEvents();
                }
            }
        }
        int found = 0;
        for (QWidget *window : QApplication::topLevelWidgets())
            found += int(window->findChildren<PictureCache *>().size());
        QCOMPARE(found, 1);
        QCOMPARE(root->findChild<PictureCache *>(), &root->pictures());
        QCOMPARE(PictureCache::liveCount(), caches + 1);
        QCOMPARE(PictureCache::missingReports(), reports);
    }
};

int main(int argc, char *argv[])
{
    return TestMain::runWithLaunchFlags<TestRootBackend>(argc, argv, {"-uiTestMockLogin"});
}

#include "tst_rootbackend.moc"
