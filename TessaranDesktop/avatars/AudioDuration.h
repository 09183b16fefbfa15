#pragma once

#include <QUrl>

#include <optional>

// What one length read may ask of a file: a few thousand reads and a few
// times the largest voice file. An ordinary file needs a few dozen reads;
// one built to make TagLib walk without end (a WAV of hundreds of thousands
// of empty chunks, an MP4 of as many empty atoms) stops at the budget and
// has no length.
inline constexpr qint64 kAudioLengthMaxReads = 4096;
inline constexpr qint64 kAudioLengthMaxBytes = qint64(32) * 1024 * 1024;

// A length read and what it cost: the reads made of the file and the bytes
// they read.
struct AudioLengthRead
{
    std::optional<qint64> seconds;
    qint64 reads = 0;
    qint64 bytes = 0;
};

// The length of the local audio file at url in whole seconds (halves away
// from zero), read through TagLib within the budget above; none when the file
// does not open as audio, reports no positive sample rate or no positive
// length, or is not read within the budget. It reads the file (at most the
// budget): a caller whose turn must not wait on a file's content runs it on a
// worker (client/OnWorker.h). TagLib sits in a module of its own
// (tessaran_audio_length), opened on the first read: a program that reads no
// duration does not load it.
AudioLengthRead readAudioLength(const QUrl &url);
std::optional<qint64> audioDurationSeconds(const QUrl &url);
