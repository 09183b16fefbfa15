/*
 * Assembles what the root view runs on, for Program.cpp to pass in when it makes the signed-in
 * content. Services are given as factories that build nothing until called, whereas the shared
 * objects and the charge ledger are fetched at once. One reading of the launch mode goes into the
 * factories, the ledger and the export picker, so they agree on it.
 */
#include "shell/RootDependencies.h"

#include "client/APIClient.h"
#include "client/ChargeLedger.h"
#include "client/LaunchArgs.h"
#include "credits/BalanceCenter.h"
#include "notifications/SystemBanners.h"
#include "shell/AppUpdater.h"
#include "shell/MainThreadWatchdog.h"
#include "shell/SettingsPrefs.h"

#include <QCoreApplication>
#include <QStandardPaths>

RootDependencies RootDependencies::production()
{
    RootDependencies d;
    Clock *clock = &Clock::system();
    // The program's mode, read once here where the process starts and handed
    // to every factory and piece of the period.
    const bool scripted = isMockLoginRun();
    // The clock pointer and the mode are captured by value, so the factories stay valid after this
    // function returns.
    d.accountsService = [clock, scripted] { return makeAccountsService(*clock, scripted); };
    d.payService = [clock, scripted] { return makeRootPayService(*clock, scripted); };
    d.userProfileService = [clock, scripted] { return makeUserProfileService(*clock, scripted); };
    d.copywritingService = [clock, scripted] { return makeCopywritingService(*clock, scripted); };
    d.linkInfoService = [scripted] { return makeLinkInfoService(scripted); };
    d.videoService = [clock, scripted] { return makeVideoService(*clock, scripted); };
    d.squareService = [clock, scripted] { return makeSquareService(*clock, scripted); };
    d.notificationService = [clock, scripted] { return makeNotificationService(*clock, scripted); };
    d.inviteService = [scripted] { return makeInviteService(scripted); };
    d.client = &APIClient::shared();
    d.balance = &BalanceCenter::shared();
    d.prefs = &SettingsPrefs::shared();
    d.watchdog = &MainThreadWatchdog::shared();
    d.clock = clock;
    d.chargeLedger = chargeLedgerOfTheProgram(scripted);
    d.scriptedMode = scripted;
    d.pickExportURL = exportURLPicker(scripted);
    d.checkForUpdates = [] { checkForUpdatesNow(); };
    d.bannerPoster = [] { return std::make_shared<DesktopBannerPoster>(); };
    return d;
}

// The first call alone decides the path; later calls return the same ledger whatever mode they
// pass.
ChargeLedger *chargeLedgerOfTheProgram(bool scripted)
{
    static ChargeLedger *ledger = nullptr;
    if (!ledger) {
        // Qt derives this folder from the organization and application names, so both must be set
        // before the first call.
        const QString path =
            scripted ? QString()
                     : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/charged-requests.jsonl");
        // The application object lets it go at the program's end.
        ledger = new ChargeLedger(path, QCoreApplication::instance());
    }
    return ledger;
}
