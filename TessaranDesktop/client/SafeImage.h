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
// whose header says more than kMaxPixels (read before any pixel is), keeps
// QImageReader's allocation limit, and applies the EXIF orientation. A
// refused or unreadable image is a null QImage. Only the program's own
// resources (":/" paths, read with QImageReader directly) may be SVG.
namespace SafeImage {

// No view shows more: a picture from outside with more pixels is refused
// before it is decoded (a few hundred bytes of JPEG can claim 5792 x 5792).
inline constexpr qint64 kMaxPixels = qint64(4096) * 4096;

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

// Synchronous: for worker threads (or tiny images in tests).
QImage decode(const QByteArray &bytes);
QImage decode(const QByteArray &bytes, const DecodeOptions &options);
// The image's size after orientation, without decoding the pixels; an
// invalid size when refused or unreadable.
QSize probeSize(const QByteArray &bytes);
QSize probeSize(const QByteArray &bytes, const DecodeOptions &options);

// Decodes on a worker thread; the caller resumes on its own thread. The
// caller checks its lifetime after the await.
QCoro::Task<QImage> decodeOffThread(QByteArray bytes);
QCoro::Task<QImage> decodeOffThread(QByteArray bytes, DecodeOptions options);

} // namespace SafeImage
