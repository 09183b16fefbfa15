#pragma once

#include "credits/RechargeStore.h"

#include <memory>
#include <optional>

class QDialog;
class QWidget;
class RechargeView;

// The recharge panel as a window-modal sheet ("recharge.sheet") over a new
// RechargeStore that lives with it; the opener connects what it takes: the
// store's paid(), the view's partialSubmitRequested (nobody connected: that
// button does nothing; a receiver closes the sheet first) and the sheet's
// finished(), which comes however it closed; the sheet then goes on a later
// turn. Its close button closes the sheet.
struct RechargeSheet
{
    QDialog *sheet = nullptr;
    RechargeStore *store = nullptr;
    RechargeView *view = nullptr;

    static RechargeSheet open(QWidget *parent, std::shared_ptr<PayService> pay, std::optional<RechargeGapContext> gap,
                              BalanceCenter &center, Clock *clock);
};
