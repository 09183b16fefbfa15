#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

// Image bytes for tests of the image paths: well-formed and hostile files.
namespace ImageSamples {

// A PNG of size filled with colour.
inline QByteArray solidPNG(const QColor &colour, QSize size = QSize(24, 24))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// One PNG chunk; lengthField overrides the length written (not the data).
inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data, qint64 lengthField = -1)
{
    const quint32 length = lengthField < 0 ? quint32(data.size()) : quint32(lengthField);
    return bigEndian32(length) + type + data + bigEndian32(crc32(type + data));
}

inline QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

inline QByteArray ihdr(quint32 width, quint32 height)
{
    QByteArray data = bigEndian32(width) + bigEndian32(height);
    data += QByteArray("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    return pngChunk("IHDR", data);
}

// 67 bytes: a 1x1 header, then a text chunk that claims about 2 GB and holds
// 26 bytes. Such a file makes Qt's PNG reader allocate and spin for long.
inline QByteArray hostilePNG()
{
    const QByteArray text("Comment\0hostile text here!", 26);
    const QByteArray chunk = bigEndian32(0x7fffff00u) + QByteArray("tEXt") + text;
    return pngSignature() + ihdr(1, 1) + chunk;
}

// Well-formed chunks, but a header of 30000 x 30000 pixels (3.6 GB of RGBA):
// above QImageReader's allocation limit.
inline QByteArray hugeHeaderPNG()
{
    return pngSignature() + ihdr(30000, 30000) + pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
           + pngChunk("IEND", {});
}

// An image of pseudo-random pixels: large as a PNG and slow to decode.
inline QImage noise(const QSize &size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    return image;
}

inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG of image with an EXIF orientation of 6 (turn 90 degrees clockwise
// to show): shown, a w x h image is h x w.
inline QByteArray jpegRotated90(const QImage &image)
{
    const QByteArray jpeg = encoded(image, "JPEG");
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8);
    exif += QByteArray("\x00\x01", 2);
    exif += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12);
    exif += QByteArray("\x00\x00\x00\x00", 4);
    QByteArray segment("\xff\xe1", 2);
    QByteArray length(2, '\0');
    qToBigEndian(quint16(exif.size() + 2), length.data());
    segment += length + exif;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A small JPEG whose frame header claims width x height pixels: a few
// hundred bytes that Qt would decode into a picture of that size.
inline QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QImage image(QSize(16, 16), QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg = encoded(image, "JPEG");
    // SOF0: FF C0, length (2), precision (1), height (2), width (2).
    const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    if (sof < 0)
        return QByteArray();
    qToBigEndian(height, jpeg.data() + sof + 5);
    qToBigEndian(width, jpeg.data() + sof + 7);
    return jpeg;
}

// A PNG whose header claims width x height and whose data is one empty
// deflate block: its size can be read, no pixel.
inline QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    return pngSignature() + ihdr(width, height) + pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
           + pngChunk("IEND", {});
}

// A 1 x 1 GIF (Qt writes none).
inline QByteArray tinyGIF()
{
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\xff\x00\xff\xff\xff"
                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                      35);
}

// A zlib stream of `count` zero bytes, a few hundred times smaller than them
// and made without holding them: one fixed-Huffman block of a zero and
// copies of it 258 bytes at a time.
inline QByteArray zlibZeros(qint64 count)
{
    QByteArray out("\x78\x01", 2);
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](quint32 value, int length) {
        bits |= value << held;
        held += length;
        while (held >= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
            held -= 8;
        }
    };
    // Huffman codes go most significant bit first.
    const auto code = [&](quint32 value, int length) {
        for (int i = length - 1; i >= 0; --i)
            put((value >> i) & 1u, 1);
    };
    put(1, 1); // the last block
    put(1, 2); // fixed codes
    qint64 left = count;
    if (left > 0) {
        code(0x30, 8); // a zero
        --left;
    }
    for (; left >= 258; left -= 258) {
        code(0xC5, 8); // length 258
        code(0, 5);    // distance 1
    }
    for (; left > 0; --left)
        code(0x30, 8);
    code(0, 7); // end of block
    if (held > 0)
        put(0, 8 - held);
    const quint32 adler = quint32(count % 65521) << 16 | 1u;
    return out + bigEndian32(adler);
}

// A PNG of width x height black pixels at bitDepth (8 or 16) bits a channel,
// RGBA: a small file that decodes into a large picture (4096 x 4096 at 16
// bits: 128 MiB).
inline QByteArray blackPNG(quint32 width, quint32 height, int bitDepth)
{
    QByteArray header = bigEndian32(width) + bigEndian32(height);
    header += char(bitDepth);
    header += QByteArray("\x06\x00\x00\x00", 4); // RGBA, no interlace
    const qint64 row = 1 + qint64(width) * 4 * (bitDepth / 8);
    return pngSignature() + pngChunk("IHDR", header) + pngChunk("IDAT", zlibZeros(row * height))
           + pngChunk("IEND", {});
}

// A progressive JPEG of four components (CMYK) claiming width x height, of a
// few dozen bytes: its one scan holds the first blocks' DC values, libjpeg
// fills in the rest, and until then it keeps 8 bytes a pixel of coefficients.
inline QByteArray progressiveCMYKJPEG(quint16 width, quint16 height)
{
    const auto segment = [](quint8 marker, const QByteArray &data) -> QByteArray {
        QByteArray length(2, '\0');
        qToBigEndian(quint16(data.size() + 2), length.data());
        return QByteArray(1, '\xff') + char(marker) + length + data;
    };
    QByteArray size(4, '\0');
    qToBigEndian(height, size.data());
    qToBigEndian(width, size.data() + 2);
    const QByteArray quantisation = QByteArray(1, '\0') + QByteArray(64, '\x01');
    QByteArray frame = QByteArray(1, '\x08') + size + QByteArray(1, '\x04');
    QByteArray scan(1, '\x04');
    for (char id = 1; id <= 4; ++id) {
        frame += QByteArray(1, id) + QByteArray("\x11\x00", 2);
        scan += QByteArray(1, id) + QByteArray(1, '\0');
    }
    scan += QByteArray("\x00\x00\x00", 3); // DC only, first pass
    // One DC code, "0": no difference.
    const QByteArray table = QByteArray(1, '\0') + QByteArray(1, '\x01') + QByteArray(15, '\0') + QByteArray(1, '\0');
    return QByteArray("\xff\xd8", 2) + segment(0xDB, quantisation) + segment(0xC2, frame) + segment(0xC4, table)
           + segment(0xDA, scan) + QByteArray(32, '\0') + QByteArray("\xff\xd9", 2);
}

} // namespace ImageSamples
