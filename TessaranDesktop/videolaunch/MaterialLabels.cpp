/*
 * Turns an account's choice of avatar and voice into the short label of its launch row, with
 * ordinals counted from 1.
 */
#include "videolaunch/MaterialLabels.h"

#include "pickers/VoiceResolve.h"
#include "videoservice/VideoRecords.h"

QString avatarLabelText(quint64 avatarId, std::optional<int> avatarOrdinal, std::optional<int> voiceOrdinal)
{
    if (avatarId == 0)
        return QStringLiteral("未设默认");
    QString label = QStringLiteral("形象") + QString::number(avatarOrdinal.value_or(1));
    if (voiceOrdinal)
        label += QStringLiteral(" · 声音") + QString::number(*voiceOrdinal);
    return label;
}

std::optional<int> voiceOrdinal(const QList<AvatarVoiceAsset> &voices, quint64 voiceAssetId)
{
    // The search uses the resolved id, not the requested one, so the label follows the resolver's
    // pick.
    const quint64 resolved = resolveVoiceId(voices, voiceAssetId);
    if (resolved == 0)
        return std::nullopt;
    for (qsizetype i = 0; i < voices.size(); ++i) {
        if (voices.at(i).id == resolved)
            return int(i + 1);
    }
    return std::nullopt;
}
