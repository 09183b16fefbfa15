#include "shell/RootView.h"

#include "accounts/AccountsService.h"
#include "accounts/AccountsStore.h"
#include "accounts/RenewalEngine.h"
#include "accountsui/AccountsView.h"
#include "assets/AssetsStore.h"
#include "assets/AssetsView.h"
#include "avatars/AvatarAssetsSheet.h"
#include "board/VideoBoardStore.h"
#include "client/APIClient.h"
#include "client/ChargeLedger.h"
#include "client/DSColor.h"
#include "client/LaunchArgs.h"
#include "ui/BareLayout.h"
#include "ui/PictureCache.h"
#include "client/PrivateTempDir.h"
#include "client/Spawn.h"
#include "client/TextClipboard.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingService.h"
#include "copywriting/CopywritingView.h"
#include "copywriting/LinkInfoService.h"
#include "copywriting/LinkInfoStore.h"
#include "credits/BalanceCenter.h"
#include "credits/BillStore.h"
#include "credits/PayService.h"
#include "credits/RechargeSheet.h"
#include "credits/RechargeView.h"
#include "dashboard/DashboardStore.h"
#include "dashboard/DashboardView.h"
#include "invites/InviteService.h"
#include "invites/InviteSidePanel.h"
#include "notifications/NotificationService.h"
#include "notifications/NotifyPanelHost.h"
#include "notifications/NotifyStore.h"
#include "outputs/DownloadManager.h"
#include "outputs/DownloadNaming.h"
#include "outputs/FileDownloader.h"
#include "outputs/OutputStore.h"
#include "persona/AccountPrefsStore.h"
#include "persona/BatchBorrowSheet.h"
#include "persona/BatchPrefsSheet.h"
#include "persona/PersonaSheet.h"
#include "persona/PrefsSheet.h"
#include "pickers/MaterialPickers.h"
#include "review/HistoryStore.h"
#include "review/ReviewStore.h"
#include "shell/AppState.h"
#include "shell/FirstRunView.h"
#include "shell/LedgerNotice.h"
#include "shell/MainThreadWatchdog.h"
#include "shell/OutputDefaults.h"
#include "shell/RootDashboard.h"
#include "shell/SettingsPrefs.h"
#include "shell/SidebarView.h"
#include "ui/KeyboardFocus.h"
#include "shell/SignOut.h"
#include "shell/UserProfileStore.h"
#include "square/SquareService.h"
#include "square/SquareStore.h"
#include "video/VideoView.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/VideoService.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Pasted links are looked up 600 ms after the last edit, 3 at a time.
constexpr quint64 kLinkLookupPauseMs = 600;
constexpr int kLinkLookupWidth = 3;
// A profile read that failed is tried again 5 s later, doubling to 5 minutes:
// the ledger's owner comes from it, and charged actions wait for the owner.
constexpr qint64 kProfileRetryFirstMs = 5 * 1000;
constexpr qint64 kProfileRetryMaxMs = 5 * 60 * 1000;
} // namespace

namespace {
QDialog *openMaterialsSheetForPicker(QWidget *parent, std::shared_ptr<AssetsStore> assets, quint64 avatarId,
                                     bool scriptedMode);
} // namespace

namespace {
// Stops the program, naming the first piece of the period its dependencies
// lack.
void requireDependencies(const RootDependencies &d)
{
    const std::pair<bool, const char *> pieces[] = {
        {d.client != nullptr, "API client"},
        {d.balance != nullptr, "balance centre"},
        {d.prefs != nullptr, "preferences"},
        {d.clock != nullptr, "clock"},
        {d.chargeLedger != nullptr, "ledger of charged requests"},
        {d.scriptedMode.has_value(), "mode (scripted or not)"},
        {bool(d.accountsService), "accounts service factory"},
        {bool(d.payService), "payment service factory"},
        {bool(d.userProfileService), "user profile service factory"},
        {bool(d.copywritingService), "copywriting service factory"},
        {bool(d.linkInfoService), "link lookup service factory"},
        {bool(d.videoService), "video service factory"},
        {bool(d.squareService), "square service factory"},
        {bool(d.notificationService), "notification service factory"},
        {bool(d.inviteService), "invite service factory"},
    };
    for (const auto &[present, name] : pieces) {
        if (!present)
            qFatal("RootView: no %s; its owner hands it in RootDependencies", name);
    }
}
} // namespace

RootView::RootView(AppState &appState, RootDependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_deps(std::move(dependencies))
{
    // Everything the period is made of comes from the root's owner
    // (RootDependencies::production() in the program): a missing piece is a
    // fault of the program's build, which stops here, not on first use.
    requireDependencies(m_deps);
    // One picture cache for the period: the pictures of every screen and
    // sheet under the root view load and are kept there (never in the
    // scripted mode).
    m_pictures = new PictureCache(*m_deps.clock, *m_deps.scriptedMode, PictureCache::kCapacity, this);
    m_pictures->provideTo(this);

    // The stores the window reads from its first frame, over the period's
    // services (each made once, here or on the first use of the store that
    // needs it). No store reads another while it is created. The stores of
    // the other sections are made on their first use (accountPrefs() …).
    m_accountsStore = std::make_unique<AccountsStore>(m_deps.accountsService(), m_deps.clock, processArguments(), m_deps.chargeLedger);
    m_profile = std::make_unique<UserProfileStore>(m_deps.userProfileService());
    m_payService = m_deps.payService();
    m_balance = m_deps.balance;
    // The accounts store's renewal engine records its spends on the
    // period's balance centre; the screens over the store find it there.
    new RenewalEngine(*m_accountsStore, *m_balance);
    // One video back-end for the period: what one store changes (a submit, a
    // composite) the others read, so the board, the outputs, the dashboard
    // and the sidebar count the same tasks (the scripted back-end keeps its
    // tasks per service object).
    m_video = m_deps.videoService();
    // The copy batch: the dashboard counts its jobs from the start. Its
    // back-end is the review desk's too.
    m_copywriting = m_deps.copywritingService();
    m_copyBatch = std::make_unique<CopyBatchStore>(m_copywriting, *m_balance, *m_deps.chargeLedger, m_deps.clock);
    // The notification store: the bell's badge and the panel.
    m_notify = std::make_unique<NotifyStore>(m_deps.notificationService(), m_deps.clock);

    // The outputs store: its poll starts when the video section shows.
    {
        std::unique_ptr<DownloadManager> downloads =
            m_deps.downloadManager
                ? m_deps.downloadManager()
                : std::make_unique<DownloadManager>(makeFileDownloader(*m_deps.scriptedMode, m_deps.clock), 2);
        QSettings &settings = m_deps.outputSettings ? *m_deps.outputSettings : outputDefaults();
        const std::optional<QString> root =
            m_deps.outputsRoot ? m_deps.outputsRoot : usableOutputsRoot(processArguments(), privateTempFolder);
        m_outputs = std::make_unique<OutputStore>(m_video, std::move(downloads), settings, root.value_or(QString()),
                                                  *m_balance, m_deps.clock, m_deps.clipboard);
        if (!root)
            m_outputs->refuseDownloads(noPrivateFolderDownloadText());
        if (m_deps.bannerPoster)
            m_outputs->setBannerPoster(m_deps.bannerPoster());
        if (m_deps.revealInFinder)
            m_outputs->revealInFinder = m_deps.revealInFinder;
    }

    // The home dashboard: the period's payment service too.
    m_dashboard = std::make_unique<DashboardStore>(m_video, m_payService, m_copywriting, m_deps.clock);

    buildLayout();
    installShortcuts();
    m_dashboardLink = std::make_unique<RootDashboard>(*this, *m_dashboard, *m_accountsStore, *m_copyBatch, *m_outputs,
                                                      m_balance.data(), m_deps.clock);
    for (auto signal : {&DashboardStore::copyPendingCountChanged, &DashboardStore::videoActiveCountChanged,
                        &DashboardStore::todaySpentTokensChanged, &DashboardStore::todayGrossSpentTokensChanged,
                        &DashboardStore::todayRefundedTokensChanged}) {
        connect(m_dashboard.get(), signal, this, &RootView::refreshSidebar);
    }

    connect(m_accountsStore.get(), &AccountsStore::totalCountChanged, this, [this]() {
        refreshSidebar();
        refreshContent();
    });
    connect(m_profile.get(), &UserProfileStore::enterpriseNameChanged, this, &RootView::refreshSidebar);
    connect(m_balance, &BalanceCenter::tokensChanged, this, &RootView::refreshSidebar);
    connect(m_balance, &BalanceCenter::spendRevisionChanged, this, &RootView::onSpendRevisionChanged);
    connect(m_notify.get(), &NotifyStore::unreadChanged, this, &RootView::refreshSidebar);
    connect(m_notify.get(), &NotifyStore::isOpenChanged, this, &RootView::refreshSidebar);

    refreshSidebar();
    refreshContent();
    appear();
    noteCurrentSection();
    startStartupTasks();
}

bool RootView::focusNextPrevChild(bool next)
{
    KeyboardFocus::orderByLayouts(this);
    return QWidget::focusNextPrevChild(next);
}

RootView::~RootView()
{
    m_lifetime.end();
    if (m_spendTask)
        m_spendTask->cancel();
    m_dashboard->cancel();
    // The section view and the notification panel go before the stores they read.
    delete m_content;
    m_content = nullptr;
    delete m_notifyHost;
    m_notifyHost = nullptr;
}

// ---- The stores made on first use --------------------------------------------

AccountPrefsStore &RootView::accountPrefs()
{
    if (!m_accountPrefs)
        m_accountPrefs = std::make_unique<AccountPrefsStore>(m_video);
    return *m_accountPrefs;
}

LinkInfoStore &RootView::linkInfo()
{
    if (!m_linkInfo) {
        m_linkInfo = std::make_unique<LinkInfoStore>(m_deps.linkInfoService(), kLinkLookupPauseMs, kLinkLookupWidth,
                                                     m_deps.clock);
    }
    return *m_linkInfo;
}

CopyLaunchState &RootView::copyLaunch()
{
    if (!m_copyLaunch)
        m_copyLaunch = std::make_unique<CopyLaunchState>();
    return *m_copyLaunch;
}

ReviewStore &RootView::review()
{
    if (!m_review)
        m_review = std::make_unique<ReviewStore>(m_copywriting, *m_deps.chargeLedger);
    return *m_review;
}

AssetsStore &RootView::assetsStore()
{
    if (!m_assets) {
        m_assets = m_deps.assetsStore ? m_deps.assetsStore(m_video, m_copywriting)
                                      : std::make_shared<AssetsStore>(m_video, nullptr, m_copywriting, m_deps.clock);
    }
    return *m_assets;
}

SquareStore &RootView::square()
{
    if (!m_square) {
        // One store for the period; the square view hands it the accounts,
        // and its add-account action switches to the accounts section.
        m_square = SquareStore::live({}, m_deps.squareService());
        connect(m_square.get(), &SquareStore::createAccountRequested, this,
                [this] { setSelection(AppSection::Accounts); });
    }
    return *m_square;
}

HistoryStore &RootView::history()
{
    // The copy history of the period: the system clipboard.
    if (!m_history) {
        m_history = m_deps.historyStore ? m_deps.historyStore()
                                        : std::make_unique<HistoryStore>(m_copywriting, *m_deps.chargeLedger,
                                                                         std::make_shared<SystemClipboard>(),
                                                                         HistoryStore::kDefaultPageSize);
    }
    return *m_history;
}

VideoLaunchStore &RootView::videoLaunch()
{
    if (!m_videoLaunch) {
        m_videoLaunch = std::make_unique<VideoLaunchStore>(m_video, m_copywriting, m_deps.clock, *m_balance);
        // Task creations whose answer was lost stay with the user's settings
        // until the task list settles them, in this period or a later one.
        m_videoLaunch->keepUnsettledIn(m_deps.chargeLedger, m_deps.outputSettings ? m_deps.outputSettings : &outputDefaults());
    }
    return *m_videoLaunch;
}

VideoBoardStore &RootView::videoBoard()
{
    if (!m_videoBoard) {
        m_videoBoard = std::make_unique<VideoBoardStore>(m_video, m_deps.clock, *m_balance, *m_deps.chargeLedger);
        m_dashboardLink->watchBoard(*m_videoBoard);
    }
    return *m_videoBoard;
}

void RootView::buildLayout()
{
    auto *row = bareRow(this, 0);

    m_sidebar = new SidebarView(*m_deps.prefs, this);
    connect(m_sidebar, &SidebarView::sectionChosen, this, &RootView::setSelection);
    connect(m_sidebar, &SidebarView::rechargeRequested, this, [this]() { openRecharge(std::nullopt); });
    connect(m_sidebar, &SidebarView::notifyRequested, this, &RootView::toggleNotifyPanel);
    connect(m_sidebar, &SidebarView::billRequested, this, &RootView::openBill);
    connect(m_sidebar, &SidebarView::logoutRequested, this, &RootView::signOut);
    connect(m_sidebar, &SidebarView::updateCheckRequested, this, [this]() {
        if (m_deps.checkForUpdates)
            m_deps.checkForUpdates();
    });
    m_sidebar->setOutput(m_outputs.get());
    row->addWidget(m_sidebar);

    m_contentArea = new QWidget(this);
    QPalette palette = m_contentArea->palette();
    palette.setColor(QPalette::Window, DSColor::surface());
    m_contentArea->setPalette(palette);
    m_contentArea->setAutoFillBackground(true);
    m_contentLayout = bareColumn(m_contentArea, 0);
    // What the ledger of charged requests cannot keep, over every section.
    m_contentLayout->addWidget(new LedgerNotice(*m_deps.chargeLedger, m_contentArea));
    row->addWidget(m_contentArea, 1);

    // The notification panel over the whole root, beside the sidebar.
    m_notifyHost = new NotifyPanelHost(*m_notify, SidebarView::sidebarWidth, this);
    connect(m_notifyHost, &NotifyPanelHost::routeRequested, this, &RootView::handleNotifyRoute);
    connect(m_notifyHost, &NotifyPanelHost::batchBoardRequested, this, &RootView::openBatchBoard);
}

void RootView::installShortcuts()
{
    // Ctrl+1 … Ctrl+5 in sidebar order.
    const QList<AppSection> &sections = AppSections::all();
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const AppSection section = sections.at(i);
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(i))), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, section]() { setSelection(section); });
    }
}

void RootView::appear()
{
    // The hook stops the outputs poll before it signs out.
    QPointer<OutputStore> outputs = m_outputs.get();
    installUnauthorizedHook(*m_deps.client, m_appState, [outputs]() {
        if (outputs)
            outputs->cancelPolling();
    });
    connect(m_accountsStore.get(), &AccountsStore::rechargeRequested, this, [this] { openRecharge(std::nullopt); });
    // The notification polling starts here with its store.
    m_notify->startPolling();
}

void RootView::startStartupTasks()
{
    spawn(m_accountsStore->load(), "RootView.loadAccounts");
    spawn(refreshBalance(), "RootView.refreshBalance");
    spawn(readProfile(), "RootView.readProfile");
    // The dashboard's first refresh waits for the account list
    // (RootDashboard); a spend refreshes the balance, then the dashboard.
    onSpendRevisionChanged();
}

void RootView::onSpendRevisionChanged()
{
    if (m_spendTask)
        m_spendTask->cancel();
    m_spendTask.reset();
    if (!m_balance || m_balance->spendRevision() < 1)
        return;
    CancelToken token;
    m_spendTask = token;
    spawn(runSpendRefresh(m_balance, m_payService, m_dashboard.get(), token), "RootView.spendRefresh");
}

QCoro::Task<void> RootView::runSpendRefresh(QPointer<BalanceCenter> center, std::shared_ptr<PayService> pay,
                                            QPointer<DashboardStore> dashboard, CancelToken token)
{
    co_await refreshBalanceOf(center, pay);
    if (token.isCancelled() || !dashboard)
        co_return;
    // A newer spend cancels only this balance read; a dashboard run in
    // flight takes the request as its one rerun.
    dashboard->requestRefresh();
}

QCoro::Task<void> RootView::readProfile()
{
    const auto alive = m_lifetime.guard();
    const SessionPeriod::Number period = SessionPeriod::current();
    qint64 gapMs = kProfileRetryFirstMs;
    for (;;) {
        co_await m_profile->load();
        if (!alive)
            co_return;
        if (m_profile->isRead()) {
            // The user the ledger of charged requests shows and keeps
            // entries for, in this period.
            m_deps.chargeLedger->setOwner(ChargeLedger::ownerKeyOf(m_profile->enterpriseName()), period);
            co_return;
        }
        const bool slept = co_await sleepFor(gapMs, m_lifetime.token(), m_deps.clock);
        if (!alive || !slept)
            co_return;
        gapMs = std::min(gapMs * 2, kProfileRetryMaxMs);
    }
}

QCoro::Task<void> RootView::refreshBalance()
{
    return refreshBalanceOf(m_balance, m_payService);
}

QCoro::Task<void> RootView::refreshBalanceOf(QPointer<BalanceCenter> center, std::shared_ptr<PayService> pay)
{
    if (!center)
        co_return;
    if (!center->hasService())
        center->provideService(std::move(pay));
    // The balance centre publishes the new tokens itself.
    co_await center->refresh();
}

void RootView::setSelection(AppSection section)
{
    if (m_selection == section)
        return;
    m_selection = section;
    m_sidebar->setSelection(section);
    noteCurrentSection();
    refreshContent();
}

void RootView::setVideoTab(VideoView::Tab tab)
{
    m_videoTab = tab;
    if (auto *video = qobject_cast<VideoView *>(m_content))
        video->setTab(tab);
}

void RootView::noteCurrentSection()
{
    if (m_deps.watchdog)
        m_deps.watchdog->setSection(AppSections::rawValue(m_selection));
}

void RootView::refreshSidebar()
{
    SidebarCounts counts;
    counts.accounts = m_accountsStore->totalCount();
    if (const std::optional<int> copies = m_dashboard->copyPendingCount())
        counts.copyPending = *copies;
    if (const std::optional<int> videos = m_dashboard->videoActiveCount())
        counts.videoRunning = *videos;
    m_sidebar->setCounts(counts);
    m_sidebar->setTodaySpending(m_dashboard->todaySpentTokens(), m_dashboard->todayGrossSpentTokens(),
                                m_dashboard->todayRefundedTokens());
    m_sidebar->setBalanceTokens(m_balance ? m_balance->tokens() : std::nullopt);
    m_sidebar->setEnterpriseName(m_profile->enterpriseName());
    const std::optional<qint64> unread = m_notify->unread();
    m_sidebar->setNotifyState(unread ? unreadBadgeText(*unread) : std::nullopt, m_notify->isOpen());
}

void RootView::refreshContent()
{
    const std::optional<qint64> count = m_accountsStore->totalCount();
    const bool firstRun = m_selection == AppSection::Dashboard && count && *count == 0;
    const std::pair<AppSection, bool> key{m_selection, firstRun};
    if (m_contentKey == key)
        return;
    m_contentKey = key;
    if (m_content) {
        // The old view may be the sender of the change (its button was
        // clicked): it goes on a later turn of the event loop.
        m_contentLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_content = makeSectionContent(m_selection);
    m_contentLayout->addWidget(m_content);
    m_content->show();
}

namespace {

// The persona, preference and batch sheets the accounts screens open; the
// preference screens' material pickers read through pickers. Their charged
// calls and launch stores use the period's balance centre and clock.
AccountsSheetHooks accountsSheetHooks(const MaterialPickerContext &pickers, BalanceCenter &balance, Clock *clock,
                                      bool scriptedMode)
{
    const auto over = [pickers](std::shared_ptr<VideoService> video) {
        MaterialPickerContext hooks = pickers;
        hooks.video = std::move(video);
        return hooks;
    };
    AccountsSheetHooks hooks;
    QPointer<BalanceCenter> center(&balance);
    hooks.openPersona = [center, clock, scriptedMode](QWidget *parent, AccountsStore *store, const TPAccount &account) {
        return center ? presentPersonaSheet(parent, store, account, *center, clock, scriptedMode) : nullptr;
    };
    hooks.makePersonaTab = [center, clock, scriptedMode](QWidget *parent, AccountsStore *store,
                                                         const TPAccount &account,
                                                         std::function<void()> onDone) -> QWidget * {
        if (!center)
            return nullptr;
        // Cancelling and saving both return to the overview.
        PersonaBody *body = makePersonaBody(store, account, *center, clock, scriptedMode, onDone, parent);
        QObject::connect(body, &PersonaBody::cancelled, body, std::move(onDone));
        return body;
    };
    hooks.makePrefsTab = [over, center, clock](QWidget *parent, const TPAccount &account,
                                               std::shared_ptr<VideoService> video, std::function<void()> onCancel,
                                               std::function<void()> onSaved) -> QWidget * {
        if (!center)
            return nullptr;
        PrefsBody *body = makePrefsBody(account, over(std::move(video)), *center, clock, std::move(onSaved), parent);
        QObject::connect(body, &PrefsBody::cancelled, body, std::move(onCancel));
        return body;
    };
    hooks.openPrefs = [over, center, clock](QWidget *parent, const TPAccount &account, const QString &hint,
                                            std::shared_ptr<VideoService> video, std::function<void()> onSaved) {
        return center ? presentPrefsSheet(parent, account, over(std::move(video)), *center, clock, hint,
                                          std::move(onSaved))
                      : nullptr;
    };
    hooks.openBatchBorrow = [scriptedMode](QWidget *parent, AccountsStore *store) {
        return presentBatchBorrowSheet(parent, store, scriptedMode);
    };
    hooks.openBatchPrefs = [scriptedMode](QWidget *parent, AccountsStore *store, std::shared_ptr<VideoService> video,
                                          std::function<void()> onDone) {
        return presentBatchPrefsSheet(parent, store, std::move(video), scriptedMode, std::move(onDone));
    };
    return hooks;
}

// The materials sheet the avatar picker opens, at its voice section, over
// the period's assets store, which lives at least as long as the sheet.
QDialog *openMaterialsSheetForPicker(QWidget *parent, std::shared_ptr<AssetsStore> assets, quint64 avatarId,
                                     bool scriptedMode)
{
    AvatarAssetsSheet *sheet = presentAvatarAssetsSheet(parent, assets.get(), nullptr, avatarId,
                                                        AvatarAssetsSheet::Focus::voice, scriptedMode);
    if (sheet)
        QObject::connect(sheet, &QObject::destroyed, [assets]() {});
    return sheet;
}

} // namespace

MaterialPickerContext RootView::materialPickers()
{
    MaterialPickerContext context;
    context.video = m_video;
    context.accounts = m_accountsStore->service();
    QPointer<RootView> self(this);
    context.assets = [self]() -> std::shared_ptr<AssetsStore> {
        if (!self)
            return nullptr;
        self->assetsStore();
        return self->m_assets;
    };
    const bool scriptedMode = *m_deps.scriptedMode;
    context.openMaterials = [scriptedMode](QWidget *parent, std::shared_ptr<AssetsStore> assets, quint64 avatarId) {
        return openMaterialsSheetForPicker(parent, std::move(assets), avatarId, scriptedMode);
    };
    context.scriptedMode = scriptedMode;
    return context;
}

QWidget *RootView::makeSectionContent(AppSection section)
{
    QPointer<RootView> self(this);
    switch (section) {
    case AppSection::Dashboard: {
        const std::optional<qint64> count = m_accountsStore->totalCount();
        if (count && *count == 0) {
            auto *firstRun = new FirstRunView(m_contentArea);
            connect(firstRun, &FirstRunView::addFirstRequested, this, [this]() {
                setSelection(AppSection::Accounts);
                m_accountsStore->setShowAddSheet(true);
            });
            return firstRun;
        }
        return m_dashboardLink->makeView(m_contentArea);
    }
    case AppSection::Copywriting: {
        CopywritingView::Stores stores;
        stores.accounts = m_accountsStore.get();
        stores.batch = m_copyBatch.get();
        stores.review = &review();
        stores.accountPrefs = &accountPrefs();
        stores.linkInfo = &linkInfo();
        stores.launch = &copyLaunch();
        stores.balance = m_balance.data();
        stores.square = &square();
        stores.history = &history();
        stores.refine = RefineServices{m_copywriting, m_payService, m_balance.data(), m_deps.clock};
        stores.pictures = m_pictures;
        stores.scriptedMode = *m_deps.scriptedMode;
        auto *copywriting = new CopywritingView(stores, m_deps.clock,
                                                launchArgumentValue(QStringLiteral("-uiTestIdeaText")), m_contentArea);
        connect(copywriting, &CopywritingView::makeVideoRequested, this, [this]() {
            setVideoTab(VideoView::Tab::Launch);
            setSelection(AppSection::Video);
        });
        connect(copywriting, &CopywritingView::goAccountsRequested, this,
                [this]() { setSelection(AppSection::Accounts); });
        return copywriting;
    }
    case AppSection::Assets: {
        // The invite panel beside the avatar grid.
        AssetsStore *assets = &assetsStore();
        if (!m_invites)
            m_invites = m_deps.inviteService();
        const std::shared_ptr<InviteService> invites = m_invites;
        Clock *clock = m_deps.clock;
        const bool scriptedMode = *m_deps.scriptedMode;
        auto *view = new AssetsView(
            assets, scriptedMode, m_contentArea, [self]() { return handOverAccountsOf(self); }, pickSceneImageFile,
            [assets, invites, clock, scriptedMode]() { return inviteSidePanelFactory(assets, invites, clock, scriptedMode); });
        connect(view, &AssetsView::useForVideoRequested, this, [this]() { setSelection(AppSection::Video); });
        connect(view, &AssetsView::settleRetryRequested, this, &RootView::openSettleRecharge);
        connect(view, &AssetsView::videoActionRequested, this, &RootView::handleVideoHistoryAction);
        return view;
    }
    case AppSection::Video: {
        VideoView::Context context;
        context.accounts = m_accountsStore.get();
        context.launch = &videoLaunch();
        context.board = &videoBoard();
        context.output = m_outputs.get();
        context.clock = m_deps.clock;
        context.scriptedMode = *m_deps.scriptedMode;
        context.pickExportURL = m_deps.pickExportURL;
        context.payService = [pay = m_payService] { return pay; };
        context.pickers = materialPickers();
        auto *video = new VideoView(context, m_videoTab, m_contentArea);
        connect(video, &VideoView::tabChanged, this, [this](VideoView::Tab tab) { m_videoTab = tab; });
        connect(video, &VideoView::goReviewRequested, this, [this]() { setSelection(AppSection::Copywriting); });
        return video;
    }
    case AppSection::Accounts: {
        // The accounts section: its hand-overs switch the sidebar section;
        // batch copy falls back to the copywriting section.
        auto *accounts = new AccountsView(m_accountsStore.get(), m_balance.data(), &accountPrefs(),
                                          accountsSheetHooks(materialPickers(), *m_balance, m_deps.clock, *m_deps.scriptedMode),
                                          m_deps.clock, *m_deps.scriptedMode, m_contentArea);
        connect(accounts, &AccountsView::writeCopyRequested, this,
                [this]() { setSelection(AppSection::Copywriting); });
        connect(accounts, &AccountsView::outputsRequested, this, [this]() {
            setVideoTab(VideoView::Tab::Output);
            setSelection(AppSection::Video);
        });
        connect(accounts, &AccountsView::assetsRequested, this, [this]() { setSelection(AppSection::Assets); });
        return accounts;
    }
    }
    return new QWidget(m_contentArea);
}

void RootView::openRecharge(std::optional<RechargeGapContext> gap)
{
    closeRecharge();
    // The refresh a payment starts runs to its end even after the sheet closed.
    QPointer<BalanceCenter> center = m_balance;
    std::shared_ptr<PayService> pay = m_payService;
    const RechargeSheet recharge = RechargeSheet::open(this, m_payService, gap, *m_balance, m_deps.clock);
    connect(recharge.store, &RechargeStore::paid, recharge.store,
            [center, pay]() { spawn(refreshBalanceOf(center, pay), "RootView.paidRefresh"); });
    QPointer<RootView> self(this);
    connect(recharge.sheet, &QDialog::finished, recharge.sheet, [self, sheet = recharge.sheet]() {
        if (self && self->m_rechargeSheet == sheet) {
            self->m_rechargeSheet = nullptr;
            self->m_rechargeStore = nullptr;
        }
    });
    m_rechargeSheet = recharge.sheet;
    m_rechargeStore = recharge.store;
}

void RootView::closeRecharge()
{
    if (m_rechargeSheet)
        m_rechargeSheet->reject();
}

void RootView::openBill()
{
    if (m_billSheet)
        m_billSheet->reject();
    auto *store = new BillStore(m_payService, 50);
    auto *sheet = new BillView(store, m_deps.pickExportURL ? m_deps.pickExportURL : exportURLPicker(*m_deps.scriptedMode),
                               m_deps.clock, this);
    store->setParent(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        if (m_billSheet == sheet) {
            m_billSheet = nullptr;
            m_billStore = nullptr;
        }
    });
    m_billSheet = sheet;
    m_billStore = store;
    sheet->open();
}

void RootView::openSettleRecharge(const VideoHistoryRow &row)
{
    RechargeGapContext gap;
    gap.source = RechargeGapContext::Source::settleRetry;
    gap.needTokens = row.shortageTokens.value_or(0);
    gap.balance = m_balance ? m_balance->tokens().value_or(0) : 0;
    gap.itemCount = 0;
    openRecharge(gap);
}

void RootView::handleVideoHistoryAction(const VideoHistoryRow &row, VideoHistoryAction action)
{
    // The tab first: the section is built on it.
    switch (action) {
    case VideoHistoryAction::board:
    case VideoHistoryAction::composite:
        setVideoTab(VideoView::Tab::Board);
        break;
    case VideoHistoryAction::openFolder:
        setVideoTab(VideoView::Tab::Output);
        break;
    case VideoHistoryAction::relaunch:
        setVideoTab(VideoView::Tab::Launch);
        break;
    }
    setSelection(AppSection::Video);
    if (action == VideoHistoryAction::board || action == VideoHistoryAction::composite)
        spawn(videoBoard().selectTask(row.taskId), "RootView.historyTask");
    else if (action == VideoHistoryAction::openFolder)
        m_outputs->showInFinder(row.taskId);
}

QCoro::Task<void> RootView::handOverAccountsOf(QPointer<RootView> self)
{
    if (self)
        co_await self->handOverAccounts();
}

QCoro::Task<void> RootView::handOverAccounts()
{
    const auto alive = m_lifetime.guard();
    if (!m_accountsStore->loaded()) {
        co_await m_accountsStore->load();
        if (!alive)
            co_return;
    }
    assetsStore().setAccounts(m_accountsStore->allAccounts());
}

void RootView::signOut()
{
    // The outputs poll and the notification poll stop and the panel closes;
    // the gate then tears the root view down.
    m_outputs->cancelPolling();
    m_notify->cancelPolling();
    m_notify->close();
    // The dashboard's run in flight stops and publishes nothing.
    m_dashboard->cancel();
    ::signOut(m_appState);
}

void RootView::toggleNotifyPanel()
{
    if (m_notify->isOpen())
        m_notify->close();
    else
        m_notify->open();
}

void RootView::handleNotifyRoute(const NotifyRoute &route)
{
    m_notify->close();
    switch (route.kind) {
    case NotifyRoute::Kind::Renew: {
        setSelection(AppSection::Accounts);
        if (route.tpaId == 0)
            break;
        for (const TPAccount &account : m_accountsStore->allAccounts()) {
            if (account.id == route.tpaId) {
                m_accountsStore->setManageTarget(account);
                break;
            }
        }
        break;
    }
    case NotifyRoute::Kind::Downloads:
        setVideoTab(VideoView::Tab::Output);
        setSelection(AppSection::Video);
        break;
    case NotifyRoute::Kind::Bill:
        openBill();
        break;
    case NotifyRoute::Kind::Recharge:
        openRecharge(std::nullopt);
        break;
    }
}

DashboardView *RootView::dashboardView() const
{
    return qobject_cast<DashboardView *>(m_content);
}

void RootView::showAccountManage(quint64 id)
{
    m_dashboardLink->showAccountManage(id);
}

void RootView::askDashboardRenew(quint64 id)
{
    m_dashboardLink->askRenew(id);
}

void RootView::openBatchBoard()
{
    m_notify->close();
    setVideoTab(VideoView::Tab::Board);
    setSelection(AppSection::Video);
}

void RootView::revealOutput(const QString &taskId)
{
    setVideoTab(VideoView::Tab::Output);
    setSelection(AppSection::Video);
    m_outputs->showInFinder(taskId);
}
