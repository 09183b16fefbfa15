/*
 * Builds the invite form's menu titles and the pager's text purely from the values passed in,
 * keeping no state between calls.
 */
#include "invites/InviteTitles.h"

#include "client/Graphemes.h"
#include "invites/InviteStore.h"

#include <algorithm>

QString quantityTitle(const QString &labelInput, qint64 qty)
{
    // Typed names win over qty: with 25 names and qty 3 the title shows 20, the cap, and qty is
    // ignored.
    const qsizetype names = splitInviteLabels(labelInput).size();
    if (names > 0)
        return QStringLiteral("数量 ") + QString::number(std::min<qsizetype>(names, InviteStore::maxCodesPerCreate))
            + QStringLiteral("(跟备注名)");
    return QStringLiteral("数量 ") + QString::number(qty);
}

QString accountTitle(quint64 targetTpaId, const QList<TPAccount> &accounts)
{
    const QString none = QStringLiteral("不指定账号");
    if (targetTpaId == 0)
        return none;
    const auto found = std::find_if(accounts.cbegin(), accounts.cend(),
                                    [targetTpaId](const TPAccount &account) { return account.id == targetTpaId; });
    if (found == accounts.cend())
        return none;
    // Counted in graphemes, not QChars, so a cut can't split an emoji. Six stay whole; seven
    // become six and "…".
    if (graphemeCount(found->nickname) <= 6)
        return found->nickname;
    return leftGraphemes(found->nickname, 6) + QStringLiteral("…");
}

QString pagerText(int codeIndex, const QList<QString> &labels)
{
    QString text = QStringLiteral("第 ") + QString::number(codeIndex + 1) + QStringLiteral(" / ")
        + QString::number(labels.size()) + QStringLiteral(" 张");
    // The range check must come first, as at() requires a valid index; outside it the label is
    // left off.
    if (codeIndex >= 0 && codeIndex < labels.size() && !labels.at(codeIndex).isEmpty())
        text += QStringLiteral(" · ") + labels.at(codeIndex);
    return text;
}
