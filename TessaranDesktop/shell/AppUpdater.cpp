/*
 * Decides whether this process may update itself, starts the updater and passes its delegate calls
 * on. The host flags are checked first, then the build settings, and only then is the updater
 * started. A success is remembered in m_running, so later calls to start() return at once, while a
 * refusal or failure leaves its text in m_startFailure. Delegate calls share the m_alive flag with
 * this object, so they stay harmless after it is gone.
 */
#include "shell/AppUpdater.h"

#include "BuildConfig.h"
#include "client/AppVersionInfo.h"
#include "client/LaunchArgs.h"
#include "shell/FeedUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>

#include <dlfcn.h>

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void logLine(const QString &line)
{
    // Plain text, never a format pattern.
    qInfo().noquote() << line;
}

} // namespace

const QStringList &AppUpdater::ideEnvironmentKeys()
{
    static const QStringList keys{QStringLiteral("XCTestConfigurationFilePath"), QStringLiteral("XCTestBundlePath"),
                                  QStringLiteral("XCTestSessionIdentifier"), QStringLiteral("XCODE_SCHEME_NAME"),
                                  QStringLiteral("__XCODE_BUILT_PRODUCTS_DIR_PATHS")};
    return keys;
}

bool AppUpdater::isIDELaunch()
{
    for (const QString &key : ideEnvironmentKeys()) {
        if (qEnvironmentVariableIsSet(key.toLatin1().constData()))
            return true;
    }
    return false;
}

bool AppUpdater::isQtTestHost()
{
    // The leading :: picks the free function; without it this method would call itself.
    return ::isQtTestHost();
}

bool AppUpdater::isInCMakeBuildTree(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    // The walk goes up to the root: for /a/build/bin it looks in /a/build/bin, /a/build, /a and /,
    // and stops at the first folder holding the file. An empty path is refused above because QDir
    // would take it as the current folder.
    QDir dir(folder);
    while (true) {
        if (QFileInfo(dir.filePath(QStringLiteral("CMakeCache.txt"))).isFile())
            return true;
        if (!dir.cdUp())
            return false;
    }
}

AppUpdater::HostFlags AppUpdater::HostFlags::process()
{
    // The flags are computed on the first call and kept, so that call must come after the
    // application object exists, which applicationDirPath() needs.
    static const HostFlags flags = [] {
        HostFlags f;
        f.unitTestHost = isQtTestHost();
        f.ideLaunch = isIDELaunch();
        f.buildProductsCopy = isInCMakeBuildTree(QCoreApplication::applicationDirPath());
        f.allowArgument = processArguments().contains(QStringLiteral("-uiTestRealUpdater"));
        return f;
    }();
    return flags;
}

bool AppUpdater::shouldStart(const HostFlags &flags)
{
    // The argument outweighs the other three flags: a test host started with it may still run the
    // updater. It does not get round the build setting check in start().
    if (flags.allowArgument)
        return true;
    return !flags.unitTestHost && !flags.ideLaunch && !flags.buildProductsCopy;
}

AppUpdater &AppUpdater::shared()
{
    // Created on first use and never deleted, so no destructor runs at process exit. The cache
    // path is fixed here, so the application's names must be set before the first call.
    static AppUpdater *updater = [] {
        FeedUpdater::Config config;
        config.feedURL = QString::fromUtf8(BuildConfig::updateFeedURL);
        config.publicKey = QByteArray(BuildConfig::updatePublicKey);
        config.currentVersion = AppVersionInfo::current().marketing;
        config.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates");
        config.clock = &Clock::system();
        return new AppUpdater(std::make_unique<FeedUpdater>(std::move(config)), HostFlags::process(), isMockLoginRun());
    }();
    return *updater;
}

AppUpdater::AppUpdater(std::unique_ptr<Updater> updater, HostFlags flags, bool scriptedMode)
    : m_updater(std::move(updater))
    , m_flags(flags)
    , m_scriptedMode(scriptedMode)
{
    // The lambdas hold their own reference to the flag, so it can still be read after this object
    // is destroyed. They then answer nullopt and false without touching a member.
    auto alive = m_alive;
    Updater::Delegate delegate;
    delegate.feedURLOverride = [this, alive]() -> std::optional<QString> {
        return *alive ? feedURLOverride() : std::nullopt;
    };
    delegate.willInstallUpdateOnQuit = [this, alive](const UpdateItem &item, std::function<void()> installNow) {
        return *alive && willInstallUpdateOnQuit(item, std::move(installNow));
    };
    m_updater->setDelegate(std::move(delegate));
}

AppUpdater::~AppUpdater()
{
    *m_alive = false;
}

bool AppUpdater::start()
{
    if (m_running)
        return true;
    if (shouldStart(m_flags)) {
        // Checked on each call, but m_unconfiguredLogged limits the log line to the first.
        if (const std::optional<QString> setting = m_updater->missingBuildSetting()) {
            m_startFailure = unconfiguredFailure;
            if (!m_unconfiguredLogged) {
                m_unconfiguredLogged = true;
                logLine(QStringLiteral("[AppUpdater] 这个版本构建时没有配置更新签名公钥(构建设置 ") + *setting
                        + QStringLiteral("),不检查更新"));
            }
            return false;
        }
        // Set before the start, so the updater already has automatic downloads on when it begins.
        m_updater->setAutomaticallyDownloadsUpdates(true);
        const std::optional<QString> error = m_updater->start();
        if (!error) {
            m_running = true;
            m_startFailure.reset();
            logLine(QStringLiteral("[AppUpdater] 更新器已启动:自动检查=")
                    + flagText(m_updater->automaticallyChecksForUpdates()) + QStringLiteral(" 自动下载=")
                    + flagText(m_updater->automaticallyDownloadsUpdates()));
        } else {
            m_startFailure = *error;
            logLine(QStringLiteral("[AppUpdater] 更新器启动失败(不影响主功能):") + *error);
        }
        return m_running;
    }
    m_startFailure = refusedFailure;
    logLine(QStringLiteral("[AppUpdater] 更新器未启动(默认拒止):单测宿主=") + flagText(m_flags.unitTestHost)
            + QStringLiteral(" Xcode拉起=") + flagText(m_flags.ideLaunch) + QStringLiteral(" 构建产物=")
            + flagText(m_flags.buildProductsCopy) + QStringLiteral(" 白名单参数=") + flagText(m_flags.allowArgument));
    return false;
}

std::optional<QString> AppUpdater::feedURLOverride() const
{
    if (m_scriptedMode)
        return scriptedFeedURL;
    return std::nullopt;
}

bool AppUpdater::willInstallUpdateOnQuit(const UpdateItem &item, std::function<void()> installNow)
{
    const QString version = item.displayVersion;
    // The handler and version are copied into the queued call, which runs from the application's
    // event loop after this method has returned. Replacing the handler meanwhile does not affect a
    // call already queued. With no handler set, nothing is announced and the answer is still true.
    ReadyHandler handler = m_readyHandler;
    if (handler) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handler, version, installNow]() { handler(version, installNow); },
            Qt::QueuedConnection);
    }
    return true;
}

void checkForUpdatesNow()
{
    AppUpdater &updater = AppUpdater::shared();
    if (updater.start())
        updater.updater().checkForUpdates();
}
