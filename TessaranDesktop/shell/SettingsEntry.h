#pragma once

#include "shell/SettingsView.h"
#include "ui/KitButton.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>

class OutputStore;
class SettingsPrefs;

// The gear at the foot of the sidebar ("sidebar.settings"). It opens the
// settings sheet and sends the sheet's bill and sign-out choices only after
// the sheet has been dismissed, on a later turn of the event loop: the choice
// is parked until the sheet's dismissal has completed.
class SettingsEntry final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsEntry)

public:
    // sheetContext: what each sheet it opens is given.
    SettingsEntry(SettingsPrefs &prefs, SettingsView::Context sheetContext, QWidget *parent = nullptr);
    ~SettingsEntry() override;

    // Inputs handed to the sheet (also to a sheet already shown).
    void setBalanceTokens(std::optional<qint64> balanceTokens);
    void setEnterpriseName(std::optional<QString> enterpriseName);
    // The outputs store of the sheet's storage card (none: no card). Taken
    // by sheets opened later.
    void setOutput(OutputStore *output);

    // The shown sheet, or nullptr.
    SettingsView *sheet() const { return m_sheet; }
    bool hasPendingAction() const { return m_pendingAction != nullptr; }

    QSize sizeHint() const override { return QSize(18, 18); }

Q_SIGNALS:
    // The sheet's bill and sign-out choices, once the sheet has closed.
    void billRequested();
    void logoutRequested();
    // The sheet's "检查更新".
    void updateCheckRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openSheet();
    // Parks the signal and dismisses the sheet.
    void leaveFor(void (SettingsEntry::*choice)());
    void runPendingAction();

    SettingsPrefs &m_prefs;
    SettingsView::Context m_sheetContext;
    std::optional<qint64> m_balanceTokens;
    std::optional<QString> m_enterpriseName;
    QPointer<OutputStore> m_output;
    QPointer<SettingsView> m_sheet;
    void (SettingsEntry::*m_pendingAction)() = nullptr;
};
