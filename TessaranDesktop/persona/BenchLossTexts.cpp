/*
 * Composes the Chinese sentences for a benchmark request that got no answer, both the standing
 * notice and the question asked before sending again. The wording turns on two fields of the loss:
 * its kind picks the attach or the re-analysis text, and charged adds the phrases about a possible
 * deduction.
 */
#include "persona/BenchLossTexts.h"

#include "persona/PersonaRules.h"

namespace {

using Kind = BenchLosses::Loss::Kind;

// 「nickname」(@handle), as the texts name the benchmark.
QString benchNaming(const BenchLosses::Loss &loss)
{
    // Both parts are trimmed first. Nickname "A" with handle "b" gives 「A」(@b); a blank handle
    // drops the bracket and a blank nickname gets the placeholder.
    const QString nickname = loss.nickname.trimmed();
    const QString name = QStringLiteral("「") + (nickname.isEmpty() ? QStringLiteral("未命名账号") : nickname)
        + QStringLiteral("」");
    const QString handle = loss.handle.trimmed();
    return handle.isEmpty() ? name : name + QStringLiteral("(@") + handle + QStringLiteral(")");
}

// "、是否已扣 200 词元" for a charged request.
QString chargeDoubt(const BenchLosses::Loss &loss)
{
    return loss.charged ? QStringLiteral("、是否已扣 ") + benchPriceText() : QString();
}

} // namespace

// The optional pieces carry their own leading punctuation, so an empty one leaves no gap. A free
// re-analysis that is no longer being checked reads "重新分析没收到回答,查不清是否已重新开始 ·
// 请看这一行是否已在「分析中」,再点会先问你".
QString benchLossLine(const BenchLosses::Loss &loss, bool checking)
{
    const QString still = checking ? QStringLiteral(";这边还在接着确认") : QString();
    const QString bill = loss.charged ? QStringLiteral(",到「消费记录」看看有没有这笔扣费") : QString();
    if (loss.kind == Kind::Attach)
        return QStringLiteral("加对标") + benchNaming(loss) + QStringLiteral("没收到回答,查不清是否已加上") + chargeDoubt(loss)
            + QStringLiteral(" · 请看「已加的对标」里有没有它") + bill + still + QStringLiteral(",再加会先问你");
    return QStringLiteral("重新分析没收到回答,查不清是否已重新开始") + chargeDoubt(loss)
        + QStringLiteral(" · 请看这一行是否已在「分析中」") + bill + still + QStringLiteral(",再点会先问你");
}

QString benchLossControlNote(const BenchLosses::Loss &loss)
{
    return loss.kind == Kind::Attach ? QStringLiteral("没能确认上次是否已加上,再点会先问你")
                                     : QStringLiteral("没能确认上次重新分析是否已经开始,再点会先问你");
}

QString benchAgainTitle(const BenchLosses::Loss &loss)
{
    return loss.kind == Kind::Attach ? QStringLiteral("再加一次这个对标?") : QStringLiteral("再重新分析一次?");
}

QString benchAgainBody(const BenchLosses::Loss &loss, const QString &accountName)
{
    // A blank account name becomes "这个号", without the quotation brackets.
    const QString account = accountName.trimmed().isEmpty() ? QStringLiteral("这个号")
                                                            : QStringLiteral("「") + accountName.trimmed() + QStringLiteral("」");
    const QString price = benchPriceText();
    const QString charged = loss.charged ? QStringLiteral("并扣了 ") + price : QString();
    // A charged request warns of a second deduction, a free one of a first: having been free once
    // does not mean the repeat will be.
    const QString again = (loss.charged ? QStringLiteral("可能会再扣一次 ") : QStringLiteral("可能会扣 ")) + price;
    if (loss.kind == Kind::Attach)
        return QStringLiteral("给") + account + QStringLiteral("加对标") + benchNaming(loss)
            + QStringLiteral("上次没收到回答,查不清是否已经加上") + charged
            + QStringLiteral("。再加一次的话,要是上次其实已经加上,") + again
            + QStringLiteral("。先看看「已加的对标」里有没有它、到「消费记录」看看有没有这笔扣费。");
    return account + QStringLiteral("的对标") + benchNaming(loss) + QStringLiteral("上次重新分析没收到回答,查不清是否已经开始")
        + charged + QStringLiteral("。再分析一次的话,要是上次其实已经开始,") + again
        + QStringLiteral("。先看看这一行是不是已在「分析中」、到「消费记录」看看有没有这笔扣费。");
}

QString benchAgainOkText(const BenchLosses::Loss &loss)
{
    return loss.kind == Kind::Attach ? QStringLiteral("仍要再加") : QStringLiteral("仍要重新分析");
}
