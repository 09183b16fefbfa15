#include "videoservice/ImageDownscale.h"

#include "client/SafeImage.h"
#include "videoservice/Multipart.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace ImageDownscale {

Result downscaleImage(const QByteArray &data, const QString &filename, double maxWidth, double maxHeight)
{
    const Result unchanged{filename, mimeTypeForExtension(QFileInfo(filename).suffix()), data};
    if (!(maxWidth > 0) || !(maxHeight > 0) || data.isEmpty())
        return unchanged;

    // Upright, as the decoder applies the orientation.
    const QImage image = SafeImage::decode(data);
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return unchanged;

    const double width = image.width();
    const double height = image.height();
    const double scale = std::min({maxWidth / width, maxHeight / height, 1.0});
    const int longer = std::max(image.width(), image.height());
    const int maxPixel = std::max(1, int(std::lround(scale * longer)));

    QImage thumbnail = image;
    if (longer > maxPixel)
        thumbnail = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (thumbnail.isNull())
        return unchanged;

    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(85);
        if (!writer.write(thumbnail))
            return unchanged;
    }
    if (jpeg.isEmpty() || jpeg.size() >= data.size())
        return unchanged;
    return {jpegFileName(filename), QStringLiteral("image/jpeg"), jpeg};
}

} // namespace ImageDownscale
