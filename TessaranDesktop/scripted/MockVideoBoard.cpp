/*
 * Plays a task board forward from recorded due times instead of timers: an operation stores when
 * its result is due, and advanceBoardTasks() later turns it into a finished segment or composite.
 * Text ids become list positions through requireTask() and locateSegment(), or end in a refusal.
 * Segment changes lead to refreshTaskPhase(), which moves a task between generating and
 * awaiting_composite; compositeBody() takes it on to composing, and the clock then settles it or
 * hands it back. Answers are copies built on reading. Tasks and batches are linked by batchId
 * alone, so batch names and counts are worked out at that moment.
 */
#include "scripted/MockVideoBoard.h"

#include "client/APIError.h"
#include "client/Graphemes.h"
#include "scripted/MockVideoSamples.h"

#include <QSet>

#include <algorithm>

namespace {

// The rate behind settlement, regeneration cost and the pre-charge of a rerun: 15 seconds cost
// 150.
constexpr qint64 kCreditsPerSecond = 10;
// Works in both directions: regenerateBody() refuses once a segment has used this many attempts,
// and discardBody() refuses to drop a segment before it has.
constexpr qint64 kRegenLimit = 5;

bool isOneOf(const QString &status, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (status == QLatin1String(word))
            return true;
    }
    return false;
}

// These are the two phases in which segments may still be regenerated, discarded or sent to
// compositing. The other statuses are left alone by refreshTaskPhase().
bool isWorking(const QString &status)
{
    return isOneOf(status, {"generating", "awaiting_composite"});
}

// Page index raised to 1, page size kept within 1..50; empty past the end.
template<class T>
QList<T> pageOf(const QList<T> &all, qint64 index, qint64 size)
{
    const qint64 page = index >= 1 ? index : 1;
    const qint64 pageSize = size >= 1 ? std::min<qint64>(size, 50) : 1;
    // A page number so large that the offset would overflow lies past the end.
    if (page - 1 > (std::numeric_limits<qint64>::max() / pageSize))
        return {};
    // Page 3 of size 20 starts at offset 40; with 45 items the final line then returns the last 5.
    // The division above has already ruled out an overflow of this product.
    const qint64 offset = (page - 1) * pageSize;
    if (offset >= all.size())
        return {};
    return all.mid(offset, std::min<qint64>(pageSize, all.size() - offset));
}

using MockVideoSamples::sampleMediaURL;

} // namespace

// The service is kept by reference and asked for the time and the options later on, so it must
// outlive the board.
MockVideoBoard::MockVideoBoard(const MockVideoService &service, const QDateTime &created)
    : m_service(service)
    , m_boardTasks(MockVideoSamples::makeSampleBoardTasks(created))
    , m_mockBatches(MockVideoSamples::makeSampleBatches(created))
{
}

MockVideoBoard::~MockVideoBoard() = default;

// Due times are set and tested against this same clock, so moving the service's clock is what
// makes pending work finish.
QDateTime MockVideoBoard::now() const
{
    return m_service.now();
}

// Settles what has fallen due, segments before composites. A due time equal to now counts as
// reached. Calling it again at the same instant changes nothing, because a due time is reset as
// soon as it is applied.
void MockVideoBoard::advanceBoardTasks()
{
    const QDateTime at = now();
    for (qsizetype t = 0; t < m_boardTasks.size(); ++t) {
        MockTaskState &task = m_boardTasks[t];
        bool finishedSegment = false;
        for (MockSegState &seg : task.segs) {
            if (seg.regenDueAt && *seg.regenDueAt <= at) {
                seg.status = QStringLiteral("succeeded");
                seg.outputURL = sampleMediaURL(QStringLiteral("/seg/") + task.taskId + u'-'
                                               + QString::number(seg.segIndex) + QStringLiteral(".mp4"));
                seg.regenDueAt.reset();
                finishedSegment = true;
            }
        }
        // The phase is worked out once, after the task's due segments have all been updated, so
        // two segments finishing together cause one change of status.
        if (finishedSegment)
            refreshTaskPhase(t);
        if (task.compositeDueAt && *task.compositeDueAt <= at) {
            task.compositeDueAt.reset();
            if (task.compositeWillFail) {
                // The failure is used up here and the task goes back to awaiting_composite, from
                // which compositeBody() accepts it again; that call reads the option afresh.
                task.compositeWillFail = false;
                task.status = QStringLiteral("awaiting_composite");
                task.errorMsg = QStringLiteral("合成异常 · 请稍后重试");
            } else {
                // Discarded segments are not billed: kept segments of 8 and 7 seconds beside a
                // discarded one of 5 give 15 actual seconds and a settled cost of 150.
                qint64 seconds = 0;
                for (const MockSegState &seg : std::as_const(task.segs)) {
                    if (!seg.discarded)
                        seconds += seg.durationSec;
                }
                task.status = QStringLiteral("settled");
                task.actualSeconds = seconds;
                task.costSettled = seconds * kCreditsPerSecond;
                task.compositeURL = sampleMediaURL(QStringLiteral("/composite/") + task.taskId + QStringLiteral(".mp4"));
            }
        }
    }
}

// Derives the status from the segments and can move it either way: back to generating when a kept
// segment is not ready, on to awaiting_composite when the kept ones are.
void MockVideoBoard::refreshTaskPhase(qsizetype taskIndex)
{
    MockTaskState &task = m_boardTasks[taskIndex];
    // Without this check a change to a segment could pull a composing, settled or cancelled task
    // back into work.
    if (!isWorking(task.status))
        return;
    task.status = allSegmentsReady(task.segs) ? QStringLiteral("awaiting_composite") : QStringLiteral("generating");
}

// Ready means that at least one segment is kept and that the kept ones have both succeeded and an
// output address. An empty or wholly discarded list is therefore not ready, as there would be
// nothing to join.
bool MockVideoBoard::allSegmentsReady(const QList<MockSegState> &segments)
{
    bool any = false;
    for (const MockSegState &seg : segments) {
        if (seg.discarded)
            continue;
        any = true;
        if (seg.status != QLatin1String("succeeded") || seg.outputURL.isEmpty())
            return false;
    }
    return any;
}

// Cancelling is possible just while no segment has left pending. A task without segments passes
// too, since all_of is true for an empty range; that covers a task with no segments yet.
bool MockVideoBoard::isCancellable(const MockTaskState &task)
{
    if (!isOneOf(task.status, {"analyzing", "generating"}))
        return false;
    return std::all_of(task.segs.cbegin(), task.segs.cend(),
                       [](const MockSegState &seg) { return seg.status == QLatin1String("pending"); });
}

// Returns a position rather than a reference, so that const and changing callers can share it. The
// position holds as long as nothing is inserted before it or removed; rerunBody() relies on this
// when it appends.
qsizetype MockVideoBoard::requireTask(const QString &taskId) const
{
    for (qsizetype i = 0; i < m_boardTasks.size(); ++i) {
        if (m_boardTasks.at(i).taskId == taskId)
            return i;
    }
    MockVideoService::refuse(4003, QStringLiteral("任务不存在或无权访问"));
}

// Gives the position of the task and of the segment within it. segIndex is compared with the
// stored value and is not itself a list position. An unknown task is refused with 4003, an unknown
// segment with 4004.
std::pair<qsizetype, qsizetype> MockVideoBoard::locateSegment(const QString &taskId, qint64 segIndex) const
{
    const qsizetype t = requireTask(taskId);
    const QList<MockSegState> &segs = m_boardTasks.at(t).segs;
    for (qsizetype s = 0; s < segs.size(); ++s) {
        if (segs.at(s).segIndex == segIndex)
            return {t, s};
    }
    MockVideoService::refuse(4004, QStringLiteral("段不存在"));
}

TaskListItem MockVideoBoard::makeTaskListItem(const MockTaskState &task) const
{
    TaskListItem item;
    item.id = task.id;
    item.taskId = task.taskId;
    item.title = task.title;
    item.status = task.status;
    item.estimatedSeconds = task.estimatedSeconds;
    item.compositeURL = task.compositeURL;
    item.thumbnailURL = task.thumbnailURL;
    item.costPreCharged = task.costPreCharged;
    item.errorMsg = task.errorMsg;
    item.refundedTokens = task.refundedTokens;
    item.tpaId = task.tpaId;
    item.nickname = task.nickname;
    item.batchId = task.batchId;
    item.avatar = task.avatar;

    // Discarded segments count neither as total nor as done, so a task can reach done equal to
    // total after a segment has been dropped.
    qint64 total = 0;
    qint64 done = 0;
    qint64 discarded = 0;
    for (const MockSegState &seg : task.segs) {
        if (seg.discarded) {
            ++discarded;
            continue;
        }
        ++total;
        if (seg.status == QLatin1String("succeeded"))
            ++done;
    }
    item.totalCount = total;
    item.doneCount = done;
    item.createdAt = mockTimestampFormatter().format(task.createdAt);
    // The total in this formula is the raw list size, so discarded segments are taken off again: 5
    // segments with 2 done and 1 discarded leave 2, which gives 4 minutes.
    if (task.status == QLatin1String("generating") && !task.segs.isEmpty())
        item.etaMin = std::max<qint64>(0, 2 * (task.segs.size() - done - discarded));
    // The name is looked up on each read instead of being stored in the task, so a renamed batch
    // shows at once. A task whose batch is not found keeps the item's default name.
    for (const BatchItem &batch : m_mockBatches) {
        if (batch.id == task.batchId) {
            item.batchName = batch.name;
            break;
        }
    }
    return item;
}

TaskStatus MockVideoBoard::makeTaskStatus(const MockTaskState &task) const
{
    TaskStatus status;
    status.taskId = task.taskId;
    status.status = task.status;
    status.scriptText = task.scriptText;
    status.estimatedSeconds = task.estimatedSeconds;
    status.costPreCharged = task.costPreCharged;
    status.compositeURL = task.compositeURL;
    status.errorMsg = task.errorMsg;
    status.refundedTokens = task.refundedTokens;
    status.queuePos = task.queuePos;
    status.queueETASeconds = task.queueETASeconds;
    status.actualSeconds = task.actualSeconds;
    status.costSettled = task.costSettled;
    status.costRegenerateTotal = task.costRegenerateTotal;
    status.settlePendingUntil = task.settlePendingUntil;
    status.oralTextId = task.oralTextId;
    status.rerunTaskId = task.rerunTaskId;
    // Unlike the list item, this total includes discarded segments; the flag travels with the
    // segment so that a reader can tell them apart.
    status.totalSegments = task.segs.size();
    qint64 succeeded = 0;
    for (const MockSegState &seg : task.segs) {
        SegStatus s;
        s.segIndex = seg.segIndex;
        s.status = seg.status;
        s.durationSec = seg.durationSec;
        s.outputURL = seg.outputURL;
        s.thumbnailURL = seg.thumbnailURL;
        s.prompt = seg.prompt;
        s.errorMsg = seg.errorMsg;
        s.regenCount = seg.regenCount;
        s.retryCount = seg.retryCount;
        s.discarded = seg.discarded;
        status.segments.append(s);
        if (seg.status == QLatin1String("succeeded"))
            ++succeeded;
    }
    status.pickedFaceURL = sampleMediaURL(QStringLiteral("/face/11.jpg"));
    status.pickedVoiceURL = sampleMediaURL(QStringLiteral("/voice/11.mp3"));
    // Here succeeded includes discarded segments that had succeeded, so nothing more is
    // subtracted: 5 segments with 3 succeeded give 6 minutes. The factor differs from the one in
    // the list item, so the two estimates need not agree.
    if (task.status == QLatin1String("generating") && !task.segs.isEmpty())
        status.etaMin = std::max<qint64>(0, 3 * (task.segs.size() - succeeded));
    status.cancellable = isCancellable(task);
    status.createdAt = mockTimestampFormatter().format(task.createdAt);
    return status;
}

QList<TaskListItem> MockVideoBoard::taskPage(qint64 index, qint64 size, quint64 batchId)
{
    advanceBoardTasks();
    // Pointers avoid copying tasks and their segments just to sort them. They stay valid because
    // the board has already been advanced and the list is not changed again before the function
    // returns.
    QList<const MockTaskState *> chosen;
    for (const MockTaskState &task : std::as_const(m_boardTasks)) {
        // Batch id 0 means no filter.
        if (batchId == 0 || task.batchId == batchId)
            chosen.append(&task);
    }
    // Newest first; tasks created at the same instant keep their board order, so page borders do
    // not shift between calls.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const MockTaskState *a, const MockTaskState *b) { return a->createdAt > b->createdAt; });
    QList<TaskListItem> items;
    for (const MockTaskState *task : pageOf(chosen, index, size))
        items.append(makeTaskListItem(*task));
    return items;
}

TaskStatus MockVideoBoard::taskStatusBody(const QString &taskId)
{
    advanceBoardTasks();
    return makeTaskStatus(m_boardTasks.at(requireTask(taskId)));
}

void MockVideoBoard::regenerateBody(const QString &taskId, qint64 segIndex)
{
    advanceBoardTasks();
    const auto [t, s] = locateSegment(taskId, segIndex);
    MockTaskState &task = m_boardTasks[t];
    if (!isWorking(task.status))
        MockVideoService::refuse(4003, QStringLiteral("任务状态 ") + task.status + QStringLiteral(" 不可重抽"));
    MockSegState &seg = task.segs[s];
    // Checked before the counter goes up, so the fifth attempt is accepted and the sixth refused.
    if (seg.regenCount >= kRegenLimit)
        MockVideoService::refuse(4005, QStringLiteral("重抽次数已达上限"));
    // The old output and error go at once, so the segment cannot count as ready while it waits.
    // Its result appears in the first call to advance the board after the due time.
    seg.status = QStringLiteral("generating");
    seg.outputURL.clear();
    seg.errorMsg.clear();
    seg.regenCount += 1;
    seg.regenDueAt = now().addMSecs(m_regenerateDelayMs);
    // The cost is added when the attempt starts: an 8 second segment adds 80. It is kept apart
    // from the pre-charge and the settled cost.
    task.costRegenerateTotal += seg.durationSec * kCreditsPerSecond;
    // One segment in progress is enough to make the task not ready to composite, so the status
    // steps back here without a full refresh.
    if (task.status == QLatin1String("awaiting_composite"))
        task.status = QStringLiteral("generating");
}

// Sets or lifts the discard mark. Both directions need a working task and a succeeded segment; the
// used-up attempts are demanded just for discarding, so restoring is not held back by the counter.
void MockVideoBoard::discardBody(const QString &taskId, qint64 segIndex, bool discarded)
{
    advanceBoardTasks();
    const qsizetype t = requireTask(taskId);
    MockTaskState &task = m_boardTasks[t];
    if (!isWorking(task.status))
        MockVideoService::refuse(4003, QStringLiteral("任务状态 ") + task.status + QStringLiteral(" 不可舍弃段(需生成中或待合成)"));
    const auto seg = std::find_if(task.segs.begin(), task.segs.end(),
                                  [segIndex](const MockSegState &s) { return s.segIndex == segIndex; });
    if (seg == task.segs.end())
        MockVideoService::refuse(4004, QStringLiteral("段不存在"));
    if (seg->status != QLatin1String("succeeded"))
        MockVideoService::refuse(1000, QStringLiteral("只有已生成成功的段才能舍弃"));
    if (discarded && seg->regenCount < kRegenLimit) {
        MockVideoService::refuse(1000, QStringLiteral("这段还能重抽(已用 ") + QString::number(seg->regenCount) + u'/'
                                           + QString::number(kRegenLimit) + QStringLiteral(" 次),抽满才可舍弃"));
    }
    seg->discarded = discarded;
    // Dropping or restoring a segment changes the set that readiness is judged on, so the phase
    // has to be worked out again.
    refreshTaskPhase(t);
}

void MockVideoBoard::compositeBody(const QString &taskId)
{
    advanceBoardTasks();
    MockTaskState &task = m_boardTasks[requireTask(taskId)];
    if (!isWorking(task.status))
        MockVideoService::refuse(4003, QStringLiteral("任务状态不可合成"));
    if (!allSegmentsReady(task.segs))
        MockVideoService::refuse(4004, QStringLiteral("仍有段未完成,请先完成全部段或重抽"));
    // Composing is outside the working statuses, so regeneration, discarding and a second
    // composite are refused until the due time has been applied.
    task.status = QStringLiteral("composing");
    task.compositeDueAt = now().addMSecs(m_compositeDelayMs);
    // The outcome is fixed at the start; changing the option while the composite is pending does
    // not alter it.
    task.compositeWillFail = m_service.options().compositeFail;
}

// Ends a task that has not started and returns the refund, which is the whole pre-charge. The
// queue fields are zeroed so that the status no longer shows a waiting place.
qint64 MockVideoBoard::cancelBody(const QString &taskId)
{
    advanceBoardTasks();
    MockTaskState &task = m_boardTasks[requireTask(taskId)];
    if (!isCancellable(task))
        MockVideoService::refuse(1000, QStringLiteral("已开始生成,无法取消"));
    task.status = QStringLiteral("cancelled");
    task.errorMsg = QStringLiteral("用户取消(未开始生成,已全额退回)");
    task.refundedTokens = task.costPreCharged;
    task.queuePos = 0;
    task.queueETASeconds = 0;
    return task.refundedTokens;
}

RerunResult MockVideoBoard::rerunBody(const QString &taskId)
{
    advanceBoardTasks();
    // Tested before the id is looked up, so with this option even an unknown task gets the HTTP
    // 404 error rather than a business refusal.
    if (m_service.options().rerunUnavailable)
        throw APIError::http(404);
    const qsizetype t = requireTask(taskId);
    // A copy, not a reference: appending the new task below may move the list's storage, and the
    // old values are still needed after that.
    const MockTaskState old = m_boardTasks.at(t);
    if (!isOneOf(old.status, {"failed", "cancelled"}))
        MockVideoService::refuse(4003, QStringLiteral("任务状态 ") + old.status + QStringLiteral(" 不可重跑"));
    // The link to the new task doubles as the mark that a rerun has been made, which limits a task
    // to one. The new task starts without a link and can be rerun itself if it is later cancelled.
    if (old.rerunTaskId != 0)
        MockVideoService::refuse(1000, QStringLiteral("该任务已重新发起过"));

    // The counter is read before it is raised, so the first rerun gets 8901, both as its number
    // and as its text id.
    const quint64 n = m_nextRerunTaskId++;
    MockTaskState task;
    task.id = n;
    task.taskId = QString::number(n);
    task.title = old.title;
    task.scriptText = old.scriptText;
    task.estimatedSeconds = old.estimatedSeconds;
    task.tpaId = old.tpaId;
    task.nickname = old.nickname;
    task.batchId = old.batchId;
    task.oralTextId = old.oralTextId;
    task.status = QStringLiteral("generating");
    task.costPreCharged = old.estimatedSeconds * kCreditsPerSecond;
    task.createdAt = now();
    // Just the plan of a segment is carried over: index, duration and prompt. Outputs, errors,
    // counters and discard marks start afresh, and with the segments pending the new task can
    // still be cancelled.
    for (const MockSegState &oldSeg : old.segs) {
        MockSegState seg;
        seg.segIndex = oldSeg.segIndex;
        seg.durationSec = oldSeg.durationSec;
        seg.prompt = oldSeg.prompt;
        seg.status = QStringLiteral("pending");
        task.segs.append(seg);
    }
    m_boardTasks.append(task);
    // Indexed anew after the append; the new task went to the end, so t still names the old one.
    m_boardTasks[t].rerunTaskId = n;

    RerunResult result;
    result.create.insufficient = false;
    result.create.taskId = task.taskId;
    result.create.estimatedSeconds = old.estimatedSeconds;
    result.create.costPreCharged = task.costPreCharged;
    result.create.shortageTokens = 0;
    // With no segments to copy, the script has to be split again, and the caller is told so.
    result.resplit = old.segs.isEmpty();
    return result;
}

// Batches ----------------------------------------------------------------

QString MockVideoBoard::makeBatchName(const QDateTime &time, const QString &label, qint64 count)
{
    // The day is taken in local time, so the name matches the user's calendar. On the fifth day of
    // the third month, an empty label and a count of 3 give "3·5 视频批次 等3个号".
    const QDate day = time.toLocalTime().date();
    QString name = QString::number(day.month()) + QStringLiteral("·") + QString::number(day.day()) + u' '
                   + (label.isEmpty() ? QStringLiteral("视频批次") : label);
    if (count >= 2)
        name += QStringLiteral(" 等") + QString::number(count) + QStringLiteral("个号");
    return name;
}

BatchNaming MockVideoBoard::createBatchBody(const QString &kind, const QString &name, const QString &sourceLabel,
                                            qint64 plannedCount, const QList<quint64> &tpaIds)
{
    // Zero and repeated ids are dropped with the order kept: 7, 0, 7, 9 becomes 7, 9, and the
    // generated name then speaks of 2 accounts.
    QList<quint64> accounts;
    for (const quint64 tpaId : tpaIds) {
        if (tpaId != 0 && !accounts.contains(tpaId))
            accounts.append(tpaId);
    }
    QString label;
    // The label is the nickname on the first matching task of the first account that has one. If
    // none is found it stays empty and makeBatchName() uses its general wording.
    for (const quint64 tpaId : std::as_const(accounts)) {
        const auto task = std::find_if(m_boardTasks.cbegin(), m_boardTasks.cend(), [tpaId](const MockTaskState &t) {
            return t.tpaId == tpaId && !t.nickname.isEmpty();
        });
        if (task != m_boardTasks.cend()) {
            label = task->nickname;
            break;
        }
    }
    const QDateTime at = now();
    const QString trimmed = name.trimmed();
    BatchItem batch;
    // Raised before use, so the first new batch gets 9101.
    batch.id = ++m_nextBatchId;
    batch.kind = kind.isEmpty() ? QStringLiteral("video") : kind;
    batch.name = trimmed.isEmpty() ? makeBatchName(at, label, accounts.size()) : trimmed;
    batch.sourceLabel = sourceLabel;
    batch.plannedCount = plannedCount;
    batch.createdAt = mockTimestampFormatter().format(at);
    // New batches go to the front, and batchPage() keeps this order without sorting.
    m_mockBatches.prepend(batch);

    BatchNaming naming;
    naming.id = batch.id;
    naming.name = batch.name;
    return naming;
}

// Counts on a copy, so the stored batch keeps its own figures and the result follows the tasks as
// they stand.
BatchItem MockVideoBoard::batchWithCounts(const BatchItem &batch) const
{
    BatchItem counted = batch;
    counted.taskCount = 0;
    counted.doneCount = 0;
    counted.runningCount = 0;
    counted.failedCount = 0;
    for (const MockTaskState &task : m_boardTasks) {
        if (task.batchId != batch.id)
            continue;
        ++counted.taskCount;
        // A status outside these groups, such as cancelled, adds to taskCount alone, so the three
        // other counts may add up to less than it.
        if (isOneOf(task.status, {"succeeded", "settled"}))
            ++counted.doneCount;
        else if (isOneOf(task.status, {"analyzing", "generating", "awaiting_composite", "composing"}))
            ++counted.runningCount;
        else if (task.status == QLatin1String("failed"))
            ++counted.failedCount;
    }
    return counted;
}

QList<BatchItem> MockVideoBoard::batchPage(qint64 index, qint64 size)
{
    advanceBoardTasks();
    QList<BatchItem> counted;
    for (const BatchItem &batch : std::as_const(m_mockBatches))
        counted.append(batchWithCounts(batch));
    return pageOf(counted, index, size);
}

BatchNaming MockVideoBoard::renameBatchBody(quint64 id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        MockVideoService::refuse(1000, QStringLiteral("批次名不能为空"));
    // The limit applies to Unicode scalars of the trimmed name, not UTF-16 units, so a character
    // stored as a surrogate pair counts once. Both name checks come before the lookup, so a bad
    // name is reported even for an unknown batch.
    if (scalarCount(trimmed) > 32)
        MockVideoService::refuse(1000, QStringLiteral("批次名不能超过 32 个字"));
    const auto batch = std::find_if(m_mockBatches.begin(), m_mockBatches.end(),
                                    [id](const BatchItem &b) { return b.id == id; });
    if (batch == m_mockBatches.end())
        MockVideoService::refuse(1000, QStringLiteral("批次不存在或无权修改"));
    batch->name = trimmed;
    BatchNaming naming;
    naming.id = id;
    naming.name = trimmed;
    return naming;
}
