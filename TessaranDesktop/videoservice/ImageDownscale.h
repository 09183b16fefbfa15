#pragma once

#include <QByteArray>
#include <QString>

// Fitting a photo into bounds before it is uploaded.
namespace ImageDownscale {

struct Result
{
    QString filename;
    QString mime;
    QByteArray data;

    bool operator==(const Result &) const = default;
};

// Synchronous (run it on a worker). Decodes through the safe image decoder
// (orientation applied), scales the upright picture by
// min(maxWidth / width, maxHeight / height, 1), re-encodes it as JPEG at
// quality 85 and takes the JPEG only when it is strictly smaller than data.
// Every other case (bounds not above 0, empty data, an image the decoder
// refuses or cannot read, an encoder failure, no gain) gives back data
// unchanged, with the MIME type of the file name's extension. Never fails.
Result downscaleImage(const QByteArray &data, const QString &filename, double maxWidth, double maxHeight);

} // namespace ImageDownscale
