#include "client/SafeImage.h"
#include "support/ImageSamples.h"
#include "support/ResidentPeak.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include "videoservice/ImageDownscale.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <limits>

namespace {

// An SVG that draws the local file at path over its whole area.
QByteArray svgShowingFile(const QString &path)
{
    return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "width=\"40\" height=\"20\"><image x=\"0\" y=\"0\" width=\"40\" height=\"20\" xlink:href=\"")
        + path.toUtf8().toPercentEncoding("/") + QByteArrayLiteral("\"/></svg>");
}

// What Qt's own reader makes of bytes when it may pick any plug-in.
QImage readWithAnyPlugin(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// The bytes with `stray` put in at `at`: bytes a decoder skips between a
// JPEG's segments (libjpeg looks for the next 0xFF) or that break a PNG's
// chunks.
QByteArray withStray(const QByteArray &bytes, qsizetype at, const QByteArray &stray = QByteArray(1, '\0'))
{
    return bytes.left(at) + stray + bytes.mid(at);
}

// Where a JPEG's frame header starts (its 0xFF).
qsizetype frameAt(const QByteArray &jpeg)
{
    for (qsizetype i = 2; i + 1 < jpeg.size(); ++i) {
        const quint8 marker = quint8(jpeg.at(i + 1));
        if (quint8(jpeg.at(i)) == 0xFF && (marker == 0xC0 || marker == 0xC2))
            return i;
    }
    return -1;
}

// Where a JPEG's second segment starts: after its start marker and the
// segment that follows it.
qsizetype afterFirstSegment(const QByteArray &jpeg)
{
    return 4 + qFromBigEndian<quint16>(jpeg.constData() + 4);
}

// A GIF of one frame at the screen's top left, with no colour table and one
// code of picture data (the reader leaves the rest of the canvas blank),
// after the given extensions.
QByteArray gifOf(quint16 screenWidth, quint16 screenHeight, quint16 frameWidth, quint16 frameHeight,
                 const QByteArray &extensions = QByteArray())
{
    const auto le16 = [](quint16 value) -> QByteArray {
        return QByteArray(1, char(value & 0xFF)) + QByteArray(1, char(value >> 8));
    };
    QByteArray gif("GIF89a", 6);
    gif += le16(screenWidth) + le16(screenHeight) + QByteArray(3, '\0');
    gif += extensions;
    gif += QByteArray(1, ',') + le16(0) + le16(0) + le16(frameWidth) + le16(frameHeight) + QByteArray(1, '\0');
    gif += QByteArray("\x02\x02\x44\x01\x00;", 6);
    return gif;
}

// A PNG of width x height pixels of colour index or grey 0, of the given
// colour type (0: grey, 3: palette) and bit depth: a small file.
QByteArray zeroPNG(quint32 width, quint32 height, int bitDepth, int colourType)
{
    QByteArray header = ImageSamples::bigEndian32(width) + ImageSamples::bigEndian32(height);
    header += char(bitDepth);
    header += char(colourType);
    header += QByteArray(3, '\0');
    const qint64 row = 1 + qint64(width) * (bitDepth / 8);
    QByteArray png = ImageSamples::pngSignature() + ImageSamples::pngChunk("IHDR", header);
    if (colourType == 3)
        png += ImageSamples::pngChunk("PLTE", QByteArray("\x10\x20\x30", 3));
    return png + ImageSamples::pngChunk("IDAT", ImageSamples::zlibZeros(row * height)) + ImageSamples::pngChunk("IEND", {});
}

// A graphic control block asking for the frame to be restored afterwards,
// which makes the reader keep a copy of its part of the canvas.
const QByteArray gifRestore("\x21\xF9\x04\x0C\x00\x00\x00\x00", 8);

// Whether an image-format plug-in has been loaded into this process.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

class TestSafeImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First: it needs a process where no picture has been read yet. A PNG
    // (the login code) is read by Qt's built-in reader, without loading every
    // image plug-in to list the installed formats.
    void pngIsReadWithoutLoadingImagePlugins()
    {
        // Written by hand: Qt's writer loads the plug-ins itself.
        QByteArray rows;
        for (int y = 0; y < 2; ++y)
            rows += QByteArray(1, '\0') + QByteArray(3 * 4, '\x7f'); // no filter, three RGBA pixels
        const QByteArray png = ImageSamples::pngSignature() + ImageSamples::ihdr(3, 2)
                             + ImageSamples::pngChunk("IDAT", qCompress(rows).mid(4)) + ImageSamples::pngChunk("IEND", {});
        QVERIFY(!imagePluginLoaded());
        QCOMPARE(SafeImage::decode(png).size(), QSize(3, 2));
        QCOMPARE(awaitTask(SafeImage::decodeOffThread(png)).size(), QSize(3, 2));
        QVERIFY(!imagePluginLoaded());
    }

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

    void formatsOutsideTheAllowListAreRefused_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("BMP") << QByteArray("bmp");
        QTest::newRow("PPM") << QByteArray("ppm");
        QTest::newRow("XPM") << QByteArray("xpm");
        QTest::newRow("XBM") << QByteArray("xbm");
    }

    void formatsOutsideTheAllowListAreRefused()
    {
        QFETCH(QByteArray, format);
        QImage source(QSize(8, 4), QImage::Format_RGB32);
        source.fill(Qt::green);
        const QByteArray bytes = ImageSamples::encoded(source, format.constData());
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!readWithAnyPlugin(bytes).isNull()); // Qt alone would read it
        QCOMPARE(SafeImage::allowedFormat(bytes), QByteArray());
        QVERIFY(SafeImage::decode(bytes).isNull());
        QVERIFY(!SafeImage::probeSize(bytes).isValid());
        QVERIFY(awaitTask(SafeImage::decodeOffThread(bytes)).isNull());
    }

    void allowedFormatsAreRecognisedByContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << ImageSamples::encoded(QImage(QSize(2, 2), QImage::Format_RGB32), "PNG") << QByteArray("png");
        QTest::newRow("JPEG signature") << QByteArray("\xFF\xD8\xFF\xE0rest") << QByteArray("jpeg");
        QTest::newRow("WebP") << QByteArrayLiteral("RIFF\x10\x00\x00\x00WEBPVP8 ") << QByteArray("webp");
        QTest::newRow("HEIC") << QByteArrayLiteral("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00") << QByteArray("heic");
        QTest::newRow("MP4 is no picture") << QByteArrayLiteral("\x00\x00\x00\x18" "ftypisom\x00\x00\x00\x00")
                                           << QByteArray();
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << QByteArray();
        QTest::newRow("SVG with an XML declaration") << QByteArray("<?xml version=\"1.0\"?><svg/>") << QByteArray();
        QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void allowedFormatsAreRecognisedByContent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QCOMPARE(SafeImage::allowedFormat(bytes), format);
    }

    void svgNamingALocalPictureIsRefused()
    {
        // A local picture, and an SVG "cover" or "photo.jpg" that draws it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString local = dir.filePath(QStringLiteral("private.png"));
        QImage secret(QSize(40, 20), QImage::Format_RGB32);
        secret.fill(Qt::red);
        QVERIFY(secret.save(local, "PNG"));
        const QByteArray svg = svgShowingFile(local);
        if (QImageReader::supportedImageFormats().contains("svg")) {
            // Qt's SVG reader would draw the local picture.
            const QImage drawn = readWithAnyPlugin(svg);
            QCOMPARE(drawn.size(), QSize(40, 20));
            QVERIFY(qRed(drawn.pixel(20, 10)) > 200);
        }

        QVERIFY(SafeImage::decode(svg).isNull());
        QVERIFY(!SafeImage::probeSize(svg).isValid());
        QVERIFY(awaitTask(SafeImage::decodeOffThread(svg)).isNull());

        // Picked for an upload as "photo.jpg": nothing of the local picture
        // is drawn into what would be sent.
        const ImageDownscale::Result upload = ImageDownscale::downscaleImage(svg, QStringLiteral("photo.jpg"), 20, 20);
        QCOMPARE(upload.data, svg);
        QCOMPARE(upload.filename, QStringLiteral("photo.jpg"));
    }

    // Bytes that start like a HEIF picture but are an SVG drawing a local
    // file: with no HEIF reader installed, Qt would look at the content and
    // hand them to its SVG reader.
    void svgBehindAHeifBrandIsRefused_data()
    {
        QTest::addColumn<QByteArray>("brand");
        for (const char *brand : {"heic", "heix", "mif1", "heim", "heis"})
            QTest::newRow(brand) << QByteArray(brand);
    }

    void svgBehindAHeifBrandIsRefused()
    {
        QFETCH(QByteArray, brand);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString local = dir.filePath(QStringLiteral("private.png"));
        QImage secret(QSize(40, 20), QImage::Format_RGB32);
        secret.fill(Qt::red);
        QVERIFY(secret.save(local, "PNG"));
        const QByteArray bytes = "<!--ftyp" + brand + "-->" + svgShowingFile(local);
        QCOMPARE(SafeImage::allowedFormat(bytes), QByteArray("heic"));

        QVERIFY(SafeImage::decode(bytes).isNull());
        QVERIFY(!SafeImage::probeSize(bytes).isValid());
        QVERIFY(awaitTask(SafeImage::decodeOffThread(bytes)).isNull());
        SafeImage::DecodeOptions picked;
        picked.pickedFile = true;
        QVERIFY(SafeImage::decode(bytes, picked).isNull());
    }

    // The header is read first: a picture claiming far more pixels than any
    // view shows is refused before a pixel is decoded.
    void picturesTooLargeToShowAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("probed");
        QTest::newRow("JPEG 5792 x 5792") << ImageSamples::jpegClaiming(5792, 5792) << QSize();
        QTest::newRow("JPEG 8000 x 2200") << ImageSamples::jpegClaiming(8000, 2200) << QSize();
        QTest::newRow("PNG 4097 x 4096") << ImageSamples::pngHeaderOnly(4097, 4096) << QSize();
        QTest::newRow("PNG 20000 x 1000") << ImageSamples::pngHeaderOnly(20000, 1000) << QSize();
        QTest::newRow("PNG 4096 x 4096 passes") << ImageSamples::pngHeaderOnly(4096, 4096) << QSize(4096, 4096);
        QTest::newRow("JPEG 2000 x 1000 passes") << ImageSamples::jpegClaiming(2000, 1000) << QSize(2000, 1000);
    }

    void picturesTooLargeToShowAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, probed);
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(SafeImage::probeSize(bytes), probed);
        if (!probed.isValid()) {
            QVERIFY(SafeImage::decode(bytes).isNull());
            QVERIFY(awaitTask(SafeImage::decodeOffThread(bytes)).isNull());
        }
    }

    // With the painted box known, the picture comes at the box's size,
    // upright, never enlarged.
    void decodesForThePaintedBox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("decoded");
        QImage landscape(QSize(800, 600), QImage::Format_RGB32);
        landscape.fill(Qt::darkGreen);
        const QByteArray jpeg = ImageSamples::encoded(landscape, "JPEG");
        const QByteArray png = ImageSamples::encoded(landscape, "PNG");
        QImage wide(QSize(400, 200), QImage::Format_RGB32);
        wide.fill(Qt::blue);
        const QByteArray turned = ImageSamples::jpegRotated90(wide); // shown 200 x 400
        QTest::newRow("JPEG into a square") << jpeg << QSize(100, 100) << int(Qt::KeepAspectRatio) << QSize(100, 75);
        QTest::newRow("JPEG covering a square") << jpeg << QSize(100, 100) << int(Qt::KeepAspectRatioByExpanding)
                                                << QSize(133, 100);
        QTest::newRow("PNG into a square") << png << QSize(100, 100) << int(Qt::KeepAspectRatio) << QSize(100, 75);
        QTest::newRow("turned JPEG") << turned << QSize(50, 50) << int(Qt::KeepAspectRatio) << QSize(25, 50);
        QTest::newRow("box larger than the picture") << jpeg << QSize(2000, 2000) << int(Qt::KeepAspectRatio)
                                                     << QSize(800, 600);
        QTest::newRow("no box") << jpeg << QSize() << int(Qt::KeepAspectRatio) << QSize(800, 600);
    }

    void decodesForThePaintedBox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, box);
        QFETCH(int, mode);
        QFETCH(QSize, decoded);
        SafeImage::DecodeOptions options;
        options.box = box;
        options.boxMode = Qt::AspectRatioMode(mode);
        const QImage image = SafeImage::decode(bytes, options);
        QCOMPARE(image.size(), decoded);
        QCOMPARE(awaitTask(SafeImage::decodeOffThread(bytes, options)).size(), decoded);
        // The colour survives the scaling.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        QVERIFY2(centre.red() < 60, qPrintable(centre.name()));
    }

    // A file the user picked: the formats the picker offers are read, and
    // still nothing that can name other files.
    void pickedFilesReadThePickerFormats_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("picked");
        QImage source(QSize(30, 20), QImage::Format_RGB32);
        source.fill(Qt::green);
        const QList<std::pair<QByteArray, QByteArray>> samples{
            {"bmp", ImageSamples::encoded(source, "BMP")},
            {"gif", ImageSamples::tinyGIF()},
            {"tiff", QImageWriter::supportedImageFormats().contains("tiff") ? ImageSamples::encoded(source, "TIFF")
                                                                            : QByteArray()}};
        for (const auto &[format, bytes] : samples) {
            const QSize size = format == "gif" ? QSize(1, 1) : QSize(30, 20);
            QTest::addRow("%s from outside", format.constData()) << format << bytes << size << false;
            QTest::addRow("%s picked", format.constData()) << format << bytes << size << true;
        }
    }

    void pickedFilesReadThePickerFormats()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(bool, picked);
        if (!QImageReader::supportedImageFormats().contains(format) || bytes.isEmpty())
            QSKIP("no reader or writer for this format in this Qt build");
        QCOMPARE(SafeImage::pickedFileFormat(bytes), format);
        SafeImage::DecodeOptions options;
        options.pickedFile = picked;
        const QImage image = SafeImage::decode(bytes, options);
        QCOMPARE(image.isNull(), !picked);
        if (picked)
            QCOMPARE(image.size(), size);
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

    // Deep pictures from small files: what one decode allocates, counted
    // with the bytes each pixel takes, stays within the bound; beyond it the
    // picture is refused before a pixel is decoded.
    void deepPicturesStayWithinTheDecodeBound_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("decoded");
        // 128 MiB of 16-bit pixels; 128 MiB of progressive CMYK coefficients.
        QTest::newRow("16-bit PNG 4096 x 4096") << ImageSamples::blackPNG(4096, 4096, 16) << QSize();
        QTest::newRow("progressive CMYK JPEG 4096 x 4096") << ImageSamples::progressiveCMYKJPEG(4096, 4096) << QSize();
        // Smaller ones, and the largest 8-bit picture, are read.
        QTest::newRow("16-bit PNG 1024 x 1024") << ImageSamples::blackPNG(1024, 1024, 16) << QSize(360, 360);
        QTest::newRow("progressive CMYK JPEG 1024 x 1024") << ImageSamples::progressiveCMYKJPEG(1024, 1024)
                                                           << QSize(360, 360);
        QTest::newRow("8-bit PNG 4096 x 4096") << ImageSamples::blackPNG(4096, 4096, 8) << QSize(360, 360);
    }
    void deepPicturesStayWithinTheDecodeBound()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, decoded);
        QVERIFY(bytes.size() < 1024 * 1024);
        SafeImage::DecodeOptions options;
        options.box = QSize(360, 360);
        const qint64 needed = SafeImage::decodeBytes(bytes, options);
        QVERIFY(needed > 0);
        QCOMPARE(needed <= SafeImage::kMaxDecodeBytes, decoded.isValid());
        QImage image;
        qint64 growth = 0;
        {
            ResidentPeak peak;
            image = SafeImage::decode(bytes, options);
            growth = peak.growth();
        }
        QCOMPARE(image.isNull() ? QSize() : image.size(), decoded);
        // Refused: nothing of the picture was made.
        const qint64 allowed = decoded.isValid() ? SafeImage::kMaxDecodeBytes : qint64(16) * 1024 * 1024;
        QVERIFY2(growth <= allowed, qPrintable(QStringLiteral("%1 MiB").arg(growth >> 20)));
    }

    void absurdHeadersCostBeyondTheBound_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("PNG 2^31-1 x 2^31-1") << ImageSamples::pngHeaderOnly(0x7fffffffu, 0x7fffffffu);
        QTest::newRow("16-bit PNG 2^31-1 x 2^31-1")
            << ImageSamples::pngSignature()
                   + ImageSamples::pngChunk("IHDR", ImageSamples::bigEndian32(0x7fffffffu)
                                                        + ImageSamples::bigEndian32(0x7fffffffu)
                                                        + QByteArray("\x10\x06\x00\x00\x00", 5));
        QTest::newRow("JPEG 65535 x 65535") << ImageSamples::jpegClaiming(65535, 65535);
        QTest::newRow("progressive CMYK JPEG 65535 x 65535") << ImageSamples::progressiveCMYKJPEG(65535, 65535);
    }
    void absurdHeadersCostBeyondTheBound()
    {
        // Read from the headers alone, with no sum overflowing.
        QFETCH(QByteArray, bytes);
        for (const QSize box : {QSize(), QSize(360, 360)}) {
            SafeImage::DecodeOptions options;
            options.box = box;
            options.maxPixels = std::numeric_limits<qint64>::max();
            QVERIFY(SafeImage::decodeBytes(bytes, options) > SafeImage::kMaxDecodeBytes);
            QVERIFY(SafeImage::decode(bytes, options).isNull());
        }
    }

    // The costly inputs above, each with a stray byte where a decoder skips
    // it (a JPEG's before its frame or right after its start: libjpeg looks
    // for the next 0xFF) or where it breaks the headers (a PNG's chunks):
    // their cost is read as the decoder reads the file, or not at all, and
    // either way they are refused before a pixel is decoded, never taken for
    // a small picture.
    void costlyInputsWithAStrayByteAreRefusedBeforeDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("refusal");
        const int tooLarge = int(SafeImage::Refusal::tooLarge);
        const int unreadable = int(SafeImage::Refusal::unreadable);
        const QList<std::pair<const char *, QByteArray>> jpegs{
            {"progressive CMYK JPEG 4096 x 4096", ImageSamples::progressiveCMYKJPEG(4096, 4096)},
            {"progressive CMYK JPEG 65535 x 65535", ImageSamples::progressiveCMYKJPEG(65535, 65535)},
            {"JPEG 65535 x 65535", ImageSamples::jpegClaiming(65535, 65535)},
        };
        for (const auto &[name, jpeg] : jpegs) {
            // No longer a JPEG by its content ("FF D8 FF"): no picture at all.
            QTest::addRow("%s, a zero after its start", name) << withStray(jpeg, 2) << unreadable;
            QTest::addRow("%s, a zero before its frame", name) << withStray(jpeg, frameAt(jpeg)) << tooLarge;
            QTest::addRow("%s, bytes and fill before its frame", name)
                << withStray(jpeg, frameAt(jpeg), QByteArray("\x12\xFF\x00\xFF\xFF", 5)) << tooLarge;
        }
        const QByteArray deepHuge = ImageSamples::pngSignature()
                                    + ImageSamples::pngChunk("IHDR", ImageSamples::bigEndian32(0x7fffffffu)
                                                                         + ImageSamples::bigEndian32(0x7fffffffu)
                                                                         + QByteArray("\x10\x06\x00\x00\x00", 5));
        const QList<std::pair<const char *, QByteArray>> pngs{
            {"16-bit PNG 4096 x 4096", ImageSamples::blackPNG(4096, 4096, 16)},
            {"PNG 2^31-1 x 2^31-1", ImageSamples::pngHeaderOnly(0x7fffffffu, 0x7fffffffu)},
            {"16-bit PNG 2^31-1 x 2^31-1", deepHuge},
        };
        for (const auto &[name, png] : pngs)
            QTest::addRow("%s, a zero before its header", name) << withStray(png, 8) << unreadable;
    }
    void costlyInputsWithAStrayByteAreRefusedBeforeDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, refusal);
        SafeImage::DecodeOptions options;
        options.box = QSize(360, 360);
        // Read from the headers: beyond the bound, whatever lane would take it.
        QVERIFY(SafeImage::decodeBytes(bytes, options) > SafeImage::kMaxDecodeBytes);
        SafeImage::Decoded decoded;
        qint64 growth = 0;
        {
            ResidentPeak peak;
            decoded = SafeImage::decodeChecked(bytes, options);
            growth = peak.growth();
        }
        QVERIFY(decoded.image.isNull());
        QCOMPARE(int(decoded.refusal), refusal);
        // Nothing of the picture was made.
        QVERIFY2(growth <= qint64(16) * 1024 * 1024, qPrintable(QStringLiteral("%1 MiB").arg(growth >> 20)));
        QVERIFY(awaitTask(SafeImage::decodeOffThread(bytes, options)).isNull());
    }

    // Stray bytes libjpeg skips change nothing: the cost read, the size and
    // the picture decoded are those of the same file without them.
    void strayBytesAreSkippedAsTheDecoderSkipsThem_data()
    {
        QTest::addColumn<QByteArray>("clean");
        QTest::addColumn<QByteArray>("stray");
        QImage source(QSize(640, 480), QImage::Format_RGB32);
        source.fill(Qt::darkRed);
        const QByteArray jpeg = ImageSamples::encoded(source, "JPEG");
        const QByteArray progressive = ImageSamples::progressiveCMYKJPEG(1024, 1024);
        QTest::newRow("a zero after the first segment") << jpeg << withStray(jpeg, afterFirstSegment(jpeg));
        QTest::newRow("garbage before the frame") << jpeg << withStray(jpeg, frameAt(jpeg), QByteArray("abc", 3));
        QTest::newRow("fill bytes and a stuffed zero before the frame")
            << jpeg << withStray(jpeg, frameAt(jpeg), QByteArray("\xFF\xFF\x00\xFF", 4));
        QTest::newRow("progressive CMYK, a zero before the frame") << progressive
                                                                   << withStray(progressive, frameAt(progressive));
    }
    void strayBytesAreSkippedAsTheDecoderSkipsThem()
    {
        QFETCH(QByteArray, clean);
        QFETCH(QByteArray, stray);
        SafeImage::DecodeOptions options;
        options.box = QSize(200, 200);
        QVERIFY(SafeImage::decodeBytes(clean, options) > 0);
        QCOMPARE(SafeImage::decodeBytes(stray, options), SafeImage::decodeBytes(clean, options));
        QCOMPARE(SafeImage::probeSize(stray), SafeImage::probeSize(clean));
        const SafeImage::Decoded decoded = SafeImage::decodeChecked(stray, options);
        QCOMPARE(decoded.refusal, SafeImage::Refusal::none);
        QCOMPARE(decoded.image.size(), SafeImage::decode(clean, options).size());
    }

    // Headers that do not tell what the decode costs (they cannot be walked
    // to the first scan as the decoder walks them) are refused, not taken
    // for a small picture.
    void picturesWhoseCostCannotBeReadAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jpeg = ImageSamples::jpegClaiming(2000, 1000);
        const qsizetype frame = frameAt(jpeg);
        const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
        QByteArray lossless = jpeg;
        lossless[frame + 1] = char(0xC3);
        QTest::newRow("JPEG cut before its scan") << jpeg.left(scan);
        QTest::newRow("JPEG of a frame libjpeg does not decode") << lossless;
        QTest::newRow("JPEG with a second frame")
            << jpeg.left(scan) + jpeg.mid(frame, jpeg.indexOf(QByteArray("\xFF", 1), frame + 2) - frame) + jpeg.mid(scan);
        QTest::newRow("JPEG with an unknown marker") << withStray(jpeg, frame, QByteArray("\xFF\x02\x00\x04" "ab", 6));
        QTest::newRow("JPEG ending before its frame") << jpeg.left(frame) + QByteArray("\xFF\xD9", 2);
        QTest::newRow("PNG without its header first")
            << ImageSamples::pngSignature() + ImageSamples::pngChunk("tEXt", QByteArray("a\0b", 3))
                   + ImageSamples::pngHeaderOnly(4096, 4096).mid(8);
    }
    void picturesWhoseCostCannotBeReadAreRefused()
    {
        QFETCH(QByteArray, bytes);
        SafeImage::DecodeOptions options;
        options.box = QSize(360, 360);
        QCOMPARE(SafeImage::decodeBytes(bytes, options), std::numeric_limits<qint64>::max());
        const SafeImage::Decoded decoded = SafeImage::decodeChecked(bytes, options);
        QVERIFY(decoded.image.isNull());
        QCOMPARE(decoded.refusal, SafeImage::Refusal::unreadable);
        QVERIFY(!SafeImage::probeSize(bytes).isValid());
    }

    // A picked GIF costs what its reader makes of it: a canvas of its logical
    // screen (which the reader's reported size may leave out when the screen
    // is far wider than the frame: then the two disagree and the picture is
    // refused), and a copy of a frame to be restored.
    void pickedGifsCostTheirCanvas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("decoded"); // invalid: refused before decoding
        // The reader reports the frame's width and makes the screen's.
        QTest::newRow("screen far wider than its frame") << gifOf(16000, 1600, 100, 1600) << QSize();
        QTest::newRow("4096 x 4096 frame to be restored") << gifOf(4096, 4096, 4096, 4096, gifRestore) << QSize();
        QTest::newRow("screen a little wider than its frame") << gifOf(300, 200, 100, 100) << QSize(300, 200);
        QTest::newRow("2048 x 2048 frame to be restored") << gifOf(2048, 2048, 2048, 2048, gifRestore) << QSize(2048, 2048);
        // A first block of no length is skipped by the reader, not taken
        // for the end of the extension; its flags are not known (then a
        // restore is counted).
        QTest::newRow("graphic control block of no length")
            << gifOf(300, 200, 300, 200, QByteArray("\x21\xF9\x00\x00", 4)) << QSize(300, 200);
        QTest::newRow("4096 x 4096 after a graphic control block of no length")
            << gifOf(4096, 4096, 4096, 4096, QByteArray("\x21\xF9\x00\x00", 4)) << QSize();
        QTest::newRow("application block of no length")
            << gifOf(300, 200, 300, 200, QByteArray("\x21\xFF\x00\x00", 4)) << QSize(300, 200);
        QTest::newRow("one pixel") << ImageSamples::tinyGIF() << QSize(1, 1);
    }
    void pickedGifsCostTheirCanvas()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, decoded);
        if (!QImageReader::supportedImageFormats().contains("gif"))
            QSKIP("no GIF reader in this Qt build");
        SafeImage::DecodeOptions options;
        options.pickedFile = true;
        const qint64 cost = SafeImage::decodeBytes(bytes, options);
        QCOMPARE(cost <= SafeImage::kMaxDecodeBytes, decoded.isValid());
        SafeImage::Decoded outcome;
        qint64 growth = 0;
        {
            ResidentPeak peak(&HeapMemory::bytes);
            outcome = SafeImage::decodeChecked(bytes, options);
            growth = peak.growth();
        }
        QCOMPARE(outcome.image.size(), decoded.isValid() ? decoded : QSize(0, 0));
        const qint64 allowed = decoded.isValid() ? cost + qint64(1024) * 1024 : qint64(1024) * 1024;
        QVERIFY2(growth <= allowed, qPrintable(QStringLiteral("%1 KiB, %2 KiB allowed").arg(growth >> 10).arg(allowed >> 10)));
    }

    // What a decode takes is never more than the cost read from the headers
    // (which the picture cache plans by and the bound is held to): an
    // indexed or grey picture scaled to its box is first copied whole to full
    // colour, and both are held.
    void headersTellWhatADecodeTakes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("box");
        QTest::newRow("palette PNG 4000 x 4000") << zeroPNG(4000, 4000, 8, 3) << QSize(64, 64);
        QTest::newRow("grey PNG 4000 x 4000") << zeroPNG(4000, 4000, 8, 0) << QSize(64, 64);
        QTest::newRow("16-bit grey PNG 2048 x 2048") << zeroPNG(2048, 2048, 16, 0) << QSize(64, 64);
        QTest::newRow("RGBA PNG 2048 x 2048") << ImageSamples::blackPNG(2048, 2048, 8) << QSize(64, 64);
        QTest::newRow("palette PNG 2048 x 2048, unboxed") << zeroPNG(2048, 2048, 8, 3) << QSize();
        // The decoder's rows of a very wide JPEG, each component's and the
        // upsampler's, are megabytes.
        QImage wide(65000, 8, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QTest::newRow("JPEG 65000 x 8") << ImageSamples::encoded(wide, "JPEG") << QSize(64, 48);
        QTest::newRow("progressive CMYK JPEG 65282 x 2") << ImageSamples::progressiveCMYKJPEG(65282, 2) << QSize(64, 48);
        QTest::newRow("GIF 2048 x 2048") << gifOf(2048, 2048, 2048, 2048) << QSize(64, 64);
        QTest::newRow("GIF 2048 x 2048 of a transparent colour")
            << gifOf(2048, 2048, 2048, 2048, QByteArray("\x21\xF9\x04\x01\x00\x00\x00\x00", 8)) << QSize(64, 64);
    }
    void headersTellWhatADecodeTakes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, box);
        SafeImage::DecodeOptions options;
        options.box = box;
        options.pickedFile = SafeImage::allowedFormat(bytes).isEmpty();
        const qint64 cost = SafeImage::decodeBytes(bytes, options);
        QVERIFY(cost > 0);
        QVERIFY(cost <= SafeImage::kMaxDecodeBytes);
        SafeImage::Decoded outcome;
        qint64 growth = 0;
        {
            ResidentPeak peak(&HeapMemory::bytes);
            outcome = SafeImage::decodeChecked(bytes, options);
            growth = peak.growth();
        }
        QVERIFY(!outcome.image.isNull());
        const qint64 allowed = cost + qint64(1024) * 1024;
        QVERIFY2(growth <= allowed, qPrintable(QStringLiteral("%1 KiB, %2 KiB told").arg(growth >> 10).arg(cost >> 10)));
    }

    // Off the main thread, a picture beyond the bound is refused from its
    // headers without a worker's time, and says why.
    void refusalsSayWhy()
    {
        SafeImage::DecodeOptions options;
        options.box = QSize(360, 360);
        const auto outcome = [&options](const QByteArray &bytes) {
            return awaitTask(SafeImage::decodeCheckedOffThread(bytes, options));
        };
        const SafeImage::Decoded deep = outcome(ImageSamples::blackPNG(4096, 4096, 16));
        QVERIFY(deep.image.isNull());
        QCOMPARE(deep.refusal, SafeImage::Refusal::tooLarge);
        QCOMPARE(outcome(ImageSamples::pngHeaderOnly(5000, 5000)).refusal, SafeImage::Refusal::tooLarge);
        QCOMPARE(outcome(QByteArray("not a picture")).refusal, SafeImage::Refusal::unreadable);
        const SafeImage::Decoded fine = outcome(ImageSamples::solidPNG(Qt::red, QSize(40, 30)));
        QCOMPARE(fine.refusal, SafeImage::Refusal::none);
        QCOMPARE(fine.image.size(), QSize(40, 30));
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
