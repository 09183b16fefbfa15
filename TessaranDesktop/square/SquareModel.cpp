/*
 * Converts raw numbers and wire records into the values the square works with, and gives the enums
 * their display texts. These are plain functions without shared state; unknown numbers yield no
 * value instead of an error.
 */
#include "square/SquareModel.h"

std::optional<SquareBoard> squareBoardFromRaw(qint64 raw)
{
    // Only listed values pass: 1003 gives finishRate, 1006 gives nothing. A new enumerator must
    // join kSquareBoards as well, or it is refused here.
    for (const SquareBoard board : kSquareBoards) {
        if (qint64(board) == raw)
            return board;
    }
    return std::nullopt;
}

QString squareBoardLabel(SquareBoard board)
{
    // There is no default case, so compilers can warn about an unhandled enumerator; the empty
    // text serves values cast from outside the enum.
    switch (board) {
    case SquareBoard::total: return QStringLiteral("视频总榜");
    case SquareBoard::lowFans: return QStringLiteral("低粉爆款");
    case SquareBoard::finishRate: return QStringLiteral("高完播率");
    case SquareBoard::followRate: return QStringLiteral("高涨粉率");
    case SquareBoard::likeRate: return QStringLiteral("高点赞率");
    }
    return QString();
}

std::optional<SquareWindow> squareWindowFromRaw(qint64 raw)
{
    // Matches exactly, without rounding: 72 gives day3, 48 gives nothing.
    for (const SquareWindow window : kSquareWindows) {
        if (qint64(window) == raw)
            return window;
    }
    return std::nullopt;
}

QString squareWindowLabel(SquareWindow window)
{
    switch (window) {
    case SquareWindow::hour1: return QStringLiteral("一小时内");
    case SquareWindow::day1: return QStringLiteral("一天内");
    case SquareWindow::day3: return QStringLiteral("3 天内");
    case SquareWindow::day7: return QStringLiteral("近 7 天");
    }
    return QString();
}

SquareCard SquareCard::fromVideo(const SquareVideo &video)
{
    // Filled by position, so the order must follow the members of SquareCard; swapping two
    // neighbours of the same type would still compile.
    return SquareCard{video.itemId,   video.itemTitle, video.itemCoverUrl, video.itemDuration, video.nickName,
                      video.avatarUrl, video.fansCnt,  video.playCount,    video.diggCount,    video.itemUrl};
}

SquareCardPage SquareCardPage::fromVideoPage(const SquareVideoPage &page)
{
    SquareCardPage out;
    out.cards.reserve(page.rows.size());
    for (const SquareVideo &video : page.rows)
        out.cards.append(SquareCard::fromVideo(video));
    out.total = page.total;
    out.totalKind = page.totalKind;
    out.scanExhausted = page.scanExhausted;
    return out;
}

QList<SquareTagGroup> squareGroupsFromTags(const QList<TagNode> &roots)
{
    QList<SquareTagGroup> groups;
    groups.reserve(roots.size());
    for (const TagNode &root : roots) {
        // A root without children still yields a group, with an empty list.
        SquareTagGroup group{root.value, root.label, {}};
        for (const TagNode &child : root.children)
            group.children.append(SquareTagChip{child.value, child.label, root.value, root.label, child.count});
        groups.append(group);
    }
    return groups;
}
