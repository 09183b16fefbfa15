#pragma once

#include "avatars/AvatarTile.h"

#include <QColor>
#include <QFrame>

class AvatarGridView;
class AvatarSquareCover;
class QVBoxLayout;

// The border colour of a tile in state.
QColor tileBorderColor(AvatarTileState state);
// The hint line of a pending or failed tile.
QString tileHintText(const AvatarTile &tile);

// One avatar of the grid: cover, name with state chip and account count,
// the voice chips (ready) or the missing-materials hint, and the two
// actions. Identifiers "avatar.card.<index>" + suffixes. Everything it does
// goes through the grid.
class AvatarTileView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarTileView)

public:
    AvatarTileView(AvatarTile tile, int index, AvatarGridView *grid, QWidget *parent = nullptr);

    const AvatarTile &tile() const { return m_tile; }
    int index() const { return m_index; }
    AvatarSquareCover *cover() const { return m_cover; }
    // Follows the grid's state (veil, badge, voice player).
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildBody();

    AvatarTile m_tile;
    int m_index;
    AvatarGridView *m_grid;
    QString m_prefix;
    AvatarSquareCover *m_cover = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
    bool m_bodyBuilt = false;
    QString m_bodyKey;
};
