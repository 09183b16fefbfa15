#pragma once

#include "accounts/RenewalModel.h"

#include <functional>

class AccountsStore;
class LiveBalanceProbe;
class QWidget;
class RenewConfirmLayer;
class RenewProgressLayer;
class RenewRunBanner;

// The renewal layers of one host screen.
struct RenewalLayers
{
    RenewConfirmLayer *confirm = nullptr;   // every host
    RenewProgressLayer *progress = nullptr; // the accounts list only
    // The accounts list only: the folded-run tile, created hidden as a child
    // of the host and not placed; the host puts it under its header.
    RenewRunBanner *banner = nullptr;
};

// Mounts the renewal layers on host for its kind: the confirm card for the
// confirmations of that host's scopes and, on the accounts list, the
// progress panel and the run banner. Each layer is a raised child covering
// the host, following its resizes and hidden while empty. probe: the
// confirm card's live balance check (when null, one over the balance centre
// of the store's renewal engine); onDone: told the outcome of a confirmed
// renewal.
RenewalLayers mountRenewalLayers(QWidget *host, AccountsStore &store, RenewConfirm::Host kind,
                                 std::function<void(bool)> onDone = {}, LiveBalanceProbe *probe = nullptr);
