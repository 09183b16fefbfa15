#pragma once

#include "credits/RechargeStore.h"

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

// The recharge panel as a window-modal sheet ("recharge.sheet") over a new
// RechargeStore that lives with it. Its close button closes the sheet; with
// onPartialSubmit, the partial-submit button closes the sheet first and then
// calls it (without, that button does nothing). onFinished runs with the
// sheet when it closes, however it closed; the sheet then goes on a later turn.
struct RechargeSheet
{
    QDialog *sheet = nullptr;
    RechargeStore *store = nullptr;

    static RechargeSheet open(QWidget *parent, std::shared_ptr<PayService> pay, std::optional<RechargeGapContext> gap,
                              BalanceCenter &center, Clock *clock, std::function<void()> onPaid,
                              std::function<void(int)> onPartialSubmit, std::function<void(QDialog *)> onFinished);
};
