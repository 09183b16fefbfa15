/*
 * Maps a two-level tree of cards and parts onto indexes that carry no pointer, just a number
 * naming the parent card.
 */
#include "client/CardPartsModel.h"

QModelIndex CardPartsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < cardCount() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    if (!isCard(parent) || parent.column() != 0 || parent.row() >= cardCount() || row >= partCount(parent.row()))
        return {};
    // Adding 1 keeps the first card's parts distinct from cards, whose id is 0: a part of card 4
    // gets id 5, and parent() subtracts 1 to return row 4.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex CardPartsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || isCard(child))
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int CardPartsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return cardCount();
    if (isCard(parent) && parent.column() == 0 && parent.row() < cardCount())
        return partCount(parent.row());
    return 0;
}

int CardPartsModel::columnCount(const QModelIndex &) const
{
    return 1;
}
