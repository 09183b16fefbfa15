#pragma once

#include "accounts/TPAccount.h"
#include "assets/AssetsRecords.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

class AssetsStore;

// What a history row's action button asks for.
enum class VideoHistoryAction { board, composite, openFolder, relaunch };

QString videoHistoryActionRawValue(VideoHistoryAction action);
std::optional<VideoHistoryAction> videoHistoryActionFromRawValue(const QString &raw);

// Texts and colours of the video history rows. Pure functions.
namespace VideoHistoryTexts {

// "settled", "succeeded", "failed", "cancelled".
bool isFinished(const QString &status);
// The action of a row's button by its status (rows waiting for settlement
// have the settle button instead).
VideoHistoryAction action(const QString &status);
// The title, "未命名任务" when empty, with "(N 段)" when it has segments.
QString titleText(const VideoHistoryRow &row);
// The status caption; "待充值 · 已过期" once a pending settlement's deadline passed.
QString badgeText(const VideoHistoryRow &row, const QDateTime &now);
struct Colors
{
    QColor fg;
    QColor bg;
    bool bold = false; // bold, else semibold
};
Colors badgeColors(const QString &status);
Colors actionColors(const QString &status);
// The account name, the store account's nickname, "账号<id>" or "未关联账号".
QString accountLabel(const VideoHistoryRow &row, const QList<TPAccount> &accounts);
// "有效期核对中", "剩 N 天" or "已过期(素材与视频都还在,充值后仍可补扣)".
QString deadlineText(const std::optional<QDateTime> &until, const QDateTime &now);
// The one-line detail: account, time and the status's own facts.
QString metaLine(const VideoHistoryRow &row, const QList<TPAccount> &accounts, const QDateTime &now);
// "去补扣 <amount>" or "差额核对中" (disabled).
QString settleTitle(const VideoHistoryRow &row);
// "共 N 条" or "筛出 M 条 / 共 N 条", then the two fixed notes. With cutTotal
// (the read ended before the list's announced total): "只读到 N / T 条"
// and that the list and its filters hold only those, instead of the note
// that it is the whole history.
QString footerText(qsizetype shown, qsizetype all, bool filtered, std::optional<qint64> cutTotal = std::nullopt);
// The two lines shown when no row passes.
std::pair<QString, QString> emptyTexts(bool loading, bool filtered);

} // namespace VideoHistoryTexts

// The filtered history rows of an assets store as a list model: one row per
// task, with its texts and colours under the roles below and "vh.row.<i>"
// under IdentifierRole. Follows the store's rows, filters and accounts.
class VideoHistoryModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoHistoryModel)

public:
    enum Role {
        TitleRole = Qt::DisplayRole,
        TaskIdRole = Qt::UserRole + 1,
        StatusRole,
        BadgeTextRole,
        BadgeForegroundRole,
        BadgeBackgroundRole,
        BadgeBoldRole,
        MetaLineRole,
        FinishedRole,
        // The action's raw value; invalid for rows with the settle button.
        ActionRole,
        ActionTitleRole,
        ActionForegroundRole,
        ActionBackgroundRole,
        // Only on rows waiting for settlement.
        SettleTitleRole,
        SettleEnabledRole,
        RowBackgroundRole,
        // Failed and cancelled rows show the cross cover.
        CrossCoverRole,
        // The finished video's address (the cover snapshot's source).
        CompositeURLRole,
    };

    explicit VideoHistoryModel(AssetsStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row at a position; none outside the list.
    std::optional<VideoHistoryRow> rowAt(int row) const;
    bool isFiltered() const;
    // Reads the store again (its rows, filters, accounts or time changed).
    void reload();

private:
    QPointer<AssetsStore> m_store;
    QList<VideoHistoryRow> m_rows;
    QList<TPAccount> m_accounts;
    QDateTime m_now;
};
