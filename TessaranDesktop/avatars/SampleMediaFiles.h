#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Sample media of the scripted mode, written into the private temporary
// folder (client/PrivateTempDir.h) as "vusk-sample-<tag>-<UUID>.png|.wav".
// Each answers the file's location, or none when the folder is missing or
// the file cannot be written. Main thread; synchronous.

// A 240 x 320 PNG of one opaque colour (rgb: red in bits 16-23, green 8-15,
// blue 0-7).
std::optional<QUrl> makeSampleImageFile(const QString &tag, quint32 rgb);
std::optional<QUrl> makeSampleImageFileIn(const QString &folder, const QString &tag, quint32 rgb);

// max(seconds, 1) seconds of silence: PCM WAV, mono, 16-bit, 8000 Hz,
// 16,000 data bytes a second. None when the RIFF size would not fit in 32
// bits.
std::optional<QUrl> makeSampleWAVFile(qint64 seconds, const QString &tag);
std::optional<QUrl> makeSampleWAVFileIn(const QString &folder, qint64 seconds, const QString &tag);
