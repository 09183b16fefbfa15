/*
 * Picks, for each back-end, a scripted implementation or an HTTP one and returns it as a shared
 * pointer to the interface, so callers don't depend on the concrete class. Where the scripted
 * class takes at most a clock, the choice goes through one template; the accounts, copywriting,
 * profile and video factories branch by hand because their arguments or way of construction
 * differ. Every HTTP object is built on APIClient::shared(). The clock goes in by address, so its
 * ownership stays with the caller.
 */
#include "shell/ServiceFactories.h"

#include "accounts/HTTPAccountsService.h"
#include "client/APIClient.h"
#include "client/LaunchArgs.h"
#include "copywriting/HTTPCopywritingService.h"
#include "copywriting/LinkInfoService.h"
#include "credits/PayService.h"
#include "invites/InviteService.h"
#include "notifications/NotificationService.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockInviteService.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockLoginService.h"
#include "scripted/MockNotificationService.h"
#include "scripted/MockPayService.h"
#include "scripted/MockSquareService.h"
#include "scripted/MockUserProfileService.h"
#include "scripted/MockVideoService.h"
#include "shell/LoginService.h"
#include "shell/UserProfileService.h"
#include "square/SquareService.h"
#include "videoservice/HTTPVideoService.h"

namespace {
// A new Scripted service (made of the scripted arguments) in the scripted
// mode, else a new HTTP one on the process's API client.
template <typename Service, typename Scripted, typename HTTP, typename... ScriptedArgs>
std::shared_ptr<Service> scriptedOrHTTP(bool scriptedMode, ScriptedArgs... scripted)
{
    // The pack is either empty or one Clock pointer, giving make_shared<Scripted>() or
    // make_shared<Scripted>(&clock). The result converts to shared_ptr<Service> on return, so both
    // classes must derive from Service.
    if (scriptedMode)
        return std::make_shared<Scripted>(scripted...);
    // The scripted arguments are dropped here: an HTTP service made through this template never
    // receives the clock.
    return std::make_shared<HTTP>(APIClient::shared());
}
} // namespace

std::shared_ptr<AccountsService> makeAccountsService(Clock &clock, bool scriptedMode)
{
    if (scriptedMode) {
        MockAccountsService::Options options =
            MockAccountsService::Options::fromProcess(hasLaunchFlag(QStringLiteral("-uiTestEmptyAccounts")));
        // The clock has to be set before the next line, which moves the options away.
        options.clock = &clock;
        return MockAccountsService::create(std::move(options));
    }
    return std::make_shared<HTTPAccountsService>(APIClient::shared());
}

std::shared_ptr<CopywritingService> makeCopywritingService(Clock &clock, bool scriptedMode)
{
    // Here both branches need the clock, which the template would pass to the scripted one only.
    if (scriptedMode)
        return MockCopywritingService::create(&clock);
    return std::make_shared<HTTPCopywritingService>(APIClient::shared(), &clock);
}

std::shared_ptr<InviteService> makeInviteService(bool scriptedMode)
{
    return scriptedOrHTTP<InviteService, MockInviteService, HTTPInviteService>(scriptedMode);
}

std::shared_ptr<LinkInfoService> makeLinkInfoService(bool scriptedMode)
{
    return scriptedOrHTTP<LinkInfoService, MockLinkInfoService, HTTPLinkInfoService>(scriptedMode);
}

std::shared_ptr<LoginService> makeLoginService(bool scriptedMode)
{
    return scriptedOrHTTP<LoginService, MockLoginService, HTTPLoginService>(scriptedMode);
}

std::shared_ptr<NotificationServing> makeNotificationService(Clock &clock, bool scriptedMode)
{
    // The three classes are named and the pack is deduced as Clock*. It is taken by value, so
    // passing clock itself instead of its address would try to copy the clock.
    return scriptedOrHTTP<NotificationServing, MockNotificationService, HTTPNotificationService>(scriptedMode, &clock);
}

std::shared_ptr<PayService> makeRootPayService(Clock &clock, bool scriptedMode)
{
    return scriptedOrHTTP<PayService, MockPayService, HTTPPayService>(scriptedMode, &clock);
}

std::shared_ptr<SquareService> makeSquareService(Clock &clock, bool scriptedMode)
{
    return scriptedOrHTTP<SquareService, MockSquareService, HTTPSquareService>(scriptedMode, &clock);
}

std::shared_ptr<UserProfileService> makeUserProfileService(Clock &clock, bool scriptedMode)
{
    if (scriptedMode) {
        // The flag is looked up only in scripted mode and on each call, so it has no effect on the
        // HTTP service.
        const bool noEnterprise = hasLaunchFlag(QStringLiteral("-uiTestNoEnterprise"));
        return std::make_shared<MockUserProfileService>(noEnterprise ? QString() : MockUserProfileService::sampleName(),
                                                        &clock);
    }
    return std::make_shared<HTTPUserProfileService>(APIClient::shared());
}

std::shared_ptr<VideoService> makeVideoService(Clock &clock, bool scriptedMode)
{
    if (scriptedMode) {
        MockVideoService::Options options = MockVideoService::Options::fromProcess();
        // Assigned after fromProcess(), so the caller's clock replaces whatever clock the options
        // held.
        options.clock = &clock;
        return MockVideoService::create(std::move(options));
    }
    return std::make_shared<HTTPVideoService>(APIClient::shared());
}
