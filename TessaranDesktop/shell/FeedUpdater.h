#pragma once

#include "client/Clock.h"
#include "client/Lifetime.h"
#include "shell/Updater.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

// The update feed reader. The feed is a JSON object fetched over HTTPS:
//
//   {"version": "1.2.0",                      dotted decimal, compared with ours
//    "url": "https://.../x.deb",               the Debian package
//    "size": 12345678,                         optional: exact byte count
//    "signature": "<base64>"}                  Ed25519 signature of the manifest
//
// The signature covers the package's manifest, the UTF-8 text
//
//   "<version>\n<byte count>\n<SHA-256 of the package, lower-case hex>\n"
//
// so it binds the version to the package: a correctly signed older package
// cannot be offered under a newer version. Only a version newer than the
// running one is ever downloaded. It is downloaded into a private folder and
// announced only after its manifest signature verifies against the build's
// public key; installing hands that verified package (verified again) to the
// desktop's package installer and quits. Nothing unverified is ever opened.
class FeedUpdater final : public Updater
{
    Q_OBJECT

public:
    struct Config
    {
        QString feedURL;          // the build's feed address
        QByteArray publicKey;     // base64 of the 32-byte Ed25519 public key
        QString currentVersion;   // this build's version
        QString downloadFolder;   // private folder for downloaded packages
        Clock *clock = nullptr;   // required: the program's clock
        QNetworkAccessManager *network = nullptr; // created on first use when null
        qint64 firstCheckDelayMs = 10000;
        qint64 checkIntervalMs = 24LL * 3600 * 1000;
        // Hands a file to the desktop (QDesktopServices::openUrl by default).
        std::function<bool(const QUrl &)> openFile;
        // Ends the program after installing (QCoreApplication::quit by default).
        std::function<void()> quit;
    };

    static constexpr qint64 maxFeedBytes = 64 * 1024;
    static constexpr qint64 maxPackageBytes = 1024LL * 1024 * 1024;
    // Ends a transfer when nothing arrives for that long.
    static constexpr int transferTimeoutMs = 60000;
    // A host that drips a byte now and then never meets the timeout above:
    // every transfer also has a deadline on the clock, counted from when it
    // is asked for, and reaching it fails the check as the timeout does.
    // The feed (a small JSON answer) has deadlineFactor times the transfer
    // timeout, as the API's JSON requests have. A package has as long to
    // begin, then goes on only while it keeps an average of at least
    // minPackageBytesPerSecond: it ends packageGraceMs plus a second per
    // minPackageBytesPerSecond received after it was asked for.
    static constexpr int deadlineFactor = 5;
    static constexpr qint64 feedDeadlineMs = qint64(deadlineFactor) * transferTimeoutMs;
    static constexpr qint64 packageGraceMs = qint64(deadlineFactor) * transferTimeoutMs;
    static constexpr qint64 minPackageBytesPerSecond = 32 * 1024;

    explicit FeedUpdater(Config config, QObject *parent = nullptr);
    ~FeedUpdater() override;
    Q_DISABLE_COPY_MOVE(FeedUpdater)

    void setDelegate(Delegate delegate) override { m_delegate = std::move(delegate); }
    bool automaticallyChecksForUpdates() const override { return true; }
    bool automaticallyDownloadsUpdates() const override { return m_autoDownload; }
    void setAutomaticallyDownloadsUpdates(bool on) override { m_autoDownload = on; }
    std::optional<QString> missingBuildSetting() const override;
    std::optional<QString> start() override;
    void checkForUpdates() override;

    bool isRunning() const { return m_running; }
    bool isChecking() const { return m_checking; }
    std::optional<UpdateItem> readyItem() const;

    // "1.10.0" > "1.9.2"; versions are one to four dot-separated groups of
    // ASCII digits (nothing else, not even a trailing line feed). False when
    // either is not such a version.
    static bool isNewerVersion(const QString &candidate, const QString &current);
    static bool isValidVersion(const QString &version);
    // https, or http on a loopback host.
    static bool isAllowedURL(const QUrl &url);
    // The signed text of a package: version, byte count and SHA-256 (raw
    // bytes, written as lower-case hex), each followed by a line feed.
    static QByteArray manifest(const QString &version, qint64 size, const QByteArray &sha256);
    // Ed25519 check of the manifest of the file at path as the given version;
    // false on any failure.
    static bool verifyPackage(const QString &path, const QString &version, const QByteArray &signature,
                              const QByteArray &publicKey);
    // verifyPackage on a worker thread.
    static QCoro::Task<bool> verifyPackageInBackground(QString path, QString version, QByteArray signature,
                                                       QByteArray publicKey);

private:
    struct FeedEntry
    {
        QString version;
        QUrl url;
        std::optional<qint64> size;
        QByteArray signature; // 64 raw bytes
    };
    struct Ready
    {
        QString version;
        QString path;
        QByteArray signature;
    };

    QNetworkAccessManager *network();
    void scheduleCheck(qint64 delayMs);
    void startCheck(bool userInitiated);
    QCoro::Task<void> runCheck(bool userInitiated);
    // The deadline of a transfer (see deadlineFactor): graceMs after it was
    // asked for, plus a second per minBytesPerSecond received when that is
    // not 0.
    struct Deadline
    {
        qint64 graceMs = 0;
        qint64 minBytesPerSecond = 0;
    };
    // A null array means failure; a download to a file answers an empty,
    // non-null array. Cancelling the token, or reaching the deadline on the
    // clock, aborts the transfer; the caller resumes on a later turn, also
    // when the reply goes with its network manager.
    static QCoro::Task<QByteArray> fetch(QNetworkAccessManager *network, Clock *clock, Deadline deadline, QUrl url,
                                         qint64 maxBytes, QString savePath, std::optional<qint64> exactSize,
                                         CancelToken cancel);
    static std::optional<FeedEntry> parseFeed(const QByteArray &bytes);
    void announce();
    void installNow(const QString &version);

    Lifetime m_lifetime;
    Config m_config;
    Delegate m_delegate;
    QByteArray m_publicKey; // 32 raw bytes once started
    QUrl m_feed;
    bool m_running = false;
    bool m_autoDownload = false;
    bool m_checking = false;
    bool m_userWaiting = false;
    Clock::TimerId m_timer = 0;
    std::optional<Ready> m_ready;
    QPointer<QNetworkAccessManager> m_network;
};
