#pragma once

#include "client/Lifetime.h"
#include "ui/RoundedBox.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class AccountChipsView;
class AccountPrefsStore;
class AccountsStore;
class BalanceCenter;
class Clock;
class CopyFormState;
class CopyLaunchState;
class LabelButton;
class QHBoxLayout;
class QLabel;
class QMenu;
class MenuButton;
struct CopywritingStores;

// Step ① of the launch form: which accounts to write for. The painted
// account chips (an account with a block reason cannot be chosen), select
// all or none, select by tag, and "only the ready ones", which reads the
// accounts' preferences first; the selection it finds is written to the
// store even when the view has gone by then.
class CopyAccountStep final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyAccountStep)

public:
    CopyAccountStep(const CopywritingStores &stores, CopyFormState *form, Clock *clock, QWidget *parent);
    ~CopyAccountStep() override;

    bool pickingReady() const { return m_pickingReady; }
    const std::optional<QString> &readyNote() const { return m_readyNote; }

    void toggleSelectAll();
    void selectByTag(const QString &tag);
    void selectReadyAccounts();

private:
    // The title and the three ways to choose.
    QHBoxLayout *buildHeader();
    void refresh();
    void refreshChips();
    void refreshTagMenu();
    QCoro::Task<void> runSelectReady();

    Lifetime m_lifetime;
    AccountsStore *m_accounts;
    AccountPrefsStore *m_prefs;
    CopyLaunchState *m_launch;
    BalanceCenter *m_balance;
    CopyFormState *m_form;
    Clock *m_clock;

    bool m_pickingReady = false;
    std::optional<QString> m_readyNote;
    // The look last given by a style sheet (setting one re-polishes).
    std::optional<bool> m_readyLookBusy;

    QLabel *m_title = nullptr;
    LabelButton *m_selectAll = nullptr;
    MenuButton *m_tagButton = nullptr;
    QMenu *m_tagMenu = nullptr;
    LabelButton *m_selectReady = nullptr;
    QLabel *m_readyNoteLabel = nullptr;
    AccountChipsView *m_chips = nullptr;
};
