#pragma once

#include <QList>
#include <QtGlobal>

struct AvatarVoiceAsset;

// The voice of a digital human that counts as the current one: `current`
// when it is not 0 and the list holds a voice with that id, else the first
// voice flagged as the default, else 0 (no voice).
quint64 resolveVoiceId(const QList<AvatarVoiceAsset> &voices, quint64 current);
