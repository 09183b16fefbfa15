#pragma once

#include <memory>

class AccountsService;
class Clock;
class CopywritingService;
class InviteService;
class LinkInfoService;
class LoginService;
class NotificationServing;
class PayService;
class SquareService;
class UserProfileService;
class VideoService;

// The program's service factories, beside the root that alone calls them
// (RootDependencies::production() and the program's setup). Each call makes
// a new service sharing nothing with others: the scripted (Mock*) one when
// scriptedMode (the mode the caller was handed) is true, on the clock given
// (the period's), else the HTTP one on the process's API client.

// The scripted roster is empty with "-uiTestEmptyAccounts".
std::shared_ptr<AccountsService> makeAccountsService(Clock &clock, bool scriptedMode);
std::shared_ptr<CopywritingService> makeCopywritingService(Clock &clock, bool scriptedMode);
// The scripted service has three sample rows and its counter at 0.
std::shared_ptr<InviteService> makeInviteService(bool scriptedMode);
std::shared_ptr<LinkInfoService> makeLinkInfoService(bool scriptedMode);
std::shared_ptr<LoginService> makeLoginService(bool scriptedMode);
std::shared_ptr<NotificationServing> makeNotificationService(Clock &clock, bool scriptedMode);
std::shared_ptr<PayService> makeRootPayService(Clock &clock, bool scriptedMode);
std::shared_ptr<SquareService> makeSquareService(Clock &clock, bool scriptedMode);
// The scripted service has a sample enterprise name, the empty name with
// "-uiTestNoEnterprise".
std::shared_ptr<UserProfileService> makeUserProfileService(Clock &clock, bool scriptedMode);
// The object also implements AvatarOutfitsServing, AvatarSetsServing and
// AssetsUploading; reach them with std::dynamic_pointer_cast (and keep a
// fallback for when it does not).
std::shared_ptr<VideoService> makeVideoService(Clock &clock, bool scriptedMode);
