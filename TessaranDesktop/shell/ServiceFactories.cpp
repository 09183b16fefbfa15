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
// A new Scripted service under "-uiTestMockLogin", else a new HTTP one on
// the process's API client.
template <typename Service, typename Scripted, typename HTTP>
std::shared_ptr<Service> scriptedOrHTTP()
{
    if (isMockLoginRun())
        return std::make_shared<Scripted>();
    return std::make_shared<HTTP>(APIClient::shared());
}
} // namespace

std::shared_ptr<AccountsService> makeAccountsService()
{
    if (isMockLoginRun())
        return MockAccountsService::create(
            MockAccountsService::Options::fromProcess(hasLaunchFlag(QStringLiteral("-uiTestEmptyAccounts"))));
    return std::make_shared<HTTPAccountsService>(APIClient::shared());
}

std::shared_ptr<CopywritingService> makeCopywritingService()
{
    if (isMockLoginRun())
        return MockCopywritingService::create();
    return std::make_shared<HTTPCopywritingService>(APIClient::shared());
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

std::shared_ptr<NotificationServing> makeNotificationService()
{
    return scriptedOrHTTP<NotificationServing, MockNotificationService, HTTPNotificationService>();
}

std::shared_ptr<PayService> makeRootPayService()
{
    return scriptedOrHTTP<PayService, MockPayService, HTTPPayService>();
}

std::shared_ptr<SquareService> makeSquareService()
{
    return scriptedOrHTTP<SquareService, MockSquareService, HTTPSquareService>();
}

std::shared_ptr<UserProfileService> makeUserProfileService()
{
    if (isMockLoginRun()) {
        const bool noEnterprise = hasLaunchFlag(QStringLiteral("-uiTestNoEnterprise"));
        return std::make_shared<MockUserProfileService>(noEnterprise ? QString() : MockUserProfileService::sampleName());
    }
    return std::make_shared<HTTPUserProfileService>(APIClient::shared());
}

std::shared_ptr<VideoService> makeVideoService()
{
    if (isMockLoginRun())
        return MockVideoService::create(MockVideoService::Options::fromProcess());
    return std::make_shared<HTTPVideoService>(APIClient::shared());
}
