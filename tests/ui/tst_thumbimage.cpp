/*
 * Drives ThumbImage through loading, decoding, caching, reloading, failing and early destruction,
 * with a TestServer giving the answers. A thumb starts its load when built or given a new address,
 * fetches through a PictureCache that several thumbs can share, and moves between Empty, Loading,
 * Loaded and Failed. Tests script the server first, build the thumb, then wait on its state and
 * check pixels, request counts and what the cache still has under way. The cache is rebuilt before
 * each test, and a server is declared ahead of its thumbs so that it outlives them on the stack.
 */
#include "support/ImageSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include "client/DSColor.h"
#include "client/Spawn.h"
#include "ui/PictureCache.h"
#include "ui/ThumbImage.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>

// QtTest passes data columns through QVariant, so these types must be known as metatypes before
// addColumn and QFETCH can carry them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(TestServer::Response)
Q_DECLARE_METATYPE(ThumbImage::ContentMode)

namespace {

// A plain widget filled with one palette colour, standing in for a
// placeholder.
QWidget *solidWidget(const QColor &color)
{
    // Made without a parent: the tests hand the widget to a ThumbImage and never delete it
    // themselves.
    auto *widget = new QWidget;
    // A child widget paints no background of its own by default, so without this the palette
    // colour below would not show in a grab.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

// Renders the widget afresh, children included, and reads one pixel of the result. The point
// counts in pixels of the grabbed image, which are the widget's own coordinates only at a device
// pixel ratio of 1.
QColor pixelAt(QWidget &widget, const QPoint &point)
{
    return widget.grab().toImage().pixelColor(point);
}

TestServer::Response pngResponse(const QByteArray &png)
{
    return TestServer::Response::make(200, png, "image/png");
}

} // namespace

// A thumbnail that loads its address through the loopback server, shows its
// placeholder until the picture is in, and lets go of its load when it goes.
class TestThumbImage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row, so counts such
    // as m_pictures->count() start from zero in every row. The thumbs of the row before were
    // locals of its function and are gone when their cache is replaced.
    void init()
    {
        // Every test starts without kept pictures.
        m_pictures = std::make_unique<PictureCache>(Clock::system(), false);
    }

    // A reserved name never names a server: its thumbnail fails.
    void thumbOfReservedNameFails()
    {
        const QUrl url(QStringLiteral("https://media.tessaran.example/a.png"));
        ThumbImage thumb(url.toString(), ThumbImage::ContentMode::Fit, nullptr, false, nullptr, m_pictures.get());
        // The thumb is neither sized nor shown, so this also pins that a load starts without a
        // visible widget, and that a failure needs no placeholder to fall back on.
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Failed);
    }

    void thumbLoadsTrimmedAddress()
    {
        TestServer server;
        const QByteArray png = ImageSamples::solidPNG(DSColor::danger(), QSize(40, 20));
        TestServer::Response held = pngResponse(png);
        // Holding the answer keeps the thumb in Loading for as long as the checks below need; an
        // answer sent at once could be drawn before the placeholder was looked at.
        held.asHeld();
        server.enqueue(QStringLiteral("/covers/a.png"), held);

        // Spaces and newlines on both sides, as in pasted text: resolvedURL() must come out equal
        // to the plain address.
        const QString address = QStringLiteral(" \n") + server.url(QStringLiteral("/covers/a.png")).toString()
                                + QStringLiteral(" \n");
        QWidget *placeholder = solidWidget(DSColor::brandSoft());
        ThumbImage thumb(address, ThumbImage::ContentMode::Fit, placeholder, false, nullptr, m_pictures.get());
        // The frame has the picture's own 2:1 shape, so Fit leaves no bands and the centre pixel
        // belongs to either the placeholder or the picture.
        thumb.resize(80, 40);
        thumb.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thumb));

        QCOMPARE(thumb.resolvedURL(), std::optional<QUrl>(server.url(QStringLiteral("/covers/a.png"))));
        QVERIFY(server.waitForHeld(1));
        // While the image loads the placeholder is what shows.
        QCOMPARE(thumb.state(), ThumbImage::State::Loading);
        QVERIFY(placeholder->isVisible());
        QCOMPARE(pixelAt(thumb, QPoint(40, 20)), DSColor::brandSoft());

        const TestServer::RecordedRequest request = server.heldRequests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        // Fetching a picture must not send credentials along to whatever host the address names.
        QVERIFY(!request.hasHeader("Authorization"));

        server.releaseHeld();
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Loaded);
        // The image keeps its 40 x 20 pixels although the frame is 80 x 40: enlarging is left to
        // the drawing.
        QCOMPARE(thumb.image().size(), QSize(40, 20));
        QCOMPARE(pixelAt(thumb, QPoint(40, 20)), DSColor::danger());
        QCOMPARE(server.requestCount(), 1);
    }

    // Sizes keep the source's aspect ratio and drop fractions. Fill scales by the larger ratio:
    // 1920 * 200 / 1080 = 355.6, so 200 x 355. Fit scales by the smaller: 1080 * 156 / 1920 =
    // 87.75, so 87 x 156.
    void thumbDecodedSize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<ThumbImage::ContentMode>("mode");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("fill portrait in card") << QSize(1080, 1920) << QSize(200, 156) << ThumbImage::ContentMode::Fill
                                               << QSize(200, 355);
        QTest::newRow("fit portrait in card") << QSize(1080, 1920) << QSize(200, 156) << ThumbImage::ContentMode::Fit
                                              << QSize(87, 156);
        // Filling 80 x 40 would take a factor of 2; the source size is the upper limit, so it
        // comes back unchanged.
        QTest::newRow("never enlarged") << QSize(40, 20) << QSize(80, 40) << ThumbImage::ContentMode::Fill
                                        << QSize(40, 20);
        // An empty target gives no ratio to scale by, so the full source size is the answer.
        QTest::newRow("no frame yet") << QSize(1080, 1920) << QSize(0, 0) << ThumbImage::ContentMode::Fill
                                      << QSize(1080, 1920);
    }
    void thumbDecodedSize()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(ThumbImage::ContentMode, mode);
        QFETCH(QSize, expected);
        QCOMPARE(ThumbImage::decodedSize(source, target, mode), expected);
    }

    void thumbDecodesAtDrawnSizeAndCaches()
    {
        TestServer server;
        server.setDefaultResponse(
            TestServer::Response::make(200, ImageSamples::encoded(ImageSamples::noise(QSize(1080, 1920), 3), "JPEG"),
                                       "image/jpeg"));
        const QString address = server.url(QStringLiteral("/scene.jpg")).toString();
        ThumbImage first(address, ThumbImage::ContentMode::Fill, solidWidget(DSColor::brandSoft()), false, nullptr,
                         m_pictures.get());
        // Sized before the event loop runs again, so the frame is already 100 x 100 when the
        // answer can arrive and be decoded for it.
        first.resize(100, 100);
        first.show();
        QTRY_COMPARE(first.state(), ThumbImage::State::Loaded);
        // Covers 100 x 100 with the aspect ratio kept, nothing more.
        QCOMPARE(first.image().size() / first.devicePixelRatioF(), QSize(100, 177));
        QCOMPARE(m_pictures->count(), 1);

        // Another thumbnail of the address, no larger: straight from the cache.
        ThumbImage second(address, ThumbImage::ContentMode::Fill, solidWidget(DSColor::brandSoft()), false, nullptr,
                          m_pictures.get());
        second.resize(60, 60);
        // Compared without waiting: a cached picture has to be there at once, with no turn of the
        // event loop. A 60 x 60 frame needs 60 x 106 pixels, which the kept 100 x 177 covers.
        QCOMPARE(second.state(), ThumbImage::State::Loaded);
        QCOMPARE(server.requestCount(), 1);

        // A larger frame needs more pixels than the reduced image holds.
        ThumbImage larger(address, ThumbImage::ContentMode::Fill, solidWidget(DSColor::brandSoft()), false, nullptr,
                          m_pictures.get());
        // Before it is resized, the kept picture is good enough for this thumb too. Only the 300 x
        // 300 frame, which needs 300 x 533, goes beyond it.
        QCOMPARE(larger.state(), ThumbImage::State::Loaded);
        larger.resize(300, 300);
        larger.show();
        QVERIFY(QTest::qWaitForWindowExposed(&larger));
        // The request count is awaited first because the state was Loaded before the resize;
        // waiting on the state alone could pass before a second fetch had begun.
        QTRY_COMPARE(server.requestCount(), 2);
        QTRY_COMPARE(larger.state(), ThumbImage::State::Loaded);
        QVERIFY(larger.image().width() >= 300);
    }

    void thumbReloadRefetches()
    {
        TestServer server;
        // Three answers queued for one path are given out in order, one per request: the failure
        // to the first thumb, the first picture to the second thumb, the other picture to its
        // reload. The colour then tells which answer is shown.
        server.enqueue(QStringLiteral("/a.png"), TestServer::Response::make(500, "busy", "text/plain"));
        server.enqueue(QStringLiteral("/a.png"), pngResponse(ImageSamples::solidPNG(DSColor::danger(), QSize(8, 8))));
        server.enqueue(QStringLiteral("/a.png"), pngResponse(ImageSamples::solidPNG(DSColor::success(), QSize(8, 8))));
        const QString address = server.url(QStringLiteral("/a.png")).toString();

        ThumbImage thumb(address, ThumbImage::ContentMode::Fit, solidWidget(DSColor::brandSoft()), false, nullptr,
                         m_pictures.get());
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Failed);
        // A failure is not kept: a new thumbnail asks again.
        QCOMPARE(m_pictures->count(), 0);
        ThumbImage again(address, ThumbImage::ContentMode::Fit, solidWidget(DSColor::brandSoft()), false, nullptr,
                         m_pictures.get());
        QTRY_COMPARE(again.state(), ThumbImage::State::Loaded);
        QCOMPARE(again.image().pixelColor(0, 0), DSColor::danger());
        // The first thumb is still alive here, so a count of 2 also shows that it did not ask
        // again by itself after failing.
        QCOMPARE(server.requestCount(), 2);

        // Reloading drops the cached image and fetches anew.
        again.reload();
        // Checked without waiting: reload() leaves Loaded at once instead of showing the old
        // picture as current until the new one is in.
        QCOMPARE(again.state(), ThumbImage::State::Loading);
        QTRY_COMPARE(again.state(), ThumbImage::State::Loaded);
        QCOMPARE(again.image().pixelColor(0, 0), DSColor::success());
        QCOMPARE(server.requestCount(), 3);
    }

    // The size cap has to hold in two ways: by the length in the headers, before any body is read,
    // and by counting bytes as they come when no length is given.
    void thumbRefusesOversizedAnswer_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced length") << true;
        QTest::newRow("chunked") << false;
    }
    void thumbRefusesOversizedAnswer()
    {
        QFETCH(bool, announced);
        TestServer server;
        server.setDefaultResponse(
            TestServer::Response::stream(200, "image/png", announced ? ThumbImage::kMaxBytes + 1 : -1));
        ThumbImage thumb(server.url(QStringLiteral("/huge.png")).toString(), ThumbImage::ContentMode::Fit,
                         solidWidget(DSColor::brandSoft()), false, nullptr, m_pictures.get());
        // The stream must be open before chunks are pushed into it. In the announced row nothing
        // is pushed at all, so the failure can come only from the announced length.
        QVERIFY(server.waitForStreams(1));
        if (!announced) {
            // Just past the cap, in blocks.
            const QByteArray block(4 * 1024 * 1024, 'x');
            // Integer division plus one passes the cap whether or not it is a multiple of the
            // block: a cap of 20 MiB would give 6 blocks, 24 MiB in all.
            const qint64 blocks = ThumbImage::kMaxBytes / block.size() + 1;
            for (qint64 i = 0; i < blocks; ++i)
                server.pushChunk(block);
        }
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Failed);
        QCOMPARE(thumb.pictures()->count(), 0);
    }

    // Addresses that must end as Empty, not Failed: no load is even tried. The last row has a
    // loadable address and is stopped by the scripted flag alone.
    void thumbDoesNotLoad_data()
    {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<bool>("scripted");
        // "PORT" is replaced with the test server's port.
        QTest::newRow("missing") << std::optional<QString>() << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral(" \n\t")) << false;
        QTest::newRow("no scheme") << std::optional<QString>(QStringLiteral("127.0.0.1:PORT/a.png")) << false;
        QTest::newRow("bare host and path") << std::optional<QString>(QStringLiteral("localhost/a.png")) << false;
        QTest::newRow("ftp") << std::optional<QString>(QStringLiteral("ftp://127.0.0.1:PORT/a.png")) << false;
        QTest::newRow("file") << std::optional<QString>(QStringLiteral("file:///etc/hostname")) << false;
        QTest::newRow("scripted mode") << std::optional<QString>(QStringLiteral("http://127.0.0.1:PORT/a.png")) << true;
    }
    void thumbDoesNotLoad()
    {
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, scripted);
        TestServer server;
        // A real picture in another colour is ready for any path, so a load that slipped through
        // would show in both the request count and the pixel.
        server.setDefaultResponse(pngResponse(ImageSamples::solidPNG(DSColor::danger(), QSize(10, 10))));
        // The port is known only once this row's server exists, so the rows carry a marker. The
        // guard is for the row without an address.
        if (url)
            url->replace(QStringLiteral("PORT"), QString::number(server.baseUrl().port()));

        QWidget *placeholder = solidWidget(DSColor::brandSoft());
        ThumbImage thumb(url, ThumbImage::ContentMode::Fill, placeholder, scripted, nullptr, m_pictures.get());
        thumb.resize(60, 60);
        thumb.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thumb));
        // Nothing is loading or waiting to load.
        QVERIFY(Settle::waitForSpawnedTasks());
        if (thumb.pictures())
            QCOMPARE(thumb.pictures()->busy() + thumb.pictures()->waiting(), 0);

        QCOMPARE(thumb.resolvedURL(), std::nullopt);
        QCOMPARE(thumb.state(), ThumbImage::State::Empty);
        QCOMPARE(server.requestCount(), 0);
        QVERIFY(placeholder->isVisible());
        QCOMPARE(pixelAt(thumb, QPoint(30, 30)), DSColor::brandSoft());
    }

    // Ways a load can fail, by status, by content or by connection. The second column is the
    // highest request count allowed, not an exact one.
    void thumbFailureShowsPlaceholder_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("maxRequests");
        QTest::newRow("404") << TestServer::Response::make(404, "missing", "text/plain") << 1;
        // The status is a success here, so it is the body that has to be turned down.
        QTest::newRow("not an image") << TestServer::Response::make(200, "<html>nope</html>", "text/html") << 1;
        // Qt's HTTP layer itself resends once on a connection closed before
        // any answer; the view adds no retry of its own.
        QTest::newRow("dropped") << TestServer::Response::drop() << 2;
        QTest::newRow("cut short") << TestServer::Response::partial(200, ImageSamples::solidPNG(DSColor::danger(), QSize(40, 40)), 20)
                                   << 1;
        // A chunk claiming 2 GB: refused at once, never read by Qt's decoder.
        QTest::newRow("hostile PNG") << pngResponse(ImageSamples::hostilePNG()) << 1;
    }
    void thumbFailureShowsPlaceholder()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(int, maxRequests);
        TestServer server;
        server.setDefaultResponse(response);
        QWidget *placeholder = solidWidget(DSColor::brandSoft());
        ThumbImage thumb(server.url(QStringLiteral("/a.png")).toString(), ThumbImage::ContentMode::Fit, placeholder,
                         false, nullptr, m_pictures.get());
        thumb.resize(50, 50);
        thumb.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thumb));

        QTRY_COMPARE(thumb.state(), ThumbImage::State::Failed);
        QVERIFY(thumb.image().isNull());
        QVERIFY(placeholder->isVisible());
        QCOMPARE(pixelAt(thumb, QPoint(25, 25)), DSColor::brandSoft());
        // The failed load is over, and nothing loads again or waits to.
        QTRY_COMPARE(server.openCount(), 0);
        QVERIFY(Settle::waitForSpawnedTasks());
        QCOMPARE(thumb.pictures()->busy() + thumb.pictures()->waiting(), 0);
        // A lower and an upper bound, since the dropped row may be asked for once or twice.
        QVERIFY(server.requestCount() >= 1);
        QVERIFY(server.requestCount() <= maxRequests); // never retried by the view
    }

    void thumbDestroyedWhileDecoding()
    {
        // A large noisy image takes a while to decode off the main thread;
        // the widget goes as soon as the answer is in.
        const QImage noise = ImageSamples::noise(QSize(1500, 1500), 1);
        TestServer server;
        server.setDefaultResponse(pngResponse(ImageSamples::encoded(noise, "PNG")));
        // On the heap, so that it can be deleted at a chosen moment, in the middle of its decode.
        auto *thumb = new ThumbImage(server.url(QStringLiteral("/big.png")).toString(), ThumbImage::ContentMode::Fit,
                                     nullptr, false, nullptr, m_pictures.get());
        // A live spawned task is the sign that decoding has begun; the state reads Loading from
        // the start of the fetch and could not tell the two apart.
        QVERIFY(QTest::qWaitFor([] { return liveSpawnedTasks() > 0; }, tessaranTryTimeoutMs));
        QCOMPARE(thumb->state(), ThumbImage::State::Loading);
        delete thumb;
        QVERIFY(QTest::qWaitFor([] { return liveSpawnedTasks() == 0; }, tessaranTryTimeoutMs));
        // Runs whatever the finished task posted to the main thread, so that a result still aimed
        // at the deleted widget would do its damage inside this test.
        TestMain::drainEvents();
        // The cache, which outlives the thumbnail, has nothing left under way.
        QCOMPARE(m_pictures->busy() + m_pictures->waiting(), 0);
        QCOMPARE(server.openCount(), 0);
        QCOMPARE(server.requestCount(), 1);
    }

    void thumbFollowsRedirects_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("loads");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("five") << 5 << true;
        QTest::newRow("six is too many") << 6 << false;
    }
    void thumbFollowsRedirects()
    {
        QFETCH(int, hops);
        QFETCH(bool, loads);
        TestServer server;
        // Each /rN points to the next and the picture waits at /r{hops}: with 5 hops, /r0 to /r4
        // redirect and /r5 answers. The picture is there for 6 hops as well, so that row fails by
        // the limit and not by a missing page.
        for (int i = 0; i < hops; ++i) {
            server.enqueue(QStringLiteral("/r%1").arg(i),
                           TestServer::Response::make(302).withHeader("Location", QStringLiteral("/r%1").arg(i + 1).toUtf8()));
        }
        server.enqueue(QStringLiteral("/r%1").arg(hops), pngResponse(ImageSamples::solidPNG(DSColor::danger(), QSize(8, 8))));

        ThumbImage thumb(server.url(QStringLiteral("/r0")).toString(), ThumbImage::ContentMode::Fit,
                         solidWidget(DSColor::brandSoft()), false, nullptr, m_pictures.get());
        // Waits for any end of the load and compares afterwards, so a wrong outcome is reported at
        // once instead of after a full timeout.
        QTRY_VERIFY(thumb.state() != ThumbImage::State::Loading);
        QCOMPARE(thumb.state(), loads ? ThumbImage::State::Loaded : ThumbImage::State::Failed);
        for (const TestServer::RecordedRequest &request : server.requests())
            QVERIFY(!request.hasHeader("Authorization"));
    }

    void thumbRefusesRedirectToOtherScheme()
    {
        TestServer server;
        // The first address is an accepted one; the scheme has to be checked again on the
        // redirect's target.
        server.enqueue(QStringLiteral("/a.png"),
                       TestServer::Response::make(302).withHeader("Location", "ftp://127.0.0.1/a.png"));
        ThumbImage thumb(server.url(QStringLiteral("/a.png")).toString(), ThumbImage::ContentMode::Fit,
                         solidWidget(DSColor::brandSoft()), false, nullptr, m_pictures.get());
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Failed);
    }

    void thumbContentMode_data()
    {
        QTest::addColumn<ThumbImage::ContentMode>("mode");
        QTest::addColumn<QColor>("edge"); // colour near the top edge of a square frame
        QTest::newRow("fit leaves bands") << ThumbImage::ContentMode::Fit << DSColor::brandSoft();
        QTest::newRow("fill covers") << ThumbImage::ContentMode::Fill << DSColor::danger();
    }
    void thumbContentMode()
    {
        QFETCH(ThumbImage::ContentMode, mode);
        QFETCH(QColor, edge);
        TestServer server;
        // A 2:1 image whose left half differs from its right half.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(DSColor::danger());
        // The temporary painter is destroyed at the end of this statement, so painting is over
        // before the image is saved.
        QPainter(&image).fillRect(QRect(0, 0, 20, 20), DSColor::success());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.enqueue(QStringLiteral("/a.png"), pngResponse(png));

        ThumbImage thumb(server.url(QStringLiteral("/a.png")).toString(), mode, solidWidget(DSColor::brandSoft()),
                         false, nullptr, m_pictures.get());
        QCOMPARE(thumb.contentMode(), mode);
        thumb.resize(80, 80);
        thumb.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thumb));
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Loaded);

        // In Fit the picture covers y = 20 to 60, so y = 3 and y = 76 fall in the bands. In Fill
        // it is 160 wide and starts at x = -40, putting its seam at 80 - 40 = 40. The points keep
        // 10 pixels or more from the seam, where scaling may blend the colours.
        QCOMPARE(pixelAt(thumb, QPoint(50, 3)), edge);
        QCOMPARE(pixelAt(thumb, QPoint(60, 40)), DSColor::danger());
        if (mode == ThumbImage::ContentMode::Fit) {
            // 80 x 40 centred: both halves visible, aspect kept.
            QCOMPARE(pixelAt(thumb, QPoint(10, 40)), DSColor::success());
            QCOMPARE(pixelAt(thumb, QPoint(10, 76)), DSColor::brandSoft());
        } else {
            // 160 x 80 centred: the middle of the image, its seam at x = 40.
            QCOMPARE(pixelAt(thumb, QPoint(30, 40)), DSColor::success());
            QCOMPARE(pixelAt(thumb, QPoint(50, 76)), DSColor::danger());
        }
    }

    void thumbDestroyedWhileLoading()
    {
        TestServer server;
        TestServer::Response held = pngResponse(ImageSamples::solidPNG(DSColor::danger(), QSize(8, 8)));
        held.asHeld();
        server.enqueue(QStringLiteral("/a.png"), held);
        auto thumb = std::make_unique<ThumbImage>(server.url(QStringLiteral("/a.png")).toString(),
                                                  ThumbImage::ContentMode::Fit, solidWidget(DSColor::brandSoft()),
                                                  false, nullptr, m_pictures.get());
        // The request has reached the server, so the thumb goes in the middle of a real load and
        // not before one began.
        QVERIFY(server.waitForHeld(1));
        thumb.reset();
        // Answered only after the thumb is gone, which makes the answer late by construction
        // rather than by timing.
        server.releaseHeld();
        // The server is done with the late answer, and what it woke has run.
        QTRY_COMPARE(server.openCount(), 0);
        QVERIFY(Settle::waitForSpawnedTasks());
        // The cache, which outlives the thumbnail, has nothing left under way
        // and asked once.
        QTRY_COMPARE(m_pictures->busy() + m_pictures->waiting(), 0);
        QCOMPARE(server.requestCount(), 1);
    }

    void thumbNewAddressAbandonsOldLoad()
    {
        TestServer server;
        TestServer::Response held = pngResponse(ImageSamples::solidPNG(DSColor::success(), QSize(8, 8)));
        held.asHeld();
        server.enqueue(QStringLiteral("/old.png"), held);
        server.enqueue(QStringLiteral("/new.png"), pngResponse(ImageSamples::solidPNG(DSColor::danger(), QSize(8, 8))));

        ThumbImage thumb(server.url(QStringLiteral("/old.png")).toString(), ThumbImage::ContentMode::Fit,
                         solidWidget(DSColor::brandSoft()), false, nullptr, m_pictures.get());
        QVERIFY(server.waitForHeld(1));
        thumb.setUrl(server.url(QStringLiteral("/new.png")).toString());
        // The old answer is still held at this point, so the new load must finish without waiting
        // for the one it replaced.
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Loaded);
        // Released once the new picture is in: an old answer that still reached the thumb would
        // replace it, and the colour check below would see that.
        server.releaseHeld();
        // The old load's late answer is over: the cache loads and decodes nothing.
        QTRY_COMPARE(server.openCount(), 0);
        QVERIFY(Settle::waitForSpawnedTasks());
        QTRY_COMPARE(thumb.pictures()->busy(), 0);
        QCOMPARE(thumb.image().pixelColor(0, 0), DSColor::danger());

        // Taking the address away also lets go of the picture, at once and without a turn of the
        // event loop.
        thumb.setUrl(std::nullopt);
        QCOMPARE(thumb.state(), ThumbImage::State::Empty);
        QVERIFY(thumb.image().isNull());
    }

private:
    // The cache thumbnails that share their pictures load through.
    std::unique_ptr<PictureCache> m_pictures;
};

// The class with Q_OBJECT is defined in a .cpp, so its generated meta-object code has to be
// included here, after the class; without it the test would not link.
TESSARAN_TEST_MAIN(TestThumbImage)
#include "tst_thumbimage.moc"
