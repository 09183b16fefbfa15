/*
 * Turns an account's stored status and its benchmark list into the texts, tones, price notes and
 * enabled flags of persona choosing and batch borrowing. Two status tests, for analysed and for
 * failed, carry most of the decisions, and a benchmark that passes neither counts as still being
 * analysed. The failure rendering settles what a re-run costs, and the subtitle takes its refund
 * note from there. For batch borrowing, source lists are merged by id and can then be narrowed to
 * the analysed ones, while each target account gets a note on its present persona.
 */
#include "persona/PersonaRules.h"

#include "client/Texts.h"

#include <QStringList>

#include <algorithm>

QList<PersonaOption> personaOptions(const TPAccount &account)
{
    QList<PersonaOption> options;
    PersonaOption own;
    own.code = personaOwn;
    own.title = QStringLiteral("自己的人设");
    // Account status and benchStatus are numbered differently: 3 means ready here, but failed in
    // isBenchFailed.
    own.selectable = account.status == 3;
    if (own.selectable) {
        own.chip = QStringLiteral("已就绪");
        own.chipTone = PersonaOption::ChipTone::success;
        own.description = QStringLiteral("从本账号 ") + QString::number(account.videoCount) + QStringLiteral(" 条视频分析得出");
    } else {
        own.description = QStringLiteral("本账号还没完成分析,暂不可选自己的人设");
    }
    options.append(own);

    // Keeps the default selectable = true and has no chip. Neither this option nor the next looks
    // at the account, so both stay open while its own analysis is unfinished.
    PersonaOption borrowed;
    borrowed.code = personaBorrowed;
    borrowed.title = QStringLiteral("借的人设");
    borrowed.description = QStringLiteral("把对标账号的人设,作为本账号的人设使用。新号(还没视频可分析)常用这条。");
    options.append(borrowed);

    PersonaOption bench;
    bench.code = personaBenchmark;
    bench.title = QStringLiteral("对标的人设");
    bench.chip = QStringLiteral("对标模式");
    bench.chipTone = PersonaOption::ChipTone::brand;
    bench.description = QStringLiteral("把对标人设的优秀能力强化到自身来,一般自身人设力不强,用这种模式。");
    options.append(bench);
    return options;
}

bool isBenchAnalysed(const BenchAccount &bench)
{
    return bench.benchStatus == 2;
}

bool isBenchFailed(const BenchAccount &bench)
{
    return bench.benchStatus == 3;
}

QString benchPriceText()
{
    return QString::number(benchPrice) + QStringLiteral(" 词元");
}

// The unanalysed form ends in a separator because benchSubtitleSegments puts a state segment right
// after it; the analysed form is complete by itself. A missing fan count is shown as zero.
QString benchFansText(std::optional<qint64> fans, bool analysed)
{
    return compactCountText(fans.value_or(0)) + QStringLiteral("粉")
        + (analysed ? QStringLiteral(" · 已分析") : QStringLiteral(" · "));
}

// The refund decides the cost. Without one (a missing flag counts as none) the earlier charge
// still covers the re-run, so it is unpaid whatever free says. After a refund the re-run costs 200
// again unless free is set.
std::optional<BenchFailureRender> benchFailureRender(const BenchAccount &bench, bool free)
{
    if (!isBenchFailed(bench))
        return std::nullopt;
    BenchFailureRender render;
    if (bench.benchRefunded.value_or(false)) {
        render.refundNote = QStringLiteral(" · 已退回 ") + benchPriceText();
        render.buttonTitle = QStringLiteral("重新分析");
        render.priceNote = free ? QStringLiteral("免费") : benchPriceText();
        render.paid = !free;
    } else {
        render.pill = QStringLiteral("失败,可免费重试");
        render.buttonTitle = QStringLiteral("重试");
        render.priceNote = QStringLiteral("不重复扣费");
        render.paid = false;
    }
    return render;
}

QList<BenchSubtitleSegment> benchSubtitleSegments(const BenchAccount &bench)
{
    QList<BenchSubtitleSegment> segments{{benchFansText(bench.fansCount, isBenchAnalysed(bench)), BenchSubtitleTone::muted}};
    // Passing false for free is harmless: it affects the price note and paid, while just the
    // refund note is read here.
    if (const auto failure = benchFailureRender(bench, false)) {
        segments.append({QStringLiteral("分析失败"), BenchSubtitleTone::danger});
        if (failure->refundNote)
            segments.append({*failure->refundNote, BenchSubtitleTone::muted});
    } else if (!isBenchAnalysed(bench)) {
        segments.append({QStringLiteral("分析中 通常 5 分钟内"), BenchSubtitleTone::warning});
    }
    return segments;
}

QString benchStatusText(const BenchAccount &bench)
{
    if (isBenchFailed(bench))
        return bench.benchRefunded.value_or(false) ? QStringLiteral("分析失败·已退款") : QStringLiteral("分析失败·可免费重试");
    if (isBenchAnalysed(bench))
        return QStringLiteral("已分析");
    return QStringLiteral("分析中");
}

bool isBenchBlocked(int mode, const BenchAccount &bench)
{
    // Failed benchmarks are blocked too, though benchBlockedCaption gives them no caption, since
    // its text promises that the analysis will finish.
    return mode == personaBenchmark && !isBenchAnalysed(bench);
}

std::optional<QString> benchBlockedCaption(int mode, const BenchAccount &bench)
{
    if (mode == personaBenchmark && !isBenchAnalysed(bench) && !isBenchFailed(bench))
        return QStringLiteral("分析中,完成后可选");
    return std::nullopt;
}

bool isBenchSelectable(int mode, const BenchAccount &bench)
{
    // Borrowing accepts a benchmark in any state, even a failed one; in own mode nothing is
    // selectable.
    return mode == personaBorrowed || (mode == personaBenchmark && isBenchAnalysed(bench));
}

QList<BenchAccount> pendingBenches(const QList<BenchAccount> &benches)
{
    QList<BenchAccount> pending;
    for (const auto &bench : benches) {
        if (!isBenchAnalysed(bench))
            pending.append(bench);
    }
    return pending;
}

std::optional<BenchAccount> currentSourceBench(int pickerMode, std::optional<quint64> sourceTpaId,
                                               const QList<BenchAccount> &benches)
{
    if (!sourceTpaId)
        return std::nullopt;
    for (const auto &bench : benches) {
        if (bench.id != *sourceTpaId)
            continue;
        // The same stored source can be chosen in one mode and not in the other: with source 7
        // still being analysed, mode 1 returns it, while mode 2 returns nothing and the picker
        // falls back to its hint.
        if (pickerMode == personaBenchmark && !isBenchAnalysed(bench))
            return std::nullopt;
        return bench;
    }
    return std::nullopt;
}

bool benchAddIsFree(const SearchedUser &user, const QList<BenchAccount> &benches, bool benchFree)
{
    for (const auto &bench : benches) {
        // A refunded failure doesn't count here, as no charge is left to cover a new analysis; it
        // falls through to benchFree.
        if (bench.secUserId == user.userId && isBenchFailed(bench) && !bench.benchRefunded.value_or(false))
            return true;
    }
    return benchFree;
}

QString benchAddTitle(bool free, bool adding)
{
    if (adding)
        return QStringLiteral("添加中…");
    // The + binds tighter than ?:, so the price is joined to the paid title alone.
    return free ? QStringLiteral("加为对标 · 免费") : QStringLiteral("加为对标 · ") + benchPriceText();
}

QString sourcePickerText(int pickerMode, const std::optional<BenchAccount> &chosen)
{
    if (chosen)
        return pickerMode == personaBorrowed ? QStringLiteral("借自 @") + chosen->nickname : chosen->nickname;
    // A borrowing picker with nothing chosen gets an empty text, not a hint.
    return pickerMode == personaBenchmark ? QStringLiteral("选一个已加且分析完成的对标(分析中的暂不可选)") : QString();
}

QString sourceMenuTitle(int pickerMode)
{
    return pickerMode == personaBorrowed ? QStringLiteral("换一个借 ▾") : QStringLiteral("选择 ▾");
}

bool isSourceMenuItemEnabled(int pickerMode, const BenchAccount &bench)
{
    return pickerMode != personaBenchmark || isBenchAnalysed(bench);
}

bool isBorrowedFrom(const TPAccount &account, const BenchAccount &bench)
{
    // An absent personaMode compares unequal to borrowed, so such an account borrows from nobody.
    return account.personaMode == personaBorrowed && account.personaSourceTpaId.value_or(0) == bench.id;
}

QList<TPAccount> selectedAccounts(const QList<TPAccount> &accounts, const QSet<quint64> &selection)
{
    QList<TPAccount> selected;
    for (const auto &account : accounts) {
        if (selection.contains(account.id))
            selected.append(account);
    }
    return selected;
}

void mergeBenchSources(QList<BenchAccount> &merged, const QList<BenchAccount> &answer)
{
    for (const auto &bench : answer) {
        // The search runs over the growing merged list, so repeats inside one answer are dropped
        // as well: ids 1, 2 merged with 2, 3, 3 give 1, 2, 3. An entry already there is not
        // updated from the answer.
        const bool known = std::any_of(merged.cbegin(), merged.cend(), [&bench](const BenchAccount &b) { return b.id == bench.id; });
        if (!known)
            merged.append(bench);
    }
}

QList<BenchAccount> readyBenchSources(const QList<BenchAccount> &sources)
{
    QList<BenchAccount> ready;
    for (const auto &bench : sources) {
        if (isBenchAnalysed(bench))
            ready.append(bench);
    }
    return ready;
}

QString benchAccountSummary(std::optional<qint64> fans, const std::optional<QString> &childTag, bool analysed)
{
    QStringList parts{compactCountText(fans.value_or(0)) + QStringLiteral("粉")};
    // Skipping an empty tag keeps the join from producing two separators in a row.
    if (childTag && !childTag->isEmpty())
        parts.append(*childTag);
    parts.append(analysed ? QStringLiteral("已分析") : QStringLiteral("分析中"));
    return parts.join(QStringLiteral(" · "));
}

std::optional<TargetPersonaLabel> targetPersonaLabel(const TPAccount &account)
{
    // A missing mode counts as own (0), so an account that never chose one can still get the muted
    // note below.
    const qint64 mode = account.personaMode.value_or(0);
    // Without a source nickname there is nothing to name, and a borrowing account then ends up
    // with no label, since the next test wants own mode.
    if (mode == personaBorrowed && account.personaSourceNickname && !account.personaSourceNickname->isEmpty())
        return TargetPersonaLabel{QStringLiteral("已借过 @") + *account.personaSourceNickname + QStringLiteral(" · 会被覆盖"), true};
    if (mode == personaOwn && account.status != 3)
        return TargetPersonaLabel{account.videoCount != 0 ? QStringLiteral("人设未定") : QStringLiteral("人设未定 · 0 视频"), false};
    return std::nullopt;
}
