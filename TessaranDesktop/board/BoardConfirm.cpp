/*
 * Supplies the wording of the composite confirmations as plain values, and the composite-one
 * caption with the reason it is off.
 */
#include "board/BoardConfirm.h"

#include "board/BoardTexts.h"

// The values after okTitle follow the field order: no danger colour, balance line shown, need 0
// because the sum is settled later, and spends true.
BoardConfirm BoardConfirm::compositeOne()
{
    return {QStringLiteral("composite-one"), QStringLiteral("只合成这一条"),
            QStringLiteral("把这条已好的段拼成一条成片,按实际秒数 × ") + QString::number(kTokensPerSecond)
                + QStringLiteral(" 词元结算,多退少补;舍弃的段不进成片。"),
            QStringLiteral("开始合成"), false, true, 0, true};
}

BoardConfirm BoardConfirm::compositeAll(qint64 count, qint64 estimate)
{
    return {QStringLiteral("composite-all"), QStringLiteral("本批次全部合成"), compositeAllConfirmBody(count, estimate),
            QStringLiteral("确认合成"), false, true, 0, true};
}

// A ready task gets the bare title. Otherwise the first match gives the reason, so the named
// statuses win over the segment counts. With 5 active and 3 succeeded segments it says "还差 2 段";
// with all 5 succeeded but the task not ready, "生成还没收尾".
QString compositeOneTitle(bool ready, const std::optional<QString> &status, qint64 succeeded, qint64 active)
{
    const QString title = QStringLiteral("只合成这一条");
    if (ready)
        return title;
    QString reason;
    if (!status)
        reason = QStringLiteral("先在左边选一条任务");
    else if (*status == QLatin1String("settled"))
        reason = QStringLiteral("这条已经合成过了");
    else if (*status == QLatin1String("composing"))
        reason = QStringLiteral("合成中 · 拼接中");
    else if (*status == QLatin1String("settle_pending"))
        reason = QStringLiteral("已合成 · 等补扣");
    else if (*status == QLatin1String("failed"))
        reason = QStringLiteral("这条整条失败了");
    else if (*status == QLatin1String("cancelled"))
        reason = QStringLiteral("这条已取消");
    else if (*status == QLatin1String("analyzing"))
        reason = QStringLiteral("还在拆分中");
    else if (active < 1)
        reason = QStringLiteral("这条没有能合成的段");
    else if (active - succeeded >= 1)
        reason = QStringLiteral("还差 ") + QString::number(active - succeeded) + QStringLiteral(" 段");
    else
        reason = QStringLiteral("生成还没收尾");
    return title + QStringLiteral("(") + reason + QStringLiteral(")");
}
