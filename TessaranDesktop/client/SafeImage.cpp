#include "client/SafeImage.h"

#include "client/OnWorker.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

namespace {

constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype pngSignatureSize = 8;

void prepare(QImageReader &reader)
{
    // QImageReader's per-image allocation limit stays at Qt's default.
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
}

} // namespace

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
    if (bytes.isEmpty() || !pngChunksFit(bytes))
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader);
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

QSize SafeImage::probeSize(const QByteArray &bytes)
{
    if (bytes.isEmpty() || !pngChunksFit(bytes))
        return QSize();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    prepare(reader);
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
