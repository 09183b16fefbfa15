#include "avatars/AudioDuration.h"

#include "client/LoadableModule.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// Halves away from zero; none when not finite or not positive.
std::optional<qint64> wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 9.2e18)
        return std::nullopt;
    return qint64(std::floor(seconds + 0.5));
}

using ReadAudioLength = int (*)(const char *path, double *seconds);

} // namespace

std::optional<qint64> audioDurationSeconds(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    const auto read = reinterpret_cast<ReadAudioLength>(loadableModuleFunction(
        QStringLiteral(TESSARAN_AUDIO_LENGTH_MODULE), "tessaranReadAudioLength"));
    if (!read)
        return std::nullopt;
    const QByteArray encoded = QFile::encodeName(path);
    double seconds = 0;
    if (!read(encoded.constData(), &seconds))
        return std::nullopt;
    return wholeSeconds(seconds);
}
