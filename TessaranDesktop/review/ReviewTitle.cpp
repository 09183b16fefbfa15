/*
 * Builds the Chinese status and title strings of the review desk from generation jobs, store
 * groups and paging counts passed in by the caller. Nothing is kept between calls, so each text is
 * only as fresh as its arguments. Batch texts rest on two reductions of the job list, the set of
 * request kinds and the distinct labels; the batch title uses them to choose between a
 * single-source wording and a mixed one. Group texts read the cards and state of the store's
 * groups without changing them. Optional results are empty when there is nothing worth showing.
 */
#include "review/ReviewTitle.h"

#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingRecords.h"

namespace ReviewTitle {

namespace {

QString num(qint64 value)
{
    return QString::number(value);
}

QSet<Kind> kindsOf(const QList<GenJob> &jobs)
{
    QSet<Kind> kinds;
    for (const GenJob &job : jobs)
        kinds.insert(kind(job.request));
    return kinds;
}

// Set equality makes this false for an empty list as well as for a batch with one job of another
// kind.
bool onlyReplicate(const QList<GenJob> &jobs)
{
    return kindsOf(jobs) == QSet<Kind>{Kind::replicate};
}

int distinctAccounts(const QList<GenJob> &jobs)
{
    QSet<quint64> ids;
    for (const GenJob &job : jobs)
        ids.insert(job.tpaId);
    return int(ids.size());
}

} // namespace

// The order of the tests is the precedence: genType 1 wins even when an idea or link is filled in,
// and an idea wins over an item id or share link.
Kind kind(const GenRequest &request)
{
    if (request.genType == 1)
        return Kind::random;
    if (!request.myIdea.isEmpty())
        return Kind::idea;
    if (!request.itemId.isEmpty() || !request.shareLink.isEmpty())
        return Kind::replicate;
    return Kind::unknown;
}

// Keeps first-seen order, which replicateSources shows to the user; an empty label counts as a
// label too.
QStringList distinctLabels(const QList<GenJob> &jobs)
{
    QStringList labels;
    for (const GenJob &job : jobs) {
        if (!labels.contains(job.label))
            labels.append(job.label);
    }
    return labels;
}

QString batchTitle(const QList<GenJob> &jobs)
{
    const qint64 jobCount = jobs.size();
    if (jobCount == 0)
        return QStringLiteral("待审文案");
    const int accounts = distinctAccounts(jobs);
    const qint64 copies = jobCount * kCopiesPerJob;
    // The accounts test must come first, as it keeps the modulo from dividing by zero. 5 jobs over
    // 2 accounts do not divide, so the title gives only the total, 15.
    if (accounts < 1 || jobCount % accounts != 0)
        return QStringLiteral("本批 ") + num(copies) + QStringLiteral(" 篇");
    // Exact after the test above: 6 jobs over 2 accounts make 18 copies, 9 per account.
    const int perAccount = int(copies / accounts);
    const QStringList labels = distinctLabels(jobs);
    if (labels.size() != 1)
        return mixedTitle(jobs, labels, accounts, perAccount);
    const QString &label = labels.first();
    const QString tail = QStringLiteral("· ") + num(accounts) + QStringLiteral(" 号 × ") + num(perAccount)
                         + QStringLiteral(" 篇");
    switch (kind(jobs.first().request)) {
    case Kind::random:
        return QStringLiteral("随机写 ") + tail;
    case Kind::idea:
        return QStringLiteral("想法「") + label + QStringLiteral("」") + tail;
    case Kind::replicate:
        return QStringLiteral("复刻「") + label + QStringLiteral("」") + tail;
    case Kind::unknown:
        break;
    }
    return QStringLiteral("「") + label + QStringLiteral("」") + tail;
}

QString mixedTitle(const QList<GenJob> &jobs, const QStringList &labels, int accounts, int perAccount)
{
    const qint64 labelCount = labels.size();
    // The per-source wording needs as many jobs as accounts times labels. With 2 accounts, 3
    // labels and 6 jobs, perAccount is 9 and each source shows 9 / 3 = 3 copies.
    if (labelCount > 0 && onlyReplicate(jobs) && qint64(jobs.size()) == qint64(accounts) * labelCount) {
        return QStringLiteral("复刻 ") + num(labelCount) + QStringLiteral(" 条爆款 · 各 ") + num(accounts)
               + QStringLiteral(" 号 × ") + num(perAccount / labelCount) + QStringLiteral(" 篇");
    }
    return QStringLiteral("本批 ") + num(accounts) + QStringLiteral(" 号 × ") + num(perAccount) + QStringLiteral(" 篇");
}

std::optional<QString> replicateSources(const QList<GenJob> &jobs)
{
    const QStringList labels = distinctLabels(jobs);
    // A single label is already named in the batch title, so sources are listed only from two up.
    if (labels.size() < 2 || !onlyReplicate(jobs))
        return std::nullopt;
    QString text = QStringLiteral("复刻自:");
    for (const QString &label : labels)
        text += QStringLiteral("「") + label + QStringLiteral("」");
    return text;
}

QString sourceLine(Kind kind, const QString &label)
{
    switch (kind) {
    case Kind::replicate:
        return QStringLiteral("复刻自「") + label + QStringLiteral("」");
    case Kind::idea:
        return QStringLiteral("想法:") + label;
    case Kind::random:
        return QStringLiteral("随机写");
    case Kind::unknown:
        break;
    }
    return label;
}

QString pendingChipText(int count, bool paged)
{
    return (paged ? QStringLiteral("本页待选 ") : QStringLiteral("待选 ")) + num(count);
}

QString generatingText(int done, int jobs)
{
    return QStringLiteral("生成中 ") + num(done) + QStringLiteral("/") + num(jobs) + QStringLiteral(" 路");
}

QString failedSuffix(int failed)
{
    // Empty rather than optional, so the caller can append it unconditionally; the text brings its
    // own separator.
    if (failed < 1)
        return QString();
    return QStringLiteral(" · 失败 ") + num(failed) + QStringLiteral("(已自动退词元)");
}

QString loadedText(int loaded, std::optional<int> total)
{
    // A total of 0 is treated like an unknown one, leaving just the loaded count.
    if (total && *total >= 1)
        return QStringLiteral("已加载 ") + num(loaded) + QStringLiteral(" 条 · 共 ") + num(*total)
               + QStringLiteral(" 条文案");
    return QStringLiteral("已加载 ") + num(loaded) + QStringLiteral(" 条");
}

QString loadMoreText(int loaded, std::optional<int> total)
{
    // Without this test a total at or below the loaded count would show a remainder of zero or
    // less; 100 loaded of 250 shows 150.
    if (!total || loaded >= *total)
        return QStringLiteral("加载更多");
    return QStringLiteral("加载更多 · 还有 ") + num(qint64(*total) - loaded) + QStringLiteral(" 条未加载");
}

std::pair<int, int> belowViewportCounts(const QList<ReviewStore::Group> &groups, const QSet<QString> &belowIds)
{
    // Collected over all groups, not just those below: a confirmed card in a visible group also
    // settles its account's groups further down.
    QSet<quint64> settled;
    for (const ReviewStore::Group &group : groups) {
        for (const ReviewStore::Card &card : group.cards) {
            if (card.confirmed) {
                settled.insert(group.tpaId);
                break;
            }
        }
    }
    if (belowIds.isEmpty())
        return {0, 0};
    QSet<quint64> accounts;
    int pending = 0;
    for (const ReviewStore::Group &group : groups) {
        if (!belowIds.contains(group.id) || settled.contains(group.tpaId))
            continue;
        // The set counts an account once however many of its groups lie below, while the cards of
        // those groups add up: two groups of 3 cards give 1 account and 6 pending.
        accounts.insert(group.tpaId);
        pending += int(group.cards.size());
    }
    return {int(accounts.size()), pending};
}

std::optional<QString> scrollHintText(int accounts, int pending)
{
    if (accounts < 1 || pending < 1)
        return std::nullopt;
    return QStringLiteral("下面还有 ") + num(accounts) + QStringLiteral(" 个号 · ") + num(pending)
           + QStringLiteral(" 条待选 · 向下滚动继续审");
}

QString groupStatusText(const ReviewStore::Group &group)
{
    const qint64 total = group.cards.size();
    switch (group.state.kind) {
    case ReviewStore::GroupState::Kind::failed:
        return group.state.message;
    case ReviewStore::GroupState::Kind::ready: {
        qint64 confirmed = 0;
        for (const ReviewStore::Card &card : group.cards)
            confirmed += card.confirmed ? 1 : 0;
        if (confirmed >= 1)
            return QStringLiteral("✓ 已确定 ") + num(confirmed) + QStringLiteral(" 条 · 其余 ") + num(total - confirmed)
                   + QStringLiteral(" 条已存历史");
        return num(total) + QStringLiteral(" 条都待选");
    }
    case ReviewStore::GroupState::Kind::generating:
        break;
    }
    // Reached only while generating; cards may arrive before the job ends, so 2 cards show as 2/3.
    if (total >= 1)
        return QStringLiteral("生成中 · 已出 ") + num(total) + QStringLiteral("/") + num(kCopiesPerJob)
               + QStringLiteral(" 篇");
    return QStringLiteral("正在生成 ") + num(kCopiesPerJob) + QStringLiteral(" 篇…");
}

} // namespace ReviewTitle
