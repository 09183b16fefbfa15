#pragma once

#include "videoservice/VideoRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The processing state of one material set.
enum class AvatarSetPhase { ready, processing, failed };

// "ready", "processing", "failed".
QString avatarSetPhaseText(AvatarSetPhase phase);
// The phase of its text; none for any other text.
std::optional<AvatarSetPhase> avatarSetPhaseFromText(const QString &text);
// Every phase, in declaration order.
QList<AvatarSetPhase> allAvatarSetPhases();

// One material set (three upper-body photos) as the screens show it.
struct AvatarAssetSet
{
    quint64 id = 0;
    qint64 ordinal = 0;     // 1-based rank among the listed sets by ascending id
    AvatarSetPhase phase = AvatarSetPhase::ready;
    QString compositeURL;   // the front photo, else the composite image
    QStringList singlePhotos;
    bool isDefault = false;
    QString createdAt;      // "yyyy-MM-dd HH:mm:ss"

    // The one-line caption of the set's phase.
    QString caption() const;

    bool operator==(const AvatarAssetSet &) const = default;
};

// The back-end's sets as the screens show them: records without a composite
// image are left out; the rest keep their order and are numbered by ascending
// id (a repeated id is numbered by its sorted position, so every row gets an
// ordinal).
QList<AvatarAssetSet> avatarAssetSets(const QList<TriviewSet> &records);

// The number of ready sets.
qint64 readySetCount(const QList<AvatarAssetSet> &sets);

// "MM-dd" of a server time "yyyy-MM-dd HH:mm:ss"; empty when the text is
// empty or does not parse.
QString shortDateText(const QString &serverTime);

// The title of a set's delete confirmation: 删除「套 3」？
QString setDeleteTitle(const AvatarAssetSet &set);
