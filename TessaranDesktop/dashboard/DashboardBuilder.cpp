/*
 * Derives the dashboard's figures and texts from lists that were already fetched, with the clock
 * and time zone passed in. buildDashboardSnapshot ties the parts together, calling one function
 * each for the cards, batch rows, settlement line and stuck accounts. An optional list without a
 * value stands for a failed fetch and gives a failure text or no row, whereas an empty list gives
 * the ordinary "nothing yet" result. Figures for today share the half-open interval from
 * todayInterval. No results are kept between calls.
 */
#include "dashboard/DashboardBuilder.h"

#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "client/DateFormat.h"
#include "client/Texts.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingRecords.h"
#include "credits/BalanceCenter.h"
#include "credits/PayService.h"
#include "review/ReviewTitle.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"

#include <algorithm>

namespace DashboardBuilder {

namespace {

const QString &failedCaption()
{
    static const QString text = QStringLiteral("拉取失败,请重试");
    return text;
}

QString num(qint64 value)
{
    return QString::number(value);
}

// Statuses are compared as exact strings. One that is neither final, running nor queued, such as
// "awaiting_composite", still counts as active in videoCard and videoBatchRow, because those only
// leave out the final ones.
bool isFinalStatus(const QString &status)
{
    return status == QLatin1String("settled") || status == QLatin1String("failed")
        || status == QLatin1String("cancelled");
}

bool isRunningStatus(const QString &status)
{
    return status == QLatin1String("generating") || status == QLatin1String("analyzing")
        || status == QLatin1String("composing");
}

bool isQueuedStatus(const QString &status)
{
    return status == QLatin1String("pending") || status == QLatin1String("pre_charged");
}

bool isComposable(const TaskListItem &task)
{
    // The test for at least one segment keeps out a task with 0 of 0, which would otherwise pass
    // doneCount >= totalCount.
    return task.status == QLatin1String("awaiting_composite") && task.totalCount >= 1
        && task.doneCount >= task.totalCount;
}

bool isConfirmed(const HistoryRow &copy)
{
    // A confirmation time that is present but empty counts as not confirmed.
    return copy.confirmedAt && !copy.confirmedAt->isEmpty();
}

// The finish moment of a task: finishedAt, else createdAt (server times).
std::optional<QDateTime> finishMoment(const TaskListItem &task)
{
    if (auto finished = parseServerDate(task.finishedAt))
        return finished;
    return parseServerDate(task.createdAt);
}

DashboardSnapshot::CardMetric failedCard()
{
    return {QStringLiteral("—"), failedCaption(), std::nullopt, std::nullopt};
}

DashboardSnapshot::CardMetric reviewCard(const std::optional<QList<HistoryRow>> &copies)
{
    // No list means the fetch failed and shows a dash; an empty list goes on and shows 0 with its
    // own caption.
    if (!copies)
        return failedCard();
    const auto [pending, groups] = pendingReviewCounts(*copies);
    DashboardSnapshot::CardMetric card;
    card.number = num(pending);
    card.caption = pending < 1 ? QStringLiteral("暂无待审文案")
                               : QStringLiteral("来自 ") + num(groups) + QStringLiteral(" 个账号 · 卡住后面全流程");
    return card;
}

// The three partial counts need not add up to the card's number. One task generating, one pending
// and one awaiting composition with 2 of 5 segments done give the number 3 with 1 running, 1
// queued and 0 composable.
DashboardSnapshot::CardMetric videoCard(const QList<TaskListItem> &tasks)
{
    int active = 0;
    int running = 0;
    int queued = 0;
    int composable = 0;
    for (const TaskListItem &task : tasks) {
        if (isFinalStatus(task.status))
            continue;
        ++active;
        if (isRunningStatus(task.status))
            ++running;
        else if (isQueuedStatus(task.status))
            ++queued;
        else if (isComposable(task))
            ++composable;
    }
    DashboardSnapshot::CardMetric card;
    card.number = num(active);
    if (active == 0) {
        card.caption = QStringLiteral("暂无进行中的视频");
        return card;
    }
    const QString composableText = QStringLiteral("可合成 ") + num(composable);
    card.caption = QStringLiteral("在跑 ") + num(running) + QStringLiteral(" · 排队 ") + num(queued)
                   + QStringLiteral(" · ") + composableText;
    // The accent is the very string built into the caption, so it can be found there; at zero
    // nothing is highlighted.
    if (composable > 0)
        card.captionAccent = composableText;
    return card;
}

DashboardSnapshot::CardMetric outputCard(const QList<TaskListItem> &tasks, const std::pair<qint64, qint64> &today,
                                         const QSet<QString> &activeDownloadIds)
{
    int outputs = 0;
    int waiting = 0;
    for (const TaskListItem &task : tasks) {
        if (task.status != QLatin1String("settled") || task.compositeURL.isEmpty())
            continue;
        // A task whose dates cannot be parsed belongs to no known day and is left out of the
        // count.
        const std::optional<QDateTime> finished = finishMoment(task);
        if (!finished)
            continue;
        const qint64 at = finished->toMSecsSinceEpoch();
        // The end is exclusive, so a task finished exactly at midnight counts for the new day
        // only.
        if (at < today.first || at >= today.second)
            continue;
        ++outputs;
        if (activeDownloadIds.contains(task.taskId))
            ++waiting;
    }
    DashboardSnapshot::CardMetric card;
    card.number = num(outputs);
    // The landed figure is derived by subtraction: 5 outputs today with 2 of their ids in the
    // active set read as 3 landed and 2 in the queue.
    if (outputs < 1)
        card.caption = QStringLiteral("今天还没有成片");
    else if (waiting == 0)
        card.caption = QStringLiteral("自动下载已落盘 ") + num(outputs);
    else
        card.caption = QStringLiteral("自动下载已落盘 ") + num(std::max(outputs - waiting, 0)) + QStringLiteral(" · ")
                       + num(waiting) + QStringLiteral(" 条在队");
    return card;
}

DashboardSnapshot::Settle settle(const std::optional<QList<BillItem>> &bills, const QDateTime &now,
                                 const QTimeZone &zone)
{
    // A failed fetch still fills value with zero amounts, while the text names the failure and no
    // part is accented.
    if (!bills)
        return {QStringLiteral("今日对账:拉取失败,请重试"), std::nullopt, QStringLiteral("0 笔 · 退回 0 词元")};
    const auto [count, tokens] = todayRefunds(*bills, now, zone);
    const QString amount = formatTokenAmount(tokens) + QStringLiteral(" 词元");
    DashboardSnapshot::Settle result;
    result.value = num(count) + QStringLiteral(" 笔 · 退回 ") + amount;
    if (count < 1) {
        result.text = QStringLiteral("今日对账:暂无自动退回");
    } else {
        result.text = QStringLiteral("今日对账:自动退回 ") + num(count) + QStringLiteral(" 笔 · 共 ") + amount;
        // The same amount string ends the text above, so the highlighted part matches it exactly.
        result.accent = amount;
    }
    return result;
}

// The bills of type 2 created in [start, end), split by refund.
template<class Visit>
void forTodaysDeductions(const QList<BillItem> &bills, const QDateTime &now, const QTimeZone &zone, Visit visit)
{
    const auto [start, end] = todayInterval(now, zone);
    const qint64 from = start.toMSecsSinceEpoch();
    const qint64 to = end.toMSecsSinceEpoch();
    for (const BillItem &bill : bills) {
        if (bill.type != 2)
            continue;
        const qint64 at = bill.createdAt.toMSecsSinceEpoch();
        if (at < from || at >= to)
            continue;
        // The visitor gets each bill of today with its refund flag. Gross and refunds both come
        // through here, so they work on the same set of bills.
        visit(bill, isRefundOrderType(bill.orderType));
    }
}

} // namespace

// This test splits today's bills into spending and refunds with no overlap. Adding a code here
// moves its bills from gross to refunds, which lowers the net figure by twice their amount.
bool isRefundOrderType(qint64 orderType)
{
    return orderType == 13 || orderType == 14 || orderType == 98 || orderType == 99;
}

// The day is taken in the given zone, not in UTC. At UTC+8, 17:00 UTC is already 01:00 of the next
// day, so the interval starts at 16:00 UTC. Taking the start of the following day as the end,
// instead of adding 24 hours, allows for days that a clock change makes shorter or longer.
std::pair<QDateTime, QDateTime> todayInterval(const QDateTime &now, const QTimeZone &zone)
{
    const QDate day = now.toTimeZone(zone).date();
    const QDateTime start = day.startOfDay(zone);
    QDateTime end = day.addDays(1).startOfDay(zone);
    // If the zone yields no usable start for the next day, a plain 24 hours keeps the interval
    // non-empty.
    if (!end.isValid() || end <= start)
        end = start.addSecs(86400);
    return {start, end};
}

qint64 todayGrossSpent(const QList<BillItem> &bills, const QDateTime &now, const QTimeZone &zone)
{
    qint64 sum = 0;
    forTodaysDeductions(bills, now, zone, [&sum](const BillItem &bill, bool refund) {
        if (!refund)
            sum += bill.tokenAmount;
    });
    return sum;
}

std::pair<int, qint64> todayRefunds(const QList<BillItem> &bills, const QDateTime &now, const QTimeZone &zone)
{
    int count = 0;
    qint64 sum = 0;
    forTodaysDeductions(bills, now, zone, [&](const BillItem &bill, bool refund) {
        if (refund) {
            ++count;
            sum += bill.tokenAmount;
        }
    });
    return {count, sum};
}

qint64 todayNetSpent(const QList<BillItem> &bills, const QDateTime &now, const QTimeZone &zone)
{
    // The result can be negative, since a refund may belong to spending of an earlier day: 100
    // spent and 150 refunded today give -50. makeTokenCardMetric and spendBreakdownText both
    // handle that case.
    return todayGrossSpent(bills, now, zone) - todayRefunds(bills, now, zone).second;
}

// Groups copies by account and drops an account entirely once one of its copies is confirmed.
// Groups keep the order in which their accounts first appear, and copies keep their input order
// within a group.
QList<QList<HistoryRow>> pendingReviewGroups(const QList<HistoryRow> &copies)
{
    // Maps an account to its index in groups, not to a reference, because appending may move the
    // list's elements. The confirmed list runs parallel to groups and has to grow with it.
    QHash<quint64, qsizetype> groupOf;
    QList<QList<HistoryRow>> groups;
    QList<bool> confirmed;
    for (const HistoryRow &copy : copies) {
        auto found = groupOf.constFind(copy.tpaId);
        qsizetype index;
        if (found == groupOf.constEnd()) {
            index = groups.size();
            groupOf.insert(copy.tpaId, index);
            groups.append(QList<HistoryRow>());
            confirmed.append(false);
        } else {
            index = *found;
        }
        groups[index].append(copy);
        if (isConfirmed(copy))
            confirmed[index] = true;
    }
    QList<QList<HistoryRow>> kept;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        // Moving the group out saves a copy; each index is visited once, so the emptied entry is
        // not read again.
        if (!confirmed.at(i))
            kept.append(std::move(groups[i]));
    }
    return kept;
}

// Applies the same rule as pendingReviewGroups but only counts, so no rows are copied; a change to
// the rule has to be made in both. An account with 3 unconfirmed copies and another with 2, one of
// them confirmed, give {3, 1}.
std::pair<int, int> pendingReviewCounts(const QList<HistoryRow> &copies)
{
    struct Group
    {
        int size = 0;
        bool confirmed = false;
    };
    QHash<quint64, Group> groups;
    for (const HistoryRow &copy : copies) {
        // The lookup creates an empty group when an account is first met.
        Group &group = groups[copy.tpaId];
        ++group.size;
        if (isConfirmed(copy))
            group.confirmed = true;
    }
    int pending = 0;
    int kept = 0;
    // Hash order does not matter here, as only sums are taken; as_const keeps the loop from
    // detaching the hash.
    for (const Group &group : std::as_const(groups)) {
        if (group.confirmed)
            continue;
        pending += group.size;
        ++kept;
    }
    return {pending, kept};
}

std::optional<QString> spendBreakdownText(std::optional<qint64> gross, std::optional<qint64> refunded,
                                          std::optional<qint64> net)
{
    // Without a gross figure there is nothing to break down, whatever the other two hold. Refunds
    // appear from 1 upwards, and a negative net adds the remark that refunds from earlier days are
    // included.
    if (!gross)
        return std::nullopt;
    QString text = QStringLiteral("已扣 ") + formatTokenAmount(*gross);
    if (refunded.value_or(0) >= 1)
        text += QStringLiteral(" \u2212 退回 ") + formatTokenAmount(*refunded);
    if (net && *net < 0)
        text += QStringLiteral(" · 含往日退回");
    return text;
}

DashboardSnapshot::CardMetric makeTokenCardMetric(std::optional<qint64> balance, std::optional<qint64> net,
                                                  std::optional<qint64> refunded, std::optional<qint64> gross)
{
    DashboardSnapshot::CardMetric card;
    card.number = balance ? formatTokenAmount(*balance) : QStringLiteral("—");
    QString base;
    if (!net)
        base = QStringLiteral("今日 —");
    else if (*net < 0)
        base = QStringLiteral("今日 +") + formatTokenAmount(-*net);
    else
        base = QStringLiteral("今日 \u2212") + formatTokenAmount(*net);
    card.help = spendBreakdownText(gross, refunded, net);
    // A missing refund figure and a refund of 0 both leave the caption with its base part only.
    // Otherwise the accent is also the caption's last piece, so the two match.
    if (refunded && *refunded >= 1) {
        const QString accent = QStringLiteral("+") + formatTokenAmount(*refunded);
        card.captionAccent = accent;
        card.caption = base + QStringLiteral(" · 失败已退 ") + accent;
    } else {
        card.caption = base;
    }
    return card;
}

// Names are trimmed, blanks skipped and duplicates merged before counting. With the video prefix
// and unit, the names "A", " A ", "" and "B" give "视频批次 · A 等 2 个批次"; a single distinct name is
// shown without a count, and no name leaves the bare prefix.
QString batchTitle(const QString &prefix, const QStringList &names, const QString &unit)
{
    QStringList distinct;
    QSet<QString> seen;
    QSet<QString> seenRaw;
    for (const QString &name : names) {
        // A name met before trims to a name already counted.
        if (seenRaw.contains(name))
            continue;
        seenRaw.insert(name);
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        distinct.append(trimmed);
    }
    if (distinct.isEmpty())
        return prefix;
    if (distinct.size() == 1)
        return prefix + QStringLiteral(" · ") + distinct.first();
    return prefix + QStringLiteral(" · ") + distinct.first() + QStringLiteral(" 等 ") + num(distinct.size())
           + QStringLiteral(" ") + unit;
}

std::optional<DashboardSnapshot::BatchRow> videoBatchRow(const QList<TaskListItem> &tasks)
{
    int active = 0;
    qint64 done = 0;
    qint64 total = 0;
    int composable = 0;
    QStringList names;
    for (const TaskListItem &task : tasks) {
        if (isFinalStatus(task.status))
            continue;
        ++active;
        // Segments are pooled over the active tasks, so larger tasks weigh more: 1 of 2 and 3 of 8
        // give 4/10 = 0.4, not the mean of the two fractions.
        done += task.doneCount;
        total += task.totalCount;
        if (isComposable(task))
            ++composable;
        names.append(task.batchName);
    }
    // No active task means no row at all, not a row of zeros.
    if (active == 0)
        return std::nullopt;
    DashboardSnapshot::BatchRow row;
    row.id = QStringLiteral("batch.video");
    row.kind = DashboardSnapshot::BatchKind::video;
    row.title = batchTitle(QStringLiteral("视频批次"), names, QStringLiteral("个批次"));
    row.chip = num(active) + QStringLiteral(" 条");
    // With no segments known, progress stays unset, which avoids a division by zero and makes the
    // panel leave out the bar.
    if (total > 0)
        row.progress = double(done) / double(total);
    row.stateText = QStringLiteral("共 ") + num(active) + QStringLiteral(" 个任务");
    if (total > 0)
        row.stateText += QStringLiteral(" · ") + num(done) + QStringLiteral("/") + num(total) + QStringLiteral(" 段已完成");
    if (composable > 0)
        row.stateText += QStringLiteral(" · 可合成 ") + num(composable) + QStringLiteral(" 个");
    row.actionTitle = QStringLiteral("去工作台");
    return row;
}

int copyMissingCount(const QList<GenJob> &jobs)
{
    int missing = 0;
    for (const GenJob &job : jobs) {
        // Only failed jobs count as missing texts, since an unfinished one may still deliver. The
        // lower limit of 0 stops a job with extra texts from offsetting the gaps of others.
        if (job.status == GenJob::Status::failed)
            missing += std::max<int>(0, ReviewTitle::kCopiesPerJob - int(job.texts.size()));
    }
    return missing;
}

QString copyBatchChip(const QList<GenJob> &jobs)
{
    QSet<quint64> accounts;
    for (const GenJob &job : jobs)
        accounts.insert(job.tpaId);
    const qint64 count = jobs.size();
    const qint64 total = count * ReviewTitle::kCopiesPerJob;
    const qint64 n = accounts.size();
    // Testing n first guards the remainder against an empty job list. With k copies per job, 6
    // jobs over 3 accounts read as 3 accounts × 2k, while 5 jobs over 3 accounts do not divide
    // evenly and show the total of 5k.
    if (n > 0 && count % n == 0)
        return num(n) + QStringLiteral(" 号 × ") + num(total / n) + QStringLiteral(" 条");
    return num(total) + QStringLiteral(" 条");
}

std::optional<QString> copyBatchLabel(const QList<GenJob> &jobs)
{
    QStringList distinct;
    for (const GenJob &job : jobs) {
        const QString trimmed = job.label.trimmed();
        if (!distinct.contains(trimmed))
            distinct.append(trimmed);
    }
    // Needs one shared, non-blank label. A blank label counts as a value of its own, so "A"
    // together with "" gives no label.
    if (distinct.size() != 1 || distinct.first().isEmpty())
        return std::nullopt;
    const QString &label = distinct.first();
    // The kind is read from the first job alone. One distinct label implies at least one job, so
    // first() has an element here.
    switch (ReviewTitle::kind(jobs.first().request)) {
    case ReviewTitle::Kind::replicate:
        return QStringLiteral("复刻「") + label + QStringLiteral("」");
    case ReviewTitle::Kind::idea:
        return QStringLiteral("想法「") + label + QStringLiteral("」");
    case ReviewTitle::Kind::random:
        return QStringLiteral("随机写");
    case ReviewTitle::Kind::unknown:
        break;
    }
    return QStringLiteral("「") + label + QStringLiteral("」");
}

// Progress counts jobs while the state text counts copies. Of 4 jobs with 1 done and 1 failed, the
// bar stands at 2/4 = 0.5, because a failed job is finished too.
std::optional<DashboardSnapshot::BatchRow> copyBatchRow(const QList<GenJob> &jobs)
{
    if (jobs.isEmpty())
        return std::nullopt;
    qint64 finished = 0;
    qint64 texts = 0;
    for (const GenJob &job : jobs) {
        if (job.status == GenJob::Status::done || job.status == GenJob::Status::failed)
            ++finished;
        texts += job.texts.size();
    }
    const qint64 count = jobs.size();
    // Once the last job is done or failed the row disappears, so a row that is shown has progress
    // below 1.
    if (finished >= count)
        return std::nullopt;
    DashboardSnapshot::BatchRow row;
    row.id = QStringLiteral("batch.copy");
    row.kind = DashboardSnapshot::BatchKind::copy;
    // Without a common label an empty string goes in, which batchTitle skips, leaving the bare
    // prefix. At most one name is passed, so the unit text does not appear.
    row.title = batchTitle(QStringLiteral("文案批次"), {copyBatchLabel(jobs).value_or(QString())},
                           QStringLiteral("个来源"));
    row.chip = copyBatchChip(jobs);
    row.progress = double(finished) / double(count);
    row.stateText = QStringLiteral("已生成 ") + num(texts) + QStringLiteral("/")
                    + num(count * ReviewTitle::kCopiesPerJob) + QStringLiteral(" 条");
    const int missing = copyMissingCount(jobs);
    if (missing > 0)
        row.stateText += QStringLiteral(" · 失败 ") + num(missing) + QStringLiteral(" 条");
    row.actionTitle = QStringLiteral("查看");
    return row;
}

const QString &referenceReadyHint()
{
    static const QString hint = QStringLiteral("就绪后回到「") + QStringLiteral("视频")
                                + QStringLiteral(" · 批量发起」即可勾选提交");
    return hint;
}

std::optional<DashboardSnapshot::BatchRow> referenceBatchRow(const QList<RefItem> &refs)
{
    qint64 processing = 0;
    qint64 ready = 0;
    for (const RefItem &ref : refs) {
        // A status other than 0 or 1 enters neither count, and so is missing from the chip as
        // well.
        if (ref.status == 0)
            ++processing;
        else if (ref.status == 1)
            ++ready;
    }
    // Material that is ready does not keep the row alive; it shows only while something is still
    // processing. With 3 ready and 2 processing the chip reads 5.
    if (processing == 0)
        return std::nullopt;
    DashboardSnapshot::BatchRow row;
    row.id = QStringLiteral("batch.reference");
    row.kind = DashboardSnapshot::BatchKind::reference;
    row.title = QStringLiteral("参考素材预热");
    row.chip = num(ready + processing) + QStringLiteral(" 条");
    row.stateText = num(ready) + QStringLiteral(" 条已就绪 · ") + num(processing) + QStringLiteral(" 条处理中 · ")
                    + referenceReadyHint();
    return row;
}

// Gives at most one row per account, the first obstacle met in the order persona, avatar,
// preferences, subscription. Later ones show up only after the earlier one is resolved, so
// reordering the checks changes what the user is told.
QList<DashboardSnapshot::StuckRow> stuckRows(const QList<TPAccount> &accounts, const FactsMap &facts,
                                             const StatusMap &statuses, const QDateTime &now)
{
    using Kind = DashboardSnapshot::StuckKind;
    QList<DashboardSnapshot::StuckRow> rows;
    for (const TPAccount &account : accounts) {
        const auto add = [&](Kind kind, const QString &reason, const QString &action) {
            rows.append({account.id, kind, account.nickname, reason, action});
        };
        // A missing persona mode counts as 0. An account with status 3 is exempt from this check
        // but still goes through the ones below.
        if (account.personaMode.value_or(0) == 0 && account.status != 3) {
            add(Kind::persona, QStringLiteral("还没定人设 · 不能生成文案"), QStringLiteral("去借人设"));
            continue;
        }
        const auto fact = facts.constFind(account.id);
        // An account without facts is not reported as stuck; its avatar and preference checks are
        // skipped and the subscription check still runs.
        if (fact != facts.constEnd()) {
            // The presence of avatarStatus is tested before its value is read, so the order of
            // these conditions matters.
            if (fact->avatarId == 0 || !fact->avatarStatus || *fact->avatarStatus != 4) {
                add(Kind::avatar, QStringLiteral("数字人未就绪 · 不能出片"), QStringLiteral("去资产站"));
                continue;
            }
            if (fact->refMode.isEmpty()) {
                add(Kind::prefs, QStringLiteral("没设默认参考 · 批量会漏它"), QStringLiteral("设偏好"));
                continue;
            }
        }
        const auto status = statuses.constFind(account.id);
        // In the same way, an unknown subscription status adds no row.
        if (status != statuses.constEnd() && subscriptionDaysLeft(*status, now).isExpired())
            add(Kind::subscription, QStringLiteral("订阅已到期"), QStringLiteral("续费"));
    }
    return rows;
}

QString dashboardDateText(const QDateTime &now, const QTimeZone &zone)
{
    static const QString weekdays[] = {QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"),
                                       QStringLiteral("三"), QStringLiteral("四"), QStringLiteral("五"),
                                       QStringLiteral("六")};
    // The date depends on the zone, as in todayInterval, so the heading and today's figures change
    // at the same midnight.
    const QDate day = now.toTimeZone(zone).date();
    // Qt counts Monday as 1 … Sunday as 7; the row starts on Sunday.
    const int index = std::clamp(day.dayOfWeek() % 7, 0, 6);
    return num(day.month()) + QStringLiteral("月") + num(day.day()) + QStringLiteral("日 周") + weekdays[index];
}

// Assembles the snapshot from one now and one zone, so its parts agree on which day is today. The
// token card is not filled in here; makeTokenCardMetric builds that from its own arguments.
DashboardSnapshot buildDashboardSnapshot(const QDateTime &now, const QTimeZone &zone, const QList<TPAccount> &accounts,
                                         const FactsMap &facts, const StatusMap &statuses,
                                         const std::optional<QList<HistoryRow>> &copies, const QList<GenJob> &jobs,
                                         const std::optional<QList<TaskListItem>> &tasks,
                                         const std::optional<QList<BillItem>> &bills,
                                         const std::optional<QList<RefItem>> &refs, const QSet<QString> &activeDownloadIds)
{
    DashboardSnapshot s;
    s.reviewCard = reviewCard(copies);
    if (tasks) {
        s.videoCard = videoCard(*tasks);
        const auto [start, end] = todayInterval(now, zone);
        s.outputCard = outputCard(*tasks, {start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch()}, activeDownloadIds);
    } else {
        s.videoCard = failedCard();
        s.outputCard = failedCard();
    }
    // A failed fetch only leaves the video row out, as the two cards above already show the
    // failure. The order of these appends is also the order of the rows in the panel: video, copy,
    // reference.
    if (tasks) {
        if (auto row = videoBatchRow(*tasks))
            s.batches.append(*row);
    }
    // Jobs come as a plain list without a failed state, so an empty list simply adds no row.
    if (auto row = copyBatchRow(jobs))
        s.batches.append(*row);
    if (refs) {
        if (auto row = referenceBatchRow(*refs))
            s.batches.append(*row);
    }
    // Left at its default when there are no batches; the empty text below is set in either case
    // and the panel decides which to show.
    if (!s.batches.isEmpty())
        s.runningText = num(s.batches.size()) + QStringLiteral(" 个批次进行中");
    s.batchesEmptyText = QStringLiteral("现在没有批次在跑");
    s.settle = settle(bills, now, zone);
    s.stuck = stuckRows(accounts, facts, statuses, now);
    s.stuckCountText = num(s.stuck.size()) + QStringLiteral(" 个");
    s.stuckEmptyText = QStringLiteral("都齐了,放心批量");
    s.dateText = dashboardDateText(now, zone);
    s.accountsText = num(accounts.size()) + QStringLiteral(" 个账号");
    return s;
}

} // namespace DashboardBuilder
