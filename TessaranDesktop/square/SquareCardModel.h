#pragma once

#include "client/CardPartsModel.h"
#include "square/SquareModel.h"

#include <QList>

class SquareStore;

// The texts a square card shows.
namespace SquareCardText {
// "mm:ss" of a duration in seconds, or in milliseconds when above 3599;
// none below one second. Minutes above 59 are printed in full.
std::optional<QString> duration(qint64 duration);
// The title, "未命名视频" when empty.
QString title(const QString &title);
// The author, "未知作者" when empty.
QString author(const QString &author);
// The follower count: compact count followed by "粉".
QString fans(qint64 fansCnt);
// The pick label: "已选待复刻" when picked, else "复刻".
QString pickLabel(bool picked);
} // namespace SquareCardText

// The store's cards as a list model for the square's grid. Each card is a
// top-level row identified (IdentifierRole) "square.card.<index>"; it has
// three child rows, its title ("square.card.<index>.title"), its pick button
// ("square.card.<index>.pick", value "已选" / "待复刻") and its play button
// ("square.card.play", value "取地址中" / "可播放", disabled while any
// preview address is being fetched). A page appended to the store's cards
// inserts rows, the model copying only that page into blocks of kBlock cards
// (each reserved whole), so no append moves or copies the cards before it,
// however many there are; a new list is copied card by card. The model never
// holds a share of the store's list, so the store's next append copies none
// of the cards shown. Any other change resets the model. Basket and playback
// changes report changed data.
class SquareCardModel final : public CardPartsModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareCardModel)

public:
    enum Part { TitlePart = 0, PickPart = 1, PlayPart = 2 };
    enum Role {
        PickedRole = Qt::UserRole + 1, // bool: the card is in the basket
        RankRole,                      // text: index + 1
        DurationRole,                  // text or invalid
        AuthorRole,                    // text
        FansRole,                      // text
        PlayEnabledRole,               // bool
        PlayLoadingRole,               // bool: this card's address is being fetched
    };

    explicit SquareCardModel(SquareStore *store, QObject *parent = nullptr);

    // The cards of a block.
    static constexpr qsizetype kBlock = 256;

    SquareStore *store() const { return m_store; }
    // The cards in order (a copy of all of them).
    QList<SquareCard> cards() const;
    const SquareCard &card(int row) const { return m_blocks.at(row / kBlock).at(row % kBlock); }
    // How many times the model was reset (a new list, not a page appended).
    quint64 resets() const { return m_resets; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    int cardCount() const override { return int(m_count); }
    int partCount(int) const override { return PlayPart + 1; }

private:
    void sync();
    void cardsDataChanged();
    // Copies the cards after the others, into the last block while it has
    // room, then into new ones.
    void appendCards(QList<SquareCard>::const_iterator from, QList<SquareCard>::const_iterator to);

    SquareStore *m_store;
    QList<QList<SquareCard>> m_blocks;
    qsizetype m_count = 0;
    quint64 m_resets = 0;
};
