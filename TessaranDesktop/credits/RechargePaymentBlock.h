#pragma once

#include "ui/RoundedBox.h"

class QLabel;
class RechargeQRSquare;
class RechargeStore;
class StatusSymbol;

// The recharge panel's payment block: the payment code square beside the
// order's title and its state ("recharge.status"). Assistive technology
// reads the block and its pay line with the package the code is for, and is
// told when that changes.
class RechargePaymentBlock final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargePaymentBlock)

public:
    explicit RechargePaymentBlock(QWidget *parent = nullptr);

    void refresh(const RechargeStore &store);

private:
    RechargeQRSquare *m_qr = nullptr;
    QLabel *m_payTitle = nullptr;
    QWidget *m_status = nullptr;
    StatusSymbol *m_statusDot = nullptr;
    QLabel *m_statusText = nullptr;
};
