/*
 * Turns the launch rows into the footer's numbers and texts. One pass over the rows yields the
 * tallies and the pre-charge total; the other functions take plain values and shape the counts,
 * total, balance and button texts, so nothing here holds state or touches a widget.
 */
#include "video/LaunchFooterRules.h"

#include "credits/BalanceCenter.h"

LaunchFooterCounts footerCounts(const QList<VideoLaunchStore::Row> &rows)
{
    LaunchFooterCounts counts;
    for (const VideoLaunchStore::Row &row : rows) {
        if (row.isSubmittable()) {
            ++counts.submittable;
            counts.total += row.preCharge;
        }
        counts.preparing += row.refState.isPreparing() ? 1 : 0;
        counts.missing += row.refState.isMissing() ? 1 : 0;
        counts.failed += row.refState.isFailed() ? 1 : 0;
        counts.insufficient += row.submit.isInsufficient() ? 1 : 0;
    }
    return counts;
}

QString footerCountsText(int included, int preparing, int missing, int failed)
{
    QString text = QString::number(included) + QStringLiteral(" 条可提交 · ") + QString::number(preparing)
        + QStringLiteral(" 条素材准备中 · ") + QString::number(missing) + QStringLiteral(" 条缺参考待补");
    if (failed > 0)
        text += QStringLiteral(" · ") + QString::number(failed) + QStringLiteral(" 条素材处理失败");
    return text;
}

QString footerTotalText(qint64 total)
{
    return QStringLiteral("≈ ") + formatTokenAmount(total) + QStringLiteral(" 词元");
}

QString balanceLineText(qint64 balance, qint64 total, bool checkingBalance)
{
    if (checkingBalance)
        return QStringLiteral("正在核对实时余额…");
    // A balance equal to the total is enough: 80 against 80 reads as sufficient, while 30 against
    // 80 reads as 50 short.
    if (balance >= total)
        return QStringLiteral("余额 ") + formatTokenAmount(balance) + QStringLiteral(" · 足够");
    return QStringLiteral("余额 ") + formatTokenAmount(balance) + QStringLiteral(" · 还差 ")
        + formatTokenAmount(total - balance);
}

bool footerShowsRecharge(qint64 balance, qint64 total, int insufficientCount)
{
    // A negative balance means it is not known, so it cannot show the button by itself: -1 against
    // 80 shows it only when insufficientCount is above 0.
    return (balance >= 0 && total >= 1 && balance < total) || insufficientCount > 0;
}

QString submitButtonText(bool submitting, bool checkingBalance)
{
    if (submitting)
        return QStringLiteral("提交中…");
    if (checkingBalance)
        return QStringLiteral("正在核对实时余额…");
    return QStringLiteral("提交批次 · 开始生成");
}
