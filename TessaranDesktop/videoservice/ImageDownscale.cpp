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
                                     double maxHeight)
{
    const Result unchanged{filename, mimeTypeForExtension(QFileInfo(filename).suffix()), data};
    if (!(maxWidth > 0) || !(maxHeight > 0) || data.isEmpty())
        return unchanged;

    SafeImage::DecodeOptions options;
    options.pickedFile = true;
    // The user's own file: only Qt's allocation limit bounds it (a JPEG is
    // scaled while it is decoded, at a fraction of that).
    options.maxPixels = std::numeric_limits<qint64>::max();
    const QByteArray format = SafeImage::pickedFileFormat(data);
    // Upright, as the decoder applies the orientation.
    const QSize size = SafeImage::probeSize(data, options);
    if (!size.isValid() || size.isEmpty()) {
        // A HEIF photo with no reader here goes as it is: the server reads it.
        if (format == "heic" && !QImageReader::supportedImageFormats().contains(format))
            return unchanged;
        return std::nullopt;
    }

    const double scale = std::min({maxWidth / size.width(), maxHeight / size.height(), 1.0});
    const int longer = std::max(size.width(), size.height());
    const int maxPixel = std::max(1, int(std::lround(scale * longer)));
    options.box = QSize(maxPixel, maxPixel);
    const QImage thumbnail = SafeImage::decode(data, options);
    if (thumbnail.isNull())
        return std::nullopt;

    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(85);
        if (!writer.write(thumbnail))
            return unchanged;
    }
    // The formats the server takes as they are keep their own bytes when
    // the JPEG gains nothing; the others always go as JPEG.
    const bool takenAsItIs = !SafeImage::allowedFormat(data).isEmpty();
    if (jpeg.isEmpty() || (takenAsItIs && jpeg.size() >= data.size()))
        return unchanged;
    return Result{jpegFileName(filename), QStringLiteral("image/jpeg"), jpeg};
}

Result downscaleImage(const QByteArray &data, const QString &filename, double maxWidth, double maxHeight)
{
    if (std::optional<Result> fitted = fitPickedImage(data, filename, maxWidth, maxHeight))
        return std::move(*fitted);
    return {filename, mimeTypeForExtension(QFileInfo(filename).suffix()), data};
}

} // namespace ImageDownscale
