#include "client/SafeImage.h"

#include "client/OnWorker.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

namespace {

constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype pngSignatureSize = 8;

// The reader of an allowed format, fixed to that format: Qt never picks
// another plug-in (SVG, say) by its own look at the content.
void prepare(QImageReader &reader, const QByteArray &format)
{
    // QImageReader's per-image allocation limit stays at Qt's default.
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(false);
    reader.setFormat(format);
}

bool startsWith(const QByteArray &bytes, qsizetype at, const char *magic)
{
    const QByteArray wanted(magic);
    return bytes.size() >= at + wanted.size() && bytes.mid(at, wanted.size()) == wanted;
}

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

QImage SafeImage::decode(const QByteArray &bytes)
{
    const QByteArray format = allowedFormat(bytes);
    if (format.isEmpty() || !pngChunksFit(bytes))
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader, format);
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

QSize SafeImage::probeSize(const QByteArray &bytes)
{
    const QByteArray format = allowedFormat(bytes);
    if (format.isEmpty() || !pngChunksFit(bytes))
        return QSize();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader, format);
    QSize size = reader.size();
    if (!size.isValid())
        return QSize();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

QCoro::Task<QImage> SafeImage::decodeOffThread(QByteArray bytes)
{
    auto job = [bytes = std::move(bytes)]() { return decode(bytes); };
    co_return co_await runOnWorker(std::move(job), &decodePool());
}
