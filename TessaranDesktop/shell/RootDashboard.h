#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class AccountsStore;
class BalanceCenter;
class Clock;
class CopyBatchStore;
class DashboardStore;
class OutputStore;
class QWidget;
class RootView;
class VideoBoardStore;

// The home dashboard of the root view's signed-in period: gives the
// dashboard store the window's inputs, asks it for its first refresh once the
// account list arrived and again when the board counts other running tasks,
// and makes and refreshes the dashboard section's view. Made by the root
// view after its layout, destroyed before the period's stores.
class RootDashboard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootDashboard)

public:
    RootDashboard(RootView &root, DashboardStore &dashboard, AccountsStore &accounts, CopyBatchStore &copyBatch,
                  OutputStore &outputs, BalanceCenter *balance, Clock *clock);
    ~RootDashboard() override;

    // The board's reading of every task counts other running tasks than the
    // dashboard's last run: the dashboard reads again, so the sidebar's
    // video count and the board tab's badge agree.
    void watchBoard(VideoBoardStore &board);
    // The dashboard section's view, with the renewal confirm card over it.
    QWidget *makeView(QWidget *parent);
    // The dashboard view on screen (if any) redrawn from the stores, once in
    // the next turn however many of them changed in this one: a store's
    // answer raises several changes at once, and each redraw rebuilds parts.
    void refreshView();
    // The dashboard's stuck-row routes: the accounts section with the
    // account's sheet (none when unknown), and the renewal confirm card.
    void showAccountManage(quint64 id);
    void askRenew(quint64 id);

private:
    void redrawView();
    void onAccountsListed();
    void onBoardTasksChanged(const VideoBoardStore &board);

    RootView &m_root;
    DashboardStore &m_dashboard;
    AccountsStore &m_accounts;
    CopyBatchStore &m_copyBatch;
    OutputStore &m_outputs;
    QPointer<BalanceCenter> m_balance;
    Clock *m_clock;
    // The first refresh waits for the account list.
    bool m_listed = false;
    // The board's running-task count last compared with the dashboard's.
    std::optional<int> m_boardActiveSeen;
    bool m_redrawQueued = false;
};
