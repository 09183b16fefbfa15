#include "board/BoardActions.h"

#include "board/BoardTexts.h"
#include "board/VideoBoardStore.h"
#include "client/APIError.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videoservice/VideoService.h"

#include <utility>

namespace {

// A failure after which the server may or may not have done the work.
bool isUnknownOutcome(const std::exception_ptr &error)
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

bool isDecodeError(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError.isDecode();
    } catch (...) {
        return false;
    }
}

const QString kComposingNotice = QStringLiteral("已在合成中");

QString lostRegenKey(const QString &taskId, qint64 segIndex)
{
    return taskId + QLatin1Char('/') + QString::number(segIndex);
}

} // namespace

BoardActions::BoardActions(VideoBoardStore &store)
    : m_store(store)
{
}

BoardActions::~BoardActions() = default;

bool BoardActions::regenerationTookPlace(const std::optional<TaskStatus> &read, const RegenSent &sent)
{
    if (!read)
        return false;
    for (const SegStatus &segment : read->segments) {
        if (segment.segIndex == sent.segIndex)
            return segment.regenCount > sent.regenCount || segment.status != QLatin1String("succeeded");
    }
    return false;
}

void BoardActions::recordRegenSpend(const QString &taskId, qint64 segIndex)
{
    m_store.balanceCenter().recordSpend(QStringLiteral("段重抽扣费(task ") + taskId + QStringLiteral(" 第 ")
                                     + QString::number(segIndex) + QStringLiteral(" 段)"));
}

bool BoardActions::settleRegen(const QString &taskId, const RegenSent &sent)
{
    if (!sent.settled || *sent.settled)
        return false;
    *sent.settled = true;
    const QString key = lostRegenKey(taskId, sent.segIndex);
    const auto kept = m_lostRegens.constFind(key);
    if (kept != m_lostRegens.cend() && kept->regen && kept->regen->settled == sent.settled)
        m_lostRegens.erase(kept);
    return true;
}

void BoardActions::settleRegenAsRun(const QString &taskId, const RegenSent &sent)
{
    if (settleRegen(taskId, sent))
        recordRegenSpend(taskId, sent.segIndex);
}

bool BoardActions::lastFailedIs(const RegenSent &sent) const
{
    const std::optional<FailedAction> last = m_store.lastFailedAction();
    return last && last->regen && last->regen->settled == sent.settled;
}

void BoardActions::forgetFailedAction(const RegenSent &sent)
{
    if (lastFailedIs(sent))
        m_store.dismissActionError();
}

QCoro::Task<BoardActions::Performed> BoardActions::performAction(FailedAction action)
{
    if (!m_store.beginAction())
        co_return Performed::Refused;
    const auto alive = m_store.lifetimeGuard();
    m_store.setActionError(std::nullopt);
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
        m_store.endAction();
        co_return Performed::Failed;
    }
    const QString taskId = action.taskId;
    if (!error) {
        if (action.regen)
            settleRegenAsRun(taskId, *action.regen);
        m_store.takeFailedAction();
        m_store.endAction();
        co_await m_store.rereadStatus(taskId);
        co_return Performed::Done;
    }

    const bool expectsComposing = action.expectsComposing;
    action.errorText = apiErrorText(error);
    if (action.regen) {
        action.regen->mayHaveRun = isUnknownOutcome(error);
        if (action.regen->mayHaveRun)
            m_lostRegens.insert(lostRegenKey(taskId, action.regen->segIndex), action);
        else
            settleRegen(taskId, *action.regen); // refused: it did not run
    }
    const std::optional<RegenSent> regen = action.regen;
    m_store.keepFailedAction(std::move(action));
    m_store.endAction();
    const std::optional<TaskStatus> read = co_await m_store.rereadStatus(taskId);
    if (!alive)
        co_return Performed::Failed;
    if (expectsComposing && read && read->status == QLatin1String("composing")) {
        // The server had already begun: started, not failed.
        m_store.dismissActionError();
        m_store.setNotice(kComposingNotice);
        co_return Performed::Done;
    }
    if (regen && regen->mayHaveRun && regenerationTookPlace(read, *regen)) {
        // The answer was lost, but the segment moved on: the regeneration ran
        // (unless a retry overlapping this read settled it first).
        if (*regen->settled)
            co_return Performed::Failed;
        settleRegenAsRun(taskId, *regen);
        forgetFailedAction(*regen);
        co_return Performed::Done;
    }
    co_return Performed::Failed;
}

QCoro::Task<void> BoardActions::perform(QString taskId, bool expectsComposing, Body body)
{
    const auto alive = m_store.lifetimeGuard();
    FailedAction action{std::move(taskId), expectsComposing, std::move(body), std::nullopt, {}};
    co_await performAction(std::move(action));
    if (!alive)
        co_return;
}

// A regeneration whose previous sending may have run looks at the segment
// first: moved on, it counts as done and nothing is sent; nothing known (the
// read failed), nothing is sent and the failure stays for the retry; else it
// is sent again.
QCoro::Task<void> BoardActions::lookThenRegenerate(FailedAction action)
{
    const auto alive = m_store.lifetimeGuard();
    if (action.regen->mayHaveRun) {
        // The callers found the board idle: nothing refuses the look.
        m_store.beginAction();
        const std::optional<TaskStatus> read = co_await m_store.rereadStatus(action.taskId);
        if (!alive)
            co_return;
        m_store.endAction();
        const RegenSent sent = *action.regen;
        // The first sending's own follow-up read settled it meanwhile.
        if (*sent.settled) {
            m_store.setActionError(std::nullopt);
            co_return;
        }
        if (regenerationTookPlace(read, sent)) {
            settleRegenAsRun(action.taskId, sent);
            m_store.setActionError(std::nullopt);
            forgetFailedAction(sent);
            co_return;
        }
        if (!read) {
            // Nothing known: sending again could charge twice.
            m_store.keepFailedAction(std::move(action));
            co_return;
        }
        qint64 count = 0;
        for (const SegStatus &segment : read->segments) {
            if (segment.segIndex == sent.segIndex)
                count = segment.regenCount;
        }
        // It did not run: this sending starts afresh.
        settleRegen(action.taskId, sent);
        action.regen->regenCount = count;
    }
    // A new sending, with its own settled flag.
    action.regen = RegenSent{action.regen->segIndex, action.regen->regenCount, false};
    co_await performAction(std::move(action));
}

QCoro::Task<void> BoardActions::retryLastAction()
{
    if (m_store.busy())
        co_return;
    const auto alive = m_store.lifetimeGuard();
    if (!m_store.hasFailedAction()) {
        m_store.setActionError(std::nullopt);
        if (const std::optional<QString> selected = m_store.selectedTaskId()) {
            const QString taskId = *selected;
            co_await m_store.rereadStatus(taskId);
            if (!alive)
                co_return;
        }
        co_await m_store.refreshTasks();
        co_return;
    }
    FailedAction action = *m_store.takeFailedAction();
    if (!action.regen) {
        co_await performAction(std::move(action));
        co_return;
    }
    co_await lookThenRegenerate(std::move(action));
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
    const auto alive = m_store.lifetimeGuard();
    const QString taskId = *selected;
    const auto lost = m_lostRegens.constFind(lostRegenKey(taskId, segIndex));
    if (lost != m_lostRegens.cend()) {
        // An earlier sending may have run: the same look as the retry's.
        FailedAction kept = *lost;
        if (lastFailedIs(*kept.regen))
            m_store.takeFailedAction();
        co_await lookThenRegenerate(std::move(kept));
        co_return;
    }
    const std::shared_ptr<VideoService> video = m_store.video();
    Body body = [video, taskId, segIndex](CancelToken token) {
        return video->regenerateSegment(taskId, segIndex, std::move(token));
    };
    FailedAction action{taskId, false, std::move(body), RegenSent{segIndex, found->regenCount, false}, {}};
    co_await performAction(std::move(action));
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
    co_await performAction(std::move(action));
    if (!alive)
        co_return;
}

QCoro::Task<void> BoardActions::compositeSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    if (m_store.busy() || !selected || !m_store.selectedCompositeReady())
        co_return;
    const auto alive = m_store.lifetimeGuard();
    const QString taskId = *selected;
    const std::shared_ptr<VideoService> video = m_store.video();
    Body body = [video, taskId](CancelToken token) { return video->compositeTask(taskId, std::move(token)); };
    FailedAction action{taskId, true, std::move(body), std::nullopt, {}};
    const Performed performed = co_await performAction(std::move(action));
    if (!alive || performed == Performed::Refused)
        co_return;
    co_await m_store.refreshTasks();
}

QCoro::Task<void> BoardActions::compositeAll()
{
    if (m_store.compositeSummary().kind != CompositeSummary::Kind::Ready)
        co_return;
    const QStringList ids = m_store.compositeReadyTaskIds();
    if (ids.isEmpty() || !m_store.beginAction())
        co_return;
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    m_store.setActionError(std::nullopt);
    for (const QString &id : ids) {
        std::exception_ptr error;
        try {
            co_await video->compositeTask(id, m_store.lifetimeToken());
        } catch (...) {
            error = std::current_exception();
        }
        if (!alive)
            co_return;
        if (isCancellation(error)) {
            m_store.endAction();
            co_return;
        }
        if (error)
            m_store.setActionError(apiErrorText(error));
    }
    m_store.endAction();
    co_await m_store.refreshTasks();
    if (!alive)
        co_return;
    if (const std::optional<QString> selected = m_store.selectedTaskId()) {
        const QString taskId = *selected;
        co_await m_store.rereadStatus(taskId);
    }
}

QCoro::Task<std::optional<qint64>> BoardActions::cancelSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    const std::optional<TaskStatus> detail = m_store.detail();
    if (!selected || !detail || !detail->cancellable || !m_store.beginAction())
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
        m_store.endAction();
        co_return std::nullopt;
    }
    co_await m_store.rereadStatus(taskId);
    if (!alive)
        co_return std::nullopt;
    co_await m_store.refreshTasks();
    if (!alive)
        co_return std::nullopt;
    m_store.endAction();
    co_return refunded;
}

QCoro::Task<std::optional<RerunOutcome>> BoardActions::rerunSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    const std::optional<TaskStatus> detail = m_store.detail();
    if (!selected || !detail || m_store.busy())
        co_return std::nullopt;
    const TaskStatus failed = *detail;
    if (rerunState(failed).kind != RerunState::Kind::Available)
        co_return std::nullopt;
    const auto alive = m_store.lifetimeGuard();
    const QString taskId = *selected;
    const std::shared_ptr<VideoService> video = m_store.video();
    m_store.beginAction();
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

    if (error) {
        if (isCancellation(error)) {
            m_store.endAction();
            co_return std::nullopt;
        }
        if (isUnknownOutcome(error)) {
            // The rerun may have been made: read what the task says now.
            const std::optional<TaskStatus> read = co_await m_store.rereadStatus(taskId);
            if (!alive)
                co_return std::nullopt;
            if (isDecodeError(error) && read && read->rerunTaskId != 0) {
                const QString rerunId = QString::number(read->rerunTaskId);
                co_await m_store.refreshTasks();
                if (!alive)
                    co_return std::nullopt;
                co_await m_store.selectTask(rerunId);
                if (!alive)
                    co_return std::nullopt;
                m_store.endAction();
                co_return RerunOutcome::started(rerunId, false);
            }
        }
        if (isRerunUnavailable(error)) {
            m_store.endAction();
            co_return RerunOutcome::relaunch(relaunchHint(failed));
        }
        m_store.setActionError(apiErrorText(error));
        m_store.endAction();
        co_return std::nullopt;
    }

    if (result.create.insufficient) {
        m_store.setActionError(rerunShortageText(result.create.shortageTokens));
        m_store.endAction();
        co_return std::nullopt;
    }
    const QString newId = result.create.taskId.trimmed();
    if (newId.isEmpty()) {
        m_store.setActionError(QStringLiteral("已发起,但没拿到新任务号,请刷新列表确认"));
        co_await m_store.refreshTasks();
        if (!alive)
            co_return std::nullopt;
        m_store.endAction();
        co_return std::nullopt;
    }
    co_await m_store.refreshTasks();
    if (!alive)
        co_return std::nullopt;
    co_await m_store.selectTask(newId);
    if (!alive)
        co_return std::nullopt;
    m_store.setNotice(result.resplit ? QStringLiteral("已按原参数重新发起。⚠️ 上次这条是在分镜阶段失败的,原分镜稿没留下来,这次是「重新分的镜」 "
                                                      "—— 画面风格可能与上次不同。")
                                     : QStringLiteral("已按原参数重新发起,分镜与上次完全一致。新任务已经在跑了。"));
    m_store.endAction();
    co_return RerunOutcome::started(newId, result.resplit);
}
