#pragma once

#include "square/SquareRecords.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <variant>

// The billboard kind; the raw value is the page request's "sub_type".
enum class SquareBoard : qint64 {
    total = 1001,
    lowFans = 1002,
    finishRate = 1003,
    followRate = 1004,
    likeRate = 1005,
};
inline constexpr std::array<SquareBoard, 5> kSquareBoards{SquareBoard::total, SquareBoard::lowFans,
                                                          SquareBoard::finishRate, SquareBoard::followRate,
                                                          SquareBoard::likeRate};
std::optional<SquareBoard> squareBoardFromRaw(qint64 raw);
QString squareBoardLabel(SquareBoard board);

// The billboard time window; the raw value is its length in hours ("date").
enum class SquareWindow : qint64 {
    hour1 = 1,
    day1 = 24,
    day3 = 72,
    day7 = 168,
};
inline constexpr std::array<SquareWindow, 4> kSquareWindows{SquareWindow::hour1, SquareWindow::day1,
                                                            SquareWindow::day3, SquareWindow::day7};
std::optional<SquareWindow> squareWindowFromRaw(qint64 raw);
QString squareWindowLabel(SquareWindow window);

// One selectable sub tag; identified by id.
struct SquareTagChip
{
    qint64 id = 0;
    QString label;
    qint64 parentValue = 0;
    QString parentLabel;
    qint64 count = 0;

    bool operator==(const SquareTagChip &) const = default;
};

// One root tag with its sub tags in the back-end's order; identified by id.
struct SquareTagGroup
{
    qint64 id = 0;
    QString label;
    QList<SquareTagChip> children;

    bool operator==(const SquareTagGroup &) const = default;
};

// One video as the square shows it; identified by itemId. Every field is the
// wire field unchanged ("play_cnt" and "like_cnt" are never used).
struct SquareCard
{
    QString itemId;
    QString title;
    QString coverURL;
    qint64 duration = 0;
    QString author;
    QString avatarUrl;
    qint64 fansCnt = 0;
    qint64 playCount = 0;
    qint64 diggCount = 0;
    QString itemUrl;

    static SquareCard fromVideo(const SquareVideo &video);
    bool operator==(const SquareCard &) const = default;
};
// Texts and numbers only: a list of thousands of cards grows by moving its
// bytes, not card by card, in the turn that appends a page.
Q_DECLARE_TYPEINFO(SquareCard, Q_RELOCATABLE_TYPE);

// What the store asks for one page.
struct SquareQuery
{
    qint64 rootTag = 0; // 0: all root tags
    QList<qint64> subTags;
    SquareBoard board = SquareBoard::lowFans;
    SquareWindow window = SquareWindow::day3;
    qint64 page = 1;
    qint64 pageSize = 20;
    QString keyword;
    bool withTotal = true;

    bool operator==(const SquareQuery &) const = default;
};

// One answered page.
struct SquareCardPage
{
    QList<SquareCard> cards;
    std::optional<qint64> total;
    std::optional<QString> totalKind;
    std::optional<bool> scanExhausted;

    static SquareCardPage fromVideoPage(const SquareVideoPage &page);
    bool operator==(const SquareCardPage &) const = default;
};

// Why the card list is empty.
struct SquareEmpty
{
    enum class Kind { search, subCombo, filter, category, noAccount };
    Kind kind = Kind::noAccount;
    QString first;        // search: keyword; subCombo: root label; filter: board label
    QString second;       // subCombo: chosen sub labels joined by "、"; filter: window label
    bool hasRoot = false; // category

    static SquareEmpty search(const QString &keyword) { return {Kind::search, keyword, {}, false}; }
    static SquareEmpty subCombo(const QString &root, const QString &subs) { return {Kind::subCombo, root, subs, false}; }
    static SquareEmpty filter(const QString &board, const QString &window) { return {Kind::filter, board, window, false}; }
    static SquareEmpty category(bool hasRoot) { return {Kind::category, {}, {}, hasRoot}; }
    static SquareEmpty noAccount() { return {}; }
    bool operator==(const SquareEmpty &) const = default;
};

// A video picked for replication; identified by itemId.
struct SquareBasketItem
{
    QString itemId;
    QString title;

    bool operator==(const SquareBasketItem &) const = default;
};

// Root tags to groups: one chip per child in order; deeper levels dropped.
QList<SquareTagGroup> squareGroupsFromTags(const QList<TagNode> &roots);
