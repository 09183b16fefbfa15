/*
 * Generates sample media: a one-colour PNG encoded in memory, and a silent WAV built from a
 * 44-byte header and zero samples. Both end in writeSample, which takes the leading bytes and a
 * count of zeros to append, so long silence is never held in memory whole. The variants without a
 * folder pass on the private temporary one, or an empty string when there is none, which
 * writeSample refuses.
 */
#include "avatars/SampleMediaFiles.h"

#include "client/PrivateTempDir.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

// 8000 samples a second times 2 bytes for the single 16-bit channel; the format fields written in
// makeSampleWAVFileIn must agree with it.
constexpr qint64 kBytesPerSecond = 16000;
// The 44-byte header less its first 8: the "RIFF" tag and the size field do not count themselves.
constexpr qint64 kHeaderAfterSize = 36; // header bytes counted by the RIFF size

QString sampleName(const QString &tag, const char *suffix)
{
    return QStringLiteral("vusk-sample-") + tag + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces)
           + QLatin1String(suffix);
}

// RIFF numbers are little-endian whatever the host's order: 16 is appended as 10 00 00 00 in hex.
void putLE32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void putLE16(QByteArray &bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

// Writes head then zeroBytes zero bytes to folder/name as a whole.
std::optional<QUrl> writeSample(const QString &folder, const QString &name, const QByteArray &head, qint64 zeroBytes)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    const QString path = QDir(folder).filePath(name);
    // QSaveFile puts the file at path only on commit, so each early return below leaves no partial
    // sample behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    if (file.write(head) != head.size())
        return std::nullopt;
    const QByteArray zeros(64 * 1024, '\0');
    // Twelve seconds of silence, 192,000 bytes, go out as two chunks of 65,536 and one of 60,928.
    for (qint64 left = zeroBytes; left > 0;) {
        const qint64 chunk = std::min<qint64>(left, zeros.size());
        if (file.write(zeros.constData(), chunk) != chunk)
            return std::nullopt;
        left -= chunk;
    }
    if (!file.commit())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QString sampleFolder()
{
    return privateTempFolder().value_or(QString());
}

} // namespace

std::optional<QUrl> makeSampleImageFile(const QString &tag, quint32 rgb)
{
    return makeSampleImageFileIn(sampleFolder(), tag, rgb);
}

std::optional<QUrl> makeSampleImageFileIn(const QString &folder, const QString &tag, quint32 rgb)
{
    QImage image(240, 320, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    // The top byte of rgb is dropped and replaced by full alpha: 0x12336699 fills as 0xFF336699.
    image.fill(QColor::fromRgb(QRgb(0xFF000000u | (rgb & 0xFFFFFFu))));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return writeSample(folder, sampleName(tag, ".png"), png, 0);
}

std::optional<QUrl> makeSampleWAVFile(qint64 seconds, const QString &tag)
{
    return makeSampleWAVFileIn(sampleFolder(), seconds, tag);
}

std::optional<QUrl> makeSampleWAVFileIn(const QString &folder, qint64 seconds, const QString &tag)
{
    const qint64 n = std::max<qint64>(seconds, 1);
    // Comes to 268,435 seconds. Checking n against it before multiplying keeps dataSize from
    // overflowing and makes both quint32 casts below lossless.
    constexpr qint64 maxSeconds = (qint64(std::numeric_limits<quint32>::max()) - kHeaderAfterSize) / kBytesPerSecond;
    if (n > maxSeconds)
        return std::nullopt;
    const qint64 dataSize = n * kBytesPerSecond;
    QByteArray head;
    head.reserve(44);
    head.append("RIFF", 4);
    putLE32(head, quint32(kHeaderAfterSize + dataSize));
    head.append("WAVE", 4);
    head.append("fmt ", 4);
    putLE32(head, 16);    // format chunk size
    putLE16(head, 1);     // PCM
    putLE16(head, 1);     // one channel
    putLE32(head, 8000);  // samples per second
    putLE32(head, quint32(kBytesPerSecond));
    putLE16(head, 2);     // bytes per frame
    putLE16(head, 16);    // bits per sample
    head.append("data", 4);
    putLE32(head, quint32(dataSize));
    return writeSample(folder, sampleName(tag, ".wav"), head, dataSize);
}
