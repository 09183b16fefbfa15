#pragma once

#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "accountsui/AccountsTexts.h"

#include <QAbstractTableModel>
#include <QPointer>

class AccountPrefsStore;
class AccountsStore;
class Clock;

// The rows of the accounts list: one per visible account (tag filter
// applied), one column per cell. Each cell carries its identifier in
// IdentifierRole; the delegate paints from the row facts below. Main thread.
class AccountRowsModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountRowsModel)

public:
    enum Column { CheckColumn, AccountColumn, FansColumn, PersonaColumn, PrefsColumn, SubColumn, RecentColumn,
                  ActionColumn, ColumnCount };

    // What the action cell offers.
    enum class Action { manage, renew };

    AccountRowsModel(AccountsStore *store, AccountPrefsStore *prefs, Clock *clock, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const TPAccount *accountAt(int row) const;
    int rowOf(quint64 id) const;
    bool isSelected(quint64 id) const;
    bool isRenewing(quint64 id) const;
    Action actionOf(quint64 id) const;
    RowSubscription subscriptionOf(quint64 id) const;
    // The preference summary, none while unread.
    std::optional<AccountPrefsStore::Summary> summaryOf(quint64 id) const;
    std::optional<QString> recentTextOf(const TPAccount &account) const;

    // Re-reads the visible accounts (one reset): the store's list and the
    // positions its tag filter leaves, both shared, not copied.
    void reload();

private:
    void refreshAll();

    QPointer<AccountsStore> m_store;
    QPointer<AccountPrefsStore> m_prefs;
    Clock *m_clock;
    QList<TPAccount> m_accounts;
    // Row i shows m_accounts.at(m_positions.at(i)).
    QList<qsizetype> m_positions;
};
