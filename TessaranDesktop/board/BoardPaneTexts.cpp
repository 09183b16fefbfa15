/*
 * Turns a task, its segments and the selection into the words and colours the board shows. Texts
 * are chosen by chains of early returns, so the order of the tests decides which fact wins; queue
 * text comes ahead of the status in both the row and the headline. For the selected task the live
 * detail is preferred where it is loaded, and list fields fill in otherwise. The functions keep no
 * state, and a status not named in a chain gets its last text or colour.
 */
#include "board/BoardPaneTexts.h"

#include "board/BoardNavigation.h"
#include "board/BoardTexts.h"
#include "client/DSColor.h"
#include "client/Texts.h"

#include <algorithm>

namespace {

QString num(qint64 value)
{
    return QString::number(value);
}

bool isSelected(const TaskListItem &task, const BoardFacts &facts)
{
    return facts.selectedTaskId && task.taskId == *facts.selectedTaskId;
}

// "整条失败", with what was refunded when anything was.
QString failedText(qint64 refunded)
{
    if (refunded < 1)
        return QStringLiteral("整条失败");
    // An empty result from groupedDigits falls back to plain digits, so the sentence still carries
    // an amount.
    const QString grouped = groupedDigits(refunded);
    return QStringLiteral("整条失败 · 已退 ") + (grouped.isEmpty() ? num(refunded) : grouped) + QStringLiteral(" 词元");
}

} // namespace

bool isSelectedQueued(const TaskListItem &task, const BoardFacts &facts)
{
    // Being queued is decided by whether there is queue text to show, which lets taskStatusLine
    // return that text without testing it for emptiness.
    return isSelected(task, facts) && facts.detail
        && !queueText(facts.detail->queuePos, facts.detail->queueETASeconds).isEmpty();
}

QString taskRowTitle(const TaskListItem &task)
{
    const QString title = joinedTitle(task.nickname, task.title, false);
    return title.isEmpty() ? QStringLiteral("未命名任务") : title;
}

QString taskStatusLine(const TaskListItem &task, const BoardFacts &facts)
{
    const QString &s = task.status;
    // Must come first: the live queue position also covers a row whose status already says
    // something else, such as "generating".
    if (isSelectedQueued(task, facts))
        return queueText(facts.detail->queuePos, facts.detail->queueETASeconds);
    if (s == QLatin1String("cancelled"))
        return QStringLiteral("已取消 · 词元已全额退回");
    if (s == QLatin1String("failed"))
        return failedText(task.refundedTokens);
    if (s == QLatin1String("settled"))
        return QStringLiteral("已合成 · 可下载");
    if (s == QLatin1String("settle_pending"))
        return QStringLiteral("余额不够补扣 · 已暂存,补足后自动结算");
    if (s == QLatin1String("composing"))
        return QStringLiteral("合成中…");
    if (s == QLatin1String("analyzing"))
        return QStringLiteral("拆分中(拆文案 · 分镜,通常 5 分钟内)");
    const QString counts = num(task.doneCount) + QStringLiteral("/") + num(task.totalCount);
    if (statusIn(s, {"awaiting_composite", "succeeded"}))
        return counts + QStringLiteral(" 段全好");
    if (s == QLatin1String("generating")) {
        // With a detail loaded, one retrying segment that is not discarded is enough to replace
        // the progress text. Otherwise the line goes on to the counts.
        if (isSelected(task, facts) && facts.detail) {
            const auto retrying = std::count_if(facts.detail->segments.cbegin(), facts.detail->segments.cend(),
                                                [](const SegStatus &seg) {
                                                    return !seg.discarded && seg.status == QLatin1String("retrying");
                                                });
            if (retrying >= 1)
                return num(retrying) + QStringLiteral(" 段免费重试中 · 不用管");
        }
        // A row at 3 of 8 without a detail gives 5 here, so the line reads "3/8 段好了 · 5 段在跑". At 3
        // of 20 the second figure is capped at 8.
        const qint64 inFlight = facts.runningSegmentCount(task);
        if (inFlight >= 1)
            return counts + QStringLiteral(" 段好了 · ") + num(inFlight) + QStringLiteral(" 段在跑");
        return counts + QStringLiteral(" 段好了");
    }
    return QStringLiteral("排队中 · 参考素材已就绪");
}

bool isTaskDimmed(const TaskListItem &task, const BoardFacts &facts)
{
    return isSelectedQueued(task, facts) || statusIn(task.status, {"pending", "pre_charged", "analyzing", "cancelled"});
}

QColor idlePillColor()
{
    return DSColor::strokeStrong();
}

QColor segmentPillColor(const TaskListItem &task, qint64 number, const BoardFacts &facts)
{
    if (isSelected(task, facts) && facts.detail) {
        for (const SegStatus &seg : sortedSegments(facts.detail)) {
            if (seg.segIndex != number)
                continue;
            if (seg.discarded)
                return idlePillColor();
            if (seg.status == QLatin1String("succeeded"))
                return DSColor::success();
            if (seg.status == QLatin1String("generating"))
                return DSColor::brand();
            if (seg.status == QLatin1String("retrying"))
                return DSColor::warning();
            if (seg.status == QLatin1String("failed"))
                return DSColor::danger();
            // A live segment with another status stays idle and does not fall back to the row's
            // count.
            return idlePillColor();
        }
    }
    // Without a matching live segment the pills fill up from index 0: with doneCount 3 on a
    // generating task, numbers 0 to 2 get the success colour, 3 the brand colour and 4 the idle
    // one.
    if (number < task.doneCount)
        return DSColor::success();
    if (number == task.doneCount && task.status == QLatin1String("generating"))
        return DSColor::brand();
    return idlePillColor();
}

QString copyTitle(const BoardFacts &facts)
{
    if (const std::optional<TaskListItem> task = facts.selectedTask(); task && !task->title.isEmpty())
        return task->title;
    // Covers a selected row that has no title or is not in the list. left(30) counts UTF-16 units,
    // and a shorter script comes back whole.
    if (facts.detail && !facts.detail->scriptText.isEmpty())
        return facts.detail->scriptText.left(30);
    return {};
}

QString detailTitle(const BoardFacts &facts)
{
    const std::optional<TaskListItem> task = facts.selectedTask();
    const QString title = joinedTitle(task ? task->nickname : QString(), copyTitle(facts), true);
    return title.isEmpty() ? QStringLiteral("批次工作台") : title;
}

QString headlineText(const BoardFacts &facts)
{
    if (!facts.detail)
        return {};
    const TaskStatus &d = *facts.detail;
    if (const QString queue = queueText(d.queuePos, d.queueETASeconds); !queue.isEmpty())
        return queue;
    // An answer from boardRemainingText hides the status sentences below, just as the queue text
    // does.
    if (const std::optional<QString> remaining = boardRemainingText(facts))
        return *remaining;
    const QString &s = d.status;
    if (s == QLatin1String("cancelled"))
        return QStringLiteral("已取消 · 词元已全额退回");
    if (s == QLatin1String("settled"))
        return QStringLiteral("已合成 · 去「成片下载」拿片");
    if (s == QLatin1String("settle_pending"))
        return QStringLiteral("余额不够补扣 · 已暂存,补足后自动结算");
    if (s == QLatin1String("composing"))
        return QStringLiteral("合成中 · 拼接中,通常 2 分钟内");
    if (s == QLatin1String("analyzing"))
        return QStringLiteral("拆分中(拆文案 · 分镜,通常 5 分钟内)");
    if (s == QLatin1String("failed"))
        return failedText(d.refundedTokens);
    if (facts.selectedCompositeReady() && s == QLatin1String("awaiting_composite"))
        return QStringLiteral("都好了 · 可以合成");
    // Both figures leave out discarded segments: of five segments, one discarded and two others
    // succeeded, the text starts with 2/4.
    return num(facts.succeededCount()) + QStringLiteral("/") + num(facts.activeSegments().size())
        + QStringLiteral(" 段好了");
}

qreal headlineRatio(const BoardFacts &facts)
{
    const qsizetype live = facts.activeSegments().size();
    // Avoids dividing by zero when there is no detail or no active segment. The qreal casts below
    // keep 2 of 4 at 0.5, where integer division would give 0.
    if (live == 0)
        return 0;
    return std::min<qreal>(1.0, qreal(facts.succeededCount()) / qreal(live));
}

std::optional<QString> headChipText(const BoardFacts &facts)
{
    return boardProgressText(facts);
}

// Ignores the discarded flag, so a caller that cares tests it beforehand, as segmentBadgeFill
// does. The limit itself counts as capped: 5 regenerations is capped, 4 is not.
bool isCapped(const SegStatus &segment)
{
    return segment.status == QLatin1String("succeeded") && segment.regenCount >= kMaxRegenerations;
}

QColor segmentBadgeFill(const SegStatus &segment)
{
    if (segment.discarded)
        return DSColor::well();
    const QString &s = segment.status;
    if (s == QLatin1String("succeeded"))
        return isCapped(segment) ? DSColor::warningTint() : DSColor::successTint();
    if (s == QLatin1String("generating"))
        return DSColor::brandTint();
    if (s == QLatin1String("retrying"))
        return DSColor::warningTint();
    if (s == QLatin1String("failed"))
        return DSColor::dangerTint();
    return DSColor::well();
}

QString segmentAreaText(const SegStatus &segment, qint64 etaMin)
{
    // Discarded has to be tested before the status, as such a segment may still say "failed" or
    // "generating" and would get that line.
    if (segment.discarded || segment.status == QLatin1String("succeeded"))
        return {};
    const QString &s = segment.status;
    if (s == QLatin1String("generating"))
        return etaMin >= 1 ? QStringLiteral("约还需 ") + num(etaMin) + QStringLiteral(" 分钟") : QStringLiteral("生成中…");
    if (s == QLatin1String("retrying"))
        return QStringLiteral("免费重试中 ") + num(segment.retryCount) + QStringLiteral("/") + num(kMaxRegenerations)
            + QStringLiteral(" · 我们的锅,不收费,不用管");
    if (s == QLatin1String("failed")) {
        if (segment.errorMsg.isEmpty())
            return QStringLiteral("这段没成 · 系统会自动免费重试,不用管");
        return QStringLiteral("这段没成 · ")
            + friendlyFailReason(segment.errorMsg).value_or(QStringLiteral("平台原因"));
    }
    return QStringLiteral("前面的段跑完自动开始,不需要操作。");
}

QColor segmentAreaColor(const SegStatus &segment)
{
    // The discarded test stands in both branches so that a discarded segment gets the muted colour
    // even when its status is "failed".
    if (!segment.discarded && segment.status == QLatin1String("retrying"))
        return DSColor::warningDeep();
    if (!segment.discarded && segment.status == QLatin1String("failed"))
        return DSColor::danger();
    return DSColor::inkMuted();
}

QString regenerateConfirmBody(const SegStatus &segment)
{
    return regenConfirmText(segment) + QStringLiteral("(这段已抽 ") + num(segment.regenCount) + QStringLiteral("/")
        + num(kMaxRegenerations) + QStringLiteral(";重抽的词元跟任务费分开记账,已扣不退)");
}

QString failedCardTitle(const BoardFacts &facts)
{
    // The selected row may be missing from the list; the nickname is then empty, and copyTitle may
    // still find a title in the script.
    const std::optional<TaskListItem> task = facts.selectedTask();
    return failedTitle(task ? task->nickname : QString(), copyTitle(facts));
}

QString failedCardBody(const TaskStatus &status)
{
    // The full stop and commas between the parts are added here, so the reason and refund texts
    // should come without closing punctuation.
    return failedReasonText(status.segments, status.errorMsg) + QStringLiteral("。整条任务已停止,")
        + refundText(status.refundedTokens, status.costPreCharged) + QStringLiteral(",不需要你做任何事。");
}
