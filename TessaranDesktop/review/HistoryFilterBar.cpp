/*
 * Shows a store's three filters as menu buttons, with a spinner bound to the store's loading
 * state. A chosen entry calls a setter of the store and touches no label; the store's
 * filtersChanged then runs refreshLabels, so the buttons show what the store holds, whoever
 * changed it. The account and type menus are rebuilt when the store's accounts or rows change,
 * while the unused menu is filled once in the constructor.
 */
#include "review/HistoryFilterBar.h"

#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "client/Texts.h"
#include "review/HistoryStore.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>

namespace {

const QString kAllAccounts = QStringLiteral("全部账号");
const QString kAllTypes = QStringLiteral("全部方式");
const QString kAll = QStringLiteral("全部");
const QString kUnused = QStringLiteral("只看没用过的");

QAction *entry(QMenu *menu, const QString &title, const QString &id)
{
    // Qt reads "&" in an action's text as a shortcut marker, and nicknames come through here too.
    QAction *action = menu->addAction(mnemonicSafe(title));
    action->setObjectName(id);
    return action;
}

} // namespace

HistoryFilterBar::HistoryFilterBar(HistoryStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("hist.filters"));
    auto *row = bareRow(this, 10);
    m_accountMenu = new QMenu(this);
    m_typeMenu = new QMenu(this);
    m_unusedMenu = new QMenu(this);
    m_account = new MenuButton(MenuButton::Kind::framed, QStringLiteral("hist.filter.account"), 12, this, m_accountMenu);
    m_type = new MenuButton(MenuButton::Kind::framed, QStringLiteral("hist.filter.type"), 12, this, m_typeMenu);
    m_unused = new MenuButton(MenuButton::Kind::framed, QStringLiteral("hist.filter.unused"), 12, this, m_unusedMenu);
    row->addWidget(m_account);
    row->addWidget(m_type);
    row->addWidget(m_unused);
    m_spinner = new ActivityIndicator(12, this);
    m_spinner->setObjectName(QStringLiteral("hist.filters.loading"));
    row->addWidget(m_spinner);
    row->addStretch(1);

    connect(entry(m_unusedMenu, kAll, QStringLiteral("hist.filter.unused.all")), &QAction::triggered, this,
            [this]() { m_store->setUnusedOnly(false); });
    connect(entry(m_unusedMenu, kUnused, QStringLiteral("hist.filter.unused.unused")), &QAction::triggered, this,
            [this]() { m_store->setUnusedOnly(true); });

    // A new nickname can change the account button's text while the filter stays the same, so no
    // filtersChanged would bring the labels up to date.
    connect(store, &HistoryStore::accountsChanged, this, [this]() {
        rebuildAccountMenu();
        refreshLabels();
    });
    connect(store, &HistoryStore::rowsChanged, this, &HistoryFilterBar::rebuildTypeMenu);
    connect(store, &HistoryStore::filtersChanged, this, &HistoryFilterBar::refreshLabels);
    connect(store, &HistoryStore::loadingChanged, this,
            [this]() { m_spinner->setVisible(m_store->loading()); });
    // The store may have been filled before these connections existed, so its present state is
    // read once here.
    rebuildAccountMenu();
    rebuildTypeMenu();
    refreshLabels();
    m_spinner->setVisible(store->loading());
}

void HistoryFilterBar::refreshLabels()
{
    m_account->setValue(m_store->accountFilterLabel());
    m_type->setValue(m_store->typeFilter().value_or(kAllTypes));
    m_unused->setValue(m_store->unusedOnly() ? kUnused : kAll);
}

void HistoryFilterBar::rebuildAccountMenu()
{
    // Clearing deletes the actions the menu owns, and their connections go with them, so
    // rebuilding leaves no old handlers behind.
    m_accountMenu->clear();
    connect(entry(m_accountMenu, kAllAccounts, QStringLiteral("hist.filter.account.all")), &QAction::triggered, this,
            [this]() { m_store->setAccountFilter(std::nullopt); });
    for (const TPAccount &account : m_store->accounts()) {
        // The id is captured by value, since the account reference ends with the loop pass and the
        // click comes later.
        const quint64 id = account.id;
        QAction *action = entry(m_accountMenu, HistoryStore::accountName(account),
                                QStringLiteral("hist.filter.account.") + QString::number(id));
        connect(action, &QAction::triggered, this, [this, id]() { m_store->setAccountFilter(id); });
    }
}

void HistoryFilterBar::rebuildTypeMenu()
{
    m_typeMenu->clear();
    connect(entry(m_typeMenu, kAllTypes, QStringLiteral("hist.filter.type.all")), &QAction::triggered, this,
            [this]() { m_store->setTypeFilter(std::nullopt); });
    for (const QString &label : m_store->typeOptions()) {
        connect(entry(m_typeMenu, label, QStringLiteral("hist.filter.type.") + label), &QAction::triggered, this,
                [this, label]() { m_store->setTypeFilter(label); });
    }
}
