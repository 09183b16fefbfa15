/*
 * Builds the trending square page out of the store's state and turns user input into store calls.
 * Data flows one way: a click or Return starts a store operation, the store emits a changed
 * signal, and the matching refresh method reads the store again and updates the widgets. The build
 * methods must all run before the first refresh, because the refreshes use the widgets they
 * create. Account changes go through startAppear(), which boots the store and may then run one
 * launch search. The player sheet follows the store's playing target: refreshPlayback() opens,
 * replaces or closes it, and a close by the user is reported back to the store.
 */
#include "square/SquareView.h"

#include "accounts/AccountsStore.h"
#include "board/VideoPlayerSheet.h"
#include "ui/AccountAvatarView.h"
#include "ui/BareLayout.h"
#include "ui/CapsuleLabel.h"
#include "ui/ActivityIndicator.h"
#include "client/AvatarPlaceholder.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "ui/PaintedIcon.h"
#include "ui/LabelButton.h"
#include "ui/MenuButton.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "ui/WrappedLabel.h"
#include "client/ScalarSum.h"
#include "client/Spawn.h"
#include "square/SquareButton.h"
#include "square/SquareCardGrid.h"
#include "square/SquareFilters.h"
#include "square/SquareStore.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The widest the account chip shows a nickname.
constexpr int kAccountNameWidth = 160;

// A filled band with a hairline along its top (the basket bar).
class TopLinedBand final : public RoundedBox
{
public:
    TopLinedBand(const QColor &fill, QWidget *parent)
        : RoundedBox(fill, 0, parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base fill has to come first, since it would otherwise paint over the line.
        RoundedBox::paintEvent(event);
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 0.5), DSColor::stroke());
    }
};

// A rounded white box with a thin outline (the account chip, the search box).
RoundedBox *outlinedBox(QWidget *parent)
{
    auto *box = new RoundedBox(DSColor::white(), 9, parent);
    box->setOutline(DSColor::stroke(), 1);
    return box;
}

// A round placeholder avatar: the avatar gradient of the seed and, from 20
// points on, the name's first character at 0.45 of the size.
class InitialAvatar final : public QWidget
{
public:
    // An empty name leaves the initial empty as well, so only the gradient disc is drawn.
    InitialAvatar(qint64 seed, const QString &name, int size, QWidget *parent)
        : QWidget(parent)
        , m_seed(seed)
        , m_initial(name.isEmpty() ? QString() : avatarInitial(name, QString()))
    {
        setObjectName(QStringLiteral("square.avatar.initial"));
        setFixedSize(size, size);
        setAccessibleName(m_initial);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QBrush(avatarPlaceholderGradient(m_seed)));
        p.drawEllipse(rect());
        // A disc below 20 points stays without a letter, though its accessible name still carries
        // the initial. At 20 points the letter is set at 20 * 0.45 = 9.
        if (width() >= 20) {
            p.setPen(DSColor::white());
            p.setFont(designFont(width() * 0.45, QFont::Bold));
            p.drawText(rect(), Qt::AlignCenter, m_initial);
        }
    }

private:
    qint64 m_seed;
    QString m_initial;
};

// The round avatar of a name and an avatar address text.
QWidget *squareAccountAvatar(const QString &name, const std::optional<QString> &avatar, int size, bool scriptedMode,
                             QWidget *parent)
{
    // The picture view is used only if the address text yields an image URL; a missing or unusable
    // address falls through to the drawn placeholder.
    if (AccountAvatarView::imageURL(avatar)) {
        auto *view = new AccountAvatarView(avatar, name, size, AccountAvatarView::Fallback::gradient(), scriptedMode,
                                           std::nullopt, std::nullopt, parent);
        view->setObjectName(QStringLiteral("square.avatar.picture"));
        view->setFixedSize(size, size);
        return view;
    }
    // The seed comes from the name alone, so an account keeps its gradient across rebuilds, and
    // two accounts with the same name get the same one.
    return new InitialAvatar(unicodeScalarSum(0, name), name, size, parent);
}

// The placeholder cards of the first load: five cards in the grid's columns.
class SkeletonCards final : public QWidget
{
public:
    explicit SkeletonCards(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("square.skeleton"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    static constexpr int kCards = 5;

    // The width left after both side paddings and the gaps between columns is shared equally,
    // using the grid's own constants so the placeholders line up with the real cards. The floor of
    // 10 keeps the width positive when the widget is very narrow. heightForWidth() repeats this
    // formula for a width that isn't set yet, so the two must change together.
    int columnWidth() const
    {
        const int room = width() - 2 * SquareCardGrid::kPadH - (SquareCardGrid::kColumns - 1) * SquareCardGrid::kSpacing;
        return std::max(10, room / SquareCardGrid::kColumns);
    }
    bool hasHeightForWidth() const override { return true; }
    // The sum follows paintEvent(): top gap 4, a 9:16 cover, gap 9, a bar of 10, gap 7, a bar of
    // 10. With a column of 90 the cover is 90 / 0.5625 = 160 high and the result is 4 + 160 + 9 +
    // 10 + 7 + 10 = 200. Changing a gap in only one of the two places cuts off the lower bar or
    // leaves empty space.
    int heightForWidth(int w) const override
    {
        const int room = w - 2 * SquareCardGrid::kPadH - (SquareCardGrid::kColumns - 1) * SquareCardGrid::kSpacing;
        const int col = std::max(10, room / SquareCardGrid::kColumns);
        return 4 + int(std::lround(col / 0.5625)) + 9 + 10 + 7 + 10;
    }
    QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = DSColor::well();
        const QColor accent = DSColor::stroke();
        const int w = columnWidth();
        for (int i = 0; i < kCards; ++i) {
            const qreal x = SquareCardGrid::kPadH + i * (w + SquareCardGrid::kSpacing);
            // For a width of 90 the cover spans y 4 to 164, the first bar 173 to 183 and the
            // second 190 to 200, which is exactly the height heightForWidth() asked for.
            const QRectF cover(x, 4, w, std::round(w / 0.5625));
            QPainterPath block;
            block.addRoundedRect(cover, 10, 10);
            p.fillPath(block, fill);
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QRectF(cover.center().x() - 13, cover.center().y() - 13, 26, 26));
            QPainterPath bars;
            bars.addRoundedRect(QRectF(x, cover.bottom() + 9, w * 0.9, 10), 4, 4);
            bars.addRoundedRect(QRectF(x, cover.bottom() + 9 + 10 + 7, w * 0.6, 10), 4, 4);
            p.fillPath(bars, fill);
        }
    }
};

// The refresh button: its glyph on a white outlined rounded face.
SquareButton::Look refreshButtonLook()
{
    SquareButton::Look look;
    look.font = designFont(11, QFont::DemiBold);
    look.fill = DSColor::white();
    look.stroke = DSColor::stroke();
    look.radius = 9;
    look.textColor = DSColor::inkSecondary();
    return look;
}

} // namespace

// What first and second hold depends on the kind: search uses first alone, subCombo and filter
// join both with a dot, and the other kinds use neither. A filter reason with "A" and "B" reads "A
// · B 没有匹配的视频". The switch has no default, so a value outside the listed kinds ends in the empty
// string below it.
QString squareEmptyHeadline(const SquareEmpty &reason)
{
    switch (reason.kind) {
    case SquareEmpty::Kind::search:
        return QStringLiteral("没搜到「") + reason.first + QStringLiteral("」相关的爆款");
    case SquareEmpty::Kind::subCombo:
        return QStringLiteral("「") + reason.first + QStringLiteral(" · ") + reason.second
            + QStringLiteral("」这个组合下还没有爆款");
    case SquareEmpty::Kind::filter:
        return reason.first + QStringLiteral(" · ") + reason.second + QStringLiteral(" 没有匹配的视频");
    case SquareEmpty::Kind::category:
        return QStringLiteral("这个垂类暂时还没有数据");
    case SquareEmpty::Kind::noAccount:
        return QStringLiteral("先创建一个创作账号，才能逛广场和复刻");
    }
    return QString();
}

// The order of the body matters: first the widgets, then the connections, then one run of the
// refreshes, and last the boot of the store. The accounts store may be null; the view then doesn't
// follow account changes and boots with the list it already holds.
SquareView::SquareView(SquareStore *store, AccountsStore *accounts, Clock *clock, bool scriptedMode,
                       std::optional<QString> launchKeyword, QWidget *parent, SheetFactory sheetFactory,
                       PictureCache *pictures)
    : QWidget(parent)
    , m_store(store)
    , m_clock(Clock::required(clock, "SquareView"))
    , m_scriptedMode(scriptedMode)
    , m_accountsStore(accounts)
    , m_launchKeyword(std::move(launchKeyword))
    , m_sheetFactory(std::move(sheetFactory))
    , m_pictures(pictures)
{
    setObjectName(QStringLiteral("square.view"));
    // Without a factory from the caller, a plain player sheet is made. The lambda captures the
    // clock pointer and not the view, and it dereferences that pointer each time a sheet is
    // created, so the clock has to live as long as the view can open sheets.
    if (!m_sheetFactory) {
        m_sheetFactory = [clock = m_clock](const VideoPlayTarget &target, QWidget *parent) -> VideoPlayerSheet * {
            return new VideoPlayerSheet(target, *clock, parent);
        };
    }
    auto *column = bareColumn(this, 0);
    column->addWidget(buildHeader());
    m_tags = new SquareTagRows(store, this);
    column->addWidget(m_tags);
    column->addWidget(buildSearchHint());
    column->addWidget(buildErrorStrip());
    column->addWidget(buildPlayFailedStrip());
    column->addWidget(buildMainArea(), 1);
    column->addWidget(buildBasketBar());

    // Ctrl+R reloads, also while a load runs.
    m_reloadShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    m_reloadShortcut->setObjectName(QStringLiteral("square.reloadShortcut"));
    // Window scope makes the key work wherever the focus is in the window, including the search
    // field. The refresh button is disabled during a load, the shortcut isn't.
    m_reloadShortcut->setContext(Qt::WindowShortcut);
    connect(m_reloadShortcut, &QShortcut::activated, this,
            [this] { spawn(m_store->reload(), "SquareView.reloadShortcut"); });

    connect(store, &SquareStore::accountsChanged, this, [this] {
        refreshAccounts();
        refreshEmpty();
    });
    connect(store, &SquareStore::tagsChanged, this, &SquareView::refreshEmpty);
    connect(store, &SquareStore::filtersChanged, this, &SquareView::refreshFilters);
    // Both signals lead to the same refresh, because the choice between skeleton, grid and empty
    // page depends on the cards and on the loading flags together.
    connect(store, &SquareStore::cardsChanged, this, &SquareView::refreshState);
    connect(store, &SquareStore::stateChanged, this, &SquareView::refreshState);
    connect(store, &SquareStore::basketChanged, this, &SquareView::refreshBasket);
    connect(store, &SquareStore::playbackChanged, this, &SquareView::refreshPlayback);
    if (accounts)
        connect(accounts, &AccountsStore::accountsChanged, this, &SquareView::onAccountsChanged);

    // The signals report only later changes, so the current state is read once here. The empty
    // page needs no call of its own, as refreshFilters() and refreshState() both end with it. If
    // the store already has a playing target, refreshPlayback() opens its sheet at this point.
    refreshAccounts();
    refreshFilters();
    refreshState();
    refreshBasket();
    refreshPlayback();

    // This copy is what onAccountsChanged() compares with, so a later signal carrying the same
    // list doesn't boot a second time.
    if (accounts)
        m_accounts = accounts->accounts();
    startAppear();
}

SquareView::~SquareView()
{
    // Ending the lifetime first turns off every guard taken from it: a suspended appear() stops
    // when it resumes, and the sheet's failure handler no longer reaches the store.
    m_lifetime.end();
    if (m_sheet) {
        // The sheet goes with the view; closing it is not the user's.
        QDialog *sheet = m_sheet;
        // The pointer is cleared and the signals are cut before the delete, so nothing the dialog
        // emits while going down can run the finished handler, which would call clearPlaying().
        // Deleting it here, and not leaving it to the parent's child cleanup, means the view's
        // members still exist while the dialog is destroyed.
        m_sheet = nullptr;
        disconnect(sheet, nullptr, this, nullptr);
        delete sheet;
    }
}

// This is the text in the field, which can differ from the store's keyword until Return is
// pressed.
QString SquareView::draftKeyword() const
{
    return m_search->text();
}

bool SquareView::subPanelOpen() const
{
    return m_tags->subPanelOpen();
}

// MARK: appear

void SquareView::onAccountsChanged()
{
    const QList<TPAccount> accounts = m_accountsStore->accounts();
    // An unchanged list is ignored; otherwise every signal from the accounts store would start
    // another boot.
    if (accounts == m_accounts)
        return;
    m_accounts = accounts;
    startAppear();
}

// Each start raises the generation, which makes older runs give up after their boot. If run 1 is
// still waiting when the accounts change, run 2 starts; run 1 then resumes, finds 1 != 2 and
// returns without searching.
void SquareView::startAppear()
{
    ++m_appearGeneration;
    spawn(appear(m_accounts, m_appearGeneration), "SquareView.appear");
}

// The list is taken by value because the coroutine outlives the call that started it, and
// m_accounts may be replaced while it is suspended.
QCoro::Task<void> SquareView::appear(QList<TPAccount> accounts, quint64 generation)
{
    const auto alive = m_lifetime.guard();
    SquareStore *store = m_store;
    co_await store->boot(std::move(accounts));
    // The guard has to be tested before the generation: the generation is a member, and after the
    // wait the view may already be gone.
    if (!alive || generation != m_appearGeneration)
        co_return;
    if (m_didInjectSearch || !m_launchKeyword)
        co_return;
    // The flag is set before the second wait, so an account change during the search can't inject
    // the keyword again. A run that was overtaken returns before this line and leaves the
    // injection to the newer run.
    m_didInjectSearch = true;
    const QString keyword = *m_launchKeyword;
    co_await store->search(keyword);
}

// MARK: header

QWidget *SquareView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("square.header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 14, 24, 10);
    row->setSpacing(8);

    // Account chip.
    RoundedBox *chip = outlinedBox(header);
    chip->setObjectName(QStringLiteral("square.acctchip"));
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(11, 5, 11, 5);
    chipRow->setSpacing(7);
    // The fixed slot keeps its 20 by 20 place in the row while refreshAccounts() swaps the avatar
    // inside it.
    m_accountAvatarSlot = new QWidget(chip);
    m_accountAvatarSlot->setFixedSize(20, 20);
    auto *slotLayout = new QHBoxLayout(m_accountAvatarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    chipRow->addWidget(m_accountAvatarSlot);
    m_accountMenu = new MenuButton(MenuButton::Kind::text, QStringLiteral("square.acct"), 12, chip);
    m_accountMenu->setTextColor(DSColor::inkSecondary());
    m_accountMenu->menu()->setObjectName(QStringLiteral("square.acct.menu"));
    chipRow->addWidget(m_accountMenu);
    row->addWidget(chip);

    auto *divider = new QFrame(header);
    divider->setFixedSize(1, 18);
    // A plain child widget doesn't paint its Window colour unless this is on, and the divider
    // consists of nothing but that colour.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, DSColor::stroke());
    divider->setPalette(dividerPalette);
    row->addWidget(divider);

    // Search box.
    RoundedBox *box = outlinedBox(header);
    box->setObjectName(QStringLiteral("square.searchbox"));
    box->setFixedWidth(210);
    m_searchBox = box;
    auto *searchRow = new QHBoxLayout(box);
    searchRow->setContentsMargins(10, 5, 10, 5);
    searchRow->setSpacing(7);
    m_magnifier = new IconView(IconShape::magnifier, 13, DSColor::inkFaint(), box);
    m_magnifier->setObjectName(QStringLiteral("square.search.icon"));
    searchRow->addWidget(m_magnifier);
    m_search = new QLineEdit(box);
    m_search->setObjectName(QStringLiteral("square.search"));
    m_search->setPlaceholderText(QStringLiteral("搜视频关键词，回车直搜"));
    m_search->setFrame(false);
    m_search->setFont(designFont(12));
    QPalette searchPalette = m_search->palette();
    // The transparent base lets the rounded white box behind the field show through instead of a
    // square background.
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    searchPalette.setColor(QPalette::Text, DSColor::ink());
    m_search->setPalette(searchPalette);
    // The launch keyword is visible in the field from the start, but setText() doesn't emit
    // returnPressed, so the search itself waits for appear() to finish the boot.
    if (m_launchKeyword)
        m_search->setText(*m_launchKeyword);
    // Return searches; typing alone never does.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        const QString text = m_search->text();
        spawn(m_store->search(text), "SquareView.search");
    });
    searchRow->addWidget(m_search, 1);
    SquareButton::Look clearLook;
    clearLook.font = designFont(11);
    clearLook.textColor = DSColor::inkMuted();
    m_searchClear = new SquareButton(QStringLiteral("square.search.clear"), QStringLiteral("✕ 清空"), {2, 2, std::nullopt},
                                     clearLook, box);
    connect(m_searchClear, &QAbstractButton::clicked, this, &SquareView::clearSearch);
    searchRow->addWidget(m_searchClear);
    row->addWidget(box);

    row->addStretch(1);
    row->addSpacing(8);
    m_spinner = new ActivityIndicator(14, header);
    m_spinner->setObjectName(QStringLiteral("square.spinner"));
    row->addWidget(m_spinner);

    // The board and the window: the kit's menu buttons, their value on the
    // face.
    m_boardMenu = new MenuButton(MenuButton::Kind::framed, QStringLiteral("square.sort"), 12, header);
    m_boardMenu->menu()->setObjectName(QStringLiteral("square.sort.menu"));
    QList<SquareMenuItem> boards;
    for (const SquareBoard board : kSquareBoards)
        boards.append({QStringLiteral("square.sort.") + QString::number(qint64(board)), squareBoardLabel(board),
                       qint64(board)});
    // The enum travels through the menu as a qint64 and is cast back here, so the items may only
    // carry values taken from kSquareBoards. The handler holds the store pointer and not the view.
    setSquareMenuItems(m_boardMenu->menu(), boards, this, [store = m_store](qint64 board) {
        spawn(store->setBoard(SquareBoard(board)), "SquareView.setBoard");
    });
    row->addWidget(m_boardMenu);

    m_windowMenu = new MenuButton(MenuButton::Kind::framed, QStringLiteral("square.window"), 12, header);
    m_windowMenu->menu()->setObjectName(QStringLiteral("square.window.menu"));
    QList<SquareMenuItem> windows;
    for (const SquareWindow window : kSquareWindows)
        windows.append({QStringLiteral("square.window.") + QString::number(qint64(window)), squareWindowLabel(window),
                        qint64(window)});
    setSquareMenuItems(m_windowMenu->menu(), windows, this, [store = m_store](qint64 window) {
        spawn(store->setWindow(SquareWindow(window)), "SquareView.setWindow");
    });
    row->addWidget(m_windowMenu);

    m_refresh = new SquareButton(QStringLiteral("square.refresh"), QStringLiteral("↻"), {0, 0, std::nullopt},
                                 refreshButtonLook(), header);
    m_refresh->setFixedSize(26, 26);
    m_refresh->setToolTip(QStringLiteral("重新拉第一页(Ctrl+R)"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { spawn(m_store->reload(), "SquareView.refresh"); });
    row->addWidget(m_refresh);
    return header;
}

// The field has to be emptied here, because refreshFilters() never writes to it; clearing only the
// store would leave the old keyword standing in the box. The clear button and the empty page's
// search action both come through here.
void SquareView::clearSearch()
{
    m_search->clear();
    spawn(m_store->clearSearch(), "SquareView.clearSearch");
}

QWidget *SquareView::buildSearchHint()
{
    m_searchHint = new QWidget(this);
    m_searchHint->setObjectName(QStringLiteral("square.search.hint"));
    auto *row = new QHBoxLayout(m_searchHint);
    row->setContentsMargins(24, 0, 24, 7);
    row->setSpacing(8);
    m_searchPill = makeCapsuleLabel(QString(), designFont(11, QFont::Bold), DSColor::brandDeep(), DSColor::brandSoft(), 10, 2,
                                    m_searchHint);
    m_searchPill->setObjectName(QStringLiteral("search.active"));
    row->addWidget(m_searchPill);
    QLabel *note = makeLabel(QStringLiteral("垂类已自动切到「全部」，点任意标签在结果里缩小范围；清空搜索恢复搜索前的分类选择"), 10.5,
                             QFont::Normal, DSColor::inkMuted(), m_searchHint, QStringLiteral("search.active.note"));
    note->setMinimumWidth(0);
    // Ignored makes the layout disregard the note's long text width, so the sentence is cut in a
    // narrow window instead of forcing the window wider. The stretch then gives it whatever the
    // pill leaves.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(note, 1);
    return m_searchHint;
}

QWidget *SquareView::buildErrorStrip()
{
    m_errorStrip = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("square.error"), this);
    m_errorRetry = m_errorStrip->addAction(QStringLiteral("重试"), QStringLiteral("square.error.retry"));
    connect(m_errorRetry, &QAbstractButton::clicked, this, [this] { spawn(m_store->reload(), "SquareView.errorRetry"); });
    return m_errorStrip;
}

QWidget *SquareView::buildPlayFailedStrip()
{
    m_playFailed = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("square.play.failed"), this);
    return m_playFailed;
}

// MARK: main area

QWidget *SquareView::buildMainArea()
{
    m_main = new QStackedWidget(this);
    m_main->setObjectName(QStringLiteral("square.main"));
    // The loading page is added first and is therefore the current one until refreshState()
    // chooses. Pages are later selected by pointer, so their order here has no other effect.
    m_main->addWidget(buildLoadingState());
    m_grid = new SquareCardGrid(m_store, m_clock, m_scriptedMode, m_pictures, m_main);
    m_main->addWidget(m_grid);
    m_main->addWidget(buildEmptyState());
    return m_main;
}

QWidget *SquareView::buildLoadingState()
{
    m_loading = new QScrollArea(this);
    m_loading->setObjectName(QStringLiteral("square.loading.scroll"));
    // The content follows the viewport's width, which lets the skeleton compute its columns from
    // the space really available; with horizontal scrolling off, a fixed width could be cut.
    m_loading->setWidgetResizable(true);
    m_loading->setFrameShape(QFrame::NoFrame);
    m_loading->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_loading);
    auto *column = bareColumn(content, 10);
    column->addWidget(new SkeletonCards(content));
    QLabel *text = makeLabel(QStringLiteral("正在逛广场,稍等一下"), 11, QFont::Normal, DSColor::inkMuted(), content,
                             QStringLiteral("square.loading"));
    text->setAccessibleDescription(text->text());
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_loading->setWidget(content);
    return m_loading;
}

QWidget *SquareView::buildEmptyState()
{
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("square.empty"));
    auto *column = new QVBoxLayout(m_empty);
    column->setSpacing(8);
    column->addStretch(1);
    m_emptyTitle =
        makeWrappedLabel(QString(), 13.5, QFont::DemiBold, DSColor::ink(), m_empty, QStringLiteral("square.empty.title"));
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_emptyTitle);
    m_emptyHint = makeLabel(QStringLiteral("换个更短的词试试，或清空搜索回分类逛"), 11, QFont::Normal, DSColor::inkMuted(), m_empty,
                            QStringLiteral("square.empty.hint"));
    m_emptyHint->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_emptyHint);
    SquareButton::Look look;
    look.font = designFont(11, QFont::DemiBold);
    look.textColor = DSColor::brandDeep();
    look.fill = DSColor::brandTint();
    look.radius = 9;
    m_emptyAction = new SquareButton(QStringLiteral("square.empty.action"), QString(), {14, 6, std::nullopt}, look, m_empty);
    // The button is connected once and for all; refreshEmpty() swaps the function behind it to
    // suit the current reason. With no function set, a click does nothing.
    connect(m_emptyAction, &QAbstractButton::clicked, this, [this] {
        if (m_emptyRun)
            m_emptyRun();
    });
    column->addWidget(m_emptyAction, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_empty;
}

// MARK: basket

QWidget *SquareView::buildBasketBar()
{
    auto *bar = new TopLinedBand(DSColor::frostedBar(), this);
    bar->setObjectName(QStringLiteral("square.basketbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(13);
    m_basketTitle = makeLabel(QString(), 13, QFont::Bold, DSColor::ink(), bar, QStringLiteral("square.basket"));
    row->addWidget(m_basketTitle);
    m_basketHint = makeElidedLabel(QString(), designFont(11.5), DSColor::inkMuted(), bar);
    m_basketHint->setObjectName(QStringLiteral("square.basket.hint"));
    row->addWidget(m_basketHint, 1);
    row->addSpacing(8);
    SquareButton::Look clearLook;
    clearLook.font = designFont(12.5, QFont::DemiBold);
    clearLook.textColor = DSColor::inkSecondary();
    clearLook.stroke = DSColor::stroke();
    clearLook.radius = 9;
    m_basketClear = new SquareButton(QStringLiteral("square.clear"), QStringLiteral("清空"), {15, 9, std::nullopt},
                                     clearLook, bar);
    connect(m_basketClear, &QAbstractButton::clicked, this, [this] { m_store->clearBasket(); });
    row->addWidget(m_basketClear);
    SquareButton::Look startLook;
    startLook.font = designFont(13, QFont::Bold);
    startLook.textColor = DSColor::white();
    startLook.fill = DSColor::brand();
    startLook.radius = 9;
    m_basketStart = new SquareButton(QStringLiteral("square.start"), QStringLiteral("开始复刻 ›"), {19, 9, std::nullopt},
                                     startLook, bar);
    connect(m_basketStart, &QAbstractButton::clicked, this, [this] {
        // The list is copied before the signal, since the store's getter returns a reference and a
        // receiver may change the basket while handling it.
        const QList<SquareBasketItem> basket = m_store->basket();
        if (basket.isEmpty())
            return;
        // The receiver may replace this view: nothing of it is touched after.
        Q_EMIT startReplicateRequested(basket);
    });
    row->addWidget(m_basketStart);
    return bar;
}

// MARK: refresh

void SquareView::refreshAccounts()
{
    const QString name = m_store->accountLabel();
    // A long nickname is cut so the header keeps its other controls on screen.
    const QString shownName = m_accountMenu->fontMetrics().elidedText(name, Qt::ElideRight, kAccountNameWidth);
    // The full name is passed as the value, while only the face text carries the shortened one.
    m_accountMenu->setValue(name, QStringLiteral("创作账号:") + shownName);
    m_accountMenu->setEnabled(!m_store->accounts().isEmpty());
    QList<SquareMenuItem> items;
    for (const TPAccount &account : m_store->accounts()) {
        const quint64 id = account.id;
        // An account without a nickname is listed by its id, so id 7 appears as "账号7". The id goes
        // through the menu as a signed number and is cast back on selection, which restores the
        // same value.
        const QString title = account.nickname.isEmpty() ? QStringLiteral("账号") + QString::number(id) : account.nickname;
        items.append({QStringLiteral("square.acct.") + QString::number(id), title, qint64(id)});
    }
    setSquareMenuItems(m_accountMenu->menu(), items, this, [store = m_store](qint64 id) {
        spawn(store->selectAccount(quint64(id)), "SquareView.selectAccount");
    });

    const std::optional<TPAccount> selected = m_store->selectedAccount();
    const std::optional<QString> avatar = selected ? std::optional<QString>(selected->avatar) : std::nullopt;
    const std::pair<QString, std::optional<QString>> shown{name, avatar};
    // The avatar is rebuilt only when the name or the address differs from what is shown, so
    // repeated signals don't throw away a picture view that is still right.
    if (m_avatarShown != shown) {
        m_avatarShown = shown;
        if (m_accountAvatar) {
            // deleteLater() removes the old avatar only when control is back in the event loop.
            // Hiding it takes it out of the layout at once, so the two don't share the slot until
            // then.
            m_accountAvatar->hide();
            m_accountAvatar->deleteLater();
        }
        m_accountAvatar = squareAccountAvatar(name, avatar, 20, m_scriptedMode, m_accountAvatarSlot);
        m_accountAvatarSlot->layout()->addWidget(m_accountAvatar);
        m_accountAvatar->show();
    }
    // The basket hint names the selected account, so it goes out of date whenever the account
    // does.
    refreshBasket();
}

void SquareView::refreshFilters()
{
    // Searching is judged by the store's keyword, not by the text in the field: typing without
    // pressing Return changes nothing here.
    const bool searching = !m_store->keyword().isEmpty();
    // The cast relies on buildHeader() having stored a RoundedBox in m_searchBox; another widget
    // type there would break it.
    static_cast<RoundedBox *>(m_searchBox)->setOutline(searching ? DSColor::brand() : DSColor::stroke(), searching ? 1.5 : 1);
    m_magnifier->setColor(searching ? DSColor::brand() : DSColor::inkFaint());
    m_searchClear->setVisible(searching);
    m_search->setAccessibleDescription(m_store->keyword());
    m_searchHint->setVisible(searching);
    if (searching) {
        const QString summary = m_store->searchSummary();
        m_searchPill->setText(summary);
        m_searchPill->setAccessibleDescription(summary);
    }
    m_boardMenu->setValue(squareBoardLabel(m_store->board()));
    m_windowMenu->setValue(squareWindowLabel(m_store->window()));
    refreshEmpty();
}

void SquareView::refreshState()
{
    const bool loading = m_store->loading();
    // The spinner stands for a reload of a list that was loaded before. During the very first load
    // it stays hidden.
    m_spinner->setVisible(loading && m_store->loaded());
    m_refresh->setEnabled(!loading);
    m_errorRetry->setEnabled(!loading);
    const std::optional<QString> error = m_store->errorMsg();
    m_errorStrip->setVisible(error.has_value());
    if (error) {
        m_errorStrip->setText(*error);
    }
    // The skeleton wins over the empty page, and the empty page over the grid, so an empty card
    // list isn't announced as "no results" while the store still asks for the skeleton. The casts
    // give the branches of the conditional a common pointer type.
    QWidget *page = m_store->showsSkeleton() ? static_cast<QWidget *>(m_loading)
        : m_store->cards().isEmpty()        ? m_empty
                                            : static_cast<QWidget *>(m_grid);
    if (m_main->currentWidget() != page)
        m_main->setCurrentWidget(page);
    refreshEmpty();
}

// This runs on account, tag, filter and state changes even while another page is showing, so the
// empty page is already right when refreshState() switches to it.
void SquareView::refreshEmpty()
{
    const SquareEmpty reason = m_store->emptyReason();
    const QString headline = squareEmptyHeadline(reason);
    m_emptyTitle->setText(headline);
    m_empty->setAccessibleDescription(headline);
    m_emptyHint->setVisible(reason.kind == SquareEmpty::Kind::search);
    QString action;
    // Resetting first keeps an action from an earlier reason from surviving in a branch that sets
    // none, such as noAccount when nobody takes the create request.
    m_emptyRun = nullptr;
    SquareStore *store = m_store;
    switch (reason.kind) {
    case SquareEmpty::Kind::search:
        action = QStringLiteral("清空搜索");
        // This one goes through the view and not straight to the store, because the search field
        // has to be emptied too.
        m_emptyRun = [this] { clearSearch(); };
        break;
    case SquareEmpty::Kind::subCombo:
        action = QStringLiteral("清空二级");
        m_emptyRun = [store] { spawn(store->clearSubs(), "SquareView.emptyClearSubs"); };
        break;
    case SquareEmpty::Kind::filter:
        action = QStringLiteral("放宽到 3 天内");
        m_emptyRun = [store] { spawn(store->setWindow(SquareWindow::day3), "SquareView.emptyWiden"); };
        break;
    case SquareEmpty::Kind::category:
        // With a root chosen the way out is to drop it and show all roots; without one there is
        // nothing left to widen, so the button offers a reload.
        if (reason.hasRoot) {
            action = QStringLiteral("换个垂类");
            m_emptyRun = [store] { spawn(store->selectRoot(std::nullopt), "SquareView.emptyAllRoots"); };
        } else {
            action = QStringLiteral("刷新");
            m_emptyRun = [store] { spawn(store->reload(), "SquareView.emptyReload"); };
        }
        break;
    case SquareEmpty::Kind::noAccount:
        if (store->offersCreateAccount()) {
            action = QStringLiteral("去创建账号");
            m_emptyRun = [store] { store->requestCreateAccount(); };
        }
        break;
    }
    // An empty action text means there is nothing to offer, and the button disappears.
    m_emptyAction->setVisible(!action.isEmpty());
    m_emptyAction->setLabelText(action);
    m_emptyAction->setValue(action);
}

void SquareView::refreshBasket()
{
    const bool empty = m_store->basket().isEmpty();
    m_basketTitle->setText(m_store->basketSummaryText());
    m_basketTitle->setAccessibleDescription(m_store->basketCountText());
    m_basketHint->setFullText(QStringLiteral("默认复刻给 ") + m_store->accountLabel()
                          + QStringLiteral(" · 开始时可再多选账号,每号出 3 篇备选"));
    m_basketClear->setEnabled(!empty);
    m_basketStart->setEnabled(!empty);
    // The current look is read, changed in its colours only and written back, so the font, radius
    // and outline set in buildBasketBar() stay in one place.
    SquareButton::Look clearLook = m_basketClear->look();
    clearLook.textColor = empty ? DSColor::inkFaint() : DSColor::inkSecondary();
    m_basketClear->setLook(clearLook);
    SquareButton::Look startLook = m_basketStart->look();
    startLook.textColor = empty ? DSColor::inkFaint() : DSColor::white();
    startLook.fill = empty ? DSColor::hairline() : DSColor::brand();
    m_basketStart->setLook(startLook);
}

// MARK: playback

void SquareView::refreshPlayback()
{
    const std::optional<QString> failed = m_store->playFailedLine();
    m_playFailed->setVisible(failed.has_value());
    if (failed) {
        m_playFailed->setText(*failed);
    }

    const std::optional<VideoPlayTarget> &playing = m_store->playing();
    // Sheets are matched by target id alone: a target with the same id leaves the open sheet
    // untouched, and only a different id or no target closes it.
    if (m_sheet && (!playing || playing->id != m_sheetTargetId)) {
        QDialog *old = m_sheet;
        // The pointer must be cleared before reject(), which emits finished. The handler below
        // then sees that this sheet is no longer the current one and skips clearPlaying(). If the
        // target moves from "a" to "b", the sheet of "a" closes without a word to the store and
        // the code goes on to open "b"; in the other order, closing "a" would clear "b" as well.
        m_sheet = nullptr;
        m_sheetTargetId.clear();
        old->reject();
        // The deletion is deferred because this can run inside the old sheet's own failed signal,
        // when the store's recovery publishes a new target.
        old->deleteLater();
    }
    if (!playing || m_sheet)
        return;
    const auto alive = m_lifetime.guard();
    SquareStore *store = m_store;
    VideoPlayerSheet *sheet = m_sheetFactory(*playing, this);
    connect(sheet, &VideoPlayerSheet::failed, this, [alive, store] {
        // The failure text is the sheet's own; the store decides on a retry.
        if (alive)
            store->recoverPlayback();
    });
    // The sheet is recorded before open(), so a playback signal arriving in between finds it and
    // doesn't create a second one.
    m_sheet = sheet;
    m_sheetTargetId = playing->id;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the current sheet counts as closed by the user. The pointer is cleared before
        // clearPlaying(), so a playback signal sent from there finds neither a sheet nor a target
        // and returns early.
        if (m_sheet == sheet) {
            // Closed by the user: nothing plays any more.
            m_sheet = nullptr;
            m_sheetTargetId.clear();
            sheet->deleteLater();
            m_store->clearPlaying();
        }
    });
    // open() returns at once, unlike exec(), so the refresh ends normally and the closing is
    // learned through finished.
    sheet->open();
}
