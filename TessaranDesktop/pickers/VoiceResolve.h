#pragma once

#include <QtGlobal>

// The voice of a digital human that counts as the current one: `current`
// when it is not 0 and the list holds a voice with that id, else the first
// voice flagged as the default, else 0 (no voice). Works on any list of
// voice records with `id` and `isDefault` (the video service's voice asset).
template<class Voices>
quint64 resolveVoiceId(const Voices &voices, quint64 current)
{
    if (current != 0) {
        for (const auto &voice : voices) {
            if (voice.id == current)
                return current;
        }
    }
    for (const auto &voice : voices) {
        if (voice.isDefault)
            return voice.id;
    }
    return 0;
}
