#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QString>

#include <optional>

// Fitting a photo into bounds before it is uploaded.
namespace ImageDownscale {

struct Result
{
    QString filename;
    QString mime;
    QByteArray data;

    bool operator==(const Result &) const = default;
};

// The most pixels a picked JPEG's header may claim (a 200-megapixel phone
// photo, with room): it is scaled down while it is decoded, and the safe
// decoder's allocation bound (SafeImage::kMaxDecodeBytes) still applies.
inline constexpr qint64 kMaxPickedJpegPixels = qint64(16384) * 16384;

// Synchronous (run it on a worker). Fits a photo the user picked: decoded
// through the safe image decoder as a picked file (PNG, JPEG, WebP, HEIF
// when its reader is installed, BMP, GIF, TIFF; never SVG) under the same
// pixel bound as every picture from outside (a JPEG under
// kMaxPickedJpegPixels), orientation applied, the upright picture scaled by
// min(maxWidth / width, maxHeight / height, 1) while it is decoded,
// re-encoded as JPEG at quality 85. A picture beyond
// its bounds always goes as that JPEG. One within them goes as the JPEG
// when it is strictly smaller than data, and always when data is of a kind
// the server does not take as it is (BMP, GIF, TIFF). Bounds not above 0 or
// empty data give data unchanged, with the MIME type of the file name's
// extension; so does a HEIF file with no HEIF reader installed (the server
// reads it) and an encoder failure on a picture within its bounds. None when
// the file cannot be decoded (not a picture, one of another kind, more
// pixels than the bound, or a decode that would allocate more than the
// decoder's bound, such as a large 16-bit PNG or progressive JPEG) or a
// picture beyond its bounds cannot be encoded. With refusedForSize given, it
// is set to whether none came of the picture's size (its pixels or its
// decode's allocation) rather than of what the file is.
std::optional<Result> fitPickedImage(const QByteArray &data, const QString &filename, double maxWidth,
                                     double maxHeight, bool *refusedForSize = nullptr);

// Whether data is a picture whose header says more pixels than the safe
// decoder takes from outside (SafeImage::kMaxPixels): when fitPickedImage
// gives none for such a file, its size is why. Reads the header only.
bool exceedsPixelBound(const QByteArray &data);

// fitPickedImage, giving data unchanged (with the MIME type of the file
// name's extension) where that gives none. Never fails.
Result downscaleImage(const QByteArray &data, const QString &filename, double maxWidth, double maxHeight);

} // namespace ImageDownscale
