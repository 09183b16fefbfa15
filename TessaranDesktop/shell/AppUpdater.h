#pragma once

#include "shell/Updater.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Owns the self-updater: decides whether this process may start it at all
// (test hosts and development builds must not update themselves), starts it
// with automatic downloads and logs the outcome. Its delegate points the feed
// at a dead address in the scripted mode and hands a downloaded update to the
// update-ready handler instead of installing it unasked. Main thread only.
class AppUpdater final
{
public:
    static inline const QString scriptedFeedURL = QStringLiteral("file:///dev/null/tessaran-uitest-appcast.xml");
    static inline const QString refusedFailure = QStringLiteral("测试或构建产物进程内不启动更新器");
    static inline const QString unconfiguredFailure = QStringLiteral("这个版本没有配置更新签名公钥");

    // Why a start may be refused; each computed once per process.
    struct HostFlags
    {
        bool unitTestHost = false;      // the QtTest library is loaded
        bool ideLaunch = false;         // an IDE's test or scheme variable is set
        bool buildProductsCopy = false; // the executable runs from a CMake build tree
        bool allowArgument = false;     // "-uiTestRealUpdater"

        static HostFlags process();
        bool operator==(const HostFlags &) const = default;
    };

    // Environment keys that mark a launch by an IDE (any value, empty too).
    static const QStringList &ideEnvironmentKeys();
    // Whether one of ideEnvironmentKeys() is set.
    static bool isIDELaunch();
    // Whether the QtTest library is part of this process.
    static bool isQtTestHost();
    // Whether folder or one of its parents holds a CMakeCache.txt.
    static bool isInCMakeBuildTree(const QString &folder);

    static bool shouldStart(const HostFlags &flags);

    // The process's updater: the feed reader on the build's feed address and
    // public key.
    static AppUpdater &shared();

    AppUpdater(std::unique_ptr<Updater> updater, HostFlags flags, bool scriptedMode);
    ~AppUpdater();
    Q_DISABLE_COPY_MOVE(AppUpdater)

    // True when the updater runs after the call; a failed or refused start is
    // logged and tried again by the next call. A build without an update
    // signing key never starts it: that is said once, as information.
    bool start();
    bool isRunning() const { return m_running; }
    std::optional<QString> startFailure() const { return m_startFailure; }
    Updater &updater() { return *m_updater; }

    // Where a verified update is announced (the update-ready panel); called on
    // the main thread with the version and the install-now action.
    using ReadyHandler = std::function<void(const QString &version, std::function<void()> installNow)>;
    void setReadyHandler(ReadyHandler handler) { m_readyHandler = std::move(handler); }

    // The delegate's two answers.
    std::optional<QString> feedURLOverride() const;
    bool willInstallUpdateOnQuit(const UpdateItem &item, std::function<void()> installNow);

private:
    std::unique_ptr<Updater> m_updater;
    HostFlags m_flags;
    bool m_scriptedMode;
    bool m_running = false;
    bool m_unconfiguredLogged = false;
    std::optional<QString> m_startFailure;
    ReadyHandler m_readyHandler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The "检查更新" action: starts the updater when needed and, when it runs, asks
// it for a check; does nothing more when the start is refused.
void checkForUpdatesNow();
