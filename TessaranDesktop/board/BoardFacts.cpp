/*
 * Derives board figures and yes/no answers from task rows and segment lists fetched elsewhere. The
 * free functions do the work and keep no state; BoardFacts forwards to them with the current
 * selection filled in. A loaded detail replaces the row whose id equals selectedTaskId for
 * readiness and segment counts, while other rows are judged by their own fields. BoardFacts holds
 * references, so the list, the id and the detail must outlive it, and the detail must belong to
 * the selected task, since its own id is not compared.
 */
#include "board/BoardFacts.h"

#include "client/APIError.h"

#include <algorithm>
#include <limits>

namespace {

const QString kSucceeded = QStringLiteral("succeeded");
const QString kAwaitingComposite = QStringLiteral("awaiting_composite");

// On overflow the builtin still writes the wrapped result into sum, so a caller must drop sum once
// this returns false.
bool checkedAdd(qint64 &sum, qint64 value)
{
    return !__builtin_add_overflow(sum, value, &sum);
}

} // namespace

bool statusIn(const QString &status, std::initializer_list<const char *> values)
{
    return std::any_of(values.begin(), values.end(),
                       [&](const char *value) { return status == QLatin1String(value); });
}

bool rowCompositeComplete(const TaskListItem &row)
{
    // The totalCount test keeps out a row with no segments, where 0 of 0 would otherwise pass as
    // done.
    return row.status == kAwaitingComposite && row.totalCount >= 1 && row.doneCount >= row.totalCount;
}

QList<SegStatus> activeSegments(const QList<SegStatus> &segments)
{
    QList<SegStatus> active;
    for (const SegStatus &segment : segments) {
        if (!segment.discarded)
            active.append(segment);
    }
    return active;
}

qint64 succeededCount(const QList<SegStatus> &segments)
{
    qint64 count = 0;
    for (const SegStatus &segment : segments) {
        if (!segment.discarded && segment.status == kSucceeded)
            ++count;
    }
    return count;
}

bool allSegmentsSucceeded(const QList<SegStatus> &segments)
{
    const QList<SegStatus> active = activeSegments(segments);
    // Discarded segments neither help nor block: three succeeded and one discarded gives 3 == 3. A
    // list with no active segment is not a success.
    return !active.isEmpty() && succeededCount(active) == active.size();
}

CompositeSummary batchCompositeSummary(const QList<TaskListItem> &rows, const std::optional<QString> &selected,
                                       std::optional<bool> liveReady)
{
    CompositeTally tally(selected, liveReady);
    for (const TaskListItem &row : rows)
        tally.add(row);
    return tally.summary();
}

CompositeTally::CompositeTally(const std::optional<QString> &selected, std::optional<bool> liveReady)
    : m_selected(selected)
    , m_liveReady(liveReady)
{
}

void CompositeTally::add(const TaskListItem &row)
{
    // A ready live status wins over whatever the row says, so a row still marked "generating"
    // counts as ready. When the live status is not ready, an awaiting row counts as waiting even
    // at 8 of 8; a row with another status goes on to the tests below.
    if (m_selected && m_liveReady && row.taskId == *m_selected) {
        if (*m_liveReady) {
            ++m_ready;
            return;
        }
        if (row.status == kAwaitingComposite) {
            ++m_waiting;
            return;
        }
    }
    if (statusIn(row.status, {"failed", "cancelled"}))
        ++m_failed;
    else if (statusIn(row.status, {"settled", "succeeded"}))
        ++m_composed;
    else if (statusIn(row.status, {"composing", "settle_pending"}))
        ++m_composing;
    else if (rowCompositeComplete(row))
        ++m_ready;
    else
        ++m_waiting;
}

CompositeSummary CompositeTally::summary() const
{
    // The order is the rule: one waiting task hides the others, so 1 waiting and 3 ready gives
    // waiting(1). Failures are reported just beside ready tasks; a list of nothing but failed rows
    // ends as nothing().
    if (m_waiting >= 1)
        return CompositeSummary::waiting(m_waiting);
    if (m_ready >= 1)
        return CompositeSummary::ready(m_ready, m_failed);
    if (m_composing >= 1)
        return CompositeSummary::composing();
    if (m_composed >= 1)
        return CompositeSummary::allComposed();
    return CompositeSummary::nothing();
}

std::optional<qint64> compositeAllEstimate(const QList<TaskListItem> &rows)
{
    qint64 sum = 0;
    for (const TaskListItem &row : rows) {
        if (!rowCompositeComplete(row))
            continue;
        qint64 part = 0;
        // A positive pre-charge is taken as it stands; otherwise the seconds are priced, so 42
        // seconds adds 420 tokens. A row with neither adds 0.
        if (row.costPreCharged > 0)
            part = row.costPreCharged;
        else if (row.estimatedSeconds >= 1 && __builtin_mul_overflow(row.estimatedSeconds, kTokensPerSecond, &part))
            return std::nullopt;
        if (!checkedAdd(sum, part))
            return std::nullopt;
    }
    return sum;
}

qint64 inProgressSegmentCount(qint64 done, qint64 total, const std::optional<QList<SegStatus>> &segments)
{
    if (!segments) {
        qint64 left = 0;
        // The subtraction overflows when the counts lie too far apart, and comparing them then
        // tells the sign. Normally 10 total and 3 done gives 7, 20 and 3 gives 17 and is cut to 8,
        // and more done than total gives 0.
        if (__builtin_sub_overflow(total, done, &left))
            left = done > total ? 0 : kRowSegmentCap;
        return std::min(std::max<qint64>(left, 0), kRowSegmentCap);
    }
    qint64 count = 0;
    for (const SegStatus &segment : *segments) {
        if (!segment.discarded && statusIn(segment.status, {"generating", "retrying"}))
            ++count;
    }
    return count;
}

// Position in ascending index order, counted from 1: among indices 0, 2 and 5, segment 5 is third.
// Segments sharing an index share the first position. An index not in the list falls back to
// itself plus one, except at the largest value, where adding would overflow.
qint64 segmentOrdinal(const SegStatus &segment, const QList<SegStatus> &segments)
{
    QList<qint64> indices;
    for (const SegStatus &each : segments)
        indices.append(each.segIndex);
    std::stable_sort(indices.begin(), indices.end());
    const auto found = std::find(indices.cbegin(), indices.cend(), segment.segIndex);
    if (found != indices.cend())
        return (found - indices.cbegin()) + 1;
    return segment.segIndex == std::numeric_limits<qint64>::max() ? segment.segIndex : segment.segIndex + 1;
}

bool canRegenerate(const SegStatus &segment, const QString &taskStatus)
{
    if (statusIn(taskStatus, {"settled", "composing", "analyzing", "failed", "cancelled"}))
        return false;
    if (segment.discarded)
        return false;
    return segment.status == kSucceeded && segment.regenCount < kMaxRegenerations;
}

std::optional<LedgerFigures> ledgerOf(const TaskStatus &status)
{
    qint64 regenCount = 0;
    for (const SegStatus &segment : status.segments) {
        if (!checkedAdd(regenCount, segment.regenCount))
            return std::nullopt;
    }
    return LedgerFigures{status.costPreCharged, regenCount, status.costRegenerateTotal, status.costSettled};
}

RerunState rerunState(const TaskStatus &status)
{
    // A recorded rerun is reported first, whatever the task's status or script. After that, a
    // failed task needs a script that is more than whitespace.
    if (status.rerunTaskId != 0)
        return {RerunState::Kind::RerunOf, QString::number(status.rerunTaskId)};
    if (status.status != QLatin1String("failed") || status.scriptText.trimmed().isEmpty())
        return {RerunState::Kind::Unavailable, {}};
    return {RerunState::Kind::Available, {}};
}

RelaunchHint relaunchHint(const TaskStatus &status)
{
    // The same gate as in rerunState, but a recorded rerun is not looked at here.
    if (status.status != QLatin1String("failed") || status.scriptText.trimmed().isEmpty())
        return {RelaunchHint::Kind::None, 0};
    if (status.oralTextId != 0)
        return {RelaunchHint::Kind::OralText, status.oralTextId};
    return {RelaunchHint::Kind::ScriptOnly, 0};
}

bool isRerunUnavailable(const std::exception_ptr &error)
{
    // rethrow_exception requires a non-null pointer, so an empty one has to leave here. Rethrowing
    // recovers the stored exception's type; one that is not an APIError gives false.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return (apiError.isHttp() && (apiError.status() == 404 || apiError.status() == 405))
            || (apiError.isBusiness() && apiError.code() == 5000) || apiError.isDecode();
    } catch (...) {
        return false;
    }
}

QList<SegStatus> BoardFacts::activeSegments() const
{
    // The :: is needed: inside the class the plain name would find the member itself, which takes
    // no arguments.
    return detail ? ::activeSegments(detail->segments) : QList<SegStatus>();
}

qint64 BoardFacts::succeededCount() const
{
    return detail ? ::succeededCount(detail->segments) : 0;
}

std::optional<TaskListItem> BoardFacts::selectedTask() const
{
    if (!selectedTaskId)
        return std::nullopt;
    for (const TaskListItem &row : tasks) {
        if (row.taskId == *selectedTaskId)
            return row;
    }
    return std::nullopt;
}

std::optional<SegStatus> BoardFacts::segmentAt(qint64 segIndex) const
{
    if (!detail)
        return std::nullopt;
    for (const SegStatus &segment : detail->segments) {
        if (segment.segIndex == segIndex)
            return segment;
    }
    return std::nullopt;
}

bool BoardFacts::canCancel() const
{
    return detail && detail->cancellable;
}

bool BoardFacts::isSettlePending() const
{
    return detail && detail->status == QLatin1String("settle_pending");
}

bool BoardFacts::selectedCompositeReady() const
{
    return detail && detail->status == kAwaitingComposite && allSegmentsSucceeded(detail->segments);
}

bool BoardFacts::isCompositeReady(const TaskListItem &row) const
{
    if (detail && selectedTaskId && row.taskId == *selectedTaskId)
        return selectedCompositeReady();
    return rowCompositeComplete(row);
}

QStringList BoardFacts::compositeReadyTaskIds() const
{
    QStringList ids;
    for (const TaskListItem &row : tasks) {
        if (isCompositeReady(row))
            ids.append(row.taskId);
    }
    return ids;
}

qint64 BoardFacts::composingCount() const
{
    return std::count_if(tasks.cbegin(), tasks.cend(),
                         [](const TaskListItem &row) { return row.status == QLatin1String("composing"); });
}

CompositeSummary BoardFacts::compositeSummary() const
{
    // Empty and false differ here: empty leaves the selected row to its list fields, while false
    // holds it back as waiting when it awaits compositing.
    std::optional<bool> live;
    if (detail)
        live = selectedCompositeReady();
    return batchCompositeSummary(tasks, selectedTaskId, live);
}

qint64 BoardFacts::runningSegmentCount(const TaskListItem &row) const
{
    if (detail && selectedTaskId && row.taskId == *selectedTaskId)
        return inProgressSegmentCount(row.doneCount, row.totalCount, detail->segments);
    return inProgressSegmentCount(row.doneCount, row.totalCount, std::nullopt);
}

std::optional<LedgerFigures> BoardFacts::ledger() const
{
    return detail ? ledgerOf(*detail) : std::nullopt;
}
