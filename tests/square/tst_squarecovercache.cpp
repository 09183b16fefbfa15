#include "support/ImageSamples.h"
#include "support/TaskWait.h"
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
            // The answer arrives and its decode starts on the next turns; a
            // decode that ends after the cache is gone reports nothing (on a
            // busy machine it may also have ended before).
            QTest::qWait(50);
            const bool finishedBefore = finished;
            covers.reset();
            QTest::qWait(200);
            QCOMPARE(finished, finishedBefore);
        }
    }

    void coverArrives()
    {
        TestServer server;
        const QByteArray png = ImageSamples::encoded(ImageSamples::noise(QSize(800, 400), 7), "PNG");
        server.setDefaultResponse(TestServer::Response::make(200, png, "image/png"));
        SquareCoverCache covers(360, 300, false);
        QSignalSpy ready(&covers, &SquareCoverCache::imageReady);
        const QString address = server.url(QStringLiteral("/c/1.png")).toString();
        QVERIFY(covers.image(address).isNull());
        QVERIFY(ready.wait(5000));
        QCOMPARE(covers.image(address).width(), 360);
    }

    // A cover over 32 MiB, announced or only received, is aborted at once:
    // the host's connection closes and the slot goes to the next cover.
    void oversizedCoverIsAborted_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced") << true;
        QTest::newRow("received") << false;
    }

    void oversizedCoverIsAborted()
    {
        QFETCH(bool, announced);
        TestServer server;
        const QByteArray png = ImageSamples::encoded(ImageSamples::noise(QSize(40, 40), 3), "PNG");
        server.enqueue(QStringLiteral("/c/huge.png"),
                       TestServer::Response::stream(200, "image/png", announced ? qint64(1) << 30 : -1));
        server.enqueue(QStringLiteral("/c/small.png"), TestServer::Response::make(200, png, "image/png"));
        SquareCoverCache covers(360, 300, false);
        QSignalSpy ready(&covers, &SquareCoverCache::imageReady);
        const QString huge = server.url(QStringLiteral("/c/huge.png")).toString();
        covers.image(huge);
        QVERIFY(server.waitForStreams(1));
        if (!announced)
            server.pushWhileOpen(QByteArray(4 * 1024 * 1024, 'x'), 10);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamCount(), 0, 5000);
        QVERIFY(covers.image(huge).isNull());
        // Not asked for again; the next cover loads.
        const QString small = server.url(QStringLiteral("/c/small.png")).toString();
        covers.image(small);
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.constLast().constFirst().toString(), small);
        QCOMPARE(server.requestsTo(QStringLiteral("/c/huge.png")).size(), 1);
    }

    void destroyedWhileLoading()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "image/png", 100000));
        auto covers = std::make_unique<SquareCoverCache>(360, 300, false);
        for (int i = 0; i < 3; ++i)
            covers->image(server.url(QStringLiteral("/c/%1.png").arg(i)).toString());
        QVERIFY(server.waitForStreams(3));
        server.pushChunk(QByteArray(1000, 'x'));
        covers.reset();
        QTRY_COMPARE(server.streamCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestSquareCoverCache)
#include "tst_squarecovercache.moc"
