// The loadable module that reads audio lengths through TagLib. The program
// opens it on the first read (avatars/AudioDuration.cpp), so TagLib is loaded
// only by a program that reads a duration. It links TagLib only: nothing of
// the program crosses into it but a path and a number.

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/wavfile.h>

extern "C" __attribute__((visibility("default"))) int tessaranReadAudioLength(const char *path, double *seconds);

// The length in seconds of the audio file at path (a WAV file by its sample
// frames, others by their length in milliseconds): 1 with *seconds set, 0
// when the file does not open as audio or reports no positive sample rate or
// no positive length.
int tessaranReadAudioLength(const char *path, double *seconds)
{
    if (!path || !seconds)
        return 0;
    const TagLib::FileRef file(path, true, TagLib::AudioProperties::Accurate);
    if (file.isNull() || !file.audioProperties())
        return 0;
    const TagLib::AudioProperties *properties = file.audioProperties();
    const int rate = properties->sampleRate();
    if (rate <= 0)
        return 0;
    if (const auto *wav = dynamic_cast<const TagLib::RIFF::WAV::Properties *>(properties)) {
        *seconds = double(wav->sampleFrames()) / double(rate);
        return 1;
    }
    const int ms = properties->lengthInMilliseconds();
    if (ms <= 0)
        return 0;
    *seconds = double(ms) / 1000.0;
    return 1;
}
