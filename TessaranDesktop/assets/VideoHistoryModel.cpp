/*
 * Turns a store's filtered video tasks into list rows with ready-made texts and colours. The
 * VideoHistoryTexts functions work these out from a row, the accounts and a given time, mostly by
 * the row's status string, and data() maps roles onto them. reload() takes a snapshot of rows,
 * accounts and time that data() reads, so a row's texts belong to one moment. Rows waiting for
 * settlement go their own way: they answer the settle roles, the others the action roles.
 */
#include "assets/VideoHistoryModel.h"

#include "assets/AssetTexts.h"
#include "assets/AssetsStore.h"
#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"

namespace {

// Statuses are compared as exact, case-sensitive strings. One that matches none of these is
// treated as work in progress: board action, brand colours and the pre-charge in the detail line.
const QString kAwaiting = QStringLiteral("awaiting_composite");
const QString kSettlePending = QStringLiteral("settle_pending");
const QString kSettled = QStringLiteral("settled");
const QString kSucceeded = QStringLiteral("succeeded");
const QString kFailed = QStringLiteral("failed");
const QString kCancelled = QStringLiteral("cancelled");

} // namespace

QString videoHistoryActionRawValue(VideoHistoryAction action)
{
    switch (action) {
    case VideoHistoryAction::board:
        return QStringLiteral("board");
    case VideoHistoryAction::composite:
        return QStringLiteral("composite");
    case VideoHistoryAction::openFolder:
        return QStringLiteral("openFolder");
    case VideoHistoryAction::relaunch:
        return QStringLiteral("relaunch");
    }
    return QString();
}

// Inverts videoHistoryActionRawValue() by trying each listed action, so the spellings exist in one
// place. A new action has to join this list too, or its raw value reads back as none. "openFolder"
// is found; "openfolder" and an empty string are not.
std::optional<VideoHistoryAction> videoHistoryActionFromRawValue(const QString &raw)
{
    for (const VideoHistoryAction action : {VideoHistoryAction::board, VideoHistoryAction::composite,
                                            VideoHistoryAction::openFolder, VideoHistoryAction::relaunch}) {
        if (videoHistoryActionRawValue(action) == raw)
            return action;
    }
    return std::nullopt;
}

namespace VideoHistoryTexts {

bool isFinished(const QString &status)
{
    return status == kSettled || status == kSucceeded || status == kFailed || status == kCancelled;
}

// A settle-pending status falls through to board here; data() leaves the action roles of such rows
// invalid and does not pass that result on.
VideoHistoryAction action(const QString &status)
{
    if (status == kAwaiting)
        return VideoHistoryAction::composite;
    if (status == kSettled || status == kSucceeded)
        return VideoHistoryAction::openFolder;
    if (status == kFailed || status == kCancelled)
        return VideoHistoryAction::relaunch;
    return VideoHistoryAction::board;
}

QString titleText(const VideoHistoryRow &row)
{
    QString text = row.title.isEmpty() ? QStringLiteral("未命名任务") : row.title;
    // An empty title with 3 segments gives "未命名任务(3 段)"; a count of 0 adds nothing.
    if (row.totalCount >= 1)
        text += QStringLiteral("(") + QString::number(row.totalCount) + QStringLiteral(" 段)");
    return text;
}

QString badgeText(const VideoHistoryRow &row, const QDateTime &now)
{
    // The deadline itself already counts as passed: one at 12:00 reads as expired at 12:00 sharp.
    // Without a known deadline the ordinary caption stays.
    if (row.status == kSettlePending && row.settlePendingUntil && *row.settlePendingUntil <= now)
        return QStringLiteral("待充值 · 已过期");
    return row.statusText();
}

Colors badgeColors(const QString &status)
{
    if (status == kAwaiting)
        return {DSColor::white(), DSColor::success(), true};
    if (status == kSettlePending)
        return {DSColor::warningDeep(), DSColor::warningTint(), false};
    if (status == kSettled || status == kSucceeded)
        return {DSColor::successDeep(), DSColor::successTint(), false};
    if (status == kFailed)
        return {DSColor::danger(), DSColor::dangerTint(), false};
    if (status == kCancelled)
        return {DSColor::inkTertiary(), DSColor::hairline(), false};
    return {DSColor::brandDeep(), DSColor::brandSoft(), false};
}

// Failed and cancelled rows share the last pair of colours with rows in progress, though their
// actions differ. data() hands out only fg and bg of this result, not bold.
Colors actionColors(const QString &status)
{
    if (status == kAwaiting)
        return {DSColor::white(), DSColor::success(), true};
    if (status == kSettled || status == kSucceeded)
        return {DSColor::inkSecondary(), DSColor::control(), true};
    return {DSColor::brandDeep(), DSColor::brandTint(), true};
}

// The name that came with the row wins over the store's account list. An id of 0 means no account
// and is dealt with before the search. A matching account with an empty nickname is passed over,
// so id 7 without a name anywhere gives "账号7".
QString accountLabel(const VideoHistoryRow &row, const QList<TPAccount> &accounts)
{
    if (!row.accountName.isEmpty())
        return row.accountName;
    if (row.tpaId == 0)
        return QStringLiteral("未关联账号");
    for (const TPAccount &account : accounts) {
        if (account.id == row.tpaId && !account.nickname.isEmpty())
            return account.nickname;
    }
    return QStringLiteral("账号") + QString::number(row.tpaId);
}

QString deadlineText(const std::optional<QDateTime> &until, const QDateTime &now)
{
    // None and 0 are different answers: none reads as still being checked, 0 as expired, and 3 as
    // "剩 3 天".
    const std::optional<qint64> days = settleDaysLeft(until, now);
    if (!days)
        return QStringLiteral("有效期核对中");
    if (*days == 0)
        return QStringLiteral("已过期(素材与视频都还在,充值后仍可补扣)");
    return QStringLiteral("剩 ") + QString::number(*days) + QStringLiteral(" 天");
}

// Joins the parts with " · ". A failed row of account 7 without a name, created today at 09:05,
// with no friendly reason and 500 tokens refunded gives "账号7 · 今天 09:05 · 平台原因 · 全额自动退回".
QString metaLine(const VideoHistoryRow &row, const QList<TPAccount> &accounts, const QDateTime &now)
{
    QStringList items{accountLabel(row, accounts)};
    if (!row.createdAtText.isEmpty())
        items << row.createdAtText;
    if (row.status == kSettled || row.status == kSucceeded) {
        items << settledCostText(row.costSettled);
    } else if (row.status == kSettlePending) {
        items << QStringLiteral("结算时余额不足被冻结") << deadlineText(row.settlePendingUntil, now);
    } else if (row.status == kFailed) {
        const QString reason = friendlyFailReason(row.errorMsg).value_or(QStringLiteral("平台原因"));
        items << reason;
        // The refund note is left out when the reason already mentions "退回", so the line does not
        // say it twice.
        if (row.refundedTokens >= 1 && !reason.contains(QStringLiteral("退回")))
            items << QStringLiteral("全额自动退回");
    } else if (row.status == kCancelled) {
        items << (row.refundedTokens < 1
                      ? QStringLiteral("已取消")
                      : QStringLiteral("已退 ") + QString::number(row.refundedTokens) + QStringLiteral(" 词元"));
    } else {
        items << QStringLiteral("预扣 ") + formatTokenAmount(row.costPreCharged) + QStringLiteral(" 词元");
    }
    return items.join(QStringLiteral(" · "));
}

QString settleTitle(const VideoHistoryRow &row)
{
    // VideoHistoryReader::makeVideoRows() sets the shortage only when the settled cost is known
    // and above the pre-charge. SettleEnabledRole tests the same field, so caption and enabled
    // state agree.
    if (row.shortageTokens)
        return QStringLiteral("去补扣 ") + formatTokenAmount(*row.shortageTokens);
    return QStringLiteral("差额核对中");
}

// all is the number of rows read, before filtering. With 4 shown of 20 read and 50 announced, the
// text starts "筛出 4 条 / 只读到 20 / 50 条"; without a cut it starts "筛出 4 条 / 共 20 条".
QString footerText(qsizetype shown, qsizetype all, bool filtered, std::optional<qint64> cutTotal)
{
    QString text = cutTotal ? QString(QStringLiteral("只读到 ") + QString::number(all) + QStringLiteral(" / ")
                                      + QString::number(*cutTotal) + QStringLiteral(" 条"))
                            : QString(QStringLiteral("共 ") + QString::number(all) + QStringLiteral(" 条"));
    if (filtered)
        text = QStringLiteral("筛出 ") + QString::number(shown) + QStringLiteral(" 条 / ") + text;
    if (cutTotal) {
        return text + QStringLiteral(" · 列表和筛选只含读到的这些,更早的任务这里看不到")
               + QStringLiteral(" · 进行中的任务同时出现在「视频 · 批次工作台」");
    }
    return text + QStringLiteral(" · 进行中的任务同时出现在「视频 · 批次工作台」,这里是全量历史")
           + QStringLiteral(" —— 任务中心的职能由本页 + 仪表台承担");
}

std::pair<QString, QString> emptyTexts(bool loading, bool filtered)
{
    // Loading is tested before the filter, so a list still being read is not called empty.
    if (loading)
        return {QStringLiteral("正在读取任务历史"), QStringLiteral("稍等一下")};
    const QString second = QStringLiteral("去「视频 · 批量发起」发一批,任务会自动落到这里。");
    return {filtered ? QStringLiteral("这个筛选下没有任务") : QStringLiteral("还没有视频任务"), second};
}

} // namespace VideoHistoryTexts

// The loop over the signals works only while they all have the same signature. The first reload()
// also runs without a store and leaves the model empty.
VideoHistoryModel::VideoHistoryModel(AssetsStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    if (store) {
        for (auto signal : {&AssetsStore::videosChanged, &AssetsStore::statusFilterChanged,
                            &AssetsStore::accountFilterChanged, &AssetsStore::accountsChanged})
            connect(store, signal, this, &VideoHistoryModel::reload);
    }
    reload();
}

// Rows, accounts and time are replaced together between the begin and end calls, as a view must
// not read them half changed. The stored time stands still: a deadline that passes shows as
// expired only after the next reload(). When the store is gone the QPointer is null, and a reload
// empties the list.
void VideoHistoryModel::reload()
{
    beginResetModel();
    if (m_store) {
        m_rows = m_store->filteredVideos();
        m_accounts = m_store->accounts();
        m_now = m_store->now();
    } else {
        m_rows.clear();
        m_accounts.clear();
    }
    endResetModel();
}

bool VideoHistoryModel::isFiltered() const
{
    // Asks the store's present filters, not those of the last reload().
    return m_store && (m_store->statusFilter() != VideoStatusFilter::all || m_store->accountFilter().has_value());
}

int VideoHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

std::optional<VideoHistoryRow> VideoHistoryModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_rows.at(row);
}

QVariant VideoHistoryModel::data(const QModelIndex &index, int role) const
{
    // Refuses indexes of another model, beyond the rows or with a parent, so the at() below stays
    // within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const VideoHistoryRow &row = m_rows.at(index.row());
    // Decides which button roles answer. A pending row gives values for the two settle roles and
    // invalid ones for the four action roles; other rows do the reverse.
    const bool settle = row.status == kSettlePending;
    using namespace VideoHistoryTexts;
    switch (role) {
    case IdentifierRole:
        return QString(QStringLiteral("vh.row.") + QString::number(index.row()));
    case TitleRole:
        return titleText(row);
    case TaskIdRole:
        return row.taskId;
    case StatusRole:
        return row.status;
    case BadgeTextRole:
        return badgeText(row, m_now);
    case BadgeForegroundRole:
        return badgeColors(row.status).fg;
    case BadgeBackgroundRole:
        return badgeColors(row.status).bg;
    case BadgeBoldRole:
        return badgeColors(row.status).bold;
    case MetaLineRole:
        return metaLine(row, m_accounts, m_now);
    case FinishedRole:
        return isFinished(row.status);
    case ActionRole:
        return settle ? QVariant() : QVariant(videoHistoryActionRawValue(action(row.status)));
    case ActionTitleRole:
        return settle ? QVariant() : QVariant(row.actionTitle());
    case ActionForegroundRole:
        return settle ? QVariant() : QVariant(actionColors(row.status).fg);
    case ActionBackgroundRole:
        return settle ? QVariant() : QVariant(actionColors(row.status).bg);
    case SettleTitleRole:
        return settle ? QVariant(settleTitle(row)) : QVariant();
    case SettleEnabledRole:
        return settle ? QVariant(row.shortageTokens.has_value()) : QVariant();
    case RowBackgroundRole:
        return settle ? DSColor::cautionWash() : DSColor::white();
    case CrossCoverRole:
        return row.status == kFailed || row.status == kCancelled;
    case CompositeURLRole:
        return row.compositeURL;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> VideoHistoryModel::roleNames() const
{
    // The base names already cover Qt::DisplayRole, and with it TitleRole, as "display". Roles of
    // this model that are not inserted here can be reached by number only.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdentifierRole, "identifier");
    names.insert(TaskIdRole, "taskId");
    names.insert(BadgeTextRole, "badgeText");
    names.insert(MetaLineRole, "metaLine");
    names.insert(ActionRole, "action");
    names.insert(SettleTitleRole, "settleTitle");
    return names;
}
