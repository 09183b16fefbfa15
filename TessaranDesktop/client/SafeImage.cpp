#include "client/SafeImage.h"

#include <QBuffer>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>
#include <QtEndian>
#include <QCoro/QCoroFuture>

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
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes)]() {
        promise->addResult(decode(bytes));
        promise->finish();
    });
    co_return co_await future;
}
