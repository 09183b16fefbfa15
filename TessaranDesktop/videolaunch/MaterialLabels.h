#pragma once

#include "pickers/VoiceResolve.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The label of an account's digital human and voice: "未设默认" when the
// avatar id is 0, else "形象" + the avatar's ordinal (1 when unknown), and
// " · 声音" + the voice ordinal when that is known.
QString avatarLabelText(quint64 avatarId, std::optional<int> avatarOrdinal, std::optional<int> voiceOrdinal);

// The 1-based position of the resolved voice (resolveVoiceId) in the list;
// none for an empty list, when nothing resolves, or when no voice has the
// resolved id.
template<class Voices>
std::optional<int> voiceOrdinal(const Voices &voices, quint64 voiceAssetId)
{
    const quint64 resolved = resolveVoiceId(voices, voiceAssetId);
    if (resolved == 0)
        return std::nullopt;
    int position = 0;
    for (const auto &voice : voices) {
        ++position;
        if (voice.id == resolved)
            return position;
    }
    return std::nullopt;
}
