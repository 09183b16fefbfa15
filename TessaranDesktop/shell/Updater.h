#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A downloaded update whose package has been verified.
struct UpdateItem
{
    QString displayVersion;
    QString packagePath;
};

// The self-update layer: reads an update feed in the background and on
// request, downloads a newer version and announces it through its delegate
// once it is ready to be installed. Main thread only.
class Updater : public QObject
{
    Q_OBJECT

public:
    // What a check asked for by the user came to.
    enum class CheckOutcome {
        UpToDate,    // no newer version in the feed
        Downloading, // a newer version was found and is being downloaded
        Ready,       // the newer version is downloaded, verified and announced
        Failed,      // the feed or the package could not be read or verified
    };
    Q_ENUM(CheckOutcome)

    struct Delegate
    {
        // The feed address to use instead of the configured one, if any.
        std::function<std::optional<QString>()> feedURLOverride;
        // A verified update waits to be installed; installNow installs it at
        // once. True: the program tells the user itself.
        std::function<bool(const UpdateItem &item, std::function<void()> installNow)> willInstallUpdateOnQuit;
    };

    using QObject::QObject;
    ~Updater() override = default;

    virtual void setDelegate(Delegate delegate) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    // The build setting this build lacks for updates (no signing key: a build
    // made without one never updates itself), if any.
    virtual std::optional<QString> missingBuildSetting() const { return std::nullopt; }
    // Starts the background checks; the error's description when it cannot.
    virtual std::optional<QString> start() = 0;
    // A check the user asked for; userCheckFinished follows.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void userCheckFinished(Updater::CheckOutcome outcome, const QString &version);
};
