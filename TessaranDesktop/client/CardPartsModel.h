#pragma once

#include <QAbstractItemModel>

// A list of cards, each with rows for its parts under it (its title, its
// buttons): the model painted card grids publish their identifiers through.
// A card's index has internal id 0; a part's, its card's row + 1.
// Subclasses say how many cards there are and how many parts each has.
class CardPartsModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardPartsModel)

public:
    using QAbstractItemModel::QAbstractItemModel;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;

    // A card's own index, not one of its parts'.
    static bool isCard(const QModelIndex &index) { return index.isValid() && index.internalId() == 0; }
    // The row of the card an index belongs to (its own, or its part's card);
    // -1 for an invalid index.
    static int cardOf(const QModelIndex &index)
    {
        if (!index.isValid())
            return -1;
        return isCard(index) ? index.row() : int(index.internalId() - 1);
    }

protected:
    virtual int cardCount() const = 0;
    virtual int partCount(int card) const = 0;
};
