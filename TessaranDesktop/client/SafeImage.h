#pragma once

#include <QByteArray>
#include <QImage>
#include <QCoro/QCoroTask>

// The one decoder for images from outside (server answers, remote covers,
// files, drops). It reads only the formats of an allow-list, recognised by
// their content (PNG, JPEG, WebP and HEIF; never SVG, which can name local
// files, nor any other plug-in's format), and reads them with that format's
// reader alone. It refuses a PNG any of whose chunks claims more bytes than
// were received (such a file makes Qt's PNG reader allocate and spin on what
// is not there), keeps QImageReader's allocation limit, and applies the
// EXIF orientation. A refused or unreadable image is a null QImage. Only the
// program's own resources (":/" paths, read with QImageReader directly) may
// be SVG.
namespace SafeImage {

// The Qt format name ("png", "jpeg", "webp", "heic") of bytes whose content
// starts like an allowed format; an empty array for anything else. Whether
// a reader for it is installed is not asked.
QByteArray allowedFormat(const QByteArray &bytes);

// Whether every chunk of a PNG fits inside the bytes received. Bytes that
// are not a PNG pass.
bool pngChunksFit(const QByteArray &bytes);

// Synchronous: for worker threads (or tiny images in tests).
QImage decode(const QByteArray &bytes);
// The image's size after orientation, without decoding the pixels; an
// invalid size when refused or unreadable.
QSize probeSize(const QByteArray &bytes);

// Decodes on a worker thread; the caller resumes on its own thread. The
// caller checks its lifetime after the await.
QCoro::Task<QImage> decodeOffThread(QByteArray bytes);

} // namespace SafeImage
