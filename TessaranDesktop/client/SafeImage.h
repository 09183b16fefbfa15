#pragma once

#include <QByteArray>
#include <QImage>
#include <QCoro/QCoroTask>

// The one decoder for images from outside (server answers, remote covers,
// files, drops). It refuses a PNG any of whose chunks claims more bytes than
// were received (such a file makes Qt's PNG reader allocate and spin on what
// is not there), keeps QImageReader's allocation limit, and applies the
// EXIF orientation. A refused or unreadable image is a null QImage.
namespace SafeImage {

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
