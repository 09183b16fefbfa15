/*
 * Checks when AppUpdater starts the Updater it wraps, what it logs and remembers about the
 * outcome, and how it recognises test, IDE and build-tree launches. Most cases hand a FakeUpdater
 * over and keep a plain pointer to it, which is good for as long as the AppUpdater lives. They
 * call start() repeatedly, because refusals, failures, a missing setting and success differ in
 * what a second call does. The last two cases examine this very process, its folders and its
 * environment.
 */
#include "ShellTestSupport.h"
#include "shell/AppUpdater.h"
#include "shell/FeedUpdater.h"
#include "support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Counts the calls it receives and plays back the answers a case has set. start() gives nextError
// each time until the case resets it, and no value means success. Automatic downloads begin
// switched off, so finding them on shows that AppUpdater did it.
class FakeUpdater final : public Updater
{
public:
    std::optional<QString> nextError;
    std::optional<QString> missingSetting;
    int starts = 0;
    int checks = 0;
    bool autoDownload = false;
    Delegate delegate;

    // Kept so that a case can call back into AppUpdater the way an updater would.
    void setDelegate(Delegate d) override { delegate = std::move(d); }
    bool automaticallyChecksForUpdates() const override { return true; }
    bool automaticallyDownloadsUpdates() const override { return autoDownload; }
    void setAutomaticallyDownloadsUpdates(bool on) override { autoDownload = on; }
    std::optional<QString> missingBuildSetting() const override { return missingSetting; }
    std::optional<QString> start() override
    {
        ++starts;
        return nextError;
    }
    void checkForUpdates() override { ++checks; }
};

// All four are plain bools, so the order counts: unit-test host, IDE launch, build tree, and last
// the argument that allows the start regardless.
AppUpdater::HostFlags flags(bool unitTest, bool ide, bool buildTree, bool allow)
{
    AppUpdater::HostFlags f;
    f.unitTestHost = unitTest;
    f.ideLaunch = ide;
    f.buildProductsCopy = buildTree;
    f.allowArgument = allow;
    return f;
}

} // namespace

// Needed before HostFlags is used as a test data column, and outside the unnamed namespace.
Q_DECLARE_METATYPE(AppUpdater::HostFlags)

class AppUpdaterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldStart_data();
    void shouldStart();
    void refusalIsLoggedEachTime_data();
    void refusalIsLoggedEachTime();
    void successIsLoggedOnce();
    void failureIsLoggedAndRetried();
    void unconfiguredBuildIsSaidOnce();
    void feedOverrideInTheScriptedMode();
    void readyUpdateGoesToTheHandlerOnALaterTurn();
    void hostChecks();
    void ideKeysCountWithEmptyValues();
};

// Any one of the first three flags is enough to refuse, and the fourth outweighs them all: true,
// true, true, true starts.
void AppUpdaterTest::shouldStart_data()
{
    QTest::addColumn<AppUpdater::HostFlags>("hostFlags");
    QTest::addColumn<bool>("starts");
    QTest::newRow("plain launch") << flags(false, false, false, false) << true;
    QTest::newRow("unit-test host") << flags(true, false, false, false) << false;
    QTest::newRow("IDE launch") << flags(false, true, false, false) << false;
    QTest::newRow("build tree") << flags(false, false, true, false) << false;
    QTest::newRow("unit-test host, allowed") << flags(true, false, false, true) << true;
    QTest::newRow("everything, allowed") << flags(true, true, true, true) << true;
}

void AppUpdaterTest::shouldStart()
{
    QFETCH(AppUpdater::HostFlags, hostFlags);
    QFETCH(bool, starts);
    QCOMPARE(AppUpdater::shouldStart(hostFlags), starts);
}

void AppUpdaterTest::refusalIsLoggedEachTime_data()
{
    QTest::addColumn<AppUpdater::HostFlags>("hostFlags");
    QTest::addColumn<QString>("line");
    // The line gives the value of all four flags and not just the one that caused the refusal; the
    // last row has two of them set.
    QTest::newRow("unit-test host") << flags(true, false, false, false)
                                    << QStringLiteral("[AppUpdater] 更新器未启动(默认拒止):单测宿主=true Xcode拉起=false 构建产物=false 白名单参数=false");
    QTest::newRow("IDE launch") << flags(false, true, false, false)
                                << QStringLiteral("[AppUpdater] 更新器未启动(默认拒止):单测宿主=false Xcode拉起=true 构建产物=false 白名单参数=false");
    QTest::newRow("build tree and unit test") << flags(true, false, true, false)
                                              << QStringLiteral("[AppUpdater] 更新器未启动(默认拒止):单测宿主=true Xcode拉起=false 构建产物=true 白名单参数=false");
}

void AppUpdaterTest::refusalIsLoggedEachTime()
{
    QFETCH(AppUpdater::HostFlags, hostFlags);
    QFETCH(QString, line);
    auto fake = std::make_unique<FakeUpdater>();
    FakeUpdater *updater = fake.get();
    AppUpdater app(std::move(fake), hostFlags, false);
    // Captures from here on, so the lines compared below are those of the two start() calls.
    LogCapture log;
    QVERIFY(!app.start());
    QVERIFY(!app.start());
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppUpdater]")), (QStringList{line, line}));
    QCOMPARE(app.startFailure(), std::optional<QString>(QStringLiteral("测试或构建产物进程内不启动更新器")));
    QVERIFY(!app.isRunning());
    // The refusal comes before the wrapped updater is touched.
    QCOMPARE(updater->starts, 0);
}

void AppUpdaterTest::successIsLoggedOnce()
{
    auto fake = std::make_unique<FakeUpdater>();
    FakeUpdater *updater = fake.get();
    // Every reason to refuse is present, and the allowing argument still lets it start.
    AppUpdater app(std::move(fake), flags(true, true, true, true), false);
    LogCapture log;
    QVERIFY(app.start());
    // Once running, another start() answers true without starting the updater or logging again.
    QVERIFY(app.start());
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppUpdater]")),
             QStringList{QStringLiteral("[AppUpdater] 更新器已启动:自动检查=true 自动下载=true")});
    QCOMPARE(updater->starts, 1);
    QVERIFY(updater->autoDownload);
    QVERIFY(app.isRunning());
    QVERIFY(!app.startFailure());
}

void AppUpdaterTest::failureIsLoggedAndRetried()
{
    auto fake = std::make_unique<FakeUpdater>();
    FakeUpdater *updater = fake.get();
    updater->nextError = QStringLiteral("未配置更新源地址");
    AppUpdater app(std::move(fake), flags(false, false, false, false), false);
    LogCapture log;
    QVERIFY(!app.start());
    QCOMPARE(app.startFailure(), std::optional<QString>(QStringLiteral("未配置更新源地址")));
    // A failure is not final: this call asks the updater again and logs again, unlike a call after
    // a success. Two failures and the later success make the 3 starts.
    QVERIFY(!app.start());
    updater->nextError.reset();
    QVERIFY(app.start());
    QCOMPARE(updater->starts, 3);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppUpdater]")),
             (QStringList{QStringLiteral("[AppUpdater] 更新器启动失败(不影响主功能):未配置更新源地址"),
                          QStringLiteral("[AppUpdater] 更新器启动失败(不影响主功能):未配置更新源地址"),
                          QStringLiteral("[AppUpdater] 更新器已启动:自动检查=true 自动下载=true")}));
}

void AppUpdaterTest::unconfiguredBuildIsSaidOnce()
{
    auto fake = std::make_unique<FakeUpdater>();
    FakeUpdater *updater = fake.get();
    // A build without its setting is turned away before the updater is started. Both calls answer
    // false, but the line is logged once, where a refused host logs it on both.
    updater->missingSetting = QStringLiteral("TESSARAN_UPDATE_PUBLIC_KEY");
    AppUpdater app(std::move(fake), flags(false, false, false, false), false);
    LogCapture log;
    QVERIFY(!app.start());
    QVERIFY(!app.start());
    QCOMPARE(updater->starts, 0);
    QCOMPARE(updater->checks, 0);
    QCOMPARE(app.startFailure(), std::optional<QString>(AppUpdater::unconfiguredFailure));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppUpdater]")).size(), 1);
    const QString line = log.linesStartingWith(QStringLiteral("[AppUpdater]")).constFirst();
    QVERIFY2(line.contains(QStringLiteral("TESSARAN_UPDATE_PUBLIC_KEY")), qPrintable(line));
    // The line must not use the word for failure, since nothing was attempted that could have
    // failed.
    QVERIFY2(!line.contains(QStringLiteral("失败")), qPrintable(line));

    // The feed reader names the setting only while its key is empty.
    FeedUpdater::Config config;
    config.feedURL = QStringLiteral("https://updates.invalid/feed.json");
    config.clock = &Clock::system();
    FeedUpdater unkeyed(config);
    QCOMPARE(unkeyed.missingBuildSetting(), std::optional<QString>(QStringLiteral("TESSARAN_UPDATE_PUBLIC_KEY")));
    config.publicKey = QByteArray("not base64!");
    FeedUpdater badKey(config);
    QCOMPARE(badKey.missingBuildSetting(), std::nullopt);
}

void AppUpdaterTest::feedOverrideInTheScriptedMode()
{
    {
        auto fake = std::make_unique<FakeUpdater>();
        FakeUpdater *updater = fake.get();
        AppUpdater app(std::move(fake), flags(false, false, false, false), true);
        // In scripted mode the updater is sent to a path below /dev/null, which is no folder, so
        // no feed can be read there and no network is used.
        QCOMPARE(updater->delegate.feedURLOverride(),
                 std::optional<QString>(QStringLiteral("file:///dev/null/tessaran-uitest-appcast.xml")));
    }
    auto fake = std::make_unique<FakeUpdater>();
    FakeUpdater *updater = fake.get();
    AppUpdater app(std::move(fake), flags(false, false, false, false), false);
    // Without the scripted mode no override is given, which leaves the updater its own feed.
    QCOMPARE(updater->delegate.feedURLOverride(), std::optional<QString>());
}

void AppUpdaterTest::readyUpdateGoesToTheHandlerOnALaterTurn()
{
    auto fake = std::make_unique<FakeUpdater>();
    FakeUpdater *updater = fake.get();
    AppUpdater app(std::move(fake), flags(false, false, false, false), false);
    QStringList shown;
    std::function<void()> install;
    // Stores the install function instead of calling it, so the case decides when the installation
    // runs.
    app.setReadyHandler([&](const QString &version, std::function<void()> installNow) {
        shown.append(version);
        install = std::move(installNow);
    });
    int installs = 0;
    // The case plays the updater here. True tells it that the update was taken over, but the
    // handler has not run yet when the call returns; it runs once QTRY_COMPARE lets the event loop
    // turn.
    QVERIFY(updater->delegate.willInstallUpdateOnQuit(UpdateItem{QStringLiteral("1.3.0"), QStringLiteral("/x.deb")},
                                                      [&installs] { ++installs; }));
    QVERIFY(shown.isEmpty());
    QTRY_COMPARE(shown, QStringList{QStringLiteral("1.3.0")});
    QVERIFY(install);
    install();
    // Exactly one: nothing had installed the update before the case called the function.
    QCOMPARE(installs, 1);
}

void AppUpdaterTest::hostChecks()
{
    // This process is a QtTest host.
    QVERIFY(AppUpdater::isQtTestHost());
    QVERIFY(AppUpdater::HostFlags::process().unitTestHost);
    // The other flags follow from how a test runs; this one needs an argument that the test is not
    // started with.
    QVERIFY(!AppUpdater::HostFlags::process().allowArgument);

    // Outside the build tree that holds the test's own temporary folder.
    QTemporaryDir dir(QStringLiteral("/tmp/tessaran-buildtree-XXXXXX"));
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("tests/shell"));
    // The same folder is asked about before and after CMakeCache.txt appears two levels above it,
    // so the file alone makes the difference. It is left empty: its presence counts, not its
    // content.
    QVERIFY(!AppUpdater::isInCMakeBuildTree(dir.filePath(QStringLiteral("tests/shell"))));
    QFile cache(dir.filePath(QStringLiteral("CMakeCache.txt")));
    QVERIFY(cache.open(QIODevice::WriteOnly));
    cache.close();
    QVERIFY(AppUpdater::isInCMakeBuildTree(dir.path()));
    QVERIFY(AppUpdater::isInCMakeBuildTree(dir.filePath(QStringLiteral("tests/shell"))));
    QVERIFY(!AppUpdater::isInCMakeBuildTree(QString()));
    // The test executables run from the build tree.
    QVERIFY(AppUpdater::HostFlags::process().buildProductsCopy);
}

void AppUpdaterTest::ideKeysCountWithEmptyValues()
{
    QHash<QString, QByteArray> saved;
    for (const QString &key : AppUpdater::ideEnvironmentKeys()) {
        // Asks whether the variable is set and not whether it has a value, so one that was set but
        // empty is restored as such.
        if (qEnvironmentVariableIsSet(key.toLatin1().constData()))
            saved.insert(key, qgetenv(key.toLatin1().constData()));
        // The machine running the test may have some of these set, which would spoil the first
        // check.
        qunsetenv(key.toLatin1().constData());
    }
    QVERIFY(!AppUpdater::isIDELaunch());
    qputenv("XCODE_SCHEME_NAME", QByteArray(""));
    QVERIFY(AppUpdater::isIDELaunch());
    // Removed before the next key is set, so that each of the two keys is shown to be enough by
    // itself.
    qunsetenv("XCODE_SCHEME_NAME");
    qputenv("__XCODE_BUILT_PRODUCTS_DIR_PATHS", QByteArray("/x"));
    QVERIFY(AppUpdater::isIDELaunch());
    qunsetenv("__XCODE_BUILT_PRODUCTS_DIR_PATHS");
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        qputenv(it.key().toLatin1().constData(), it.value());
}

TESSARAN_TEST_MAIN(AppUpdaterTest)
#include "tst_app_updater.moc"
