#include "copywriting/CopywritingView.h"

#include "accounts/AccountsStore.h"
#include "client/AccountAvatarView.h"
#include "client/AvatarPlaceholder.h"
#include "client/CapsuleLabel.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PaintedIcon.h"
#include "client/PlainLabel.h"
#include "client/SegmentedControl.h"
#include "client/Spawn.h"
#include "client/SquareThumb.h"
#include "client/Texts.h"
#include "client/WidgetPaint.h"
#include "client/WrappedLabel.h"
#include "copywriting/AccountChips.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/LinkInfoStore.h"
#include "credits/BalanceCenter.h"
#include "persona/AccountPrefsStore.h"
#include "review/HistoryFilterBar.h"
#include "review/HistoryStore.h"
#include "review/HistoryView.h"
#include "review/ReviewStore.h"
#include "review/ReviewView.h"
#include "square/SquareStore.h"
#include "square/SquareView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using CopyLaunch::BlockReason;
using BatchMath::CopyMode;

constexpr qint64 kNoticeTickMs = 5000;

// A rounded rectangle behind its children: a fill and an optional stroke.
class Card final : public QWidget
{
public:
    Card(QColor fill, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_radius(radius)
    {
    }

    void setLook(const QColor &fill, std::optional<QColor> stroke, qreal strokeWidth = 1.0)
    {
        m_fill = fill;
        m_stroke = std::move(stroke);
        m_strokeWidth = strokeWidth;
        update();
    }
    QColor fill() const { return m_fill; }
    std::optional<QColor> stroke() const { return m_stroke; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        WidgetPaint::paintCard(p, QRectF(rect()), m_radius, m_fill, m_stroke, m_strokeWidth);
    }

private:
    QColor m_fill;
    qreal m_radius;
    std::optional<QColor> m_stroke;
    qreal m_strokeWidth = 1.0;
};

QPushButton *plainButton(const QString &text, const QString &id, const QFont &font, const QColor &color,
                         QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(id);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: %1; background: transparent; }")
                              .arg(color.name()));
    return button;
}

void setButtonColor(QPushButton *button, const QColor &color)
{
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: %1; background: transparent; }")
                              .arg(color.name()));
}

QLabel *label(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent,
              const QString &id = QString())
{
    QLabel *l = makePlainLabel(text, designFont(size, weight), color, parent);
    if (!id.isEmpty())
        l->setObjectName(id);
    return l;
}

QWidget *hairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    QColor color(0, 0, 0);
    color.setAlphaF(0.07);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(color.name(QColor::HexArgb)));
    return line;
}

void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the view at once (its identifiers go with it); deleted
            // later, since its own button may be the one being clicked.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// The small round account avatar: the picture when its address is usable,
// else the placeholder gradient of the id with the name's initial.
class InitialAvatar final : public QWidget
{
public:
    InitialAvatar(quint64 id, QString name, int size, QWidget *parent)
        : QWidget(parent)
        , m_id(id)
        , m_initial(avatarInitial(name, QString()))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QBrush(avatarPlaceholderGradient(qint64(m_id))));
        p.drawEllipse(rect());
        p.setPen(DSColor::white());
        p.setFont(designFont(width() * 0.45, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    quint64 m_id;
    QString m_initial;
};

QWidget *copyAccountAvatar(const TPAccount &account, int size, QWidget *parent)
{
    if (AccountAvatarView::imageURL(account.avatar)) {
        auto *view = new AccountAvatarView(account.avatar, account.nickname, size,
                                           AccountAvatarView::Fallback::gradient(), std::nullopt, std::nullopt, parent);
        view->setFixedSize(size, size);
        return view;
    }
    return new InitialAvatar(account.id, account.nickname, size, parent);
}

QString tabTitle(CopywritingView::Tab tab)
{
    switch (tab) {
    case CopywritingView::Tab::launch:
        return QStringLiteral("批量发起");
    case CopywritingView::Tab::review:
        return QStringLiteral("审核");
    case CopywritingView::Tab::square:
        return QStringLiteral("爆款广场");
    case CopywritingView::Tab::history:
        return QStringLiteral("历史");
    }
    return QString();
}

QString tabId(CopywritingView::Tab tab)
{
    switch (tab) {
    case CopywritingView::Tab::launch:
        return QStringLiteral("copy.tab.launch");
    case CopywritingView::Tab::review:
        return QStringLiteral("copy.tab.review");
    case CopywritingView::Tab::square:
        return QStringLiteral("copy.tab.square");
    case CopywritingView::Tab::history:
        return QStringLiteral("copy.tab.history");
    }
    return QString();
}

const QList<CopywritingView::Tab> kTabs{CopywritingView::Tab::launch, CopywritingView::Tab::review,
                                        CopywritingView::Tab::square, CopywritingView::Tab::history};

} // namespace

CopywritingView::CopywritingView(Stores stores, std::function<void(std::optional<HistoryRow>)> onMakeVideo,
                                 std::function<void()> onGoAccounts, Clock *clock, std::optional<QString> initialIdea,
                                 QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_onMakeVideo(std::move(onMakeVideo))
    , m_onGoAccounts(std::move(onGoAccounts))
    , m_clock(clock ? clock : &Clock::system())
    , m_unifiedIdea(initialIdea.value_or(QString()))
{
    setObjectName(QStringLiteral("copy.view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.09);"));
    column->addWidget(divider);
    column->addWidget(buildNoticeBar());

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildLaunchTab());
    for (const QString &id : {QStringLiteral("copy.page.review"), QStringLiteral("copy.page.square"),
                              QStringLiteral("copy.page.history")}) {
        auto *page = new QWidget(m_pages);
        page->setObjectName(id);
        m_pages->addWidget(page);
        if (id == QStringLiteral("copy.page.square")) {
            m_squarePage = page;
            auto *squareLayout = new QVBoxLayout(page);
            squareLayout->setContentsMargins(0, 0, 0, 0);
        }
    }
    column->addWidget(m_pages, 1);

    // The review tab: the review desk.
    if (auto *reviewPage = m_pages->findChild<QWidget *>(QStringLiteral("copy.page.review"))) {
        auto *reviewLayout = new QVBoxLayout(reviewPage);
        reviewLayout->setContentsMargins(0, 0, 0, 0);
        reviewLayout->addWidget(new ReviewView(
            m_stores.review, m_stores.accounts, m_stores.batch, [this]() { reviewLaunchVideo(); },
            [this]() { reviewGoLaunch(); }, m_stores.refine, reviewPage));
    }

    // The history tab: the copy history; its filters sit in the header.
    if (HistoryStore *history = m_stores.history) {
        history->setAccounts(m_stores.accounts->accounts());
        connect(m_stores.accounts, &AccountsStore::accountsChanged, this,
                [this, history]() { history->setAccounts(m_stores.accounts->accounts()); });
        connect(history, &HistoryStore::rowsChanged, this, &CopywritingView::refreshTabs);
        auto *historyPage = m_pages->findChild<QWidget *>(QStringLiteral("copy.page.history"));
        auto *historyLayout = new QVBoxLayout(historyPage);
        historyLayout->setContentsMargins(0, 0, 0, 0);
        auto *historyView = new HistoryView(
            history,
            [this](const HistoryRow &row) {
                if (m_onMakeVideo)
                    m_onMakeVideo(row);
            },
            [this](const HistoryRow &) {
                if (m_onGoAccounts)
                    m_onGoAccounts();
            },
            false, m_stores.refine, m_clock, historyPage);
        historyView->setSubs(m_stores.accounts->subStatus());
        connect(m_stores.accounts, &AccountsStore::subStatusChanged, historyView,
                [accounts = m_stores.accounts, historyView]() { historyView->setSubs(accounts->subStatus()); });
        historyLayout->addWidget(historyView);
        if (auto *header = findChild<QWidget *>(QStringLiteral("copy.header"))) {
            m_historyFilters = new HistoryFilterBar(history, header);
            m_historyFilters->setVisible(m_tab == Tab::history);
            header->layout()->addWidget(m_historyFilters);
        }
    }

    AccountsStore *accounts = m_stores.accounts;
    connect(accounts, &AccountsStore::accountsChanged, this, [this]() {
        recomputeReasons();
        refreshChips();
        refreshTagMenu();
        refreshAccountStep();
        refreshOverrideRows();
        refreshStartPanel();
    });
    connect(accounts, &AccountsStore::subStatusChanged, this, [this]() {
        recomputeReasons();
        refreshChips();
        refreshAccountStep();
        refreshTagMenu();
        refreshStartPanel();
    });
    connect(m_stores.launch, &CopyLaunchState::selectedChanged, this, [this]() {
        m_chips->setSelection(m_stores.launch->selected());
        refreshAccountStep();
        refreshHitRows();
        refreshIdeaBlock();
        refreshOverrideRows();
        refreshStartPanel();
    });
    connect(m_stores.launch, &CopyLaunchState::modeChanged, this, [this]() {
        refreshModeStep();
        refreshStartPanel();
    });
    connect(m_stores.launch, &CopyLaunchState::picksChanged, this, [this]() {
        refreshHitRows();
        refreshStartPanel();
    });
    connect(m_stores.linkInfo, &LinkInfoStore::linksTextChanged, this, [this]() {
        if (m_linksEdit->toPlainText() != m_stores.linkInfo->linksText()) {
            const QSignalBlocker blocker(m_linksEdit);
            m_linksEdit->setPlainText(m_stores.linkInfo->linksText());
        }
        refreshHitRows();
        refreshStartPanel();
    });
    connect(m_stores.linkInfo, &LinkInfoStore::catalogChanged, this, [this]() {
        refreshHitRows();
        refreshStartPanel();
    });
    connect(m_stores.batch, &CopyBatchStore::jobsChanged, this, &CopywritingView::onJobsChanged);
    connect(m_stores.batch, &CopyBatchStore::runningChanged, this, [this]() {
        refreshStartPanel();
        refreshNotice();
    });
    connect(m_stores.review, &ReviewStore::groupsChanged, this, &CopywritingView::refreshTabs);
    if (m_stores.balance)
        connect(m_stores.balance, &BalanceCenter::tokensChanged, this, &CopywritingView::refreshStartPanel);

    refreshAll();

    // The accounts load when the section comes on screen and they are not loaded.
    if (!accounts->loaded())
        spawn(accounts->load(), "CopywritingView.loadAccounts");
}

CopywritingView::~CopywritingView()
{
    m_lifetime.end();
    // Children go after this body: a store signal they cause while going
    // must not reach this view.
    disconnect(m_squareCards);
    if (m_noticeTick)
        m_clock->cancel(*m_noticeTick);
}

void CopywritingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    HistoryStore *history = m_stores.history;
    if (history && !history->total() && !history->loading())
        spawn(history->load(m_lifetime.token()), "CopywritingView.loadHistoryCount");
}

// MARK: header and tabs

void CopywritingView::buildHeader(QVBoxLayout *column)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("copy.header"));
    header->setFixedHeight(50);
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, DSColor::surface());
    header->setPalette(palette);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(16);
    row->addWidget(label(QStringLiteral("文案"), 15, QFont::Bold, DSColor::ink(), header,
                         QStringLiteral("content.copywriting")));
    auto *tabs = new QHBoxLayout();
    tabs->setSpacing(4);
    for (const Tab tab : kTabs) {
        auto *button = new QPushButton(header);
        button->setObjectName(tabId(tab));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        auto *inner = new QHBoxLayout(button);
        inner->setContentsMargins(13, 6, 13, 6);
        inner->setSpacing(6);
        QLabel *title = label(tabTitle(tab), 12, QFont::Normal, DSColor::inkSecondary(), button,
                              tabId(tab) + QStringLiteral(".title"));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(title);
        auto *badge = new CapsuleLabel(DSColor::warning(), button);
        badge->setObjectName(tabId(tab) + QStringLiteral(".badge"));
        badge->setFont(designFont(10, QFont::Bold));
        setTextColor(badge, DSColor::white());
        badge->setContentsMargins(6, 1, 6, 1);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->hide();
        inner->addWidget(badge, 0, Qt::AlignVCenter);
        button->setMinimumSize(inner->sizeHint());
        connect(button, &QPushButton::clicked, this, [this, tab]() { selectTab(tab); });
        tabs->addWidget(button);
        m_tabButtons.append(button);
        m_tabBadges.append(badge);
    }
    row->addLayout(tabs);
    row->addStretch(1);
    column->addWidget(header);
}

void CopywritingView::selectTab(Tab tab)
{
    m_tab = tab;
    m_pages->setCurrentIndex(int(tab));
    refreshSquarePage();
    if (m_historyFilters)
        m_historyFilters->setVisible(tab == Tab::history);
    refreshTabs();
}

void CopywritingView::refreshTabs()
{
    const std::optional<qsizetype> reviewBadge = reviewBadgeCount();
    for (int i = 0; i < kTabs.size(); ++i) {
        const Tab tab = kTabs.at(i);
        const bool current = tab == m_tab;
        QPushButton *button = m_tabButtons.at(i);
        auto *title = button->findChild<QLabel *>(tabId(tab) + QStringLiteral(".title"));
        title->setFont(designFont(12, current ? QFont::DemiBold : QFont::Normal));
        setTextColor(title, current ? DSColor::brandDeep() : DSColor::inkSecondary());
        const QString sheet = current
            ? QStringLiteral("QPushButton { border: none; border-radius: 9px; background: %1; }")
                  .arg(DSColor::brandSoft().name())
            : QStringLiteral("QPushButton { border: none; background: transparent; }");
        // Setting a style sheet polishes the button again even when it is
        // the same; the tabs refresh on every job update of a batch.
        if (button->styleSheet() != sheet)
            button->setStyleSheet(sheet);
        std::optional<qsizetype> count;
        if (tab == Tab::review)
            count = reviewBadge;
        else if (tab == Tab::history && m_stores.history)
            count = m_stores.history->total(); // arrives with the history list

        QLabel *badge = m_tabBadges.at(i);
        if (count && *count >= 1) {
            badge->setText(QString::number(*count));
            badge->show();
        } else {
            badge->clear();
            badge->hide();
        }
        button->setMinimumSize(button->layout()->sizeHint());
    }
}

std::optional<qsizetype> CopywritingView::reviewBadgeCount() const
{
    return CopyLaunch::reviewBadgeCount(m_stores.batch->jobs(), !m_stores.review->groups().isEmpty(),
                                        m_stores.review->pendingCount());
}

// MARK: derived values

QList<CopySource> CopywritingView::hitSources() const
{
    return mergeSources(m_stores.launch->picks(), m_stores.linkInfo->linksText(), m_stores.linkInfo->catalog());
}

QList<TPAccount> CopywritingView::selectableAccounts() const
{
    QList<TPAccount> out;
    for (const TPAccount &account : m_stores.accounts->accounts()) {
        if (!blockReason(account))
            out.append(account);
    }
    return out;
}

void CopywritingView::recomputeReasons()
{
    m_reasons.clear();
    const QDateTime now = m_clock->now();
    for (const TPAccount &account : m_stores.accounts->accounts())
        m_reasons.insert(account.id, CopyLaunch::blockReason(account, m_stores.accounts->subStatus(), now));
}

QList<TPAccount> CopywritingView::selectedAccounts() const
{
    return CopyLaunch::selectedAccounts(m_stores.accounts->accounts(), m_stores.launch->selected());
}

std::optional<CopywritingView::BlockReason> CopywritingView::blockReason(const TPAccount &account) const
{
    const auto it = m_reasons.constFind(account.id);
    if (it != m_reasons.constEnd())
        return *it;
    return CopyLaunch::blockReason(account, m_stores.accounts->subStatus(), m_clock->now());
}

qint64 CopywritingView::routeCount() const
{
    return CopyLaunch::routeCount(m_stores.launch->mode(), m_stores.launch->selected().size(), hitSources().size());
}

bool CopywritingView::startDisabled() const
{
    CopyLaunch::StartInputs inputs;
    inputs.running = m_stores.batch->running();
    inputs.mode = m_stores.launch->mode();
    inputs.selected = m_stores.launch->selected();
    inputs.selectedAccounts = selectedAccounts();
    inputs.sourceCount = hitSources().size();
    inputs.unifiedIdea = m_unifiedIdea;
    inputs.overrides = m_overrides;
    return CopyLaunch::startDisabled(inputs);
}

// MARK: launch tab

QWidget *CopywritingView::buildLaunchTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("copy.page.launch"));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("copy.launch.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *form = new QWidget(scroll);
    auto *stack = new QVBoxLayout(form);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(buildAccountStep());
    stack->addWidget(buildModeStep());
    stack->addStretch(1);
    scroll->setWidget(form);
    row->addWidget(scroll, 1);

    auto *side = new QVBoxLayout();
    side->setContentsMargins(0, 20, 20, 20);
    side->addWidget(buildStartPanel(), 0, Qt::AlignTop);
    side->addStretch(1);
    row->addLayout(side);
    return page;
}

QWidget *CopywritingView::buildAccountStep()
{
    auto *card = new Card(DSColor::white(), 11, this);
    card->setObjectName(QStringLiteral("copy.step1"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout();
    m_stepTitle = label(QString(), 13.5, QFont::DemiBold, DSColor::ink(), card, QStringLiteral("copy.step1.title"));
    header->addWidget(m_stepTitle);
    header->addStretch(1);
    m_selectAll = plainButton(QStringLiteral("全选"), QStringLiteral("copy.selectall"), designFont(11), DSColor::brand(), card);
    connect(m_selectAll, &QPushButton::clicked, this, &CopywritingView::toggleSelectAll);
    header->addWidget(m_selectAll);
    m_tagButton = new QToolButton(card);
    m_tagButton->setObjectName(QStringLiteral("copy.selectbytag"));
    m_tagButton->setText(QStringLiteral("按赛道选"));
    m_tagButton->setFont(designFont(11));
    m_tagButton->setAutoRaise(true);
    m_tagButton->setPopupMode(QToolButton::InstantPopup);
    m_tagButton->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; } QToolButton::menu-indicator { image: none; width: 0px; }")
                                   .arg(DSColor::brand().name()));
    m_tagMenu = new QMenu(m_tagButton);
    m_tagMenu->setObjectName(QStringLiteral("copy.selectbytag.menu"));
    m_tagButton->setMenu(m_tagMenu);
    header->addWidget(m_tagButton);
    m_selectReady = plainButton(QStringLiteral("只选齐活的"), QStringLiteral("copy.selectready"), designFont(11),
                                DSColor::brand(), card);
    connect(m_selectReady, &QPushButton::clicked, this, &CopywritingView::selectReadyAccounts);
    header->addWidget(m_selectReady);
    column->addLayout(header);

    m_readyNoteLabel = label(QString(), 11, QFont::Normal, DSColor::warningDeep(), card, QStringLiteral("copy.selectready.note"));
    m_readyNoteLabel->setWordWrap(true);
    m_readyNoteLabel->hide();
    column->addWidget(m_readyNoteLabel);

    m_chips = new AccountChipsView(card);
    connect(m_chips, &AccountChipsView::toggleRequested, this, [this](quint64 id) {
        QSet<quint64> selected = m_stores.launch->selected();
        if (selected.contains(id))
            selected.remove(id);
        else
            selected.insert(id);
        m_stores.launch->setSelected(selected);
    });
    column->addWidget(m_chips);
    return card;
}

void CopywritingView::refreshAccountStep()
{
    const QSet<quint64> &selected = m_stores.launch->selected();
    m_stepTitle->setText(CopyLaunch::accountStepTitle(selected.size()));
    m_selectAll->setText(CopyLaunch::selectAllTitle(selectableAccounts(), selected));
    m_selectReady->setText(m_pickingReady ? QStringLiteral("只选齐活的…") : QStringLiteral("只选齐活的"));
    if (m_readyLookBusy != m_pickingReady) {
        m_readyLookBusy = m_pickingReady;
        setButtonColor(m_selectReady, m_pickingReady ? DSColor::inkFaint() : DSColor::brand());
    }
    m_selectReady->setEnabled(!m_pickingReady);
    m_readyNoteLabel->setText(m_readyNote.value_or(QString()));
    m_readyNoteLabel->setAccessibleDescription(m_readyNote.value_or(QString()));
    m_readyNoteLabel->setVisible(m_readyNote.has_value());
}

void CopywritingView::refreshChips()
{
    const QSet<quint64> &selected = m_stores.launch->selected();
    QList<AccountChipsModel::Chip> chips;
    const QList<TPAccount> &accounts = m_stores.accounts->accounts();
    chips.reserve(accounts.size());
    for (const TPAccount &account : accounts)
        chips.append({account, blockReason(account), selected.contains(account.id)});
    m_chips->setChips(std::move(chips));
}

void CopywritingView::refreshTagMenu()
{
    m_tagMenu->clear();
    const QStringList tags = m_stores.accounts->tagOptions();
    if (tags.isEmpty()) {
        QAction *none = m_tagMenu->addAction(QStringLiteral("这些号还没有赛道信息"));
        none->setObjectName(QStringLiteral("copy.selectbytag.none"));
        none->setEnabled(false);
        return;
    }
    const QList<TPAccount> selectable = selectableAccounts();
    for (const QString &tag : tags) {
        const qsizetype count = CopyLaunch::idsWithTag(selectable, tag).size();
        QAction *action = m_tagMenu->addAction(mnemonicSafe(CopyLaunch::tagEntryTitle(tag, count)));
        action->setObjectName(QStringLiteral("copy.selectbytag.") + tag);
        connect(action, &QAction::triggered, this, [this, tag]() { selectByTag(tag); });
    }
}

void CopywritingView::toggleSelectAll()
{
    m_stores.launch->setSelected(CopyLaunch::toggledSelectAll(selectableAccounts(), m_stores.launch->selected()));
}

void CopywritingView::selectByTag(const QString &tag)
{
    m_stores.launch->setSelected(CopyLaunch::idsWithTag(selectableAccounts(), tag));
}

void CopywritingView::selectReadyAccounts()
{
    if (m_pickingReady)
        return;
    m_pickingReady = true;
    m_readyNote.reset();
    refreshAccountStep();
    spawn(runSelectReady(), "CopywritingView.selectReady");
}

QCoro::Task<void> CopywritingView::runSelectReady()
{
    // The task outlives the view: the stores are reached through guarded
    // pointers, the view only while its lifetime flag says it exists.
    const auto alive = m_lifetime.guard();
    QPointer<AccountsStore> accounts = m_stores.accounts;
    QPointer<AccountPrefsStore> prefs = m_stores.accountPrefs;
    QPointer<CopyLaunchState> launch = m_stores.launch;
    Clock *clock = m_clock;
    const qint64 revision = m_stores.balance ? m_stores.balance->spendRevision() : 0;
    const QList<TPAccount> list = accounts->accounts();
    co_await prefs->loadIfNeeded(list, revision);
    if (!accounts || !prefs || !launch) {
        if (alive) {
            m_pickingReady = false;
            refreshAccountStep();
        }
        co_return;
    }
    const QDateTime now = clock->now();
    const QList<TPAccount> candidates =
        CopyLaunch::selectableAccounts(accounts->accounts(), accounts->subStatus(), now);
    const QSet<quint64> ready = CopyLaunch::readyAccountIds(candidates, prefs->facts(), accounts->subStatus(), now);
    const std::optional<QString> note = CopyLaunch::readyNoteText(ready.size(), prefs->failed().size());
    launch->setSelected(ready);
    if (!alive)
        co_return;
    m_readyNote = note;
    m_pickingReady = false;
    refreshAccountStep();
}

// MARK: step 2

QWidget *CopywritingView::buildModeStep()
{
    auto *card = new Card(DSColor::white(), 11, this);
    card->setObjectName(QStringLiteral("copy.step2"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(label(QStringLiteral("② 怎么写"), 13.5, QFont::DemiBold, DSColor::ink(), card));

    auto *picker = new SegmentedControl(card);
    picker->setObjectName(QStringLiteral("copy.mode"));
    picker->setFixedWidth(300);
    picker->setFont(designFont(12));
    m_modeGroup = picker->group();
    const QList<std::tuple<CopyMode, QString, QString>> modes{
        {CopyMode::replicate, QStringLiteral("复刻爆款"), QStringLiteral("copy.mode.replicate")},
        {CopyMode::idea, QStringLiteral("我的想法"), QStringLiteral("copy.mode.idea")},
        {CopyMode::random, QStringLiteral("随机写"), QStringLiteral("copy.mode.random")},
    };
    for (const auto &[mode, title, id] : modes)
        picker->addSegment(title, int(mode), id);
    connect(m_modeGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_stores.launch->setMode(CopyMode(id)); });
    column->addWidget(picker);

    m_modeBlocks = new QStackedWidget(card);
    m_modeBlocks->addWidget(buildReplicateBlock());
    m_modeBlocks->addWidget(buildIdeaBlock());
    m_modeBlocks->addWidget(buildRandomBlock());
    column->addWidget(m_modeBlocks);

    auto *noteCard = new Card(DSColor::brandTint(), 8, card);
    auto *noteLayout = new QVBoxLayout(noteCard);
    noteLayout->setContentsMargins(8, 8, 8, 8);
    QLabel *note = label(QStringLiteral("人设不用在这里选。每个号用哪套人设(自己的 / 借的 / 对标的)在「账号」里已经定好,这里只管写什么。"),
                         11, QFont::Normal, DSColor::brandDeep(), noteCard, QStringLiteral("copy.persona.note"));
    note->setWordWrap(true);
    noteLayout->addWidget(note);
    column->addWidget(noteCard);
    return card;
}

void CopywritingView::refreshModeStep()
{
    const CopyMode mode = m_stores.launch->mode();
    if (QAbstractButton *button = m_modeGroup->button(int(mode)))
        button->setChecked(true);
    m_modeBlocks->setCurrentIndex(int(mode));
    // A stacked widget sizes to its largest page: keep only the current one in play.
    for (int i = 0; i < m_modeBlocks->count(); ++i)
        m_modeBlocks->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                               i == int(mode) ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_modeBlocks->adjustSize();
}

QWidget *CopywritingView::buildReplicateBlock()
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("copy.replicate"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *row = new QHBoxLayout();
    row->setSpacing(9);
    m_linksEdit = new QPlainTextEdit(block);
    m_linksEdit->setObjectName(QStringLiteral("copy.links.field"));
    m_linksEdit->setFont(designFont(12));
    m_linksEdit->setFixedHeight(80);
    // Transparent inside, so the rounded border's corners are not covered
    // by the square text area.
    m_linksEdit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; background: transparent; }")
                                   .arg(DSColor::brand().name()));
    m_linksEdit->setPlainText(m_stores.linkInfo->linksText());
    connect(m_linksEdit, &QPlainTextEdit::textChanged, this, [this]() {
        const QString text = m_linksEdit->toPlainText();
        if (text == m_stores.linkInfo->linksText())
            return;
        m_stores.linkInfo->setLinksText(text);
        m_stores.linkInfo->scheduleLookup(text);
    });
    row->addWidget(m_linksEdit, 1);
    auto *pick = new QPushButton(QStringLiteral("从爆款广场选"), block);
    pick->setIcon(QIcon(paintedIcon(IconShape::flame, 14, DSColor::warning(), devicePixelRatioF())));
    pick->setIconSize(QSize(14, 14));
    pick->setObjectName(QStringLiteral("copy.pickhit"));
    pick->setFont(designFont(12, QFont::Bold));
    pick->setCursor(Qt::PointingHandCursor);
    pick->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 11px 15px; color: %1; background: %2; }")
                            .arg(DSColor::brandDeep().name(), DSColor::brandSoft().name()));
    connect(pick, &QPushButton::clicked, this, [this]() { selectTab(Tab::square); });
    row->addWidget(pick);
    column->addLayout(row);

    m_hitSummary = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), block, QStringLiteral("copy.hit.summary"));
    column->addWidget(m_hitSummary);
    m_hitRows = new QWidget(block);
    m_hitRowsLayout = new QVBoxLayout(m_hitRows);
    m_hitRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_hitRowsLayout->setSpacing(8);
    column->addWidget(m_hitRows);
    return block;
}

void CopywritingView::refreshHitRows()
{
    const QList<CopySource> sources = hitSources();
    m_hitSummary->setText(CopyLaunch::hitSummaryText(sources.size(), m_stores.launch->selected().size()));
    if (m_shownSources == sources)
        return;
    m_shownSources = sources;
    clearLayout(m_hitRowsLayout);
    for (int index = 0; index < sources.size(); ++index) {
        const CopySource source = sources.at(index);
        const QString prefix = QStringLiteral("copy.hit.") + QString::number(index);
        auto *row = new Card(QColor::fromRgb(247, 247, 249), 11, m_hitRows);
        row->setObjectName(prefix);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(11);

        // The cover (its placeholder until it loads) on a dark tile, cut
        // to the tile's rounded corners.
        auto *thumbFrame = new Card(DSColor::ink(), 7, row);
        thumbFrame->setObjectName(prefix + QStringLiteral(".thumb"));
        thumbFrame->setFixedSize(38, 50);
        auto *thumb = new SquareThumb(source.coverURL, index, std::nullopt, thumbFrame);
        thumb->setGeometry(0, 0, 38, 50);
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(thumb->rect()), 7, 7);
        thumb->setMask(QRegion(corners.toFillPolygon().toPolygon()));
        QLabel *play = label(QStringLiteral("▶"), 11, QFont::Normal, QColor(255, 255, 255, 217), thumbFrame);
        play->setAlignment(Qt::AlignCenter);
        play->setGeometry(0, 0, 38, 50);
        play->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(thumbFrame);

        auto *texts = new QVBoxLayout();
        texts->setSpacing(3);
        QLabel *title = label(source.title, 12, QFont::DemiBold, DSColor::ink(), row, prefix + QStringLiteral(".title"));
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(title);
        QLabel *meta = label(source.metaLine(), 11, QFont::Normal, DSColor::inkMuted(), row, prefix + QStringLiteral(".meta"));
        meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(meta);
        layout->addLayout(texts, 1);

        QPushButton *remove = plainButton(QStringLiteral("✕"), prefix + QStringLiteral(".remove"), designFont(12),
                                          DSColor::inkFaint(), row);
        remove->setContentsMargins(4, 4, 4, 4);
        connect(remove, &QPushButton::clicked, this, [this, source]() { removeSource(source); });
        layout->addWidget(remove);
        m_hitRowsLayout->addWidget(row);
    }
}

void CopywritingView::removeSource(const CopySource &source)
{
    if (source.origin == CopySource::Origin::pastedLink) {
        const QString text = removeLinkLine(source.key, m_stores.linkInfo->linksText());
        m_stores.linkInfo->setLinksText(text);
        m_stores.linkInfo->scheduleLookup(text);
        return;
    }
    QList<CopySource> picks;
    for (const CopySource &pick : m_stores.launch->picks()) {
        if (pick.key != source.key)
            picks.append(pick);
    }
    m_stores.launch->setPicks(picks);
}

QWidget *CopywritingView::buildIdeaBlock()
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("copy.ideablock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_ideaEdit = new QPlainTextEdit(block);
    m_ideaEdit->setObjectName(QStringLiteral("copy.idea.field"));
    m_ideaEdit->setFont(designFont(12));
    m_ideaEdit->setFixedHeight(80);
    // Transparent inside, so the rounded border's corners are not covered
    // by the square text area.
    m_ideaEdit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; background: transparent; }")
                                  .arg(DSColor::brand().name()));
    m_ideaEdit->setPlainText(m_unifiedIdea);
    connect(m_ideaEdit, &QPlainTextEdit::textChanged, this, [this]() {
        const QString text = m_ideaEdit->toPlainText();
        if (text != m_unifiedIdea)
            setUnifiedIdea(text);
    });
    column->addWidget(m_ideaEdit);

    auto *scope = new QHBoxLayout();
    m_ideaScope = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), block, QStringLiteral("copy.idea.scope"));
    m_ideaCounter = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), block, QStringLiteral("copy.idea.count"));
    scope->addWidget(m_ideaScope);
    scope->addStretch(1);
    scope->addWidget(m_ideaCounter);
    column->addLayout(scope);

    m_overrideSection = new QWidget(block);
    m_overrideSection->setObjectName(QStringLiteral("copy.override"));
    auto *section = new QVBoxLayout(m_overrideSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(6);
    auto *header = new QHBoxLayout();
    header->addWidget(label(QStringLiteral("逐号覆盖(可选 · 不改就用统一想法)"), 11, QFont::Bold, DSColor::inkMuted(),
                            m_overrideSection));
    header->addStretch(1);
    m_overrideToggle = plainButton(QString(), QStringLiteral("copy.override.toggle"), designFont(11, QFont::DemiBold),
                                   DSColor::brand(), m_overrideSection);
    connect(m_overrideToggle, &QPushButton::clicked, this, &CopywritingView::toggleShowAllOverrides);
    header->addWidget(m_overrideToggle);
    section->addLayout(header);
    m_overrideRows = new QWidget(m_overrideSection);
    m_overrideRowsLayout = new QVBoxLayout(m_overrideRows);
    m_overrideRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_overrideRowsLayout->setSpacing(6);
    section->addWidget(m_overrideRows);
    column->addWidget(m_overrideSection);
    return block;
}

void CopywritingView::setUnifiedIdea(const QString &text)
{
    m_unifiedIdea = text;
    if (m_ideaEdit->toPlainText() != text) {
        const QSignalBlocker blocker(m_ideaEdit);
        m_ideaEdit->setPlainText(text);
    }
    refreshIdeaBlock();
    refreshStartPanel();
}

void CopywritingView::refreshIdeaBlock()
{
    m_ideaScope->setText(CopyLaunch::ideaScopeText(m_stores.launch->selected().size()));
    m_ideaCounter->setText(CopyLaunch::ideaCounterText(m_unifiedIdea));
}

namespace {

// Applies a row's look: highlighted when its override has content.
void applyOverrideLook(QWidget *row, const TPAccount &account, const QString &text)
{
    const bool content = CopyLaunch::hasContent(text);
    const QString id = QStringLiteral("copy.override.") + QString::number(account.id);
    if (auto *card = dynamic_cast<Card *>(row))
        card->setLook(content ? DSColor::brandWash() : QColor::fromRgb(247, 247, 249),
                      content ? std::optional<QColor>(QColor::fromRgb(217, 206, 255)) : std::nullopt);
    if (auto *line = row->findChild<QLabel *>(id + QStringLiteral(".text"))) {
        line->setText(CopyLaunch::ideaLineFor(account, text));
        setTextColor(line, content ? DSColor::brandDeep() : DSColor::inkMuted());
    }
    if (auto *edit = row->findChild<QPushButton *>(id + QStringLiteral(".edit")))
        edit->setText(content ? QStringLiteral("改 ›") : QStringLiteral("单独写 ›"));
}

} // namespace

void CopywritingView::refreshOverrideRows()
{
    const QList<TPAccount> accounts = selectedAccounts();
    m_overrideSection->setVisible(!accounts.isEmpty());
    m_overrideToggle->setVisible(accounts.size() > 3);
    m_overrideToggle->setText(CopyLaunch::overrideExpanderTitle(accounts.size(), m_showAllOverrides));
    const qsizetype shown = (m_showAllOverrides || accounts.size() <= 3) ? accounts.size() : 3;
    QList<quint64> shownIds;
    for (qsizetype i = 0; i < shown; ++i)
        shownIds.append(accounts.at(i).id);
    const auto key = std::make_tuple(shownIds, m_editingOverride, m_showAllOverrides);
    if (m_shownOverrides == key) {
        for (qsizetype i = 0; i < shown; ++i) {
            const QString id = QStringLiteral("copy.override.") + QString::number(accounts.at(i).id);
            if (auto *row = m_overrideRows->findChild<QWidget *>(id, Qt::FindDirectChildrenOnly))
                applyOverrideLook(row, accounts.at(i), m_overrides.value(accounts.at(i).id));
        }
        return;
    }
    m_shownOverrides = key;
    clearLayout(m_overrideRowsLayout);
    for (qsizetype i = 0; i < shown; ++i) {
        const TPAccount account = accounts.at(i);
        const QString id = QStringLiteral("copy.override.") + QString::number(account.id);
        const QString text = m_overrides.value(account.id);
        const bool editing = m_editingOverride == account.id;
        auto *row = new Card(QColor::fromRgb(247, 247, 249), 9, m_overrideRows);
        row->setObjectName(id);
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(11, 8, 11, 8);
        column->setSpacing(7);
        auto *header = new QHBoxLayout();
        header->setSpacing(9);
        header->addWidget(copyAccountAvatar(account, 20, row));
        QLabel *name = label(account.nickname, 12, QFont::Normal, DSColor::ink(), row);
        name->setFixedWidth(110);
        header->addWidget(name);
        QLabel *line = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), row, id + QStringLiteral(".text"));
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(line, 1);
        QPushButton *edit = plainButton(QString(), id + QStringLiteral(".edit"), designFont(11, QFont::DemiBold),
                                        DSColor::brand(), row);
        const quint64 accountId = account.id;
        connect(edit, &QPushButton::clicked, this, [this, accountId]() { toggleOverrideEditing(accountId); });
        header->addWidget(edit);
        column->addLayout(header);
        if (editing) {
            auto *field = new QLineEdit(row);
            field->setObjectName(id + QStringLiteral(".field"));
            field->setFont(designFont(11));
            field->setPlaceholderText(QStringLiteral("只给这个号写点什么(留空就用统一想法)"));
            field->setText(text);
            connect(field, &QLineEdit::textEdited, this,
                    [this, accountId](const QString &value) { setOverrideText(accountId, value); });
            column->addWidget(field);
        }
        applyOverrideLook(row, account, text);
        m_overrideRowsLayout->addWidget(row);
    }
}

void CopywritingView::setOverrideText(quint64 accountId, const QString &text)
{
    if (text.isEmpty())
        m_overrides.remove(accountId);
    else
        m_overrides.insert(accountId, text);
    // Only the row's header changes: the open field keeps its focus.
    const QString id = QStringLiteral("copy.override.") + QString::number(accountId);
    if (auto *row = m_overrideRows->findChild<QWidget *>(id, Qt::FindDirectChildrenOnly)) {
        for (const TPAccount &account : m_stores.accounts->accounts()) {
            if (account.id == accountId) {
                applyOverrideLook(row, account, text);
                break;
            }
        }
    }
    refreshStartPanel();
}

void CopywritingView::toggleShowAllOverrides()
{
    m_showAllOverrides = !m_showAllOverrides;
    refreshOverrideRows();
}

void CopywritingView::toggleOverrideEditing(quint64 accountId)
{
    if (m_editingOverride == accountId)
        m_editingOverride.reset();
    else
        m_editingOverride = accountId;
    refreshOverrideRows();
}

QWidget *CopywritingView::buildRandomBlock()
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("copy.randomblock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *card = new Card(QColor::fromRgb(247, 247, 249), 8, block);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(4);
    inner->addWidget(label(QStringLiteral("什么都不用填"), 12, QFont::Bold, DSColor::ink(), card));
    QLabel *text = label(QStringLiteral("每个号按当前选定的人设(自己的 / 借的 / 对标的)自动选题、自动写,各出 3 篇。适合日更铺量、没灵感的日子。"),
                         11, QFont::Normal, DSColor::inkTertiary(), card);
    text->setWordWrap(true);
    inner->addWidget(text);
    column->addWidget(card);
    column->addWidget(label(QStringLiteral("✓ 选题避开该号最近 30 天写过的方向"), 11, QFont::Normal, DSColor::inkTertiary(), block));
    column->addWidget(label(QStringLiteral("✓ 同批多个号不会撞同一个选题"), 11, QFont::Normal, DSColor::inkTertiary(), block));
    return block;
}

// MARK: start panel

QWidget *CopywritingView::buildStartPanel()
{
    auto *panel = new Card(DSColor::white(), 11, this);
    panel->setObjectName(QStringLiteral("copy.startpanel"));
    panel->setFixedWidth(250);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(label(QStringLiteral("这一批"), 13.5, QFont::Bold, DSColor::ink(), panel));

    auto summaryRow = [panel, column](QLabel *&labelOut, QLabel *&valueOut, const QString &id) {
        auto *row = new QHBoxLayout();
        labelOut = label(QString(), 11, QFont::Normal, DSColor::inkTertiary(), panel, id + QStringLiteral(".label"));
        valueOut = label(QString(), 12, QFont::Bold, DSColor::ink(), panel, id);
        row->addWidget(labelOut);
        row->addStretch(1);
        row->addWidget(valueOut);
        column->addLayout(row);
    };
    QLabel *accountsLabel = nullptr;
    summaryRow(accountsLabel, m_summaryAccounts, QStringLiteral("copy.summary.accounts"));
    accountsLabel->setText(QStringLiteral("账号"));
    summaryRow(m_summaryModeLabel, m_summaryTexts, QStringLiteral("copy.summary.texts"));

    m_personaSection = new QWidget(panel);
    m_personaSection->setObjectName(QStringLiteral("copy.persona"));
    auto *persona = new QVBoxLayout(m_personaSection);
    persona->setContentsMargins(0, 0, 0, 0);
    persona->setSpacing(8);
    persona->addWidget(hairline(m_personaSection));
    persona->addWidget(label(QStringLiteral("各号用的人设"), 12, QFont::Bold, DSColor::inkMuted(), m_personaSection));
    auto *rows = new QWidget(m_personaSection);
    m_personaRows = new QVBoxLayout(rows);
    m_personaRows->setContentsMargins(0, 0, 0, 0);
    m_personaRows->setSpacing(6);
    persona->addWidget(rows);
    persona->addWidget(hairline(m_personaSection));
    column->addWidget(m_personaSection);

    // Every account that cannot be chosen, by name: with many accounts a
    // long text, laid out once per width (WrappedLabel).
    m_blockedLine = makeWrappedLabel(QString(), designFont(11), DSColor::warningDeep(), panel);
    m_blockedLine->setObjectName(QStringLiteral("copy.blocked"));
    m_blockedLine->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 8px;")
                                     .arg(DSColor::warningTint().name()));
    column->addWidget(m_blockedLine);

    auto *cost = new QWidget(panel);
    cost->setObjectName(QStringLiteral("copy.cost"));
    auto *costColumn = new QVBoxLayout(cost);
    costColumn->setContentsMargins(0, 0, 0, 0);
    costColumn->setSpacing(2);
    auto *costRow = new QHBoxLayout();
    costRow->addWidget(label(QStringLiteral("预计费用"), 12, QFont::Normal, DSColor::inkTertiary(), cost), 0, Qt::AlignBaseline);
    costRow->addStretch(1);
    m_costTotal = label(QString(), 20, QFont::Bold, DSColor::brand(), cost, QStringLiteral("copy.cost.total"));
    costRow->addWidget(m_costTotal, 0, Qt::AlignBaseline);
    costRow->addSpacing(4);
    costRow->addWidget(label(QStringLiteral("词元"), 11, QFont::Normal, DSColor::inkMuted(), cost), 0, Qt::AlignBaseline);
    costColumn->addLayout(costRow);
    m_costNote = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), cost, QStringLiteral("copy.cost.note"));
    m_costNote->setWordWrap(true);
    costColumn->addWidget(m_costNote);
    column->addWidget(cost);

    m_startButton = new QPushButton(panel);
    m_startButton->setObjectName(QStringLiteral("copy.start"));
    m_startButton->setFont(designFont(12, QFont::Bold));
    m_startButton->setCursor(Qt::PointingHandCursor);
    connect(m_startButton, &QPushButton::clicked, this, &CopywritingView::startBatch);
    column->addWidget(m_startButton);

    m_footnote = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), panel, QStringLiteral("copy.start.footnote"));
    m_footnote->setWordWrap(true);
    column->addWidget(m_footnote);
    return panel;
}

void CopywritingView::refreshStartPanel()
{
    const CopyMode mode = m_stores.launch->mode();
    const qsizetype sources = hitSources().size();
    const qint64 routes = routeCount();
    m_summaryAccounts->setText(QString::number(m_stores.launch->selected().size()) + QStringLiteral(" 个"));
    m_summaryModeLabel->setText(CopyLaunch::modeSummaryLabel(mode, sources));
    m_summaryTexts->setText(QString::number(routes * CopyLaunch::kTextsPerRoute) + QStringLiteral(" 篇"));

    const QList<CopyLaunch::PersonaKindEntry> kinds = CopyLaunch::personaKindCounts(selectedAccounts());
    if (m_shownKinds != kinds) {
        m_shownKinds = kinds;
        clearLayout(m_personaRows);
        for (const auto &entry : kinds) {
            auto *row = new QWidget(m_personaRows->parentWidget());
            row->setObjectName(QStringLiteral("copy.persona.") + entry.label);
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(label(entry.label, 12, QFont::Normal, DSColor::inkSecondary(), row));
            layout->addStretch(1);
            layout->addWidget(label(QString::number(entry.count) + QStringLiteral(" 个号"), 12, QFont::DemiBold, entry.color,
                                    row, QStringLiteral("copy.persona.") + entry.label + QStringLiteral(".count")));
            m_personaRows->addWidget(row);
        }
    }
    m_personaSection->setVisible(!kinds.isEmpty());

    QList<std::pair<TPAccount, BlockReason>> blocked;
    for (const TPAccount &account : m_stores.accounts->accounts()) {
        if (const auto reason = blockReason(account))
            blocked.append({account, *reason});
    }
    m_blockedLine->setText(blocked.isEmpty() ? QString() : CopyLaunch::blockedLineText(blocked));
    m_blockedLine->setVisible(!blocked.isEmpty());

    const qint64 total = CopyLaunch::costTotal(routes);
    const std::optional<qint64> balance = m_stores.balance ? m_stores.balance->tokens() : std::nullopt;
    m_costTotal->setText(formatTokenAmount(total));
    m_costNote->setText(CopyLaunch::costNoteText(total, balance));
    setTextColor(m_costNote, CopyLaunch::costShort(total, balance) ? DSColor::warningDeep() : DSColor::inkMuted());

    const bool disabled = startDisabled();
    m_startButton->setText(CopyLaunch::startButtonText(routes));
    m_startButton->setEnabled(!disabled);
    if (m_startLookDisabled != disabled) {
        m_startLookDisabled = disabled;
        m_startButton->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 9px; padding: 9px; color: white; background: %1; }")
                .arg((disabled ? DSColor::inkFaint() : DSColor::brand()).name()));
    }
    m_footnote->setText(CopyLaunch::startFootnote(m_stores.batch->running(), m_stores.batch->doneCount(),
                                                  m_stores.batch->jobs().size()));
}

void CopywritingView::startBatch()
{
    // A second click before the first start has been drawn finds the batch
    // running and does nothing.
    if (startDisabled())
        return;
    QList<GenJob> jobs;
    const QList<TPAccount> accounts = selectedAccounts();
    switch (m_stores.launch->mode()) {
    case CopyMode::replicate:
        jobs = CopyLaunch::replicateJobs(hitSources(), accounts);
        break;
    case CopyMode::idea:
        jobs = CopyLaunch::ideaJobs(accounts, m_overrides, m_unifiedIdea);
        break;
    case CopyMode::random:
        jobs = CopyLaunch::randomJobs(accounts);
        break;
    }
    m_starting = true;
    m_stores.batch->start(jobs);
    m_starting = false;
    m_batchStartedAt = m_clock->now();
    m_batchNoticeDismissed = false;
    m_stores.review->ingest(m_stores.batch->jobs(), m_stores.accounts->accounts());
    scheduleNoticeTick();
    selectTab(Tab::review);
    refreshNotice();
    refreshStartPanel();
}

// MARK: frame reactions

void CopywritingView::onJobsChanged()
{
    if (m_jobsDue)
        return;
    m_jobsDue = true;
    QMetaObject::invokeMethod(this, &CopywritingView::applyJobs, Qt::QueuedConnection);
}

void CopywritingView::applyJobs()
{
    if (!m_jobsDue)
        return;
    m_jobsDue = false;
    if (!m_starting && m_stores.accounts->loaded() && !m_stores.batch->jobs().isEmpty()
        && !m_stores.review->recovering())
        m_stores.review->ingest(m_stores.batch->jobs(), m_stores.accounts->accounts());
    refreshTabs();
    refreshStartPanel();
    refreshNotice();
}

void CopywritingView::reviewGoLaunch()
{
    m_stores.batch->setJobs({});
    selectTab(Tab::launch);
}

void CopywritingView::reviewLaunchVideo()
{
    if (m_onMakeVideo)
        m_onMakeVideo(std::nullopt);
}

void CopywritingView::startReplicate(const QList<SquareBasketItem> &items)
{
    SquareStore *square = m_stores.square;
    m_stores.launch->setMode(CopyMode::replicate);
    const std::optional<quint64> squareAccountId = square ? square->accountId() : std::nullopt;
    if (m_stores.launch->selected().isEmpty() && squareAccountId)
        m_stores.launch->setSelected({*squareAccountId});
    m_stores.launch->setPicks(appendBasketItems(items, m_hitCatalog, m_stores.launch->picks()));
    if (square)
        square->clearBasket();
    selectTab(Tab::launch);
}

void CopywritingView::refreshSquarePage()
{
    const bool shown = m_tab == Tab::square && m_stores.square;
    if (!shown) {
        if (m_squareView) {
            // Built anew each time the tab is shown; it may be the sender.
            QWidget *view = m_squareView;
            m_squareView = nullptr;
            disconnect(m_squareCards);
            view->hide();
            view->setParent(nullptr);
            view->deleteLater();
        }
        return;
    }
    if (m_squareView)
        return;
    SquareStore *square = m_stores.square;
    const auto alive = m_lifetime.guard();
    auto *view = new SquareView(
        square, m_stores.accounts,
        [this, alive](QList<SquareBasketItem> items) {
            if (alive)
                startReplicate(items);
        },
        launchArgumentValue(QStringLiteral("-uiTestSquareKeyword")), m_squarePage, {}, m_stores.pictures);
    m_squarePage->layout()->addWidget(view);
    m_squareView = view;
    // The cards seen while the tab is shown feed the hit catalog.
    addSquareCards(addCardsToCatalog(square->cards(), CopySourceCatalog()));
    // Dropped with the view (above) and in the destructor.
    m_squareCards = connect(square, &SquareStore::cardsChanged, this, [this, square] {
        addSquareCards(addCardsToCatalog(square->cards(), CopySourceCatalog()));
    });
    view->show();
}

void CopywritingView::addSquareCards(const CopySourceCatalog &cards)
{
    for (auto it = cards.constBegin(); it != cards.constEnd(); ++it)
        m_hitCatalog.insert(it.key(), it.value());
}

// MARK: notice

QWidget *CopywritingView::buildNoticeBar()
{
    m_notice = new QWidget(this);
    m_notice->setObjectName(QStringLiteral("copy.batchnotice"));
    m_notice->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_notice);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(8);
    m_noticeIcon = label(QString(), 11, QFont::Normal, DSColor::warningDeep(), m_notice, QStringLiteral("copy.batchnotice.icon"));
    row->addWidget(m_noticeIcon);
    m_noticeText = label(QString(), 11, QFont::Normal, DSColor::warningDeep(), m_notice, QStringLiteral("copy.batchnotice.text"));
    m_noticeText->setWordWrap(true);
    row->addWidget(m_noticeText, 1);
    row->addSpacing(8);
    m_noticeResend = plainButton(QString(), QStringLiteral("copy.batchnotice.resend"), designFont(11, QFont::DemiBold),
                                 DSColor::danger(), m_notice);
    connect(m_noticeResend, &QPushButton::clicked, this, &CopywritingView::resendFailed);
    row->addWidget(m_noticeResend);
    m_noticeClose = plainButton(QStringLiteral("知道了"), QStringLiteral("copy.batchnotice.close"),
                                designFont(11, QFont::DemiBold), DSColor::warningDeep(), m_notice);
    connect(m_noticeClose, &QPushButton::clicked, this, &CopywritingView::dismissBatchNotice);
    row->addWidget(m_noticeClose);
    m_notice->hide();
    return m_notice;
}

void CopywritingView::scheduleNoticeTick()
{
    if (m_noticeTick)
        m_clock->cancel(*m_noticeTick);
    const auto alive = m_lifetime.guard();
    m_noticeTick = m_clock->schedule(kNoticeTickMs, [this, alive]() {
        if (!alive)
            return;
        m_noticeTick.reset();
        refreshNotice();
        scheduleNoticeTick();
    });
}

void CopywritingView::refreshNotice()
{
    CopyBatchStore *batch = m_stores.batch;
    const QList<GenJob> &jobs = batch->jobs();
    std::optional<CopyLaunch::NoticeLine> line;
    if (CopyLaunch::noticeShown(m_batchNoticeDismissed, jobs, batch->running(), batch->failedCount())) {
        const qint64 elapsed = m_batchStartedAt ? m_batchStartedAt->secsTo(m_clock->now()) : 0;
        line = CopyLaunch::noticeLine(jobs, batch->running(), batch->doneCount(), batch->failedCount(),
                                      batch->pollInterval(), batch->pollLimit(), elapsed);
    }
    if (!line) {
        m_notice->hide();
        return;
    }
    const bool failed = line->kind == CopyLaunch::NoticeLine::Kind::failed;
    const QColor fg = failed ? DSColor::danger() : DSColor::warningDeep();
    QPalette palette = m_notice->palette();
    palette.setColor(QPalette::Window, failed ? DSColor::dangerTint() : DSColor::warningTint());
    m_notice->setPalette(palette);
    m_noticeIcon->setText(failed ? QStringLiteral("⚠") : QStringLiteral("◷"));
    setTextColor(m_noticeIcon, fg);
    m_noticeText->setText(line->text);
    m_noticeText->setAccessibleDescription(line->text);
    setTextColor(m_noticeText, fg);
    m_noticeResend->setVisible(line->resendCount >= 1);
    m_noticeResend->setText(QStringLiteral("重发这 ") + QString::number(line->resendCount) + QStringLiteral(" 路 ›"));
    setButtonColor(m_noticeResend, fg);
    setButtonColor(m_noticeClose, fg);
    m_notice->show();
}

void CopywritingView::resendFailed()
{
    const QList<quint64> ids = CopyLaunch::failedAccountIds(m_stores.batch->jobs());
    if (ids.isEmpty())
        return;
    m_stores.launch->setSelected(QSet<quint64>(ids.cbegin(), ids.cend()));
    m_batchNoticeDismissed = true;
    refreshNotice();
    selectTab(Tab::launch);
}

void CopywritingView::dismissBatchNotice()
{
    m_batchNoticeDismissed = true;
    refreshNotice();
}

void CopywritingView::refreshAll()
{
    recomputeReasons();
    refreshTabs();
    refreshChips();
    refreshTagMenu();
    refreshAccountStep();
    refreshModeStep();
    refreshHitRows();
    refreshIdeaBlock();
    refreshOverrideRows();
    refreshStartPanel();
    refreshNotice();
}
