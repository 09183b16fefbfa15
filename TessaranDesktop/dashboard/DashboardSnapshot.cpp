/*
 * Supplies the one shared snapshot with neutral texts for the time before real figures arrive.
 */
#include "dashboard/DashboardSnapshot.h"

const DashboardSnapshot &DashboardSnapshot::placeholder()
{
    // Built on the first call and then reused. Members not set here keep their defaults: empty
    // lists, no running text and no cut notice.
    static const DashboardSnapshot snapshot = [] {
        const QString dash = QStringLiteral("—");
        DashboardSnapshot s;
        s.dateText = dash;
        s.accountsText = QStringLiteral("— 个账号");
        s.reviewCard = {dash, dash, std::nullopt, std::nullopt};
        s.videoCard = s.reviewCard;
        s.outputCard = s.reviewCard;
        s.batchesEmptyText = QStringLiteral("现在没有批次在跑");
        s.settle = {dash, std::nullopt, QStringLiteral("0 笔 · 退回 0 词元")};
        s.stuckCountText = QStringLiteral("0 个");
        s.stuckEmptyText = QStringLiteral("都齐了,放心批量");
        return s;
    }();
    return snapshot;
}
