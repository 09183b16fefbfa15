#pragma once

#include <QUrl>

#include <optional>

// The length of the local audio file at url in whole seconds (halves away
// from zero), read synchronously through TagLib; none when the file does not
// open as audio, reports no positive sample rate or no positive length.
// TagLib sits in a module of its own (tessaran_audio_length), opened on the
// first read: a program that reads no duration does not load it.
std::optional<qint64> audioDurationSeconds(const QUrl &url);
