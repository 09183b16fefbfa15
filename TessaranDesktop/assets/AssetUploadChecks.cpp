/*
 * Checks picked files before an upload and returns the error text to show, or none when the pick
 * passes. Only file metadata is looked at, not the content, and the first failed check decides the
 * text.
 */
#include "assets/AssetUploadChecks.h"

#include <QFileInfo>

namespace {

bool tooLarge(const QString &path, qint64 limit)
{
    const std::optional<qint64> size = fileSize(path);
    // A file of exactly the limit passes.
    return size && *size > limit;
}

} // namespace

std::optional<qint64> fileSize(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

std::optional<QString> validateTriviewFiles(const QStringList &files)
{
    if (files.size() != 3)
        return QStringLiteral("要一次选齐上半身正面 / 左斜 / 右斜三张");
    static const QStringList labels{QStringLiteral("上半身正面照"), QStringLiteral("上半身左斜照"),
                                    QStringLiteral("上半身右斜照")};
    // The labels follow the order of the files, so the text names the first photo that is too
    // large.
    for (qsizetype i = 0; i < 3; ++i) {
        if (tooLarge(files.at(i), kPhotoLimitBytes))
            return labels.at(i) + QStringLiteral("超过 50MB,换一张再传");
    }
    return std::nullopt;
}

std::optional<QString> validateVoiceFile(const QString &file, qint64 seconds)
{
    if (seconds < kVoiceMinSeconds || seconds > kVoiceMaxSeconds)
        return QStringLiteral("录音要 5 到 15 秒");
    if (tooLarge(file, kVoiceLimitBytes))
        return QStringLiteral("音频超过 5MB,重录一段短的");
    return std::nullopt;
}

std::optional<QString> validateSceneFile(const QString &file, qsizetype sceneCount)
{
    // 49 scenes still allow one more; 50 refuse it before the file is looked at.
    if (sceneCount >= kSceneLimit)
        return QStringLiteral("场景已达 50 个上限,请先删除");
    if (tooLarge(file, kPhotoLimitBytes))
        return QStringLiteral("场景图超过 50MB,换一张再传");
    return std::nullopt;
}
