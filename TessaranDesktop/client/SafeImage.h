#pragma once

#include <QByteArray>
#include <QImage>
#include <QCoro/QCoroTask>

// The one decoder for images from outside (server answers, remote covers,
// files, drops). It reads only the formats of an allow-list, recognised by
// their content (PNG, JPEG, WebP and HEIF; never SVG, which can name local
// files, nor any other plug-in's format), and only when that format's reader
// is installed; it reads them with that reader alone, Qt's own look at the
// content turned off, and refuses bytes the reader cannot take. It refuses a
// PNG any of whose chunks claims more bytes than were received (such a file
// makes Qt's PNG reader allocate and spin on what is not there), a picture
// whose header says more than kMaxPixels (read before any pixel is), and one
// whose decode would allocate more than kMaxDecodeBytes, counted from its
// headers with the bytes each pixel takes (a 16-bit PNG is decoded at 8 bytes
// a pixel, a progressive JPEG keeps 2 bytes a pixel for each of its colour
// components until its last scan and any JPEG rows of blocks as wide as it is, a picked GIF's canvas is its logical screen
// and a frame to be restored is copied, an indexed or grey picture scaled to
// a box is held beside its full-colour copy); it keeps QImageReader's allocation limit
// and applies the EXIF orientation. The headers are walked as the decoders
// read them (a JPEG's as libjpeg does, stray bytes between its segments
// skipped); a picture whose cost they cannot tell (a PNG, JPEG, WebP or GIF
// whose headers cannot be walked, or tell another size than the reader
// reports) is refused, never taken for a small one. A refused or unreadable image is a
// null QImage. Only the program's own
// resources (":/" paths, read with QImageReader directly) may be SVG.
namespace SafeImage {

// No view shows more: a picture from outside with more pixels is refused
// before it is decoded (a few hundred bytes of JPEG can claim 5792 x 5792).
inline constexpr qint64 kMaxPixels = qint64(4096) * 4096;
// What one decode may allocate: the largest picture shown, decoded at 4 bytes
// a pixel (64 MiB), and its copy scaled to the box. A 16-bit PNG or a
// progressive CMYK JPEG of that size needs twice as much and is refused
// before a pixel is decoded; a smaller one is read.
inline constexpr qint64 kMaxDecodeBytes = kMaxPixels * 6;
// A decode that allocates more (a 2048 x 2048 picture; an ordinary cover
// takes a fraction of it), or whose cost the headers do not tell, runs on
// the one-thread lane of large decodes, so ordinary pictures never wait
// behind it.
inline constexpr qint64 kLargeDecodeBytes = qint64(16) * 1024 * 1024;

// Why a picture was not decoded.
enum class Refusal {
    // It was decoded.
    none,
    // Its header claims more pixels than maxPixels, or its decode would
    // allocate more than maxDecodeBytes: refused before a pixel is decoded.
    tooLarge,
    // Not a picture of an allowed format with its reader installed, headers
    // that do not tell its cost, or bytes its reader fails on.
    unreadable,
};

struct DecodeOptions
{
    // The box the picture is painted in, in pixels. When valid and not
    // empty, the upright picture is decoded at its size scaled into the box
    // by boxMode, never enlarged; a JPEG is then scaled down while it is
    // decoded, at a fraction of the memory and time.
    QSize box;
    Qt::AspectRatioMode boxMode = Qt::KeepAspectRatio;
    // Pictures whose header says more pixels than this are refused.
    qint64 maxPixels = kMaxPixels;
    // Pictures whose decode at the box would allocate more are refused.
    qint64 maxDecodeBytes = kMaxDecodeBytes;
    // A file the user picked from disk: BMP, GIF and TIFF are read as well
    // (the picker offers them). Never SVG or any format that reads other
    // files.
    bool pickedFile = false;
};

// The Qt format name ("png", "jpeg", "webp", "heic") of bytes whose content
// starts like an allowed format; an empty array for anything else. Whether
// a reader for it is installed is not asked.
QByteArray allowedFormat(const QByteArray &bytes);

// Whether every chunk of a PNG fits inside the bytes received. Bytes that
// are not a PNG pass.
bool pngChunksFit(const QByteArray &bytes);

// The format name of a picked file's content: allowedFormat's, or "bmp",
// "gif" or "tiff"; an empty array for anything else.
QByteArray pickedFileFormat(const QByteArray &bytes);

// What decoding the bytes at options.box would allocate at its peak, read
// from their headers alone (cheap enough for the main thread: no reader is
// made); -1 when the headers of their format are not read here (a HEIF
// picture, a picked BMP or TIFF); beyond any bound (the largest qint64) for
// a PNG, JPEG, WebP or GIF whose headers cannot be walked and for bytes of no
// allowed format, which are refused.
qint64 decodeBytes(const QByteArray &bytes, const DecodeOptions &options);

// A decode's picture, or why there is none.
struct Decoded
{
    QImage image;
    Refusal refusal = Refusal::none;
};

// Synchronous: for worker threads (or tiny images in tests).
QImage decode(const QByteArray &bytes);
QImage decode(const QByteArray &bytes, const DecodeOptions &options);
Decoded decodeChecked(const QByteArray &bytes, const DecodeOptions &options);
// The image's size after orientation, without decoding the pixels; an
// invalid size when refused or unreadable.
QSize probeSize(const QByteArray &bytes);
QSize probeSize(const QByteArray &bytes, const DecodeOptions &options);

// Decodes on a worker thread; the caller resumes on its own thread. The
// cost is read from the headers first, on the caller's thread: a picture
// beyond the bound is refused without a thread's time, and one that costs
// more than kLargeDecodeBytes (or whose cost the headers do not tell) is
// decoded on the large-decode lane. The caller checks its lifetime after the
// await.
QCoro::Task<QImage> decodeOffThread(QByteArray bytes);
QCoro::Task<QImage> decodeOffThread(QByteArray bytes, DecodeOptions options);
QCoro::Task<Decoded> decodeCheckedOffThread(QByteArray bytes, DecodeOptions options);

} // namespace SafeImage
