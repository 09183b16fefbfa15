#include "avatars/AudioDuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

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

// The module's reader, loaded on the first read and kept: beside the
// program, where it is installed, or (test builds) in the build tree.
ReadAudioLength audioLengthReader()
{
    static const ReadAudioLength reader = []() -> ReadAudioLength {
        QStringList folders;
        if (QCoreApplication::instance()) {
            const QString programDir = QCoreApplication::applicationDirPath();
            folders << programDir << QDir(programDir).filePath(QStringLiteral(TESSARAN_AUDIO_LENGTH_INSTALL_DIR));
        }
#ifdef TESSARAN_AUDIO_LENGTH_BUILD_DIR
        folders << QStringLiteral(TESSARAN_AUDIO_LENGTH_BUILD_DIR);
#endif
        for (const QString &folder : std::as_const(folders)) {
            const QString path = QDir(folder).filePath(QStringLiteral(TESSARAN_AUDIO_LENGTH_MODULE));
            if (!QFileInfo::exists(path))
                continue;
            QLibrary library(path);
            if (!library.load())
                continue;
            if (auto read = reinterpret_cast<ReadAudioLength>(library.resolve("tessaranReadAudioLength")))
                return read;
        }
        qWarning("audio lengths cannot be read: the module %s was not found", TESSARAN_AUDIO_LENGTH_MODULE);
        return nullptr;
    }();
    return reader;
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
    const ReadAudioLength read = audioLengthReader();
    if (!read)
        return std::nullopt;
    const QByteArray encoded = QFile::encodeName(path);
    double seconds = 0;
    if (!read(encoded.constData(), &seconds))
        return std::nullopt;
    return wholeSeconds(seconds);
}
