// Desktop banners against a notification server of our own: a D-Bus object
// that owns org.freedesktop.Notifications on its own connection to a private
// session bus (run under dbus-run-session), recording what it is sent.

#include "../outputs/OutputsBackend.h"
#include "notifications/SystemBanners.h"
#include "shell/BannersMuted.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

const QString serverConnectionName = QStringLiteral("fake-notification-server");

} // namespace

class FakeNotificationServer final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Posted
    {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    QList<Posted> posted;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    // GetServerInformation: answer, fail, or stay silent.
    enum class Mode { Answer, Fail, Silent } mode = Mode::Answer;
    int serverInfoCalls = 0;
    int capabilityCalls = 0;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        ++capabilityCalls;
        return capabilities;
    }

    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        ++serverInfoCalls;
        if (mode == Mode::Fail) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("banners off"));
            return QString();
        }
        if (mode == Mode::Silent) {
            setDelayedReply(true);
            return QString();
        }
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        posted.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return uint(posted.size());
    }

    // Does nothing: a call that runs after every call sent before it.
    void Settle() {}
};

class TestBannersReal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeNotificationServer> server;

    bool startServer()
    {
        server = std::make_unique<FakeNotificationServer>();
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, serverConnectionName);
        if (!bus.isConnected())
            return false;
        if (!bus.registerObject(DesktopBanners::objectPath, server.get(), QDBusConnection::ExportAllSlots))
            return false;
        return bus.registerService(DesktopBanners::serviceName);
    }

    void stopServer()
    {
        QDBusConnection bus(serverConnectionName);
        bus.unregisterService(DesktopBanners::serviceName);
        bus.unregisterObject(DesktopBanners::objectPath);
        QDBusConnection::disconnectFromBus(serverConnectionName);
        server.reset();
    }

    // Lets the calls the client has sent run in the server. Calls from one
    // connection reach the server in order, so the calls sent before a
    // Settle call have run when it answers; an answer may send the next call
    // of a chain (server information, capabilities, the banner), hence three
    // rounds.
    static void waitForCalls()
    {
        for (int round = 0; round < 3; ++round) {
            TestMain::drainEvents();
            const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                DesktopBanners::serviceName, DesktopBanners::objectPath, DesktopBanners::interfaceName,
                QStringLiteral("Settle")));
            QTRY_VERIFY(call.isFinished());
            QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        }
        TestMain::drainEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run under dbus-run-session");
    }

    void init()
    {
        setBannersMuted(false);
        QVERIFY(startServer());
    }

    void cleanup()
    {
        stopServer();
        TestMain::drainEvents();
    }

    // The bus is asked for by the first post, not when the banners and
    // their poster are made (the signed-in window makes them), and kept.
    void busIsReachedOnlyWhenNeeded()
    {
        int asked = 0;
        DesktopBanners banners([&asked]() {
            ++asked;
            return QDBusConnection::sessionBus();
        });
        DesktopBannerPoster poster(banners);
        QCOMPARE(asked, 0);
        poster.compositeDone(QStringLiteral("x"));
        QCOMPARE(asked, 1);
        QTRY_COMPARE(server->posted.size(), 1);
        poster.taskFailed(QStringLiteral("y"));
        QTRY_COMPARE(server->posted.size(), 2);
        QCOMPARE(asked, 1);
    }

    void postSendsExactArguments()
    {
        DesktopBanners banners;
        banners.post(compositeDoneRequest(QStringLiteral("<b>x</b> & 川菜")));
        QTRY_COMPARE(server->posted.size(), 1);
        const auto &p = server->posted.at(0);
        QCOMPARE(p.appName, QStringLiteral("Quellit企业版"));
        QCOMPARE(p.replacesId, 0u);
        QCOMPARE(p.icon, QString());
        QCOMPARE(p.summary, QStringLiteral("成片合成完成"));
        // No "body-markup": the body goes as is.
        QCOMPARE(p.body, QStringLiteral("<b>x</b> & 川菜 已合成,可以下载了"));
        QCOMPARE(p.actions, QStringList());
        QCOMPARE(p.hints.size(), 1);
        QCOMPARE(p.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("cc.vusk.TessaranDesktop"));
        QCOMPARE(p.timeout, -1);
        QCOMPARE(banners.authorization(), std::optional<bool>(true));
        // Later posts ask nothing again; two of a kind are two banners.
        banners.post(compositeDoneRequest(QStringLiteral("y")));
        banners.post(compositeDoneRequest(QStringLiteral("y")));
        QTRY_COMPARE(server->posted.size(), 3);
        QCOMPARE(server->serverInfoCalls, 1);
        QCOMPARE(server->capabilityCalls, 1);
    }

    void bodyEscapedWhenTheServerReadsMarkup()
    {
        server->capabilities.append(QStringLiteral("body-markup"));
        DesktopBanners banners;
        banners.post(taskFailedRequest(QStringLiteral("<b>x</b> & y")));
        QTRY_COMPARE(server->posted.size(), 1);
        QCOMPARE(server->posted.at(0).summary, QStringLiteral("任务失败 · 词元已退回"));
        QCOMPARE(server->posted.at(0).body, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y 生成失败,预扣词元已全额退回"));
    }

    void postsWaitingForTheFirstAnswerAllArrive()
    {
        DesktopBanners banners;
        banners.post(batchDoneRequest(QStringLiteral("夜市"), 3));
        banners.post(batchDoneRequest(QString(), std::nullopt));
        QTRY_COMPARE(server->posted.size(), 2);
        QCOMPARE(server->serverInfoCalls, 1);
        QCOMPARE(server->posted.at(0).body, QStringLiteral("「夜市」全部跑完了 · 成片 3 条,可以下载了"));
        QCOMPARE(server->posted.at(1).body, QStringLiteral("这一批全部跑完了"));
    }

    void processPosterReachesTheServer()
    {
        DesktopBannerPoster poster;
        poster.compositeDone(QStringLiteral("人均25自助小火锅"));
        poster.taskFailed(QStringLiteral("川菜馆"));
        poster.batchDone(QStringLiteral("夜市"), 3);
        QTRY_COMPARE(server->posted.size(), 3);
        QCOMPARE(server->posted.at(0).body, QStringLiteral("人均25自助小火锅 已合成,可以下载了"));
        QCOMPARE(server->posted.at(1).summary, QStringLiteral("任务失败 · 词元已退回"));
        QCOMPARE(server->posted.at(2).summary, QStringLiteral("批次完成"));
    }

    void nothingWhenMuted()
    {
        setBannersMuted(true);
        DesktopBanners banners;
        banners.post(compositeDoneRequest(QStringLiteral("x")));
        waitForCalls();
        QCOMPARE(server->serverInfoCalls, 0);
        QVERIFY(server->posted.isEmpty());
        setBannersMuted(false);
    }

    void refusedStaysRefused()
    {
        server->mode = FakeNotificationServer::Mode::Fail;
        DesktopBanners banners;
        banners.post(compositeDoneRequest(QStringLiteral("x")));
        QTRY_COMPARE(banners.authorization(), std::optional<bool>(false));
        // The server would answer now; the kept answer still refuses.
        server->mode = FakeNotificationServer::Mode::Answer;
        banners.post(compositeDoneRequest(QStringLiteral("y")));
        waitForCalls();
        QVERIFY(server->posted.isEmpty());
        QCOMPARE(server->serverInfoCalls, 1);
        // The panel's check asks anew and does not touch the kept answer.
        QCOMPARE(await(banners.refreshBannerPermission()), false);
        QCOMPARE(banners.authorization(), std::optional<bool>(false));
    }

    void silenceRefuses()
    {
        server->mode = FakeNotificationServer::Mode::Silent;
        DesktopBanners banners(QDBusConnection::sessionBus(), 300);
        banners.post(compositeDoneRequest(QStringLiteral("x")));
        QTRY_COMPARE_WITH_TIMEOUT(banners.authorization(), std::optional<bool>(false), 3000);
        QVERIFY(server->posted.isEmpty());
        QCOMPARE(await(banners.refreshBannerPermission()), true);
    }

    void permissionFollowsTheServer()
    {
        DesktopBanners banners;
        QCOMPARE(await(banners.refreshBannerPermission()), false);
        server->mode = FakeNotificationServer::Mode::Fail;
        QCOMPARE(await(banners.refreshBannerPermission()), true);
        QCOMPARE(server->serverInfoCalls, 2);
        QCOMPARE(banners.authorization(), std::nullopt);
    }

    void outputStoreAnnouncesAFinishedVideo()
    {
        // The store polls the loopback back-end on a fake clock and posts
        // through the program's poster to the server.
        DesktopBanners banners;
        OutputsTest::Fixture f;
        f.store->setBannerPoster(std::make_shared<DesktopBannerPoster>(banners));
        // Work already over at sign-in is announced by no cycle.
        const QJsonObject done = OutputsTest::task(QStringLiteral("old"));
        const QJsonObject failed = OutputsTest::task(QStringLiteral("f0"), QStringLiteral("failed"));
        f.backend.tasks = QJsonArray{done, failed,
                                     OutputsTest::task(QStringLiteral("t1"), QStringLiteral("generating"), QString())};
        f.backend.statuses.insert(QStringLiteral("old"), OutputsTest::status(20, QStringLiteral("旧")));
        f.backend.statuses.insert(QStringLiteral("t1"), OutputsTest::status(31, QStringLiteral("稿")));

        f.store->startPolling();
        QTRY_COMPARE(f.count(OutputsTest::kTasks), 1);
        QTRY_VERIFY(f.store->loadedOnce());
        QTRY_VERIFY(!f.store->loading());
        QCOMPARE(f.store->items().size(), 1);
        waitForCalls();
        // The first cycle is silent: nothing posted, not even the server asked.
        QCOMPARE(server->serverInfoCalls, 0);
        QVERIFY(server->posted.isEmpty());

        // The task settles before the next poll.
        f.backend.tasks = QJsonArray{done, failed, OutputsTest::task(QStringLiteral("t1"))};
        f.api->clock.advance(OutputStore::pollIntervalMs);
        QTRY_COMPARE(f.count(OutputsTest::kTasks), 2);
        QTRY_VERIFY(!f.store->loading());
        QTRY_COMPARE(server->posted.size(), 1);
        waitForCalls();
        QCOMPARE(server->posted.size(), 1);
        const auto &p = server->posted.at(0);
        QCOMPARE(p.appName, QStringLiteral("Quellit企业版"));
        QCOMPARE(p.summary, QStringLiteral("成片合成完成"));
        QCOMPARE(p.body, QStringLiteral("title t1 已合成,可以下载了"));
        f.store->cancelPolling();
    }

    void noServerIsDenied()
    {
        stopServer();
        DesktopBanners banners;
        QCOMPARE(await(banners.refreshBannerPermission()), true);
        banners.post(compositeDoneRequest(QStringLiteral("x")));
        QTRY_COMPARE(banners.authorization(), std::optional<bool>(false));
        QVERIFY(startServer());
    }
};

TESSARAN_TEST_MAIN(TestBannersReal)
#include "banners_real.moc"
