#include "client/SafeImage.h"

#include "client/OnWorker.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype pngSignatureSize = 8;

bool startsWith(const QByteArray &bytes, qsizetype at, const char *magic, qsizetype length = -1)
{
    const QByteArray wanted = length < 0 ? QByteArray(magic) : QByteArray(magic, length);
    return bytes.size() >= at + wanted.size() && bytes.mid(at, wanted.size()) == wanted;
}

// Whether a reader for the format is installed (the built-in ones and the
// plug-ins found at start). PNG's reader is built into Qt: asking for the
// list would load every image plug-in (SVG's library with it) for a PNG.
bool readerInstalled(const QByteArray &format)
{
#ifndef QT_NO_IMAGEFORMAT_PNG
    if (format == "png")
        return true;
#endif
    static const QList<QByteArray> installed = QImageReader::supportedImageFormats();
    return installed.contains(format);
}

quint16 bigEndian16At(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

// How a picture is decoded, as its headers tell.
struct Layout
{
    // As stored, before any turn.
    QSize stored;
    // Of the picture the reader makes at full size.
    qint64 bytesPerPixel = 4;
    // The reader makes 1/2, 1/4 or 1/8 of the size when asked for a smaller
    // one (libjpeg).
    bool scalesWhileDecoding = false;
    // Held whatever size is made: a JPEG read in several scans keeps every
    // coefficient of the picture until its last scan.
    qint64 heldBytes = 0;
    // The bytes a pixel of an indexed or grey picture the reader may make
    // (0 when it makes none): scaled smoothly, such a picture is first copied
    // whole at bytesPerPixel, and both are held.
    qint64 narrowBytesPerPixel = 0;
};

std::optional<Layout> pngLayout(const QByteArray &bytes)
{
    // Signature, then IHDR: length, type, width, height, bit depth.
    if (bytes.size() < 8 + 8 + 13 || bytes.mid(12, 4) != "IHDR")
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(bytes.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(bytes.constData() + 20);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return std::nullopt;
    Layout layout;
    layout.stored = QSize(int(width), int(height));
    // Qt reads a 16-bit picture into 16 bits a channel; a grey or palette
    // one (colour types 0 and 3) into an indexed or grey picture, unless a
    // transparent colour makes it one of full colour.
    const bool deep = quint8(bytes.at(24)) == 16;
    layout.bytesPerPixel = deep ? 8 : 4;
    const quint8 colourType = quint8(bytes.at(25));
    if (colourType == 0 || colourType == 3)
        layout.narrowBytesPerPixel = deep ? 2 : 1;
    return layout;
}

// The next marker from pos as libjpeg finds it (next_marker): any bytes
// before an 0xFF are skipped, then fill bytes (more 0xFF), and a stuffed zero
// (0xFF 0x00) is skipped as well; pos is left after the marker. -1 when the
// bytes end first.
int nextJpegMarker(const QByteArray &bytes, qsizetype &pos)
{
    const char *const data = bytes.constData();
    const qsizetype size = bytes.size();
    for (;;) {
        if (pos >= size)
            return -1;
        const void *const ff = std::memchr(data + pos, 0xFF, size_t(size - pos));
        if (!ff)
            return -1;
        pos = static_cast<const char *>(ff) - data;
        while (pos < size && quint8(data[pos]) == 0xFF)
            ++pos;
        if (pos >= size)
            return -1;
        const quint8 marker = quint8(data[pos++]);
        if (marker != 0)
            return marker;
    }
}

// The frame and first scan of a JPEG, walked as libjpeg reads them up to its
// first scan (read_markers): the start marker first, then each marker found
// as next_marker finds it, segments skipped by their length. Where libjpeg
// would stop with an error (a second start or frame, a frame it does not
// decode, an unknown marker, a scan before the frame, the end before a scan)
// there is no layout.
std::optional<Layout> jpegLayout(const QByteArray &bytes)
{
    struct Component
    {
        int h = 1;
        int v = 1;
    };
    if (bytes.size() < 2 || quint8(bytes.at(0)) != 0xFF || quint8(bytes.at(1)) != 0xD8)
        return std::nullopt;
    QList<Component> components;
    QSize stored;
    bool progressive = false;
    bool framed = false;
    qsizetype pos = 2;
    for (;;) {
        const int marker = nextJpegMarker(bytes, pos);
        if (marker < 0)
            return std::nullopt;
        // No length: restart markers and TEM.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        // A second start, or the end before a scan.
        if (marker == 0xD8 || marker == 0xD9)
            return std::nullopt;
        if (pos + 2 > bytes.size())
            return std::nullopt;
        const qsizetype length = bigEndian16At(bytes, pos);
        const bool frame = marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
        const bool skipped = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDC;
        const bool table = marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD;
        if (frame) {
            if (framed || length < 8 || pos + length > bytes.size())
                return std::nullopt;
            const int count = quint8(bytes.at(pos + 7));
            if (count < 1 || length != 8 + 3 * count)
                return std::nullopt;
            stored = QSize(bigEndian16At(bytes, pos + 5), bigEndian16At(bytes, pos + 3));
            if (stored.isEmpty())
                return std::nullopt;
            framed = true;
            progressive = marker == 0xC2 || marker == 0xCA;
            for (int i = 0; i < count; ++i) {
                const quint8 sampling = quint8(bytes.at(pos + 8 + 3 * i + 1));
                components.append(Component{std::max(1, sampling >> 4), std::max(1, sampling & 0x0F)});
            }
        } else if (marker == 0xDA) {
            // The first scan: a picture read in several scans (progressive,
            // or one component a scan) keeps all its coefficients.
            if (!framed || pos + 3 > bytes.size())
                return std::nullopt;
            // A scan of no component only opens a progressive picture.
            const int inScan = quint8(bytes.at(pos + 2));
            if (inScan > 4 || (inScan == 0 && !progressive) || length != 6 + 2 * inScan)
                return std::nullopt;
            Layout layout;
            layout.stored = stored;
            layout.scalesWhileDecoding = true;
            int hMax = 1;
            int vMax = 1;
            for (const Component &c : std::as_const(components)) {
                hMax = std::max(hMax, c.h);
                vMax = std::max(vMax, c.v);
            }
            // The decoder's rows, whatever size is made (counted at the
            // stored width, padded to whole blocks): each component's ten
            // rows of blocks a sampling step (eight and the two around them),
            // the upsampler's rows of each and the reader's own row.
            const qint64 paddedWidth = (qint64(stored.width()) + 8 * hMax - 1) / (8 * hMax) * (8 * hMax) + 16;
            qint64 rows = 4 + qint64(vMax) * components.size();
            for (const Component &c : std::as_const(components))
                rows += qint64(c.v) * 10;
            layout.heldBytes = paddedWidth * rows;
            // One component: a grey picture, which Qt's reader may scale to
            // the size asked for itself, from a shared copy: counted twice.
            if (components.size() == 1)
                layout.narrowBytesPerPixel = 2;
            if (progressive || inScan < components.size()) {
                const auto blocks = [](qint64 pixels, int factor, int maxFactor) {
                    const qint64 samples = (pixels * factor + maxFactor - 1) / maxFactor;
                    const qint64 count = (samples + 7) / 8;
                    return (count + factor - 1) / factor * factor;
                };
                for (const Component &c : std::as_const(components))
                    layout.heldBytes += blocks(stored.width(), c.h, hMax) * blocks(stored.height(), c.v, vMax) * 128;
            }
            return layout;
        } else if (skipped) {
            // libjpeg skips what its length gives beyond the length itself,
            // nothing for a length below 2.
            pos += std::max<qsizetype>(length, 2);
            continue;
        } else if (!table || length < 2) {
            // A frame libjpeg does not decode, or a marker it does not know.
            return std::nullopt;
        }
        pos += length;
    }
}

// A GIF's picture as Qt's GIF reader makes it for its first frame: a canvas
// of the logical screen, each side of it the frame's extent where the
// screen gives none, and a copy of the frame's part of the canvas kept when
// a graphic control block asks for it to be restored afterwards. No layout
// where the reader would find no first frame.
std::optional<Layout> gifLayout(const QByteArray &bytes)
{
    if (bytes.size() < 13)
        return std::nullopt;
    const auto le16 = [&bytes](qsizetype at) {
        return int(quint8(bytes.at(at))) | int(quint8(bytes.at(at + 1))) << 8;
    };
    int screenWidth = le16(6);
    int screenHeight = le16(8);
    const quint8 flags = quint8(bytes.at(10));
    qsizetype pos = 13 + ((flags & 0x80) ? 3 * (qsizetype(2) << (flags & 7)) : 0);
    bool restored = false;
    for (;;) {
        if (pos + 2 > bytes.size())
            return std::nullopt;
        const quint8 introducer = quint8(bytes.at(pos));
        if (introducer == 0x2C) {
            if (pos + 10 > bytes.size())
                return std::nullopt;
            const int left = le16(pos + 1);
            const int top = le16(pos + 3);
            const int width = le16(pos + 5);
            const int height = le16(pos + 7);
            // The reader's rule: a screen side far beyond the frame's is
            // disbelieved (never, for sides of 16 bits), a missing one is
            // the frame's extent.
            if (screenWidth / 10 > std::max(width, 16384))
                screenWidth = -1;
            if (screenHeight / 10 > std::max(height, 16384))
                screenHeight = -1;
            if (screenWidth <= 0)
                screenWidth = left + width;
            if (screenHeight <= 0)
                screenHeight = top + height;
            if (screenWidth <= 0 || screenHeight <= 0)
                return std::nullopt;
            Layout layout;
            layout.stored = QSize(screenWidth, screenHeight);
            if (restored) {
                // The frame's part of the canvas, as the reader clips it.
                const int right = std::max(0, std::min(left + width, screenWidth) - 1);
                const int bottom = std::max(0, std::min(top + height, screenHeight) - 1);
                const qint64 keptWidth = std::min(screenWidth - 1, right) - std::min(screenWidth - 1, left) + 1;
                const qint64 keptHeight = std::min(screenHeight - 1, bottom) - std::min(screenHeight - 1, top) + 1;
                if (keptWidth > 0 && keptHeight > 0)
                    layout.heldBytes = keptWidth * keptHeight * 4;
            }
            return layout;
        }
        // Before the first frame only extensions: a label, then blocks
        // until an empty one. The reader takes the first block of a graphic
        // control or application extension by its length even when that is
        // zero, and then reads a graphic control block's flags from what it
        // last held: such a block may ask for a restore.
        if (introducer != 0x21)
            return std::nullopt;
        const quint8 label = quint8(bytes.at(pos + 1));
        pos += 2;
        if (label == 0xF9 || label == 0xFF) {
            if (pos >= bytes.size())
                return std::nullopt;
            const int length = quint8(bytes.at(pos));
            if (label == 0xF9)
                restored = length == 0 || (pos + 1 < bytes.size() && ((quint8(bytes.at(pos + 1)) >> 2) & 0x7) == 3);
            pos += 1 + length;
        }
        for (;;) {
            if (pos >= bytes.size())
                return std::nullopt;
            const int length = quint8(bytes.at(pos));
            pos += 1 + length;
            if (length == 0)
                break;
        }
    }
}

std::optional<Layout> webpLayout(const QByteArray &bytes)
{
    if (bytes.size() < 30)
        return std::nullopt;
    const auto le24 = [&bytes](qsizetype at) {
        return qint64(quint8(bytes.at(at))) | qint64(quint8(bytes.at(at + 1))) << 8
               | qint64(quint8(bytes.at(at + 2))) << 16;
    };
    const QByteArray chunk = bytes.mid(12, 4);
    qint64 width = 0;
    qint64 height = 0;
    if (chunk == "VP8X") {
        width = le24(24) + 1;
        height = le24(27) + 1;
    } else if (chunk == "VP8L") {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + 21);
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (chunk == "VP8 ") {
        width = qFromLittleEndian<quint16>(bytes.constData() + 26) & 0x3FFF;
        height = qFromLittleEndian<quint16>(bytes.constData() + 28) & 0x3FFF;
    }
    if (width <= 0 || height <= 0)
        return std::nullopt;
    Layout layout;
    layout.stored = QSize(int(width), int(height));
    return layout;
}

// Whether the decode's cost of a format is read from its headers here: a
// picture of such a format whose headers cannot be read has no known cost.
bool costReadFromHeaders(const QByteArray &format)
{
    return format == "png" || format == "jpeg" || format == "webp" || format == "gif";
}

std::optional<Layout> layoutOf(const QByteArray &bytes, const QByteArray &format)
{
    if (format == "png")
        return pngLayout(bytes);
    if (format == "jpeg")
        return jpegLayout(bytes);
    if (format == "webp")
        return webpLayout(bytes);
    if (format == "gif")
        return gifLayout(bytes);
    return std::nullopt;
}

// How a reader that tells its picture's format makes it (a picked BMP or
// TIFF): an indexed, grey or packed picture is copied whole before it is
// scaled, a grey one of 16 bits to 8 bytes a pixel; a format not told is
// taken for a dear one (16 bytes a pixel, copied from 2).
Layout readerLayout(QSize stored, QImage::Format format)
{
    Layout layout;
    layout.stored = stored;
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        layout.bytesPerPixel = 8;
        break;
    case QImage::Format_Grayscale16:
        layout.bytesPerPixel = 8;
        layout.narrowBytesPerPixel = 2;
        break;
    case QImage::Format_Invalid:
        layout.bytesPerPixel = 16;
        layout.narrowBytesPerPixel = 2;
        break;
    default: {
        const int depth = int(QImage::toPixelFormat(format).bitsPerPixel());
        if (depth > 32) {
            // Floating point: scaled at its own size.
            layout.bytesPerPixel = depth / 8;
        } else {
            layout.narrowBytesPerPixel = std::max(1, (depth + 7) / 8);
        }
        break;
    }
    }
    return layout;
}

// The size a stored picture is made at for a box (stored orientation);
// invalid when it is made at its own size.
QSize targetFor(QSize stored, QSize box, Qt::AspectRatioMode mode)
{
    if (!box.isValid() || box.isEmpty())
        return QSize();
    const QSize fitted = stored.scaled(box, mode);
    // Never enlarged.
    if (fitted.isEmpty() || fitted == stored || fitted.width() > stored.width() || fitted.height() > stored.height())
        return QSize();
    return fitted;
}

// The bytes a decode allocates at its peak: what the reader holds and makes,
// then the copy scaled to the target and made drawable.
qint64 costOf(const Layout &layout, QSize target)
{
    const qint64 width = layout.stored.width();
    const qint64 height = layout.stored.height();
    // A header's claim far beyond any bound: no sum that could overflow.
    if (width * height > qint64(1) << 40)
        return std::numeric_limits<qint64>::max();
    qint64 madePixels = width * height;
    qint64 narrow = 0;
    qint64 scaled = 0;
    if (target.isValid()) {
        if (layout.scalesWhileDecoding) {
            // Qt's JPEG reader: the largest of 1, 2, 4 and 8 that the size
            // divided by it still covers the target.
            const qint64 most = std::min(width / target.width(), height / target.height());
            const qint64 denominator = most >= 8 ? 8 : most >= 4 ? 4 : most >= 2 ? 2 : 1;
            madePixels = ((width + denominator - 1) / denominator) * ((height + denominator - 1) / denominator);
        }
        // An indexed or grey picture is held beside its full-colour copy.
        narrow = madePixels * layout.narrowBytesPerPixel;
        scaled = qint64(target.width()) * target.height() * (layout.bytesPerPixel + 4);
    } else if (layout.bytesPerPixel > 4) {
        // Made drawable at 4 bytes a pixel.
        scaled = width * height * 4;
    }
    return layout.heldBytes + madePixels * layout.bytesPerPixel + narrow + scaled;
}

// What a decode costs as the headers tell, read without a reader: its bytes,
// or -1 when the headers of its format are not read here (HEIF, a picked
// file's other formats); unreadable when its format's headers are read here
// but cannot be (no cost is known), or the bytes are of no allowed format.
struct HeaderCost
{
    qint64 bytes = -1;
    bool unreadable = false;
};

HeaderCost headerCost(const QByteArray &bytes, const SafeImage::DecodeOptions &options)
{
    const QByteArray format = options.pickedFile ? SafeImage::pickedFileFormat(bytes) : SafeImage::allowedFormat(bytes);
    const std::optional<Layout> layout = layoutOf(bytes, format);
    if (!layout) {
        // Only the reader tells the size of HEIF and a picked file's other
        // formats; bytes of no allowed format are no picture at all.
        const bool toldByReader = !format.isEmpty() && !costReadFromHeaders(format);
        return HeaderCost{-1, !toldByReader};
    }
    // The orientation is not read here: the dearer of the two.
    const QSize stored = layout->stored;
    return HeaderCost{std::max(costOf(*layout, targetFor(stored, options.box, options.boxMode)),
                               costOf(*layout, targetFor(stored.transposed(), options.box, options.boxMode).transposed())),
                      false};
}

// The picture in a format Qt's smooth scaler scales as it is: premultiplied
// in place, or an indexed, grey or packed one made full colour (the old
// picture given back as the new one is made).
void madeScalable(QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
        return;
    case QImage::Format_ARGB32:
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return;
    case QImage::Format_RGBA64:
    case QImage::Format_Grayscale16:
        image.convertTo(QImage::Format_RGBA64_Premultiplied);
        return;
    default:
        if (image.depth() <= 32)
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        return;
    }
}

// A reader over bytes, fixed to the format their content shows: Qt never
// picks another plug-in (SVG, say) by its own look at the content, neither
// when the format's own reader is missing nor when it refuses the bytes.
class BoundReader
{
public:
    using Refusal = SafeImage::Refusal;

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
        const std::optional<Layout> layout = layoutOf(bytes, format);
        if (!stored.isValid() || stored.isEmpty()) {
            // A size its reader will not even read (libjpeg takes no side
            // above 65500) is still a size: refused for it.
            if (layout && qint64(layout->stored.width()) * layout->stored.height() > options.maxPixels)
                m_refusal = Refusal::tooLarge;
            return;
        }
        if (qint64(stored.width()) * stored.height() > options.maxPixels) {
            m_refusal = Refusal::tooLarge;
            return;
        }
        if (layout) {
            // The headers as walked here must tell the size the reader
            // reads: where the two disagree the cost is not known.
            if (layout->stored != stored)
                return;
            m_layout = *layout;
        } else if (costReadFromHeaders(format)) {
            // Headers that cannot be walked: the cost is not known.
            return;
        } else {
            // Formats whose headers are not read here: the reader makes the
            // picture at full size (HEIF through a buffer of its own first),
            // of the format it tells.
            m_layout = Layout{stored, format == "heic" ? 8 : 4, false, 0};
            if (format != "heic")
                m_layout = readerLayout(stored, m_reader.imageFormat());
        }
        m_rotated = m_reader.transformation() & QImageIOHandler::TransformationRotate90;
        m_upright = m_rotated ? stored.transposed() : stored;
        m_refusal = Refusal::none;
    }

    // Invalid when refused.
    QSize uprightSize() const { return m_upright; }

    SafeImage::Decoded read(const SafeImage::DecodeOptions &options)
    {
        if (!m_upright.isValid())
            return {QImage(), m_refusal};
        const QSize target = targetFor(m_upright, options.box, options.boxMode);
        // Refused before a pixel is decoded when it would take too much.
        if (costOf(m_layout, m_rotated ? target.transposed() : target) > options.maxDecodeBytes)
            return {QImage(), Refusal::tooLarge};
        // libjpeg decodes at 1/2 ... 1/8 of the size and Qt scales the rest
        // smoothly; the stored orientation is scaled, then turned.
        const bool scaledWhileDecoding = target.isValid() && m_format == "jpeg";
        if (scaledWhileDecoding)
            m_reader.setScaledSize(m_rotated ? target.transposed() : target);
        QImage image;
        if (!m_reader.read(&image))
            return {QImage(), Refusal::unreadable};
        // The reader's handler lets the picture go (the GIF reader keeps its
        // canvas): what is done to it below is done in place, not to a copy.
        m_reader.setDevice(nullptr);
        if (target.isValid() && image.size() != target) {
            // Made of a format the smooth scaler scales first, in place of
            // the reader's picture: the scaler would make a copy of the
            // picture to convert beside it.
            madeScalable(image);
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return {std::move(image), Refusal::none};
    }

private:
    QBuffer m_buffer;
    QImageReader m_reader;
    QByteArray m_format;
    QSize m_upright;
    bool m_rotated = false;
    Layout m_layout;
    Refusal m_refusal = Refusal::unreadable;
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

qint64 SafeImage::decodeBytes(const QByteArray &bytes, const DecodeOptions &options)
{
    const HeaderCost cost = headerCost(bytes, options);
    return cost.unreadable ? std::numeric_limits<qint64>::max() : cost.bytes;
}

QImage SafeImage::decode(const QByteArray &bytes)
{
    return decode(bytes, DecodeOptions());
}

QImage SafeImage::decode(const QByteArray &bytes, const DecodeOptions &options)
{
    return decodeChecked(bytes, options).image;
}

SafeImage::Decoded SafeImage::decodeChecked(const QByteArray &bytes, const DecodeOptions &options)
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
    const Decoded decoded = co_await decodeCheckedOffThread(std::move(bytes), std::move(options));
    co_return decoded.image;
}

QCoro::Task<SafeImage::Decoded> SafeImage::decodeCheckedOffThread(QByteArray bytes, DecodeOptions options)
{
    // The cost first, from the headers on this thread: beyond the bound the
    // picture is refused without a thread's time.
    const HeaderCost cost = headerCost(bytes, options);
    if (cost.unreadable)
        co_return Decoded{QImage(), Refusal::unreadable};
    if (cost.bytes > options.maxDecodeBytes)
        co_return Decoded{QImage(), Refusal::tooLarge};
    const bool large = cost.bytes < 0 || cost.bytes > kLargeDecodeBytes;
    QThreadPool *const pool = large ? &largeDecodePool() : &decodePool();
    auto job = [bytes = std::move(bytes), options]() { return decodeChecked(bytes, options); };
    co_return co_await runOnWorker(std::move(job), pool);
}
