/*
 * Builds the header of the assets section and puts the chosen tab's content under it. A choice in
 * the header is written to the store and nothing else; the store's change signals then run the
 * refresh methods, which read the store again and bring the widgets into line. Showing the section
 * starts the appear() coroutine, and hiding or destroying it moves m_appearance on, so that a run
 * still waiting gives up when it resumes. The store is held through a QPointer and may go before
 * the view, so it is tested before use. The copy list is built here from plain widgets, while the
 * other three tabs have views of their own.
 */
#include "assets/AssetsView.h"

#include "assets/AssetsStore.h"
#include "assets/AssetsWidgets.h"
#include "assets/SceneGridView.h"
#include "assets/VideoHistoryView.h"
#include "avatars/AvatarGridView.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/ClearLayout.h"
#include "ui/MenuButton.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "ui/PlainLabel.h"
#include "ui/TabStrip.h"
#include "client/Spawn.h"
#include "client/Texts.h"

#include <QAction>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QString kSubtitle = QStringLiteral("场景 = 数字人「在哪说」的背景图 · 恒出竖版");

// A header button's size: its title with a space's room and a point more
// on each side beyond the padding, and a point more above and below.
Buttons::Size headerSize(qreal pointSize, QFont::Weight weight, int hPadding, int vPadding)
{
    const int room = QFontMetrics(designFont(pointSize, weight)).horizontalAdvance(QLatin1Char(' ')) + 1;
    // The batch button passes 15 and 7: with a space 3 pixels wide the room is 4, which makes the
    // paddings 19 and 8.
    return Buttons::Size{pointSize, weight, hPadding + room, vPadding + 1, 9};
}

// A one-line label that asks for its whole text and may be squeezed to
// nothing; the view elides what it shows to the width it gets.
class SubtitleLabel final : public QLabel
{
public:
    explicit SubtitleLabel(QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(designFont(11.5));
        setTextColor(this, DSColor::inkMuted());
    }

    QSize sizeHint() const override
    {
        // Measured on the full subtitle and not on the text set at the moment. Once elided, the
        // label would otherwise ask for the short text's width and never grow back.
        return QSize(fontMetrics().horizontalAdvance(kSubtitle) + 2, QLabel::sizeHint().height());
    }
    // A plain QLabel would not go below its text's width; the zero lets the other header items
    // keep theirs in a narrow window.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
};

} // namespace

// A null store is allowed: the header is still built, but no tab content is made and the account
// menu holds its first entry alone.
AssetsView::AssetsView(AssetsStore *store, bool scriptedMode, QWidget *parent, Prepare prepare, PickSceneFile pickFile,
                       std::function<SidePanelFactory()> avatarSidePanel)
    : QWidget(parent)
    , m_store(store)
    , m_prepare(std::move(prepare))
    , m_pickFile(std::move(pickFile))
    , m_scriptedMode(scriptedMode)
    , m_avatarSidePanel(std::move(avatarSidePanel))
{
    setObjectName(QStringLiteral("assets.view"));
    m_column = bareColumn(this, 0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("assets.header"));
    header->setFixedHeight(50);
    fillWidgetBackground(header, DSColor::bar());
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(16);
    QLabel *title = makePlainLabel(QStringLiteral("数字资产"), designFont(15, QFont::Bold), DSColor::ink(), header);
    title->setObjectName(QStringLiteral("content.assets"));
    row->addWidget(title);
    m_tabs = new TabStrip(header);
    // The enum value is the button's id in the strip; refreshHeader uses the same number to find
    // the button again.
    for (const AssetsTab tab : allAssetsTabs())
        m_tabs->addTab(tabTitle(tab), int(tab), QStringLiteral("assets.tab.") + assetsTabName(tab));
    // The click changes nothing in the view itself. Header and content follow from the store's
    // tabChanged signal, so a tab set from elsewhere takes the same path.
    connect(m_tabs, &TabStrip::chosen, this, [this](int tab) {
        if (m_store)
            m_store->setTab(AssetsTab(tab));
    });
    row->addWidget(m_tabs);
    // The stretch takes the spare width and pushes the subtitle, the filters and the batch button
    // to the right edge.
    row->addStretch(1);

    m_subtitle = new SubtitleLabel(header);
    m_subtitle->setText(kSubtitle);
    m_subtitle->setObjectName(QStringLiteral("assets.header.subtitle"));
    // The tooltip and the accessible description keep the whole sentence, since the visible text
    // may be cut.
    m_subtitle->setToolTip(kSubtitle);
    m_subtitle->setAccessibleDescription(kSubtitle);
    m_subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The layout decides the label's width, so its resize events are watched to fit the text
    // again.
    m_subtitle->installEventFilter(this);
    row->addWidget(m_subtitle);

    // The two filters are the kit's one menu button, side by side alike.
    m_accountFilter = new MenuButton(MenuButton::Kind::framed, QStringLiteral("assets.filter.account"), 12, header);
    row->addWidget(m_accountFilter);

    m_statusFilter = new MenuButton(MenuButton::Kind::framed, QStringLiteral("vh.filter.status"), 12, header);
    QMenu *statusMenu = m_statusFilter->menu();
    for (const VideoStatusFilter filter : allVideoStatusFilters()) {
        QAction *action = statusMenu->addAction(statusFilterTitle(filter));
        action->setObjectName(QStringLiteral("vh.filter.status.") + videoStatusFilterName(filter));
        // The filter is captured by value, so each action keeps its own one after the loop has
        // moved on.
        connect(action, &QAction::triggered, this, [this, filter]() {
            if (m_store)
                m_store->setStatusFilter(filter);
        });
    }
    row->addWidget(m_statusFilter);

    LabelButton *batch = Buttons::make(QStringLiteral("+ 批量建数字人"),
                                       Buttons::primary(headerSize(12.5, QFont::DemiBold, 15, 7)),
                                       QStringLiteral("assets.batchCreate"), header);
    connect(batch, &LabelButton::clicked, this, [this]() {
        if (!m_store)
            return;
        // The tab goes first, so the focus request is raised with the avatar tab already chosen.
        m_store->setTab(AssetsTab::avatar);
        m_store->raiseInviteFocus();
    });
    row->addWidget(batch);
    m_column->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    fillWidgetBackground(divider, DSColor::faintRule());
    m_column->addWidget(divider);

    if (store) {
        // The header prints the counts, the chosen tab and both filter values, so all these
        // changes lead to one full refresh. The list works as a loop because the signals share one
        // signature.
        for (auto signal : {&AssetsStore::tabChanged, &AssetsStore::loadedTabsChanged, &AssetsStore::avatarsChanged,
                            &AssetsStore::copyRowsChanged, &AssetsStore::scenesChanged, &AssetsStore::videosChanged,
                            &AssetsStore::statusFilterChanged, &AssetsStore::accountFilterChanged,
                            &AssetsStore::accountsChanged})
            connect(store, signal, this, &AssetsView::refreshHeader);
        connect(store, &AssetsStore::accountsChanged, this, &AssetsView::refreshAccountMenu);
        connect(store, &AssetsStore::tabChanged, this, &AssetsView::refreshContent);
        // loadingChanged belongs here because the text of an empty list depends on whether a load
        // is running.
        for (auto signal : {&AssetsStore::copyRowsChanged, &AssetsStore::accountFilterChanged,
                            &AssetsStore::loadingChanged})
            connect(store, signal, this, &AssetsView::refreshCopyList);
    }
    // The signals report later changes only, so the first state is read by hand.
    refreshAccountMenu();
    refreshHeader();
    refreshContent();
}

AssetsView::~AssetsView()
{
    // The lifetime ends before anything else, so an appear() that resumes later sees its guard
    // fail and touches no member.
    m_lifetime.end();
    stopRefresh();
}

void AssetsView::stopRefresh()
{
    // Counted on even when no refresh runs: appear() may still be waiting for m_prepare, and the
    // new number keeps it from starting the refresh afterwards.
    ++m_appearance;
    // Only a refresh started by appear() is cancelled; a load begun by someone else goes on.
    if (m_refreshing && m_store)
        m_store->cancelLoading();
    // Cleared here because the stopped run finds another appearance number and returns before its
    // own reset.
    m_refreshing = false;
}

QString AssetsView::tabTitle(AssetsTab tab)
{
    switch (tab) {
    case AssetsTab::avatar:
        return QStringLiteral("数字人");
    case AssetsTab::copy:
        return QStringLiteral("文案");
    case AssetsTab::video:
        return QStringLiteral("视频");
    case AssetsTab::scene:
        return QStringLiteral("场景");
    }
    // Reached only by a value outside the four cases.
    return QString();
}

// The same texts serve as the menu's entries and as the filter button's value, so the two read
// alike.
QString AssetsView::statusFilterTitle(VideoStatusFilter filter)
{
    switch (filter) {
    case VideoStatusFilter::all:
        return QStringLiteral("全部状态");
    case VideoStatusFilter::running:
        return QStringLiteral("生成中");
    case VideoStatusFilter::composable:
        return QStringLiteral("可合成");
    case VideoStatusFilter::settlePending:
        return QStringLiteral("待充值");
    case VideoStatusFilter::done:
        return QStringLiteral("已完成");
    case VideoStatusFilter::failed:
        return QStringLiteral("失败/已取消");
    }
    return QString();
}

QString AssetsView::countText(const AssetsStore &store, AssetsTab tab)
{
    // The dash tells a tab not loaded yet from an empty one: a loaded tab without items shows 0.
    if (!store.loadedTabs().contains(tab))
        return QStringLiteral("—");
    return QString::number(store.tabCount(tab));
}

void AssetsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimized window is restored. They
    // don't count as a new appearance and start no refresh.
    if (!event->spontaneous())
        spawn(appear(), "AssetsView.appear");
}

void AssetsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // The refresh belongs to this appearance.
    stopRefresh();
}

// The view may be hidden, shown again or destroyed during each wait, so the number taken at the
// start is compared after it. Shown, hidden and shown again, the count goes 1, 2, 3: the first run
// still holds 1 and returns, the second holds 3 and carries on.
QCoro::Task<void> AssetsView::appear()
{
    // Taken before the first wait, while the view surely exists.
    const auto alive = m_lifetime.guard();
    const quint64 appearance = ++m_appearance;
    if (m_prepare) {
        co_await m_prepare();
        // The guard is tested first, because m_appearance can't be read once the view is
        // destroyed.
        if (!alive || appearance != m_appearance)
            co_return;
    }
    // Tested after the wait, since the store may have gone while prepare ran.
    if (!m_store)
        co_return;
    // A single tab's load (the scene gallery starts its own as it is shown
    // with the section) would turn the full refresh away: the refresh covers
    // that tab too, so it takes the load's place.
    if (m_store->loading() && !m_store->bulkRound())
        m_store->cancelLoading();
    // Set before the wait, so that stopRefresh knows during it that there is a refresh to cancel.
    m_refreshing = true;
    co_await m_store->refreshAll();
    if (!alive || appearance != m_appearance)
        co_return;
    // Only the run that still owns the appearance gets here; an older one would clear the flag of
    // a newer refresh.
    m_refreshing = false;
}

bool AssetsView::eventFilter(QObject *watched, QEvent *event)
{
    // The subtitle gives up its room first and ends in an ellipsis.
    if (watched == m_subtitle && event->type() == QEvent::Resize)
        elideSubtitle();
    // The event is looked at but not consumed, so the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void AssetsView::elideSubtitle()
{
    // Cut from the full sentence each time, so words come back when the label widens.
    const QString shown = m_subtitle->fontMetrics().elidedText(kSubtitle, Qt::ElideRight, m_subtitle->width());
    if (m_subtitle->text() != shown)
        m_subtitle->setText(shown);
}

void AssetsView::refreshHeader()
{
    if (!m_store)
        return;
    const AssetsTab current = m_store->tab();
    m_tabs->setCurrent(int(current));
    for (const AssetsTab tab : allAssetsTabs()) {
        QAbstractButton *button = m_tabs->choice(int(tab));
        const QString count = countText(*m_store, tab);
        m_tabs->setTitle(int(tab), tabTitle(tab) + QStringLiteral("  ") + count);
        // The count is also kept apart from the title: for the title "文案  12" the property and the
        // description hold just "12".
        button->setProperty("countText", count);
        button->setProperty("selected", tab == current);
        button->setAccessibleDescription(count);
    }
    const bool scene = current == AssetsTab::scene;
    // The scene tab shows the subtitle in place of the account filter. The status filter belongs
    // to the video tab alone.
    m_subtitle->setVisible(scene);
    // The layout passes over a hidden label, so the text is fitted again as the label returns.
    if (scene)
        elideSubtitle();
    m_accountFilter->setVisible(!scene);
    const QString accountLabel = m_store->accountFilterLabel();
    m_accountFilter->setValue(accountLabel);
    m_statusFilter->setVisible(current == AssetsTab::video);
    const QString statusTitle = statusFilterTitle(m_store->statusFilter());
    m_statusFilter->setValue(statusTitle);
}

void AssetsView::refreshAccountMenu()
{
    QMenu *menu = m_accountFilter->menu();
    // Clearing deletes the actions the menu owns and their connections with them, so entries don't
    // pile up when the accounts change.
    menu->clear();
    QAction *all = menu->addAction(QStringLiteral("全部账号"));
    all->setObjectName(QStringLiteral("assets.filter.account.all"));
    connect(all, &QAction::triggered, this, [this]() {
        // Setting the account filter is an asynchronous task; spawn starts it without the menu
        // waiting for it. An empty value stands for all accounts.
        if (m_store)
            spawn(m_store->setAccountFilter(std::nullopt), "AssetsView.accountFilter");
    });
    if (!m_store)
        return;
    for (const TPAccount &account : m_store->accounts()) {
        // An ampersand in a menu text marks a shortcut letter, so the nickname goes through
        // mnemonicSafe first.
        QAction *item = menu->addAction(mnemonicSafe(account.nickname));
        item->setObjectName(QStringLiteral("assets.filter.account.") + QString::number(account.id));
        // The id is copied because the account reference ends with the loop, long before a click.
        const quint64 id = account.id;
        connect(item, &QAction::triggered, this, [this, id]() {
            if (m_store)
                spawn(m_store->setAccountFilter(id), "AssetsView.accountFilter");
        });
    }
}

void AssetsView::refreshContent()
{
    if (!m_store)
        return;
    const AssetsTab tab = m_store->tab();
    // The same tab again keeps its widget and whatever the widget holds, such as its scroll
    // position. m_contentTab starts empty, so the first call builds the content.
    if (m_contentTab == tab)
        return;
    m_contentTab = tab;
    if (m_content) {
        m_column->removeWidget(m_content);
        // Hidden at once but deleted from the event loop, in case the tab change came from inside
        // the old content.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
        // The layout goes with the old copy list; null tells refreshCopyList that no list is
        // there.
        m_copyRows = nullptr;
    }
    switch (tab) {
    case AssetsTab::avatar:
    {
        auto *grid = new AvatarGridView(m_store, m_scriptedMode, this, nullptr, nullptr, {},
                                        m_avatarSidePanel ? m_avatarSidePanel() : AvatarGridView::SidePanelFactory());
        connect(grid, &AvatarGridView::useForVideoRequested, this, &AssetsView::useForVideoRequested);
        // The section's own refresh on show reads the avatars.
        grid->setLoadsWhenShown(false);
        m_content = grid;
        break;
    }
    case AssetsTab::copy:
        m_content = makeCopyList();
        break;
    case AssetsTab::video: {
        auto *history = new VideoHistoryView(m_store, this);
        // Signals are joined to signals: the view passes the requests on and does nothing with
        // them itself.
        connect(history, &VideoHistoryView::settleRetryRequested, this, &AssetsView::settleRetryRequested);
        connect(history, &VideoHistoryView::actionRequested, this, &AssetsView::videoActionRequested);
        m_content = history;
        break;
    }
    case AssetsTab::scene:
        m_content = new SceneGridView(m_store, m_pickFile, m_scriptedMode, this);
        break;
    }
    // The stretch gives the content all the height left under the fixed header and divider.
    m_column->addWidget(m_content, 1);
    // Content made while the section is already on screen starts out hidden.
    m_content->show();
}

// m_copyRows must be set before refreshCopyList runs, which otherwise returns without filling
// anything. The caller places the returned widget in the column.
QWidget *AssetsView::makeCopyList()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("assets.copy"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so long titles are elided within the row.
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    m_copyRows = new QVBoxLayout(body);
    m_copyRows->setContentsMargins(0, 8, 0, 8);
    m_copyRows->setSpacing(0);
    scroll->setWidget(body);
    refreshCopyList();
    return scroll;
}

void AssetsView::refreshCopyList()
{
    // The store's signals arrive whichever tab is shown; without a copy list there is nothing to
    // fill.
    if (!m_copyRows || !m_store)
        return;
    QWidget *body = m_copyRows->parentWidget();
    // The list is rebuilt whole, so the old items go before either branch adds new ones.
    clearLayout(m_copyRows);
    const QList<HistoryRow> rows = m_store->filteredCopyRows();
    if (rows.isEmpty()) {
        m_copyRows->addSpacing(60);
        QLabel *empty = makePlainLabel(m_store->loading() ? QStringLiteral("载入中…") : QStringLiteral("还没有文案资产"),
                                       designFont(12), DSColor::inkMuted(), body);
        empty->setObjectName(QStringLiteral("assets.copy.empty"));
        m_copyRows->addWidget(empty, 0, Qt::AlignHCenter);
        m_copyRows->addStretch(1);
        return;
    }
    const QColor divider = DSColor::faintRule();
    for (const HistoryRow &row : rows) {
        // The names follow the row's id, not its position: id 7 gives "assets.copy.row.7" and
        // "assets.copy.row.7.title".
        const QString prefix = QStringLiteral("assets.copy.row.") + QString::number(row.id);
        auto *line = new QWidget(body);
        line->setObjectName(prefix);
        auto *items = new QHBoxLayout(line);
        items->setContentsMargins(24, 10, 24, 10);
        items->setSpacing(10);
        // A missing title and an empty one both get the placeholder name.
        const QString title = row.title && !row.title->isEmpty() ? *row.title : QStringLiteral("未命名");
        QLabel *titleLabel = makeElidedLabel(title, designFont(12, QFont::DemiBold), DSColor::ink(), line);
        titleLabel->setObjectName(prefix + QStringLiteral(".title"));
        titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        items->addWidget(titleLabel, 0);
        if (row.confirmedAt) {
            auto *chip = new Chip(QStringLiteral("已确定"), DSColor::successDeep(), DSColor::successTint(), line);
            chip->setObjectName(prefix + QStringLiteral(".confirmed"));
            items->addWidget(chip);
        }
        items->addStretch(1);
        QLabel *nickname = makeElidedLabel(row.nickname.value_or(QString()), designFont(11), DSColor::inkMuted(), line);
        nickname->setObjectName(prefix + QStringLiteral(".nickname"));
        nickname->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        nickname->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items->addWidget(nickname);
        m_copyRows->addWidget(line);
        auto *rule = new QFrame(body);
        rule->setFixedHeight(1);
        fillWidgetBackground(rule, divider);
        m_copyRows->addWidget(rule);
    }
    // Takes the spare height, so a short list stays at the top instead of spreading out.
    m_copyRows->addStretch(1);
}
