/*
 * Shows the filtered avatars as a grid of tiles, with loading, error and empty pages in its place
 * when there are none. A store change goes through onAvatarsChanged(), which snapshots the list
 * into m_tiles; refreshState() picks the page, layoutGrid() computes the columns, and each
 * LazyColumn asks tileOf() for the widgets it needs. m_tileViews maps a tile's index to its
 * widget, so it has to be cleared whenever the snapshot changes. Callbacks and coroutines that can
 * outlive the grid check a guard from m_lifetime, and m_showing tells one showing from the next.
 */
#include "avatars/AvatarGridView.h"

#include "assets/AssetsStore.h"
#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarPaint.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarTileView.h"
#include "avatars/NewAvatarNote.h"
#include "avatars/QtVoicePlayback.h"
#include "avatars/VoicePreviewPlayer.h"
#include "client/DSColor.h"
#include "ui/ActivityIndicator.h"
#include "ui/Buttons.h"
#include "ui/LazyColumn.h"
#include "client/Spawn.h"
#include "ui/PlainLabel.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Height of a tile row for a tile width: the square cover plus the rows
// below it.
int rowHeightFor(int tileWidth)
{
    // A tile 200 wide gets a row 328 high. The layout and the columns' height callback both use
    // this function, so the canvas and the rows agree.
    return tileWidth + 128;
}

// A sets store over the assets store's own video service when it serves
// sets, else over the unimplemented service.
std::shared_ptr<AvatarSetsStore> setsStoreFor(AssetsStore *store)
{
    return makeAvatarSetsStore(store ? store->video() : nullptr);
}

// Owns its QPointer, so a store destroyed before the task runs is seen as null and the load is
// skipped.
QCoro::Task<void> loadAvatars(QPointer<AssetsStore> store)
{
    if (store)
        co_await store->load(AssetsTab::avatar);
}

} // namespace

// A missing player or sets store is replaced by the program's own. The sets store is also handed
// to the sheets opened from here, so grid and sheet work on the same instance.
AvatarGridView::AvatarGridView(AssetsStore *store, bool scriptedMode, QWidget *parent,
                               std::unique_ptr<VoicePreviewPlayer> player, std::shared_ptr<AvatarSetsStore> sets,
                               OpenSheet openSheet, SidePanelFactory sidePanel)
    : QWidget(parent)
    , m_store(store)
    , m_scriptedMode(scriptedMode)
    , m_player(player ? std::move(player) : makeVoicePreviewPlayer())
    , m_sets(sets ? std::move(sets) : setsStoreFor(store))
    , m_openSheet(std::move(openSheet))
    , m_sideFactory(std::move(sidePanel))
{
    setObjectName(QStringLiteral("avatar.grid"));
    if (!m_openSheet) {
        // Captures the mode by value and takes the rest as arguments, so the function does not
        // depend on the grid. It returns null when there is no store, a case openSheet() handles.
        m_openSheet = [scriptedMode](QWidget *parent, AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets,
                                     quint64 id, AvatarAssetsSheet::Focus focus) -> QDialog * {
            return presentAvatarAssetsSheet(parent, store, std::move(sets), id, focus, scriptedMode);
        };
    }
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(24, 16, 24, 16);
    root->setSpacing(16);

    auto *content = new QWidget(this);
    m_pages = new QStackedLayout(content);

    m_loading = makeStatePage(QStringLiteral("avatar.grid.loading"));
    {
        auto *row = new QHBoxLayout();
        row->setSpacing(9);
        row->addStretch(1);
        row->addWidget(new ActivityIndicator(16, m_loading));
        row->addWidget(makeLabel(QStringLiteral("正在读数字人清单…"), 12, QFont::Normal, DSColor::inkTertiary(),
                                 m_loading));
        row->addStretch(1);
        // makeStatePage() always installs a QVBoxLayout, which makes this cast valid. Index 1 lies
        // between its two stretches, so the row ends up vertically centred.
        static_cast<QVBoxLayout *>(m_loading->layout())->insertLayout(1, row);
    }
    m_pages->addWidget(m_loading);

    m_error = makeStatePage(QStringLiteral("avatar.grid.error"));
    {
        auto *column = static_cast<QVBoxLayout *>(m_error->layout());
        column->setSpacing(8);
        // Title, message and retry go in at 1, 2 and 3, each pushing the closing stretch down, so
        // the group stays centred in that order.
        column->insertWidget(1, makeLabel(QStringLiteral("数字人清单没读出来"), 13.5, QFont::DemiBold, DSColor::ink(), m_error),
                             0, Qt::AlignHCenter);
        m_errorText = materialText(QString(), 11, QFont::Normal, DSColor::inkMuted(), true, m_error);
        m_errorText->setAlignment(Qt::AlignHCenter);
        m_errorText->setObjectName(QStringLiteral("avatar.grid.error.msg"));
        column->insertWidget(2, m_errorText);
        LabelButton *retry = Buttons::make(QStringLiteral("重试"), Buttons::primary({12, QFont::DemiBold, 16, 0, 9}),
                                           QStringLiteral("avatar.grid.retry"), m_error);
        retry->setFixedHeight(30);
        // The outcome is not read here: the store's loading, error and avatar signals bring the
        // grid to the right page.
        connect(retry, &QAbstractButton::clicked, this,
                [this] { spawn(loadAvatars(m_store), "AvatarGridView.retry"); });
        column->insertWidget(3, retry, 0, Qt::AlignHCenter);
    }
    m_pages->addWidget(m_error);

    m_empty = makeStatePage(QStringLiteral("avatar.grid.empty"));
    {
        auto *column = static_cast<QVBoxLayout *>(m_empty->layout());
        column->setSpacing(10);
        column->insertWidget(1, makeLabel(QStringLiteral("这里还没有数字人"), 13.5, QFont::DemiBold, DSColor::ink(), m_empty),
                             0, Qt::AlignHCenter);
        column->insertWidget(2, materialText(QStringLiteral("数字人要本人出镜做一次真人认证,做好后会自动出现在这里。"), 11,
                                             QFont::Normal, DSColor::inkMuted(), true, m_empty),
                             0, Qt::AlignHCenter);
        auto *card = new NewAvatarCard(m_empty);
        card->setFixedWidth(220);
        connect(card, &QAbstractButton::clicked, this, &AvatarGridView::openNewAvatarNote);
        column->insertWidget(3, card, 0, Qt::AlignHCenter);
    }
    m_pages->addWidget(m_empty);

    m_scroll = new QScrollArea(content);
    m_scroll->setObjectName(QStringLiteral("avatar.grid.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // layoutGrid() sizes the canvas itself. With a resizable widget the scroll area would impose
    // its own size on it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new QWidget(m_scroll);
    m_canvas->setObjectName(QStringLiteral("avatar.grid.canvas"));
    m_scroll->setWidget(m_canvas);
    // The viewport's size is what the columns depend on, and it also changes when a scroll bar
    // appears while the grid itself keeps its size.
    m_scroll->viewport()->installEventFilter(this);
    // Belongs to the canvas without a layout; layoutGrid() places it in the cell after the last
    // tile.
    auto *newCard = new NewAvatarCard(m_canvas);
    connect(newCard, &QAbstractButton::clicked, this, &AvatarGridView::openNewAvatarNote);
    m_newCard = newCard;
    m_pages->addWidget(m_scroll);

    root->addWidget(content, 1);
    m_side = new QWidget(this);
    m_side->setObjectName(QStringLiteral("avatars.grid.side"));
    m_sideLayout = new QVBoxLayout(m_side);
    m_sideLayout->setContentsMargins(0, 0, 0, 0);
    // The side panel takes the grid's whole height.
    root->addWidget(m_side);

    // Changes to the list or the account filter need a new snapshot, loading and error changes
    // need just the page choice, and upload progress needs no more than a redraw of the existing
    // tiles.
    if (m_store) {
        connect(m_store, &AssetsStore::avatarsChanged, this, &AvatarGridView::onAvatarsChanged);
        connect(m_store, &AssetsStore::accountFilterChanged, this, &AvatarGridView::onAvatarsChanged);
        connect(m_store, &AssetsStore::loadingChanged, this, &AvatarGridView::refreshState);
        connect(m_store, &AssetsStore::errorMsgChanged, this, &AvatarGridView::refreshState);
        connect(m_store, &AssetsStore::uploadChanged, this, &AvatarGridView::refreshTiles);
    }
    connect(m_sets.get(), &AvatarSetsStore::readyCountsChanged, this, &AvatarGridView::refreshTiles);
    connect(m_player.get(), &VoicePreviewPlayer::playingURLChanged, this, &AvatarGridView::refreshTiles);
    connect(m_player.get(), &VoicePreviewPlayer::errorTextChanged, this, &AvatarGridView::refreshTiles);
    // Takes the first snapshot directly and not through onAvatarsChanged(), so construction spawns
    // no request; the ready counts wait for appear().
    m_tiles = tiles();
    for (const AvatarTile &tile : std::as_const(m_tiles))
        m_tileIds.append(tile.id);
    refreshState();
}

// Ending the lifetime comes first. The columns are deleted later, in the QWidget destructor, and
// their callbacks then find the guard dead and leave the grid's members alone. Coroutines resuming
// after this point stop in the same way.
AvatarGridView::~AvatarGridView()
{
    m_lifetime.end();
    m_player->stop();
}

// Leaves two stretches and nothing between them; callers insert their content from index 1 on to
// have it centred.
QWidget *AvatarGridView::makeStatePage(const QString &identifier)
{
    auto *page = new QWidget(this);
    page->setObjectName(identifier);
    page->setMinimumHeight(220);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addStretch(1);
    return page;
}

QList<AvatarTile> AvatarGridView::tiles() const
{
    return m_store ? avatarTiles(m_store->filteredAvatars()) : QList<AvatarTile>();
}

// Links the store's single upload to a tile through the sheet that is open, not through the
// upload's own avatar. It therefore turns false as soon as sheetClosed() resets the target.
bool AvatarGridView::isCoverUploading(quint64 avatarId) const
{
    return m_store && m_store->upload().phase.isBusy() && m_sheetTarget && m_sheetTarget->id == avatarId;
}

void AvatarGridView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_sideMade && m_sideFactory) {
        // Set before the factory runs, so a factory that returns null is not asked again on the
        // next show.
        m_sideMade = true;
        if (QWidget *panel = m_sideFactory(m_side))
            m_sideLayout->addWidget(panel);
    }
    // Each show and hide takes a new number. If the first show is 1, hiding makes it 2 and showing
    // again 3; the first appear() then resumes from its load, sees 3 instead of 1 and gives up,
    // leaving the work to the newer call.
    spawn(appear(++m_showing), "AvatarGridView.appear");
}

void AvatarGridView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    ++m_showing;
    m_player->stop();
}

// Runs once per showing. The list is loaded just when there are no tiles and no load is under way,
// so returning to a filled grid refreshes the ready counts alone.
QCoro::Task<void> AvatarGridView::appear(quint64 showing)
{
    const auto alive = m_lifetime.guard();
    QPointer<AssetsStore> store = m_store;
    if (!store)
        co_return;
    if (m_loadsWhenShown && m_tiles.isEmpty() && !store->loading()) {
        co_await store->load(AssetsTab::avatar);
        // The grid may have been destroyed during the await, so the guard is tested before
        // m_showing, which is a member, is read.
        if (!alive || showing != m_showing)
            co_return;
    }
    // Captures the assets store and not the grid, because the sets store is shared and may outlive
    // this widget.
    m_sets->setOnAvatarsShouldReload([store] { return loadAvatars(store); });
    co_await refreshReadyCounts();
}

QCoro::Task<void> AvatarGridView::refreshReadyCounts()
{
    const auto alive = m_lifetime.guard();
    QList<quint64> ids;
    for (const AvatarTile &tile : std::as_const(m_tiles))
        ids.append(tile.id);
    // The local copy keeps the sets store alive until the await ends, even if the grid is
    // destroyed in the meantime. Nothing of the grid is touched afterwards.
    std::shared_ptr<AvatarSetsStore> sets = m_sets;
    co_await sets->refreshReadyCounts(ids, kReadyCountWidth);
}

void AvatarGridView::onAvatarsChanged()
{
    const QList<AvatarTile> next = tiles();
    QList<quint64> ids;
    for (const AvatarTile &tile : next)
        ids.append(tile.id);
    // Two separate questions. If the ids stay 3 and 5 but the tile of 5 differs, the tiles are
    // rebuilt and no counts are requested. If the ids change, even just in order, the counts are
    // requested again.
    const bool idsChanged = ids != m_tileIds;
    const bool changed = next != m_tiles;
    m_tiles = next;
    m_tileIds = ids;
    // Has to precede refreshState(): tileOf() returns any widget already stored under an index, so
    // old widgets would otherwise be reused for different avatars.
    if (changed)
        clearTiles();
    refreshState();
    if (idsChanged)
        spawn(refreshReadyCounts(), "AvatarGridView.readyCounts");
}

// Existing tiles win, so a reload or a failed reload does not take a filled grid away. With no
// tiles, loading comes before the error and the error before the empty page.
void AvatarGridView::refreshState()
{
    if (!m_store)
        return;
    QWidget *page = nullptr;
    if (!m_tiles.isEmpty()) {
        page = m_scroll;
    } else if (m_store->loading()) {
        page = m_loading;
    } else if (const auto &error = m_store->errorMsg()) {
        m_errorText->setText(*error);
        page = m_error;
    } else {
        page = m_empty;
    }
    m_pages->setCurrentWidget(page);
    // Follows the page switch because layoutGrid() returns while the scroll area is not visible.
    if (page == m_scroll)
        layoutGrid();
}

// Show is handled as well as Resize, since a layout asked for while hidden was skipped. The event
// is passed on, never consumed.
bool AvatarGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutGrid();
    return QWidget::eventFilter(watched, event);
}

void AvatarGridView::layoutGrid()
{
    // Tiles are placed once the grid has its real width.
    if (!m_scroll->isVisible())
        return;
    const int viewportWidth = m_scroll->viewport()->width();
    // One extra cell for the new-avatar card. Seven tiles make 8 cells, which in 3 columns need (8
    // + 2) / 3 = 3 rows.
    const int cells = int(m_tiles.size()) + 1;
    // One gap is added to the width because n columns have n - 1 gaps. Supposing a minimum of 200
    // and a spacing of 16, a width of 900 gives 916 / 216 = 4 columns, each (900 - 48) / 4 = 213
    // wide. A view narrower than the minimum still gets one column of the minimum width.
    const auto columnsFor = [](int w) { return qMax(1, (w + kSpacing) / (kMinColumnWidth + kSpacing)); };
    const auto tileWidthFor = [](int w, int columns) {
        return qMax(kMinColumnWidth, (w - (columns - 1) * kSpacing) / columns);
    };
    // The width the scroll area leaves: content taller than the view brings
    // the scroll bar, which takes its room. The tiles are laid out for that
    // width at once, not made for a wider view and laid out again when the
    // bar shows (which the scroll area does later, as the window shows).
    int width = viewportWidth;
    if (m_scroll->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
        const QSize room = m_scroll->maximumViewportSize();
        width = room.width();
        const int columns = columnsFor(width);
        const int rows = (cells + columns - 1) / columns;
        const int height = rows * rowHeightFor(tileWidthFor(width, columns)) + qMax(0, rows - 1) * kSpacing;
        if (height > room.height())
            width = qMax(1, width - m_scroll->verticalScrollBar()->sizeHint().width());
    }
    const int columns = columnsFor(width);
    const int tileWidth = tileWidthFor(width, columns);
    // The second test covers the first layout, when the column widgets do not exist yet.
    if (columns != m_columns || m_columnViews.size() < columns)
        regroupTiles(columns);
    // Stored before the canvas is resized: the resize can bring a viewport event back through
    // eventFilter() into a nested layoutGrid(), and tileOf() and placeColumns() read these
    // members.
    m_columns = columns;
    m_tileWidth = tileWidth;
    m_rowHeight = rowHeightFor(tileWidth);
    const int rows = (cells + columns - 1) / columns;
    m_canvas->resize(qMax(width, tileWidth), rows * m_rowHeight + qMax(0, rows - 1) * kSpacing);
    // A scroll bar that came or went with the new height changed the width:
    // the grid was laid out again for it.
    if (m_scroll->viewport()->width() != viewportWidth)
        return;
    const int last = cells - 1;
    // The last cell's index gives the position: with 8 cells in 3 columns, index 7 is column 1,
    // row 2.
    m_newCard->setGeometry((last % columns) * (tileWidth + kSpacing), (last / columns) * (m_rowHeight + kSpacing),
                           tileWidth, qMin(m_rowHeight, qMax(168, m_rowHeight)));
    placeColumns();
}

// Moves the existing widgets to the columns their indexes now fall in, so a resize need not
// rebuild them. Going from 3 to 4 columns, tile 5 leaves column 2 (5 % 3) for column 1 (5 % 4).
// Columns are added when needed but never removed here; placeColumns() hides the surplus.
void AvatarGridView::regroupTiles(int columns)
{
    while (m_columnViews.size() < columns)
        m_columnViews.append(makeColumn(int(m_columnViews.size())));
    // In the tiles' order, whatever the hash's: a column's children keep
    // the order of its rows.
    QList<int> indexes = m_tileViews.keys();
    std::sort(indexes.begin(), indexes.end());
    for (const int index : std::as_const(indexes))
        m_tileViews.value(index)->setParent(m_columnViews.at(index % columns));
    // setParent() hides a widget, so placeColumns() can later tell which moved tiles were shown
    // again by their new column.
    m_regrouped = true;
}

void AvatarGridView::placeColumns()
{
    const int tiles = int(m_tiles.size());
    for (int c = 0; c < m_columnViews.size(); ++c) {
        LazyColumn *column = m_columnViews.at(c);
        if (c >= m_columns) {
            column->hide();
            continue;
        }
        column->setDefaultWidth(m_tileWidth);
        // The remainder goes to the first columns: 7 tiles in 3 columns give 3, 2 and 2 rows. This
        // matches the numbering in tileOf(), where column 0 holds tiles 0, 3 and 6. The new-avatar
        // card is not counted, as it is not a tile.
        column->setRows(tiles / m_columns + (c < tiles % m_columns ? 1 : 0));
        column->setGeometry(c * (m_tileWidth + kSpacing), 0, m_tileWidth, column->heightForWidth(m_tileWidth));
        column->show();
    }
    if (!m_regrouped)
        return;
    m_regrouped = false;
    // The tiles moved to a column that does not place them (a move hides).
    for (auto it = m_tileViews.begin(); it != m_tileViews.end();) {
        // A tile still hidden was not taken up by its new column. It is dropped from the map, and
        // tileOf() makes it again when that row is asked for. erase() returns the next entry,
        // which keeps the iteration valid.
        if (it.value()->isHidden()) {
            discardWidget(it.value());
            it = m_tileViews.erase(it);
        } else {
            ++it;
        }
    }
}

LazyColumn *AvatarGridView::makeColumn(int index)
{
    const Lifetime::Guard alive = m_lifetime.guard();
    // Rows: the column's tiles (index, index + columns, ...); a tile
    // scrolled away goes, unless it has moved to another column since.
    auto *column = new LazyColumn(
        m_scroll, [](int, int width) { return rowHeightFor(width); },
        [this, alive, index](int row) -> QWidget * { return alive ? tileOf(index, row) : nullptr; }, m_canvas);
    column->setSpacing(kSpacing);
    column->setPutAway([this, alive, index](QWidget *row) {
        auto *view = static_cast<AvatarTileView *>(row);
        // A tile regrouped into another column now belongs to that one, so the former column must
        // not delete it.
        if (!alive || view->parentWidget() != m_columnViews.value(index))
            return;
        // The map may already hold a newer widget under this index; the entry is removed just when
        // it is this very one.
        if (m_tileViews.value(view->index()) == view)
            m_tileViews.remove(view->index());
        discardWidget(view);
    });
    return column;
}

AvatarTileView *AvatarGridView::tileOf(int column, int row)
{
    // Inverse of the column split: with 3 columns, row 2 of column 1 is tile 7. An index past the
    // list gives null, as does one whose column does not exist.
    const int index = row * m_columns + column;
    if (index < 0 || index >= m_tiles.size() || column >= m_columnViews.size())
        return nullptr;
    if (AvatarTileView *view = m_tileViews.value(index))
        return view;
    // The tiles in view are made at once; those ahead of it (made before
    // they are scrolled to) a few per turn, so no turn of a scroll stalls.
    LazyColumn *owner = m_columnViews.at(column);
    QWidget *viewport = m_scroll->viewport();
    // rowRect() is in the column's coordinates, so it is shifted into the viewport's before the
    // two are compared.
    const QRect rect = owner->rowRect(row).translated(owner->mapTo(viewport, QPoint(0, 0)));
    if (!rect.intersects(viewport->rect())) {
        // Called before the limit is tested, so the per-turn counter is reset even when the limit
        // was not reached.
        scheduleNextTurn();
        if (m_tilesThisTurn >= kTilesPerTurn) {
            // Null leaves the row without a widget for now; the flag makes the next turn ask for
            // it again.
            m_tilesOwed = true;
            return nullptr;
        }
        ++m_tilesThisTurn;
    }
    auto *view = new AvatarTileView(m_tiles[index], index, this, owner);
    m_tileViews.insert(index, view);
    return view;
}

// Allows one pending call at a time. The call is queued with the grid as its context, so Qt drops
// it if the grid is deleted first.
void AvatarGridView::scheduleNextTurn()
{
    if (m_turnScheduled)
        return;
    m_turnScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flags and the counter are cleared before the columns are asked again, because
            // that can lead back into tileOf(), which may use up the new allowance and schedule
            // another turn. The chain ends with the first turn that owes nothing.
            m_turnScheduled = false;
            m_tilesThisTurn = 0;
            if (!std::exchange(m_tilesOwed, false))
                return;
            for (int c = 0; c < m_columns && c < m_columnViews.size(); ++c)
                m_columnViews.at(c)->setRows(m_columnViews.at(c)->count(), m_columnViews.at(c)->count());
        },
        Qt::QueuedConnection);
}

void AvatarGridView::clearTiles()
{
    for (AvatarTileView *view : std::as_const(m_tileViews))
        discardWidget(view);
    m_tileViews.clear();
}

// Reaches just the tiles that exist as widgets at the moment; the rest are created from m_tiles
// when tileOf() is asked for them.
void AvatarGridView::refreshTiles()
{
    for (AvatarTileView *view : std::as_const(m_tileViews))
        view->refresh();
}

void AvatarGridView::openSheet(SheetTarget target)
{
    if (m_sheet)
        return;
    // Set before the sheet is created, so isCoverUploading() already knows the target while the
    // factory runs. It is reset below if no sheet comes back.
    m_sheetTarget = target;
    m_player->stop();
    QDialog *sheet = m_openSheet(this, m_store, m_sets, target.id, target.focus);
    m_sheet = sheet;
    if (sheet) {
        // The sheet is a child: when the grid goes while the sheet still
        // exists (dismissed, its deletion still pending), the sheet is
        // deleted inside ~QWidget, after this grid's destructor has ended its
        // lifetime, and must not reach the half-destroyed grid.
        const Lifetime::Guard alive = m_lifetime.guard();
        const auto closed = [this, sheet, alive] {
            if (alive)
                sheetClosed(sheet);
        };
        // Both signals are needed: finished reports a normal close, while destroyed also covers a
        // sheet deleted without finishing.
        connect(sheet, &QDialog::finished, this, closed);
        connect(sheet, &QObject::destroyed, this, closed);
    } else {
        m_sheetTarget.reset();
    }
    refreshTiles();
}

// Usually called twice for one sheet, first for finished and then for destroyed. If another sheet
// was opened in between, the late call does not match m_sheet and is ignored; otherwise the empty
// target ends it without a second redraw. The pointer is just compared, never dereferenced, since
// the sheet may be partly destroyed.
void AvatarGridView::sheetClosed(QDialog *sheet)
{
    if (m_sheet && m_sheet != sheet)
        return;
    m_sheet = nullptr;
    if (!m_sheetTarget)
        return;
    m_sheetTarget.reset();
    refreshTiles();
}

void AvatarGridView::useForVideo(quint64 avatarId)
{
    Q_EMIT useForVideoRequested(avatarId);
}

// Serves the cards on the empty page and in the grid. While m_note is set, a further click opens
// no second note.
void AvatarGridView::openNewAvatarNote()
{
    if (m_note)
        return;
    auto *note = new NewAvatarNote(this);
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setWindowModality(Qt::WindowModal);
    m_note = note;
    note->open();
}
