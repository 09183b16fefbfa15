#pragma once

#include "board/BoardConfirm.h"
#include "videoservice/TaskRecords.h"

#include <QString>

#include <optional>

// A charged request of the board whose answer was lost: no clear answer came
// back (a dropped connection, a time-out, an HTTP failure, an answer that
// does not read). Whether it was made is unknown until a read of its task
// shows that it was: the failed task's rerun id for a rerun; the segment's
// regeneration count or the task's regeneration total above their values at
// sending, or the segment no longer "succeeded", for a regeneration; the task
// compositing or composited for a composite. Nothing ever settles it as not
// made: past the settle window the board says so plainly, and sending again
// is the user's confirmed act.
struct UnsettledSend
{
    enum class Kind { Rerun, Regenerate, Composite };
    enum class State {
        Checking, // within the settle window: the action waits and cannot be pressed
        Unknown,  // the window passed without evidence: sending again asks first
        Made,     // a rerun the server took without naming its new task
    };

    Kind kind = Kind::Rerun;
    QString taskId;
    qint64 segIndex = 0; // a regeneration's segment
    State state = State::Checking;

    // The same request (kind, task and segment), whatever its state.
    bool sameRequest(const UnsettledSend &other) const
    {
        return kind == other.kind && taskId == other.taskId && (kind != Kind::Regenerate || segIndex == other.segIndex);
    }
    bool operator==(const UnsettledSend &) const = default;
};

// What a read of the send's task shows: true only on positive evidence that
// it was made. regenCount and regenCost are the segment's count and the
// task's regeneration total when a regeneration was sent (none: unknown).
bool showsMade(const UnsettledSend &send, const TaskStatus &read, std::optional<qint64> regenCount,
               std::optional<qint64> regenCost);

// The board's line about it; ordinal is a regenerated segment's number.
QString unsettledSendText(const UnsettledSend &send, qint64 ordinal);

// How a sending-again confirm names its task: the list row's title and
// account, or the task id.
QString unsettledTaskNaming(const std::optional<TaskListItem> &row, const QString &taskId);

// The confirmation of sending it again: names the task, says it may be
// charged twice and where to look first; starts on its safe choice.
BoardConfirm sendAgainConfirm(const UnsettledSend &send, const QString &naming, qint64 ordinal);
