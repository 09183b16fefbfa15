#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The pictures behind the login screen, read from the application's
// resources. Each may be missing; the screen then falls back.
namespace LoginArt {

inline const QString resourceFolder = QStringLiteral(":/login");
inline const QString backgroundFile = QStringLiteral("bg@2x.jpg");
inline const QString brandFile = QStringLiteral("brandart@2x.png");
inline const QString logoFile = QStringLiteral("logo@2x.png");

// The image of a file in folder, or none when it is missing or unreadable. A
// base name ending in "@2x" gives an image of half its pixel size in
// device-independent units.
std::optional<QImage> loginArtImage(const QString &fileName, const QString &folder = resourceFolder);

// The three pictures, each read once per process on first use (main thread).
const std::optional<QImage> &background();
const std::optional<QImage> &brand();
const std::optional<QImage> &logo();

} // namespace LoginArt
