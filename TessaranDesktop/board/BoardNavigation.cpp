/*
 * Prepares what leaves the board, such as relaunch records and clip previews, and counts its list.
 * Running and queued figures come from row statuses, with one correction: a selected task whose
 * live detail has a queue position moves from running to queued. tallyBoard repeats the rules of
 * the separate count functions in a single pass, so a rule changed in one place has to be changed
 * in the other. Nothing is stored between calls.
 */
#include "board/BoardNavigation.h"

#include "client/LaunchArgs.h"
#include "client/MediaNetwork.h"
#include "dashboard/TaskCounts.h"

#include <algorithm>

std::optional<RelaunchTarget> relaunchTarget(const TaskStatus &status, const RelaunchHint &hint)
{
    switch (hint.kind) {
    case RelaunchHint::Kind::OralText:
        return RelaunchTarget{status.scriptText, hint.oralTextId};
    case RelaunchHint::Kind::ScriptOnly:
        return RelaunchTarget{status.scriptText, 0};
    case RelaunchHint::Kind::None:
        break;
    }
    return std::nullopt;
}

QList<SegStatus> sortedSegments(const std::optional<TaskStatus> &detail)
{
    if (!detail)
        return {};
    QList<SegStatus> segments = detail->segments;
    // Sorts a copy, as the detail is const. The stable sort leaves segments with equal indices in
    // their given order.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const SegStatus &a, const SegStatus &b) { return a.segIndex < b.segIndex; });
    return segments;
}

// Judges the segment alone; unlike canRegenerate, it does not look at the task's status. With a
// limit of 5, a regenCount of 4 passes and 5 does not.
bool mayAskRegenerate(const std::optional<SegStatus> &segment)
{
    return segment && !segment->discarded && segment->status == QLatin1String("succeeded")
        && segment->regenCount < kMaxRegenerations;
}

std::optional<VideoPlayTarget> segmentPreviewTarget(const SegStatus &segment, qint64 ordinal,
                                                    const std::optional<QUrl> &blackHole)
{
    // Checked even when blackHole is set, so a segment without a web address gets no preview in
    // either case.
    const std::optional<QUrl> real = webURL(segment.outputURL);
    if (!real)
        return std::nullopt;
    // The id uses segIndex while the title shows the ordinal: index 5 at position 3 gives "seg-5"
    // and "第 3 段预览". A negative duration shows as 0.
    return VideoPlayTarget{QStringLiteral("seg-") + QString::number(segment.segIndex),
                           QStringLiteral("第 ") + QString::number(ordinal) + QStringLiteral(" 段预览"),
                           QString::number(std::max<qint64>(segment.durationSec, 0))
                               + QStringLiteral(" 秒 · 只在 APP 里看,不外发"),
                           blackHole ? *blackHole : *real};
}

std::optional<QString> batchRenameSeedFor(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("-uiTestBatchRenameSeed"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

std::optional<QString> batchRenameSeed()
{
    return batchRenameSeedFor(processArguments());
}

namespace {

bool selectedIsQueued(const TaskListItem &row, const std::optional<QString> &selectedTaskId,
                      const std::optional<TaskStatus> &detail)
{
    return selectedTaskId && row.taskId == *selectedTaskId && detail && detail->queuePos >= 1;
}

bool isRunningRow(const TaskListItem &row)
{
    return statusIn(row.status, {"generating", "analyzing", "composing"});
}

bool isQueuedRow(const TaskListItem &row)
{
    return statusIn(row.status, {"pending", "pre_charged"});
}

} // namespace

// Pairs with boardQueuedCount: three generating rows and one pending, with a selected generating
// row at queue position 2, give 2 running and 2 queued.
qint64 boardRunningCount(const QList<TaskListItem> &tasks, const std::optional<QString> &selectedTaskId,
                         const std::optional<TaskStatus> &detail)
{
    return std::count_if(tasks.cbegin(), tasks.cend(), [&](const TaskListItem &row) {
        return isRunningRow(row) && !selectedIsQueued(row, selectedTaskId, detail);
    });
}

qint64 boardQueuedCount(const QList<TaskListItem> &tasks, const std::optional<QString> &selectedTaskId,
                        const std::optional<TaskStatus> &detail)
{
    qint64 queued = std::count_if(tasks.cbegin(), tasks.cend(), isQueuedRow);
    // The selected task counts once, even when its row already says pending.
    for (const TaskListItem &row : tasks) {
        if (selectedIsQueued(row, selectedTaskId, detail) && !isQueuedRow(row)) {
            ++queued;
            break;
        }
    }
    return queued;
}

BoardTally tallyBoard(const BoardFacts &facts)
{
    BoardTally tally;
    // Left empty without a detail, as in BoardFacts::compositeSummary, so both give the tally the
    // same input.
    std::optional<bool> liveReady;
    if (facts.detail)
        liveReady = facts.selectedCompositeReady();
    CompositeTally composite(facts.selectedTaskId, liveReady);
    // A flag and not a direct increment, so rows repeating the selected id add one in total, as
    // the break in boardQueuedCount ensures there.
    bool selectedQueuedBeside = false;
    for (const TaskListItem &row : facts.tasks) {
        const bool selectedQueued = selectedIsQueued(row, facts.selectedTaskId, facts.detail);
        if (isRunningRow(row) && !selectedQueued)
            ++tally.running;
        if (isQueuedRow(row))
            ++tally.queued;
        else if (selectedQueued)
            selectedQueuedBeside = true;
        if (facts.isCompositeReady(row))
            ++tally.composable;
        if (row.status == QLatin1String("composing"))
            ++tally.composing;
        if (isActiveTask(row))
            ++tally.active;
        composite.add(row);
    }
    // The selected task counts once (boardQueuedCount).
    if (selectedQueuedBeside)
        ++tally.queued;
    tally.composite = composite.summary();
    return tally;
}
