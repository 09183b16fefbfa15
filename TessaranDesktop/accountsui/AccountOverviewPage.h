#pragma once

#include <QWidget>

#include <functional>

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
    // What the page's links and buttons do.
    struct Actions
    {
        std::function<void()> openPersona;
        std::function<void()> openPrefs;
        std::function<void()> openAvatarAssets;
        std::function<void()> openSub;
        std::function<void()> writeCopy;
        std::function<void()> openOutputs;
        std::function<void()> remove;
    };

    AccountOverviewPage(const AccountSheet &sheet, AccountsStore *store, Clock *clock, Actions actions,
                        QWidget *parent = nullptr);

private:
    void buildStats(const AccountSheet &sheet, AccountsStore *store, QVBoxLayout *stack);
    void buildStatusRows(const AccountSheet &sheet, AccountsStore *store, Clock *clock, QVBoxLayout *stack);
    void buildActions(const AccountSheet &sheet, QVBoxLayout *stack);
    // A bordered row: its label, the state widget, and a link on the right.
    QWidget *statusRow(const QString &label, QWidget *state, const QString &link, const QString &id,
                       std::function<void()> action);

    Actions m_actions;
};
