#pragma once

#include "accounts/BenchAccount.h"
#include "accounts/TPAccount.h"
#include "client/Lifetime.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class AccountsStore;
class LabelButton;
class QLabel;
class QVBoxLayout;
class QWidget;

// Lets the accounts selected in the accounts list borrow one analysed
// benchmark's persona: gathers the targets' benchmarks, lets the user pick
// one source and hands the run to the accounts store, then closes whatever
// the outcome. Closing stops the source loading; a started run finishes in
// the store. Deletes itself when closed.
class BatchBorrowSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchBorrowSheet)

public:
    // scriptedMode: the period's mode (no avatar picture loads in the
    // scripted one). onDone runs when a started run has returned (the store
    // still exists).
    BatchBorrowSheet(AccountsStore *store, bool scriptedMode, std::function<void()> onDone = {},
                     QWidget *parent = nullptr);
    ~BatchBorrowSheet() override;

    // The selected accounts of the store's list, in list order.
    QList<TPAccount> targets() const;
    const QList<BenchAccount> &sources() const { return m_sources; }
    std::optional<quint64> sourceId() const { return m_sourceId; }
    bool running() const { return m_running; }

    void chooseSource(quint64 id);
    void startBorrow();

private:
    QCoro::Task<void> loadSources();
    QCoro::Task<void> runBorrow(QList<quint64> ids, quint64 sourceId);
    void rebuild();

    Lifetime m_lifetime;

    QPointer<AccountsStore> m_store;
    std::function<void()> m_onDone;
    bool m_scriptedMode;
    QList<BenchAccount> m_sources;
    std::optional<quint64> m_sourceId;
    bool m_running = false;

    QVBoxLayout *m_sourceRows = nullptr;
    QWidget *m_sourceBox = nullptr;
    QLabel *m_emptySources = nullptr;
    QLabel *m_targetHeading = nullptr;
    QVBoxLayout *m_targetRows = nullptr;
    QLabel *m_hint = nullptr;
    LabelButton *m_go = nullptr;
};

// Opens the batch borrowing sheet window-modal over parent and returns it.
QDialog *presentBatchBorrowSheet(QWidget *parent, AccountsStore *store, bool scriptedMode,
                                 std::function<void()> onDone = {});
