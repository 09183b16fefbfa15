#pragma once

#include <QWidget>

class NoticeBand;
class QLabel;
class RechargeStore;

// The recharge panel's shortage banner, shown when credits ran short: a
// warning notice ("recharge.shortage") headed by the balance, with what it
// falls short of as its text and the missing amount ("recharge.gap") at its
// end.
class RechargeGapBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargeGapBanner)

public:
    explicit RechargeGapBanner(QWidget *parent = nullptr);

    // The heading is "recharge.balance" while the banner stands for the
    // balance row.
    void setCaptionIsBalance(bool isBalance);
    void refresh(const RechargeStore &store);

private:
    NoticeBand *m_notice = nullptr;
    QWidget *m_gapBox = nullptr;
    QLabel *m_amount = nullptr;
};
