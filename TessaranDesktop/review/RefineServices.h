#pragma once

#include <memory>

class BalanceCenter;
class CopywritingService;
class PayService;

// What a refine dialog reads through, all of the sign-in period: the
// copywriting service its rounds stream from, and the payment service and
// balance centre of its recharge panel. Without a copywriting service no
// refine dialog opens.
struct RefineServices
{
    std::shared_ptr<CopywritingService> copywriting;
    std::shared_ptr<PayService> pay;
    BalanceCenter *balance = nullptr;
};
