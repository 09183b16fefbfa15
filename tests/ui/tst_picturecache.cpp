#include "support/ImageSamples.h"
#include "support/ResidentPeak.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include "client/OnWorker.h"
#include "ui/PictureCache.h"
#include "client/SpawnedTasks.h"
#include "ui/ThumbImage.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QListView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>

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

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *)) __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *) __attribute__((weak));

// The bytes this thread frees while it runs a function: in a sanitized build
// counted block by block as the allocator frees them on this thread (what
// other threads free meanwhile, the network's own, is not counted); else the
// fall of the heap over the call.
namespace FreedHere {
thread_local bool t_counting = false;
thread_local qint64 t_freed = 0;

inline void onMalloc(const volatile void *, size_t) {}
inline void onFree(const volatile void *block)
{
    if (t_counting && block)
        t_freed += qint64(__sanitizer_get_allocated_size(block));
}
inline bool counted()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size
        && __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
    return installed;
}
template<class F>
qint64 during(F run)
{
    if (!counted()) {
        const qint64 before = HeapMemory::bytes();
        run();
        return before - HeapMemory::bytes();
    }
    t_freed = 0;
    t_counting = true;
    run();
    t_counting = false;
    return t_freed;
}
} // namespace FreedHere

bool decodeRunning()
{
    return liveSpawnedTaskNames().join(u' ').contains(QStringLiteral("PictureCache.decode"));
}

// Every thread of a decode pool busy until released.
class BlockedDecodePool final
{
public:
    explicit BlockedDecodePool(QThreadPool &pool = decodePool())
        : m_pool(pool)
        , m_threads(pool.maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            m_pool.start([this] {
                m_started.release();
                m_release.acquire();
            });
        }
        m_started.acquire(m_threads);
    }
    ~BlockedDecodePool() { release(); }

    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_release.release(m_threads);
        m_pool.waitForDone();
    }

private:
    QThreadPool &m_pool;
    int m_threads;
    bool m_released = false;
    QSemaphore m_started;
    QSemaphore m_release;
};

// An ordinary cover: a 720 x 1280 JPEG.
QByteArray coverJpeg()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.write(ImageSamples::noise(QSize(720, 1280), 5));
    return bytes;
}

} // namespace

class TestPictureCache final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesForTheBoxItIsPaintedIn_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<PictureCache::Fit>("fit");
        QTest::addColumn<QSize>("decoded");
        // Fitted into the box with its shape kept; no scaling left for the paint.
        QTest::newRow("painted box") << QSize(100, 100) << PictureCache::Fit::Inside << QSize(50, 100);
        QTest::newRow("wide box") << QSize(300, 200) << PictureCache::Fit::Inside << QSize(100, 200);
        // Covering the box (a round avatar, a cropped cover).
        QTest::newRow("covered box") << QSize(100, 100) << PictureCache::Fit::Cover << QSize(100, 200);
        // Never enlarged.
        QTest::newRow("box larger than the picture") << QSize(1000, 2000) << PictureCache::Fit::Inside
                                                     << QSize(400, 800);
        QTest::newRow("no box") << QSize() << PictureCache::Fit::Inside << QSize(400, 800);
    }
    void decodesForTheBoxItIsPaintedIn()
    {
        QFETCH(QSize, box);
        QFETCH(PictureCache::Fit, fit);
        QFETCH(QSize, decoded);
        TestServer server;
        servePortraits(server);
        PictureCache pictures(Clock::system(), false);
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        const QString url = server.baseUrl().toString() + QStringLiteral("/cover.png");
        QVERIFY(pictures.image(url, box, fit).isNull());
        QVERIFY(ready.wait(10000));
        QCOMPARE(pictures.image(url, box, fit).size(), decoded);
        QCOMPARE(ready.constFirst().constFirst().toString(), pictures.keyOf(url));
    }

    void smallerBoxServedByTheKeptPicture()
    {
        TestServer server;
        servePortraits(server);
        PictureCache pictures(Clock::system(), false);
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        const QString url = server.url(QStringLiteral("/c.png")).toString();
        pictures.image(url, QSize(200, 400));
        QVERIFY(ready.wait(10000));
        // A smaller box: the kept picture, fitted by the painter; no load,
        // nothing made.
        QCOMPARE(pictures.image(url, QSize(100, 100)).size(), QSize(200, 400));
        QCOMPARE(pictures.count(), 1);
        // A larger one is loaded again, the kept one standing in meanwhile.
        QCOMPARE(pictures.image(url, QSize(400, 800)).size(), QSize(200, 400));
        QVERIFY(ready.wait(10000));
        QCOMPARE(pictures.image(url, QSize(400, 800)).size(), QSize(400, 800));
        QCOMPARE(pictures.count(), 1);
        QCOMPARE(server.requestCount(), 2);
    }

    void growingBoxLoadsLargerThanAsked()
    {
        // A window widened by dragging: a box a little larger than the kept
        // picture loads it half as large again, so the next widths need no
        // load.
        TestServer server;
        servePortraits(server);
        PictureCache pictures(Clock::system(), false);
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        const QString url = server.url(QStringLiteral("/g.png")).toString();
        pictures.image(url, QSize(100, 200));
        QVERIFY(ready.wait(10000));
        pictures.image(url, QSize(110, 220));
        QVERIFY(ready.wait(10000));
        QCOMPARE(pictures.image(url, QSize(110, 220)).size(), QSize(165, 330));
        for (int width = 111; width <= 165; ++width)
            QCOMPARE(pictures.image(url, QSize(width, 2 * width)).size(), QSize(165, 330));
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(pictures.count(), 1);
    }

    void oneLoadPerAddress()
    {
        TestServer server;
        servePortraits(server);
        PictureCache pictures(Clock::system(), false);
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        const QString url = server.url(QStringLiteral("/c.png")).toString();
        // The same address in two spellings and two boxes while it loads.
        pictures.image(url, QSize(100, 100));
        pictures.image(url + QStringLiteral("  "), QSize(10, 10), PictureCache::Fit::Cover);
        QVERIFY(ready.wait(10000));
        QCOMPARE(server.requestCount(), 1);
        // One picture, at the larger of the two.
        QCOMPARE(pictures.find(url, QSize(10, 10), PictureCache::Fit::Cover).image.size(), QSize(50, 100));
        QCOMPARE(pictures.find(url, QSize(100, 100), PictureCache::Fit::Inside).image.size(), QSize(50, 100));
        QCOMPARE(pictures.count(), 1);
    }

    void boxesAskedWhileLoadingMakeOnePicture()
    {
        // A window's edge dragged while a cover loads: 600 boxes asked, one
        // picture decoded, at the largest of them.
        TestServer server;
        const QByteArray jpeg = coverJpeg();
        server.setDefaultResponse(TestServer::Response::make(200, jpeg, "image/jpeg").asHeld());
        PictureCache pictures(Clock::system(), false);
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        const QString url = server.url(QStringLiteral("/cover.jpg")).toString();
        ResidentPeak peak;
        pictures.image(url, QSize(100, 178));
        QVERIFY(server.waitForHeld(1));
        for (int width = 101; width < 700; ++width)
            QVERIFY(pictures.image(url, QSize(width, width * 16 / 9)).isNull());
        QVERIFY(server.releaseHeld(0));
        QVERIFY(ready.wait(10000));
        QTRY_COMPARE(pictures.busy(), 0);
        const qint64 growth = peak.growth();
        QVERIFY2(growth <= PictureCache::kMaxPixelBytes + 64 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 MiB").arg(growth >> 20)));
        QCOMPARE(pictures.count(), 1);
        const QSize largest = PictureCache::fittedSize(QSize(720, 1280), QSize(699, 1242), PictureCache::Fit::Inside);
        QCOMPARE(pictures.image(url, QSize(699, 1242)).size(), largest);
        QVERIFY(pictures.pixelBytes() <= qint64(700) * 1244 * 4);
        QCOMPARE(server.requestCount(), 1);
    }

    void manyBoxesKeepOnePictureAndDropNoOther()
    {
        // After the load, hundreds of smaller boxes (a window narrowed)
        // keep the one picture; the other covers stay.
        TestServer server;
        servePortraits(server);
        PictureCache pictures(Clock::system(), false, 20);
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        const auto url = [&server](int i) { return server.url(QStringLiteral("/m/%1.png").arg(i)).toString(); };
        for (int i = 0; i <= 10; ++i) {
            pictures.image(url(i), QSize(200, 400));
            QVERIFY(ready.wait(10000));
        }
        QCOMPARE(pictures.count(), 11);
        for (int width = 10; width < 200; width += 1) {
            for (const PictureCache::Fit fit : {PictureCache::Fit::Inside, PictureCache::Fit::Cover})
                QCOMPARE(pictures.image(url(10), QSize(width, width), fit).size(), QSize(200, 400));
        }
        QCOMPARE(pictures.count(), 11);
        for (int i = 0; i < 10; ++i)
            QVERIFY(!pictures.find(url(i), QSize(200, 400), PictureCache::Fit::Inside).isNull());
        QCOMPARE(pictures.pixelBytes(), qint64(11) * 200 * 400 * 4);
        QCOMPARE(pictures.busy(), 0);
        QCOMPARE(server.requestCount(), 11);
    }

    void ordinaryCoverIsNotHeldBehindLargeDecodes()
    {
        // Forty covers that each decode into 64 MiB have loaded and wait to
        // be decoded; an ordinary cover asked then is decoded while all of
        // them still wait (their lane is held busy here).
        TestServer server;
        const QByteArray large = ImageSamples::pngHeaderOnly(4096, 4096);
        const QByteArray ordinary = portraitPng();
        server.setHandler([large, ordinary](const TestServer::RecordedRequest &request) {
            return TestServer::Response::make(200, request.path.startsWith(QStringLiteral("/large/")) ? large : ordinary,
                                              "image/png");
        });
        auto pictures = std::make_unique<PictureCache>(Clock::system(), false);
        QSignalSpy ready(pictures.get(), &PictureCache::imageReady);
        QSignalSpy failed(pictures.get(), &PictureCache::imageFailed);
        constexpr int kLarge = 40;
        {
            BlockedDecodePool blocked(largeDecodePool());
            for (int i = 0; i < kLarge; ++i)
                pictures->image(server.url(QStringLiteral("/large/%1.png").arg(i)).toString(), QSize(360, 360));
            QTRY_COMPARE(pictures->largeDecodes(), kLarge);
            const QString cover = server.url(QStringLiteral("/cover.png")).toString();
            pictures->image(cover, QSize(100, 200));
            QVERIFY(ready.wait(10000));
            QCOMPARE(ready.constFirst().constFirst().toString(), pictures->keyOf(cover));
            QCOMPARE(failed.size(), 0);
            QCOMPARE(pictures->largeDecodes(), kLarge);
            // The cache goes: what still waits for the lane ends without
            // decoding.
            pictures.reset();
        }
        QTRY_VERIFY(!decodeRunning());
        QCOMPARE(ready.size(), 1);
    }

    void refusedBeyondTheDecodeBoundWithoutADecode()
    {
        // A 16-bit 4096 x 4096 PNG of a few hundred kilobytes: refused by
        // its header, its decode never queued.
        TestServer server;
        const QByteArray deep = ImageSamples::blackPNG(4096, 4096, 16);
        server.setDefaultResponse(TestServer::Response::make(200, deep, "image/png"));
        PictureCache pictures(Clock::system(), false);
        QSignalSpy failed(&pictures, &PictureCache::imageFailed);
        BlockedDecodePool blocked(largeDecodePool());
        BlockedDecodePool blockedOrdinary;
        const QString url = server.url(QStringLiteral("/deep.png")).toString();
        pictures.image(url, QSize(360, 360));
        QVERIFY(failed.wait(10000));
        QCOMPARE(pictures.busy(), 0);
        QVERIFY(pictures.image(url, QSize(360, 360)).isNull());
        QCOMPARE(server.requestCount(), 1);
    }

    void failedAddressAskedAgainOnlyByRequest()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(404, "gone", "text/plain"));
        PictureCache pictures(Clock::system(), false);
        QSignalSpy failed(&pictures, &PictureCache::imageFailed);
        const QString url = server.url(QStringLiteral("/c.png")).toString();
        pictures.image(url, QSize(10, 10));
        QVERIFY(failed.wait(10000));
        // Painting again asks nothing.
        QVERIFY(pictures.image(url, QSize(10, 10)).isNull());
        QVERIFY(pictures.image(url, QSize(20, 20)).isNull());
        QCOMPARE(pictures.busy(), 0);
        QCOMPARE(server.requestCount(), 1);
        // A new widget's request asks again.
        pictures.request(url, QSize(10, 10), PictureCache::Fit::Inside);
        QVERIFY(failed.wait(10000));
        QCOMPARE(server.requestCount(), 2);
    }

    void newestServedFirstAndPaintedQueueBounded()
    {
        TestServer server;
        server.setDefaultResponse(
            TestServer::Response::make(200, ImageSamples::encoded(ImageSamples::noise(QSize(8, 8), 1), "PNG"),
                                       "image/png")
                .asHeld());
        PictureCache pictures(Clock::system(), false);
        const auto url = [&server](int i) { return server.url(QStringLiteral("/p/%1.png").arg(i)).toString(); };
        for (int i = 0; i < PictureCache::kParallel; ++i)
            pictures.image(url(i), QSize(8, 8));
        QVERIFY(server.waitForHeld(PictureCache::kParallel));
        // A widget's request first, then more painted ones than wait.
        pictures.request(url(100), QSize(8, 8), PictureCache::Fit::Inside);
        for (int i = 0; i < PictureCache::kQueued + 5; ++i)
            pictures.image(url(200 + i), QSize(8, 8));
        QCOMPARE(pictures.requested().size(), PictureCache::kParallel);
        QCOMPARE(pictures.waiting(), PictureCache::kQueued + 1);
        // A slot frees: the newest request goes next.
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        QVERIFY(server.releaseHeld(0));
        QVERIFY(ready.wait(10000));
        QTRY_COMPARE(pictures.requested().size(), PictureCache::kParallel + 1);
        QCOMPARE(pictures.requested().constLast().toString(), url(200 + PictureCache::kQueued + 4));
        // The oldest painted requests went; the widget's stays until withdrawn.
        pictures.withdraw(url(100));
        QCOMPARE(pictures.waiting(), PictureCache::kQueued);
    }

    void listAndWidgetShareOneLoad()
    {
        // The same avatar painted in a list and shown by a widget of the
        // window: fetched and decoded once, kept at the larger size.
        TestServer server;
        servePortraits(server);
        const QString url = server.url(QStringLiteral("/avatar.png")).toString();
        QWidget window;
        PictureCache pictures(Clock::system(), false);
        pictures.provideTo(&window);
        QVERIFY(pictures.image(url, QSize(28, 28), PictureCache::Fit::Cover).isNull());
        auto *thumb = new ThumbImage(url, ThumbImage::ContentMode::Fill, nullptr, false, &window);
        thumb->resize(64, 64);
        window.show();
        QTRY_COMPARE(thumb->state(), ThumbImage::State::Loaded);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(pictures.find(url, QSize(28, 28), PictureCache::Fit::Cover).image.size(), QSize(64, 128));
        QCOMPARE(thumb->image().size(), QSize(64, 128));
        QCOMPARE(pictures.count(), 1);
    }

    void keepsAtMostItsCapacity()
    {
        TestServer server;
        servePortraits(server);
        PictureCache pictures(Clock::system(), false, 2);
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        const auto url = [&server](int i) { return server.url(QStringLiteral("/k/%1.png").arg(i)).toString(); };
        for (int i = 0; i < 3; ++i) {
            pictures.image(url(i), QSize(10, 20));
            QVERIFY(ready.wait(10000));
            // The first is used again before the third arrives.
            if (i == 1)
                QVERIFY(!pictures.image(url(0), QSize(10, 20)).isNull());
        }
        QCOMPARE(pictures.count(), 2);
        QVERIFY(!pictures.find(url(0), QSize(10, 20), PictureCache::Fit::Inside).isNull());
        QVERIFY(pictures.find(url(1), QSize(10, 20), PictureCache::Fit::Inside).isNull());
        QVERIFY(!pictures.find(url(2), QSize(10, 20), PictureCache::Fit::Inside).isNull());
    }

    // What the cache keeps of addresses beside its pictures (the keys of
    // address texts, the addresses that failed, those asked of the network)
    // stays within its bound, however many long addresses pass through it.
    void addressesHeldAreBounded_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("loads");
        QTest::newRow("6,000 covers of 300-character addresses") << 6000 << 300 << true;
        QTest::newRow("300 failing addresses of 20,000 characters") << 300 << 20000 << false;
    }
    void addressesHeldAreBounded()
    {
        QFETCH(int, count);
        QFETCH(int, length);
        QFETCH(bool, loads);
        TestServer server;
        const QByteArray png = ImageSamples::encoded(ImageSamples::noise(QSize(8, 8), 3), "PNG");
        server.setDefaultResponse(loads ? TestServer::Response::make(200, png, "image/png")
                                        : TestServer::Response::make(404, "gone", "text/plain"));
        auto pictures = std::make_unique<PictureCache>(Clock::system(), false);
        const auto url = [&server, length](int i) -> QString {
            const QString base = server.url(QStringLiteral("/a/%1.png?p=").arg(i)).toString();
            return base + QString(std::max<qsizetype>(length - base.size(), 0), u'x');
        };
        // Loads as many at a time as run and wait (none is dropped); the
        // server forgets what it recorded.
        for (int i = 0; i < count;) {
            for (int n = 0; n < PictureCache::kParallel + PictureCache::kQueued && i < count; ++n, ++i)
                pictures->image(url(i), QSize(8, 8));
            // Each end of a load is waited for in an event loop (a load
            // takes several turns).
            while (pictures->busy() > 0 || pictures->waiting() > 0) {
                QEventLoop loop;
                connect(pictures.get(), &PictureCache::imageReady, &loop, &QEventLoop::quit);
                connect(pictures.get(), &PictureCache::imageFailed, &loop, &QEventLoop::quit);
                QTimer::singleShot(30000, &loop, [&loop] { loop.exit(1); });
                QCOMPARE(loop.exec(), 0);
            }
            server.clear();
        }
        // Painted again, the newest failed address is still known: it is not
        // asked again.
        if (!loads) {
            const int asked = server.requestCount();
            pictures->image(url(count - 1), QSize(8, 8));
            QCOMPARE(pictures->busy(), 0);
            QCOMPARE(server.requestCount(), asked);
        }
        decodePool().waitForDone();
        QVERIFY(Settle::drain());
        const qint64 addressBytes = pictures->addressBytes();
        QCOMPARE(pictures->requestedCount(), qint64(count));
        QVERIFY(pictures->requested().size() <= PictureCache::kRequestedEntries);
        // What the cache holds: what its destructor frees (it leaves nothing
        // to free later, no load being under way).
        const qint64 held = FreedHere::during([&pictures] { pictures.reset(); });
        qInfo("%s: %d loads; the cache held %lld bytes, %lld of them address text", QTest::currentDataTag(), count,
              held, addressBytes);
        QVERIFY(addressBytes <= PictureCache::kMaxAddressBytes);
        // Beside the text: the tables' own entries, the pictures kept (each
        // under its address).
        QVERIFY2(held < PictureCache::kMaxAddressBytes + 1024 * 1024, qPrintable(QString::number(held)));
    }

    void loadsOnlyWebAddressesOutsideTheScriptedMode_data()
    {
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<QString>("address");
        QTest::newRow("scripted mode") << true << QStringLiteral("http://127.0.0.1:1/a.png");
        QTest::newRow("file address") << false << QStringLiteral("file:///etc/hostname");
        QTest::newRow("no scheme") << false << QStringLiteral("covers/a.png");
        QTest::newRow("blank") << false << QStringLiteral("  ");
    }
    void loadsOnlyWebAddressesOutsideTheScriptedMode()
    {
        QFETCH(bool, scripted);
        QFETCH(QString, address);
        PictureCache pictures(Clock::system(), scripted);
        QSignalSpy failed(&pictures, &PictureCache::imageFailed);
        QVERIFY(pictures.image(address, QSize(10, 10)).isNull());
        // A widget asking is told on a later turn.
        pictures.request(address, QSize(10, 10), PictureCache::Fit::Inside);
        QCOMPARE(failed.size(), 0);
        QVERIFY(failed.wait(5000));
        QVERIFY(pictures.requested().isEmpty());
        QCOMPARE(pictures.busy(), 0);
    }

    void oversizedPictureIsAborted_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced") << true;
        QTest::newRow("received") << false;
    }
    void oversizedPictureIsAborted()
    {
        // A picture over 32 MiB, announced or only received, is aborted at
        // once: the host's connection closes and the slot goes to the next.
        QFETCH(bool, announced);
        TestServer server;
        const QByteArray png = ImageSamples::encoded(ImageSamples::noise(QSize(40, 40), 3), "PNG");
        server.enqueue(QStringLiteral("/c/huge.png"),
                       TestServer::Response::stream(200, "image/png", announced ? qint64(1) << 30 : -1));
        server.enqueue(QStringLiteral("/c/small.png"), TestServer::Response::make(200, png, "image/png"));
        PictureCache pictures(Clock::system(), false);
        QSignalSpy ready(&pictures, &PictureCache::imageReady);
        const QString huge = server.url(QStringLiteral("/c/huge.png")).toString();
        pictures.image(huge, QSize(40, 40));
        QVERIFY(server.waitForStreams(1));
        if (!announced)
            server.pushWhileOpen(QByteArray(4 * 1024 * 1024, 'x'), 10);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamCount(), 0, 60000);
        QVERIFY(pictures.image(huge, QSize(40, 40)).isNull());
        // Not asked for again; the next picture loads.
        const QString small = server.url(QStringLiteral("/c/small.png")).toString();
        pictures.image(small, QSize(40, 40));
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.constLast().constFirst().toString(), pictures.keyOf(small));
        QCOMPARE(server.requestsTo(QStringLiteral("/c/huge.png")).size(), 1);
    }

    void destroyedWhileLoading()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "image/png", 100000));
        auto pictures = std::make_unique<PictureCache>(Clock::system(), false);
        for (int i = 0; i < 3; ++i)
            pictures->image(server.url(QStringLiteral("/c/%1.png").arg(i)).toString(), QSize(10, 10));
        pictures->request(server.url(QStringLiteral("/c/w.png")).toString(), QSize(10, 10), PictureCache::Fit::Inside);
        QVERIFY(server.waitForStreams(4));
        server.pushChunk(QByteArray(1000, 'x'));
        pictures.reset();
        // Every load aborted: the server sees its connections close.
        QTRY_COMPARE(server.streamCount(), 0);
    }

    void destroyedWhileDecoding_data()
    {
        QTest::addColumn<bool>("begun");
        QTest::newRow("decoding") << true;
        QTest::newRow("waiting for a decode thread") << false;
    }

    void destroyedWhileDecoding()
    {
        QFETCH(bool, begun);
        TestServer server;
        servePortraits(server);
        auto pictures = std::make_unique<PictureCache>(Clock::system(), false);
        QSignalSpy ready(pictures.get(), &PictureCache::imageReady);
        // A decode tells when it begins, then waits to be let go.
        auto began = std::make_shared<QSemaphore>();
        auto letGo = std::make_shared<QSemaphore>();
        pictures->setDecodeHookForTesting([began, letGo] {
            began->release();
            letGo->acquire();
        });
        const auto release = qScopeGuard([letGo] { letGo->release(); });
        // Waiting: the answer arrives while every decode thread is busy.
        std::optional<BlockedDecodePool> blocked;
        if (!begun)
            blocked.emplace();
        pictures->request(server.url(QStringLiteral("/d.png")).toString(), QSize(100, 100), PictureCache::Fit::Inside);
        if (begun)
            QTRY_COMPARE(began->available(), 1);
        else
            QTRY_COMPARE(pictures->decoding(), 1);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(pictures->count(), 0);
        pictures.reset();
        QVERIFY(decodeRunning());
        letGo->release();
        blocked.reset();
        // The decode ended and resumed its task, which touched nothing of
        // the cache (the sanitizer would tell) and ended; one that had not
        // begun never read the picture.
        QTRY_VERIFY(!decodeRunning());
        QCOMPARE(ready.size(), 0);
        QCOMPARE(began->available(), begun ? 1 : 0);
    }

    void providedToTheWidgetsUnderItsRoot()
    {
        QWidget root;
        auto *middle = new QWidget(&root);
        auto *leaf = new QWidget(middle);
        QWidget elsewhere;
        PictureCache pictures(Clock::system(), false);
        QCOMPARE(PictureCache::of(leaf), nullptr);
        pictures.provideTo(&root);
        QCOMPARE(PictureCache::of(leaf), &pictures);
        QCOMPARE(PictureCache::of(&root), &pictures);
        QCOMPARE(PictureCache::of(&elsewhere), nullptr);
        // A nearer one wins.
        PictureCache inner(Clock::system(), false);
        inner.provideTo(middle);
        QCOMPARE(PictureCache::of(leaf), &inner);
    }

    void thumbnailLoadsThroughItsWindowsCache()
    {
        TestServer server;
        servePortraits(server);
        const QString url = server.url(QStringLiteral("/t.png")).toString();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        PictureCache pictures(Clock::system(), false);
        pictures.provideTo(&window);
        // Made away from the window (as rows are), then put in it.
        auto *holder = new QWidget;
        auto *thumb = new ThumbImage(url, ThumbImage::ContentMode::Fit, nullptr, false, holder);
        QCOMPARE(thumb->state(), ThumbImage::State::Loading);
        QCOMPARE(server.requestCount(), 0);
        holder->setFixedSize(50, 100);
        thumb->setGeometry(0, 0, 50, 100);
        layout->addWidget(holder);
        window.show();
        QTRY_COMPARE(thumb->state(), ThumbImage::State::Loaded);
        QCOMPARE(thumb->pictures(), &pictures);
        QCOMPARE(pictures.count(), 1);
        // A second one in the window: from the cache, no load.
        auto *again = new ThumbImage(url, ThumbImage::ContentMode::Fit, nullptr, false, &window);
        again->resize(50, 100);
        again->show();
        QTRY_COMPARE(again->state(), ThumbImage::State::Loaded);
        QCOMPARE(server.requestCount(), 1);
    }

    void loneThumbnailMakesNoCacheOfItsOwn_data()
    {
        QTest::addColumn<bool>("inAWindow");
        QTest::newRow("no parent") << false;
        QTest::newRow("in a window without a cache") << true;
    }

    // A thumbnail with no cache in reach (none given, none provided to its
    // window) makes none of its own: it says so once, naming itself, asks
    // nothing of the network and shows its placeholder.
    void loneThumbnailMakesNoCacheOfItsOwn()
    {
        QFETCH(bool, inAWindow);
        TestServer server;
        servePortraits(server);
        const int caches = PictureCache::liveCount();
        const int reports = PictureCache::missingReports();
        QWidget window;
        auto *placeholder = new QWidget;
        auto *thumb = new ThumbImage(server.url(QStringLiteral("/a.png")).toString(), ThumbImage::ContentMode::Fit,
                                     placeholder, false, inAWindow ? &window : nullptr);
        const std::unique_ptr<ThumbImage> lone(inAWindow ? nullptr : thumb);
        thumb->setObjectName(QStringLiteral("test.thumb"));
        thumb->resize(50, 100);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no picture cache in reach of test\\.thumb \\(ThumbImage\\)")));
        QTRY_COMPARE(thumb->state(), ThumbImage::State::Failed);
        QCOMPARE(PictureCache::liveCount(), caches);
        QVERIFY(thumb->findChildren<PictureCache *>().isEmpty());
        QVERIFY(window.findChildren<PictureCache *>().isEmpty());
        QCOMPARE(thumb->pictures(), nullptr);
        QCOMPARE(PictureCache::missingReports(), reports + 1);
        QCOMPARE(placeholder->parentWidget(), thumb);
        QVERIFY(thumb->image().isNull());
        QCOMPARE(server.requestCount(), 0);

        // Once per widget: another address says nothing more.
        thumb->setUrl(server.url(QStringLiteral("/b.png")).toString());
        QCOMPARE(thumb->state(), ThumbImage::State::Loading);
        QTRY_COMPARE(thumb->state(), ThumbImage::State::Failed);
        QCOMPARE(PictureCache::missingReports(), reports + 1);
        QCOMPARE(PictureCache::liveCount(), caches);
        QCOMPARE(server.requestCount(), 0);
    }

    // A painted list under no window with a cache paints no pictures and
    // makes no cache of its own; it says so once, naming the list. Provided
    // a cache later, it paints through that one.
    void loneListMakesNoCacheOfItsOwn()
    {
        QListView list;
        list.setObjectName(QStringLiteral("test.list"));
        PicturesOfView pictures;
        const int caches = PictureCache::liveCount();
        const int reports = PictureCache::missingReports();
        const QString url = QStringLiteral("https://cdn.example/cover.png");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no picture cache in reach of test\\.list \\(QListView\\)")));
        QVERIFY(pictures.image(list.viewport(), url, QSize(40, 40), PictureCache::Fit::Cover).isNull());
        QVERIFY(pictures.image(list.viewport(), url, QSize(40, 40), PictureCache::Fit::Cover).isNull());
        QCOMPARE(pictures.cache(), nullptr);
        QCOMPARE(PictureCache::liveCount(), caches);
        QVERIFY(list.findChildren<PictureCache *>().isEmpty());
        QCOMPARE(PictureCache::missingReports(), reports + 1);

        PictureCache provided(Clock::system(), true);
        provided.provideTo(&list);
        QVERIFY(pictures.image(list.viewport(), url, QSize(40, 40), PictureCache::Fit::Cover).isNull());
        QCOMPARE(pictures.cache(), &provided);
        QCOMPARE(PictureCache::missingReports(), reports + 1);
    }
};

TESSARAN_TEST_MAIN(TestPictureCache)
#include "tst_picturecache.moc"
