/*
 * Runs FeedUpdater against a local TestServer and a FakeClock, from reading the JSON feed to
 * handing a verified package over. A test builds a Feed, calls start, queues the server's
 * responses, runs a check and then compares the outcomes, announcements, opened files and quits
 * the Feed has recorded. Responses have to be queued before the check that asks for them, and
 * time-driven checks move only when the test advances the clock. KeyPair makes the signatures,
 * right and wrong, and the public key the updater is configured with. The last tests look at the
 * download folder on disk and at the version order by itself.
 */
#include "ShellTestSupport.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"
#include "shell/FeedUpdater.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh libsodium signing pair for each instance, so a second KeyPair gives signatures that are
// well formed but do not verify under the first one's public key.
struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;

    KeyPair()
    {
        // sodium_init returns 1 when the library is already initialised, so only a negative result
        // is a failure and any number of pairs can be made in one process.
        if (sodium_init() < 0)
            qFatal("libsodium");
        // crypto_sign_keypair writes straight into these buffers, so both must have their full
        // size before the call.
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }

    QByteArray sign(const QByteArray &bytes) const
    {
        // A detached signature has a fixed length, so the buffer is sized beforehand and the
        // length output is passed as null.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(bytes.constData()), quint64(bytes.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature;
    }
    // What a release signs: "<version>\n<byte count>\n<SHA-256 hex>\n".
    QByteArray signPackage(const QString &version, const QByteArray &bytes) const
    {
        // For version 1.2.0 and the 4120-byte package below, the signed text is "1.2.0\n4120\n",
        // then 64 hex digits and a line feed. A change to the version, the size or the bytes
        // therefore breaks the signature.
        return sign(version.toUtf8() + '\n' + QByteArray::number(bytes.size()) + '\n'
                    + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n');
    }
};

const QString newVersion = QStringLiteral("1.2.0");

// The opening 24 bytes of a Debian package (the archive magic and the first member's name), then
// 4096 bytes of filler: 4120 in all, which the size tests count on.
const QByteArray package = QByteArray("!<arch>\ndebian-binary   ") + QByteArray(4096, 'p');

// An updater wired to a server, clock, folder and keys of its own. The updater is declared last
// and so destroyed first, while the clock and network it points to still exist. The callbacks hold
// this, so a Feed must stay where it was built.
struct Feed
{
    TestServer server;
    QNetworkAccessManager network;
    QTemporaryDir dir;
    FakeClock clock;
    KeyPair keys;
    QList<QUrl> opened;
    // Counts the calls of the quit callback, so the test program keeps running where the
    // application would end.
    int quits = 0;
    QList<UpdateItem> announced;
    // Filled together with announced: entry i of both lists comes from the same delegate call.
    // Calling an entry performs the install the user would ask for.
    QList<std::function<void()>> installs;
    std::unique_ptr<FeedUpdater> updater;

    // ownNetwork: the updater makes its own network manager.
    explicit Feed(std::optional<QString> feedOverride = std::nullopt, QString feedURL = {}, QString downloadFolder = {},
                  bool ownNetwork = false)
    {
        FeedUpdater::Config config;
        // Null, not empty, selects the default, so a test can pass QString() to keep the server's
        // address and still choose another download folder.
        config.feedURL = feedURL.isNull() ? server.url(QStringLiteral("/feed.json")).toString() : feedURL;
        config.publicKey = keys.publicKey.toBase64();
        config.currentVersion = QStringLiteral("1.0.0");
        config.downloadFolder = downloadFolder.isNull() ? dir.filePath(QStringLiteral("updates")) : downloadFolder;
        config.clock = &clock;
        config.network = ownNetwork ? nullptr : &network;
        // Records the address and reports success, so no installer is opened on the machine
        // running the tests.
        config.openFile = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        config.quit = [this] { ++quits; };
        updater = std::make_unique<FeedUpdater>(std::move(config));
        Updater::Delegate delegate;
        // Without a value the configured address stays in force; with one, the updater reads that
        // address instead.
        delegate.feedURLOverride = [feedOverride] { return feedOverride; };
        // The install callback is kept, not called, so a test can look at or alter the downloaded
        // file before it installs.
        delegate.willInstallUpdateOnQuit = [this](const UpdateItem &item, std::function<void()> installNow) {
            announced.append(item);
            installs.append(std::move(installNow));
            return true;
        };
        updater->setDelegate(std::move(delegate));
    }
    // Lets a running check finish while the server, network and clock are still there. Tests may
    // already have reset the updater, hence the null test. The wait is bounded, and its result is
    // dropped because a destructor has no way to fail the test.
    ~Feed()
    {
        (void)QTest::qWaitFor([this] { return !updater || !updater->isChecking(); }, tessaranTryTimeoutMs);
    }

    // Queues one answer for the feed; a second check needs a second call. Without a size the field
    // is left out of the JSON altogether, which leaves the signed manifest as the only statement
    // of the length.
    void serveFeed(const QString &version, const QByteArray &signature, std::optional<qint64> size = std::nullopt,
                   const QString &path = QStringLiteral("/pkg/tessaran_1.2.0_amd64.deb"))
    {
        QJsonObject feed{{QStringLiteral("version"), version},
                         {QStringLiteral("url"), server.url(path).toString()},
                         {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}};
        if (size)
            feed.insert(QStringLiteral("size"), double(*size));
        server.enqueue(QStringLiteral("/feed.json"),
                       TestServer::Response::make(200, QJsonDocument(feed).toJson(), "application/json"));
    }
    void servePackage(const QByteArray &bytes, const QString &path = QStringLiteral("/pkg/tessaran_1.2.0_amd64.deb"))
    {
        server.enqueue(path, TestServer::Response::make(200, bytes, "application/vnd.debian.binary-package"));
    }
    // Counts requests for the default package path only, the same one serveFeed and servePackage
    // use when no path is given.
    int packageRequests() const { return int(server.requestsTo(QStringLiteral("/pkg/tessaran_1.2.0_amd64.deb")).size()); }
    QStringList downloadedFiles() const
    {
        // Hidden files are listed too, so a partial download under a dotted name would also show
        // up. A folder that does not exist gives an empty list. Only the default folder is looked
        // at, not one passed to the constructor.
        return QDir(dir.filePath(QStringLiteral("updates"))).entryList(QDir::Files | QDir::Hidden);
    }
    // A check the user asked for, to its end.
    QList<Updater::CheckOutcome> userCheck()
    {
        // The spy must be there before the check starts, or an outcome reported early would be
        // missed.
        QSignalSpy finished(updater.get(), &Updater::userCheckFinished);
        updater->checkForUpdates();
        (void)QTest::qWaitFor([this] { return !updater->isChecking(); }, 60000);
        // Pending work runs once more after the check has ended, so an outcome that arrives late
        // is still in the list.
        Settle::drain();
        QList<Updater::CheckOutcome> outcomes;
        for (const auto &args : finished)
            outcomes.append(args.at(0).value<Updater::CheckOutcome>());
        return outcomes;
    }
};

} // namespace

// The class has no fields, so tests share nothing through it. Qt Test calls a slot once for each
// row of the slot with the same name and "_data", and each call builds what it needs anew.
class FeedUpdaterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verifiedPackageIsAnnouncedAndInstalled();
    void badSignatureIsNeverAnnounced_data();
    void badSignatureIsNeverAnnounced();
    void sameVersionIsUpToDate_data();
    void sameVersionIsUpToDate();
    void unreadableFeedFails_data();
    void unreadableFeedFails();
    void changedPackageIsNotHandedOver();
    void readyVersionIsAnnouncedAgainWithoutDownload();
    void backgroundChecksRunOnTheirSchedule();
    void startFailures_data();
    void startFailures();
    void scriptedDeadFeedOffersNothing();
    void olderPackageUnderANewerVersionIsRefused_data();
    void olderPackageUnderANewerVersionIsRefused();
    void destroyedWhileThePackageIsChecked();
    void drippingTransferEndsAtItsDeadline_data();
    void drippingTransferEndsAtItsDeadline();
    void destroyedWhileAFetchIsOpen_data();
    void destroyedWhileAFetchIsOpen();
    void freshHomeGetsItsDownloadFolder();
    void unusableDownloadFolderIsLogged_data();
    void unusableDownloadFolderIsLogged();
    void versionOrder_data();
    void versionOrder();
};

// The whole way through with nothing wrong: feed, download, verification, announcement, then the
// install, which opens the package and quits.
void FeedUpdaterTest::verifiedPackageIsAnnouncedAndInstalled()
{
    Feed f;
    // start returns an optional error text, so the negation means that it started.
    QVERIFY(!f.updater->start());
    f.serveFeed(QStringLiteral("1.2.0"), f.keys.signPackage(newVersion, package), package.size());
    f.servePackage(package);
    // Downloading is the only outcome the user's check reports here; that the package is ready
    // comes through the delegate instead.
    QCOMPARE(f.userCheck(), QList<Updater::CheckOutcome>{Updater::CheckOutcome::Downloading});
    QCOMPARE(f.announced.size(), 1);
    QCOMPARE(f.announced.first().displayVersion, QStringLiteral("1.2.0"));
    QFile file(f.announced.first().packagePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), package);
    QVERIFY(f.announced.first().packagePath.startsWith(f.dir.filePath(QStringLiteral("updates"))));
    // The download folder is private.
    QCOMPARE(QFile::permissions(f.dir.filePath(QStringLiteral("updates"))) & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());

    // Announcing alone must not quit or open anything; both happen only once the stored callback
    // is called.
    QCOMPARE(f.quits, 0);
    f.installs.first()();
    QCOMPARE(f.opened, QList<QUrl>{QUrl::fromLocalFile(f.announced.first().packagePath)});
    QCOMPARE(f.quits, 1);
}

// The numbers pick the branch of the test below that spoils the signature or the package.
void FeedUpdaterTest::badSignatureIsNeverAnnounced_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("signature of other bytes") << 0;
    QTest::newRow("signature by another key") << 1;
    QTest::newRow("package changed in transit") << 2;
    QTest::newRow("package bytes signed, not the manifest") << 3;
    QTest::newRow("manifest with another size") << 4;
}

// Whatever is wrong with the signature, the package is fetched once, refused and removed from the
// folder, and no ready item is left for a later check to offer.
void FeedUpdaterTest::badSignatureIsNeverAnnounced()
{
    QFETCH(int, kind);
    Feed f;
    QVERIFY(!f.updater->start());
    QByteArray signature;
    QByteArray served = package;
    if (kind == 0) {
        signature = f.keys.sign(QByteArray("something else"));
    } else if (kind == 1) {
        // The manifest is right in every field; only the key is not the one the updater was
        // configured with.
        signature = KeyPair().signPackage(newVersion, package);
    } else if (kind == 2) {
        signature = f.keys.signPackage(newVersion, package);
        // Byte 100 lies in the filler and the length stays 4120, so only the hash can give the
        // change away. served is a copy, so the shared package keeps its bytes.
        served[100] = 'X';
    } else if (kind == 3) {
        // The right key over the right bytes, but nothing in this signature binds them to a
        // version.
        signature = f.keys.sign(package);
    } else {
        // Version and hash are right, but the signed size is 4121 for a package of 4120 bytes.
        signature = f.keys.sign(newVersion.toUtf8() + '\n' + QByteArray::number(package.size() + 1) + '\n'
                                + QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + '\n');
    }
    // The feed names no size here, so a mismatch with the feed's own size field cannot be what
    // refuses the package.
    f.serveFeed(QStringLiteral("1.2.0"), signature);
    f.servePackage(served);
    QCOMPARE(f.userCheck(), (QList<Updater::CheckOutcome>{Updater::CheckOutcome::Downloading, Updater::CheckOutcome::Failed}));
    QCOMPARE(f.packageRequests(), 1);
    QVERIFY(f.announced.isEmpty());
    QVERIFY(!f.updater->readyItem());
    QVERIFY(f.downloadedFiles().isEmpty());
    QVERIFY(f.opened.isEmpty());
}

void FeedUpdaterTest::sameVersionIsUpToDate_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("same") << QStringLiteral("1.0.0");
    // Missing groups count as zero, so 1.0 equals 1.0.0 and is no update.
    QTest::newRow("same, shorter") << QStringLiteral("1.0");
    QTest::newRow("older") << QStringLiteral("0.9.12");
}

void FeedUpdaterTest::sameVersionIsUpToDate()
{
    QFETCH(QString, version);
    Feed f;
    QVERIFY(!f.updater->start());
    // The signature fits the offered version, so the version order alone is what stops the update,
    // before any package request.
    f.serveFeed(version, f.keys.signPackage(version, package));
    QCOMPARE(f.userCheck(), QList<Updater::CheckOutcome>{Updater::CheckOutcome::UpToDate});
    QCOMPARE(f.packageRequests(), 0);
    QVERIFY(f.announced.isEmpty());
}

void FeedUpdaterTest::unreadableFeedFails_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("404") << 0;
    QTest::newRow("not json") << 1;
    QTest::newRow("bad version") << 2;
    QTest::newRow("version with a trailing line feed") << 6;
    QTest::newRow("package over plain http elsewhere") << 3;
    QTest::newRow("not a deb") << 4;
    QTest::newRow("size does not match") << 5;
}

// Every case ends in Failed with nothing announced and nothing left on disk. Apart from the 404
// and the body that is not JSON, each starts from a valid feed and spoils one thing, so that thing
// is the cause.
void FeedUpdaterTest::unreadableFeedFails()
{
    QFETCH(int, kind);
    Feed f;
    QVERIFY(!f.updater->start());
    const QByteArray signature = f.keys.signPackage(newVersion, package);
    const auto feedWith = [&](const QJsonObject &o) {
        f.server.enqueue(QStringLiteral("/feed.json"), TestServer::Response::make(200, QJsonDocument(o).toJson()));
    };
    QJsonObject valid{{QStringLiteral("version"), QStringLiteral("1.2.0")},
                      {QStringLiteral("url"), f.server.url(QStringLiteral("/pkg/tessaran_1.2.0_amd64.deb")).toString()},
                      {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}};
    switch (kind) {
    case 0:
        f.server.enqueue(QStringLiteral("/feed.json"), TestServer::Response::make(404));
        break;
    case 1:
        f.server.enqueue(QStringLiteral("/feed.json"), TestServer::Response::make(200, "<rss/>"));
        break;
    case 2:
        valid.insert(QStringLiteral("version"), QStringLiteral("1.2.0-beta"));
        feedWith(valid);
        break;
    case 3:
        valid.insert(QStringLiteral("url"), QStringLiteral("http://example.com/tessaran_1.2.0_amd64.deb"));
        feedWith(valid);
        break;
    case 4:
        valid.insert(QStringLiteral("url"), f.server.url(QStringLiteral("/pkg/run.sh")).toString());
        feedWith(valid);
        break;
    case 6:
        valid.insert(QStringLiteral("version"), QStringLiteral("1.2.0\n"));
        // Signed anew with the line feed included, so the signature matches the odd version and
        // the refusal must come from the version's form.
        valid.insert(QStringLiteral("signature"),
                     QString::fromLatin1(f.keys.signPackage(QStringLiteral("1.2.0\n"), package).toBase64()));
        feedWith(valid);
        // The package is there to be fetched, so the count of zero requests below shows that the
        // updater did not ask, not that the server had nothing to give.
        f.servePackage(package);
        break;
    default:
        // The signature holds for the 4120 bytes served, but the feed claims 4121.
        valid.insert(QStringLiteral("size"), double(package.size() + 1));
        feedWith(valid);
        f.servePackage(package);
        break;
    }
    const auto outcomes = f.userCheck();
    QVERIFY(!outcomes.isEmpty());
    // Only the last outcome is compared, since a case that gets as far as the package may report
    // Downloading first.
    QCOMPARE(outcomes.last(), Updater::CheckOutcome::Failed);
    QVERIFY(f.announced.isEmpty());
    QVERIFY(f.downloadedFiles().isEmpty());
    // A wrong size may show only once the package is being fetched, so that case is left out; the
    // others must fail on the feed alone.
    if (kind != 5)
        QCOMPARE(f.packageRequests(), 0);
}

// The package is verified again at the moment of install: a file altered since the download is
// deleted, one line is logged, and the program neither opens it nor quits.
void FeedUpdaterTest::changedPackageIsNotHandedOver()
{
    Feed f;
    QVERIFY(!f.updater->start());
    f.serveFeed(QStringLiteral("1.2.0"), f.keys.signPackage(newVersion, package));
    f.servePackage(package);
    f.userCheck();
    QCOMPARE(f.announced.size(), 1);
    {
        // The inner scope closes the file, so the change is on disk before the install reads it.
        // Four bytes from offset 10 are overwritten and the size stays 4120, so a check of the
        // length alone would not notice.
        QFile file(f.announced.first().packagePath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(10);
        file.write("evil");
    }
    // Capturing starts after the check, so the single line counted below belongs to the install.
    LogCapture log;
    f.installs.first()();
    QVERIFY(f.opened.isEmpty());
    QCOMPARE(f.quits, 0);
    QVERIFY(!QFile::exists(f.announced.first().packagePath));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppUpdater]")).size(), 1);
}

void FeedUpdaterTest::readyVersionIsAnnouncedAgainWithoutDownload()
{
    Feed f;
    QVERIFY(!f.updater->start());
    f.serveFeed(QStringLiteral("1.2.0"), f.keys.signPackage(newVersion, package));
    f.servePackage(package);
    f.userCheck();
    // The feed is read again but no second package is queued: the version on disk is reported as
    // Ready and announced a second time, while the package requests stay at one.
    f.serveFeed(QStringLiteral("1.2.0"), f.keys.signPackage(newVersion, package));
    QCOMPARE(f.userCheck(), QList<Updater::CheckOutcome>{Updater::CheckOutcome::Ready});
    QCOMPARE(f.packageRequests(), 1);
    QCOMPARE(f.announced.size(), 2);
}

void FeedUpdaterTest::backgroundChecksRunOnTheirSchedule()
{
    Feed f;
    // Stays empty throughout the first background check: such checks reach the delegate but report
    // no outcome to a user.
    QSignalSpy userResults(f.updater.get(), &Updater::userCheckFinished);
    f.updater->setAutomaticallyDownloadsUpdates(true);
    QVERIFY(!f.updater->start());
    QVERIFY(f.updater->isRunning());
    f.serveFeed(QStringLiteral("1.2.0"), f.keys.signPackage(newVersion, package));
    f.servePackage(package);
    // The first check is due 10000 ms after start, so one millisecond earlier nothing may have
    // been asked for.
    f.clock.advance(9999);
    // All that the clock woke has run, and asked for nothing.
    Settle::drain();
    QCOMPARE(Settle::repliesInFlight(f.network), 0);
    QCOMPARE(f.server.requestCount(), 0);
    f.clock.advance(1);
    QVERIFY(QTest::qWaitFor([&] { return f.announced.size() == 1; }, tessaranTryTimeoutMs));
    QCOMPARE(userResults.size(), 0);
    // The next check a day later.
    f.serveFeed(QStringLiteral("1.2.0"), f.keys.signPackage(newVersion, package));
    // One millisecond short of 86400000. The fake clock stood still while the first check ran, so
    // the day counts from the moment that check began.
    f.clock.advance(24LL * 3600 * 1000 - 1);
    Settle::drain();
    QCOMPARE(Settle::repliesInFlight(f.network), 0);
    QCOMPARE(f.server.requestsTo(QStringLiteral("/feed.json")).size(), 1);
    f.clock.advance(1);
    QVERIFY(QTest::qWaitFor([&] { return f.announced.size() == 2; }, tessaranTryTimeoutMs));
}

void FeedUpdaterTest::startFailures_data()
{
    QTest::addColumn<QString>("feedURL");
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QString>("error");
    // A valid key for the address rows, so the address is the only thing wrong in them.
    const QByteArray goodKey = KeyPair().publicKey.toBase64();
    QTest::newRow("no feed address") << QString(QLatin1String("")) << goodKey << QStringLiteral("未配置更新源地址");
    QTest::newRow("blank feed address") << QStringLiteral("  ") << goodKey << QStringLiteral("未配置更新源地址");
    QTest::newRow("no key") << QStringLiteral("https://updates.example.com/feed.json") << QByteArray()
                            << QStringLiteral("更新签名公钥无效");
    // Four base64 characters give three bytes, while a public key needs 32.
    QTest::newRow("short key") << QStringLiteral("https://updates.example.com/feed.json") << QByteArray("AAAA")
                               << QStringLiteral("更新签名公钥无效");
}

void FeedUpdaterTest::startFailures()
{
    QFETCH(QString, feedURL);
    QFETCH(QByteArray, publicKey);
    QFETCH(QString, error);
    FakeClock clock;
    FeedUpdater::Config config;
    config.feedURL = feedURL;
    config.publicKey = publicKey;
    config.currentVersion = QStringLiteral("1.0.0");
    config.clock = &clock;
    // Built without a Feed, which would put in a working address and key. A refused start must
    // leave the updater not running and no check waiting on the clock.
    FeedUpdater updater(config);
    QCOMPARE(updater.start(), std::optional<QString>(error));
    QVERIFY(!updater.isRunning());
    QCOMPARE(clock.pendingCount(), 0);
}

void FeedUpdaterTest::scriptedDeadFeedOffersNothing()
{
    // The override takes the place of the server's address. start still succeeds, the check fails
    // without Downloading, and the server sees no request.
    Feed f(QStringLiteral("file:///dev/null/tessaran-uitest-appcast.xml"));
    QVERIFY(!f.updater->start());
    QCOMPARE(f.userCheck(), QList<Updater::CheckOutcome>{Updater::CheckOutcome::Failed});
    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(f.announced.isEmpty());
}

void FeedUpdaterTest::olderPackageUnderANewerVersionIsRefused_data()
{
    QTest::addColumn<bool>("bytesSigned");
    QTest::newRow("its release manifest") << false;
    QTest::newRow("a signature of its bytes alone") << true;
}

void FeedUpdaterTest::olderPackageUnderANewerVersionIsRefused()
{
    // A correctly signed release 1.0.0 (what runs now), offered as 99.0.0.
    QFETCH(bool, bytesSigned);
    Feed f;
    QVERIFY(!f.updater->start());
    LogCapture log;
    // Both signatures are made with the right key. The updater checks against a manifest with the
    // version the feed claims, 99.0.0, so neither one matches.
    const QByteArray signature = bytesSigned ? f.keys.sign(package) : f.keys.signPackage(QStringLiteral("1.0.0"), package);
    f.serveFeed(QStringLiteral("99.0.0"), signature, package.size());
    f.servePackage(package);
    QCOMPARE(f.userCheck(), (QList<Updater::CheckOutcome>{Updater::CheckOutcome::Downloading, Updater::CheckOutcome::Failed}));
    QVERIFY(f.announced.isEmpty());
    QVERIFY(!f.updater->readyItem());
    QVERIFY(f.downloadedFiles().isEmpty());
    QVERIFY(f.opened.isEmpty());
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppUpdater] 更新包签名校验失败")).size(), 1);
    // The same package under its own version is not newer: never fetched.
    f.serveFeed(QStringLiteral("1.0.0"), f.keys.signPackage(QStringLiteral("1.0.0"), package), package.size());
    QCOMPARE(f.userCheck(), QList<Updater::CheckOutcome>{Updater::CheckOutcome::UpToDate});
    // Still the one request from the first attempt.
    QCOMPARE(f.packageRequests(), 1);
}

void FeedUpdaterTest::destroyedWhileThePackageIsChecked()
{
    // Every worker of the program's worker pool is held, so the package
    // check waits in the pool's queue while the updater goes away; its
    // answer then comes back to a check whose updater is gone.
    QThreadPool *pool = &workerPool();
    // The pool's workers use both semaphores by reference, so they are declared outside the inner
    // block and the workers are let go before the test ends.
    QSemaphore release;
    QSemaphore running;
    const int workers = pool->maxThreadCount();
    for (int i = 0; i < workers; ++i) {
        pool->start([&release, &running] {
            running.release();
            release.acquire();
        });
    }
    // Returns only when all the workers have reported in and are blocked. Without this wait a
    // worker could still be free to take the package check.
    running.acquire(workers);
    {
        Feed f;
        QVERIFY(!f.updater->start());
        f.serveFeed(newVersion, f.keys.signPackage(newVersion, package), package.size());
        f.servePackage(package);
        QSignalSpy finished(f.updater.get(), &Updater::userCheckFinished);
        f.updater->checkForUpdates();
        // The package is saved: its check is queued.
        QVERIFY(QTest::qWaitFor([&] { return f.downloadedFiles().size() == 1; }, tessaranTryTimeoutMs));
        Settle::drain();
        // The file is saved but its check cannot run yet, so the updater is destroyed at exactly
        // that point.
        QVERIFY(f.updater->isChecking());
        f.updater.reset();
        // Frees the workers, which then also run the queued package check; waitForDone returns
        // when that has ended too.
        release.release(workers);
        QVERIFY(pool->waitForDone(5000));
        Settle::drain();
        QVERIFY(f.announced.isEmpty());
        QCOMPARE(finished.size(), 1); // "downloading" only
    }
    // Compared outside the block, when the Feed is gone as well: no spawned task may outlive the
    // updater.
    QTRY_COMPARE(liveSpawnedTasks(), 0);
}

void FeedUpdaterTest::drippingTransferEndsAtItsDeadline_data()
{
    QTest::addColumn<bool>("feed");
    QTest::addColumn<qint64>("firstBytes");
    QTest::addColumn<qint64>("deadlineMs");
    // The feed has a fixed deadline, whereas a package's deadline grows with the bytes received:
    // 64 KiB for two seconds means 32 KiB a second.
    QTest::newRow("the feed") << true << qint64(0) << FeedUpdater::feedDeadlineMs;
    QTest::newRow("a package") << false << qint64(0) << FeedUpdater::packageGraceMs;
    // 64 KiB earn two seconds at the package's least rate.
    QTest::newRow("a package that came fast, then drips") << false << qint64(64 * 1024)
                                                          << FeedUpdater::packageGraceMs + 2000;
}

// A host that sends the headers, then a byte now and then (never idle long
// enough for the transfer timeout): the check fails at the deadline on the
// clock, and the user who asked is answered.
void FeedUpdaterTest::drippingTransferEndsAtItsDeadline()
{
    QFETCH(bool, feed);
    QFETCH(qint64, firstBytes);
    QFETCH(qint64, deadlineMs);
    Feed f;
    QVERIFY(!f.updater->start());
    const QString packagePath = QStringLiteral("/pkg/tessaran_1.2.0_amd64.deb");
    // 135192 bytes, more than the 65546 sent at most, so the transfer cannot complete and only the
    // deadline can end it.
    const QByteArray big = package + QByteArray(128 * 1024, 'q');
    if (feed) {
        f.server.enqueue(QStringLiteral("/feed.json"), TestServer::Response::stream(200, "application/json"));
    } else {
        f.serveFeed(newVersion, f.keys.signPackage(newVersion, big), big.size());
        f.server.enqueue(packagePath,
                         TestServer::Response::stream(200, "application/vnd.debian.binary-package", big.size()));
    }
    QSignalSpy finished(f.updater.get(), &Updater::userCheckFinished);
    f.updater->checkForUpdates();
    QVERIFY(f.server.waitForStreams(1));
    QNetworkReply *reply = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        // Replies are children of their network manager, so the open one can be found there. The
        // finished test and the path keep the feed's reply from being taken for the package's.
        for (QNetworkReply *candidate : f.network.findChildren<QNetworkReply *>()) {
            if (!candidate->isFinished() && candidate->url().path() == (feed ? QStringLiteral("/feed.json") : packagePath))
                reply = candidate;
        }
        return reply != nullptr;
    }, tessaranTryTimeoutMs));
    QSignalSpy arrived(reply, &QNetworkReply::readyRead);
    qint64 sent = 0;
    const auto push = [&](qint64 n) {
        // The count is taken before sending, and push waits for it to rise. The bytes have thus
        // arrived before the clock moves on, and the updater can count them against its deadline.
        const int before = int(arrived.count());
        if (!f.server.pushChunk(big.mid(sent, n)))
            return false;
        sent += n;
        return QTest::qWaitFor([&] { return arrived.count() > before; }, tessaranTryTimeoutMs);
    };
    if (firstBytes > 0)
        QVERIFY(push(firstBytes));
    // A byte each tenth of the deadline: each one reaches the updater.
    const qint64 step = deadlineMs / 10;
    for (int i = 0; i < 10; ++i) {
        QVERIFY(push(1));
        // The last step makes up for the rounding of the division and stops one millisecond short.
        // With a deadline of 1005 the step is 100: nine steps make 900, the last is 104, and the
        // total is 1004.
        f.clock.advance(i < 9 ? step : deadlineMs - 9 * step - 1);
        QVERIFY(Settle::drain());
        // Ten single bytes earn well under a millisecond at 32 KiB a second, so they do not move
        // the deadline.
        QVERIFY2(f.updater->isChecking(), qPrintable(QStringLiteral("ended after %1 ms").arg(f.clock.elapsedMs())));
    }
    // The last millisecond reaches the deadline, and only now may the check end.
    f.clock.advance(1);
    QVERIFY(QTest::qWaitFor([&] { return !f.updater->isChecking(); }, tessaranTryTimeoutMs));
    Settle::drain();
    QList<Updater::CheckOutcome> outcomes;
    for (const auto &args : finished)
        outcomes.append(args.at(0).value<Updater::CheckOutcome>());
    // Downloading is reported once the feed has been read, so a feed that stalls gives Failed
    // alone.
    if (feed)
        QCOMPARE(outcomes, QList<Updater::CheckOutcome>{Updater::CheckOutcome::Failed});
    else
        QCOMPARE(outcomes, (QList<Updater::CheckOutcome>{Updater::CheckOutcome::Downloading,
                                                          Updater::CheckOutcome::Failed}));
    QVERIFY(f.announced.isEmpty());
    QVERIFY(f.downloadedFiles().isEmpty());
    QCOMPARE(f.clock.pendingCount(), 1); // the next background check only
    // One request only: a transfer cut off at its deadline is not tried again.
    QCOMPARE(f.server.requestsTo(feed ? QStringLiteral("/feed.json") : packagePath).size(), 1);
}

void FeedUpdaterTest::destroyedWhileAFetchIsOpen_data()
{
    QTest::addColumn<bool>("feed");
    QTest::addColumn<bool>("ownNetwork");
    QTest::newRow("the feed") << true << false;
    QTest::newRow("the feed, its own network") << true << true;
    QTest::newRow("a package") << false << false;
    QTest::newRow("a package, its own network") << false << true;
}

// The updater goes while a transfer is open: the check ends quietly (nothing
// of it is left waiting, nor on the clock), and the partial package goes.
void FeedUpdaterTest::destroyedWhileAFetchIsOpen()
{
    QFETCH(bool, feed);
    QFETCH(bool, ownNetwork);
    {
        // The empty arguments are null strings, so the server's address and the default folder are
        // used.
        Feed f(std::nullopt, {}, {}, ownNetwork);
        QVERIFY(!f.updater->start());
        const QString packagePath = QStringLiteral("/pkg/tessaran_1.2.0_amd64.deb");
        if (feed) {
            f.server.enqueue(QStringLiteral("/feed.json"), TestServer::Response::stream(200, "application/json"));
        } else {
            f.serveFeed(newVersion, f.keys.signPackage(newVersion, package), package.size());
            f.server.enqueue(packagePath, TestServer::Response::stream(200, "application/vnd.debian.binary-package",
                                                                       package.size()));
        }
        f.updater->checkForUpdates();
        QVERIFY(f.server.waitForStreams(1));
        // An unfinished JSON object, or 100 of 4120 bytes, so the transfer is under way but cannot
        // complete.
        QVERIFY(f.server.pushChunk(feed ? QByteArray("{") : package.left(100)));
        Settle::drain();
        QVERIFY(f.updater->isChecking());
        f.updater.reset();
        Settle::drain();
        // Neither the transfer's deadline nor the next background check may stay behind on the
        // clock.
        QCOMPARE(f.clock.pendingCount(), 0);
        QVERIFY(f.downloadedFiles().isEmpty());
    }
    QTRY_COMPARE(liveSpawnedTasks(), 0);
}

void FeedUpdaterTest::freshHomeGetsItsDownloadFolder()
{
    // A home folder with nothing in it yet: the cache folder is missing too.
    QTemporaryDir home;
    // Four levels are missing below the home folder, and the updater has to create them all.
    const QString folder = home.filePath(QStringLiteral(".cache/cc.vusk/TessaranDesktop/updates"));
    Feed f(std::nullopt, QString(), folder);
    QVERIFY(!f.updater->start());
    f.serveFeed(newVersion, f.keys.signPackage(newVersion, package), package.size());
    f.servePackage(package);
    QCOMPARE(f.userCheck(), QList<Updater::CheckOutcome>{Updater::CheckOutcome::Downloading});
    QCOMPARE(f.announced.size(), 1);
    // The slash is added so that a neighbouring folder whose name merely begins the same way would
    // not match.
    QVERIFY(f.announced.first().packagePath.startsWith(folder + QLatin1Char('/')));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place would fail the
    // directory test below.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    // The mask drops the file type bits; what remains must be full access for the owner and none
    // for group or others.
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(st.st_uid, ::geteuid());
}

void FeedUpdaterTest::unusableDownloadFolderIsLogged_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("a symbolic link") << 0;
    QTest::newRow("a file") << 1;
    QTest::newRow("another user's folder") << 2;
}

void FeedUpdaterTest::unusableDownloadFolderIsLogged()
{
    QFETCH(int, kind);
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("updates"));
    if (kind == 0) {
        // The link leads to a real folder the test can write to, so it is the link itself that is
        // refused.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(home.filePath(QStringLiteral("elsewhere")), folder));
    } else if (kind == 1) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // Only root may give a folder to another user, so other users skip this row.
        if (::geteuid() != 0)
            QSKIP("needs to give a folder to another user");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    }
    // The folder is spoilt before the updater exists, so the check meets it in that state.
    Feed f(std::nullopt, QString(), folder);
    QVERIFY(!f.updater->start());
    LogCapture log;
    f.serveFeed(newVersion, f.keys.signPackage(newVersion, package), package.size());
    f.servePackage(package);
    // Downloading is reported before the folder is prepared; the failure then comes before the
    // package is asked for, and one log line names the folder.
    QCOMPARE(f.userCheck(), (QList<Updater::CheckOutcome>{Updater::CheckOutcome::Downloading, Updater::CheckOutcome::Failed}));
    QCOMPARE(f.packageRequests(), 0);
    QVERIFY(f.announced.isEmpty());
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppUpdater] 无法准备私有下载文件夹:") + folder).size(), 1);
}

void FeedUpdaterTest::versionOrder_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("patch") << QStringLiteral("1.0.1") << QStringLiteral("1.0.0") << true;
    // Groups compare as numbers: 10 is more than 9, although as text "1.10.0" sorts before
    // "1.9.2".
    QTest::newRow("numeric, not text") << QStringLiteral("1.10.0") << QStringLiteral("1.9.2") << true;
    QTest::newRow("extra zero") << QStringLiteral("1.0.0.0") << QStringLiteral("1.0.0") << false;
    QTest::newRow("extra group") << QStringLiteral("1.0.0.1") << QStringLiteral("1.0.0") << true;
    QTest::newRow("older") << QStringLiteral("0.99") << QStringLiteral("1.0.0") << false;
    // From here on one of the two versions is not plain dotted numbers. The answer is then false
    // whichever side is at fault, so an unreadable version does not lead to an update.
    QTest::newRow("suffix") << QStringLiteral("2.0.0-rc1") << QStringLiteral("1.0.0") << false;
    QTest::newRow("spaces") << QStringLiteral(" 2.0") << QStringLiteral("1.0.0") << false;
    QTest::newRow("trailing line feed") << QStringLiteral("2.0\n") << QStringLiteral("1.0.0") << false;
    QTest::newRow("current with a trailing line feed") << QStringLiteral("2.0") << QStringLiteral("1.0.0\n") << false;
    QTest::newRow("current unknown") << QStringLiteral("2.0") << QStringLiteral("—") << false;
}

void FeedUpdaterTest::versionOrder()
{
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(FeedUpdater::isNewerVersion(candidate, current), newer);
}

TESSARAN_TEST_MAIN(FeedUpdaterTest)
#include "tst_feed_updater.moc"
