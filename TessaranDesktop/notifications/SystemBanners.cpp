#include "notifications/SystemBanners.h"

#include "client/CancelToken.h"
#include "client/Graphemes.h"
#include "client/LaunchArgs.h"
#include "shell/BannersMuted.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QVariantMap>

#include <memory>

namespace {

// Bidi controls (U+202A...U+202E, U+2066...U+2069, U+200E, U+200F) and the
// other format characters go; the two joiners stay, since emoji sequences
// and some scripts need them and they reorder nothing.
QString withoutFormatCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Format && c != 0x200C && c != 0x200D)
            continue;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

// The longest prefix within maxBytes of UTF-8: whole characters, or whole
// code points when even the first character is larger (a letter with
// thousands of combining marks is one character).
QString cutToBannerBytes(const QString &text, qsizetype maxBytes)
{
    QString cut = cutToUtf8Bytes(text, maxBytes);
    if (!cut.isEmpty() || text.isEmpty())
        return cut;
    qsizetype used = 0;
    for (const char32_t c : text.toUcs4()) {
        const QString unit = QString::fromUcs4(&c, 1);
        used += unit.toUtf8().size();
        if (used > maxBytes)
            break;
        cut += unit;
    }
    return cut;
}

// Without format characters and trimmed; 21 or more characters become the
// first 20 and "...", and a text over the byte cap is cut to fit with its
// "...".
QString shortened(const QString &text)
{
    const QString trimmed = withoutFormatCharacters(text).trimmed();
    const QString ellipsis = QStringLiteral("...");
    QString shown = trimmed;
    bool cut = false;
    if (graphemeCount(trimmed) >= 21) {
        shown = leftGraphemes(trimmed, 20);
        cut = true;
    }
    if (shown.toUtf8().size() + (cut ? ellipsis.size() : 0) > kBannerTextMaxBytes) {
        shown = cutToBannerBytes(shown, kBannerTextMaxBytes - ellipsis.size());
        cut = true;
    }
    return cut ? shown + ellipsis : shown;
}

NotifyRequest makeRequest(const QString &prefix, QString title, QString body)
{
    NotifyRequest request;
    request.identifier = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.title = std::move(title);
    request.body = std::move(body);
    return request;
}

QDBusMessage serverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(DesktopBanners::serviceName, DesktopBanners::objectPath,
                                          DesktopBanners::interfaceName, method);
}

// Runs then(watcher) once the call has answered, failed or timed out; the
// watcher belongs to no object, so the answer always comes.
void whenAnswered(const QDBusPendingCall &call, std::function<void(QDBusPendingCallWatcher *)> then)
{
    auto *watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [then = std::move(then)](QDBusPendingCallWatcher *w) {
                         then(w);
                         w->deleteLater();
                     });
}

} // namespace

QString bannerTitleText(const QString &title)
{
    const QString text = shortened(title);
    return text.isEmpty() ? QStringLiteral("视频任务") : text;
}

NotifyRequest compositeDoneRequest(const QString &title)
{
    return makeRequest(QStringLiteral("composite-"), QStringLiteral("成片合成完成"),
                       bannerTitleText(title) + QStringLiteral(" 已合成,可以下载了"));
}

NotifyRequest taskFailedRequest(const QString &title)
{
    return makeRequest(QStringLiteral("failed-"), QStringLiteral("任务失败 · 词元已退回"),
                       bannerTitleText(title) + QStringLiteral(" 生成失败,预扣词元已全额退回"));
}

NotifyRequest batchDoneRequest(const QString &batchName, std::optional<int> produced)
{
    const QString name = shortened(batchName);
    QString body = name.isEmpty() ? QStringLiteral("这一批") : QStringLiteral("「") + name + QStringLiteral("」");
    body += QStringLiteral("全部跑完了");
    if (produced && *produced >= 1)
        body += QStringLiteral(" · 成片 ") + QString::number(*produced) + QStringLiteral(" 条,可以下载了");
    return makeRequest(QStringLiteral("batch-"), QStringLiteral("批次完成"), body);
}

QString escapedBannerBody(const QString &body)
{
    QString out;
    out.reserve(body.size());
    for (const QChar c : body) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

DesktopBanners::DesktopBanners(BusSource bus, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_busSource(std::move(bus))
    , m_timeoutMs(timeoutMs)
{
}

DesktopBanners::DesktopBanners(QDBusConnection bus, int timeoutMs, QObject *parent)
    : DesktopBanners([bus]() { return bus; }, timeoutMs, parent)
{
}

QDBusConnection &DesktopBanners::bus()
{
    if (!m_bus)
        m_bus = m_busSource ? m_busSource() : QDBusConnection(QString());
    return *m_bus;
}

DesktopBanners::~DesktopBanners() = default;

DesktopBanners &DesktopBanners::shared()
{
    static DesktopBanners *banners = new DesktopBanners();
    return *banners;
}

void DesktopBanners::post(const NotifyRequest &request)
{
    if (bannersMuted())
        return;
    if (m_authorization == false)
        return;
    if (m_authorization == true && m_bodyMarkup.has_value()) {
        deliver(request);
        return;
    }
    m_waiting.append(request);
    if (!m_asking)
        askServer();
}

void DesktopBanners::askServer()
{
    m_asking = true;
    QPointer<DesktopBanners> self(this);
    whenAnswered(bus().asyncCall(serverCall(QStringLiteral("GetServerInformation")), m_timeoutMs),
                 [self](QDBusPendingCallWatcher *watcher) {
                     if (!self)
                         return;
                     self->m_authorization = !watcher->isError();
                     self->settleIfAnswered();
                 });
    whenAnswered(bus().asyncCall(serverCall(QStringLiteral("GetCapabilities")), m_timeoutMs),
                 [self](QDBusPendingCallWatcher *watcher) {
                     if (!self)
                         return;
                     const QDBusPendingReply<QStringList> reply = *watcher;
                     self->m_bodyMarkup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
                     self->settleIfAnswered();
                 });
}

void DesktopBanners::settleIfAnswered()
{
    if (!m_authorization.has_value() || !m_bodyMarkup.has_value())
        return;
    m_asking = false;
    const QList<NotifyRequest> waiting = std::exchange(m_waiting, {});
    if (!*m_authorization || bannersMuted())
        return;
    for (const NotifyRequest &request : waiting)
        deliver(request);
}

void DesktopBanners::deliver(const NotifyRequest &request)
{
    QDBusMessage call = serverCall(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    const QString body = m_bodyMarkup.value_or(false) ? escapedBannerBody(request.body) : request.body;
    call << appName << uint(0) << QString() << request.title << body << QStringList() << hints << int(-1);
    // Not waited for: a banner the server does not take is simply not shown.
    bus().asyncCall(call, m_timeoutMs);
}

QCoro::Task<bool> DesktopBanners::refreshBannerPermission()
{
    if (bannersMuted())
        co_return hasLaunchFlag(QStringLiteral("-uiTestNotifyBannerDenied"));
    const QDBusPendingCall call = bus().asyncCall(serverCall(QStringLiteral("GetServerInformation")), m_timeoutMs);
    auto failed = std::make_shared<bool>(true);
    // Named first: no closure is built inside the awaited expression.
    std::function<void(std::function<void()>)> start = [call, failed](std::function<void()> done) {
        whenAnswered(call, [failed, done = std::move(done)](QDBusPendingCallWatcher *watcher) {
            *failed = watcher->isError();
            done();
        });
    };
    co_await awaitCallback(std::move(start));
    co_return *failed;
}

QCoro::Task<bool> refreshBannerPermission()
{
    return DesktopBanners::shared().refreshBannerPermission();
}

DesktopBannerPoster::DesktopBannerPoster(DesktopBanners &banners)
    : m_banners(banners)
{
}

void DesktopBannerPoster::compositeDone(const QString &title)
{
    m_banners.post(compositeDoneRequest(title));
}

void DesktopBannerPoster::taskFailed(const QString &title)
{
    m_banners.post(taskFailedRequest(title));
}

void DesktopBannerPoster::batchDone(const QString &name, std::optional<int> produced)
{
    m_banners.post(batchDoneRequest(name, produced));
}

SystemSettingsOpener::SystemSettingsOpener(Launcher launcher, Finder finder, std::function<QString()> desktop)
    : m_launcher(std::move(launcher))
    , m_finder(std::move(finder))
    , m_desktop(std::move(desktop))
{
    if (!m_launcher)
        m_launcher = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
    if (!m_finder)
        m_finder = [](const QString &name) { return QStandardPaths::findExecutable(name); };
    if (!m_desktop)
        m_desktop = [] { return qEnvironmentVariable("XDG_CURRENT_DESKTOP"); };
}

std::optional<std::pair<QString, QStringList>> SystemSettingsOpener::command(const QString &currentDesktop,
                                                                             const Finder &finder)
{
    const QStringList entries = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QString name = entry.trimmed().toLower();
        QString program;
        QStringList arguments;
        if (name == QStringLiteral("gnome")) {
            program = QStringLiteral("gnome-control-center");
            arguments = {QStringLiteral("notifications")};
        } else if (name == QStringLiteral("kde")) {
            program = QStringLiteral("systemsettings");
            arguments = {QStringLiteral("kcm_notifications")};
        } else {
            continue;
        }
        const QString found = finder ? finder(program) : QString();
        if (!found.isEmpty())
            return std::make_pair(found, arguments);
    }
    return std::nullopt;
}

bool SystemSettingsOpener::open() const
{
    const auto found = command(m_desktop(), m_finder);
    if (!found)
        return false;
    return m_launcher(found->first, found->second);
}
