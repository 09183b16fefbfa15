#pragma once

#include "board/BoardConfirm.h"
#include "client/ChargeLedger.h"
#include "videoservice/TaskRecords.h"

#include <QString>
#include <QStringList>

#include <optional>

// A charged request of the board whose answer was lost, as the ledger of
// charged requests keeps it across periods and processes: kind "board.rerun"
// (key: the task id), "board.regenerate" (the task id, "/", the segment) or
// "board.composite" (the task id). Whether it was made is unknown until a
// read of its task shows its own evidence (showsMade); nothing settles it as
// not made: past the settle window the board says so plainly, and sending
// again is the user's confirmed act.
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
    // Unknown, and no longer read for: no text may say that checking goes on.
    bool stopped = false;

    // The same request (kind, task and segment), whatever its state.
    bool sameRequest(const UnsettledSend &other) const
    {
        return kind == other.kind && taskId == other.taskId && (kind != Kind::Regenerate || segIndex == other.segIndex);
    }
    bool operator==(const UnsettledSend &) const = default;

    static const QStringList &ledgerKinds();
    QString ledgerKind() const { return ledgerKinds().at(int(kind)); }
    QString ledgerKey() const
    {
        return kind == Kind::Regenerate ? taskId + QLatin1Char('/') + QString::number(segIndex) : taskId;
    }
    // Its key in the board's pacing of evidence reads: kind, space, key.
    QString id() const { return ledgerKind() + QLatin1Char(' ') + ledgerKey(); }
    // The request of a ledger entry; none for another kind.
    static std::optional<UnsettledSend> of(const LedgerEntry &entry);
};

// What a read of the send's task shows: true only on its own evidence. A
// rerun: the failed task names its rerun. A regeneration: its segment's count
// above the count when sent ("regen_count" of the entry), or the segment no
// longer "succeeded" (a status the read left out is no evidence), never the
// task's regeneration total. A composite: the task compositing or composited.
bool showsMade(const UnsettledSend &send, const QJsonObject &sent, const TaskStatus &read);

// The board's line about it; ordinal is a regenerated segment's number.
QString unsettledSendText(const UnsettledSend &send, qint64 ordinal);

// How a sending-again confirm names its task: the list row's title and
// account, or the task id.
QString unsettledTaskNaming(const std::optional<TaskListItem> &row, const QString &taskId);

// The texts of the confirmation of sending it again (title, body, okTitle):
// names the task, says it may be charged twice and where to look first.
BoardConfirm sendAgainConfirm(const UnsettledSend &send, const QString &naming, qint64 ordinal);
