#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "credits/BillStore.h"
#include "credits/BillView.h"
#include "credits/RechargeStore.h"
#include "pickers/MaterialPickers.h"
#include "shell/RootDependencies.h"
#include "shell/AppSection.h"
#include "video/VideoView.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PictureCache;
class APIClient;
class AccountsService;
class InviteService;
class AssetsStore;
struct VideoHistoryRow;
enum class VideoHistoryAction;
class AccountPrefsStore;
class AccountsStore;
class AppState;
class BalanceCenter;
class BannerPoster;
class DownloadManager;
class OutputStore;
class QSettings;
class TextClipboard;
class CopyBatchStore;
class CopyLaunchState;
class CopywritingService;
class DashboardStore;
class DashboardView;
class HistoryStore;
class LinkInfoService;
class LinkInfoStore;
class NotificationServing;
class NotifyPanelHost;
class NotifyStore;
struct NotifyRoute;
class MainThreadWatchdog;
class PayService;
class QDialog;
class QVBoxLayout;
class RootDashboard;
class ReviewStore;
class SettingsPrefs;
class SidebarView;
class SquareService;
class SquareStore;
class UserProfileService;
class UserProfileStore;
class VideoBoardStore;
class VideoLaunchStore;
class VideoService;

// The signed-in window: the sidebar, the section on screen, the recharge and
// bill sheets and Ctrl+1…5. One root view exists per signed-in period: the
// gate creates it when the user signs in and destroys it (through the event
// loop) when the user signs out, which ends every store of the period and
// their loops. Creating it is "showing" it: it installs the unauthorized
// hook and starts loading the accounts, the balance and the profile.
//
// The stores the signed-in window reads from its first frame (accounts,
// profile, balance, notifications, copy batch, outputs, dashboard) are made
// with the root view. The stores only another section reads are made when
// first asked for (its accessor), which is the section's first visit, and
// kept for the rest of the period like the others.
//
// Adding a section's subsystem: give RootDependencies a factory for its
// service, give its store an accessor that makes it on first use (or create
// it in the constructor when the first frame reads it), start its loads in
// startStartupTasks() if the start needs them, and return its view from the
// section's case in makeSectionContent(). Until then the section shows an
// empty area.
class RootView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootView)

public:
    explicit RootView(AppState &appState, RootDependencies dependencies = RootDependencies::production(),
                      QWidget *parent = nullptr);
    ~RootView() override;

    AppSection selection() const { return m_selection; }
    void setSelection(AppSection section);

    // The stores of the signed-in period.
    AccountsStore &accountsStore() const { return *m_accountsStore; }
    UserProfileStore &profile() const { return *m_profile; }
    const std::shared_ptr<PayService> &payService() const { return m_payService; }
    CopyBatchStore &copyBatch() const { return *m_copyBatch; }
    // The stores of the sections that are not on screen at sign-in, each
    // made on first use and kept for the period.
    AccountPrefsStore &accountPrefs();
    LinkInfoStore &linkInfo();
    CopyLaunchState &copyLaunch();
    ReviewStore &review();
    AssetsStore &assetsStore();
    SquareStore &square();
    HistoryStore &history();

    // The video section: its launch and board stores (made on first use)
    // and its selected tab (the launch tab at sign-in), kept while other
    // sections are shown.
    VideoLaunchStore &videoLaunch();
    VideoBoardStore &videoBoard();
    VideoView::Tab videoTab() const { return m_videoTab; }
    void setVideoTab(VideoView::Tab tab);
    NotifyStore &notify() const { return *m_notify; }
    NotifyPanelHost *notifyHost() const { return m_notifyHost; }
    OutputStore &outputs() const { return *m_outputs; }
    // The remote pictures of the period, provided to every widget under the
    // root view (PictureCache::of).
    PictureCache &pictures() const { return *m_pictures; }
    // What the material pickers of the period read through: its video and
    // accounts services, its assets store (made when first asked for) and
    // the avatar materials sheet.
    MaterialPickerContext materialPickers();

    // The home dashboard: its store, refreshed once the accounts have loaded
    // and after every recorded spend (balance first), and its view while the
    // dashboard section shows.
    DashboardStore &dashboardStore() const { return *m_dashboard; }
    DashboardView *dashboardView() const;
    // The dashboard's stuck-row routes: the accounts section with the
    // account's sheet (none when unknown), and the renewal confirm card.
    void showAccountManage(quint64 id);
    void askDashboardRenew(quint64 id);

    SidebarView *sidebar() const { return m_sidebar; }
    // The widget of the section on screen.
    QWidget *sectionContent() const { return m_content; }

    // The sheets: their stores, none while closed.
    RechargeStore *rechargeStore() const { return m_rechargeStore; }
    QDialog *rechargeSheet() const { return m_rechargeSheet; }
    BillStore *billStore() const { return m_billStore; }
    BillView *billSheet() const { return m_billSheet; }

    // A new recharge sheet (replacing one that is shown) with the shortage.
    void openRecharge(std::optional<RechargeGapContext> gap);
    void closeRecharge();
    // A new bill sheet with a new store.
    void openBill();
    // The sidebar's sign-out: no request is sent.
    void signOut();
    // A video-history row's "打开文件夹": the video section, and the task's
    // file (or its planned folder) shown in the file manager.
    void revealOutput(const QString &taskId);
    // Re-reads the credit balance, giving the balance centre this period's
    // payment service when it has none.
    QCoro::Task<void> refreshBalance();

    // The assets section's callbacks. A settlement top-up opens the recharge
    // sheet for the row's shortage; a history row's action goes to the video
    // section.
    void openSettleRecharge(const VideoHistoryRow &row);
    void handleVideoHistoryAction(const VideoHistoryRow &row, VideoHistoryAction action);
    // Loads the accounts unless they are, then gives them to the assets store.
    QCoro::Task<void> handOverAccounts();
    // The notification panel: the bell opens it when closed, else closes it.
    void toggleNotifyPanel();
    // A notification's route: the panel closes first, then recharge and bill
    // open their sheets, downloads goes to the video section's output
    // tab, a renewal to the accounts section with the account
    // as manage target when it is known (tpaId 0 or unknown: unchanged).
    void handleNotifyRoute(const NotifyRoute &route);
    // The panel's "去看批次进度": closes it, goes to the video section's board
    // tab.
    void openBatchBoard();

protected:
    // Tab follows the reading order, also through rows a section made later
    // than the controls beside or below them (KeyboardFocus::orderByLayouts).
    bool focusNextPrevChild(bool next) override;

private:
    void buildLayout();
    void installShortcuts();
    void appear();
    void startStartupTasks();
    // Reads the user's profile until a read succeeds, then gives the ledger
    // of charged requests its owner for the period.
    QCoro::Task<void> readProfile();
    void onSpendRevisionChanged();
    void noteCurrentSection();
    void refreshSidebar();
    void refreshContent();
    QWidget *makeSectionContent(AppSection section);

    static QCoro::Task<void> handOverAccountsOf(QPointer<RootView> self);
    static QCoro::Task<void> refreshBalanceOf(QPointer<BalanceCenter> center, std::shared_ptr<PayService> pay);
    static QCoro::Task<void> runSpendRefresh(QPointer<BalanceCenter> center, std::shared_ptr<PayService> pay,
                                             QPointer<DashboardStore> dashboard, CancelToken token);

    Lifetime m_lifetime;
    AppState &m_appState;
    RootDependencies m_deps;
    PictureCache *m_pictures = nullptr;
    AppSection m_selection = AppSection::Dashboard;

    // The period's video and copywriting back-ends: what one store changes
    // the others read (the copy batch and the review desk share theirs).
    std::shared_ptr<VideoService> m_video;
    std::shared_ptr<CopywritingService> m_copywriting;
    // The invite codes' back-end, made on the first visit of the assets
    // section.
    std::shared_ptr<InviteService> m_invites;

    // Owned for the signed-in period (destroyed in reverse order); the
    // stores of sections not yet visited are none.
    std::unique_ptr<AccountsStore> m_accountsStore;
    std::unique_ptr<UserProfileStore> m_profile;
    std::unique_ptr<AccountPrefsStore> m_accountPrefs;
    std::unique_ptr<LinkInfoStore> m_linkInfo;
    std::unique_ptr<CopyLaunchState> m_copyLaunch;
    std::unique_ptr<CopyBatchStore> m_copyBatch;
    std::unique_ptr<ReviewStore> m_review;
    std::shared_ptr<AssetsStore> m_assets;
    std::unique_ptr<SquareStore> m_square;
    // The video section's stores and tab.
    std::unique_ptr<VideoLaunchStore> m_videoLaunch;
    std::unique_ptr<VideoBoardStore> m_videoBoard;
    VideoView::Tab m_videoTab = VideoView::Tab::Launch;
    std::unique_ptr<NotifyStore> m_notify;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<OutputStore> m_outputs;
    std::shared_ptr<PayService> m_payService;
    QPointer<BalanceCenter> m_balance;
    // The dashboard's store, and what feeds it and its view (destroyed
    // before the stores).
    std::unique_ptr<DashboardStore> m_dashboard;
    std::unique_ptr<RootDashboard> m_dashboardLink;

    std::optional<CancelToken> m_spendTask;

    SidebarView *m_sidebar = nullptr;
    QWidget *m_contentArea = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_content = nullptr;
    // What m_content shows: the section, and for the dashboard whether it is
    // the first-run page.
    std::optional<std::pair<AppSection, bool>> m_contentKey;

    QPointer<QDialog> m_rechargeSheet;
    QPointer<RechargeStore> m_rechargeStore;
    QPointer<BillView> m_billSheet;
    QPointer<BillStore> m_billStore;

    NotifyPanelHost *m_notifyHost = nullptr;
};
