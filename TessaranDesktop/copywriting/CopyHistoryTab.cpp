/*
 * Shows the copy history in a HistoryView and keeps it supplied: accounts go to the history store
 * and subscription statuses to the view, once at construction and again on each change signal.
 * What a row asks for leaves as the tab's own signals.
 */
#include "copywriting/CopyHistoryTab.h"

#include "accounts/AccountsStore.h"
#include "client/PeriodMode.h"
#include "copywriting/CopywritingStores.h"
#include "review/HistoryStore.h"
#include "review/HistoryView.h"

#include <QVBoxLayout>

CopyHistoryTab::CopyHistoryTab(const CopywritingStores &stores, Clock *clock, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("copy.page.history"));
    HistoryStore *history = stores.history;
    if (!history)
        return;
    AccountsStore *accounts = stores.accounts;
    // The signal tells of later changes only, so the present list is handed over first.
    history->setAccounts(accounts->accounts());
    connect(accounts, &AccountsStore::accountsChanged, this,
            [accounts, history]() { history->setAccounts(accounts->accounts()); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new HistoryView(history, false, stores.refine, clock,
                                 requiredMode(stores.scriptedMode, "CopyHistoryTab"), this);
    connect(view, &HistoryView::makeVideoRequested, this, &CopyHistoryTab::makeVideoRequested);
    connect(view, &HistoryView::renewRequested, this, &CopyHistoryTab::renewRequested);
    view->setSubs(accounts->subStatus());
    // The view is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    connect(accounts, &AccountsStore::subStatusChanged, view,
            [accounts, view]() { view->setSubs(accounts->subStatus()); });
    layout->addWidget(view);
}
