#include "avatars/AudioDuration.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/wavfile.h>

#include <cmath>

namespace {

// Halves away from zero; none when not finite or not positive.
std::optional<qint64> wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 9.2e18)
        return std::nullopt;
    return qint64(std::floor(seconds + 0.5));
}

} // namespace

std::optional<qint64> audioDurationSeconds(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    const QByteArray encoded = QFile::encodeName(path);
    const TagLib::FileRef file(encoded.constData(), true, TagLib::AudioProperties::Accurate);
    if (file.isNull() || !file.audioProperties())
        return std::nullopt;
    const TagLib::AudioProperties *properties = file.audioProperties();
    const int rate = properties->sampleRate();
    if (rate <= 0)
        return std::nullopt;
    // A WAV file counts its sample frames exactly.
    if (const auto *wav = dynamic_cast<const TagLib::RIFF::WAV::Properties *>(properties))
        return wholeSeconds(double(wav->sampleFrames()) / double(rate));
    const int ms = properties->lengthInMilliseconds();
    if (ms <= 0)
        return std::nullopt;
    return wholeSeconds(double(ms) / 1000.0);
}
