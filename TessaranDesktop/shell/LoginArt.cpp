/*
 * Loads the login pictures and keeps each result for the life of the process, a missing picture
 * included, so a failed load is not tried again.
 */
#include "shell/LoginArt.h"

#include <QFileInfo>
#include <QImageReader>

namespace LoginArt {

std::optional<QImage> loginArtImage(const QString &fileName, const QString &folder)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString baseName = dot < 0 ? fileName : fileName.left(dot);
    const QString path = folder + QLatin1Char('/') + fileName;
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (baseName.endsWith(QLatin1String("@2x")))
        image.setDevicePixelRatio(2.0);
    return image;
}

const std::optional<QImage> &background()
{
    static const std::optional<QImage> image = loginArtImage(backgroundFile);
    return image;
}

const std::optional<QImage> &brand()
{
    static const std::optional<QImage> image = loginArtImage(brandFile);
    return image;
}

const std::optional<QImage> &logo()
{
    static const std::optional<QImage> image = loginArtImage(logoFile);
    return image;
}

} // namespace LoginArt
