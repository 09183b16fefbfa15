#pragma once

#include "accounts/RenewPanelControls.h"
#include "accounts/RenewalModel.h"
#include "ui/DimmedOverlay.h"

#include <QPointer>

#include <functional>

class AccountsStore;
class LiveBalanceProbe;
class QLabel;
class ActivityIndicator;

// The priced confirmation card of a renewal, over the screen that asked for
// it. Shows the store's pending confirmation when its scope belongs to this
// layer's host, checks the live balance while shown, and confirms, cancels
// or sends the user to recharge. The focus starts on "再想想": Return alone
// never charges.
class RenewConfirmLayer final : public DimmedOverlay
{
    Q_OBJECT

public:
    using Host = RenewConfirm::Host;

    // probe: the live balance check (when null, the layer makes one over
    // the store's renewal engine's balance centre on its first showing).
    // onDone: told whether every account of a confirmed run renewed.
    RenewConfirmLayer(AccountsStore &store, Host host, LiveBalanceProbe *probe = nullptr,
                      std::function<void(bool)> onDone = {}, QWidget *parent = nullptr);
    ~RenewConfirmLayer() override;

    // The host that shows confirmations of the scope.
    static Host hostFor(RenewConfirm::Scope scope);
    // The colour of the balance line.
    static QColor balanceColor(const RenewConfirm &confirm);

    Host host() const { return m_host; }
    LiveBalanceProbe *probe() const { return m_probe; }

protected:
    void backdropClicked() override;

private:
    void refresh();
    void makeProbe();
    void render(const RenewConfirm &confirm);
    void copyPhase();
    void balanceClicked();
    void confirmClicked();

    QPointer<AccountsStore> m_store;
    Host m_host;
    QPointer<LiveBalanceProbe> m_probe;
    std::function<void(bool)> m_onDone;
    bool m_showing = false;
    QList<quint64> m_shownIds;

    QLabel *m_title = nullptr;
    QLabel *m_accounts = nullptr;
    QLabel *m_cost = nullptr;
    QWidget *m_balanceLine = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_hint = nullptr;
    LabelButton *m_cancel = nullptr;
    LabelButton *m_recharge = nullptr;
    LabelButton *m_ok = nullptr;
};
