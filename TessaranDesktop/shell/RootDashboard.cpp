/*
 * Sits between the stores and the dashboard view. The dashboard store pulls its inputs through a
 * callback set here, while change signals from the accounts, dashboard and balance objects go to
 * refreshView, which queues a redrawView that copies the stores' state into the view. Two events
 * lead to requestRefresh: the first account list after loading, and a board count that differs
 * from the dashboard's. Later account lists and sub-status changes call only inputsChanged. The
 * view's own signals go straight to the root view.
 */
#include "shell/RootDashboard.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewalEngine.h"
#include "accounts/RenewalLayers.h"
#include "board/VideoBoardStore.h"
#include "client/Clock.h"
#include "copywriting/CopyBatchStore.h"
#include "credits/BalanceCenter.h"
#include "dashboard/ActiveDownloads.h"
#include "dashboard/DashboardBuilder.h"
#include "dashboard/DashboardStore.h"
#include "dashboard/DashboardView.h"
#include "outputs/DownloadManager.h"
#include "outputs/OutputStore.h"
#include "shell/RootView.h"

#include <QTimer>

RootDashboard::RootDashboard(RootView &root, DashboardStore &dashboard, AccountsStore &accounts,
                             CopyBatchStore &copyBatch, OutputStore &outputs, BalanceCenter *balance, Clock *clock)
    : m_root(root)
    , m_dashboard(dashboard)
    , m_accounts(accounts)
    , m_copyBatch(copyBatch)
    , m_outputs(outputs)
    , m_balance(balance)
    , m_clock(clock)
{
    // Each run and each rebuild reads the window's current inputs.
    QPointer<RootDashboard> self(this);
    // The dashboard store outlives this object and keeps the callback, so the guarded pointer is
    // checked first; once this object is gone the callback returns default inputs.
    m_dashboard.setInputsSource([self]() {
        DashboardInputs inputs;
        if (!self)
            return inputs;
        inputs.accounts = self->m_accounts.allAccounts();
        inputs.jobs = self->m_copyBatch.jobs();
        inputs.statuses = self->m_accounts.subStatus();
        inputs.activeDownloadIds = activeDownloadIds(self->m_outputs.downloads().states());
        inputs.now = self->m_clock->now();
        return inputs;
    });
    // The accounts store publishes loaded before the list: the first
    // refresh waits for the first list after loading.
    connect(&m_accounts, &AccountsStore::allAccountsChanged, this, &RootDashboard::onAccountsListed);
    connect(&m_accounts, &AccountsStore::subStatusChanged, &m_dashboard, &DashboardStore::inputsChanged);
    connect(&m_accounts, &AccountsStore::renewingChanged, this, &RootDashboard::refreshView);
    // One type is deduced for the whole list, so a signal added here must have the same parameter
    // types as the others.
    for (auto signal : {&DashboardStore::snapshotChanged, &DashboardStore::loadedChanged,
                        &DashboardStore::todaySpentTokensChanged, &DashboardStore::todayGrossSpentTokensChanged,
                        &DashboardStore::todayRefundedTokensChanged}) {
        connect(&m_dashboard, signal, this, &RootDashboard::refreshView);
    }
    connect(m_balance, &BalanceCenter::tokensChanged, this, &RootDashboard::refreshView);
    connect(m_balance, &BalanceCenter::loadedChanged, this, &RootDashboard::refreshView);
}

RootDashboard::~RootDashboard() = default;

void RootDashboard::watchBoard(VideoBoardStore &board)
{
    // The captured reference cannot dangle: the connection ends as soon as the board or this
    // object is destroyed.
    connect(&board, &VideoBoardStore::tasksChanged, this, [this, &board]() { onBoardTasksChanged(board); });
}

void RootDashboard::onBoardTasksChanged(const VideoBoardStore &board)
{
    // Only a board that lists every task counts what the dashboard counts.
    if (board.selectedBatchId() != 0)
        return;
    const int active = board.tally().active;
    // The optional starts empty and an empty one equals no number, so the first count gets past
    // this check even when it is 0.
    if (m_boardActiveSeen == active)
        return; // compared already: one read per change of the board's count
    // Recorded before the comparison, whatever its outcome. If the board goes from 2 to 3 while
    // the dashboard says 2, one refresh is requested; further task changes that still count 3
    // return above, even if the dashboard keeps answering 2. This stops two lasting different
    // counts from causing endless refreshes.
    m_boardActiveSeen = active;
    const std::optional<int> dashboard = m_dashboard.videoActiveCount();
    if (m_dashboard.loaded() && dashboard && *dashboard != active)
        m_dashboard.requestRefresh();
}

void RootDashboard::onAccountsListed()
{
    if (!m_accounts.loaded())
        return;
    // The flag is never reset, so the account list triggers a full refresh once in this object's
    // life.
    if (!m_listed) {
        m_listed = true;
        m_dashboard.requestRefresh();
        return;
    }
    m_dashboard.inputsChanged();
}

void RootDashboard::refreshView()
{
    if (m_redrawQueued)
        return;
    m_redrawQueued = true;
    // Queued on this object, so a redraw still pending when it is destroyed is dropped.
    QMetaObject::invokeMethod(this, &RootDashboard::redrawView, Qt::QueuedConnection);
}

void RootDashboard::redrawView()
{
    // Cleared before the stores are read, so a change raised during the redraw can queue another
    // one.
    m_redrawQueued = false;
    DashboardView *view = m_root.dashboardView();
    if (!view)
        return;
    DashboardView::State state;
    state.snapshot = m_dashboard.snapshot();
    state.tokenCard = DashboardBuilder::makeTokenCardMetric(
        m_balance ? m_balance->tokens() : std::nullopt, m_dashboard.todaySpentTokens(),
        m_dashboard.todayRefundedTokens(), m_dashboard.todayGrossSpentTokens());
    state.phase = m_dashboard.loaded() ? DashboardPhase::ready : DashboardPhase::loading;
    // Separate from the phase above: the snapshot can be ready while the token card still loads,
    // and without a balance center the card stays loading.
    state.tokenLoading = !(m_balance && m_balance->loaded());
    state.renewingIds = m_accounts.renewing();
    view->setState(std::move(state));
}

QWidget *RootDashboard::makeView(QWidget *parent)
{
    // The slots below capture the root view and use it as their context instead of this object, so
    // they work until the root view or the dashboard view goes.
    RootView *root = &m_root;
    auto *view = new DashboardView(DashboardView::State(), parent);
    const auto go = [root](AppSection section) { return [root, section]() { root->setSelection(section); }; };
    const auto goVideo = [root](VideoView::Tab tab) {
        // The tab is set before the section, so the video section is selected with the wanted tab
        // already chosen.
        return [root, tab]() {
            root->setVideoTab(tab);
            root->setSelection(AppSection::Video);
        };
    };
    // Accepts the id these signals carry but ignores it; just the section changes.
    const auto goAccount = [root](AppSection section) {
        return [root, section](quint64) { root->setSelection(section); };
    };
    QObject::connect(view, &DashboardView::newBatchRequested, root, go(AppSection::Copywriting));
    QObject::connect(view, &DashboardView::reviewRequested, root, go(AppSection::Copywriting));
    QObject::connect(view, &DashboardView::boardRequested, root, goVideo(VideoView::Tab::Board));
    QObject::connect(view, &DashboardView::outputsRequested, root, goVideo(VideoView::Tab::Output));
    QObject::connect(view, &DashboardView::billRequested, root, &RootView::openBill);
    QObject::connect(view, &DashboardView::accountsRequested, root, goAccount(AppSection::Accounts));
    QObject::connect(view, &DashboardView::assetsRequested, root, goAccount(AppSection::Assets));
    QObject::connect(view, &DashboardView::prefsRequested, root, &RootView::showAccountManage);
    QObject::connect(view, &DashboardView::renewRequested, root, &RootView::askDashboardRenew);
    QObject::connect(view, &DashboardView::rechargeRequested, root, [root]() { root->openRecharge(std::nullopt); });
    // The renewal confirm card over the dashboard, with its own live probe.
    mountRenewalLayers(view, m_accounts, RenewConfirm::Host::dashboard);
    // The view is in place before it reads the stores.
    QPointer<RootDashboard> self(this);
    // Either object may go before the next turn: the view as context cancels the call, and the
    // guarded pointer covers this object.
    QTimer::singleShot(0, view, [self]() {
        if (self)
            self->redrawView();
    });
    return view;
}

void RootDashboard::showAccountManage(quint64 id)
{
    m_root.setSelection(AppSection::Accounts);
    // Stays empty for an unknown id and is still handed over below, so a target set earlier does
    // not remain.
    std::optional<TPAccount> target;
    for (const TPAccount &account : m_accounts.allAccounts()) {
        if (account.id == id) {
            target = account;
            break;
        }
    }
    m_accounts.setManageTarget(target);
}

void RootDashboard::askRenew(quint64 id)
{
    // A missing balance center is passed as an empty optional, which keeps an unknown balance
    // distinct from 0 tokens.
    RenewalEngine::of(m_accounts)
        .askRenew(RenewConfirm::Scope::dashboard, {id}, m_balance ? m_balance->tokens() : std::nullopt);
}
