#include "board/BoardActions.h"

#include "board/BoardTexts.h"
#include "board/VideoBoardStore.h"
#include "client/APIError.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videoservice/VideoService.h"

#include <algorithm>
#include <utility>

namespace {

// No clear answer came back: the server may or may not have done the work
// (a dropped connection or time-out, an HTTP failure, an answer that does
// not read). A business error is a clear refusal.
bool isLostAnswer(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError.isNetwork() || apiError.isHttp() || apiError.isDecode();
    } catch (...) {
        return false;
    }
}

// A rerun's answer is lost the same way, except for HTTP 404 and 405, the
// server's clear word that it offers no rerun of the task.
bool isLostRerunAnswer(const std::exception_ptr &error)
{
    if (!isLostAnswer(error))
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return !(apiError.isHttp() && (apiError.status() == 404 || apiError.status() == 405));
    } catch (...) {
        return false;
    }
}

const QString kComposingNotice = QStringLiteral("已在合成中");
const QString kRerunMayRunText =
    QStringLiteral("这篇文案还有一次重跑没确认是否已经发起,先不转去重新发起 · 请在左边任务列表里找找它的新任务");

} // namespace

BoardActions::BoardActions(VideoBoardStore &store, VideoBoardStore::StepKey key)
    : m_store(store)
    , m_key(key)
{
}

BoardActions::~BoardActions()
{
    // Wakes the evidence reads' sleeps; they find the store gone.
    for (const Lost &lost : std::as_const(m_lost))
        lost.reads.cancel();
}

// ---- unsettled requests ----

QList<UnsettledSend> BoardActions::unsettledSends() const
{
    QList<UnsettledSend> sends;
    sends.reserve(m_lost.size());
    for (const Lost &lost : m_lost)
        sends.append(lost.send);
    return sends;
}

const BoardActions::Lost *BoardActions::findLost(const UnsettledSend &send) const
{
    for (const Lost &lost : m_lost) {
        if (lost.send.sameRequest(send))
            return &lost;
    }
    return nullptr;
}

quint64 BoardActions::keepLost(const UnsettledSend &send, std::optional<qint64> regenCount,
                               std::optional<qint64> regenCost, quint64 copyId)
{
    const qint64 now = m_store.clock()->elapsedMs();
    const quint64 id = ++m_nextLostId;
    auto kept = std::find_if(m_lost.begin(), m_lost.end(), [&send](const Lost &lost) { return lost.send.sameRequest(send); });
    if (kept == m_lost.end()) {
        Lost lost;
        lost.send = send;
        lost.regenCount = regenCount;
        lost.regenCost = regenCost;
        lost.copyId = copyId;
        m_lost.append(lost);
        kept = m_lost.end() - 1;
    } else {
        // Lost again: evidence is still measured from the first sending.
        kept->reads.cancel();
        kept->reads = CancelToken();
    }
    kept->send.state = send.state;
    kept->id = id;
    kept->lostAtMs = now;
    Q_EMIT m_store.unsettledSendsChanged();
    return id;
}

void BoardActions::settle(const UnsettledSend &send, bool recordSpend)
{
    const auto kept = std::find_if(m_lost.cbegin(), m_lost.cend(), [&send](const Lost &lost) { return lost.send.sameRequest(send); });
    if (kept == m_lost.cend())
        return;
    const Lost lost = *kept;
    m_lost.erase(kept);
    lost.reads.cancel();
    if (recordSpend && lost.send.kind == UnsettledSend::Kind::Regenerate)
        recordRegenSpend(lost.send.taskId, lost.send.segIndex);
    Q_EMIT m_store.unsettledSendsChanged();
}

void BoardActions::sawStatus(const QString &taskId, const TaskStatus &read)
{
    QList<UnsettledSend> made;
    for (const Lost &lost : std::as_const(m_lost)) {
        if (lost.send.taskId == taskId && showsMade(lost.send, read, lost.regenCount, lost.regenCost))
            made.append(lost.send);
    }
    for (const UnsettledSend &send : std::as_const(made))
        settle(send, true);
}

void BoardActions::readForEvidence(quint64 id)
{
    for (const Lost &lost : std::as_const(m_lost)) {
        if (lost.id == id) {
            spawn(runEvidenceReads(id, lost.reads), "BoardActions.evidenceReads");
            return;
        }
    }
}

QCoro::Task<void> BoardActions::runEvidenceReads(quint64 id, CancelToken reads)
{
    const auto alive = m_store.lifetimeGuard();
    Clock *clock = m_store.clock();
    const auto lostAt = [this, id]() -> std::optional<qint64> {
        for (const Lost &lost : std::as_const(m_lost)) {
            if (lost.id == id)
                return lost.lostAtMs;
        }
        return std::nullopt;
    };
    for (const qint64 at : kEvidenceReadsAtMs) {
        const std::optional<qint64> since = lostAt();
        if (!since)
            co_return;
        const qint64 wait = at - (clock->elapsedMs() - *since);
        if (wait > 0) {
            const bool slept = co_await sleepFor(wait, reads, clock);
            if (!alive || !slept)
                co_return;
        }
        QString taskId;
        for (const Lost &lost : std::as_const(m_lost)) {
            if (lost.id == id)
                taskId = lost.send.taskId;
        }
        if (taskId.isEmpty())
            co_return;
        // What the read shows settles it through sawStatus().
        co_await m_store.rereadStatus(m_key, taskId);
        if (!alive)
            co_return;
        endWindowIfDue(id);
    }
}

void BoardActions::endWindowIfDue(quint64 id)
{
    for (Lost &lost : m_lost) {
        if (lost.id != id)
            continue;
        if (lost.send.state == UnsettledSend::State::Checking
            && m_store.clock()->elapsedMs() - lost.lostAtMs >= VideoBoardStore::kSettleWindowMs) {
            lost.send.state = UnsettledSend::State::Unknown;
            Q_EMIT m_store.unsettledSendsChanged();
        }
        return;
    }
}

bool BoardActions::rerunMayRun(const QString &taskId, quint64 copyId) const
{
    for (const Lost &lost : m_lost) {
        if (lost.send.kind == UnsettledSend::Kind::Rerun
            && (lost.send.taskId == taskId || (copyId != 0 && lost.copyId == copyId)))
            return true;
    }
    return false;
}

void BoardActions::recordRegenSpend(const QString &taskId, qint64 segIndex)
{
    m_store.balanceCenter().recordSpend(QStringLiteral("段重抽扣费(task ") + taskId + QStringLiteral(" 第 ")
                                     + QString::number(segIndex) + QStringLiteral(" 段)"));
}

// ---- actions ----

QCoro::Task<BoardActions::Performed> BoardActions::performAction(FailedAction action, bool again)
{
    if (!m_store.beginAction(m_key))
        co_return Performed::Refused;
    const auto alive = m_store.lifetimeGuard();
    m_store.setActionError(std::nullopt);
    // A regeneration's evidence is measured against the task as last read.
    std::optional<qint64> regenCount;
    std::optional<qint64> regenCost;
    if (action.charged && action.charged->kind == UnsettledSend::Kind::Regenerate
        && m_store.selectedTaskId() == action.taskId) {
        if (const std::optional<TaskStatus> detail = m_store.detail()) {
            regenCost = detail->costRegenerateTotal;
            for (const SegStatus &segment : detail->segments) {
                if (segment.segIndex == action.charged->segIndex)
                    regenCount = segment.regenCount;
            }
        }
    }
    std::exception_ptr error;
    try {
        QCoro::Task<void> request = action.body(m_store.lifetimeToken());
        co_await std::move(request);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive)
        co_return Performed::Failed;
    if (isCancellation(error)) {
        m_store.endAction(m_key);
        co_return Performed::Failed;
    }
    const QString taskId = action.taskId;
    const bool expectsComposing = action.expectsComposing;
    if (!error) {
        if (action.charged) {
            settle(*action.charged, false);
            if (action.charged->kind == UnsettledSend::Kind::Regenerate)
                recordRegenSpend(taskId, action.charged->segIndex);
        }
        m_store.takeFailedAction(m_key);
        m_store.endAction(m_key);
        co_await m_store.rereadStatus(m_key, taskId);
        co_return Performed::Done;
    }

    if (action.charged && isLostAnswer(error)) {
        // Unknown: the task is read right away, then on the clock.
        const quint64 id = keepLost(*action.charged, regenCount, regenCost, 0);
        m_store.endAction(m_key);
        const std::optional<TaskStatus> read = co_await m_store.rereadStatus(m_key, taskId);
        if (!alive)
            co_return Performed::Failed;
        if (expectsComposing && read && read->status == QLatin1String("composing"))
            m_store.setNotice(kComposingNotice);
        readForEvidence(id);
        co_return Performed::Unsettled;
    }

    // A clear refusal. Sent again, it tells nothing of the first sending: no
    // retry of it is kept, so only another confirmed act sends it.
    action.errorText = apiErrorText(error);
    if (again)
        m_store.setActionError(action.errorText);
    else
        m_store.keepFailedAction(m_key, std::move(action));
    m_store.endAction(m_key);
    const std::optional<TaskStatus> read = co_await m_store.rereadStatus(m_key, taskId);
    if (!alive)
        co_return Performed::Failed;
    if (expectsComposing && read && read->status == QLatin1String("composing")) {
        // The server had already begun: started, not failed.
        m_store.dismissActionError();
        m_store.setNotice(kComposingNotice);
        co_return Performed::Done;
    }
    co_return Performed::Failed;
}

QCoro::Task<void> BoardActions::perform(QString taskId, bool expectsComposing, Body body)
{
    const auto alive = m_store.lifetimeGuard();
    FailedAction action{std::move(taskId), expectsComposing, std::move(body), std::nullopt, {}};
    co_await performAction(std::move(action), false);
    if (!alive)
        co_return;
}

QCoro::Task<void> BoardActions::retryLastAction()
{
    if (m_store.busy())
        co_return;
    const auto alive = m_store.lifetimeGuard();
    std::optional<FailedAction> kept = m_store.takeFailedAction(m_key);
    // A charged request sent again since and unsettled: retrying it could
    // charge twice, so the retry only reloads.
    if (kept && kept->charged && findLost(*kept->charged))
        kept.reset();
    if (!kept) {
        m_store.setActionError(std::nullopt);
        if (const std::optional<QString> selected = m_store.selectedTaskId()) {
            const QString taskId = *selected;
            co_await m_store.rereadStatus(m_key, taskId);
            if (!alive)
                co_return;
        }
        co_await m_store.refreshTasks();
        co_return;
    }
    co_await performAction(std::move(*kept), false);
}

QCoro::Task<void> BoardActions::regenerate(qint64 segIndex)
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    if (m_store.busy() || !selected)
        co_return;
    const std::optional<SegStatus> found = m_store.segment(segIndex);
    if (!found || found->discarded || found->status != QLatin1String("succeeded")
        || found->regenCount >= kMaxRegenerations)
        co_return;
    const UnsettledSend charged{UnsettledSend::Kind::Regenerate, *selected, segIndex};
    // An earlier sending may have been made: only sendAgain() sends.
    if (findLost(charged))
        co_return;
    co_await sendRegeneration(charged, false);
}

QCoro::Task<void> BoardActions::sendRegeneration(UnsettledSend charged, bool again)
{
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    const QString taskId = charged.taskId;
    const qint64 segIndex = charged.segIndex;
    Body body = [video, taskId, segIndex](CancelToken token) {
        return video->regenerateSegment(taskId, segIndex, std::move(token));
    };
    FailedAction action{taskId, false, std::move(body), charged, {}};
    co_await performAction(std::move(action), again);
    if (!alive)
        co_return;
}

QCoro::Task<void> BoardActions::setSegmentDiscarded(qint64 segIndex, bool discarded)
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    if (m_store.busy() || !selected || !m_store.segment(segIndex))
        co_return;
    const auto alive = m_store.lifetimeGuard();
    const QString taskId = *selected;
    const std::shared_ptr<VideoService> video = m_store.video();
    Body body = [video, taskId, segIndex, discarded](CancelToken token) {
        return video->discardSegment(taskId, segIndex, discarded, std::move(token));
    };
    FailedAction action{taskId, false, std::move(body), std::nullopt, {}};
    co_await performAction(std::move(action), false);
    if (!alive)
        co_return;
}

QCoro::Task<void> BoardActions::compositeSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    if (m_store.busy() || !selected || !m_store.selectedCompositeReady())
        co_return;
    const UnsettledSend charged{UnsettledSend::Kind::Composite, *selected};
    if (findLost(charged))
        co_return;
    co_await sendComposite(charged, false);
}

QCoro::Task<void> BoardActions::sendComposite(UnsettledSend charged, bool again)
{
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    const QString taskId = charged.taskId;
    Body body = [video, taskId](CancelToken token) { return video->compositeTask(taskId, std::move(token)); };
    FailedAction action{taskId, true, std::move(body), charged, {}};
    const Performed performed = co_await performAction(std::move(action), again);
    if (!alive || performed == Performed::Refused)
        co_return;
    co_await m_store.refreshTasks();
}

QCoro::Task<void> BoardActions::compositeAll()
{
    if (m_store.compositeSummary().kind != CompositeSummary::Kind::Ready)
        co_return;
    // A task whose composite is unsettled is sent again only by its own
    // confirmed act.
    QStringList ids = m_store.compositeReadyTaskIds();
    ids.removeIf([this](const QString &id) { return findLost({UnsettledSend::Kind::Composite, id}) != nullptr; });
    if (ids.isEmpty() || !m_store.beginAction(m_key))
        co_return;
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    m_store.setActionError(std::nullopt);
    QList<std::pair<QString, quint64>> lost;
    for (const QString &id : std::as_const(ids)) {
        std::exception_ptr error;
        try {
            co_await video->compositeTask(id, m_store.lifetimeToken());
        } catch (...) {
            error = std::current_exception();
        }
        if (!alive)
            co_return;
        if (isCancellation(error)) {
            m_store.endAction(m_key);
            co_return;
        }
        if (isLostAnswer(error))
            lost.append({id, keepLost({UnsettledSend::Kind::Composite, id}, std::nullopt, std::nullopt, 0)});
        else if (error)
            m_store.setActionError(apiErrorText(error));
    }
    m_store.endAction(m_key);
    for (const auto &[taskId, lostId] : std::as_const(lost)) {
        co_await m_store.rereadStatus(m_key, taskId);
        if (!alive)
            co_return;
        readForEvidence(lostId);
    }
    co_await m_store.refreshTasks();
    if (!alive)
        co_return;
    if (const std::optional<QString> selected = m_store.selectedTaskId()) {
        const QString taskId = *selected;
        co_await m_store.rereadStatus(m_key, taskId);
    }
}

QCoro::Task<std::optional<qint64>> BoardActions::cancelSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    const std::optional<TaskStatus> detail = m_store.detail();
    if (!selected || !detail || !detail->cancellable || !m_store.beginAction(m_key))
        co_return std::nullopt;
    const auto alive = m_store.lifetimeGuard();
    const QString taskId = *selected;
    const std::shared_ptr<VideoService> video = m_store.video();
    m_store.setActionError(std::nullopt);
    qint64 refunded = 0;
    std::exception_ptr error;
    try {
        refunded = co_await video->cancelTask(taskId, m_store.lifetimeToken());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive)
        co_return std::nullopt;
    if (error) {
        if (!isCancellation(error))
            m_store.setActionError(apiErrorText(error));
        m_store.endAction(m_key);
        co_return std::nullopt;
    }
    co_await m_store.rereadStatus(m_key, taskId);
    if (!alive)
        co_return std::nullopt;
    co_await m_store.refreshTasks();
    if (!alive)
        co_return std::nullopt;
    m_store.endAction(m_key);
    co_return refunded;
}

QCoro::Task<std::optional<RerunOutcome>> BoardActions::rerunSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    const std::optional<TaskStatus> detail = m_store.detail();
    if (!selected || !detail || m_store.busy())
        co_return std::nullopt;
    if (rerunState(*detail).kind != RerunState::Kind::Available)
        co_return std::nullopt;
    // An earlier rerun of it may have been made: only sendAgain() sends.
    if (findLost({UnsettledSend::Kind::Rerun, *selected}))
        co_return std::nullopt;
    const auto alive = m_store.lifetimeGuard();
    const std::optional<RerunOutcome> outcome = co_await rerun(*selected, *detail, false);
    if (!alive)
        co_return std::nullopt;
    co_return outcome;
}

QCoro::Task<std::optional<RerunOutcome>> BoardActions::rerun(QString taskId, TaskStatus failed, bool again)
{
    if (!m_store.beginAction(m_key))
        co_return std::nullopt;
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    m_store.setActionError(std::nullopt);
    m_store.setNotice(std::nullopt);
    RerunResult result;
    std::exception_ptr error;
    try {
        result = co_await video->rerunTask(taskId, m_store.lifetimeToken());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive)
        co_return std::nullopt;
    if (isCancellation(error)) {
        m_store.endAction(m_key);
        co_return std::nullopt;
    }
    const UnsettledSend send{UnsettledSend::Kind::Rerun, taskId};

    if (isLostRerunAnswer(error)) {
        // Unknown: made only once the failed task names its rerun.
        const quint64 id = keepLost(send, std::nullopt, std::nullopt, failed.oralTextId);
        const std::optional<TaskStatus> read = co_await m_store.rereadStatus(m_key, taskId);
        if (!alive)
            co_return std::nullopt;
        if (read && read->rerunTaskId != 0) {
            const QString rerunId = QString::number(read->rerunTaskId);
            co_await m_store.refreshTasks();
            if (!alive)
                co_return std::nullopt;
            co_await m_store.selectTask(rerunId);
            if (!alive)
                co_return std::nullopt;
            m_store.endAction(m_key);
            co_return RerunOutcome::started(rerunId, false);
        }
        readForEvidence(id);
        m_store.endAction(m_key);
        co_return std::nullopt;
    }
    if (error) {
        if (isRerunUnavailable(error)) {
            m_store.endAction(m_key);
            // The copy goes back to the launch tab only while no rerun of it
            // may be running.
            if (again || rerunMayRun(taskId, failed.oralTextId)) {
                m_store.setActionError(kRerunMayRunText);
                co_return std::nullopt;
            }
            co_return RerunOutcome::relaunch(relaunchHint(failed));
        }
        m_store.setActionError(apiErrorText(error));
        m_store.endAction(m_key);
        co_return std::nullopt;
    }

    if (result.create.insufficient) {
        m_store.setActionError(rerunShortageText(result.create.shortageTokens));
        m_store.endAction(m_key);
        co_return std::nullopt;
    }
    const QString newId = result.create.taskId.trimmed();
    if (newId.isEmpty()) {
        // Made, without its new task: the failed task is read until it names
        // it, and meanwhile the rerun is not offered again.
        m_store.setActionError(QStringLiteral("已发起,但没拿到新任务号,请刷新列表确认"));
        UnsettledSend made = send;
        made.state = UnsettledSend::State::Made;
        const quint64 id = keepLost(made, std::nullopt, std::nullopt, failed.oralTextId);
        co_await m_store.refreshTasks();
        if (!alive)
            co_return std::nullopt;
        co_await m_store.rereadStatus(m_key, taskId);
        if (!alive)
            co_return std::nullopt;
        readForEvidence(id);
        m_store.endAction(m_key);
        co_return std::nullopt;
    }
    settle(send, false);
    co_await m_store.refreshTasks();
    if (!alive)
        co_return std::nullopt;
    co_await m_store.selectTask(newId);
    if (!alive)
        co_return std::nullopt;
    m_store.setNotice(result.resplit ? QStringLiteral("已按原参数重新发起。⚠️ 上次这条是在分镜阶段失败的,原分镜稿没留下来,这次是「重新分的镜」 "
                                                      "—— 画面风格可能与上次不同。")
                                     : QStringLiteral("已按原参数重新发起,分镜与上次完全一致。新任务已经在跑了。"));
    m_store.endAction(m_key);
    co_return RerunOutcome::started(newId, result.resplit);
}

QCoro::Task<void> BoardActions::sendAgain(UnsettledSend send)
{
    const Lost *lost = findLost(send);
    if (!lost || lost->send.state != UnsettledSend::State::Unknown || m_store.busy())
        co_return;
    const UnsettledSend kept = lost->send;
    switch (kept.kind) {
    case UnsettledSend::Kind::Rerun: {
        TaskStatus failed;
        failed.oralTextId = lost->copyId;
        const std::optional<RerunOutcome> outcome = co_await rerun(kept.taskId, failed, true);
        Q_UNUSED(outcome);
        co_return;
    }
    case UnsettledSend::Kind::Regenerate:
        co_await sendRegeneration(kept, true);
        co_return;
    case UnsettledSend::Kind::Composite:
        co_await sendComposite(kept, true);
        co_return;
    }
}
