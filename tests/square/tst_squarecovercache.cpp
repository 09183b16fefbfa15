#include "support/ImageSamples.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include "square/SquareCoverCache.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

// A 400 x 800 portrait picture.
QByteArray portraitPng()
{
    return ImageSamples::encoded(ImageSamples::noise(QSize(400, 800), 7), "PNG");
}

void servePortraits(TestServer &server)
{
    const QByteArray png = portraitPng();
    server.setHandler([png](const TestServer::RecordedRequest &) {
        return TestServer::Response::make(200, png, "image/png");
    });
}

} // namespace

class TestSquareCoverCache final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesForTheBoxItIsPaintedIn_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("decoded");
        // Fitted into the box with its shape kept; no scaling left for the paint.
        QTest::newRow("painted box") << QSize(100, 100) << QSize(50, 100);
        QTest::newRow("wide box") << QSize(300, 200) << QSize(100, 200);
        // Without a box: at most maxWidth pixels wide.
        QTest::newRow("no box") << QSize() << QSize(360, 720);
        // Never enlarged.
        QTest::newRow("box larger than the picture") << QSize(1000, 2000) << QSize(400, 800);
    }
    void decodesForTheBoxItIsPaintedIn()
    {
        QFETCH(QSize, box);
        QFETCH(QSize, decoded);
        TestServer server;
        servePortraits(server);
        SquareCoverCache covers(360, 10, false);
        QSignalSpy ready(&covers, &SquareCoverCache::imageReady);
        const QString url = server.baseUrl().toString() + QStringLiteral("/cover.png");
        QVERIFY(covers.image(url, box).isNull());
        QVERIFY(ready.wait(10000));
        QCOMPARE(covers.image(url, box).size(), decoded);
    }

    void destroyedWhileLoadingOrDecoding()
    {
        TestServer server;
        servePortraits(server);
        const QString base = server.baseUrl().toString();
        // Gone with the request on the wire.
        {
            auto covers = std::make_unique<SquareCoverCache>(360, 10, false);
            covers->image(base + QStringLiteral("/a.png"), QSize(100, 100));
            QTRY_COMPARE(server.requestCount(), 1);
            covers.reset();
        }
        // Gone while the answer is being decoded.
        {
            auto covers = std::make_unique<SquareCoverCache>(360, 10, false);
            bool finished = false;
            covers->image(base + QStringLiteral("/b.png"), QSize(100, 100));
            connect(covers.get(), &SquareCoverCache::imageReady, this, [&finished] { finished = true; });
            QTRY_COMPARE(server.requestCount(), 2);
            // The answer arrives and its decode starts on the next turns.
            QTest::qWait(50);
            covers.reset();
            QTest::qWait(200);
            QVERIFY(!finished);
        }
    }
};

TESSARAN_TEST_MAIN(TestSquareCoverCache)
#include "tst_squarecovercache.moc"
