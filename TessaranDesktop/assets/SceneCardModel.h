#pragma once

#include "assets/AssetsRecords.h"
#include "client/CardPartsModel.h"

#include <QList>
#include <QPointer>

class AssetsStore;

// The store's scenes as the rows of the scene gallery. Each scene is a
// top-level row identified (IdentifierRole) "scene.card.<position>", the
// position in the store's list; its child rows are its parts: the name line
// ("scene.card.<position>.name", accessible description the stored name
// exactly), the state line (".state", accessible description the state
// summary), the default-account badge (".badge", only when an account uses
// the scene as its default) and the standardization cover (".cover", only
// while the scene is being standardized).
//
// A list of the same scenes in the same order changes only the rows whose
// scene (or badge text) changed; scenes added at the end are inserted; any
// other change resets the model.
class SceneCardModel final : public CardPartsModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneCardModel)

public:
    enum class Part { Name, State, Badge, Cover };
    enum Role {
        SceneIdRole = Qt::UserRole + 1, // quint64
        StandardizingRole,              // bool: the cover shows
    };

    explicit SceneCardModel(AssetsStore *store, QObject *parent = nullptr);

    const QList<SceneCard> &cards() const { return m_cards; }
    const SceneCard &card(int row) const { return m_cards.at(row); }
    const QList<AssetAccountOption> &options() const { return m_options; }
    // The row of a scene id, none when the list has no such scene.
    std::optional<int> rowOf(quint64 id) const;

    // The parts a scene's card shows, in child-row order.
    static QList<Part> parts(const SceneCard &card);
    static bool isStandardizing(const SceneCard &card);

    // Texts. The name of an account: its nickname, "未命名账号" when that is
    // empty, "账号<id>" when no option has the id.
    static QString accountLabel(const QList<AssetAccountOption> &options, quint64 tpaId);
    // "<first account>默认", with " +<n>" for the further accounts; empty
    // when no account uses the scene.
    static QString badgeText(const SceneCard &card, const QList<AssetAccountOption> &options);
    // "<n> 个账号默认 · 标准化中" and the like.
    static QString stateSummary(const SceneCard &card);
    // The stored name, "未命名场景" when it is empty.
    static QString shownName(const SceneCard &card);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    int cardCount() const override { return int(m_cards.size()); }
    int partCount(int card) const override { return int(parts(m_cards.at(card)).size()); }

private:
    void sync();
    // Takes the row's new scene, inserting or removing its child rows.
    void replaceCard(int row, const SceneCard &card);

    QPointer<AssetsStore> m_store;
    QList<SceneCard> m_cards;
    QList<AssetAccountOption> m_options;
};
