#include "shell/RootDependencies.h"

#include "client/APIClient.h"
#include "client/LaunchArgs.h"
#include "credits/BalanceCenter.h"
#include "notifications/SystemBanners.h"
#include "shell/AppUpdater.h"
#include "shell/MainThreadWatchdog.h"
#include "shell/SettingsPrefs.h"

RootDependencies RootDependencies::production()
{
    RootDependencies d;
    Clock *clock = &Clock::system();
    d.accountsService = [clock] { return makeAccountsService(*clock); };
    d.payService = [clock] { return makeRootPayService(*clock); };
    d.userProfileService = [clock] { return makeUserProfileService(*clock); };
    d.copywritingService = [clock] { return makeCopywritingService(*clock); };
    d.linkInfoService = [] { return makeLinkInfoService(); };
    d.videoService = [clock] { return makeVideoService(*clock); };
    d.squareService = [clock] { return makeSquareService(*clock); };
    d.notificationService = [clock] { return makeNotificationService(*clock); };
    d.inviteService = [] { return makeInviteService(); };
    d.client = &APIClient::shared();
    d.balance = &BalanceCenter::shared();
    d.prefs = &SettingsPrefs::shared();
    d.watchdog = &MainThreadWatchdog::shared();
    d.clock = clock;
    d.scriptedMode = isMockLoginRun();
    d.pickExportURL = defaultPickExportURL;
    d.checkForUpdates = [] { checkForUpdatesNow(); };
    d.bannerPoster = [] { return std::make_shared<DesktopBannerPoster>(); };
    return d;
}
