#pragma once

#include "avatars/AvatarAssetsSheet.h"
#include "avatars/AvatarTile.h"
#include "client/Lifetime.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AssetsStore;
class AvatarSetsStore;
class AvatarTileView;
class LazyColumn;
class QDialog;
class QScrollArea;
class QStackedLayout;
class QLabel;
class QVBoxLayout;

// The avatar tab of the assets section: the digital humans as tiles in an
// adaptive grid (columns of at least 210, 12 apart) ending with the
// "+ 新建数字人" card, or a loading, error or empty state while there are no
// tiles; an empty side slot to the right ("avatars.grid.side") for the
// invite panel. Each column of the grid is a LazyColumn whose rows are the
// column's tiles: only the tiles within a view's height of the shown part
// are made, and those that scroll further away go. It owns one voice player
// for all tiles and the sets store whose ready counts feed the tile badges
// and which it hands to the materials sheet it opens.
class AvatarGridView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarGridView)

public:
    static constexpr int kMinColumnWidth = 210;
    static constexpr int kSpacing = 12;
    static constexpr int kReadyCountWidth = 4;
    // Tiles made per turn of the event loop ahead of the view (while
    // scrolling); those in view are made at once.
    static constexpr int kTilesPerTurn = 2;

    struct SheetTarget
    {
        quint64 id = 0;
        AvatarAssetsSheet::Focus focus = AvatarAssetsSheet::Focus::triview;
        bool operator==(const SheetTarget &) const = default;
    };
    // Opens the materials sheet and returns it (the grid follows its
    // finished signal and its destruction).
    using OpenSheet = std::function<QDialog *(QWidget *parent, AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets,
                                              quint64 avatarId, AvatarAssetsSheet::Focus focus)>;
    using SidePanelFactory = std::function<QWidget *(QWidget *parent)>;

    // scriptedMode: the period's mode (the covers load no picture and the
    // sheet works with scripted parts in the scripted one). player, sets,
    // openSheet: the program's own when empty. sidePanel: made once, on the
    // first show, into the side slot (none: the slot stays empty).
    AvatarGridView(AssetsStore *store, bool scriptedMode, QWidget *parent = nullptr,
                   std::unique_ptr<VoicePreviewPlayer> player = nullptr, std::shared_ptr<AvatarSetsStore> sets = nullptr,
                   OpenSheet openSheet = {}, SidePanelFactory sidePanel = {});
    ~AvatarGridView() override;

    // Whether showing the grid without tiles loads the avatar list (on by
    // default). The assets section turns it off: it refreshes every tab
    // itself each time it is shown, and a load of the grid's would make
    // the store drop that refresh.
    void setLoadsWhenShown(bool loads) { m_loadsWhenShown = loads; }

    QVBoxLayout *sideLayout() const { return m_sideLayout; }
    QWidget *sideSlot() const { return m_side; }

    QList<AvatarTile> tiles() const;
    const std::optional<SheetTarget> &sheetTarget() const { return m_sheetTarget; }
    bool isCoverUploading(quint64 avatarId) const;
    VoicePreviewPlayer *voicePreview() const { return m_player.get(); }
    AvatarSetsStore *setsStore() const { return m_sets.get(); }
    QDialog *sheet() const { return m_sheet; }
    bool scriptedMode() const { return m_scriptedMode; }
    QDialog *note() const { return m_note; }
    int columnCount() const { return m_columns; }
    // The tile at a position, when it has been made (rows in or near view).
    AvatarTileView *tile(int index) const { return m_tileViews.value(index); }
    int madeTileCount() const { return int(m_tileViews.size()); }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Tile actions.
    void openSheet(SheetTarget target);
    void useForVideo(quint64 avatarId);
    void openNewAvatarNote();
    QCoro::Task<void> refreshReadyCounts();

Q_SIGNALS:
    // A tile asked to make videos with its avatar.
    void useForVideoRequested(quint64 avatarId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> appear(quint64 showing);
    void onAvatarsChanged();
    void refreshState();
    void layoutGrid();
    // Moves the tiles made to the columns they fall in with a new number of
    // columns, making the columns missing.
    void regroupTiles(int columns);
    // Sizes and places the columns and hands them their tile counts; after
    // a regrouping, the tiles no column places go.
    void placeColumns();
    LazyColumn *makeColumn(int column);
    // The tile of a column's row, made on first asking (none while the
    // turn's tiles made ahead of the view are spent).
    AvatarTileView *tileOf(int column, int row);
    // Ends the turn's count of tiles on the next turn and places the tiles
    // then owed.
    void scheduleNextTurn();
    void clearTiles();
    void refreshTiles();
    void sheetClosed(QDialog *sheet);
    QWidget *makeStatePage(const QString &identifier);

    Lifetime m_lifetime;
    QPointer<AssetsStore> m_store;
    bool m_scriptedMode;
    std::unique_ptr<VoicePreviewPlayer> m_player;
    std::shared_ptr<AvatarSetsStore> m_sets;
    OpenSheet m_openSheet;
    SidePanelFactory m_sideFactory;
    bool m_sideMade = false;
    bool m_loadsWhenShown = true;

    std::optional<SheetTarget> m_sheetTarget;
    QPointer<QDialog> m_sheet;
    QPointer<QDialog> m_note;
    QList<AvatarTile> m_tiles;
    QList<quint64> m_tileIds;
    bool m_idsSeen = false;
    quint64 m_showing = 0;

    QStackedLayout *m_pages = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_canvas = nullptr;
    QWidget *m_newCard = nullptr;
    QWidget *m_side = nullptr;
    QVBoxLayout *m_sideLayout = nullptr;
    // One per column of the grid (those beyond the columns there are now
    // are hidden and hold no tiles).
    QList<LazyColumn *> m_columnViews;
    QHash<int, AvatarTileView *> m_tileViews;
    int m_columns = 1;
    int m_tileWidth = kMinColumnWidth;
    int m_rowHeight = 0;
    bool m_regrouped = false;
    int m_tilesThisTurn = 0;
    bool m_tilesOwed = false;
    bool m_turnScheduled = false;
};
