/*
 * Matches the wanted id first and the default flag second: with voices 4 and 9, 9 flagged, a
 * current of 7 gives 9.
 */
#include "pickers/VoiceResolve.h"

#include "videoservice/VideoRecords.h"

quint64 resolveVoiceId(const QList<AvatarVoiceAsset> &voices, quint64 current)
{
    if (current != 0) {
        for (const AvatarVoiceAsset &voice : voices) {
            if (voice.id == current)
                return current;
        }
    }
    for (const AvatarVoiceAsset &voice : voices) {
        if (voice.isDefault)
            return voice.id;
    }
    return 0;
}
