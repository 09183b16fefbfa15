/*
 * Holds the rules of the copy launch as functions without state of their own: accounts, statuses,
 * balance and time all come in as arguments. Accounts are first split into selectable and blocked;
 * the selection and the mode then give the routes, the cost and whether a start is allowed, and
 * the job builders turn the same inputs into GenJob lists for the batch. Later functions read such
 * a list back to word the notice, find the accounts to resend for and count for the review badge.
 * Blank text is treated as no idea throughout, by way of hasContent() or trimming.
 */
#include "copywriting/CopyLaunchRules.h"

#include "client/DSColor.h"
#include "client/Graphemes.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"

#include <algorithm>
#include <QUuid>

namespace CopyLaunch {

namespace {

const QString kDot = QStringLiteral(" · ");

// An id without an entry gives nullopt, which is handed on to subscriptionDaysLeft() and not taken
// here as expired.
std::optional<SubscriptionStatus> statusOf(quint64 id, const StatusMap &statuses)
{
    const auto it = statuses.constFind(id);
    if (it == statuses.constEnd())
        return std::nullopt;
    return *it;
}

bool expired(const TPAccount &account, const StatusMap &statuses, const QDateTime &now)
{
    return subscriptionDaysLeft(statusOf(account.id, statuses), now).isExpired();
}

// Sets the account, value and free flag itself, whatever the caller's request held;
// CopyBatchStore::markFreeFirstJobs() decides later which jobs are free. The id is new on each
// call, so building the same jobs twice gives lists that do not compare equal.
GenJob makeJob(const TPAccount &account, QString label, GenRequest request)
{
    GenJob job;
    job.id = QUuid::createUuid();
    job.tpaId = account.id;
    job.accountName = account.nickname;
    job.label = std::move(label);
    request.tpaId = account.id;
    request.value = 0;
    request.free = false;
    job.request = std::move(request);
    return job;
}

} // namespace

bool hasContent(const QString &text)
{
    return !text.trimmed().isEmpty();
}

// A missing mode counts as 0, and mode 0 is settled only with status 3. No mode and status 1 is
// unsettled; mode 2 and status 1 is settled.
bool personaUnsettled(const TPAccount &account)
{
    return account.personaMode.value_or(0) == 0 && account.status != 3;
}

// Expiry is tested first, so an account that is both expired and unsettled is reported as expired.
std::optional<BlockReason> blockReason(const TPAccount &account, const StatusMap &statuses, const QDateTime &now)
{
    if (expired(account, statuses, now))
        return BlockReason::expired;
    if (personaUnsettled(account))
        return BlockReason::persona;
    return std::nullopt;
}

QList<TPAccount> selectableAccounts(const QList<TPAccount> &accounts, const StatusMap &statuses, const QDateTime &now)
{
    QList<TPAccount> out;
    for (const TPAccount &account : accounts) {
        if (!blockReason(account, statuses, now))
            out.append(account);
    }
    return out;
}

// Goes through the list and not the set, so the result has the list's order, and a chosen id that
// is no longer listed drops out.
QList<TPAccount> selectedAccounts(const QList<TPAccount> &accounts, const QSet<quint64> &selected)
{
    QList<TPAccount> out;
    for (const TPAccount &account : accounts) {
        if (selected.contains(account.id))
            out.append(account);
    }
    return out;
}

QList<std::pair<TPAccount, BlockReason>> blockedAccounts(const QList<TPAccount> &accounts, const StatusMap &statuses,
                                                         const QDateTime &now)
{
    QList<std::pair<TPAccount, BlockReason>> out;
    for (const TPAccount &account : accounts) {
        if (const auto reason = blockReason(account, statuses, now))
            out.append({account, *reason});
    }
    return out;
}

bool everySelectableChosen(const QList<TPAccount> &selectable, const QSet<quint64> &selected)
{
    // Without this an empty list would pass the loop as fully chosen, and the button would offer
    // to clear.
    if (selectable.isEmpty())
        return false;
    for (const TPAccount &account : selectable) {
        if (!selected.contains(account.id))
            return false;
    }
    return true;
}

// Replaces the selection instead of adding to it. With 1 and 2 selectable and 1 and 9 chosen the
// result is 1 and 2; toggling again gives the empty set.
QSet<quint64> toggledSelectAll(const QList<TPAccount> &selectable, const QSet<quint64> &selected)
{
    if (everySelectableChosen(selectable, selected))
        return {};
    QSet<quint64> out;
    for (const TPAccount &account : selectable)
        out.insert(account.id);
    return out;
}

QSet<quint64> idsWithTag(const QList<TPAccount> &selectable, const QString &tag)
{
    QSet<quint64> out;
    for (const TPAccount &account : selectable) {
        // The whole tag has to match, case included; an account without a tag matches none, not
        // even an empty one.
        if (account.childTagName && *account.childTagName == tag)
            out.insert(account.id);
    }
    return out;
}

QString tagEntryTitle(const QString &tag, qsizetype count)
{
    return tag + QStringLiteral("(") + QString::number(count) + QStringLiteral(" 个)");
}

QString selectAllTitle(const QList<TPAccount> &selectable, const QSet<quint64> &selected)
{
    return everySelectableChosen(selectable, selected) ? QStringLiteral("清空") : QStringLiteral("全选");
}

QString accountStepTitle(qsizetype selectedCount)
{
    return QStringLiteral("① 给哪些号写 · 已选 ") + QString::number(selectedCount) + QStringLiteral(" 个");
}

QSet<quint64> readyAccountIds(const QList<TPAccount> &candidates, const FactsMap &facts, const StatusMap &statuses,
                              const QDateTime &now)
{
    QSet<quint64> out;
    for (const TPAccount &account : candidates) {
        if (personaUnsettled(account))
            continue;
        // An account whose facts are not in the map is let through; only facts that are there and
        // incomplete rule it out.
        const auto fact = facts.constFind(account.id);
        if (fact != facts.constEnd() && !fact->isComplete())
            continue;
        if (expired(account, statuses, now))
            continue;
        out.insert(account.id);
    }
    return out;
}

// Both parts can appear together, joined by the dot. With at least one ready account and none
// unread there is nothing to say, and nullopt is returned.
std::optional<QString> readyNoteText(qsizetype readyCount, qsizetype unreadCount)
{
    QStringList parts;
    if (readyCount == 0)
        parts.append(QStringLiteral("没有齐活的号"));
    if (unreadCount >= 1)
        parts.append(QStringLiteral("有 ") + QString::number(unreadCount) + QStringLiteral(" 个号的状态这次没读到,没算它们"));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(kDot);
}

qint64 routeCount(BatchMath::CopyMode mode, qsizetype selectedCount, qsizetype sourceCount)
{
    // Replication writes each source for each account: 4 accounts and 3 sources make 12 routes. In
    // the other modes an account is one route and the sources are ignored. The operands are
    // widened before the multiplication.
    if (mode == BatchMath::CopyMode::replicate)
        return qint64(selectedCount) * qint64(sourceCount);
    return selectedCount;
}

QString startButtonText(qint64 routes)
{
    return QStringLiteral("开始生成 ") + QString::number(routes * kTextsPerRoute) + QStringLiteral(" 篇");
}

qint64 costTotal(qint64 routes)
{
    return routes * kTextsPerRoute * kCreditsPerText;
}

// A balance equal to the total is enough. For a total of 120, a balance of 120 reads as sufficient
// and 90 as 30 short; an unknown balance shows a dash. The price in the text is written out, so it
// has to be changed together with kCreditsPerText.
QString costNoteText(qint64 total, std::optional<qint64> balance)
{
    QString text = QStringLiteral("10 词元/篇");
    if (!balance)
        return text + QStringLiteral(" · 余额 —");
    if (*balance >= total)
        return text + QStringLiteral(" · 余额 ") + formatTokenAmount(*balance) + QStringLiteral(" 充足");
    return text + QStringLiteral(" · 余额 ") + formatTokenAmount(*balance) + QStringLiteral(" 不够 · 还差 ")
        + formatTokenAmount(total - *balance);
}

bool costShort(qint64 total, std::optional<qint64> balance)
{
    // An unknown balance is not reported as short. The comparison has to agree with the one in
    // costNoteText().
    return balance && *balance < total;
}

// The account's own text wins when it has content, else the unified idea, else nothing. The text
// is returned untrimmed, as it was typed.
std::optional<QString> accountIdea(quint64 accountId, const QHash<quint64, QString> &overrides,
                                   const QString &unifiedIdea)
{
    const auto it = overrides.constFind(accountId);
    if (it != overrides.constEnd() && hasContent(*it))
        return *it;
    if (hasContent(unifiedIdea))
        return unifiedIdea;
    return std::nullopt;
}

bool startDisabled(const StartInputs &inputs)
{
    if (inputs.running)
        return true;
    if (inputs.selected.isEmpty())
        return true;
    switch (inputs.mode) {
    case BatchMath::CopyMode::replicate:
        return inputs.sourceCount == 0;
    case BatchMath::CopyMode::idea:
        // The chosen ids can be non-empty while none of them is in the account list. The loop
        // below would then find nothing missing and allow a start without jobs.
        if (inputs.selectedAccounts.isEmpty())
            return true;
        // One account without an idea holds back the whole start, since ideaJobs() would leave it
        // out without notice.
        for (const TPAccount &account : inputs.selectedAccounts) {
            if (!accountIdea(account.id, inputs.overrides, inputs.unifiedIdea))
                return true;
        }
        return false;
    case BatchMath::CopyMode::random:
        return false;
    }
    return true;
}

// Sources are the outer loop, so the first source goes to all accounts before the second begins:
// sources A and B with accounts 1 and 2 give A1, A2, B1, B2. The batch begins jobs in this order,
// and each account's first job, the one marked free, belongs to the first source.
QList<GenJob> replicateJobs(const QList<CopySource> &sources, const QList<TPAccount> &accounts)
{
    QList<GenJob> out;
    for (const CopySource &source : sources) {
        for (const TPAccount &account : accounts) {
            GenRequest request;
            request.genType = 3;
            // The key fills one of two fields by origin: an item id for the square, a share link
            // for anything else. The other stays unset.
            if (source.origin == CopySource::Origin::square)
                request.itemId = source.key;
            else
                request.shareLink = source.key;
            out.append(makeJob(account, source.title, request));
        }
    }
    return out;
}

QList<GenJob> ideaJobs(const QList<TPAccount> &accounts, const QHash<quint64, QString> &overrides,
                       const QString &unifiedIdea)
{
    QList<GenJob> out;
    for (const TPAccount &account : accounts) {
        const std::optional<QString> idea = accountIdea(account.id, overrides, unifiedIdea);
        // No request is made without an idea; startDisabled() keeps the form from getting this far
        // in that case.
        if (!idea)
            continue;
        GenRequest request;
        request.genType = 3;
        request.myIdea = *idea;
        // The label is cut by graphemes, so a combined character is not split; the request carries
        // the full idea.
        out.append(makeJob(account, leftGraphemes(*idea, kIdeaLabelLength), request));
    }
    return out;
}

QList<GenJob> randomJobs(const QList<TPAccount> &accounts)
{
    QList<GenJob> out;
    for (const TPAccount &account : accounts) {
        GenRequest request;
        request.genType = 1;
        out.append(makeJob(account, QStringLiteral("随机写"), request));
    }
    return out;
}

// A missing mode counts as 0, and values other than 0, 1 and 2 are not counted. Modes none, 0, 2
// and 5 give two entries, with counts 2 and 1. Kinds that count zero are left out.
QList<PersonaKindEntry> personaKindCounts(const QList<TPAccount> &accounts)
{
    qsizetype own = 0, bench = 0, borrowed = 0;
    for (const TPAccount &account : accounts) {
        const qint64 mode = account.personaMode.value_or(0);
        if (mode == 0)
            ++own;
        else if (mode == 2)
            ++bench;
        else if (mode == 1)
            ++borrowed;
    }
    QList<PersonaKindEntry> out;
    if (own >= 1)
        out.append({QStringLiteral("自己的人设"), own, DSColor::successDeep()});
    if (bench >= 1)
        out.append({QStringLiteral("对标的人设"), bench, DSColor::brandDeep()});
    if (borrowed >= 1)
        out.append({QStringLiteral("借的人设"), borrowed, DSColor::inkTertiary()});
    return out;
}

std::pair<QString, QColor> shortPersonaLabel(std::optional<qint64> personaMode)
{
    const qint64 mode = personaMode.value_or(0);
    if (mode == 2)
        return {QStringLiteral("对标"), DSColor::brandDeep()};
    if (mode == 1)
        return {QStringLiteral("借的"), DSColor::inkTertiary()};
    // Reached for 0, for a missing mode and for any value besides 1 and 2.
    return {QStringLiteral("自己"), DSColor::successDeep()};
}

std::optional<QString> personaNote(qint64 mode, const QString &sourceNickname)
{
    // A source name of spaces is as good as none: the note would otherwise name nobody.
    const QString name = sourceNickname.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    if (mode == 2)
        return QStringLiteral("以对标 @") + name + QStringLiteral(" 的人设写");
    if (mode == 1)
        return QStringLiteral("以借的 @") + name + QStringLiteral(" 的人设写");
    return std::nullopt;
}

QString ideaLine(const QString &overrideText, qint64 mode, const QString &sourceNickname)
{
    const QString trimmed = overrideText.trimmed();
    if (!trimmed.isEmpty())
        return QStringLiteral("已单独写:") + trimmed;
    if (const auto note = personaNote(mode, sourceNickname))
        return QStringLiteral("用统一想法") + kDot + *note;
    return QStringLiteral("用统一想法");
}

QString ideaLineFor(const TPAccount &account, const QString &overrideText)
{
    return ideaLine(overrideText, account.personaMode.value_or(0), account.personaSourceNickname.value_or(QString()));
}

QString blockedLineText(const QList<std::pair<TPAccount, BlockReason>> &blocked)
{
    QStringList entries;
    for (const auto &[account, reason] : blocked) {
        entries.append(account.nickname + QStringLiteral("(")
                       + (reason == BlockReason::expired ? QStringLiteral("订阅到期") : QStringLiteral("人设未定"))
                       + QStringLiteral(")"));
    }
    return QString::number(blocked.size()) + QStringLiteral(" 个号不可选:") + entries.join(kDot);
}

QString modeSummaryLabel(BatchMath::CopyMode mode, qsizetype sourceCount)
{
    switch (mode) {
    case BatchMath::CopyMode::replicate:
        return QString::number(sourceCount) + QStringLiteral(" 条爆款 × 每号 3 篇");
    case BatchMath::CopyMode::idea:
        return QStringLiteral("统一想法 × 每号 3 篇");
    case BatchMath::CopyMode::random:
        return QStringLiteral("随机写 × 每号 3 篇");
    }
    return QString();
}

QString startFootnote(bool running, qsizetype doneCount, qsizetype jobCount)
{
    if (running)
        return QStringLiteral("生成中 ") + QString::number(doneCount) + QStringLiteral("/") + QString::number(jobCount)
            + QStringLiteral(" 路 · 去「审核」看");
    return QStringLiteral("通常 5 分钟内 · 完成后进「审核」");
}

QString againStartTitle()
{
    return QStringLiteral("再次为这些号生成文案?");
}

QString againStartBody(const QStringList &accountNames)
{
    constexpr qsizetype kNamed = 3;
    QString who;
    // At most three names are written out, and mid() copes with shorter lists. The number added
    // after them is the total, not the rest: five accounts give three names and then 5.
    for (const QString &name : accountNames.mid(0, kNamed))
        who += QStringLiteral("「") + name + QStringLiteral("」");
    if (accountNames.size() > kNamed)
        who += QStringLiteral("等 ") + QString::number(accountNames.size()) + QStringLiteral(" 个号");
    return who
        + QStringLiteral("上一次生成没收到回执或没读到结果,查不清是否已经生成并扣了词元。再生成的话,要是上一次其实已经生成,"
                         "可能会再扣一次词元。先到「文案历史」看看这些号有没有新出的文案。");
}

QString againStartOkText()
{
    return QStringLiteral("仍要生成");
}

QString hitSummaryText(qsizetype sourceCount, qsizetype selectedCount)
{
    if (sourceCount == 0)
        return QStringLiteral("粘贴抖音视频链接,一行一条,可粘多条");
    return QStringLiteral("已识别 ") + QString::number(sourceCount) + QStringLiteral(" 条爆款 · 每条给已选的 ")
        + QString::number(selectedCount) + QStringLiteral(" 个号各写 3 篇备选");
}

QString ideaScopeText(qsizetype selectedCount)
{
    return QStringLiteral("统一想法 · 应用到全部 ") + QString::number(selectedCount) + QStringLiteral(" 个号");
}

QString ideaCounterText(const QString &unifiedIdea)
{
    // Counts characters as the reader sees them, so an emoji made of several code points counts as
    // one.
    return QString::number(graphemeCount(unifiedIdea)) + QStringLiteral(" / 200");
}

QString overrideExpanderTitle(qsizetype count, bool expanded)
{
    if (expanded)
        return QStringLiteral("收起 ▴");
    return QStringLiteral("展开全部 ") + QString::number(count) + QStringLiteral(" 个 ▾");
}

// Lists each distinct reason once, in the order in which the jobs first show it; failed jobs with
// no reason or an empty one add nothing.
QStringList failedReasons(const QList<GenJob> &jobs)
{
    QStringList out;
    for (const GenJob &job : jobs) {
        if (job.status != GenJob::Status::failed || !job.failReason || job.failReason->isEmpty())
            continue;
        if (!out.contains(*job.failReason))
            out.append(*job.failReason);
    }
    return out;
}

bool noticeShown(bool dismissed, const QList<GenJob> &jobs, bool running, int failedCount)
{
    return !dismissed && !jobs.isEmpty() && (running || failedCount >= 1);
}

// Words the one line of the notice, if there is one. During a run it speaks of waiting; after it,
// of failures.
std::optional<NoticeLine> noticeLine(const QList<GenJob> &jobs, bool running, int doneCount, int failedCount,
                                     double pollInterval, int pollLimit, qint64 elapsedSeconds)
{
    if (jobs.isEmpty())
        return std::nullopt;
    if (running) {
        // The first job to finish or fail ends the waiting line for the rest of the run.
        if (doneCount != 0 || failedCount != 0 || elapsedSeconds < kNoticeWaitSeconds)
            return std::nullopt;
        // Whole minutes, rounded down but at least 1: 150 seconds read as 2. The limit is the
        // interval times the polls, so the store's initial 2 seconds and 300 polls give 600
        // seconds, or 10 minutes.
        const qint64 minutes = qMax<qint64>(1, elapsedSeconds / 60);
        const qint64 limit = qMax<qint64>(1, qint64(pollInterval * double(pollLimit) / 60.0));
        return NoticeLine{NoticeLine::Kind::waiting,
                          QStringLiteral("已经等了 ") + QString::number(minutes) + QStringLiteral(" 分钟还没出第一篇,满 ")
                              + QString::number(limit) + QStringLiteral(" 分钟还不出会自动判超时并告诉你。"),
                          0};
    }
    if (failedCount < 1)
        return std::nullopt;
    QString text = QString::number(failedCount) + QStringLiteral(" 路没出稿");
    const QStringList reasons = failedReasons(jobs);
    if (!reasons.isEmpty())
        text += QStringLiteral(":") + reasons.join(QStringLiteral("、"));
    // A route whose start answer was lost may have been charged: it is not
    // offered for the one-click resend.
    const int unknown = int(std::count_if(jobs.cbegin(), jobs.cend(), [](const GenJob &job) {
        return job.status == GenJob::Status::failed && job.outcomeUnknown;
    }));
    // The last value is the number of routes open to a resend: 5 failed with 2 of unknown outcome
    // leave 3. It is held at 0 because the failed count comes from the caller and the unknown ones
    // are counted here.
    return NoticeLine{NoticeLine::Kind::failed, text, std::max(failedCount - unknown, 0)};
}

// Gives accounts, not routes: an account with three failed routes appears once, in job order. Jobs
// of unknown outcome are passed over, since starting them again could charge twice.
QList<quint64> failedAccountIds(const QList<GenJob> &jobs)
{
    QList<quint64> out;
    for (const GenJob &job : jobs) {
        if (job.status == GenJob::Status::failed && !job.outcomeUnknown && !out.contains(job.tpaId))
            out.append(job.tpaId);
    }
    return out;
}

// Without jobs there is no badge, whatever the desk holds. Once the desk has groups its pending
// number is used, even when it is 0; until then the texts received so far are added up, so jobs
// with 3, 0 and 2 texts show 5.
std::optional<qsizetype> reviewBadgeCount(const QList<GenJob> &jobs, bool deskHasGroups, qsizetype deskPending)
{
    if (jobs.isEmpty())
        return std::nullopt;
    if (deskHasGroups)
        return deskPending;
    qsizetype texts = 0;
    for (const GenJob &job : jobs)
        texts += job.texts.size();
    return texts;
}

} // namespace CopyLaunch
