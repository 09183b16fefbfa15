#pragma once

#include <QWidget>

class AccountSheet;
class AccountsStore;
class Clock;
class QVBoxLayout;

// The overview tab of the account sheet: the month's figures of the account,
// its four status rows (persona, generation preferences, digital human,
// subscription) and the account's actions. Drawn once from the sheet's and
// the store's state; the sheet makes a fresh page when that changes.
class AccountOverviewPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountOverviewPage)

public:
    AccountOverviewPage(const AccountSheet &sheet, AccountsStore *store, Clock *clock, QWidget *parent = nullptr);

Q_SIGNALS:
    // The status rows' links: the persona, preferences and subscription
    // tabs, and the account's digital humans.
    void personaRequested();
    void prefsRequested();
    void avatarAssetsRequested();
    void subscriptionRequested();
    // The action buttons.
    void writeCopyRequested();
    void outputsRequested();
    void removeRequested();

private:
    void buildStats(const AccountSheet &sheet, AccountsStore *store, QVBoxLayout *stack);
    void buildStatusRows(const AccountSheet &sheet, AccountsStore *store, Clock *clock, QVBoxLayout *stack);
    void buildActions(const AccountSheet &sheet, QVBoxLayout *stack);
    // A bordered row: its label, the state widget, and a link on the right.
    QWidget *statusRow(const QString &label, QWidget *state, const QString &link, const QString &id,
                       void (AccountOverviewPage::*request)());
};
