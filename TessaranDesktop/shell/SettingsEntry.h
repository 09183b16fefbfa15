#pragma once

#include "shell/SettingsView.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>

class OutputStore;
class SettingsPrefs;

// The gear at the foot of the sidebar ("sidebar.settings"). It opens the
// settings sheet and runs the sheet's bill and sign-out choices only after
// the sheet has been dismissed, on a later turn of the event loop: the choice
// is parked until the sheet's dismissal has completed.
class SettingsEntry final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsEntry)

public:
    // checkForUpdates: the program's "检查更新" action.
    SettingsEntry(SettingsPrefs &prefs, std::function<void()> checkForUpdates, QWidget *parent = nullptr);
    ~SettingsEntry() override;

    // Inputs handed to the sheet (also to a sheet already shown).
    void setBalanceTokens(std::optional<qint64> balanceTokens);
    void setEnterpriseName(std::optional<QString> enterpriseName);
    // The outputs store of the sheet's storage card (none: no card). Taken
    // by sheets opened later.
    void setOutput(OutputStore *output);
    // Replaces the sheet's folder chooser (tests).
    std::function<std::optional<QString>()> pickFolder;
    std::function<void()> onBill;
    std::function<void()> onLogout;

    // The shown sheet, or nullptr.
    SettingsView *sheet() const { return m_sheet; }
    bool hasPendingAction() const { return bool(m_pendingAction); }

    QSize sizeHint() const override { return QSize(18, 18); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openSheet();
    // Parks action and dismisses the sheet.
    void leaveFor(std::function<void()> action);
    void runPendingAction();

    SettingsPrefs &m_prefs;
    std::function<void()> m_checkForUpdates;
    std::optional<qint64> m_balanceTokens;
    std::optional<QString> m_enterpriseName;
    QPointer<OutputStore> m_output;
    QPointer<SettingsView> m_sheet;
    std::function<void()> m_pendingAction;
};
