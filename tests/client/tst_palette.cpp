#include "support/ImageSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include "ui/CoverTitlePlaceholder.h"
#include "client/DSColor.h"
#include "client/MediaNetwork.h"
#include "ui/PictureCache.h"
#include "client/Spawn.h"
#include "ui/ThumbImage.h"
#include "ui/WidgetPaint.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(TestServer::Response)
Q_DECLARE_METATYPE(ThumbImage::ContentMode)

namespace {

// A plain widget filled with one palette colour, standing in for a
// placeholder.
QWidget *solidWidget(const QColor &color)
{
    auto *widget = new QWidget;
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

QByteArray pngBytes(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor pixelAt(QWidget &widget, const QPoint &point)
{
    return widget.grab().toImage().pixelColor(point);
}

TestServer::Response pngResponse(const QByteArray &png)
{
    return TestServer::Response::make(200, png, "image/png");
}

} // namespace

class TestPalette final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paletteColours_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("hex");
        QTest::newRow("brand") << DSColor::brand() << QStringLiteral("#7B61FF");
        QTest::newRow("brandDeep") << DSColor::brandDeep() << QStringLiteral("#5B3CC4");
        QTest::newRow("brandTint") << DSColor::brandTint() << QStringLiteral("#F4F1FF");
        QTest::newRow("brandSoft") << DSColor::brandSoft() << QStringLiteral("#EDE7FF");
        QTest::newRow("brandLine") << DSColor::brandLine() << QStringLiteral("#E4DCFF");
        QTest::newRow("success") << DSColor::success() << QStringLiteral("#10B267");
        QTest::newRow("successDeep") << DSColor::successDeep() << QStringLiteral("#0D904F");
        QTest::newRow("successTint") << DSColor::successTint() << QStringLiteral("#E6F4EA");
        QTest::newRow("warning") << DSColor::warning() << QStringLiteral("#E37400");
        QTest::newRow("warningDeep") << DSColor::warningDeep() << QStringLiteral("#B26A00");
        QTest::newRow("warningTint") << DSColor::warningTint() << QStringLiteral("#FEF7E0");
        QTest::newRow("danger") << DSColor::danger() << QStringLiteral("#D93025");
        QTest::newRow("dangerTint") << DSColor::dangerTint() << QStringLiteral("#FCE8E6");
        QTest::newRow("ink") << DSColor::ink() << QStringLiteral("#1D1D1F");
        QTest::newRow("inkSecondary") << DSColor::inkSecondary() << QStringLiteral("#3C3C43");
        QTest::newRow("inkTertiary") << DSColor::inkTertiary() << QStringLiteral("#6E6E73");
        QTest::newRow("inkMuted") << DSColor::inkMuted() << QStringLiteral("#86868B");
        QTest::newRow("inkFaint") << DSColor::inkFaint() << QStringLiteral("#AEAEB2");
        QTest::newRow("surface") << DSColor::surface() << QStringLiteral("#FAFAFB");
        QTest::newRow("surfaceSunken") << DSColor::surfaceSunken() << QStringLiteral("#EFEFF4");
        QTest::newRow("white") << DSColor::white() << QStringLiteral("#FFFFFF");
        QTest::newRow("hairline") << DSColor::hairline() << QStringLiteral("#E9E9EC");
        QTest::newRow("brandWash") << DSColor::brandWash() << QStringLiteral("#FAF8FF");
    }
    void paletteColours()
    {
        QFETCH(QColor, color);
        QFETCH(QString, hex);
        QVERIFY(color == color.toRgb()); // an sRGB colour, not converted
        QCOMPARE(color.alpha(), 255);
        QCOMPARE(color.name(QColor::HexRgb).toUpper(), hex);
        const int r = hex.mid(1, 2).toInt(nullptr, 16);
        const int g = hex.mid(3, 2).toInt(nullptr, 16);
        const int b = hex.mid(5, 2).toInt(nullptr, 16);
        QCOMPARE(color.redF(), float(r / 255.0));
        QCOMPARE(color.greenF(), float(g / 255.0));
        QCOMPARE(color.blueF(), float(b / 255.0));
    }

    void warningHasNoBlue()
    {
        QCOMPARE(DSColor::warning().blueF(), 0.0f);
        QCOMPARE(DSColor::warningDeep().blueF(), 0.0f);
    }

    void webURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("https") << QStringLiteral("https://cdn.example.com/a.png") << QStringLiteral("https://cdn.example.com/a.png");
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTP://cdn.example.com/a.png") << QStringLiteral("http://cdn.example.com/a.png");
        QTest::newRow("trimmed") << QStringLiteral(" \n https://cdn.example.com/a.png?x=1 \t") << QStringLiteral("https://cdn.example.com/a.png?x=1");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << QStringLiteral(" \n") << QString();
        QTest::newRow("bare host and path") << QStringLiteral("cdn.example.com/a.png") << QString();
        QTest::newRow("host and port") << QStringLiteral("localhost:8080/a.png") << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://cdn.example.com/a.png") << QString();
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,AAAA") << QString();
        QTest::newRow("no host") << QStringLiteral("http:///a.png") << QString();
        QTest::newRow("relative") << QStringLiteral("/a.png") << QString();
    }
    void webURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QUrl> url = ::webURL(text);
        QCOMPARE(url.has_value(), !expected.isEmpty());
        if (url)
            QCOMPARE(url->toString(), expected);
    }

    void mediaRequestRules()
    {
        const QNetworkRequest request = mediaRequest(QUrl(QStringLiteral("https://cdn.example.com/a.png")));
        QCOMPARE(request.maximumRedirectsAllowed(), 5);
        QCOMPARE(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::NoLessSafeRedirectPolicy));
        QVERIFY(!request.hasRawHeader("Authorization"));
        // A stalled transfer ends after the API's idle timeout.
        QCOMPARE(request.transferTimeout(), 60000);
        QCOMPARE(mediaNetworkManager().transferTimeout(), 60000);
        QCOMPARE(&mediaNetworkManager(), &mediaNetworkManager());
    }

    void reservedHostNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("reserved");
        QTest::newRow("example name") << QStringLiteral("media.tessaran.example") << true;
        QTest::newRow("upper case, final dot") << QStringLiteral("CDN.Example.") << true;
        QTest::newRow("invalid") << QStringLiteral("a.invalid") << true;
        QTest::newRow("test") << QStringLiteral("test") << true;
        QTest::newRow("ends in the letters only") << QStringLiteral("mytest") << false;
        QTest::newRow("example.com is real") << QStringLiteral("cdn.example.com") << false;
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void reservedHostNames()
    {
        QFETCH(QString, host);
        QFETCH(bool, reserved);
        QCOMPARE(isReservedHostName(host), reserved);
    }

    // A reserved name fails on a later turn, without a lookup; an abort
    // before then finishes it once, as cancelled.
    void reservedNameFailsAtOnce()
    {
        const QUrl url(QStringLiteral("https://media.tessaran.example/a.png"));
        QNetworkReply *reply = mediaNetworkManager().get(mediaRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait(60000));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(reply->error(), QNetworkReply::HostNotFoundError);
        QCOMPARE(reply->url(), url);
        QVERIFY(reply->readAll().isEmpty());
        delete reply;

        QNetworkReply *aborted = mediaNetworkManager().get(mediaRequest(url));
        QSignalSpy abortedFinished(aborted, &QNetworkReply::finished);
        aborted->abort();
        QCOMPARE(abortedFinished.size(), 1);
        QCOMPARE(aborted->error(), QNetworkReply::OperationCanceledError);
        // What the abort queued has run.
        TestMain::drainEvents();
        QCOMPARE(abortedFinished.size(), 1);
        delete aborted;

        ThumbImage thumb(url.toString(), ThumbImage::ContentMode::Fit, nullptr, nullptr, false, m_pictures.get());
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Failed);
    }

    void thumbLoadsTrimmedAddress()
    {
        TestServer server;
        const QByteArray png = pngBytes(QSize(40, 20), DSColor::danger());
        TestServer::Response held = pngResponse(png);
        held.asHeld();
        server.enqueue(QStringLiteral("/covers/a.png"), held);

        const QString address = QStringLiteral(" \n") + server.url(QStringLiteral("/covers/a.png")).toString()
                                + QStringLiteral(" \n");
        QWidget *placeholder = solidWidget(DSColor::brandSoft());
        ThumbImage thumb(address, ThumbImage::ContentMode::Fit, placeholder, nullptr, false, m_pictures.get());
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
        QVERIFY(!request.hasHeader("Authorization"));

        server.releaseHeld();
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Loaded);
        QCOMPARE(thumb.image().size(), QSize(40, 20));
        QCOMPARE(pixelAt(thumb, QPoint(40, 20)), DSColor::danger());
        QCOMPARE(server.requestCount(), 1);
    }

    void init()
    {
        // Every test starts without kept pictures.
        m_pictures = std::make_unique<PictureCache>(false);
    }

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
        QTest::newRow("never enlarged") << QSize(40, 20) << QSize(80, 40) << ThumbImage::ContentMode::Fill
                                        << QSize(40, 20);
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
        ThumbImage first(address, ThumbImage::ContentMode::Fill, solidWidget(DSColor::brandSoft()), nullptr, false,
                         m_pictures.get());
        first.resize(100, 100);
        first.show();
        QTRY_COMPARE(first.state(), ThumbImage::State::Loaded);
        // Covers 100 x 100 with the aspect ratio kept, nothing more.
        QCOMPARE(first.image().size() / first.devicePixelRatioF(), QSize(100, 177));
        QCOMPARE(m_pictures->count(), 1);

        // Another thumbnail of the address, no larger: straight from the cache.
        ThumbImage second(address, ThumbImage::ContentMode::Fill, solidWidget(DSColor::brandSoft()), nullptr, false,
                          m_pictures.get());
        second.resize(60, 60);
        QCOMPARE(second.state(), ThumbImage::State::Loaded);
        QCOMPARE(server.requestCount(), 1);

        // A larger frame needs more pixels than the reduced image holds.
        ThumbImage larger(address, ThumbImage::ContentMode::Fill, solidWidget(DSColor::brandSoft()), nullptr, false,
                          m_pictures.get());
        QCOMPARE(larger.state(), ThumbImage::State::Loaded);
        larger.resize(300, 300);
        larger.show();
        QVERIFY(QTest::qWaitForWindowExposed(&larger));
        QTRY_COMPARE(server.requestCount(), 2);
        QTRY_COMPARE(larger.state(), ThumbImage::State::Loaded);
        QVERIFY(larger.image().width() >= 300);
    }

    void thumbReloadRefetches()
    {
        TestServer server;
        server.enqueue(QStringLiteral("/a.png"), TestServer::Response::make(500, "busy", "text/plain"));
        server.enqueue(QStringLiteral("/a.png"), pngResponse(pngBytes(QSize(8, 8), DSColor::danger())));
        server.enqueue(QStringLiteral("/a.png"), pngResponse(pngBytes(QSize(8, 8), DSColor::success())));
        const QString address = server.url(QStringLiteral("/a.png")).toString();

        ThumbImage thumb(address, ThumbImage::ContentMode::Fit, solidWidget(DSColor::brandSoft()), nullptr, false,
                         m_pictures.get());
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Failed);
        // A failure is not kept: a new thumbnail asks again.
        QCOMPARE(m_pictures->count(), 0);
        ThumbImage again(address, ThumbImage::ContentMode::Fit, solidWidget(DSColor::brandSoft()), nullptr, false,
                         m_pictures.get());
        QTRY_COMPARE(again.state(), ThumbImage::State::Loaded);
        QCOMPARE(again.image().pixelColor(0, 0), DSColor::danger());
        QCOMPARE(server.requestCount(), 2);

        // Reloading drops the cached image and fetches anew.
        again.reload();
        QCOMPARE(again.state(), ThumbImage::State::Loading);
        QTRY_COMPARE(again.state(), ThumbImage::State::Loaded);
        QCOMPARE(again.image().pixelColor(0, 0), DSColor::success());
        QCOMPARE(server.requestCount(), 3);
    }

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
                         solidWidget(DSColor::brandSoft()), nullptr, false, m_pictures.get());
        QVERIFY(server.waitForStreams(1));
        if (!announced) {
            // Just past the cap, in blocks.
            const QByteArray block(4 * 1024 * 1024, 'x');
            const qint64 blocks = ThumbImage::kMaxBytes / block.size() + 1;
            for (qint64 i = 0; i < blocks; ++i)
                server.pushChunk(block);
        }
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Failed);
        QCOMPARE(thumb.pictures()->count(), 0);
    }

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
        server.setDefaultResponse(pngResponse(pngBytes(QSize(10, 10), DSColor::danger())));
        if (url)
            url->replace(QStringLiteral("PORT"), QString::number(server.baseUrl().port()));

        QWidget *placeholder = solidWidget(DSColor::brandSoft());
        ThumbImage thumb(url, ThumbImage::ContentMode::Fill, placeholder, nullptr, scripted, m_pictures.get());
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

    void thumbFailureShowsPlaceholder_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("maxRequests");
        QTest::newRow("404") << TestServer::Response::make(404, "missing", "text/plain") << 1;
        QTest::newRow("not an image") << TestServer::Response::make(200, "<html>nope</html>", "text/html") << 1;
        // Qt's HTTP layer itself resends once on a connection closed before
        // any answer; the view adds no retry of its own.
        QTest::newRow("dropped") << TestServer::Response::drop() << 2;
        QTest::newRow("cut short") << TestServer::Response::partial(200, pngBytes(QSize(40, 40), DSColor::danger()), 20)
                                   << 1;
        // A chunk claiming 2 GB: refused at once, never read by Qt's decoder.
        QTest::newRow("hostile PNG") << pngResponse(ImageSamples::hostilePNG()) << 1;
    }
    void thumbDestroyedWhileDecoding()
    {
        // A large noisy image takes a while to decode off the main thread;
        // the widget goes as soon as the answer is in.
        const QImage noise = ImageSamples::noise(QSize(1500, 1500), 1);
        TestServer server;
        server.setDefaultResponse(pngResponse(ImageSamples::encoded(noise, "PNG")));
        auto *thumb = new ThumbImage(server.url(QStringLiteral("/big.png")).toString(), ThumbImage::ContentMode::Fit,
                                     nullptr, nullptr, false, m_pictures.get());
        QVERIFY(QTest::qWaitFor([] { return liveSpawnedTasks() > 0; }, 5000));
        QCOMPARE(thumb->state(), ThumbImage::State::Loading);
        delete thumb;
        QVERIFY(QTest::qWaitFor([] { return liveSpawnedTasks() == 0; }, 10000));
        TestMain::drainEvents();
    }

    void thumbFailureShowsPlaceholder()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(int, maxRequests);
        TestServer server;
        server.setDefaultResponse(response);
        QWidget *placeholder = solidWidget(DSColor::brandSoft());
        ThumbImage thumb(server.url(QStringLiteral("/a.png")).toString(), ThumbImage::ContentMode::Fit, placeholder,
                         nullptr, false, m_pictures.get());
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
        QVERIFY(server.requestCount() >= 1);
        QVERIFY(server.requestCount() <= maxRequests); // never retried by the view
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
        for (int i = 0; i < hops; ++i) {
            server.enqueue(QStringLiteral("/r%1").arg(i),
                           TestServer::Response::make(302).withHeader("Location", QStringLiteral("/r%1").arg(i + 1).toUtf8()));
        }
        server.enqueue(QStringLiteral("/r%1").arg(hops), pngResponse(pngBytes(QSize(8, 8), DSColor::danger())));

        ThumbImage thumb(server.url(QStringLiteral("/r0")).toString(), ThumbImage::ContentMode::Fit,
                         solidWidget(DSColor::brandSoft()), nullptr, false, m_pictures.get());
        QTRY_VERIFY(thumb.state() != ThumbImage::State::Loading);
        QCOMPARE(thumb.state(), loads ? ThumbImage::State::Loaded : ThumbImage::State::Failed);
        for (const TestServer::RecordedRequest &request : server.requests())
            QVERIFY(!request.hasHeader("Authorization"));
    }

    void thumbRefusesRedirectToOtherScheme()
    {
        TestServer server;
        server.enqueue(QStringLiteral("/a.png"),
                       TestServer::Response::make(302).withHeader("Location", "ftp://127.0.0.1/a.png"));
        ThumbImage thumb(server.url(QStringLiteral("/a.png")).toString(), ThumbImage::ContentMode::Fit,
                         solidWidget(DSColor::brandSoft()), nullptr, false, m_pictures.get());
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
        QPainter(&image).fillRect(QRect(0, 0, 20, 20), DSColor::success());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.enqueue(QStringLiteral("/a.png"), pngResponse(png));

        ThumbImage thumb(server.url(QStringLiteral("/a.png")).toString(), mode, solidWidget(DSColor::brandSoft()),
                         nullptr, false, m_pictures.get());
        QCOMPARE(thumb.contentMode(), mode);
        thumb.resize(80, 80);
        thumb.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thumb));
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Loaded);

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
        TestServer::Response held = pngResponse(pngBytes(QSize(8, 8), DSColor::danger()));
        held.asHeld();
        server.enqueue(QStringLiteral("/a.png"), held);
        auto thumb = std::make_unique<ThumbImage>(server.url(QStringLiteral("/a.png")).toString(),
                                                  ThumbImage::ContentMode::Fit, solidWidget(DSColor::brandSoft()),
                                                  nullptr, false, m_pictures.get());
        QVERIFY(server.waitForHeld(1));
        thumb.reset();
        server.releaseHeld();
        // The server is done with the late answer, and what it woke has run.
        QTRY_COMPARE(server.openCount(), 0);
        QVERIFY(Settle::waitForSpawnedTasks());
    }

    void thumbNewAddressAbandonsOldLoad()
    {
        TestServer server;
        TestServer::Response held = pngResponse(pngBytes(QSize(8, 8), DSColor::success()));
        held.asHeld();
        server.enqueue(QStringLiteral("/old.png"), held);
        server.enqueue(QStringLiteral("/new.png"), pngResponse(pngBytes(QSize(8, 8), DSColor::danger())));

        ThumbImage thumb(server.url(QStringLiteral("/old.png")).toString(), ThumbImage::ContentMode::Fit,
                         solidWidget(DSColor::brandSoft()), nullptr, false, m_pictures.get());
        QVERIFY(server.waitForHeld(1));
        thumb.setUrl(server.url(QStringLiteral("/new.png")).toString());
        QTRY_COMPARE(thumb.state(), ThumbImage::State::Loaded);
        server.releaseHeld();
        // The old load's late answer is over: the cache loads and decodes nothing.
        QTRY_COMPARE(server.openCount(), 0);
        QVERIFY(Settle::waitForSpawnedTasks());
        QTRY_COMPARE(thumb.pictures()->busy(), 0);
        QCOMPARE(thumb.image().pixelColor(0, 0), DSColor::danger());

        thumb.setUrl(std::nullopt);
        QCOMPARE(thumb.state(), ThumbImage::State::Empty);
        QVERIFY(thumb.image().isNull());
    }

    void coverTitleThreeLines()
    {
        QWidget background;
        background.resize(200, 120);
        background.setAutoFillBackground(true);
        QPalette palette = background.palette();
        palette.setColor(QPalette::Window, DSColor::ink());
        background.setPalette(palette);
        auto *title = new CoverTitlePlaceholder(
            QStringLiteral("第一行\n第二行\n第三行\n第四行\n第五行"), &background);
        title->setGeometry(background.rect());
        background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&background));

        QCOMPARE(title->displayedLines(),
                 QStringList({QStringLiteral("第一行"), QStringLiteral("第二行"), QStringLiteral("第三行…")}));
        // 10 design points are 10 logical pixels: 7.5 Qt points at 96 dpi.
        QCOMPARE(title->titleFont().pointSizeF(), 7.5);
        QCOMPARE(title->titleFont().weight(), QFont::Medium);
        const QColor color = CoverTitlePlaceholder::textColor();
        QCOMPARE(color.rgb(), DSColor::white().rgb());
        QCOMPARE(color.alpha(), qRound(0.86 * 255));

        // The drawn text: three centred rows, never brighter than white at 86 %.
        const QImage image = background.grab().toImage();
        const QRgb ink = DSColor::ink().rgb();
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (p == ink)
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                brightest = std::max(brightest, qRed(p));
            }
        }
        QVERIFY(right >= 0);
        QVERIFY2(qAbs(left - (image.width() - 1 - right)) <= 3, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        QVERIFY2(qAbs(top - (image.height() - 1 - bottom)) <= 4, qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
        const int expected = qRound(0.86 * 255 + 0.14 * qRed(ink));
        QVERIFY2(brightest <= expected + 2 && brightest >= expected - 30, qPrintable(QString::number(brightest)));
        const int lineSpacing = int(QFontMetricsF(title->titleFont()).lineSpacing());
        QVERIFY(bottom - top > 2 * lineSpacing);
        QVERIFY(bottom - top < 3 * lineSpacing + 2);
    }

    void coverTitleWrapsAndElides()
    {
        CoverTitlePlaceholder title(QString(60, QChar(0x5B57)));
        title.resize(100, 120);
        const QStringList lines = title.displayedLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(2).endsWith(QChar(0x2026)));
        const QFontMetricsF metrics(title.titleFont());
        for (const QString &line : lines)
            QVERIFY(metrics.horizontalAdvance(line) <= 100 - 2 * CoverTitlePlaceholder::kSidePadding + 0.5);
    }

    void coverTitleShortAndPlain_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << QStringLiteral("短标题") << QStringList{QStringLiteral("短标题")};
        QTest::newRow("exactly three lines") << QStringLiteral("一\n二\n三")
                                             << QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
        QTest::newRow("trailing line break") << QStringLiteral("一\n二\n三\n")
                                             << QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
        QTest::newRow("markup stays text") << QStringLiteral("<b>粗</b>") << QStringList{QStringLiteral("<b>粗</b>")};
        QTest::newRow("empty") << QString() << QStringList();
    }
    void coverTitleShortAndPlain()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        CoverTitlePlaceholder title(text);
        title.resize(200, 100);
        QCOMPARE(title.displayedLines(), lines);
    }

    // A card or gradient of many pixels (a dashboard box, a panel) is drawn
    // straight and keeps no picture of itself; one of a grid's size is kept.
    // Both show the pixels of the shape drawn in one go.
    void largeChromeKeepsNoPicture_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("kept");
        QTest::newRow("grid card") << QRectF(10, 8, 180, 120) << true;
        QTest::newRow("dashboard box") << QRectF(10, 8, 700, 400) << false;
        QTest::newRow("dashboard box between pixels") << QRectF(10.5, 8.25, 700, 400) << false;
    }
    void largeChromeKeepsNoPicture()
    {
        QFETCH(QRectF, box);
        QFETCH(bool, kept);
        const QColor fill = DSColor::surface();
        const QColor stroke = DSColor::hairline();
        const auto canvas = [] {
            QImage image(730, 420, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        };
        // What the card's picture would hold, drawn in one go.
        QImage expected = canvas();
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            QPainterPath path;
            path.addRoundedRect(box, 12, 12);
            painter.drawPath(path);
            QPen pen(stroke, 1.0);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            QPainterPath outline;
            outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
            painter.drawPath(outline);
        }
        const qsizetype before = WidgetPaint::keptChromeBytes();
        QImage card = canvas();
        {
            QPainter painter(&card);
            WidgetPaint::paintCard(painter, box, 12, fill, stroke, 1.0);
        }
        QCOMPARE(WidgetPaint::keptChromeBytes() > before, kept);
        int differing = 0;
        for (int y = 0; y < card.height(); ++y) {
            for (int x = 0; x < card.width(); ++x) {
                const QRgb a = expected.pixel(x, y);
                const QRgb b = card.pixel(x, y);
                if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2 || qAbs(qBlue(a) - qBlue(b)) > 2
                    || qAbs(qAlpha(a) - qAlpha(b)) > 2)
                    ++differing;
            }
        }
        QCOMPARE(differing, 0);

        const qsizetype beforeGradient = WidgetPaint::keptChromeBytes();
        QImage gradient = canvas();
        {
            QPainter painter(&gradient);
            WidgetPaint::fillLinearGradient(painter, box, DSColor::brand(), DSColor::white(), Qt::Vertical, 12);
        }
        QCOMPARE(WidgetPaint::keptChromeBytes() > beforeGradient, kept);
        const QPoint middle = box.center().toPoint();
        QVERIFY(qAlpha(gradient.pixel(middle)) == 255);
        QCOMPARE(qAlpha(gradient.pixel(box.topLeft().toPoint())), 0); // rounded corner
    }

    void paintCardRestoresPainter()
    {
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(DSColor::ink(), 3));
        painter.setBrush(DSColor::brandTint());
        painter.setOpacity(0.5);
        const QPainter::RenderHints hints = painter.renderHints();

        WidgetPaint::paintCard(painter, QRectF(0, 0, 60, 40), 10, DSColor::surface(), DSColor::hairline(), 2);
        QCOMPARE(painter.pen().color(), DSColor::ink());
        QCOMPARE(painter.pen().widthF(), 3.0);
        QCOMPARE(painter.brush().color(), DSColor::brandTint());
        QCOMPARE(painter.opacity(), 0.5);
        QCOMPARE(painter.renderHints(), hints);
        painter.setOpacity(1);
        WidgetPaint::paintCard(painter, QRectF(0, 0, 60, 40), 10, DSColor::surface(), DSColor::hairline(), 2);
        painter.end();

        QCOMPARE(image.pixelColor(30, 20), DSColor::surface());
        QCOMPARE(image.pixelColor(30, 0), DSColor::hairline());
        QCOMPARE(image.pixelColor(0, 20), DSColor::hairline());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // rounded corner
    }

    // The straight outline looks like the cached one, touches only the edge
    // and leaves the painter as it was.
    void directOutlineMatchesCachedOne_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QRectF>("box");
        const QRectF whole(10, 6, 180, 120);
        QTest::newRow("hairline") << 0.5 << DSColor::ink() << whole;
        QTest::newRow("one point, translucent") << 1.0 << QColor(255, 255, 255, 230) << whole;
        QTest::newRow("two points") << 2.0 << DSColor::brand() << whole;
        QTest::newRow("between pixels") << 1.0 << DSColor::ink() << QRectF(10.5, 6.25, 180, 120);
    }
    void directOutlineMatchesCachedOne()
    {
        QFETCH(qreal, width);
        QFETCH(QColor, color);
        QFETCH(QRectF, box);
        bool painterKept = false;
        const auto draw = [&](bool direct) -> QImage {
            QImage image(200, 140, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setPen(QPen(DSColor::ink(), 3));
            painter.setBrush(DSColor::brandTint());
            const QPainter::RenderHints hints = painter.renderHints();
            if (direct)
                WidgetPaint::strokeRoundedRectDirect(painter, box, 18, color, width);
            else
                WidgetPaint::strokeRoundedRect(painter, box, 18, color, width);
            if (direct) {
                painterKept = painter.pen().widthF() == 3.0 && painter.brush().color() == DSColor::brandTint()
                           && painter.renderHints() == hints;
            }
            painter.end();
            return image;
        };
        const QImage cached = draw(false);
        const QImage direct = draw(true);
        int differing = 0;
        for (int y = 0; y < direct.height(); ++y) {
            for (int x = 0; x < direct.width(); ++x) {
                const QRgb a = cached.pixel(x, y);
                const QRgb b = direct.pixel(x, y);
                // Blending the cached picture may round a channel by a step or two.
                if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2 || qAbs(qBlue(a) - qBlue(b)) > 2
                    || qAbs(qAlpha(a) - qAlpha(b)) > 2)
                    ++differing;
            }
        }
        QVERIFY(painterKept);
        QCOMPARE(differing, 0);
        QVERIFY(qAlpha(direct.pixel(100, 6)) > 0); // the top edge
        QCOMPARE(qAlpha(direct.pixel(100, 66)), 0); // nothing inside
        QCOMPARE(qAlpha(direct.pixel(10, 6)), 0); // rounded corner
    }

    // A rounded rectangle filled straight gives the pixels of one smoothed
    // fill of its shape (a radius over half the shorter side is that half),
    // inside the painter's clip, and leaves the painter as it was.
    void directFillMatchesOneFill_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QPoint>("translation");
        QTest::addColumn<QRect>("clip");
        const QColor shadow(29, 29, 31, 9);
        const QRect none;
        QTest::newRow("shadow layer") << QRectF(20, 16, 150, 200) << 18.0 << shadow << QPoint() << none;
        QTest::newRow("opaque") << QRectF(10, 10, 120, 90) << 14.0 << DSColor::white() << QPoint() << none;
        QTest::newRow("translated painter") << QRectF(20, 16, 150, 200) << 18.0 << shadow << QPoint(5, 7) << none;
        QTest::newRow("between pixels") << QRectF(30.5, 25.25, 130, 180) << 14.0 << shadow << QPoint() << none;
        QTest::newRow("corners meet") << QRectF(10, 10, 30, 7) << 6.0 << DSColor::brand() << QPoint() << none;
        QTest::newRow("square corners, tall") << QRectF(10, 10, 100, 300) << 0.0 << shadow << QPoint() << none;
        QTest::newRow("radius over half") << QRectF(10, 10, 60, 40) << 50.0 << DSColor::brand() << QPoint() << none;
        QTest::newRow("clipped") << QRectF(20, 16, 150, 200) << 18.0 << shadow << QPoint() << QRect(0, 100, 90, 120);
    }
    void directFillMatchesOneFill()
    {
        QFETCH(QRectF, rect);
        QFETCH(qreal, radius);
        QFETCH(QColor, color);
        QFETCH(QPoint, translation);
        QFETCH(QRect, clip);
        bool painterKept = false;
        const auto draw = [&](bool direct) -> QImage {
            QImage image(200, 330, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(240, 240, 245));
            QPainter painter(&image);
            painter.translate(translation);
            if (!clip.isNull())
                painter.setClipRect(clip);
            painter.setPen(QPen(DSColor::ink(), 3));
            painter.setBrush(DSColor::brandTint());
            if (direct) {
                WidgetPaint::fillRoundedRectDirect(painter, rect, radius, color);
                painterKept = painter.pen().widthF() == 3.0 && painter.brush().color() == DSColor::brandTint()
                           && !painter.testRenderHint(QPainter::Antialiasing)
                           && painter.hasClipping() == !clip.isNull() && painter.transform().dx() == translation.x();
            } else {
                const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
                QPainterPath shape;
                shape.addRoundedRect(rect, r, r);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawPath(shape);
            }
            painter.end();
            return image;
        };
        const QImage one = draw(false);
        const QImage direct = draw(true);
        QVERIFY(painterKept);
        QCOMPARE(direct, one);
        QImage untouched(direct.size(), direct.format());
        untouched.fill(QColor(240, 240, 245));
        QVERIFY(direct != untouched);
    }

    // A rounded outline drawn straight gives the pixels of one stroke of its
    // whole shape (inside the pixels of rect), large or small, on whole
    // pixels or between them, inside the painter's clip.
    void directOutlineMatchesOneStroke_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QRect>("clip");
        const QColor hairline(29, 29, 31, 15);
        const QRect none;
        QTest::newRow("card, one point") << QRectF(20, 16, 360, 470) << 18.0 << 1.0 << QColor(255, 255, 255, 230) << none;
        QTest::newRow("card, hairline") << QRectF(20, 16, 360, 470) << 18.0 << 0.5 << hairline << none;
        QTest::newRow("two points") << QRectF(10, 6, 180, 120) << 18.0 << 2.0 << DSColor::brand() << none;
        QTest::newRow("between pixels") << QRectF(10.5, 6.25, 180, 120) << 18.0 << 1.0 << DSColor::ink() << none;
        QTest::newRow("corners meet") << QRectF(10, 6, 40, 30) << 14.0 << 1.0 << DSColor::ink() << none;
        QTest::newRow("square corners") << QRectF(10, 6, 180, 300) << 0.0 << 1.0 << DSColor::ink() << none;
        QTest::newRow("clipped") << QRectF(20, 16, 360, 470) << 18.0 << 1.0 << DSColor::ink() << QRect(0, 200, 120, 300);
    }
    void directOutlineMatchesOneStroke()
    {
        QFETCH(QRectF, box);
        QFETCH(qreal, radius);
        QFETCH(qreal, width);
        QFETCH(QColor, color);
        QFETCH(QRect, clip);
        const auto draw = [&](bool direct) -> QImage {
            QImage image(400, 500, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(240, 240, 245));
            QPainter painter(&image);
            if (!clip.isNull())
                painter.setClipRect(clip);
            if (direct) {
                WidgetPaint::strokeRoundedRectDirect(painter, box, radius, color, width);
            } else {
                painter.setClipRect(box.toAlignedRect(), Qt::IntersectClip);
                painter.setRenderHint(QPainter::Antialiasing);
                QPen pen(color, width);
                pen.setJoinStyle(Qt::RoundJoin);
                painter.setPen(pen);
                const QRectF shape = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
                const qreal r = qMin(qMax<qreal>(0, radius - width / 2), qMin(shape.width(), shape.height()) / 2);
                QPainterPath outline;
                if (r > 0)
                    outline.addRoundedRect(shape, r, r);
                else
                    outline.addRect(shape);
                painter.drawPath(outline);
            }
            painter.end();
            return image;
        };
        const QImage direct = draw(true);
        QCOMPARE(direct, draw(false));
        QImage untouched(direct.size(), direct.format());
        untouched.fill(QColor(240, 240, 245));
        QVERIFY(direct != untouched);
    }

    // The soft shadow is strongest under the moved shape, about half as
    // strong at its edge, gone half the blur beyond it, and drawn only inside the clip.
    void softShadowFadesOutwardsFromTheMovedShape()
    {
        const QRectF shape(60, 40, 120, 80);
        bool painterKept = true;
        const auto draw = [&](QRect clip) {
            QImage image(240, 200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            if (!clip.isNull())
                painter.setClipRect(clip);
            WidgetPaint::paintSoftShadow(painter, shape, 12, DSColor::black(), 0.4, 20, QPointF(0, 10));
            painterKept = painterKept && !painter.testRenderHint(QPainter::Antialiasing) && painter.brush().style() == Qt::NoBrush;
            painter.end();
            return image;
        };
        const QImage shadow = draw(QRect());
        // Under the middle of the moved shape every layer lies over the others.
        const int full = qAlpha(shadow.pixel(120, 90));
        QVERIFY2(full > 255 * 0.3 && full <= qRound(255 * 0.4), qPrintable(QString::number(full)));
        // About half as strong on either side of the moved shape's left edge.
        const int edge = (qAlpha(shadow.pixel(59, 90)) + qAlpha(shadow.pixel(60, 90))) / 2;
        QVERIFY2(qAbs(edge - full / 2) <= full / 6, qPrintable(QString::number(edge)));
        QVERIFY(qAlpha(shadow.pixel(52, 90)) < edge && qAlpha(shadow.pixel(52, 90)) > 0);
        QCOMPARE(qAlpha(shadow.pixel(48, 90)), 0); // half the blur beyond the edge
        QCOMPARE(qAlpha(shadow.pixel(120, 38)), 0); // above: the shadow is moved down
        QVERIFY(qAlpha(shadow.pixel(120, 138)) > 0); // below, where it is moved to
        const QImage clipped = draw(QRect(0, 0, 240, 60));
        QCOMPARE(qAlpha(clipped.pixel(120, 90)), 0);
        QCOMPARE(clipped.copy(0, 0, 240, 60), shadow.copy(0, 0, 240, 60));
        QImage untouched(240, 200, QImage::Format_ARGB32_Premultiplied);
        untouched.fill(Qt::transparent);
        QCOMPARE(draw(QRect(0, 141, 240, 59)), untouched); // below its reach
        QVERIFY(painterKept);
    }

    // Painting in bands gives the pixels of one paint, inside the clip the
    // painter already had, with one call per band.
    void bandsPaintTheSamePixels()
    {
        const auto paint = [](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            for (int spread = 12; spread >= 0; spread -= 4) {
                painter.setBrush(QColor(29, 29, 31, 9));
                painter.drawRoundedRect(QRectF(20, 16, 150, 200).adjusted(-spread, -spread, spread, spread), 18 + spread,
                                        18 + spread);
            }
            painter.setBrush(QColor(255, 255, 255, 200));
            painter.drawRoundedRect(QRectF(30.5, 25.25, 130, 180), 14, 14);
            WidgetPaint::strokeRoundedRectDirect(painter, QRectF(30, 25, 130, 180), 14, DSColor::ink(), 0.5);
        };
        const QRect clip(10, 40, 170, 150);
        const auto draw = [&](bool bands) {
            QImage image(200, 240, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setClipRect(clip);
            if (bands)
                WidgetPaint::paintInBands(painter, image.rect(), [&] { paint(painter); });
            else
                paint(painter);
            return image;
        };
        QCOMPARE(draw(true), draw(false));
        const QImage banded = draw(true);
        QVERIFY(qAlpha(banded.pixel(90, 100)) > 0);
        QCOMPARE(qAlpha(banded.pixel(90, 20)), 0); // above the clip

        QImage image(10, 30, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QList<QRect> bands;
        WidgetPaint::paintInBands(painter, QRect(0, 3, 10, 20), [&] { bands.append(painter.clipBoundingRect().toRect()); });
        QCOMPARE(bands.size(), 3);
        QCOMPARE(bands.first(), QRect(0, 3, 10, 8));
        QCOMPARE(bands.last(), QRect(0, 19, 10, 4));
        QVERIFY(!painter.hasClipping()); // left as it was
    }

    void bandsReachOnlyWhatIsPainted()
    {
        // A painter clipped to a few lines of a tall area: bands only there.
        QImage image(10, 1000, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setClipRect(QRect(0, 100, 10, 16));
        QList<QRect> bands;
        WidgetPaint::paintInBands(painter, image.rect(), [&] { bands.append(painter.clipBoundingRect().toRect()); });
        QCOMPARE(bands.size(), 2);
        QCOMPARE(bands.first().top(), 100);
        QCOMPARE(bands.last().bottom(), 115);
        painter.end();

        // A tall card repainted in part (the region of a paint event): bands
        // only over that part, and its pixels those of a whole paint.
        class TallCard final : public QWidget
        {
        public:
            QList<QRect> bands;

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                const QRectF card = QRectF(rect()).adjusted(4, 4, -4, -4);
                WidgetPaint::fillRoundedRectDirect(p, card, 12, QColor(40, 90, 200, 120));
                WidgetPaint::strokeRoundedRectDirect(p, card, 12, DSColor::ink(), 1.5);
                WidgetPaint::paintInBands(p, rect(), [&] { bands.append(p.clipBoundingRect().toRect()); });
            }
        } card;
        card.resize(200, 4000);
        const QRect part(0, 1990, 200, 40);
        QImage whole(card.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::white);
        // The card alone, without the window's background.
        card.render(&whole, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage partial(card.size(), QImage::Format_ARGB32_Premultiplied);
        partial.fill(Qt::white);
        card.bands.clear();
        // (The region's contents land at the target offset.)
        card.render(&partial, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        QVERIFY(!card.bands.isEmpty());
        for (const QRect &band : std::as_const(card.bands))
            QVERIFY2(band.intersects(part), qPrintable(QStringLiteral("band at %1").arg(band.top())));
        QCOMPARE(partial.copy(part), whole.copy(part));
        // The corners too, where a repaint reaches them.
        const QRect corner(0, 3980, 200, 20);
        partial.fill(Qt::white);
        card.render(&partial, corner.topLeft(), QRegion(corner), QWidget::DrawChildren);
        QCOMPARE(partial.copy(corner), whole.copy(corner));
    }

    void slantedGradientAsTheEngineFillsIt_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("finalStop");
        QTest::addColumn<QGradientStops>("stops");
        QTest::addColumn<QPoint>("offset"); // the painter's translation
        QTest::addColumn<QRect>("clip");    // none when empty
        const QGradientStops soft{{0, QColor(253, 252, 251)}, {0.48, QColor(247, 245, 250)}, {1, QColor(244, 241, 248)}};
        const QGradientStops strong{{0, QColor(255, 0, 0)}, {0.3, QColor(0, 200, 0)}, {1, QColor(0, 0, 255)}};
        const QGradientStops gentle{{0, QColor(250, 250, 250)}, {1, QColor(60, 40, 20)}};
        const QGradientStops seeThrough{{0, QColor(255, 0, 0, 120)}, {1, QColor(0, 0, 255)}};
        QTest::newRow("corner to corner") << QPointF(0, 0) << QPointF(300, 200) << soft << QPoint() << QRect();
        QTest::newRow("rising") << QPointF(0, 200) << QPointF(300, 0) << soft << QPoint() << QRect();
        QTest::newRow("right to left") << QPointF(300, 200) << QPointF(0, 0) << soft << QPoint() << QRect();
        QTest::newRow("steep, soft") << QPointF(100, 0) << QPointF(140, 200) << soft << QPoint() << QRect();
        QTest::newRow("shallow, soft") << QPointF(60, 90) << QPointF(240, 110) << soft << QPoint() << QRect();
        QTest::newRow("gentle, wide range") << QPointF(0, 0) << QPointF(1200, 780) << gentle << QPoint() << QRect();
        // Left to the engine: colours that change within a few pixels.
        QTest::newRow("strong colours") << QPointF(0, 0) << QPointF(300, 200) << strong << QPoint() << QRect();
        QTest::newRow("steep") << QPointF(100, 0) << QPointF(140, 200) << strong << QPoint() << QRect();
        QTest::newRow("shallow, stops inside") << QPointF(60, 90) << QPointF(240, 110) << strong << QPoint() << QRect();
        QTest::newRow("translated and clipped") << QPointF(0, 0) << QPointF(300, 200) << soft << QPoint(7, 11)
                                                << QRect(40, 30, 90, 70);
        // Left to the engine: a translucent stop.
        QTest::newRow("translucent") << QPointF(0, 0) << QPointF(300, 200) << seeThrough << QPoint() << QRect();
    }

    // The window's slanted backdrop is filled a row at a time from one line of
    // its gradient: every pixel within a unit of what the engine fills, and
    // nothing outside the rectangle or the clip.
    void slantedGradientAsTheEngineFillsIt()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, finalStop);
        QFETCH(QGradientStops, stops);
        QFETCH(QPoint, offset);
        QFETCH(QRect, clip);
        QLinearGradient gradient(start, finalStop);
        gradient.setStops(stops);
        const QRect area(0, 0, 300, 200);
        const auto draw = [&](bool kept) {
            QImage image(320, 230, QImage::Format_ARGB32_Premultiplied);
            image.fill(DSColor::white());
            QPainter painter(&image);
            painter.translate(offset);
            if (!clip.isEmpty())
                painter.setClipRect(clip);
            if (kept)
                WidgetPaint::fillRectKeptOnThread(painter, area, gradient);
            else
                painter.fillRect(area, gradient);
            return image;
        };
        const QImage engine = draw(false);
        const QImage rows = draw(true);
        int worst = 0;
        QPoint where;
        for (int y = 0; y < engine.height(); ++y) {
            for (int x = 0; x < engine.width(); ++x) {
                const QRgb a = engine.pixel(x, y);
                const QRgb b = rows.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                if (d > worst) {
                    worst = d;
                    where = QPoint(x, y);
                }
            }
        }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1 apart at %2,%3").arg(worst).arg(where.x()).arg(where.y())));
        // Outside the rectangle (and the clip) the white is untouched.
        const QRect painted = (clip.isEmpty() ? area : area & clip).translated(offset);
        QCOMPARE(rows.pixel(painted.right() + 1, painted.top()), DSColor::white().rgba());
        QCOMPARE(rows.pixel(painted.left(), painted.bottom() + 1), DSColor::white().rgba());
        QVERIFY(rows.pixel(painted.topLeft()) != DSColor::white().rgba());
    }

    void chipAndGradient()
    {
        QFont font;
        font.setPointSize(10);
        const QSizeF size = WidgetPaint::chipSize(QStringLiteral("标签"), font, 8, 20);
        QCOMPARE(size.height(), 20.0);
        QCOMPARE(size.width(), std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("标签"))) + 16);

        QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        WidgetPaint::paintChip(painter, QRectF(QPointF(0, 0), size), QStringLiteral("标签"), font, DSColor::brandSoft(),
                               DSColor::brandDeep(), 8);
        QCOMPARE(painter.font(), QFont());
        WidgetPaint::fillLinearGradient(painter, QRectF(0, 30, 100, 30), DSColor::brand(), DSColor::white());
        painter.end();

        QCOMPARE(image.pixelColor(int(size.width() / 2), 1), DSColor::brandSoft());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // pill end
        bool hasText = false;
        for (int x = 8; x < size.width() - 8 && !hasText; ++x) {
            for (int y = 0; y < 20 && !hasText; ++y)
                hasText = image.pixelColor(x, y) == DSColor::brandDeep();
        }
        QVERIFY(hasText);
        const QColor top = image.pixelColor(50, 30);
        const QColor bottom = image.pixelColor(50, 59);
        QVERIFY(qAbs(top.red() - DSColor::brand().red()) <= 6 && qAbs(top.green() - DSColor::brand().green()) <= 6);
        QVERIFY(bottom.green() >= 245 && bottom.red() >= 245);
        QCOMPARE(image.pixelColor(0, 45), image.pixelColor(99, 45)); // vertical: rows are even
    }

private:
    // The cache thumbnails that share their pictures load through.
    std::unique_ptr<PictureCache> m_pictures;
};

TESSARAN_TEST_MAIN(TestPalette)
#include "tst_palette.moc"
