#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

class BalanceCenter;
class Clock;
class CopywritingService;
class PayService;

// What a refine dialog reads through, all of the sign-in period: the
// copywriting service its rounds stream from, the payment service and
// balance centre of its recharge panel, and the clock its stream and frames
// run on. A view that offers refining is handed these by its owner (one that
// offers none is handed none); offering refining without a copywriting
// service or a clock is a programming error of the owner.
struct RefineServices
{
    std::shared_ptr<CopywritingService> copywriting;
    std::shared_ptr<PayService> pay;
    BalanceCenter *balance = nullptr;
    Clock *clock = nullptr;

    // refine as given, after stopping the program, naming component, when
    // refining is offered without a copywriting service or a clock.
    static std::optional<RefineServices> checked(std::optional<RefineServices> refine, const char *component)
    {
        if (refine && !refine->copywriting)
            qFatal("%s: refining offered without a copywriting service", component);
        if (refine && !refine->clock)
            qFatal("%s: refining offered without a clock", component);
        return refine;
    }
};
