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
// A new Scripted service (made of the scripted arguments) under
// "-uiTestMockLogin", else a new HTTP one on the process's API client.
template <typename Service, typename Scripted, typename HTTP, typename... ScriptedArgs>
std::shared_ptr<Service> scriptedOrHTTP(ScriptedArgs... scripted)
{
    if (isMockLoginRun())
        return std::make_shared<Scripted>(scripted...);
    return std::make_shared<HTTP>(APIClient::shared());
}
} // namespace

std::shared_ptr<AccountsService> makeAccountsService(Clock &clock)
{
    if (isMockLoginRun()) {
        MockAccountsService::Options options =
            MockAccountsService::Options::fromProcess(hasLaunchFlag(QStringLiteral("-uiTestEmptyAccounts")));
        options.clock = &clock;
        return MockAccountsService::create(std::move(options));
    }
    return std::make_shared<HTTPAccountsService>(APIClient::shared());
}

std::shared_ptr<CopywritingService> makeCopywritingService(Clock &clock)
{
    if (isMockLoginRun())
        return MockCopywritingService::create(&clock);
    return std::make_shared<HTTPCopywritingService>(APIClient::shared(), &clock);
}

std::shared_ptr<InviteService> makeInviteService()
{
    return scriptedOrHTTP<InviteService, MockInviteService, HTTPInviteService>();
}

std::shared_ptr<LinkInfoService> makeLinkInfoService()
{
    return scriptedOrHTTP<LinkInfoService, MockLinkInfoService, HTTPLinkInfoService>();
}

std::shared_ptr<LoginService> makeLoginService()
{
    return scriptedOrHTTP<LoginService, MockLoginService, HTTPLoginService>();
}

std::shared_ptr<NotificationServing> makeNotificationService(Clock &clock)
{
    return scriptedOrHTTP<NotificationServing, MockNotificationService, HTTPNotificationService>(&clock);
}

std::shared_ptr<PayService> makeRootPayService(Clock &clock)
{
    return scriptedOrHTTP<PayService, MockPayService, HTTPPayService>(&clock);
}

std::shared_ptr<SquareService> makeSquareService(Clock &clock)
{
    return scriptedOrHTTP<SquareService, MockSquareService, HTTPSquareService>(&clock);
}

std::shared_ptr<UserProfileService> makeUserProfileService(Clock &clock)
{
    if (isMockLoginRun()) {
        const bool noEnterprise = hasLaunchFlag(QStringLiteral("-uiTestNoEnterprise"));
        return std::make_shared<MockUserProfileService>(noEnterprise ? QString() : MockUserProfileService::sampleName(),
                                                        &clock);
    }
    return std::make_shared<HTTPUserProfileService>(APIClient::shared());
}

std::shared_ptr<VideoService> makeVideoService(Clock &clock)
{
    if (isMockLoginRun()) {
        MockVideoService::Options options = MockVideoService::Options::fromProcess();
        options.clock = &clock;
        return MockVideoService::create(std::move(options));
    }
    return std::make_shared<HTTPVideoService>(APIClient::shared());
}
