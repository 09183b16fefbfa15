/*
 * Checks an update feed on a timer or at the user's request, downloads a newer package, verifies
 * its signature and offers it for installing. start() validates the settings and arms the timer;
 * each check then runs as the coroutine runCheck(), which goes through fetch(), parseFeed(), the
 * download and the verification before it fills m_ready and calls announce(). m_checking keeps a
 * second check from running beside the first, and m_userWaiting records that the user is still
 * owed an answer. The updater can be destroyed while a check is suspended, so runCheck() tests its
 * lifetime guard after each wait before touching members.
 */
#include "shell/FeedUpdater.h"

#include "client/CancelToken.h"
#include "client/Json.h"
#include "client/OnWorker.h"
#include "client/PrivateTempDir.h"
#include "client/SecureURL.h"
#include "client/Spawn.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>

#include <sodium.h>

#include <algorithm>
#include <optional>

namespace {

// deleteLater() rather than delete, because the reply may still be in the middle of delivering a
// signal.
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// "1.10.0" gives {1, 10, 0}. Callers validate first: a group that is no number would silently
// count as 0.
QList<quint64> versionParts(const QString &version)
{
    QList<quint64> parts;
    for (const QString &part : version.split(u'.'))
        parts.append(part.toULongLong());
    return parts;
}

void logLine(const QString &line)
{
    qInfo().noquote() << line;
}

// One transfer's end, watched: the reply finishing (aborted included) or
// going with its network manager ends the wait, on a later turn of the event
// loop (never inside an abort, which a destructor may make); the deadline on
// the clock aborts the reply. The clock is touched only while the transfer
// runs: its timer is dropped when the reply finishes, when the token is
// cancelled and when it fires.
struct Transfer
{
    // Turns null by itself when the reply is destroyed, which is how fetch() tells a reply that is
    // gone from one that has finished.
    QPointer<QNetworkReply> reply;
    Clock *clock = nullptr;
    qint64 startedMs = 0;
    qint64 graceMs = 0;
    qint64 minBytesPerSecond = 0;
    // Raised by fetch() as bytes are read; each raise also moves the deadline when a minimum rate
    // is set.
    qint64 received = 0;
    std::optional<Clock::TimerId> timer;
    bool timedOut = false;
    QList<QMetaObject::Connection> connections;

    qint64 deadlineMs() const
    {
        // With a grace of 300000 ms and 32768 bytes per second, 3276800 bytes earn 100000 ms, so
        // the deadline is 400000 ms after the start. A rate of 0 leaves the deadline fixed.
        const qint64 earned = minBytesPerSecond > 0 ? received * 1000 / minBytesPerSecond : 0;
        return startedMs + graceMs + earned;
    }

    void stopTimer()
    {
        // The id is cleared as it is taken, so a second call does nothing.
        if (timer)
            clock->cancel(*std::exchange(timer, std::nullopt));
    }

    // Armed for the deadline the bytes received so far give; reached, the
    // reply is aborted and ends as a time-out.
    static void arm(const std::shared_ptr<Transfer> &t)
    {
        // A deadline already passed still goes through the timer, 1 ms later, rather than with a
        // zero or negative wait.
        const qint64 wait = std::max<qint64>(t->deadlineMs() - t->clock->elapsedMs(), 1);
        t->timer = t->clock->schedule(wait, [t]() {
            // This timer has fired, so stopTimer() must not cancel its id any more.
            t->timer.reset();
            if (!t->reply || t->reply->isFinished())
                return;
            // Bytes received since the timer was set have moved the deadline: wait for what is
            // left of it instead of aborting.
            if (t->clock->elapsedMs() < t->deadlineMs())
                return arm(t);
            // Set before abort(), which emits finished at once.
            t->timedOut = true;
            t->reply->abort();
        });
    }

    // Calls done once, on a later turn, when the reply ends or goes.
    static void watch(const std::shared_ptr<Transfer> &t, const std::function<void()> &done)
    {
        // Cuts both connections, so a reply that finishes and is destroyed afterwards does not
        // call done twice.
        const auto later = [t, done]() {
            t->stopTimer();
            for (const auto &connection : std::as_const(t->connections))
                QObject::disconnect(connection);
            // Queued on the application object, not the reply, which may be gone before the next
            // turn.
            QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
        };
        QNetworkReply *reply = t->reply;
        // A reply that has already ended sends no further finished signal, and the wait would
        // never end.
        if (!reply || reply->isFinished())
            return later();
        t->connections << QObject::connect(reply, &QNetworkReply::finished, reply, later);
        // No context: the reply is the one going.
        t->connections << QObject::connect(reply, &QObject::destroyed, later);
        arm(t);
    }
};

} // namespace

FeedUpdater::FeedUpdater(Config config, QObject *parent)
    : Updater(parent)
    , m_config(std::move(config))
{
    Clock::required(m_config.clock, "FeedUpdater");
    // Both defaults are filled in here so that installNow() can call the functions without testing
    // them.
    if (!m_config.openFile)
        m_config.openFile = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_config.quit)
        m_config.quit = [] { QCoreApplication::quit(); };
}

FeedUpdater::~FeedUpdater()
{
    // Comes first, while the clock and the network manager are still there: cancelling the token
    // stops a running transfer's timer and aborts its reply. A manager made by network() is a
    // child and goes only later, in the base destructor.
    m_lifetime.end();
    if (m_timer)
        m_config.clock->cancel(m_timer);
}

QNetworkAccessManager *FeedUpdater::network()
{
    // A manager from the configuration stays its owner's; one made here is a child of the updater.
    if (m_config.network)
        return m_config.network;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

std::optional<UpdateItem> FeedUpdater::readyItem() const
{
    if (!m_ready)
        return std::nullopt;
    return UpdateItem{m_ready->version, m_ready->path};
}

bool FeedUpdater::isValidVersion(const QString &version)
{
    // Anchored at the true end: "$" would also pass a trailing line feed.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}(\\.[0-9]{1,9}){0,3}")));
    return pattern.match(version).hasMatch();
}

bool FeedUpdater::isNewerVersion(const QString &candidate, const QString &current)
{
    if (!isValidVersion(candidate) || !isValidVersion(current))
        return false;
    QList<quint64> a = versionParts(candidate);
    QList<quint64> b = versionParts(current);
    // The shorter version is filled up with zeros, so "1.2" equals "1.2.0" and is not newer. The
    // lists then compare group by group: {1, 10, 0} is above {1, 9, 2}.
    while (a.size() < b.size())
        a.append(0);
    while (b.size() < a.size())
        b.append(0);
    return a > b;
}

bool FeedUpdater::isAllowedURL(const QUrl &url)
{
    return isHttpsOrLoopbackURL(url);
}

QByteArray FeedUpdater::manifest(const QString &version, qint64 size, const QByteArray &sha256)
{
    // The signature is over these exact bytes: a change to the order, the separators or the hex
    // case makes existing signatures fail.
    return version.toUtf8() + '\n' + QByteArray::number(size) + '\n' + sha256.toHex() + '\n';
}

bool FeedUpdater::verifyPackage(const QString &path, const QString &version, const QByteArray &signature,
                                const QByteArray &publicKey)
{
    // libsodium takes both arrays without a length and reads 64 and 32 bytes, so a shorter one
    // would be read past its end.
    if (!isValidVersion(version) || signature.size() != crypto_sign_BYTES
        || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    // Needed here as well, since this static method can run without start(). A repeated call
    // returns 1, which is no failure.
    if (sodium_init() < 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The bytes hashed are the bytes counted: both come from this one read.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    // Read in pieces of 1 MiB, so memory use does not grow with the package.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        size += n;
        // Tested during the read, so an oversized file is given up without being hashed to its
        // end.
        if (size > maxPackageBytes)
            return false;
        hash.addData(QByteArrayView(chunk.constData(), n));
    }
    if (size <= 0)
        return false;
    const QByteArray signedText = manifest(version, size, hash.result());
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(signedText.constData()),
                                       quint64(signedText.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

// Takes its arguments by value and is static: the worker has its own copies and does not depend on
// the updater staying alive.
QCoro::Task<bool> FeedUpdater::verifyPackageInBackground(QString path, QString version, QByteArray signature,
                                                         QByteArray publicKey)
{
    // A package can be large: it is hashed on a worker thread, and the answer
    // comes back to this thread.
    auto verify = [path, version, signature, publicKey] { return verifyPackage(path, version, signature, publicKey); };
    const bool verified = co_await runOnWorker(std::move(verify));
    co_return verified;
}

std::optional<FeedUpdater::FeedEntry> FeedUpdater::parseFeed(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A missing or mistyped field throws, and the whole entry is refused rather than used in part.
    try {
        const QJsonObject o = document.object();
        FeedEntry entry;
        entry.version = Json::requireString(o, u"version");
        entry.url = QUrl(Json::requireString(o, u"url"), QUrl::StrictMode);
        // When absent, fetch() can only hold the package to the general maximum.
        entry.size = Json::optionalInt(o, u"size");
        const auto signature = QByteArray::fromBase64Encoding(Json::requireString(o, u"signature").toLatin1(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
        // The ending is tested on the path alone, so "x.deb?a=1" passes. A size, when given, must
        // lie between 1 and maxPackageBytes.
        if (!isValidVersion(entry.version) || !isAllowedURL(entry.url)
            || !entry.url.path().endsWith(QLatin1String(".deb")) || !signature
            || signature.decoded.size() != crypto_sign_BYTES || (entry.size && (*entry.size <= 0 || *entry.size > maxPackageBytes)))
            return std::nullopt;
        entry.signature = signature.decoded;
        return entry;
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<QString> FeedUpdater::start()
{
    if (m_running)
        return std::nullopt;
    // An override takes the place of the configured address even when it is blank, and start()
    // then fails. The delegate has to be set before this call to have a say.
    const std::optional<QString> override = m_delegate.feedURLOverride ? m_delegate.feedURLOverride() : std::nullopt;
    const QString feedText = override ? *override : m_config.feedURL;
    if (feedText.trimmed().isEmpty())
        return QStringLiteral("未配置更新源地址");
    const QUrl feed(feedText, QUrl::StrictMode);
    // Only the form is tested here; fetch() decides whether scheme and host are allowed.
    if (!feed.isValid() || feed.scheme().isEmpty())
        return QStringLiteral("更新源地址无效");
    if (sodium_init() < 0)
        return QStringLiteral("签名校验组件初始化失败");
    const auto key = QByteArray::fromBase64Encoding(m_config.publicKey, QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return QStringLiteral("更新签名公钥无效");
    // The state is set only after the checks above have passed, so a failed start() leaves nothing
    // behind and can be repeated.
    m_feed = feed;
    m_publicKey = key.decoded;
    m_running = true;
    scheduleCheck(m_config.firstCheckDelayMs);
    return std::nullopt;
}

std::optional<QString> FeedUpdater::missingBuildSetting() const
{
    // Finds only a blank key; one that is present but malformed is reported by start().
    if (m_config.publicKey.trimmed().isEmpty())
        return QStringLiteral("TESSARAN_UPDATE_PUBLIC_KEY");
    return std::nullopt;
}

void FeedUpdater::scheduleCheck(qint64 delayMs)
{
    // Keeps to one pending timer: a new schedule replaces the old one.
    if (m_timer)
        m_config.clock->cancel(m_timer);
    const auto alive = m_lifetime.guard();
    m_timer = m_config.clock->schedule(delayMs, [this, alive]() {
        if (!alive)
            return;
        // Cleared first, or scheduleCheck() below would cancel an id that has already fired.
        m_timer = 0;
        startCheck(false);
        // Set again without waiting for the check to end. If that check is still running at the
        // next turn, the new one returns at once.
        scheduleCheck(m_config.checkIntervalMs);
    });
}

void FeedUpdater::checkForUpdates()
{
    // Before start() there is neither a feed address nor a key to check with.
    if (!m_running)
        return;
    startCheck(true);
}

void FeedUpdater::startCheck(bool userInitiated)
{
    spawn(runCheck(userInitiated), "FeedUpdater.check");
}

QCoro::Task<void> FeedUpdater::runCheck(bool userInitiated)
{
    // Set before the test below, so that a request made during a background check is answered by
    // that check.
    if (userInitiated)
        m_userWaiting = true;
    if (m_checking)
        co_return; // the running check answers the user as well
    m_checking = true;
    const auto alive = m_lifetime.guard();
    const CancelToken cancel = m_lifetime.token();

    CheckOutcome outcome = CheckOutcome::Failed;
    QString version;
    bool toldDownloading = false;

    // No minimum rate: the feed has a fixed 300000 ms, however much arrives.
    const Deadline feedDeadline{feedDeadlineMs, 0};
    const QByteArray feedBytes =
        co_await fetch(network(), m_config.clock, feedDeadline, m_feed, maxFeedBytes, QString(), std::nullopt, cancel);
    if (!alive)
        co_return;
    // A failed fetch gives a null array, which is no JSON either, so both failures end in the same
    // branch.
    const std::optional<FeedEntry> entry = parseFeed(feedBytes);
    if (!entry) {
        logLine(QString::fromUtf8("[AppUpdater] 读取更新源失败"));
    } else if (!isNewerVersion(entry->version, m_config.currentVersion)) {
        outcome = CheckOutcome::UpToDate;
    } else if (m_ready && m_ready->version == entry->version) {
        // Already downloaded and verified: no second download, but the package is announced again
        // below.
        version = entry->version;
        outcome = CheckOutcome::Ready;
    } else if (m_autoDownload || m_userWaiting) {
        version = entry->version;
        if (m_userWaiting) {
            // The Downloading answer settles this request. If the user asks again during the
            // download, the flag is set anew and that request gets the final outcome.
            m_userWaiting = false;
            toldDownloading = true;
            Q_EMIT userCheckFinished(CheckOutcome::Downloading, version);
        }
        const std::optional<QString> folder = ensurePrivateFolder(m_config.downloadFolder);
        if (!folder) {
            logLine(QString::fromUtf8("[AppUpdater] 无法准备私有下载文件夹:") + m_config.downloadFolder);
        } else {
            // One package at a time: older downloads go.
            QDir dir(*folder);
            for (const QString &name : dir.entryList({QString::fromUtf8("*.deb")}, QDir::Files))
                dir.remove(name);
            const QString path = dir.filePath(QString::fromUtf8("TessaranDesktop-") + version + QString::fromUtf8(".deb"));
            const Deadline packageDeadline{packageGraceMs, minPackageBytesPerSecond};
            const QByteArray saved = co_await fetch(network(), m_config.clock, packageDeadline, entry->url,
                                                    maxPackageBytes, path, entry->size, cancel);
            if (!alive)
                co_return;
            bool verified = false;
            // Tests isNull(), not isEmpty(): a successful download to a file answers with an empty
            // array.
            if (!saved.isNull())
                verified = co_await verifyPackageInBackground(path, version, entry->signature, m_publicKey);
            if (!alive)
                co_return;
            // Nothing to remove in this case: fetch() puts a file at path only when the download
            // is complete.
            if (saved.isNull()) {
                logLine(QString::fromUtf8("[AppUpdater] 下载更新包失败:") + version);
            } else if (!verified) {
                QFile::remove(path);
                logLine(QString::fromUtf8("[AppUpdater] 更新包签名校验失败,已删除:") + version);
            } else {
                // The only place that fills m_ready, reached after verification. The signature is
                // kept for the second check in installNow().
                m_ready = Ready{version, path, entry->signature};
                outcome = CheckOutcome::Ready;
            }
        }
    } else {
        // A newer version exists, but downloads are not automatic and nobody asked. The outcome
        // stays Failed, yet no signal goes out, as both conditions at the end are false.
        version = entry->version;
    }
    // Cleared before the callbacks below, so that a check requested from one of them can start.
    m_checking = false;

    if (outcome == CheckOutcome::Ready)
        announce();
    // A user still waiting hears any outcome. One already told Downloading hears again only of a
    // failure; success reaches them through announce().
    if (m_userWaiting || (toldDownloading && outcome == CheckOutcome::Failed)) {
        m_userWaiting = false;
        Q_EMIT userCheckFinished(outcome, version);
    }
}

// Static, with everything passed by value: after the updater has gone it can still resume and
// clean up without touching a member.
QCoro::Task<QByteArray> FeedUpdater::fetch(QNetworkAccessManager *network, Clock *clock, Deadline deadline, QUrl url,
                                           qint64 maxBytes, QString savePath, std::optional<qint64> exactSize,
                                           CancelToken cancel)
{
    if (cancel.isCancelled() || !isAllowedURL(url))
        co_return QByteArray();
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    // With this policy a redirect waits until redirectAllowed is emitted, which the handler below
    // does only for an allowed address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);

    // QSaveFile writes to a temporary file and puts it in place on commit(). Each return before
    // that drops the partial download.
    std::unique_ptr<QSaveFile> file;
    if (!savePath.isEmpty()) {
        file = std::make_unique<QSaveFile>(savePath);
        if (!file->open(QIODevice::WriteOnly))
            co_return QByteArray();
    }

    auto transfer = std::make_shared<Transfer>();
    transfer->clock = clock;
    transfer->startedMs = clock->elapsedMs();
    transfer->graceMs = deadline.graceMs;
    transfer->minBytesPerSecond = deadline.minBytesPerSecond;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network->get(request));
    transfer->reply = reply.get();
    QNetworkReply *raw = reply.get();
    // The updater going away aborts the transfer: the reply finishes (failed)
    // instead of dying with the network manager it may own. Its deadline goes
    // at once, while the clock is sure to be there.
    const CancelToken::CallbackId abortId = cancel.onCancel([transfer]() {
        transfer->stopTimer();
        if (transfer->reply && !transfer->reply->isFinished())
            transfer->reply->abort();
    });
    // Each hop meets the same rule as the first address: a redirect from https to plain http on
    // another host aborts the transfer.
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw](const QUrl &target) {
        if (isAllowedURL(target))
            Q_EMIT raw->redirectAllowed();
        else
            raw->abort();
    });

    QByteArray buffer;
    bool failed = false;
    // Runs only while the reply is there: from its own signal, and after the
    // wait when it has not gone.
    auto drain = [&]() {
        // After a failure the last drain() further down must not add anything.
        if (failed)
            return;
        const QByteArray chunk = raw->readAll();
        transfer->received += chunk.size();
        const qint64 received = transfer->received;
        // Ends the transfer as soon as too much has come: with an exact size of 1000, byte 1001 is
        // enough. The chunk that went over is not stored.
        if (received > maxBytes || (exactSize && received > *exactSize)) {
            failed = true;
            raw->abort();
            return;
        }
        if (file) {
            // A short write, on a full disk for instance, fails the whole download.
            if (file->write(chunk) != chunk.size()) {
                failed = true;
                raw->abort();
            }
        } else {
            buffer += chunk;
        }
    };
    const auto connection = QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    const std::function<void(std::function<void()>)> ended = [transfer](std::function<void()> done) {
        Transfer::watch(transfer, done);
    };
    co_await awaitCallback(ended);
    // The transfer is over, so a later cancel has nothing left to abort.
    cancel.removeOnCancel(abortId);
    // release() drops the pointer without running ReplyDeleter, which would call into an object
    // already destroyed.
    if (!transfer->reply) {
        // Gone with its network manager: nothing of it is left to read.
        (void)reply.release();
        co_return QByteArray();
    }
    // drain refers to locals of this coroutine, while the reply lives on until its deferred
    // deletion.
    QObject::disconnect(connection);
    // Takes what arrived after the last readyRead.
    drain();
    // The query and any user info are left out of the log.
    if (transfer->timedOut)
        logLine(QStringLiteral("[AppUpdater] 传输超时:") + url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only a plain 200 counts: 204 or 206 is a failure even without a network error.
    if (failed || transfer->timedOut || raw->error() != QNetworkReply::NoError || !status.isValid()
        || status.toInt() != 200)
        co_return QByteArray();
    const qint64 received = transfer->received;
    // drain() has already caught a surplus; this catches a transfer that ended short.
    if (exactSize && received != *exactSize)
        co_return QByteArray();
    if (file) {
        if (!file->commit())
            co_return QByteArray();
        co_return QByteArray("", 0);
    }
    // An empty body is still a success, so it must not look like the null array that means
    // failure.
    if (buffer.isNull())
        buffer = QByteArray("", 0);
    co_return buffer;
}

void FeedUpdater::announce()
{
    if (!m_ready || !m_delegate.willInstallUpdateOnQuit)
        return;
    const QString version = m_ready->version;
    const auto alive = m_lifetime.guard();
    // The callback may be kept and called much later, so it carries the guard and the version
    // rather than relying on m_ready staying the same.
    m_delegate.willInstallUpdateOnQuit(UpdateItem{version, m_ready->path}, [this, alive, version]() {
        if (alive)
            installNow(version);
    });
}

void FeedUpdater::installNow(const QString &version)
{
    // A callback from an earlier announcement does nothing once another version has taken its
    // place.
    if (!m_ready || m_ready->version != version || !isNewerVersion(version, m_config.currentVersion))
        return;
    // The file may have changed since it was checked: check it again right
    // before it is handed over.
    if (!verifyPackage(m_ready->path, version, m_ready->signature, m_publicKey)) {
        logLine(QStringLiteral("[AppUpdater] 更新包签名校验失败,已删除:") + version);
        QFile::remove(m_ready->path);
        // With m_ready empty, the next check no longer takes the version as ready and can download
        // it again.
        m_ready.reset();
        return;
    }
    // On failure m_ready stays, so installing can be tried again without a download.
    if (!m_config.openFile(QUrl::fromLocalFile(m_ready->path))) {
        logLine(QStringLiteral("[AppUpdater] 无法打开系统的软件包安装器"));
        return;
    }
    // Reached only once the desktop has accepted the file.
    m_config.quit();
}
