/*
 * Builds the Chinese strings that launch rows, their notices and the release confirmation show,
 * from the arguments alone and with no stored state. Fixed texts are returned as they stand, while
 * the others join literals with names, titles and counts. Optional parts fall back step by step,
 * so an absent nickname, title or message still gives a readable string. The reference-failure
 * body takes the fetch-failure text as its default, and the submitter puts the lost-submit text
 * into a creation's record before it goes out.
 */
#include "videolaunch/LaunchTexts.h"

#include "accounts/TPAccount.h"

namespace {

QString labelWithSuffix(const QString &head, const std::optional<QString> &suffix)
{
    // An empty suffix counts as absent, so no separator is left dangling: "参考视频" with "" stays
    // "参考视频".
    if (!suffix || suffix->isEmpty())
        return head;
    return head + QStringLiteral(" · ") + *suffix;
}

} // namespace

QString accountDisplayName(quint64 tpaId, const TPAccount *account, const std::optional<QString> &nickname)
{
    // account may be null, so the pointer is tested first. An account found with an empty nickname
    // still falls through to the history's.
    if (account && !account->nickname.isEmpty())
        return account->nickname;
    if (nickname && !nickname->isEmpty())
        return *nickname;
    return QStringLiteral("账号 ") + QString::number(tpaId);
}

QString referenceVideoLabel(const std::optional<QString> &title)
{
    return labelWithSuffix(QStringLiteral("参考视频"), title);
}

QString referenceSceneLabel(const std::optional<QString> &name)
{
    return labelWithSuffix(QStringLiteral("参考场景"), name);
}

QString noAvatarNotice(int accountCount, int rowCount)
{
    // Accounts and rows are counted apart, since one account can own several rows: 2 and 5 read "2
    // 个账号…这 5 条".
    return QString::number(accountCount) + QStringLiteral(" 个账号还没设默认数字人,这 ") + QString::number(rowCount)
        + QStringLiteral(" 条已跳过不提交(提交上去也会被退回,不扣词元)") + QStringLiteral(" · 点该行「形象 · 声音」格就能现设");
}

QString historyCutNotice(qint64 read, qint64 total)
{
    return QStringLiteral("文案历史只读到 ") + QString::number(read) + QStringLiteral(" / ") + QString::number(total)
        + QStringLiteral(" 条,下面只列出读到的这些里待发起的;勾选、合计和提交都只含列出的行,其余的这里看不到。");
}

QString refFailureTitle(const QString &accountName)
{
    // Trimmed first, so a name made only of spaces gives the title without a separator.
    const QString name = accountName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("参考素材处理失败");
    return QStringLiteral("参考素材处理失败 · ") + name;
}

QString refFailureBody(const QString &message, int otherRows)
{
    QString text = message.trimmed();
    if (text.isEmpty())
        text = referenceFetchFailedText();
    // The full stop is added here for either source, which is why the fallback text carries none.
    text += QStringLiteral("。");
    // otherRows leaves out the failed row itself. At 0 or below the clause about the others is
    // dropped; 3 gives "其余 3 条不受影响".
    if (otherRows < 1)
        return text + QStringLiteral("这条先没提交。");
    return text + QStringLiteral("这条先没提交,其余 ") + QString::number(otherRows) + QStringLiteral(" 条不受影响。");
}

QString referenceFetchFailedText()
{
    return QStringLiteral("链接视频拉取失败(可能已删除或限流)");
}

QString lostSubmitText()
{
    return QStringLiteral("提交状态丢失,请重试");
}

QString checkingStatusText()
{
    return QStringLiteral("结果核对中 · 回执丢失,查清前不重复提交");
}

QString checkingEstimateHead()
{
    return QStringLiteral("结果核对中");
}

QString checkingEstimateDetail()
{
    return QStringLiteral("查清前不重复提交");
}

QString unverifiedStatusText()
{
    return QStringLiteral("结果核对不了 · 请到任务看板查看是否已生成");
}

QString unverifiedEstimateHead()
{
    return QStringLiteral("结果核对不了");
}

QString unverifiedEstimateDetail()
{
    return QStringLiteral("到任务看板查看");
}

QString unverifiedNoticeTitle(const QString &accountName)
{
    return accountName + QStringLiteral(" · 这条文案的提交结果核对不了");
}

QString unverifiedNoticeBody(bool readsGoOn)
{
    // The loss's own text ("网络异常,请重试" and the like) is left out: it would
    // ask for the retry this notice warns against.
    return QStringLiteral("提交时回执丢失,暂时查不清后台是否已生成这条任务。请先到「任务看板」看看有没有它;")
        + (readsGoOn ? QStringLiteral("这里也会继续核对,查到就自动标为已提交。")
                     : QStringLiteral("这里已停止自动核对,不会再自动标为已提交。"))
        + QStringLiteral("确认没有再放开重新提交。若其实已生成,重新提交会再扣一次词元。");
}

QString unverifiedReleaseText()
{
    return QStringLiteral("放开重新提交(可能重复扣费)");
}

QString releaseConfirmTitle()
{
    return QStringLiteral("放开这条文案,允许重新提交?");
}

QString releaseConfirmBody(const QString &copyTitle, const QString &accountName)
{
    // A title of only spaces counts as unnamed, so the quotation marks are never left empty.
    const QString title = copyTitle.trimmed().isEmpty() ? QStringLiteral("未命名文案") : copyTitle.trimmed();
    return QStringLiteral("「") + title + QStringLiteral("」(") + accountName
        + QStringLiteral(")提交时回执丢失,查不清后台是否已生成任务。若其实已生成,重新提交会再扣一次词元。"
                         "放开后这一行回到未勾选,勾选并点「提交批次」才会再次发送。");
}

QString releaseConfirmOkText()
{
    return QStringLiteral("确认放开");
}
