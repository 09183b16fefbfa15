/*
 * Turns the back-end's set records into the numbered sets the screens show and makes the texts
 * that go with them. Numbering and order are separate: sets are ranked by id but stay in the order
 * of the records. A ready set's caption rests on shortDateText, so a time that does not parse
 * leaves the caption empty.
 */
#include "avatars/AvatarAssetSet.h"

#include "client/DateFormat.h"

#include <algorithm>

QString avatarSetPhaseText(AvatarSetPhase phase)
{
    switch (phase) {
    case AvatarSetPhase::ready:
        return QStringLiteral("ready");
    case AvatarSetPhase::processing:
        return QStringLiteral("processing");
    case AvatarSetPhase::failed:
        return QStringLiteral("failed");
    }
    return QString();
}

// Compares against avatarSetPhaseText for each listed phase, so both directions share one
// spelling. A new phase must also be added to allAvatarSetPhases, or its text is not recognised
// here. Case counts: "Ready" gives none.
std::optional<AvatarSetPhase> avatarSetPhaseFromText(const QString &text)
{
    for (const AvatarSetPhase phase : allAvatarSetPhases()) {
        if (avatarSetPhaseText(phase) == text)
            return phase;
    }
    return std::nullopt;
}

QList<AvatarSetPhase> allAvatarSetPhases()
{
    return {AvatarSetPhase::ready, AvatarSetPhase::processing, AvatarSetPhase::failed};
}

QString AvatarAssetSet::caption() const
{
    switch (phase) {
    case AvatarSetPhase::ready: {
        const QString date = shortDateText(createdAt);
        return date.isEmpty() ? QString() : date + QStringLiteral(" 建");
    }
    case AvatarSetPhase::processing:
        return QStringLiteral("刚上传 · 处理完会出现在选套列表里");
    case AvatarSetPhase::failed:
        return QStringLiteral("这套素材没通过检测，请重传三张 · 没扣任何费用");
    }
    return QString();
}

QList<AvatarAssetSet> avatarAssetSets(const QList<TriviewSet> &records)
{
    QList<TriviewSet> kept;
    for (const TriviewSet &record : records) {
        if (!record.triviewURL.isEmpty())
            kept.append(record);
    }
    // Positions of the kept records sorted by id (stable, so repeated ids
    // take consecutive ordinals in list order).
    QList<qsizetype> byId(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i)
        byId[i] = i;
    std::stable_sort(byId.begin(), byId.end(),
                     [&kept](qsizetype a, qsizetype b) { return kept.at(a).id < kept.at(b).id; });
    // Turns the sorted positions back into a rank for each record. Ids 30, 10, 20 sort to
    // positions 1, 2, 0, which gives the ordinals 3, 1, 2.
    QList<qint64> ordinals(kept.size());
    for (qsizetype rank = 0; rank < byId.size(); ++rank)
        ordinals[byId.at(rank)] = rank + 1;

    QList<AvatarAssetSet> sets;
    sets.reserve(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const TriviewSet &record = kept.at(i);
        AvatarAssetSet set;
        set.id = record.id;
        set.ordinal = ordinals.at(i);
        // Each record kept above has a composite image and counts as ready; the other phases are
        // not set here.
        set.phase = AvatarSetPhase::ready;
        set.compositeURL = record.frontURL.isEmpty() ? record.triviewURL : record.frontURL;
        set.isDefault = record.isDefault;
        set.createdAt = record.createdAt;
        sets.append(set);
    }
    return sets;
}

qint64 readySetCount(const QList<AvatarAssetSet> &sets)
{
    return std::count_if(sets.cbegin(), sets.cend(),
                         [](const AvatarAssetSet &set) { return set.phase == AvatarSetPhase::ready; });
}

QString shortDateText(const QString &serverTime)
{
    if (serverTime.isEmpty())
        return QString();
    // Parsed as a whole rather than cut out of the text, so a malformed time gives an empty text.
    // "2024-03-09 08:00:00" becomes "03-09".
    const auto moment = makeDateFormatter(QStringLiteral("yyyy-MM-dd HH:mm:ss")).parse(serverTime);
    if (!moment)
        return QString();
    return makeDateFormatter(QStringLiteral("MM-dd")).format(*moment);
}

QString setDeleteTitle(const AvatarAssetSet &set)
{
    return QStringLiteral("删除「套 ") + QString::number(set.ordinal) + QStringLiteral("」？");
}
