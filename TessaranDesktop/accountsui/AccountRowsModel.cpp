/*
 * Feeds the accounts table from two lists read out of the store: the accounts and the positions of
 * those that are visible. Both are replaced together inside one model reset. Selection, running
 * renewals, subscription state and preference summaries are not kept here; they are looked up by
 * account id on each call, so a change in them needs only a repaint signal. A view's row number is
 * turned into an account first, and its id is the key for the rest. The store and the preferences
 * may be null or go away, and lookups then fall back to empty answers.
 */
#include "accountsui/AccountRowsModel.h"

#include "accounts/AccountsStore.h"
#include "client/Clock.h"
#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "client/Texts.h"
#include "persona/AccountPrefsStore.h"

#include <QBrush>

AccountRowsModel::AccountRowsModel(AccountsStore *store, AccountPrefsStore *prefs, Clock *clock, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_prefs(prefs)
    , m_clock(Clock::required(clock, "AccountRowsModel"))
{
    // No reset is needed for this first fill, since no view can be attached during construction.
    if (m_store) {
        m_accounts = m_store->accounts();
        m_positions = m_store->visiblePositions();
        connect(m_store, &AccountsStore::accountsChanged, this, &AccountRowsModel::reload);
        // A new tag filter changes the number of rows, so it takes a full reset; the signals below
        // change only how existing rows look.
        connect(m_store, &AccountsStore::tagFilterChanged, this, &AccountRowsModel::reload);
        connect(m_store, &AccountsStore::selectionChanged, this, &AccountRowsModel::refreshAll);
        connect(m_store, &AccountsStore::subStatusChanged, this, &AccountRowsModel::refreshAll);
        connect(m_store, &AccountsStore::renewingChanged, this, &AccountRowsModel::refreshAll);
    }
    if (m_prefs)
        connect(m_prefs, &AccountPrefsStore::summariesChanged, this, &AccountRowsModel::refreshAll);
}

int AccountRowsModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_positions.size());
}

int AccountRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const TPAccount *AccountRowsModel::accountAt(int row) const
{
    // The pointer leads into m_accounts, so use it at once and don't keep it past the next
    // reload().
    if (row < 0 || row >= m_positions.size())
        return nullptr;
    // With positions {0, 3}, row 1 shows the fourth account of the store's list.
    return &m_accounts.at(m_positions.at(row));
}

int AccountRowsModel::rowOf(quint64 id) const
{
    // Searches visible rows only, so an account hidden by the tag filter gives -1 although it is
    // in m_accounts.
    for (qsizetype i = 0; i < m_positions.size(); ++i) {
        if (m_accounts.at(m_positions.at(i)).id == id)
            return int(i);
    }
    return -1;
}

bool AccountRowsModel::isSelected(quint64 id) const
{
    return m_store && m_store->selection().contains(id);
}

bool AccountRowsModel::isRenewing(quint64 id) const
{
    return m_store && m_store->renewing().contains(id);
}

RowSubscription AccountRowsModel::subscriptionOf(quint64 id) const
{
    // Stays empty when the store is gone or has no entry for the id, which rowSubscription
    // receives as an unknown status.
    std::optional<SubscriptionStatus> status;
    if (m_store) {
        const auto it = m_store->subStatus().constFind(id);
        if (it != m_store->subStatus().constEnd())
            status = *it;
    }
    return rowSubscription(status, m_clock->now());
}

AccountRowsModel::Action AccountRowsModel::actionOf(quint64 id) const
{
    // Judged against the clock on each call, not stored with the row.
    return subscriptionOf(id).expired ? Action::renew : Action::manage;
}

std::optional<AccountPrefsStore::Summary> AccountRowsModel::summaryOf(quint64 id) const
{
    if (!m_prefs)
        return std::nullopt;
    const auto it = m_prefs->summaries().constFind(id);
    if (it == m_prefs->summaries().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> AccountRowsModel::recentTextOf(const TPAccount &account) const
{
    return recentOutputText(account.lastOutputAt, account.todayOutputCount, m_clock->now());
}

QVariant AccountRowsModel::data(const QModelIndex &index, int role) const
{
    const TPAccount *account = index.isValid() ? accountAt(index.row()) : nullptr;
    if (!account)
        return QVariant();
    // Identifiers are built from the account id, not the row, so they stay the same when filtering
    // moves the account.
    const QString id = QString::number(account->id);
    const int column = index.column();
    switch (role) {
    case IdentifierRole:
        switch (column) {
        case CheckColumn:
            return QString(QStringLiteral("accounts.check.") + id);
        case AccountColumn:
            return QString(QStringLiteral("accounts.row.") + id);
        case PersonaColumn:
            return QString(QStringLiteral("accounts.persona.") + id);
        case PrefsColumn:
            return QString(QStringLiteral("accounts.row.") + id + QStringLiteral(".genprefs"));
        case RecentColumn:
            return QString(QStringLiteral("accounts.row.") + id + QStringLiteral(".recent"));
        case ActionColumn:
            // This identifier follows the offered action: account 7 has accounts.row.7.renew when
            // expired, else accounts.row.7.prefs.
            return QString(QStringLiteral("accounts.row.") + id
                           + (actionOf(account->id) == Action::renew ? QStringLiteral(".renew") : QStringLiteral(".prefs")));
        // The fans and subscription columns end up here and carry no identifier.
        default:
            return QVariant();
        }
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (column) {
        case CheckColumn:
            return selectionStateText(isSelected(account->id));
        case AccountColumn:
            return account->nickname;
        case FansColumn:
            return compactCountText(account->fansCount);
        case PersonaColumn:
            return rowPersonaChip(*account).text;
        case PrefsColumn: {
            const auto summary = summaryOf(account->id);
            return summary ? prefsCellAccessibleText(*summary) : QStringLiteral("—");
        }
        case SubColumn:
            return subscriptionOf(account->id).text;
        case RecentColumn:
            return recentTextOf(*account).value_or(QStringLiteral("—"));
        case ActionColumn:
            return actionOf(account->id) == Action::renew ? QStringLiteral("续费") : QStringLiteral("管理");
        default:
            return QVariant();
        }
    case Qt::ToolTipRole:
        // A cell showing the dash has no recent output to explain, so it gets no tooltip.
        if (column == RecentColumn && recentTextOf(*account))
            return plainToolTip(recentOutputHelp(account->lastOutputAt, account->lastOutputTitle));
        return QVariant();
    case Qt::BackgroundRole:
        return isSelected(account->id) ? QVariant(QBrush(DSColor::brandWash())) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags AccountRowsModel::flags(const QModelIndex &index) const
{
    const TPAccount *account = index.isValid() ? accountAt(index.row()) : nullptr;
    if (!account)
        return Qt::NoItemFlags;
    // Only a renew cell whose renewal is running is disabled; the rest of its row stays enabled.
    // No cell is selectable for Qt, because the selection lives in the store.
    if (index.column() == ActionColumn && actionOf(account->id) == Action::renew && isRenewing(account->id))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

void AccountRowsModel::reload()
{
    beginResetModel();
    // The rows' old list may be the last hold on it (the store let it go).
    releaseAccounts(std::exchange(m_accounts, m_store ? m_store->accounts() : QList<TPAccount>()));
    // Must be read in the same reset as the accounts: old positions against a new list could point
    // at the wrong account or past its end.
    m_positions = m_store ? m_store->visiblePositions() : QList<qsizetype>();
    endResetModel();
}

void AccountRowsModel::refreshAll()
{
    // Without rows there is no valid last index. With 5 rows the signal spans (0, 0) to (4, 7).
    if (m_positions.isEmpty())
        return;
    Q_EMIT dataChanged(index(0, 0), index(int(m_positions.size()) - 1, ColumnCount - 1));
}
