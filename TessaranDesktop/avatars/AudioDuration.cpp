/*
 * Measures a local audio file by passing its path and the read budget to a function looked up in a
 * separate module. Each step that fails before that call returns a result with no length and no
 * cost.
 */
#include "avatars/AudioDuration.h"

#include "client/LoadableModule.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// Halves away from zero; none when not finite or not positive.
std::optional<qint64> wholeSeconds(double seconds)
{
    // The upper bound keeps the conversion within qint64, whose largest value is about 9.22e18.
    // 2.5 gives 3, while 0.4 gives 0 and not none.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 9.2e18)
        return std::nullopt;
    return qint64(std::floor(seconds + 0.5));
}

using ReadAudioLength = int (*)(const char *path, long long maxReads, long long maxBytes, double *seconds,
                                long long *reads, long long *bytes);

} // namespace

AudioLengthRead readAudioLength(const QUrl &url)
{
    AudioLengthRead result;
    if (!url.isLocalFile())
        return result;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return result;
    const auto read = reinterpret_cast<ReadAudioLength>(loadableModuleFunction(
        QStringLiteral(TESSARAN_AUDIO_LENGTH_MODULE), "tessaranReadAudioLengthWithin"));
    if (!read)
        return result;
    const QByteArray encoded = QFile::encodeName(path);
    double seconds = 0;
    long long reads = 0;
    long long bytes = 0;
    const int ok = read(encoded.constData(), kAudioLengthMaxReads, kAudioLengthMaxBytes, &seconds, &reads, &bytes);
    // Copied before ok is tested, so a read that yields no length still reports what it cost.
    result.reads = reads;
    result.bytes = bytes;
    if (ok)
        result.seconds = wholeSeconds(seconds);
    return result;
}

std::optional<qint64> audioDurationSeconds(const QUrl &url)
{
    return readAudioLength(url).seconds;
}
