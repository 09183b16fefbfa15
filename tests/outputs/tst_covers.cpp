/*
 * Checks how a video's address becomes the address of a still picture, and how the cover widget
 * loads and shows that picture. The address tests work on strings alone. The widget tests point
 * VideoCoverThumb at a local TestServer and pass the loopback host as the bucket, since another
 * host would yield no snapshot. Covers that load get a PictureCache, provided to the cover or its
 * window, and the tests then turn the event loop until the thumb reports Loaded or Failed.
 */
#include "client/CoverSnapshot.h"
#include "ui/PictureCache.h"
#include "client/ScalarSum.h"
#include "ui/ThumbImage.h"
#include "ui/VideoCoverThumb.h"
#include "support/ImageSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include <QImage>
#include <QTest>

namespace {

// A fixed host for the address table, so its rows do not depend on the configured bucket.
const QString kBucket = QStringLiteral("media.bucket.example");

QByteArray pngBytes(const QColor &color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    return ImageSamples::encoded(image, "PNG");
}

} // namespace

class TestCovers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void snapshotURL_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected"); // empty: none
        // The placeholder takes twice the width asked for: a width of 70 gives w_140.
        const QString item = QStringLiteral("x-oss-process=video/snapshot,t_1000,f_jpg,w_%1,m_fast");
        QTest::newRow("plain") << QStringLiteral("https://media.bucket.example/v/a.mp4") << 70
                               << QStringLiteral("https://media.bucket.example/v/a.mp4?") + item.arg(140);
        QTest::newRow("160") << QStringLiteral("http://media.bucket.example/a.mp4") << 160
                             << QStringLiteral("http://media.bucket.example/a.mp4?") + item.arg(320);
        // The signed part must come back character for character: decoding %2B or %3D would alter
        // the signature. As a query is already there, the item is joined with & instead of a
        // question mark.
        QTest::newRow("signed query kept")
            << QStringLiteral("https://media.bucket.example/a.mp4?Expires=17&OSSAccessKeyId=k&Signature=a%2Bb%3D")
            << 70
            << QStringLiteral("https://media.bucket.example/a.mp4?Expires=17&OSSAccessKeyId=k&Signature=a%2Bb%3D&")
                   + item.arg(140);
        // An earlier processing item is neither replaced nor merged; the new one follows it.
        QTest::newRow("existing item stays")
            << QStringLiteral("https://media.bucket.example/a.mp4?x-oss-process=image/resize,w_1") << 10
            << QStringLiteral("https://media.bucket.example/a.mp4?x-oss-process=image/resize,w_1&") + item.arg(20);
        // The item has to go before the #, because a fragment is not sent to the server.
        QTest::newRow("fragment after") << QStringLiteral("https://media.bucket.example/a.mp4#t") << 5
                                        << QStringLiteral("https://media.bucket.example/a.mp4?") + item.arg(10)
                                               + QStringLiteral("#t");
        // The host matches without regard to case and may be a sub host of the bucket, yet the
        // address keeps its original spelling.
        QTest::newRow("sub host, any case") << QStringLiteral("https://CDN.Media.Bucket.Example/a.mp4") << 5
                                            << QStringLiteral("https://CDN.Media.Bucket.Example/a.mp4?") + item.arg(10);
        // Ending in the bucket's name is not enough: a sub host needs a dot in front of it, and
        // here the name merely runs on from other letters.
        QTest::newRow("evil prefix") << QStringLiteral("https://evilmedia.bucket.example/a.mp4") << 70 << QString();
        QTest::newRow("other host") << QStringLiteral("https://cdn.example/a.mp4") << 70 << QString();
        // What stands before the @ is user information; the host is what follows, and that is not
        // the bucket.
        QTest::newRow("bucket as user") << QStringLiteral("https://media.bucket.example@evil.example/a.mp4") << 70
                                        << QString();
        // The host is right in this row and the next, so the scheme alone must rule them out.
        QTest::newRow("file") << QStringLiteral("file://media.bucket.example/a.mp4") << 70 << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://media.bucket.example/a.mp4") << 70 << QString();
        QTest::newRow("no host") << QStringLiteral("/a.mp4") << 70 << QString();
        // A width must be positive; zero and negative ones give no address rather than one with
        // w_0 or w_-6.
        QTest::newRow("zero width") << QStringLiteral("https://media.bucket.example/a.mp4") << 0 << QString();
        QTest::newRow("negative width") << QStringLiteral("https://media.bucket.example/a.mp4") << -3 << QString();
        // %zz is not a valid escape, so the address is refused although its host matches.
        QTest::newRow("unparsable") << QStringLiteral("https://media.bucket.example/a b%zz") << 70 << QString();
    }

    void snapshotURL()
    {
        QFETCH(QString, video);
        QFETCH(int, width);
        QFETCH(QString, expected);
        const auto url = CoverSnapshot::ossSnapshotURL(video, width, kBucket);
        // The table's column is a plain string, so an empty one stands for nullopt. A function
        // returning an empty string instead would fail here.
        if (expected.isEmpty())
            QCOMPARE(url, std::nullopt);
        else
            QCOMPARE(url, std::optional<QString>(expected));
    }

    void configuredBucket()
    {
        const QString bucket = CoverSnapshot::bucketHost();
        QVERIFY(!bucket.isEmpty());
        QCOMPARE(bucket, bucket.toLower());
        // Leaving out the third argument uses the default bucket, which must agree with
        // bucketHost(). The next check puts letters straight before the host, which must not count
        // as a sub host.
        QVERIFY(CoverSnapshot::ossSnapshotURL(QStringLiteral("https://") + bucket + QStringLiteral("/a.mp4"), 1));
        QVERIFY(!CoverSnapshot::ossSnapshotURL(QStringLiteral("https://evil") + bucket + QStringLiteral("/a.mp4"), 1));
    }

    void scriptedModeFetchesNothing()
    {
        TestServer server;
        const QString video = server.url(QStringLiteral("/v/a.mp4")).toString();
        // The server's own host is passed as the bucket, so the address would qualify for a
        // snapshot; the mode alone has to prevent the request.
        VideoCoverThumb cover(VideoCoverThumb::Mode::Scripted, video, 72, nullptr, QStringLiteral("127.0.0.1"));
        cover.resize(72, 128);
        cover.show();
        // Whatever showing it set going has run: still no picture.
        Settle::drain();
        QVERIFY(Settle::waitForSpawnedTasks());
        QCOMPARE(cover.thumb(), nullptr);
        QCOMPARE(server.requestCount(), 0);
        // The seed depends on the address alone, so it is there even when no picture is loaded.
        QCOMPARE(cover.seed(), unicodeScalarSum(0, video));
        // The second argument says whether the period is scripted. The overflow flag counts only
        // together with it: the same flag with false gives Live.
        QCOMPARE(VideoCoverThumb::modeFor({}, true), VideoCoverThumb::Mode::Scripted);
        QCOMPARE(VideoCoverThumb::modeFor({QStringLiteral("-uiTestOverflowCover")}, true),
                 VideoCoverThumb::Mode::OverflowTest);
        QCOMPARE(VideoCoverThumb::modeFor({QStringLiteral("-uiTestOverflowCover")}, false), VideoCoverThumb::Mode::Live);
        // The period's mode decides, not the process's flag.
        QCOMPARE(VideoCoverThumb::modeFor({QStringLiteral("-uiTestMockLogin")}, false), VideoCoverThumb::Mode::Live);
        QCOMPARE(VideoCoverThumb(true, video, 72).mode(), VideoCoverThumb::Mode::Scripted);
        QCOMPARE(VideoCoverThumb(false, video, 72).mode(), VideoCoverThumb::Mode::Live);
    }

    void overflowPictureFillsTheFrame()
    {
        VideoCoverThumb cover(VideoCoverThumb::Mode::OverflowTest, QStringLiteral("https://x.example/a.mp4"), 200);
        // Filling 200 wide scales the 720 by 1280 picture to about 356 high, of which 100 fit.
        cover.resize(200, 100); // wider than the portrait picture: cut top and bottom
        const QImage shot = cover.grab().toImage();
        const QColor teal(48, 176, 199);
        // Two opposite corners and the middle: a picture fitted inside the frame instead of
        // filling it would leave the corners in another colour.
        for (const QPoint &p : {QPoint(0, 0), QPoint(199, 99), QPoint(100, 50)})
            QCOMPARE(shot.pixelColor(p), teal);
        QCOMPARE(VideoCoverThumb::overflowCoverTestImage().size(), QSize(720, 1280));
    }

    void loadsTheSnapshot()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, pngBytes(Qt::red), "image/png"));
        const QString video = server.url(QStringLiteral("/v/a.mp4?sig=1")).toString();
        // Both covers in a window with the period's picture cache.
        QWidget window;
        PictureCache pictures(Clock::system(), false);
        pictures.provideTo(&window);
        // Being declared after the window and the cache, the cover is destroyed before them and
        // leaves its parent's child list. In the opposite order the window would delete an object
        // on the stack.
        VideoCoverThumb cover(VideoCoverThumb::Mode::Live, video, 72, &window, QStringLiteral("127.0.0.1"));
        cover.resize(72, 128);
        QVERIFY(cover.thumb());
        // Neither the window nor the cover has been shown, so loading must not depend on a show
        // event.
        QTRY_COMPARE(cover.thumb()->state(), ThumbImage::State::Loaded);
        const auto request = server.requests().value(0);
        QCOMPARE(request.path, QStringLiteral("/v/a.mp4"));
        // The width of 72 doubles to w_144, and the address's own query stays in front.
        QCOMPARE(request.rawQuery, QByteArray("sig=1&x-oss-process=video/snapshot,t_1000,f_jpg,w_144,m_fast"));
        // The picture request must not carry the login token.
        QVERIFY(!request.hasHeader("Authorization"));

        // A second cover of the same video, shown after the first loaded,
        // is served from the shared image cache.
        VideoCoverThumb second(VideoCoverThumb::Mode::Live, video, 72, &window, QStringLiteral("127.0.0.1"));
        QVERIFY(second.thumb());
        QTRY_COMPARE(second.thumb()->state(), ThumbImage::State::Loaded);
        // Still one request after two loaded covers, so the second picture came from the cache.
        QCOMPARE(server.requestCount(), 1);
    }

    void notFoundKeepsTheGradient()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(404));
        VideoCoverThumb cover(VideoCoverThumb::Mode::Live, server.url(QStringLiteral("/v/a.mp4")).toString(), 72,
                              nullptr, QStringLiteral("127.0.0.1"));
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, &cover))->provideTo(&cover);
        QTRY_COMPARE(cover.thumb()->state(), ThumbImage::State::Failed);
        QVERIFY(cover.thumb()->image().isNull());
        // The cover is not on screen, so isVisible() would be false regardless. isVisibleTo() asks
        // whether the placeholder would show if the thumb did.
        QVERIFY(cover.thumb()->placeholder()->isVisibleTo(cover.thumb()));
    }

    void videoChangeResets()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, pngBytes(Qt::blue), "image/png"));
        VideoCoverThumb cover(VideoCoverThumb::Mode::Live, server.url(QStringLiteral("/v/a.mp4")).toString(), 72,
                              nullptr, QStringLiteral("127.0.0.1"));
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, &cover))->provideTo(&cover);
        // A picture has to be there first, otherwise the check that the old one goes would pass
        // without proving anything.
        QTRY_COMPARE(cover.thumb()->state(), ThumbImage::State::Loaded);
        server.setDefaultResponse(TestServer::Response::make(404));
        const QString other = server.url(QStringLiteral("/v/b.mp4")).toString();
        cover.setVideoURL(other);
        // The old picture goes at once; the new address fails: the gradient.
        QVERIFY(cover.thumb()->image().isNull());
        QTRY_COMPARE(cover.thumb()->state(), ThumbImage::State::Failed);
        // Exactly one request: the failed address is not tried again while the test waits.
        QCOMPARE(server.requestsTo(QStringLiteral("/v/b.mp4")).size(), 1);
        QCOMPARE(cover.seed(), unicodeScalarSum(0, other));

        // An address without a snapshot: the gradient alone.
        cover.setVideoURL(QStringLiteral("https://elsewhere.example/c.mp4"));
        // The thumb itself is gone, not just its image, so a pointer taken from thumb() must not
        // be kept across setVideoURL().
        QCOMPARE(cover.thumb(), nullptr);
    }

    void destroyedWhileLoading()
    {
        TestServer server;
        // The held reply keeps the load under way until the cover is destroyed.
        server.setDefaultResponse(TestServer::Response::make(200, pngBytes(Qt::red), "image/png").asHeld());
        auto cover = std::make_unique<VideoCoverThumb>(VideoCoverThumb::Mode::Live,
                                                       server.url(QStringLiteral("/v/a.mp4")).toString(), 72, nullptr,
                                                       QStringLiteral("127.0.0.1"));
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, cover.get()))->provideTo(cover.get());
        // Wait until the request has reached the server; destroying the cover sooner might mean
        // that no load had begun.
        QVERIFY(server.waitForHeld(1));
        cover.reset();
        // Its pictures went with it: the server sees the load dropped.
        QTRY_COMPARE(server.openCount(), 0);
        QCOMPARE(server.heldCount(), 0);
        // With nothing held any more, this must have no effect. Draining afterwards gives a late
        // callback its chance to touch the destroyed cover, and the count then shows that no
        // second request was made.
        server.releaseHeld();
        Settle::drain();
        QVERIFY(Settle::waitForSpawnedTasks());
        QCOMPARE(server.requestCount(), 1);
    }
};

TESSARAN_TEST_MAIN(TestCovers)
#include "tst_covers.moc"
