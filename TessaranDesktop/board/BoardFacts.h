#pragma once

#include "videoservice/TaskRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// Read-only facts of the task board: which segments count, how a batch stands
// for compositing, what it costs, and what a failed task can do next. For the
// selected task the live status is trusted over its list row. Pure functions.

inline constexpr qint64 kMaxRegenerations = 5;     // per segment
inline constexpr qint64 kTokensPerSecond = 10;     // composite and regenerate price
inline constexpr qint64 kRowSegmentCap = 8;        // in-progress count from a list row

// The state of a task list for compositing the whole batch.
struct CompositeSummary
{
    enum class Kind { Waiting, Ready, Composing, AllComposed, Nothing };
    Kind kind = Kind::Nothing;
    qint64 count = 0;   // waiting: tasks waiting; ready: tasks ready
    qint64 failed = 0;  // ready: tasks failed or cancelled

    static CompositeSummary waiting(qint64 n) { return {Kind::Waiting, n, 0}; }
    static CompositeSummary ready(qint64 n, qint64 failed) { return {Kind::Ready, n, failed}; }
    static CompositeSummary composing() { return {Kind::Composing, 0, 0}; }
    static CompositeSummary allComposed() { return {Kind::AllComposed, 0, 0}; }
    static CompositeSummary nothing() { return {}; }
    bool operator==(const CompositeSummary &) const = default;
};

// Whether a failed task can be rerun on the server.
struct RerunState
{
    enum class Kind { RerunOf, Available, Unavailable };
    Kind kind = Kind::Unavailable;
    QString taskId;   // RerunOf: the decimal id of the rerun

    bool operator==(const RerunState &) const = default;
};

// What a new launch can start from when the server offers no rerun.
struct RelaunchHint
{
    enum class Kind { OralText, ScriptOnly, None };
    Kind kind = Kind::None;
    quint64 oralTextId = 0;   // OralText: the saved copy

    bool operator==(const RelaunchHint &) const = default;
};

// The money of one task.
struct LedgerFigures
{
    qint64 preCharged = 0;
    qint64 regenCount = 0;
    qint64 regenCost = 0;
    qint64 settled = 0;

    bool operator==(const LedgerFigures &) const = default;
};

// Whether the status is one of the given list.
bool statusIn(const QString &status, std::initializer_list<const char *> values);

// A row complete for compositing by its list fields alone.
bool rowCompositeComplete(const TaskListItem &row);

bool allSegmentsSucceeded(const QList<SegStatus> &segments);
QList<SegStatus> activeSegments(const QList<SegStatus> &segments);
qint64 succeededCount(const QList<SegStatus> &segments);

CompositeSummary batchCompositeSummary(const QList<TaskListItem> &rows, const std::optional<QString> &selected,
                                       std::optional<bool> liveReady);

// batchCompositeSummary's count, row by row (one pass that counts more).
class CompositeTally
{
public:
    CompositeTally(const std::optional<QString> &selected, std::optional<bool> liveReady);
    void add(const TaskListItem &row);
    CompositeSummary summary() const;

private:
    std::optional<QString> m_selected;
    std::optional<bool> m_liveReady;
    qint64 m_waiting = 0;
    qint64 m_ready = 0;
    qint64 m_failed = 0;
    qint64 m_composing = 0;
    qint64 m_composed = 0;
};

// The expected charge of compositing the ready rows, in whole tokens; none
// when the sum does not fit in 64 bits.
std::optional<qint64> compositeAllEstimate(const QList<TaskListItem> &rows);

qint64 inProgressSegmentCount(qint64 done, qint64 total, const std::optional<QList<SegStatus>> &segments);
qint64 segmentOrdinal(const SegStatus &segment, const QList<SegStatus> &segments);
bool canRegenerate(const SegStatus &segment, const QString &taskStatus);

// The ledger of a status; none when the regeneration count overflows.
std::optional<LedgerFigures> ledgerOf(const TaskStatus &status);

RerunState rerunState(const TaskStatus &status);
RelaunchHint relaunchHint(const TaskStatus &status);

// True for an http 404 or 405, a business code 5000 and a decode failure.
bool isRerunUnavailable(const std::exception_ptr &error);

// The facts that depend on the board's selection: the list, the selected
// task's id and its live status.
struct BoardFacts
{
    const QList<TaskListItem> &tasks;
    const std::optional<QString> &selectedTaskId;
    const std::optional<TaskStatus> &detail;

    QList<SegStatus> activeSegments() const;
    qint64 succeededCount() const;
    std::optional<TaskListItem> selectedTask() const;
    std::optional<SegStatus> segmentAt(qint64 segIndex) const;
    bool canCancel() const;
    bool isSettlePending() const;
    bool selectedCompositeReady() const;
    bool isCompositeReady(const TaskListItem &row) const;
    QStringList compositeReadyTaskIds() const;
    qint64 composingCount() const;
    CompositeSummary compositeSummary() const;
    qint64 runningSegmentCount(const TaskListItem &row) const;
    std::optional<LedgerFigures> ledger() const;
};
