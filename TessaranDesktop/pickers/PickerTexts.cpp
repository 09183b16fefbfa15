/*
 * Builds the display texts of the pickers' items from the records passed in, keeping no state, and
 * falls back to a text with the item's id where a title is missing.
 */
#include "pickers/PickerTexts.h"

#include "client/Texts.h"
#include "videoservice/VideoRecords.h"

#include <QStringList>

namespace {

// An unset text and a blank one both come out empty, so callers need only one test for their
// fallback.
QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

QString refItemTitle(const RefItem &item)
{
    const QString title = trimmedOrEmpty(item.title);
    return title.isEmpty() ? QStringLiteral("参考视频 ") + QString::number(item.id) : title;
}

QString benchVideoTitle(const BenchVideoItem &video)
{
    const QString desc = trimmedOrEmpty(video.desc);
    return desc.isEmpty() ? QStringLiteral("视频 ") + video.awemeId : desc;
}

QString benchVideoStats(const BenchVideoItem &video)
{
    QStringList parts;
    // Presence is tested, not the value: a count of 0 still gets its part, while an unset one
    // leaves no stray separator.
    if (video.digg)
        parts.append(compactCountText(*video.digg) + QStringLiteral("赞"));
    if (video.comment)
        parts.append(compactCountText(*video.comment) + QStringLiteral("评"));
    return parts.join(QStringLiteral(" · "));
}

QString sceneItemTitle(const SceneItem &item)
{
    if (item.name && !item.name->isEmpty())
        return *item.name;
    return QStringLiteral("场景 ") + QString::number(item.id);
}

QString sceneAddNote(const std::optional<UploadFlow> &flow, bool atLimit)
{
    // Failure is tested before the limit, so a failed upload is reported even when the scene list
    // is full.
    if (flow && flow->phase.kind == UploadPhase::Kind::failed)
        return flow->phase.message;
    if (flow && flow->phase.isBusy())
        return flow->hint.isEmpty() ? QStringLiteral("正在上传…") : flow->hint;
    if (atLimit)
        return QStringLiteral("场景已达 50 张上限,先去数字资产删一张");
    return QStringLiteral("PNG / JPG,单张不超过 50MB;传完就在上面,点一下就用它");
}
