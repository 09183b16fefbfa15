/*
 * Maps the status strings of tasks and segments to a short word or a colour through ordered checks
 * in which the first match wins. Nothing is stored, and a status that isn't recognised gets a
 * neutral result instead of an error.
 */
#include "board/TaskStatusStyle.h"

#include "board/BoardFacts.h"
#include "client/DSColor.h"
#include "client/Texts.h"

QString taskStatusLabel(const TaskListItem &item, bool selected)
{
    const QString &s = item.status;
    QString word;
    if (s == QLatin1String("cancelled"))
        word = QStringLiteral("已取消");
    else if (s == QLatin1String("failed"))
        word = QStringLiteral("整条失败");
    else if (s == QLatin1String("settled"))
        word = QStringLiteral("已合成");
    else if (s == QLatin1String("settle_pending"))
        word = QStringLiteral("等补扣");
    else if (s == QLatin1String("composing"))
        word = QStringLiteral("合成中 · 拼接中");
    else if (s == QLatin1String("analyzing"))
        word = QStringLiteral("拆分中");
    else if (statusIn(s, {"awaiting_composite", "succeeded"}))
        word = QStringLiteral("可合成");
    else if (s == QLatin1String("generating"))
        word = QStringLiteral("生成中");
    else
        word = QStringLiteral("排队中");
    return selected ? word + QStringLiteral(" · ") + selectionStateText(true) : word;
}

QColor taskStatusColor(const TaskListItem &item, const QStringList &readyTaskIds)
{
    // These three states are tested before the ready list, so a failed task that is still listed
    // there stays red. Remaining tasks, finished ones included, are green only if listed.
    if (item.status == QLatin1String("failed"))
        return DSColor::danger();
    if (item.status == QLatin1String("cancelled"))
        return DSColor::inkMuted();
    if (item.status == QLatin1String("settle_pending"))
        return DSColor::warning();
    if (readyTaskIds.contains(item.taskId))
        return DSColor::successDeep();
    return DSColor::inkTertiary();
}

QColor segmentStatusColor(const SegStatus &segment)
{
    // Discarding outranks the status: a discarded segment that succeeded is still grey.
    if (segment.discarded)
        return DSColor::inkTertiary();
    // A finished segment turns from green to the warning colour once regenCount reaches
    // kMaxRegenerations, when no redraw is left.
    if (segment.status == QLatin1String("succeeded"))
        return segment.regenCount < kMaxRegenerations ? DSColor::successDeep() : DSColor::warning();
    if (segment.status == QLatin1String("generating"))
        return DSColor::brandDeep();
    if (segment.status == QLatin1String("retrying"))
        return DSColor::warning();
    if (segment.status == QLatin1String("failed"))
        return DSColor::danger();
    // Also the colour for an empty or unknown status.
    return DSColor::inkTertiary();
}
