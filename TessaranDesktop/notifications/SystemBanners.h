#pragma once

#include "notifications/BannerPoster.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// One desktop banner to deliver. The identifier is a kind prefix
// ("composite-", "failed-", "batch-") and a new UUID, so that no banner
// replaces another.
struct NotifyRequest
{
    QString identifier;
    QString title;
    QString body;
};

// The most UTF-8 bytes of a title or batch name in a banner, "..." included.
inline constexpr qsizetype kBannerTextMaxBytes = 256;

// A video title for a banner: format characters dropped (bidi controls
// such as U+202E and the other characters of category Cf, except the zero
// width joiner and non-joiner), trimmed at both ends; 21 or more characters
// become the first 20 and "..."; a text still longer than
// kBannerTextMaxBytes is cut to fit, "..." included; nothing left gives
// "视频任务". Batch names are shortened the same way.
QString bannerTitleText(const QString &title);

NotifyRequest compositeDoneRequest(const QString &title);
NotifyRequest taskFailedRequest(const QString &title);
// produced counts the batch's finished videos; none or 0 adds no count.
NotifyRequest batchDoneRequest(const QString &batchName, std::optional<int> produced);

// The desktop's notification server (org.freedesktop.Notifications) over
// asynchronous D-Bus calls; nothing here ever blocks on the bus.
//
// The first post asks GetServerInformation and GetCapabilities: an answer to
// the first grants banners, an error or silence for answerTimeoutMs refuses
// them, and both answers are kept for the life of the object (the process,
// for shared()). Posts made meanwhile wait for the answer. A granted banner
// is sent with Notify, replaces_id 0; its body is escaped (&, <, >) only when
// the server lists "body-markup". While bannersMuted() holds, nothing is
// asked or posted.
class DesktopBanners final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopBanners)

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString appName = QStringLiteral("Quellit企业版");
    static inline const QString desktopEntry = QStringLiteral("cc.vusk.TessaranDesktop");
    static constexpr int answerTimeoutMs = 5000;

    // Where the bus comes from: asked on the first post or permission
    // refresh that needs it, never before, so making the banners (the
    // signed-in window does) neither connects to the session bus nor waits
    // for it on the main thread.
    using BusSource = std::function<QDBusConnection()>;

    explicit DesktopBanners(BusSource bus = &QDBusConnection::sessionBus, int timeoutMs = answerTimeoutMs,
                            QObject *parent = nullptr);
    DesktopBanners(QDBusConnection bus, int timeoutMs, QObject *parent = nullptr);
    ~DesktopBanners() override;

    // The process's banners, on the session bus.
    static DesktopBanners &shared();

    void post(const NotifyRequest &request);

    // Whether banners are refused now: under bannersMuted() whether the
    // launch arguments hold "-uiTestNotifyBannerDenied"; otherwise whether a
    // fresh GetServerInformation fails or stays silent. The kept answer is
    // neither read nor written.
    QCoro::Task<bool> refreshBannerPermission();

    // The kept answer: none until the first post's answer.
    std::optional<bool> authorization() const { return m_authorization; }

private:
    void askServer();
    void settleIfAnswered();
    void deliver(const NotifyRequest &request);

    QDBusConnection &bus();

    BusSource m_busSource;
    std::optional<QDBusConnection> m_bus;
    int m_timeoutMs;
    std::optional<bool> m_authorization;
    std::optional<bool> m_bodyMarkup;
    bool m_asking = false;
    QList<NotifyRequest> m_waiting;
};

// Body text for a server that reads markup: &, < and > escaped.
QString escapedBannerBody(const QString &body);

// refreshBannerPermission() of the process's banners.
QCoro::Task<bool> refreshBannerPermission();

// The banner poster of the program: posts through the desktop banners.
class DesktopBannerPoster final : public BannerPoster
{
public:
    explicit DesktopBannerPoster(DesktopBanners &banners = DesktopBanners::shared());

    void compositeDone(const QString &title) override;
    void taskFailed(const QString &title) override;
    void batchDone(const QString &name, std::optional<int> produced) override;

private:
    DesktopBanners &m_banners;
};

// Opens the desktop's notification settings ("去系统开启"): by the first
// entry of XDG_CURRENT_DESKTOP (colon-separated, any case) whose settings
// program is on PATH, GNOME "gnome-control-center notifications", KDE
// "systemsettings kcm_notifications"; otherwise nothing. The program starts
// detached with a fixed argument list, never through a shell.
class SystemSettingsOpener
{
public:
    // Starts program with arguments; true when it started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;
    // The absolute path of an executable on PATH, or an empty text.
    using Finder = std::function<QString(const QString &name)>;

    // Empty parts take the process's own: QProcess::startDetached, the PATH
    // search, the environment's XDG_CURRENT_DESKTOP.
    explicit SystemSettingsOpener(Launcher launcher = {}, Finder finder = {}, std::function<QString()> desktop = {});

    // The program (as found) and its arguments for a desktop list.
    static std::optional<std::pair<QString, QStringList>> command(const QString &currentDesktop, const Finder &finder);

    // Starts the settings program; false when there is none or it did not start.
    bool open() const;

private:
    Launcher m_launcher;
    Finder m_finder;
    std::function<QString()> m_desktop;
};
