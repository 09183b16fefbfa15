#pragma once

#include "copywriting/CopyLaunchRules.h"
#include "ui/RoundedBox.h"

#include <QList>

#include <optional>

class AccountsStore;
class BalanceCenter;
class CopyBatchStore;
class CopyFormState;
class CopyLaunchState;
class LabelButton;
class NoticeBand;
class QLabel;
class QVBoxLayout;
struct CopywritingStores;

// The launch form's start panel: what the batch would be (accounts, texts,
// the personas the accounts write as), the accounts that cannot be chosen,
// the cost against the balance, and the start button with its footnote.
class CopyStartPanel final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyStartPanel)

public:
    CopyStartPanel(const CopywritingStores &stores, CopyFormState *form, QWidget *parent);

    void refresh();

Q_SIGNALS:
    void startRequested();

private:
    QWidget *buildPersonaSection();
    QWidget *buildCost();
    void refreshPersonaRows();

    AccountsStore *m_accounts;
    CopyLaunchState *m_launch;
    CopyBatchStore *m_batch;
    BalanceCenter *m_balance;
    CopyFormState *m_form;
    // What the persona rows show now; unchanged rows are not rebuilt.
    std::optional<QList<CopyLaunch::PersonaKindEntry>> m_shownKinds;
    // The look last given by a style sheet (setting one re-polishes).
    std::optional<bool> m_startLookDisabled;

    QLabel *m_summaryAccounts = nullptr;
    QLabel *m_summaryModeLabel = nullptr;
    QLabel *m_summaryTexts = nullptr;
    QWidget *m_personaSection = nullptr;
    QVBoxLayout *m_personaRows = nullptr;
    NoticeBand *m_blocked = nullptr;
    QLabel *m_costTotal = nullptr;
    QLabel *m_costNote = nullptr;
    LabelButton *m_startButton = nullptr;
    QLabel *m_footnote = nullptr;
};
