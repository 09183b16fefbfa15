#pragma once

#include "ui/RoundedBox.h"

class QLabel;
class RechargeStore;

// The recharge panel's shortage banner, shown when credits ran short: the
// balance and what it falls short of on the left, the missing amount
// ("recharge.gap") on the right.
class RechargeGapBanner final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargeGapBanner)

public:
    explicit RechargeGapBanner(QWidget *parent = nullptr);

    // The caption is "recharge.balance" while the banner stands for the
    // balance row.
    void setCaptionIsBalance(bool isBalance);
    void refresh(const RechargeStore &store);

private:
    QLabel *m_caption = nullptr;
    QLabel *m_headline = nullptr;
    QWidget *m_gapBox = nullptr;
    QLabel *m_amount = nullptr;
};
