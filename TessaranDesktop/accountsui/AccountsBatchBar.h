#pragma once

#include "ui/RoundedBox.h"

#include <QPointer>

class AccountsStore;
class LabelButton;
class QLabel;

// The dark bar over the bottom of the accounts list while accounts are
// selected: the count, the batch sheets, batch renewal, copy for the
// selected accounts and clearing the selection. It changes no account;
// its buttons are wired by the list.
class AccountsBatchBar final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountsBatchBar)

public:
    explicit AccountsBatchBar(AccountsStore *store, QWidget *parent = nullptr);

    LabelButton *borrowButton() const { return m_borrow; }
    LabelButton *benchmarkButton() const { return m_benchmark; }
    LabelButton *prefsButton() const { return m_prefs; }
    LabelButton *renewButton() const { return m_renew; }
    LabelButton *writeButton() const { return m_write; }
    LabelButton *clearButton() const { return m_clear; }

    // Count and renew state from the store.
    void refresh();

private:
    QPointer<AccountsStore> m_store;
    QLabel *m_count = nullptr;
    LabelButton *m_borrow = nullptr;
    LabelButton *m_benchmark = nullptr;
    LabelButton *m_prefs = nullptr;
    LabelButton *m_renew = nullptr;
    LabelButton *m_write = nullptr;
    LabelButton *m_clear = nullptr;
};
