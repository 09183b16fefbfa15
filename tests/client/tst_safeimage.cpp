#include "client/SafeImage.h"
#include "support/ImageSamples.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QThread>

class TestSafeImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostilePNGIsRefusedAtOnce()
    {
        const QByteArray hostile = ImageSamples::hostilePNG();
        QCOMPARE(hostile.size(), 67);
        QVERIFY(!SafeImage::pngChunksFit(hostile));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(SafeImage::decode(hostile).isNull());
        QVERIFY(!SafeImage::probeSize(hostile).isValid());
        QVERIFY(awaitTask(SafeImage::decodeOffThread(hostile)).isNull());
        // No hang (a loose bound, for a busy machine).
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    }

    void chunkBounds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("fits");
        const QByteArray png = ImageSamples::encoded(QImage(QSize(3, 2), QImage::Format_RGB32), "PNG");
        QTest::newRow("whole PNG") << png << true;
        QTest::newRow("cut in the last chunk") << png.left(png.size() - 2) << false;
        QTest::newRow("no IEND after whole chunks")
            << QByteArray(ImageSamples::pngSignature() + ImageSamples::ihdr(1, 1)) << true;
        QTest::newRow("claims one byte more")
            << QByteArray(ImageSamples::pngSignature() + ImageSamples::pngChunk("tEXt", "abc", 4)) << false;
        QTest::newRow("length above 2^31") << QByteArray(ImageSamples::pngSignature()
                                                         + ImageSamples::pngChunk("tEXt", "abc", 0x80000003ll))
                                           << false;
        QTest::newRow("half a chunk header") << QByteArray(ImageSamples::pngSignature() + QByteArray(5, '\0')) << false;
        QTest::newRow("not a PNG") << QByteArray("GIF89a....") << true;
        QTest::newRow("empty") << QByteArray() << true;
    }

    void chunkBounds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fits);
        QCOMPARE(SafeImage::pngChunksFit(bytes), fits);
    }

    void ordinaryImagesDecode_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << QByteArray("PNG");
        QTest::newRow("JPEG") << QByteArray("JPEG");
    }

    void ordinaryImagesDecode()
    {
        QFETCH(QByteArray, format);
        if (!QImageReader::supportedImageFormats().contains(format.toLower()))
            QSKIP("no reader for this format in this Qt build");
        QImage source(QSize(40, 20), QImage::Format_RGB32);
        source.fill(Qt::red);
        const QByteArray bytes = ImageSamples::encoded(source, format.constData());
        QCOMPARE(SafeImage::probeSize(bytes), QSize(40, 20));
        QCOMPARE(SafeImage::decode(bytes).size(), QSize(40, 20));
        const QImage offThread = awaitTask(SafeImage::decodeOffThread(bytes));
        QCOMPARE(offThread.size(), QSize(40, 20));
        QVERIFY(qRed(offThread.pixel(20, 10)) > 200);
    }

    void exifOrientationIsApplied()
    {
        if (!QImageReader::supportedImageFormats().contains("jpeg"))
            QSKIP("no JPEG reader in this Qt build");
        QImage source(QSize(40, 20), QImage::Format_RGB32);
        source.fill(Qt::blue);
        const QByteArray bytes = ImageSamples::jpegRotated90(source);
        QCOMPARE(SafeImage::probeSize(bytes), QSize(20, 40));
        QCOMPARE(SafeImage::decode(bytes).size(), QSize(20, 40));
        QCOMPARE(awaitTask(SafeImage::decodeOffThread(bytes)).size(), QSize(20, 40));
    }

    void allocationLimitIsKept()
    {
        const int limitBefore = QImageReader::allocationLimit();
        QVERIFY(limitBefore > 0);
        const QByteArray huge = ImageSamples::hugeHeaderPNG();
        QVERIFY(SafeImage::pngChunksFit(huge));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(SafeImage::decode(huge).isNull());
        QVERIFY(awaitTask(SafeImage::decodeOffThread(huge)).isNull());
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed()))); // no hang
        QCOMPARE(QImageReader::allocationLimit(), limitBefore);
    }

    void resumesOnTheCallingThread()
    {
        // The decoding runs elsewhere; the caller resumes on its own thread.
        const QByteArray png = ImageSamples::encoded(QImage(QSize(2, 2), QImage::Format_RGB32), "PNG");
        QThread *const caller = QThread::currentThread();
        QThread *resumedOn = nullptr;
        QSize size;
        auto run = [&]() -> QCoro::Task<void> {
            const QImage image = co_await SafeImage::decodeOffThread(png);
            resumedOn = QThread::currentThread();
            size = image.size();
        };
        awaitTask(run());
        QCOMPARE(resumedOn, caller);
        QCOMPARE(size, QSize(2, 2));
    }
};

TESSARAN_TEST_MAIN(TestSafeImage)
#include "tst_safeimage.moc"
