#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The checks of the upload picks: counts, durations and sizes. Files are
// local paths; a file whose size cannot be read passes every size check.

inline constexpr qint64 kPhotoLimitBytes = 52428800; // 50 MB
inline constexpr qint64 kVoiceLimitBytes = 5242880;  // 5 MB
inline constexpr qint64 kVoiceMinSeconds = 5;
inline constexpr qint64 kVoiceMaxSeconds = 15;
inline constexpr qsizetype kSceneLimit = 50;

// The size in bytes of the file at path; none when it cannot be read.
std::optional<qint64> fileSize(const QString &path);

// Three photos, front, left and right, each within 50 MB.
std::optional<QString> validateTriviewFiles(const QStringList &files);
// A duration of 5 to 15 seconds, then a file within 5 MB.
std::optional<QString> validateVoiceFile(const QString &file, qint64 seconds);
// Fewer than 50 scenes, then an image within 50 MB.
std::optional<QString> validateSceneFile(const QString &file, qsizetype sceneCount);
