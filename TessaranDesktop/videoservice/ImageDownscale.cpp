#include "videoservice/ImageDownscale.h"

#include "client/SafeImage.h"
#include "videoservice/Multipart.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ImageDownscale {

std::optional<Result> fitPickedImage(const QByteArray &data, const QString &filename, double maxWidth,
                                     double maxHeight, bool *refusedForSize)
{
    if (refusedForSize)
        *refusedForSize = false;
    const Result unchanged{filename, mimeTypeForExtension(QFileInfo(filename).suffix()), data};
    if (!(maxWidth > 0) || !(maxHeight > 0) || data.isEmpty())
        return unchanged;

    // The user's own file is bounded as a cover is: a larger picture is
    // refused before a pixel is decoded. A JPEG is scaled down while it is
    // decoded, so a camera's photo beyond that bound is read at a fraction
    // of its size; the decoder's allocation bound still refuses one that
    // would take too much.
    SafeImage::DecodeOptions options;
    options.pickedFile = true;
    const QByteArray format = SafeImage::pickedFileFormat(data);
    if (format == "jpeg")
        options.maxPixels = kMaxPickedJpegPixels;
    // Upright, as the decoder applies the orientation.
    const QSize size = SafeImage::probeSize(data, options);
    if (!size.isValid() || size.isEmpty()) {
        // A HEIF photo with no reader here goes as it is: the server reads it.
        if (format == "heic" && !QImageReader::supportedImageFormats().contains(format))
            return unchanged;
        if (refusedForSize)
            *refusedForSize = exceedsPixelBound(data);
        return std::nullopt;
    }

    const double scale = std::min({maxWidth / size.width(), maxHeight / size.height(), 1.0});
    const int longer = std::max(size.width(), size.height());
    const int maxPixel = std::max(1, int(std::lround(scale * longer)));
    options.box = QSize(maxPixel, maxPixel);
    const SafeImage::Decoded decoded = SafeImage::decodeChecked(data, options);
    if (decoded.image.isNull()) {
        // Refused for the memory its decode would take, or unreadable.
        if (refusedForSize)
            *refusedForSize = decoded.refusal == SafeImage::Refusal::tooLarge;
        return std::nullopt;
    }
    const QImage &thumbnail = decoded.image;

    // The file's own bytes may go only when its picture fits the bounds.
    const bool fits = scale >= 1.0;
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(85);
        if (!writer.write(thumbnail))
            jpeg.clear();
    }
    if (jpeg.isEmpty())
        return fits ? std::optional<Result>(unchanged) : std::nullopt;
    // Within its bounds, a file of a format the server takes as it is keeps
    // its own bytes when the JPEG gains nothing; beyond them, and for the
    // other formats, the JPEG goes.
    const bool takenAsItIs = !SafeImage::allowedFormat(data).isEmpty();
    if (fits && takenAsItIs && jpeg.size() >= data.size())
        return unchanged;
    return Result{jpegFileName(filename), QStringLiteral("image/jpeg"), jpeg};
}

bool exceedsPixelBound(const QByteArray &data)
{
    SafeImage::DecodeOptions options;
    options.pickedFile = true;
    // The header alone is read: no pixel is decoded.
    options.maxPixels = std::numeric_limits<qint64>::max();
    const QSize size = SafeImage::probeSize(data, options);
    return size.isValid() && qint64(size.width()) * size.height() > SafeImage::kMaxPixels;
}

Result downscaleImage(const QByteArray &data, const QString &filename, double maxWidth, double maxHeight)
{
    if (std::optional<Result> fitted = fitPickedImage(data, filename, maxWidth, maxHeight))
        return std::move(*fitted);
    return {filename, mimeTypeForExtension(QFileInfo(filename).suffix()), data};
}

} // namespace ImageDownscale
