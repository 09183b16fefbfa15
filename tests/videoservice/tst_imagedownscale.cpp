#include "client/APIError.h"
#include "client/OnWorker.h"
#include "client/SafeImage.h"
#include "support/ImageSamples.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "videoservice/ImageDownscale.h"
#include "videoservice/Multipart.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <stdexcept>
#include <QtEndian>

namespace {

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("could not encode the test image");
    return bytes;
}

// A JPEG with an EXIF block whose orientation tag is the given value.
QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                          // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // orientation, SHORT, count 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\x00\x00", 2);
    tiff += QByteArray("\x00\x00\x00\x00", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    const quint16 length = quint16(payload.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The JPEG with the size its frame header claims changed; the scan is left
// as it is.
QByteArray withJpegSize(QByteArray jpeg, quint16 width, quint16 height)
{
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        if (uchar(jpeg.at(i)) != 0xff)
            qFatal("not a JPEG marker");
        const uchar marker = uchar(jpeg.at(i + 1));
        if (marker >= 0xc0 && marker <= 0xc2) {
            qToBigEndian<quint16>(height, jpeg.data() + i + 5);
            qToBigEndian<quint16>(width, jpeg.data() + i + 7);
            return jpeg;
        }
        i += 2 + qFromBigEndian<quint16>(jpeg.constData() + i + 2);
    }
    qFatal("no frame header");
    return jpeg;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QSize decodedSize(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image.size();
}

} // namespace

class TestImageDownscale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mimeTypes_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("mime");
        const QList<std::pair<const char *, const char *>> rows{
            {"jpg", "image/jpeg"}, {"JPEG", "image/jpeg"}, {"Png", "image/png"},  {"heic", "image/heic"},
            {"webp", "image/webp"}, {"mp3", "audio/mpeg"}, {"M4A", "audio/mp4"},  {"wav", "audio/wav"},
            {"caf", "audio/x-caf"}, {"mov", "application/octet-stream"},          {"", "application/octet-stream"},
        };
        for (const auto &[ext, mime] : rows)
            QTest::newRow(*ext ? ext : "none") << QString::fromLatin1(ext) << QString::fromLatin1(mime);
    }

    void mimeTypes()
    {
        QFETCH(QString, ext);
        QFETCH(QString, mime);
        QCOMPARE(mimeTypeForExtension(ext), mime);
    }

    void jpegNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two dots") << QStringLiteral("a.b.PNG") << QStringLiteral("a.b.jpg");
        QTest::newRow("capitals") << QStringLiteral("IMG_1.PNG") << QStringLiteral("IMG_1.jpg");
        QTest::newRow("heic") << QStringLiteral("IMG_2041.HEIC") << QStringLiteral("IMG_2041.jpg");
        QTest::newRow("no extension") << QStringLiteral("photo") << QStringLiteral("photo.jpg");
        QTest::newRow("nothing left") << QStringLiteral(".png") << QStringLiteral("image.jpg");
        QTest::newRow("empty") << QString() << QStringLiteral("image.jpg");
    }

    void jpegNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(jpegFileName(name), expected);
    }

    // The longer side follows the upright picture: orientations 5 to 8 turn
    // it by a quarter.
    void orientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("none") << 0 << QSize(171, 128);
        QTest::newRow("1") << 1 << QSize(171, 128);
        QTest::newRow("3") << 3 << QSize(171, 128);
        QTest::newRow("5") << 5 << QSize(96, 128);
        QTest::newRow("6") << 6 << QSize(96, 128);
        QTest::newRow("8") << 8 << QSize(96, 128);
    }

    void orientation()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, expected);
        QByteArray jpeg = encode(noise(400, 300), "jpeg", 100);
        if (orientation)
            jpeg = withOrientation(jpeg, quint16(orientation));
        const auto result = ImageDownscale::downscaleImage(jpeg, QStringLiteral("shot.JPG"), 256, 128);
        QCOMPARE(result.mime, QStringLiteral("image/jpeg"));
        QCOMPARE(result.filename, QStringLiteral("shot.jpg"));
        QVERIFY(result.data.size() < jpeg.size());
        QCOMPARE(decodedSize(result.data), expected);
    }

    void neverEnlarges()
    {
        const QByteArray png = encode(noise(100, 80), "png");
        const auto result = ImageDownscale::downscaleImage(png, QStringLiteral("small.png"), 1280, 1280);
        QCOMPARE(result.mime, QStringLiteral("image/jpeg"));
        QCOMPARE(result.filename, QStringLiteral("small.jpg"));
        QCOMPARE(decodedSize(result.data), QSize(100, 80));
    }

    // A flat PNG is smaller than any JPEG of it: it goes up unchanged.
    void jpegOnlyWhenSmaller()
    {
        QImage flat(500, 400, QImage::Format_RGB32);
        flat.fill(Qt::darkCyan);
        const QByteArray png = encode(flat, "png");
        const auto result = ImageDownscale::downscaleImage(png, QStringLiteral("flat.png"), 1280, 1280);
        QCOMPARE(result, (ImageDownscale::Result{QStringLiteral("flat.png"), QStringLiteral("image/png"), png}));
    }

    void unchangedCases_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<double>("maxHeight");
        QTest::addColumn<QString>("mime");
        const QByteArray jpeg = encode(noise(300, 200), "jpeg", 100);
        QTest::newRow("zero width") << jpeg << QStringLiteral("a.jpg") << 0.0 << 100.0 << QStringLiteral("image/jpeg");
        QTest::newRow("negative height") << jpeg << QStringLiteral("a.jpg") << 100.0 << -1.0 << QStringLiteral("image/jpeg");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("a.png") << 100.0 << 100.0 << QStringLiteral("image/png");
        QTest::newRow("not an image") << QByteArray("hello") << QStringLiteral("a.webp") << 100.0 << 100.0
                                      << QStringLiteral("image/webp");
        // No HEIC decoder here: such photos go up as they are.
        QTest::newRow("heic") << QByteArray("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00mif1heic", 24) << QStringLiteral("IMG.HEIC")
                              << 2560.0 << 1280.0 << QStringLiteral("image/heic");
    }

    void unchangedCases()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, name);
        QFETCH(double, maxWidth);
        QFETCH(double, maxHeight);
        QFETCH(QString, mime);
        QCOMPARE(ImageDownscale::downscaleImage(data, name, maxWidth, maxHeight), (ImageDownscale::Result{name, mime, data}));
    }

    // A PNG whose data chunk claims far more bytes than the file holds is
    // refused before any pixel buffer is made: its own bytes go up.
    void lyingPngRefusedAtOnce()
    {
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        QByteArray ihdr("\x00\x00\x00\x0dIHDR", 8);
        char dims[13] = {};
        qToBigEndian<quint32>(30000, dims);
        qToBigEndian<quint32>(30000, dims + 4);
        dims[8] = 8; // bit depth
        dims[9] = 6; // RGBA
        ihdr += QByteArray(dims, 13);
        ihdr += QByteArray(4, '\0'); // CRC (not checked)
        png += ihdr;
        png += QByteArray("\x7f\x00\x00\x00IDAT", 8); // ~2 GB claimed
        png += QByteArray(64, 'x');
        QElapsedTimer timer;
        timer.start();
        const auto result = ImageDownscale::downscaleImage(png, QStringLiteral("bomb.png"), 2560, 1280);
        // Refused without inflating the claimed 2 GB: no hang (a loose bound, for a busy machine).
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(result, (ImageDownscale::Result{QStringLiteral("bomb.png"), QStringLiteral("image/png"), png}));
    }

    // A picture beyond its bounds goes as the fitted JPEG even when that
    // JPEG is not smaller than the file: what is sent always fits.
    void picturesBeyondTheirBoundsAlwaysFit_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("bounds");
        QTest::addColumn<QSize>("size");
        // Coarsely compressed: the fitted JPEG at quality 85 is larger.
        QTest::newRow("square JPEG, portrait bounds") << encode(noise(1600, 1600), "jpeg", 30) << QStringLiteral("a.jpg")
                                                      << QSize(1500, 1920) << QSize(1500, 1500);
        QTest::newRow("portrait JPEG") << encode(noise(1400, 2000), "jpeg", 30) << QStringLiteral("b.JPG")
                                       << QSize(1080, 1920) << QSize(1080, 1543);
        QTest::newRow("turned JPEG") << withOrientation(encode(noise(2000, 1400), "jpeg", 30), 6)
                                     << QStringLiteral("c.jpeg") << QSize(1080, 1920) << QSize(1080, 1543);
        // A flat two-colour PNG is smaller than any JPEG of it.
        QImage flat(3000, 2000, QImage::Format_Mono);
        flat.fill(1);
        QTest::newRow("flat PNG") << encode(flat, "png") << QStringLiteral("d.png") << QSize(1280, 1280)
                                  << QSize(1280, 853);
    }

    void picturesBeyondTheirBoundsAlwaysFit()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, name);
        QFETCH(QSize, bounds);
        QFETCH(QSize, size);
        const auto result = ImageDownscale::fitPickedImage(data, name, bounds.width(), bounds.height());
        QVERIFY(result);
        QCOMPARE(result->mime, QStringLiteral("image/jpeg"));
        QCOMPARE(result->filename, jpegFileName(name));
        QCOMPARE(decodedSize(result->data), size);
        QCOMPARE(ImageDownscale::downscaleImage(data, name, bounds.width(), bounds.height()), *result);
    }

    // A picked file has the pixel bound of every picture from outside: a
    // picture over it is refused, before a pixel is decoded, with a text
    // that says why; one at the bound is sent fitted. A JPEG, scaled down
    // while it is decoded, may go over it up to its own bound: a camera's
    // photo is fitted, not refused.
    void pixelBoundOfPickedFiles_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("overDecoderBound");
        QTest::addColumn<QSize>("fitted"); // invalid: refused
        const auto gray = [](int width, int height) {
            QImage image(width, height, QImage::Format_Grayscale8);
            image.fill(90);
            return image;
        };
        QTest::newRow("PNG one column over") << encode(gray(4097, 4096), "png") << QStringLiteral("wide.png") << true
                                             << QSize();
        QTest::newRow("long panorama") << encode(gray(16384, 1025), "png") << QStringLiteral("pano.png") << true
                                       << QSize();
        QTest::newRow("PNG at the bound") << encode(gray(4096, 4096), "png") << QStringLiteral("edge.png") << false
                                          << QSize(1280, 1280);
        QTest::newRow("JPEG over") << encode(gray(4100, 4100), "jpeg", 50) << QStringLiteral("big.jpg") << true
                                   << QSize(1280, 1280);
        QTest::newRow("24-megapixel camera photo") << encode(gray(6000, 4000), "jpeg", 50)
                                                   << QStringLiteral("IMG_0001.JPG") << true << QSize(1920, 1280);
        // A few hundred bytes whose header claims more than a JPEG may.
        QTest::newRow("JPEG claiming 20000 x 20000")
            << withJpegSize(encode(gray(64, 64), "jpeg", 50), 20000, 20000) << QStringLiteral("bomb.jpg") << true
            << QSize();
    }

    void pixelBoundOfPickedFiles()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, name);
        QFETCH(bool, overDecoderBound);
        QFETCH(QSize, fitted);
        QCOMPARE(ImageDownscale::exceedsPixelBound(data), overDecoderBound);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        QVERIFY(writeFile(path, data));
        const auto bounds = std::pair<double, double>(2560, 1280);
        if (fitted.isValid()) {
            QVERIFY(ImageDownscale::fitPickedImage(data, name, bounds.first, bounds.second));
            const UploadPayload payload = readUploadFile(path, 50 * 1024 * 1024, QStringLiteral("too big"), bounds);
            QCOMPARE(payload.mime, QStringLiteral("image/jpeg"));
            QCOMPARE(decodedSize(payload.data), fitted);
            return;
        }
        QVERIFY(!ImageDownscale::fitPickedImage(data, name, bounds.first, bounds.second));
        try {
            readUploadFile(path, 50 * 1024 * 1024, QStringLiteral("too big"), bounds);
            QFAIL("sent");
        } catch (const APIError &error) {
            QVERIFY(error.isBusiness());
            QCOMPARE(error.code(), 1000);
            QCOMPARE(error.msg(), QStringLiteral("图片像素过多:") + name);
        }
    }

    // A picture within the pixel bound that its decode would still take
    // too much memory for (16 bits a channel, a progressive CMYK JPEG's
    // coefficients) is refused before it is decoded, and the user is told
    // that the picture is too large, as for any other refusal for its size.
    void picturesRefusedForMemorySayTheyAreTooLarge_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("name");
        QTest::newRow("16-bit PNG 4096 x 4096") << ImageSamples::blackPNG(4096, 4096, 16) << QStringLiteral("deep.png");
        QTest::newRow("progressive CMYK JPEG 4096 x 4096") << ImageSamples::progressiveCMYKJPEG(4096, 4096)
                                                           << QStringLiteral("print.jpg");
    }

    void picturesRefusedForMemorySayTheyAreTooLarge()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, name);
        // Within the pixel bound: its header alone would not refuse it.
        QVERIFY(!ImageDownscale::exceedsPixelBound(data));
        bool refusedForSize = false;
        QVERIFY(!ImageDownscale::fitPickedImage(data, name, 2560, 1280, &refusedForSize));
        QVERIFY(refusedForSize);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        QVERIFY(writeFile(path, data));
        try {
            readUploadFile(path, 50 * 1024 * 1024, QStringLiteral("too big"), std::pair<double, double>(2560, 1280));
            QFAIL("sent");
        } catch (const APIError &error) {
            QVERIFY(error.isBusiness());
            QCOMPARE(error.code(), 1000);
            QCOMPARE(error.msg(), QStringLiteral("图片像素过多:") + name);
        }
    }

    // Photos of the kinds the picker offers beside the web formats are
    // decoded and sent as JPEG within the bounds, even when the JPEG is not
    // smaller (the server does not take them as they are).
    void pickedKindsGoAsJPEG_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("BMP photo") << encode(noise(1600, 1200), "bmp") << QStringLiteral("photo.bmp") << QSize(1280, 960);
        QImage flat(300, 200, QImage::Format_RGB32);
        flat.fill(Qt::darkCyan);
        QTest::newRow("flat BMP") << encode(flat, "bmp") << QStringLiteral("flat.BMP") << QSize(300, 200);
        QTest::newRow("tiny GIF") << ImageSamples::tinyGIF() << QStringLiteral("dot.gif") << QSize(1, 1);
        if (QImageWriter::supportedImageFormats().contains("tiff"))
            QTest::newRow("TIFF") << encode(noise(1400, 700), "tiff") << QStringLiteral("scan.tif") << QSize(1280, 640);
    }

    void pickedKindsGoAsJPEG()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const auto result = ImageDownscale::downscaleImage(data, name, 1280, 1280);
        QCOMPARE(result.mime, QStringLiteral("image/jpeg"));
        QCOMPARE(result.filename, jpegFileName(name));
        QCOMPARE(decodedSize(result.data), size);
        QVERIFY(result.data.startsWith("\xFF\xD8\xFF"));
    }

    // A picked file that cannot be decoded is refused with the read
    // message; nothing of another file is drawn into an upload.
    void undecodablePicksAreRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("name");
        QTest::newRow("text") << QByteArray("hello") << QStringLiteral("photo.jpg");
        QTest::newRow("JPEG start only") << QByteArray("\xFF\xD8\xFF\xE0rest") << QStringLiteral("photo.jpg");
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>")
                             << QStringLiteral("photo.png");
        QTest::newRow("PPM") << encode(noise(20, 10), "ppm") << QStringLiteral("photo.ppm");
        QTest::newRow("XPM") << encode(noise(4, 4), "xpm") << QStringLiteral("photo.xpm");
    }

    void undecodablePicksAreRefused()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        QVERIFY(writeFile(path, data));
        bool refusedForSize = true;
        QVERIFY(!ImageDownscale::fitPickedImage(data, name, 2560, 1280, &refusedForSize));
        QVERIFY(!refusedForSize);
        try {
            readUploadFile(path, 1024 * 1024, QStringLiteral("too big"), std::pair<double, double>(2560, 1280));
            QFAIL("sent");
        } catch (const APIError &error) {
            QVERIFY(error.isBusiness());
            QCOMPARE(error.code(), 1000);
            QCOMPARE(error.msg(), QStringLiteral("文件读取失败:") + name);
        }
        // Without bounds (a voice sample) the bytes go as they are.
        QCOMPARE(readUploadFile(path, 1024 * 1024, QStringLiteral("too big"), std::nullopt).data, data);
    }

    // Bytes that look like HEIF but are an SVG drawing a local picture:
    // nothing of the picture goes up.
    void svgBehindAHeifBrandDrawsNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString local = dir.filePath(QStringLiteral("private.png"));
        QImage secret(QSize(40, 20), QImage::Format_RGB32);
        secret.fill(Qt::red);
        QVERIFY(secret.save(local, "PNG"));
        const QByteArray svg = "<!--ftypheic--><svg xmlns=\"http://www.w3.org/2000/svg\" "
                               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"20\"><image "
                               "width=\"40\" height=\"20\" xlink:href=\""
                               + local.toUtf8() + "\"/></svg>";
        const QString path = dir.filePath(QStringLiteral("photo.heic"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(svg) == svg.size());
        file.close();
        try {
            const UploadPayload payload =
                readUploadFile(path, 1024 * 1024, QStringLiteral("too big"), std::pair<double, double>(2560, 1280));
            // Sent only as the file's own bytes (no HEIF reader to refuse it).
            QCOMPARE(payload.data, svg);
            QCOMPARE(payload.mime, QStringLiteral("image/heic"));
        } catch (const APIError &error) {
            QCOMPARE(error.msg(), QStringLiteral("文件读取失败:photo.heic"));
        }
    }

    // Work on the pool resumes the caller with its result or its error.
    void workerResultsAndErrors()
    {
        const QByteArray png = encode(noise(20, 10), "png");
        const QImage image = awaitTask(SafeImage::decodeOffThread(png));
        QCOMPARE(image.size(), QSize(20, 10));
        auto failing = []() -> int { throw std::runtime_error("worker failed"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(runOnWorker(failing)));
        auto onOtherThread = [] { return QThread::currentThread(); };
        QVERIFY(awaitTask(runOnWorker(onOtherThread)) != QThread::currentThread());
    }
};

TESSARAN_TEST_MAIN(TestImageDownscale)
#include "tst_imagedownscale.moc"
