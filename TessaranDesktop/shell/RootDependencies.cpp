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
    d.accountsService = [] { return makeAccountsService(); };
    d.payService = [] { return makeRootPayService(); };
    d.userProfileService = [] { return makeUserProfileService(); };
    d.copywritingService = [] { return makeCopywritingService(); };
    d.linkInfoService = [] { return makeLinkInfoService(); };
    d.videoService = [] { return makeVideoService(); };
    d.squareService = [] { return makeSquareService(); };
    d.notificationService = [] { return makeNotificationService(); };
    d.inviteService = [] { return makeInviteService(); };
    d.client = &APIClient::shared();
    d.balance = &BalanceCenter::shared();
    d.prefs = &SettingsPrefs::shared();
    d.watchdog = &MainThreadWatchdog::shared();
    d.clock = &Clock::system();
    d.scriptedMode = isMockLoginRun();
    d.pickExportURL = defaultPickExportURL;
    d.checkForUpdates = [] { checkForUpdatesNow(); };
    d.bannerPoster = [] { return std::make_shared<DesktopBannerPoster>(); };
    return d;
}
