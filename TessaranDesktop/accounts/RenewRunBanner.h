#pragma once

#include <QAbstractButton>
#include <QPointer>
#include "ui/KitButton.h"

class AccountsStore;

// The slim tile that stands for a folded, still running batch renewal in the
// accounts list: "续费进行中 d/n"; a click opens the progress panel again.
// Hidden while there is no folded running run. The host places it (under
// the accounts list's header).
class RenewRunBanner final : public KitButton
{
    Q_OBJECT

public:
    explicit RenewRunBanner(AccountsStore &store, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void reopen();

    QPointer<AccountsStore> m_store;
};
