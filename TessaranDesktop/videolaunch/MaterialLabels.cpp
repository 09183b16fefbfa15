#include "videolaunch/MaterialLabels.h"

QString avatarLabelText(quint64 avatarId, std::optional<int> avatarOrdinal, std::optional<int> voiceOrdinal)
{
    if (avatarId == 0)
        return QStringLiteral("未设默认");
    QString label = QStringLiteral("形象") + QString::number(avatarOrdinal.value_or(1));
    if (voiceOrdinal)
        label += QStringLiteral(" · 声音") + QString::number(*voiceOrdinal);
    return label;
}
