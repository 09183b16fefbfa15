#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

struct AvatarVoiceAsset;

// The label of an account's digital human and voice: "未设默认" when the
// avatar id is 0, else "形象" + the avatar's ordinal (1 when unknown), and
// " · 声音" + the voice ordinal when that is known.
QString avatarLabelText(quint64 avatarId, std::optional<int> avatarOrdinal, std::optional<int> voiceOrdinal);

// The 1-based position of the resolved voice (resolveVoiceId) in the list;
// none for an empty list, when nothing resolves, or when no voice has the
// resolved id.
std::optional<int> voiceOrdinal(const QList<AvatarVoiceAsset> &voices, quint64 voiceAssetId);
