#pragma once

#include "assets/AssetsStore.h"
#include "client/APIClient.h"
#include "client/ChargeLedger.h"
#include "client/Clock.h"
#include "client/LaunchArgs.h"
#include "credits/BalanceCenter.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockInviteService.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockNotificationService.h"
#include "scripted/MockPayService.h"
#include "scripted/MockSquareService.h"
#include "scripted/MockUserProfileService.h"
#include "scripted/MockVideoService.h"
#include "shell/MainThreadWatchdog.h"
#include "shell/RootView.h"
#include "shell/SettingsPrefs.h"
#include "support/FakeClock.h"
#include "support/SettingsSandbox.h"

#include <QSettings>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

// What a root view takes besides its services, over the test's clock: the
// balance centre, preferences on sandboxed settings and the main-thread
// watchdog (no log location). Built in that order and torn down in reverse.
struct RootTestEnvironment
{
    explicit RootTestEnvironment(Clock *clock, double stallSeconds = MainThreadWatchdog::defaultThresholdSeconds,
                                 qint64 watchdogIntervalMs = MainThreadWatchdog::defaultIntervalMs)
        : clock(clock)
        , balance(clock)
        , settings(sandbox.settings())
        , prefs(*settings, true)
        , watchdog(QString(), clock, stallSeconds, watchdogIntervalMs)
    {
    }

    RootTestEnvironment(const RootTestEnvironment &) = delete;
    RootTestEnvironment &operator=(const RootTestEnvironment &) = delete;

    // The dependencies with everything but the accounts, payment and profile
    // services filled in (notifications, video, copywriting, link lookup,
    // square and invites scripted, the assets store over the period's video
    // and copywriting services; nothing reaches a
    // server unless a test says so): no
    // export location is picked and the update check does nothing.
    RootDependencies dependencies()
    {
        RootDependencies d;
        // The process's client, as the program's: every service below is the
        // test's own, so nothing goes out through it.
        d.client = &APIClient::shared();
        // The mode the test program runs in (a test that drives the client as
        // under "-uiTestMockLogin" says so in its launch flags).
        d.scriptedMode = isMockLoginRun();
        d.balance = &balance;
        d.prefs = &prefs;
        d.watchdog = &watchdog;
        d.clock = clock;
        d.chargeLedger = &ledger;
        d.pickExportURL = [](const QString &) { return std::optional<QUrl>(); };
        d.checkForUpdates = [] {};
        // The notifications answer from the scripted back-end on the test's clock.
        Clock *notifyClock = clock;
        d.notificationService = [notifyClock] { return std::make_shared<MockNotificationService>(notifyClock, 0); };
        // The video and copywriting back-ends are scripted too (the home
        // dashboard reads both at start-up); a test that talks to its own
        // server replaces them.
        d.videoService = [] { return MockVideoService::create(MockVideoService::Options::on(&Clock::system())); };
        d.copywritingService = [] { return MockCopywritingService::create(&Clock::system()); };
        d.inviteService = [] { return std::make_shared<MockInviteService>(); };
        d.linkInfoService = [] { return std::make_shared<MockLinkInfoService>(); };
        d.squareService = [] { return std::make_shared<MockSquareService>(&Clock::system()); };
        d.assetsStore = [assetsClock = clock](std::shared_ptr<VideoService> video,
                                              std::shared_ptr<CopywritingService> copywriting) {
            return std::make_shared<AssetsStore>(std::move(video), nullptr, std::move(copywriting), assetsClock);
        };
        // The outputs store keeps its settings beside the others and
        // reveals nothing.
        d.outputSettings = settings.get();
        d.revealInFinder = [](const QString &, std::function<void()>) {};
        return d;
    }

    // The dependencies above with the accounts, payment and profile services
    // scripted too: the whole signed-in window on the scripted back-end.
    RootDependencies scriptedDependencies()
    {
        RootDependencies d = dependencies();
        d.accountsService = [] { return MockAccountsService::create(MockAccountsService::Options::on(&Clock::system())); };
        d.payService = [] { return std::make_shared<MockPayService>(&Clock::system(), 0); };
        d.userProfileService = [] {
            return std::make_shared<MockUserProfileService>(MockUserProfileService::sampleName(), &Clock::system(), 0);
        };
        return d;
    }

    Clock *clock;
    BalanceCenter balance;
    SettingsSandbox sandbox;
    std::unique_ptr<QSettings> settings;
    SettingsPrefs prefs;
    MainThreadWatchdog watchdog;
    // The user's ledger of charged requests, in memory: it outlives the
    // root views a test makes, as the program's outlives its periods.
    ChargeLedger ledger{QString()};
};

// The clocks of a test case's ended periods. A scripted call whose caller
// went with its period may still take its queued turn afterwards and read
// the time, so a clock outlives the test that made it: it is kept here until
// the test case ends.
class RetiredClocks
{
public:
    void retire(std::unique_ptr<FakeClock> clock)
    {
        if (clock)
            m_clocks.push_back(std::move(clock));
    }

private:
    std::vector<std::unique_ptr<FakeClock>> m_clocks;
};
