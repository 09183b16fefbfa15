#pragma once

#include "board/BoardFacts.h"
#include "board/VideoPlayTarget.h"
#include "videoservice/TaskRecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What the task board hands on and previews: the relaunch record of a failed
// task, the preview target of a segment, the segment order, the batch-rename
// test seed and the running and queued counts of the list. Pure functions.

// Handed to the video section to launch a failed task's copy again.
struct RelaunchTarget
{
    QString scriptText;
    quint64 oralTextId = 0; // 0: the task carries no copy

    bool operator==(const RelaunchTarget &) const = default;
};

// The relaunch record for a rerun the server does not offer: the script and
// the copy id, the script and 0, or none.
std::optional<RelaunchTarget> relaunchTarget(const TaskStatus &status, const RelaunchHint &hint);

// The selected task's segments, discarded ones included, by ascending index.
QList<SegStatus> sortedSegments(const std::optional<TaskStatus> &detail);

// Whether "r" (and the card's button) may ask to regenerate the segment.
bool mayAskRegenerate(const std::optional<SegStatus> &segment);

// The preview of a segment's rendered clip at its 1-based position; none
// without an http or https address. blackHole replaces the address when set.
std::optional<VideoPlayTarget> segmentPreviewTarget(const SegStatus &segment, qint64 ordinal,
                                                    const std::optional<QUrl> &blackHole = blackHoleVideoURL());

// The argument after the first "-uiTestBatchRenameSeed", whatever it is
// (empty, or beginning with "-"); none when the flag is absent or last.
std::optional<QString> batchRenameSeedFor(const QStringList &arguments);
std::optional<QString> batchRenameSeed();

// Tasks of the list running: "generating", "analyzing" or "composing", not
// counting the selected task while its live status reports a queue position.
qint64 boardRunningCount(const QList<TaskListItem> &tasks, const std::optional<QString> &selectedTaskId,
                         const std::optional<TaskStatus> &detail);
// Tasks of the list queued: "pending" or "pre_charged", plus the selected
// task while its live status reports a queue position.
qint64 boardQueuedCount(const QList<TaskListItem> &tasks, const std::optional<QString> &selectedTaskId,
                        const std::optional<TaskStatus> &detail);

// What the board's chips, its footer and the section's badge count, taken in
// one pass over the list: the same figures as the functions named beside.
struct BoardTally
{
    qint64 composable = 0;        // BoardFacts::compositeReadyTaskIds().size()
    qint64 running = 0;           // boardRunningCount
    qint64 queued = 0;            // boardQueuedCount
    qint64 composing = 0;         // BoardFacts::composingCount
    CompositeSummary composite;   // BoardFacts::compositeSummary
    int active = 0;               // countActiveTasks

    bool operator==(const BoardTally &) const = default;
};
BoardTally tallyBoard(const BoardFacts &facts);
