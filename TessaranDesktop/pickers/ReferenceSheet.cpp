/*
 * Draws the picker from its model and sends clicks and typing back to it. The constructor builds
 * the fixed frame once: header, side panel, tab bar, loading page, link page and error line. After
 * that the model's changed signal leads to refresh, which restyles the frame, builds the page to
 * be shown anew from the model's lists and brings the preview player in line with the model's
 * playing target. Cells don't alter their own look on a click: they call a model method and are
 * redrawn by a later refresh. The opening load starts when the sheet is shown, and the sheet
 * closes through reject, from its close button or on the model's request.
 */
#include "pickers/ReferenceSheet.h"

#include "assets/AssetsStore.h"
#include "board/VideoPlayerSheet.h"
#include "client/Texts.h"
#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "ui/Chip.h"
#include "ui/CoverTitlePlaceholder.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "ui/Buttons.h"
#include "ui/CapsuleLabel.h"
#include "ui/PaintedIcon.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "ui/SegmentedControl.h"
#include "ui/SelectionState.h"
#include "ui/SquareThumb.h"
#include "ui/StackFit.h"
#include "ui/ThumbImage.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "pickers/PickerTexts.h"
#include "pickers/PickerWidgets.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The grid stretches, the placing of cells and the filling of the last row all count with this
// number, so they change together.
constexpr int kColumns = 4;

using Side = ReferencePickerModel::Side;
using Tab = ReferencePickerModel::Tab;

// A rounded rectangle filled with a fixed gradient, top to bottom or
// corner to corner: the placeholder of covers and the scene picture.
class GradientBox final : public QWidget
{
public:
    GradientBox(QColor from, QColor to, bool diagonal, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_from(from)
        , m_to(to)
        , m_diagonal(diagonal)
        , m_radius(radius)
    {
    }

protected:
    // Paints within the widget's current rectangle, so the gradient stretches with the cell. The
    // vertical case goes through the shared painting helper; the diagonal one is drawn below.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        if (!m_diagonal) {
            WidgetPaint::fillLinearGradient(painter, r, m_from, m_to, Qt::Vertical, m_radius);
            return;
        }
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        gradient.setColorAt(0, m_from);
        gradient.setColorAt(1, m_to);
        // Without this the default pen would draw an outline around the filled shape.
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(r, m_radius, m_radius);
    }

private:
    QColor m_from;
    QColor m_to;
    bool m_diagonal;
    qreal m_radius;
};

// A white capsule text on the picture chip fill: the video's orientation badge.
CapsuleLabel *makePill(const QString &text, QWidget *parent)
{
    return makeCapsuleLabel(text, designFont(9, QFont::DemiBold), DSColor::white(), DSColor::pictureChip(), 6, 2, parent);
}

// The same look cut with "…" when its cover is too narrow for the whole
// text: the benchmark video's figures (the label) on a rounded box.
ElidedLabel *makeElidedPill(const QString &text, QWidget *parent)
{
    // The caller gets the label, not the box. To place the pill in a layout it must add the
    // label's parentWidget(), which is this box; adding the label alone would pull it out of its
    // background.
    auto *box = new RoundedBox(DSColor::pictureChip(), 7, parent);
    auto *inside = new QHBoxLayout(box);
    inside->setContentsMargins(6, 2, 6, 2);
    ElidedLabel *label = makeElidedLabel(text, designFont(9, QFont::DemiBold), DSColor::white(), box);
    inside->addWidget(label);
    return label;
}

// The side panel's choice: outlined on white, brand when selected.
LabelButton::Look sideLook(bool selected)
{
    LabelButton::Look look = Buttons::outlined({12, selected ? QFont::Bold : QFont::Normal, 10, 7, 8});
    look.fill = DSColor::white();
    look.text = selected ? DSColor::brandDeep() : DSColor::inkTertiary();
    look.border = selected ? DSColor::brand() : DSColor::stroke();
    return look;
}

// Makes a grid of equal columns with no outer margin. The equal stretch gives equal widths only
// together with addCell, which stops cells from asking for a width of their own, and closeLastRow,
// which keeps the spacing of a short last row.
QGridLayout *makeGrid(QWidget *host)
{
    auto *grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < kColumns; ++c)
        grid->setColumnStretch(c, 1);
    return grid;
}

// Puts the cell at its place in a grid of makeGrid. The columns share the
// width equally whatever their cells ask for: a cell's long title is cut,
// never widens its column.
void addCell(QGridLayout *grid, QWidget *cell, int index)
{
    // Ignored drops the cell's width hint but keeps its vertical policy, so rows still take their
    // height from the cells.
    cell->setSizePolicy(QSizePolicy::Ignored, cell->sizePolicy().verticalPolicy());
    // Cells fill row by row: with four columns, index 5 goes to row 1, column 1. AlignTop keeps a
    // short cell at the top of a taller row instead of stretching it.
    grid->addWidget(cell, index / kColumns, index % kColumns, Qt::AlignTop);
}

// Fills the places left in the last row of a grid of count cells with
// empty cells: a grid lays out an empty column without its spacing, which
// would widen the others.
void closeLastRow(QGridLayout *grid, int count)
{
    // With 6 cells the places 6 and 7 are filled and the loop stops at 8. A count of 0 or a full
    // row, such as 4 or 8, adds nothing.
    for (int index = count; index % kColumns != 0; ++index) {
        auto *gap = new QWidget(grid->parentWidget());
        // Zero height, so a filler can't make the row taller; it is there for its column alone.
        gap->setFixedHeight(0);
        addCell(grid, gap, index);
    }
}

} // namespace

ReferenceSheet::ReferenceSheet(ReferencePickerModel *model, Clock &clock, bool scriptedMode, QWidget *parent,
                               OpenPlayer openPlayer)
    : Sheet(parent)
    , m_model(model)
    , m_clock(clock)
    , m_scriptedMode(scriptedMode)
    , m_openPlayer(std::move(openPlayer))
{
    // The sheet becomes the model's QObject parent, so the model is destroyed with the sheet. Code
    // that hands a model over must not delete it afterwards or keep using it once the sheet is
    // gone.
    m_model->setParent(this);
    setObjectName(QStringLiteral("ref.sheet"));
    setWindowTitle(QStringLiteral("选参考视频"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(860);
    QPalette sheetPalette = palette();
    sheetPalette.setColor(QPalette::Window, DSColor::white());
    setPalette(sheetPalette);
    setAutoFillBackground(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(12);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(9);
    QLabel *title = makePlainLabel(QStringLiteral("选参考视频"), designFont(15, QFont::Bold), DSColor::ink(), this);
    title->setObjectName(QStringLiteral("ref.sheet.title"));
    header->addWidget(title);
    const QString account = m_model->target().accountName.trimmed();
    // A name that is empty or only spaces gets no chip, rather than an empty capsule next to the
    // title.
    if (!account.isEmpty()) {
        auto *chip = new Chip(account, DSColor::brandDeep(), DSColor::brandSoft(), this);
        chip->setObjectName(QStringLiteral("ref.sheet.account"));
        header->addWidget(chip);
    }
    QLabel *subtitle = makePlainLabel(QStringLiteral("素材选择面板 · 从 08 批量表格或本偏好页点开"), designFont(11),
                                      DSColor::inkMuted(), this);
    subtitle->setObjectName(QStringLiteral("ref.sheet.subtitle"));
    header->addWidget(subtitle);
    header->addStretch(1);
    header->addSpacing(8);
    QAbstractButton *close = roundCloseButton(QStringLiteral("ref.sheet.close"), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    root->addLayout(header);

    // Body: the side panel, a divider, the tabs and the content.
    auto *body = new QHBoxLayout;
    body->setSpacing(14);
    auto *panel = new RoundedBox(DSColor::cautionFill(), 11, this);
    panel->setOutline(DSColor::cautionLine(), 1.5);
    panel->setObjectName(QStringLiteral("ref.sheet.sides"));
    panel->setFixedWidth(208);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(10, 10, 10, 10);
    panelColumn->setSpacing(8);
    // The order is part of a contract with refresh, which takes button 0 as the video side and the
    // other one as the scene side. Reorder or extend this list only together with that loop.
    for (Side side : {Side::video, Side::scene}) {
        LabelButton *button = Buttons::make(ReferencePickerModel::sideTitle(side), sideLook(false),
                                            QStringLiteral("ref.sheet.side.") + ReferencePickerModel::sideName(side), panel);
        // The click goes to the model alone. The selected look is set in refresh, so the buttons
        // follow the model's side rather than the last click.
        connect(button, &QAbstractButton::clicked, this, [this, side]() { m_model->setSide(side); });
        panelColumn->addWidget(button);
        m_sideButtons.append(button);
    }
    panelColumn->addWidget(makeWrappedLabel(
        QStringLiteral("参考视频决定成片的镜头感与横竖版;来源:我的历史 / 对标的爆款 / 贴链接。选完系统先预热素材(通常 2 分钟内)。"),
        10.5, QFont::Normal, DSColor::warningDeep(), panel));
    panelColumn->addStretch(1);
    body->addWidget(panel, 0, Qt::AlignTop);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    // A plain QFrame line is drawn in the palette's text colour, so that colour sets the
    // divider's.
    setTextColor(divider, DSColor::hairline());
    body->addWidget(divider);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    m_tabBar = new SegmentedControl(this);
    m_tabBar->setObjectName(QStringLiteral("ref.sheet.tabs"));
    m_tabBar->setFont(designFont(12));
    // The bar keeps its own height; the space below the content stays empty.
    m_tabBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Each segment carries its tab's enum value as an int. The chosen handler casts it back to Tab
    // and refresh passes the same int to setCurrent, so the order of the segments here doesn't
    // have to match the enum.
    for (Tab tab : {Tab::history, Tab::bench, Tab::link})
        m_tabBar->addSegment(ReferencePickerModel::tabTitle(tab), int(tab),
                             QStringLiteral("ref.sheet.tab.") + ReferencePickerModel::tabName(tab));
    connect(m_tabBar, &SegmentedControl::chosen, this, [this](int tab) { m_model->setTab(Tab(tab)); });
    right->addWidget(m_tabBar);

    // The stack starts with the two pages that last as long as the sheet, loading and link. The
    // history, benchmark and scene pages are added by refresh when they are needed and replaced
    // there.
    m_content = new QStackedWidget(this);
    m_loadingPage = makePickerLoadingRow(QStringLiteral("正在读可用的参考素材…"), QStringLiteral("ref.sheet.loading"), 50, m_content);
    m_content->addWidget(m_loadingPage);
    // Has to run before the first refresh, because it sets m_linkInput and m_linkGo and refresh
    // uses both without a null check.
    m_linkPage = buildLinkPage();
    m_content->addWidget(m_linkPage);
    right->addWidget(m_content);
    right->addStretch(1);
    body->addLayout(right, 1);
    root->addLayout(body);

    QLabel *footnote = makePlainLabel(QStringLiteral("成片方向跟随所选参考(横版参考出横版)· 参考场景(图)恒出竖版"),
                                      designFont(10.5), DSColor::inkMuted(), this);
    footnote->setObjectName(QStringLiteral("ref.sheet.footnote"));
    root->addWidget(footnote);
    m_errorLine = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this);
    root->addWidget(m_errorLine);

    // Connected once the widgets exist. The direct refresh at the end draws the model's present
    // state, which would otherwise wait for the next changed signal.
    connect(m_model, &ReferencePickerModel::changed, this, &ReferenceSheet::refresh);
    connect(m_model, &ReferencePickerModel::dismissRequested, this, &QDialog::reject);
    refresh();
}

ReferenceSheet::~ReferenceSheet()
{
    // Deletes a player that is still open while the sheet's members exist, since the handler of
    // its finished signal works on them. An opener passed in from outside need not have made the
    // player a child of the sheet, so the parent's clean-up can't be relied on here.
    if (m_player)
        delete m_player.data();
}

// Starts the opening load on showing, not on construction, so a sheet can be built without reading
// anything. A dialog can be shown more than once, so start has to bear repeated calls.
void ReferenceSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_model->start();
}

// Puts a finished page into a vertical scroll area named for lookups and returns that area, which
// then owns the page. The content needs its layout and its cells before the call, because its
// height is measured here once and not again; a change in content means building the page anew, as
// refresh does.
QWidget *ReferenceSheet::wrapScroll(QWidget *content, const QString &name)
{
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    const int wanted = content->sizeHint().height();
    // The page takes its natural height within limits: content wanting 120 gets 200, content
    // wanting 300 gets 300, and content wanting 900 gets 360 and scrolls.
    scroll->setFixedHeight(std::clamp(wanted, 200, 360));
    return scroll;
}

// Swaps the page held in slot, a reference to one of the sheet's page members, for a new one and
// adds that to the stack. A null page just clears the slot, and an empty slot is accepted too. It
// doesn't make the new page current; the caller does that next.
void ReferenceSheet::replacePage(QWidget *&slot, QWidget *page)
{
    if (slot) {
        m_content->removeWidget(slot);
        slot->hide();
        // Taken out of the sheet at once, so a lookup by object name under the sheet finds the new
        // page's widgets and not those waiting to be deleted.
        slot->setParent(nullptr);
        // Deletion waits for the event loop because a refresh can be running inside a click on a
        // cell of this very page. Deleting the page directly would destroy the button while it is
        // still emitting its signal.
        slot->deleteLater();
    }
    slot = page;
    if (page)
        m_content->addWidget(page);
}

// Makes the whole sheet match the model and can be called at any time after construction. A
// rebuilt page starts scrolled to the top and without focus, and pointers to its widgets end with
// the next rebuild, so don't keep them. A page that isn't being shown may stay in the stack with
// old content; it is built again before it becomes current.
void ReferenceSheet::refresh()
{
    const Side side = m_model->side();
    const Tab tab = m_model->tab();
    for (int i = 0; i < m_sideButtons.size(); ++i) {
        // The cast holds because the constructor appends nothing but LabelButtons to this list.
        auto *button = static_cast<LabelButton *>(m_sideButtons.at(i));
        const bool selected = (i == 0 ? Side::video : Side::scene) == side;
        button->setLook(sideLook(selected));
        setSelectionState(button, selected);
    }
    m_tabBar->setCurrent(int(tab));
    // Tabs divide the video side alone. The scene branch below is tested before the tab, so the
    // tab value has no effect while the scene side is shown.
    m_tabBar->setVisible(side == Side::video);

    // The link page stays (its field keeps focus and text); the others are
    // drawn again from the model.
    const bool canUse = m_model->canUseLink();
    m_linkGo->setEnabled(canUse);
    LabelButton::Look goLook = Buttons::primary({12, QFont::Bold});
    if (!canUse)
        goLook.fill = DSColor::inkFaint();
    static_cast<LabelButton *>(m_linkGo)->setLook(goLook);
    // setText moves the cursor to the end, which would disturb typing in the middle of the link,
    // so the field is written only when it differs from the model. It doesn't emit textEdited
    // either, so this write isn't sent back to the model.
    if (m_linkInput->text() != m_model->link())
        m_linkInput->setText(m_model->link());

    // Loading comes before side and tab: whatever is selected, the loading row is shown. The built
    // pages are dropped here, so none of them outlives the data it was drawn from.
    if (m_model->loading()) {
        replacePage(m_historyPage, nullptr);
        replacePage(m_benchPage, nullptr);
        replacePage(m_scenePage, nullptr);
        m_content->setCurrentWidget(m_loadingPage);
    } else if (side == Side::scene) {
        // The new page has to be in the stack before it can be made current, hence replacePage
        // first. The same order applies to the two branches below.
        replacePage(m_scenePage, buildScenePage());
        m_content->setCurrentWidget(m_scenePage);
    } else if (tab == Tab::history) {
        replacePage(m_historyPage, buildHistoryPage());
        m_content->setCurrentWidget(m_historyPage);
    } else if (tab == Tab::bench) {
        replacePage(m_benchPage, buildBenchPage());
        m_content->setCurrentWidget(m_benchPage);
    } else {
        m_content->setCurrentWidget(m_linkPage);
    }
    // A scrolling page has its height fixed between 200 and 360; the link
    // page asks for at least 200.
    fitStackToCurrentPage(m_content);

    // Without an error the label is hidden as well as emptied, so it takes no room under the
    // footnote.
    m_errorLine->setText(m_model->errorLine().value_or(QString()));
    m_errorLine->setVisible(m_model->errorLine().has_value());
    refreshPlayer();
}

// Brings the player window in line with the model's playing target: the same target leaves the
// open player alone, another one closes it and opens a new one, and no target just closes it.
void ReferenceSheet::refreshPlayer()
{
    const std::optional<VideoPlayTarget> &playing = m_model->playing();
    // refresh runs on each change of the model, also on ones that have nothing to do with the
    // preview. Without this check any of them would close the running player and open it again.
    if (m_player && playing && m_playerTarget == playing)
        return;
    if (QDialog *old = m_player) {
        // Forget the old player before closing it. close emits finished at once, and the handler
        // below ignores a player that is no longer m_player. Otherwise it would call clearPlaying
        // as if the user had closed the preview, while playing, a reference into the model, still
        // has to be read for the new target.
        m_player = nullptr;
        m_playerTarget.reset();
        old->close();
    }
    if (!playing)
        return;
    // A supplied opener replaces the built-in player entirely. If it returns null there is no
    // fallback to VideoPlayerSheet.
    QDialog *player = m_openPlayer ? m_openPlayer(*playing, this) : nullptr;
    if (!m_openPlayer) {
        auto *sheet = new VideoPlayerSheet(*playing, m_clock, this);
        sheet->open();
        player = sheet;
    }
    if (!player) {
        // The opener gave no window, so the preview is reported as closed; there will be no
        // finished signal to do it later.
        m_model->clearPlaying();
        return;
    }
    // The player deletes itself after closing, so the sheet deletes one only when it is itself
    // destroyed with the player still open.
    player->setAttribute(Qt::WA_DeleteOnClose);
    m_player = player;
    // Kept for the comparison at the top, so that the next refresh recognises this player as
    // showing the wanted target.
    m_playerTarget = playing;
    QPointer<ReferenceSheet> self(this);
    connect(player, &QDialog::finished, this, [self, player]() {
        // Acts only when the player that closed is still the current one, which means it was
        // closed from its own side and not by refreshPlayer. The members are cleared before
        // clearPlaying, so a refresh set off by that call finds no player left to close.
        if (self && self->m_player == player) {
            self->m_player = nullptr;
            self->m_playerTarget.reset();
            self->m_model->clearPlaying();
        }
    });
}

// Builds the grid of past reference videos with the link cell as its last place. With no history
// the hint stands above a grid that holds just the link cell, so the way to the link tab is there
// in both cases.
QWidget *ReferenceSheet::buildHistoryPage()
{
    auto *host = new QWidget;
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(8);
    const QList<RefItem> &history = m_model->history();
    if (history.isEmpty()) {
        column->addWidget(
            makeWrappedLabel(QStringLiteral("还没有用过的参考视频 —— 点右边那一格贴条抖音链接,或在左边改用参考场景(图)"), 11,
                             QFont::Normal, DSColor::inkMuted(), host, QStringLiteral("ref.sheet.history.empty")));
    }
    auto *gridHost = new QWidget(host);
    QGridLayout *grid = makeGrid(gridHost);
    const quint64 current = m_model->currentReferenceId();
    const bool busy = m_model->busy();
    int index = 0;
    for (const RefItem &item : history) {
        const bool ready = ReferencePickerModel::isReady(item);
        // An item still being prepared isn't marked as current even if the row already refers to
        // it; it shows its preparing state instead.
        const bool isCurrent = ready && current == item.id;
        auto *cell = new PickerCard(gridHost);
        cell->setObjectName(QStringLiteral("ref.sheet.video.") + QString::number(index));
        cell->setAccessibleName(refItemTitle(item));
        cell->setAccessibleDescription(ready ? selectionStateText(isCurrent) : QStringLiteral("素材准备中"));
        cell->setLook(DSColor::white(), isCurrent ? DSColor::brand() : DSColor::hairline(), isCurrent ? 2 : 1);
        // A card can be clicked when its material is ready and no pick is being applied.
        cell->setEnabled(ready && !busy);

        auto *placeholder = new GradientBox(DSColor::videoCoverTop(), DSColor::videoCoverBottom(), false, 7);
        auto *placeholderColumn = new QVBoxLayout(placeholder);
        placeholderColumn->setContentsMargins(0, 0, 0, 0);
        placeholderColumn->addWidget(new CoverTitlePlaceholder(refItemTitle(item), placeholder));
        // A missing address and one of only spaces are treated alike: the thumb gets no address at
        // all.
        const QString cover = item.coverURL ? item.coverURL->trimmed() : QString();
        auto *thumb = new ThumbImage(cover.isEmpty() ? std::nullopt : std::optional<QString>(cover),
                                     ThumbImage::ContentMode::Fit, placeholder, m_scriptedMode);
        thumb->setFixedHeight(104);
        auto *overlay = new QGridLayout(thumb);
        overlay->setContentsMargins(6, 5, 5, 6);
        // Exactly "portrait" gives the upright badge and any other non-empty value the landscape
        // one. A missing or empty orientation shows no badge, so an unknown direction isn't
        // presented as landscape.
        if (item.orientation && !item.orientation->isEmpty()) {
            QLabel *badge = makePill(*item.orientation == QStringLiteral("portrait") ? QStringLiteral("竖版")
                                                                                     : QStringLiteral("横版"),
                                     thumb);
            badge->setObjectName(QStringLiteral("ref.sheet.video.badge"));
            overlay->addWidget(badge, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
        }
        // The mark shares the overlay's single grid cell with the orientation badge. Their
        // alignments, top right and bottom left, keep them apart.
        if (isCurrent)
            overlay->addWidget(makeCurrentMark(thumb), 0, 0, Qt::AlignRight | Qt::AlignTop);
        if (!ready) {
            // The effect dims the thumb together with the badge on it. The title and status lie
            // outside the thumb and show the state through their own colours.
            auto *dim = new QGraphicsOpacityEffect(thumb);
            dim->setOpacity(DSColor::Opacity::unavailable);
            thumb->setGraphicsEffect(dim);
        }
        cell->addChild(thumb);
        ElidedLabel *title = makeElidedLabel(refItemTitle(item), designFont(11),
                                             ready ? DSColor::ink() : DSColor::inkFaint(), cell);
        title->setObjectName(QStringLiteral("ref.sheet.video.title"));
        cell->addChild(title);
        QLabel *status = makePlainLabel(ready ? QStringLiteral("✓ 已预热就绪") : QStringLiteral("素材准备中"),
                                        designFont(10), ready ? DSColor::successDeep() : DSColor::warning(), cell);
        cell->addChild(status);
        // The handler holds its own copy of the item. The loop variable refers into the model's
        // list, which may change while this page still exists.
        connect(cell, &QAbstractButton::clicked, this, [this, item]() { m_model->applyHistoryVideo(item); });
        addCell(grid, cell, index);
        ++index;
    }
    // The link cell: three centred lines, narrow enough for a quarter of
    // the grid.
    auto *linkCell = new PickerCard(gridHost);
    linkCell->setObjectName(QStringLiteral("ref.sheet.link.cell"));
    linkCell->setAccessibleName(QStringLiteral("贴抖音链接当场导入"));
    linkCell->setLook(DSColor::brandTint(), DSColor::toneLine(DSColor::brand()), 1);
    // The card's height is fixed, and the stretches before and after the three lines centre them
    // in it.
    linkCell->setFixedHeight(136);
    linkCell->column()->setSpacing(5);
    linkCell->column()->addStretch(1);
    const std::pair<QString, QFont> lines[] = {{QStringLiteral("+"), designFont(15, QFont::Bold)},
                                               {QStringLiteral("贴抖音链接"), designFont(11, QFont::Medium)},
                                               {QStringLiteral("当场导入"), designFont(11, QFont::Medium)}};
    for (const auto &[text, font] : lines) {
        QLabel *line = makePlainLabel(text, font, DSColor::brand(), linkCell);
        // Lets a click on the text pass through to the card below, so the whole cell works as one
        // button.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        linkCell->column()->addWidget(line, 0, Qt::AlignHCenter);
    }
    linkCell->column()->addStretch(1);
    connect(linkCell, &QAbstractButton::clicked, this, [this]() { m_model->setTab(Tab::link); });
    // After the loop index equals the number of items. With 5 items the link cell takes place 5,
    // and closeLastRow is told 6 cells and fills places 6 and 7.
    addCell(grid, linkCell, index);
    closeLastRow(grid, index + 1);
    column->addWidget(gridHost);
    column->addStretch(1);
    return wrapScroll(host, QStringLiteral("ref.sheet.history"));
}

// Shows the account chips and below them one of four things, tested in this order: the loading
// row, the error, the line for an account without videos, or the video grid. While videos are
// loading, an earlier error or list is therefore not shown.
QWidget *ReferenceSheet::buildBenchPage()
{
    auto *host = new QWidget;
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 4, 14);
    column->setSpacing(10);
    const QList<BenchAccount> &accounts = m_model->benchAccounts();
    addBenchAccounts(column, host);

    if (m_model->benchLoading()) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 30, 0, 30);
        row->setSpacing(9);
        row->addWidget(new ActivityIndicator(14, host));
        QLabel *text = makePlainLabel(QStringLiteral("正在读这个对标账号的视频…"), designFont(12),
                                      DSColor::inkTertiary(), host);
        text->setObjectName(QStringLiteral("ref.sheet.bench.loading"));
        row->addWidget(text);
        row->addStretch(1);
        column->addLayout(row);
    } else if (m_model->benchError()) {
        QLabel *error = makeWrappedLabel(*m_model->benchError(), 11, QFont::Normal, DSColor::danger(), host,
                                         QStringLiteral("ref.sheet.bench.error"));
        error->setAccessibleName(*m_model->benchError());
        // The error takes the place of the videos only; the chips above stay, so another account
        // can be picked.
        column->addWidget(error);
    } else if (!accounts.isEmpty() && m_model->benchVideos().isEmpty()) {
        QLabel *none = makePlainLabel(QStringLiteral("这个对标账号暂时没拉到视频"), designFont(11), DSColor::inkFaint(),
                                      host);
        none->setObjectName(QStringLiteral("ref.sheet.bench.novideo"));
        column->addWidget(none);
    } else {
        auto *gridHost = new QWidget(host);
        QGridLayout *grid = makeGrid(gridHost);
        int index = 0;
        for (const BenchVideoItem &video : m_model->benchVideos()) {
            QWidget *cell = makeBenchVideoCell(video, index, gridHost);
            addCell(grid, cell, index);
            ++index;
        }
        closeLastRow(grid, index);
        column->addWidget(gridHost);
    }
    column->addStretch(1);
    return wrapScroll(host, QStringLiteral("ref.sheet.bench"));
}

// The benchmark accounts to pick from as chips, or the line saying there are none.
void ReferenceSheet::addBenchAccounts(QVBoxLayout *column, QWidget *host)
{
    const bool busy = m_model->busy();
    const QList<BenchAccount> &accounts = m_model->benchAccounts();
    if (accounts.isEmpty()) {
        column->addWidget(makeWrappedLabel(QStringLiteral("还没有分析完成的对标账号,先在任一账号的「人设与对标」里添加"), 11,
                                           QFont::Normal, DSColor::inkMuted(), host, QStringLiteral("ref.sheet.bench.empty")));
    } else {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(7);
        int index = 0;
        for (const BenchAccount &account : accounts) {
            // benchPicked is optional: with none picked the comparison is false for each account
            // and no chip is selected.
            const bool selected = m_model->benchPicked() == account.id;
            LabelButton::Look look = Buttons::outlined({11, selected ? QFont::DemiBold : QFont::Normal, 11, 5, 12});
            look.fill = selected ? DSColor::brandTint() : DSColor::white();
            look.text = selected ? DSColor::brandDeep() : DSColor::inkTertiary();
            look.border = selected ? DSColor::brand() : DSColor::stroke();
            LabelButton *chip = Buttons::make(account.nickname, look,
                                              QStringLiteral("ref.sheet.bench.acct.") + QString::number(index), host);
            chip->setAccessibleName(account.nickname);
            setSelectionState(chip, selected);
            chip->setEnabled(!busy);
            // Copied out, because account is a reference into the model's list and the click comes
            // after this loop has ended.
            const quint64 id = account.id;
            connect(chip, &QAbstractButton::clicked, this, [this, id]() { m_model->selectBench(id); });
            chips->addWidget(chip);
            ++index;
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }
}

// One video of the picked benchmark account: its card (cover with the
// stats, title, note) with the preview button in its corner.
QWidget *ReferenceSheet::makeBenchVideoCell(const BenchVideoItem &video, int index, QWidget *parent)
{
    // The card and the preview button are siblings inside a plain cell, one over the other. That
    // keeps the two actions apart: a click on the button previews the video and doesn't also pick
    // it.
    const bool busy = m_model->busy();
    const std::optional<QString> &previewing = m_model->previewingAwemeId();
    auto *cell = new QWidget(parent);
    auto *stack = new QGridLayout(cell);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *card = new PickerCard(cell);
    card->setObjectName(QStringLiteral("ref.sheet.bench.video.") + QString::number(index));
    card->setAccessibleName(benchVideoTitle(video));
    card->setAccessibleDescription(benchVideoStats(video));
    // A running pick blocks the card but not the preview button, whose state depends on the
    // address fetch alone.
    card->setEnabled(!busy);
    auto *thumb = new SquareThumb(m_scriptedMode, video.coverURL.value_or(QString()), index, benchVideoTitle(video), card);
    thumb->setFixedHeight(104);
    auto *overlay = new QGridLayout(thumb);
    overlay->setContentsMargins(6, 6, 6, 6);
    ElidedLabel *pill = makeElidedPill(benchVideoStats(video), thumb);
    pill->setObjectName(QStringLiteral("ref.sheet.bench.stats"));
    // Adds the rounded box around the label, not the label itself; see makeElidedPill.
    overlay->addWidget(pill->parentWidget(), 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    card->addChild(thumb);
    ElidedLabel *title = makeElidedLabel(benchVideoTitle(video), designFont(11), DSColor::ink(), card);
    title->setObjectName(QStringLiteral("ref.sheet.bench.title"));
    card->addChild(title);
    card->addChild(makeElidedLabel(QStringLiteral("选中后预热 1–2 分钟"), designFont(10), DSColor::inkMuted(), card));
    connect(card, &QAbstractButton::clicked, this, [this, video]() { m_model->pickBenchVideo(video); });
    stack->addWidget(card, 0, 0);

    // True for the one video whose preview address is being fetched, and false for all of them
    // when no fetch is running.
    const bool fetching = previewing == video.awemeId;
    LabelButton::Look look = Buttons::primary({8, QFont::Bold, 0, 0, 10});
    look.fill = DSColor::pictureChip();
    LabelButton *preview = Buttons::make(fetching ? QStringLiteral("…") : QStringLiteral("▶"), look,
                                         QStringLiteral("ref.sheet.bench.preview.") + QString::number(index), cell);
    preview->setAccessibleName(QStringLiteral("预览"));
    preview->setAccessibleDescription(fetching ? QStringLiteral("取地址中") : QStringLiteral("可预览"));
    preview->setFixedSize(20, 20);
    // One fetch at a time: while any address is being fetched all preview buttons are disabled,
    // and the one concerned shows "…" instead of the play sign.
    preview->setEnabled(!previewing);
    connect(preview, &QAbstractButton::clicked, this, [this, video]() { m_model->previewBench(video); });
    // 12 points inside the card's top-trailing corner.
    auto *corner = new QVBoxLayout;
    corner->setContentsMargins(0, 12, 12, 0);
    corner->addWidget(preview, 0, Qt::AlignRight | Qt::AlignTop);
    corner->addStretch(1);
    stack->addLayout(corner, 0, 0);
    // The button overlaps the card in the same grid cell and must lie on top, or the card would
    // cover it and take its clicks.
    preview->raise();
    cell->setContentsMargins(0, 0, 0, 0);
    return cell;
}

// Called once from the constructor, and the page isn't replaced afterwards. It leaves the field
// and the button in m_linkInput and m_linkGo, which refresh updates in place.
QWidget *ReferenceSheet::buildLinkPage()
{
    auto *page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("ref.sheet.link"));
    page->setMinimumHeight(200);
    auto *column = bareColumn(page, 8);
    auto *box = new RoundedBox(DSColor::white(), 11, page);
    box->setOutline(DSColor::hairline());
    box->setObjectName(QStringLiteral("ref.sheet.link.box"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(11, 9, 11, 9);
    row->setSpacing(9);
    auto *linkIcon = new IconView(IconShape::link, 14, DSColor::brand(), box);
    linkIcon->setObjectName(QStringLiteral("ref.sheet.link.icon"));
    row->addWidget(linkIcon);
    m_linkInput = new QLineEdit(box);
    m_linkInput->setObjectName(QStringLiteral("ref.sheet.link.input"));
    m_linkInput->setPlaceholderText(QStringLiteral("贴一条抖音视频链接当参考…"));
    m_linkInput->setFrame(false);
    m_linkInput->setFont(designFont(12));
    m_linkInput->setText(m_model->link());
    // textEdited reports the user's edits only. With textChanged, the setText in refresh would
    // also come back here as a new link.
    connect(m_linkInput, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setLink(text); });
    // Return doesn't depend on the button being enabled, so useLink has to deal with an empty or
    // unusable link itself.
    connect(m_linkInput, &QLineEdit::returnPressed, this, [this]() { m_model->useLink(); });
    row->addWidget(m_linkInput, 1);
    LabelButton::Look goLook = Buttons::primary({12, QFont::Bold});
    // Starts in the faint colour of the unusable state; refresh then sets the fill and the enabled
    // state from canUseLink.
    goLook.fill = DSColor::inkFaint();
    LabelButton *go = Buttons::make(QStringLiteral("用这条链接"), goLook, QStringLiteral("ref.sheet.link.go"), box);
    go->setFixedHeight(32);
    connect(go, &QAbstractButton::clicked, this, [this]() { m_model->useLink(); });
    m_linkGo = go;
    row->addWidget(go);
    column->addWidget(box);
    QLabel *note = makeWrappedLabel(
        QStringLiteral("贴一条抖音分享链接,系统先把它拉下来预热(通常 2 分钟内),就绪后该行自动点亮"), 10.5, QFont::Normal,
        DSColor::inkMuted(), page, QStringLiteral("ref.sheet.link.note"));
    note->setAccessibleName(note->text());
    column->addWidget(note);
    column->addStretch(1);
    return page;
}

// Builds the user's scenes, or the line saying there are none, followed by the upload row. The
// upload row is there in both cases, so a first scene can be added from an empty page.
QWidget *ReferenceSheet::buildScenePage()
{
    auto *host = new QWidget;
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(20, 0, 20, 14);
    column->setSpacing(8);
    QLabel *title = makePlainLabel(QStringLiteral("参考场景"), designFont(13.5, QFont::DemiBold), DSColor::ink(), host);
    title->setObjectName(QStringLiteral("ref.sheet.scenetitle"));
    column->addWidget(title);
    const QList<SceneItem> &scenes = m_model->scenes();
    if (scenes.isEmpty()) {
        QLabel *empty = makePlainLabel(QStringLiteral("暂无可用场景"), designFont(11), DSColor::inkFaint(), host);
        empty->setObjectName(QStringLiteral("ref.sheet.scene.empty"));
        column->addWidget(empty);
    } else {
        auto *gridHost = new QWidget(host);
        QGridLayout *grid = makeGrid(gridHost);
        const quint64 current = m_model->currentSceneId();
        const bool busy = m_model->busy();
        int index = 0;
        for (const SceneItem &item : scenes) {
            const bool isCurrent = item.id == current;
            auto *tile = new PickerCard(gridHost);
            tile->setObjectName(QStringLiteral("ref.sheet.scene.") + QString::number(index));
            tile->setAccessibleName(sceneItemTitle(item));
            tile->setAccessibleDescription(selectionStateText(isCurrent));
            tile->setLook(DSColor::white(), isCurrent ? DSColor::brand() : DSColor::hairline(), isCurrent ? 2 : 1);
            tile->setEnabled(!busy);
            // The picture area is a fixed gradient for each scene; the tiles differ by title,
            // badge and current mark.
            auto *picture = new GradientBox(DSColor::scenePictureLight(), DSColor::scenePictureDark(), true, 7, tile);
            picture->setFixedHeight(104);
            auto *overlay = new QGridLayout(picture);
            overlay->setContentsMargins(6, 6, 6, 6);
            std::optional<QString> badge;
            // A scene has one badge at most, and the just-added one wins: a new scene that is also
            // the default shows as just added.
            if (m_model->justAdded() == item.id)
                badge = QStringLiteral("刚加的");
            else if (item.isDefault == 1)
                badge = QStringLiteral("默认");
            if (badge) {
                auto *chip = new Chip(*badge, DSColor::brandDeep(), DSColor::brandSoft(), picture);
                chip->setObjectName(QStringLiteral("ref.sheet.scene.badge"));
                overlay->addWidget(chip, 0, 0, Qt::AlignRight | Qt::AlignTop);
            }
            // Bottom right, since the badge takes the top right corner and a current scene can
            // have both.
            if (isCurrent)
                overlay->addWidget(makeCurrentMark(picture), 0, 0, Qt::AlignRight | Qt::AlignBottom);
            tile->addChild(picture);
            ElidedLabel *title = makeElidedLabel(sceneItemTitle(item), designFont(11), DSColor::ink(), tile);
            title->setObjectName(QStringLiteral("ref.sheet.scene.title"));
            tile->addChild(title);
            tile->addChild(makePlainLabel(QStringLiteral("我的场景"), designFont(10), DSColor::inkMuted(), tile));
            // The scene is copied into the handler, so a click doesn't depend on the model's list
            // staying as it was when the page was built.
            connect(tile, &QAbstractButton::clicked, this, [this, item]() { m_model->applySceneImage(item); });
            addCell(grid, tile, index);
            ++index;
        }
        closeLastRow(grid, index);
        column->addWidget(gridHost);
    }

    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(9);
    // The upload row has no state of its own. The model's flow is read anew at each refresh, so
    // the button's text, look and note change as the upload proceeds.
    const bool canAdd = m_model->canAddScene();
    const bool flowBusy = m_model->sceneFlowBusy();
    LabelButton *add = Buttons::make(flowBusy ? QStringLiteral("上传中…") : QStringLiteral("+ 传新场景图"),
                                     pickerAddLook(canAdd), QStringLiteral("ref.sheet.sceneadd"), host);
    add->setEnabled(canAdd);
    // Spoken state of the button: a running upload comes first, then the count against the limit
    // of 50. With 49 scenes it reads as available, with 50 as full.
    add->setAccessibleDescription(flowBusy ? QStringLiteral("上传中")
                                           : (scenes.size() < ReferencePickerModel::sceneLimit ? QStringLiteral("可用")
                                                                                              : QStringLiteral("已达上限")));
    connect(add, &QAbstractButton::clicked, this, [this]() { m_model->addScene(); });
    addRow->addWidget(add);
    // The note's text comes from the model; a failed upload turns it to the danger colour. The
    // stretch of 1 gives it the width left beside the button, so it can wrap.
    addRow->addWidget(makeWrappedLabel(m_model->sceneNote(), 10.5, QFont::Normal,
                                       m_model->sceneFlowFailed() ? DSColor::danger() : DSColor::inkMuted(), host,
                                       QStringLiteral("ref.sheet.sceneaddnote")),
                      1);
    column->addLayout(addRow);
    column->addStretch(1);
    return wrapScroll(host, QStringLiteral("ref.sheet.scenes"));
}
