/*
 * Creates the renewal widgets as children of the host and returns plain pointers; banner and
 * progress stay null unless the host is the accounts list.
 */
#include "accounts/RenewalLayers.h"

#include "accounts/RenewConfirmLayer.h"
#include "accounts/RenewProgressLayer.h"
#include "accounts/RenewRunBanner.h"

RenewalLayers mountRenewalLayers(QWidget *host, AccountsStore &store, RenewConfirm::Host kind,
                                 std::function<void(bool)> onDone, LiveBalanceProbe *probe)
{
    RenewalLayers layers;
    if (kind == RenewConfirm::Host::accountsList) {
        layers.banner = new RenewRunBanner(store, host);
        // Above the panel, so a confirmation shows over a finished run's card.
        layers.progress = new RenewProgressLayer(store, host);
    }
    // onDone is moved from here, so it must not be used afterwards.
    layers.confirm = new RenewConfirmLayer(store, kind, probe, std::move(onDone), host);
    return layers;
}
