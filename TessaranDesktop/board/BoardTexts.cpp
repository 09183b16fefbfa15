/*
 * Turns task, batch and segment records into the Chinese sentences of the task board. The
 * functions keep no state: callers pass records or plain counts and get a string back, and those
 * returning an optional give none when there is nothing to say. Raw failure messages go through
 * friendlyFailReason, with a general reason to fall back on, and prices are seconds multiplied by
 * kTokensPerSecond. The last two functions read a BoardFacts and pass its counts to the
 * plain-number versions, so the wording rules stay in one place.
 */
#include "board/BoardTexts.h"

#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videolaunch/LaunchArithmetic.h"

#include <algorithm>

namespace {

// Plain decimal digits without grouping or locale; compositeAllConfirmBody formats its estimate
// with formatTokenAmount instead.
QString num(qint64 value)
{
    return QString::number(value);
}

// The reason of a failure in a sentence: the friendly reason, else "平台原因".
QString reasonOrPlatform(const QString &message)
{
    return friendlyFailReason(message).value_or(QStringLiteral("平台原因"));
}

} // namespace

// The id 0 stands for no particular batch. An id missing from the list and a batch whose name is
// blank get the same general title, so the result is not empty.
QString batchTitle(quint64 batchId, const QList<BatchItem> &batches)
{
    const QString all = QStringLiteral("全部任务");
    if (batchId == 0)
        return all;
    for (const BatchItem &batch : batches) {
        if (batch.id == batchId) {
            const QString name = batch.name.trimmed();
            return name.isEmpty() ? all : name;
        }
    }
    return all;
}

// Reads the batch name carried by the row itself, so no batch list is needed; a name of spaces
// counts as unbatched.
QString batchLabel(const TaskListItem &row)
{
    const QString name = row.batchName.trimmed();
    return name.isEmpty() ? QStringLiteral("未分批") : name;
}

QString queueText(qint64 position, qint64 waitSeconds)
{
    // Positions count from 1, so anything lower means the task is not queued and yields an empty
    // string.
    if (position < 1)
        return {};
    if (waitSeconds < 1)
        return QStringLiteral("排队第 ") + num(position) + QStringLiteral(" 位 · 等前面的跑完自动开始");
    // Rounds up to whole minutes: 60 seconds give 1, 61 give 2. With the check above, the text
    // can't announce a wait of 0 minutes.
    const qint64 minutes = waitSeconds / 60 + (waitSeconds % 60 ? 1 : 0);
    return QStringLiteral("排队第 ") + num(position) + QStringLiteral(" 位 · 约 ") + num(minutes)
        + QStringLiteral(" 分钟后开跑");
}

// Joins the two trimmed halves with a separator when both have text; with one half blank the other
// stands alone, without a stray separator. The quotes go around the tail and are left out when it
// is blank.
QString joinedTitle(const QString &head, const QString &tail, bool quote)
{
    const QString h = head.trimmed();
    const QString t = tail.trimmed();
    QString tailPart;
    if (!t.isEmpty())
        tailPart = quote ? QStringLiteral("「") + t + QStringLiteral("」") : t;
    if (h.isEmpty())
        return tailPart;
    if (tailPart.isEmpty())
        return h;
    return h + QStringLiteral(" · ") + tailPart;
}

std::optional<QString> segProgressText(const std::optional<QString> &status, qint64 done, qint64 total)
{
    // Without segments there is no count to report; a total of 0 also hides the line of a settled
    // task, since this check comes first.
    if (total < 1)
        return std::nullopt;
    if (status && *status == QLatin1String("settled"))
        return QStringLiteral("已合成");
    QString text = num(done) + QStringLiteral("/") + num(total) + QStringLiteral(" 段好了");
    // The count stays in front while composing: 3 of 4 reads "3/4 段好了 · 合成中". A missing status
    // gives the count alone.
    if (status && *status == QLatin1String("composing"))
        text += QStringLiteral(" · 合成中");
    return text;
}

// Speaks for a generating task that still lacks segments. An estimate below one minute is dropped
// and the segment count shown alone.
std::optional<QString> remainingSegmentsText(const QString &status, qint64 left, qint64 minutes)
{
    if (status != QLatin1String("generating") || left < 1)
        return std::nullopt;
    QString text = QStringLiteral("还差 ") + num(left) + QStringLiteral(" 段");
    if (minutes >= 1)
        text += QStringLiteral(" · 约 ") + num(minutes) + QStringLiteral(" 分钟");
    return text;
}

std::optional<QString> compositeFailedText(const QString &status, const QString &errorMessage)
{
    const QString message = errorMessage.trimmed();
    // A task waiting to be composed that carries an error message is one whose last composition
    // failed; without a message it is simply waiting, and nothing is said.
    if (status != QLatin1String("awaiting_composite") || message.isEmpty())
        return std::nullopt;
    return QStringLiteral("上次合成没成(") + reasonOrPlatform(message) + QStringLiteral(")· 段都还在,可以再点一次合成");
}

// The meaning of summary.count follows the kind: tasks still unfinished when Waiting, tasks that
// can be composed when Ready.
QString compositeFooterNote(const CompositeSummary &summary)
{
    switch (summary.kind) {
    case CompositeSummary::Kind::Waiting:
        return QStringLiteral("整批还差 ") + num(summary.count) + QStringLiteral(" 条生成完 · 全好后这颗按钮才亮");
    case CompositeSummary::Kind::Ready:
        // Failed tasks are mentioned beside the ready ones, because the wording below claims the
        // whole batch was generated.
        if (summary.failed >= 1)
            return QStringLiteral("本批 ") + num(summary.count) + QStringLiteral(" 条可合成 · 另 ") + num(summary.failed)
                + QStringLiteral(" 条已失败退回，不占这批");
        return QStringLiteral("本批 ") + num(summary.count) + QStringLiteral(" 条全部生成完毕 · 可以一键合成");
    case CompositeSummary::Kind::Composing:
        return QStringLiteral("本批合成中 · 通常 2 分钟内");
    case CompositeSummary::Kind::AllComposed:
        return QStringLiteral("本批已全部合成 · 去成片下载拿片");
    // Leaves the switch for the sentence after it, which also ends the function for a value
    // outside the listed kinds.
    case CompositeSummary::Kind::Nothing:
        break;
    }
    return QStringLiteral("本批没有可合成的任务");
}

// Goes by the same kinds as compositeFooterNote, so a kind added to one needs its wording in the
// other.
QString compositeAllTitle(const CompositeSummary &summary)
{
    switch (summary.kind) {
    case CompositeSummary::Kind::Waiting:
        return QStringLiteral("本批次全部合成 · 还差 ") + num(summary.count) + QStringLiteral(" 条");
    case CompositeSummary::Kind::Ready:
        return QStringLiteral("本批次全部合成(") + num(summary.count) + QStringLiteral(" 条)");
    case CompositeSummary::Kind::Composing:
        return QStringLiteral("合成中…");
    case CompositeSummary::Kind::AllComposed:
        return QStringLiteral("去成片下载 ›");
    case CompositeSummary::Kind::Nothing:
        break;
    }
    return QStringLiteral("本批次全部合成");
}

// The estimate is shown as approximate; the text itself says that each task is charged by its
// actual seconds.
QString compositeAllConfirmBody(qint64 count, qint64 estimate)
{
    return QStringLiteral("把这批 ") + num(count) + QStringLiteral(" 条一起合成？各自按实际秒数 × ") + num(kTokensPerSecond)
        + QStringLiteral(" 词元结算，多退少补") + QStringLiteral(" · 预计共 ≈ ") + formatTokenAmount(estimate)
        + QStringLiteral(" 词元 · 合成完自动下载并弹通知");
}

QString failedTitle(const QString &head, const QString &tail)
{
    const QString h = head.trimmed();
    const QString t = tail.trimmed();
    QString text = QStringLiteral("这条没成功");
    if (!h.isEmpty())
        text += QStringLiteral(" · ") + h;
    // The separator is written once: head and tail give "这条没成功 · head「tail」", a tail alone gives
    // "这条没成功 · 「tail」".
    if (!t.isEmpty())
        text += (h.isEmpty() ? QStringLiteral(" · 「") : QStringLiteral("「")) + t + QStringLiteral("」");
    return text;
}

// Picks one failed segment to speak for the task, finds the best reason available, then names the
// segment by its ordinal and its retries. Without a failed segment the task's own message decides
// the sentence.
QString failedReasonText(const QList<SegStatus> &segments, const QString &errorMessage)
{
    const QString message = errorMessage.trimmed();
    const SegStatus *worst = nullptr;
    for (const SegStatus &segment : segments) {
        if (segment.status != QLatin1String("failed"))
            continue;
        // The segment with the most retries wins, and the lowest segIndex among equals, so the
        // choice does not depend on the list's order. Retries of 1, 3 and 3 at indexes 0, 2 and 1
        // pick index 1.
        if (!worst || segment.retryCount > worst->retryCount
            || (segment.retryCount == worst->retryCount && segment.segIndex < worst->segIndex))
            worst = &segment;
    }
    if (!worst)
        return message.isEmpty() ? QStringLiteral("这条任务没能生成完") : reasonOrPlatform(message);

    QString reason;
    // The segment's own error is closest to the cause, so it is tried before the task's. The
    // general reason is used when some message exists but neither is recognised; with no message
    // at all, the brackets are left out.
    if (auto fromSegment = friendlyFailReason(worst->errorMsg))
        reason = *fromSegment;
    else if (auto fromTask = friendlyFailReason(message))
        reason = *fromTask;
    else if (!worst->errorMsg.isEmpty() || !message.isEmpty())
        reason = QStringLiteral("平台原因");

    // The whole list is passed along, failed or not, because the number shown is the segment's
    // place among its siblings, not its segIndex.
    const qint64 n = segmentOrdinal(*worst, segments);
    QString text = QStringLiteral("第 ") + num(n);
    if (worst->retryCount < 1)
        text += QStringLiteral(" 段没能生成");
    else
        text += QStringLiteral(" 段免费重试 ") + num(worst->retryCount) + QStringLiteral(" 次仍未生成");
    if (!reason.isEmpty())
        text += QStringLiteral("(") + reason + QStringLiteral(")");
    return text;
}

QString refundText(qint64 refunded, qint64 preCharged)
{
    // Nothing returned yet has two readings: with no pre-charge there was nothing to return, with
    // one the refund is still on its way.
    if (refunded < 1)
        return preCharged < 1 ? QStringLiteral("这条没有产生扣费") : QStringLiteral("预扣的词元正在退回");
    // A full refund needs a known pre-charge to compare with. 300 of 300 is full, 100 of 300
    // partial, and 50 with a pre-charge of 0 also gets the partial wording.
    if (preCharged >= 1 && refunded >= preCharged)
        return num(refunded) + QStringLiteral(" 词元已全额退回");
    return QStringLiteral("已退回 ") + num(refunded) + QStringLiteral(" 词元");
}

QString ledgerText(qint64 preCharged, qint64 regenCount, qint64 regenCost, qint64 settled)
{
    QStringList parts{QStringLiteral("这条账本:预扣 ") + num(preCharged) + QStringLiteral(" 词元")};
    if (regenCount >= 1)
        parts.append(QStringLiteral("已重抽 ") + num(regenCount) + QStringLiteral(" 次 +") + num(regenCost)
                     + QStringLiteral(" 词元"));
    // A settled amount below 1 is read as not settled yet, so the line explains how settlement
    // will work instead of showing a charge of 0.
    if (settled < 1)
        parts.append(QStringLiteral("合成时按实际秒数结算,多退少补"));
    else
        parts.append(QStringLiteral("实扣 ") + num(settled) + QStringLiteral(" 词元(已按实际秒数结算,多退少补)"));
    return parts.join(QStringLiteral(" · "));
}

QString segmentStatusText(const SegStatus &segment)
{
    // Tested before the status, because a discarded segment keeps its status and would otherwise
    // read as finished or failed.
    if (segment.discarded)
        return QStringLiteral("已舍弃 · 不进成片");
    if (segment.status == QLatin1String("succeeded")) {
        // A finished segment reads as plainly done while it can still be regenerated; at the limit
        // the text shows the limit reached.
        if (segment.regenCount < kMaxRegenerations)
            return QStringLiteral("已完成");
        return QStringLiteral("已到重抽上限 ") + num(kMaxRegenerations) + QStringLiteral("/") + num(kMaxRegenerations);
    }
    if (segment.status == QLatin1String("generating"))
        return QStringLiteral("生成中 · 还需几分钟");
    if (segment.status == QLatin1String("retrying"))
        return QStringLiteral("免费重试中 ") + num(segment.retryCount) + QStringLiteral("/") + num(kMaxRegenerations);
    if (segment.status == QLatin1String("failed"))
        return QStringLiteral("这段没成");
    // Any status not handled above, an unknown or empty one included, reads as queued.
    return QStringLiteral("排队中");
}

// Prefers the segment's own line, and otherwise digs the spoken words out of the prompt that was
// written for it.
QString segmentLineText(const SegStatus &segment)
{
    if (!segment.line.isEmpty())
        return segment.line;
    // Must match the prompt's wording character for character, its opening quote included; if the
    // prompt template changes, the search fails and the placeholder below is shown.
    const QString marker = QStringLiteral("完整台词(自然口语化过来人分享风+语速较快+有气口):\"");
    const qsizetype at = segment.prompt.indexOf(marker);
    if (at >= 0) {
        const QString rest = segment.prompt.mid(at + marker.size());
        // Searching from the end keeps quotes inside the speech: for a remainder of He said "hi"
        // there." the cut falls at the last quote.
        const qsizetype close = rest.lastIndexOf(QLatin1Char('"'));
        if (close >= 0) {
            const QString spoken = rest.left(close).trimmed();
            if (!spoken.isEmpty())
                return spoken;
        }
    }
    return QStringLiteral("(这段还没有分镜文字)");
}

qint64 regenPrice(const SegStatus &segment)
{
    // Clamped to 5 to 15 seconds before pricing: a 3 second segment is charged as 5, an 8 second
    // one as 8, a 20 second one as 15.
    return std::clamp<qint64>(segment.durationSec, 5, 15) * kTokensPerSecond;
}

QString regenConfirmText(const SegStatus &segment)
{
    return QStringLiteral("重抽这段将扣 ") + num(regenPrice(segment)) + QStringLiteral(" 词元,扣了不退。确定重抽?");
}

// Tells what a rerun will cost. The price is worked out from the script's spoken length; without
// one, the last pre-charge is quoted, and without that too the amount is left to the server.
QString rerunConfirmText(const QString &script, qint64 preCharged, bool hasSegments)
{
    const QString sameParameters = QStringLiteral(
        "会用「原来那套参数」(同一篇文案、同一个数字人、同一套场景与服化道)直接重新发起,你不用再选一遍。");
    const QString tail = hasSegments
        ? QString()
        : QStringLiteral("\n⚠️ 这条上次是在分镜阶段就失败的,重跑会重新分一次镜,画面风格可能与上次不同。");
    const qint64 n = spokenCharCount(script);
    if (n < 1) {
        const QString charge = preCharged < 1
            ? QStringLiteral("预扣词元数要等服务端按现价算;再失败仍然全额退回。")
            : QStringLiteral("上次预扣 ") + num(preCharged) + QStringLiteral(" 词元,这次按同样口径再预扣一次;再失败仍然全额退回。");
        return sameParameters + QStringLiteral("\n") + charge + tail;
    }
    // Seven characters a second, rounded up: 28 characters give 34 / 7 = 4 seconds, 29 give 35 / 7
    // = 5, the shortest length that gets past the check below.
    const qint64 seconds = (n + 6) / 7;
    if (seconds < 5)
        return QStringLiteral("这条文案只有 ") + num(seconds) + QStringLiteral(" 秒,不足 ") + num(5)
            + QStringLiteral(" 秒,重跑会被服务端直接拒。") + QStringLiteral("请回文案审核台把稿子加长,再走「批量发起」重新提交。");
    return sameParameters + QStringLiteral("\n现在就预扣 ") + num(seconds * kTokensPerSecond) + QStringLiteral(" 词元(")
        + num(seconds) + QStringLiteral(" 秒 × ") + num(kTokensPerSecond) + QStringLiteral(" 词元);")
        + QStringLiteral("再失败仍然全额退回。") + tail;
}

QString rerunShortageText(qint64 shortage)
{
    // An unknown or zero shortage leaves out the amount, so the text never says that 0 tokens are
    // missing.
    if (shortage < 1)
        return QStringLiteral("词元不够,充值后再重跑(这次一分没扣)。");
    return QStringLiteral("词元不够,还差 ") + num(shortage) + QStringLiteral(" 词元,充值后再重跑(这次一分没扣)。");
}

std::optional<QString> boardProgressText(const BoardFacts &facts)
{
    // The counts come from the facts even without the selected task's detail; only the settled and
    // composing wordings need its status.
    std::optional<QString> status;
    if (facts.detail)
        status = facts.detail->status;
    return segProgressText(status, facts.succeededCount(), facts.activeSegments().size());
}

std::optional<QString> boardRemainingText(const BoardFacts &facts)
{
    if (!facts.detail)
        return std::nullopt;
    // Both counts come from the facts, the status and estimate from the detail; a difference of 0
    // yields no text.
    return remainingSegmentsText(facts.detail->status, facts.activeSegments().size() - facts.succeededCount(),
                                 facts.detail->etaMin);
}
