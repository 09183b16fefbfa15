#include "client/SafeImage.h"

#include "client/OnWorker.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

namespace {

constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype pngSignatureSize = 8;

bool startsWith(const QByteArray &bytes, qsizetype at, const char *magic, qsizetype length = -1)
{
    const QByteArray wanted = length < 0 ? QByteArray(magic) : QByteArray(magic, length);
    return bytes.size() >= at + wanted.size() && bytes.mid(at, wanted.size()) == wanted;
}

// Whether a reader for the format is installed (the built-in ones and the
// plug-ins found at start). PNG's reader is built into Qt: answered without
// listing the plug-ins, which loads every one of them (the login code, the
// first picture of a run, is a PNG).
bool readerInstalled(const QByteArray &format)
{
    if (format == "png")
        return true;
    static const QList<QByteArray> installed = QImageReader::supportedImageFormats();
    return installed.contains(format);
}

// A reader over bytes, fixed to the format their content shows: Qt never
// picks another plug-in (SVG, say) by its own look at the content, neither
// when the format's own reader is missing nor when it refuses the bytes.
class BoundReader
{
public:
    BoundReader(const QByteArray &bytes, const SafeImage::DecodeOptions &options)
    {
        const QByteArray format = options.pickedFile ? SafeImage::pickedFileFormat(bytes)
                                                     : SafeImage::allowedFormat(bytes);
        if (format.isEmpty() || !readerInstalled(format) || !SafeImage::pngChunksFit(bytes))
            return;
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_reader.setDevice(&m_buffer);
        // QImageReader's per-image allocation limit stays at Qt's default.
        m_reader.setAutoTransform(true);
        m_reader.setAutoDetectImageFormat(false);
        m_reader.setDecideFormatFromContent(false);
        m_reader.setFormat(format);
        if (!m_reader.canRead() || m_reader.format() != format)
            return;
        m_format = format;
        // The header alone: nothing is decoded yet.
        const QSize stored = m_reader.size();
        if (!stored.isValid() || stored.isEmpty() || qint64(stored.width()) * stored.height() > options.maxPixels)
            return;
        m_rotated = m_reader.transformation() & QImageIOHandler::TransformationRotate90;
        m_upright = m_rotated ? stored.transposed() : stored;
    }

    // Invalid when refused.
    QSize uprightSize() const { return m_upright; }

    QImage read(const SafeImage::DecodeOptions &options)
    {
        if (!m_upright.isValid())
            return QImage();
        QSize target;
        if (options.box.isValid() && !options.box.isEmpty()) {
            const QSize fitted = m_upright.scaled(options.box, options.boxMode);
            // Never enlarged.
            if (!fitted.isEmpty() && fitted != m_upright && fitted.width() <= m_upright.width()
                && fitted.height() <= m_upright.height())
                target = fitted;
        }
        // libjpeg decodes at 1/2 ... 1/8 of the size and Qt scales the rest
        // smoothly; the stored orientation is scaled, then turned.
        const bool scaledWhileDecoding = target.isValid() && m_format == "jpeg";
        if (scaledWhileDecoding)
            m_reader.setScaledSize(m_rotated ? target.transposed() : target);
        QImage image;
        if (!m_reader.read(&image))
            return QImage();
        if (target.isValid() && image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }

private:
    QBuffer m_buffer;
    QImageReader m_reader;
    QByteArray m_format;
    QSize m_upright;
    bool m_rotated = false;
};

} // namespace

QByteArray SafeImage::allowedFormat(const QByteArray &bytes)
{
    if (startsWith(bytes, 0, pngSignature))
        return QByteArrayLiteral("png");
    if (startsWith(bytes, 0, "\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP"))
        return QByteArrayLiteral("webp");
    // An ISO media file whose major brand is a HEIF still image.
    if (startsWith(bytes, 4, "ftyp")) {
        const QByteArray brand = bytes.mid(8, 4);
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "heim" || brand == "heis")
            return QByteArrayLiteral("heic");
    }
    return QByteArray();
}

bool SafeImage::pngChunksFit(const QByteArray &bytes)
{
    if (bytes.size() < pngSignatureSize || !bytes.startsWith(QByteArray::fromRawData(pngSignature, pngSignatureSize)))
        return true;
    qsizetype pos = pngSignatureSize;
    const qsizetype size = bytes.size();
    while (pos < size) {
        // length (4) + type (4) + data (length) + CRC (4)
        if (size - pos < 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + pos);
        if (length > 0x7fffffffu)
            return false;
        const qsizetype remaining = size - pos - 12;
        if (remaining < 0 || qsizetype(length) > remaining)
            return false;
        const QByteArray type = bytes.mid(pos + 4, 4);
        pos += 12 + qsizetype(length);
        if (type == "IEND")
            return true;
    }
    // No IEND: a truncated file, but every chunk seen fits.
    return true;
}

QByteArray SafeImage::pickedFileFormat(const QByteArray &bytes)
{
    const QByteArray allowed = allowedFormat(bytes);
    if (!allowed.isEmpty())
        return allowed;
    if (startsWith(bytes, 0, "BM") && bytes.size() >= 26)
        return QByteArrayLiteral("bmp");
    if (startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a"))
        return QByteArrayLiteral("gif");
    if (startsWith(bytes, 0, "II*\0", 4) || startsWith(bytes, 0, "MM\0*", 4))
        return QByteArrayLiteral("tiff");
    return QByteArray();
}

QImage SafeImage::decode(const QByteArray &bytes)
{
    return decode(bytes, DecodeOptions());
}

QImage SafeImage::decode(const QByteArray &bytes, const DecodeOptions &options)
{
    BoundReader reader(bytes, options);
    return reader.read(options);
}

QSize SafeImage::probeSize(const QByteArray &bytes)
{
    return probeSize(bytes, DecodeOptions());
}

QSize SafeImage::probeSize(const QByteArray &bytes, const DecodeOptions &options)
{
    return BoundReader(bytes, options).uprightSize();
}

QCoro::Task<QImage> SafeImage::decodeOffThread(QByteArray bytes)
{
    return decodeOffThread(std::move(bytes), DecodeOptions());
}

QCoro::Task<QImage> SafeImage::decodeOffThread(QByteArray bytes, DecodeOptions options)
{
    auto job = [bytes = std::move(bytes), options]() { return decode(bytes, options); };
    co_return co_await runOnWorker(std::move(job), &decodePool());
}
