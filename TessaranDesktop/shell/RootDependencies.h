#pragma once

#include "client/Clock.h"
#include "credits/BillView.h"
#include "shell/ServiceFactories.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class APIClient;
class AccountsService;
class AssetsStore;
class BalanceCenter;
class BannerPoster;
class ChargeLedger;
class CopywritingService;
class DownloadManager;
class HistoryStore;
class InviteService;
class LinkInfoService;
class MainThreadWatchdog;
class NotificationServing;
class PayService;
class QSettings;
class SettingsPrefs;
class SquareService;
class TextClipboard;
class UserProfileService;
class VideoService;

// What the root view builds its signed-in period from. production() gives
// the program's own: the service factories (scripted under
// "-uiTestMockLogin"), the shared API client, balance centre, settings,
// watchdog, the system clock and the mode. Tests replace the factories with
// services over their own client. The service factories, the client, the
// balance centre, the preferences, the clock and the mode are required: the
// root view stops the program, naming what is missing, when one is not given.
// The root view calls each service factory once per period at most (when
// the period first needs that service) and hands the one service to every
// store, view and sheet of the period: in the scripted mode each service
// object is a back-end of its own.
struct RootDependencies
{
    std::function<std::shared_ptr<AccountsService>()> accountsService;
    std::function<std::shared_ptr<PayService>()> payService;
    std::function<std::shared_ptr<UserProfileService>()> userProfileService;
    std::function<std::shared_ptr<CopywritingService>()> copywritingService;
    std::function<std::shared_ptr<LinkInfoService>()> linkInfoService;
    std::function<std::shared_ptr<VideoService>()> videoService;
    // The trending square's service (makeSquareService()).
    std::function<std::shared_ptr<SquareService>()> squareService;
    std::function<std::shared_ptr<NotificationServing>()> notificationService;
    // The invite codes beside the avatar grid.
    std::function<std::shared_ptr<InviteService>()> inviteService;
    // The copy history's store of a period (none: the program's own).
    std::function<std::unique_ptr<HistoryStore>()> historyStore;
    APIClient *client = nullptr;
    BalanceCenter *balance = nullptr;
    SettingsPrefs *prefs = nullptr;
    MainThreadWatchdog *watchdog = nullptr;
    Clock *clock = nullptr;
    // The ledger of the user's charged requests of unknown outcome, kept
    // across periods (chargeLedgerOfTheProgram() in the program).
    ChargeLedger *chargeLedger = nullptr;
    // The scripted mode ("-uiTestMockLogin"): the period's pictures are drawn,
    // never loaded.
    std::optional<bool> scriptedMode;
    PickExportURL pickExportURL;
    std::function<void()> checkForUpdates;
    // The assets library's store of the period, over the period's video and
    // copywriting services (unset: the program's own).
    std::function<std::shared_ptr<AssetsStore>(std::shared_ptr<VideoService>, std::shared_ptr<CopywritingService>)>
        assetsStore;

    // The outputs store: where its banners go (unset or none: nowhere), its
    // settings (none: outputDefaults(); the launch store keeps its unsettled
    // task creations there too), its default download folder (none:
    // the program's), its download manager (unset: two at a time over the
    // mode's downloader, makeFileDownloader()), its
    // reveal (unset: the file manager) and its clipboard (none: the system's).
    std::function<std::shared_ptr<BannerPoster>()> bannerPoster;
    QSettings *outputSettings = nullptr;
    std::optional<QString> outputsRoot;
    std::function<std::unique_ptr<DownloadManager>()> downloadManager;
    std::function<void(const QString &path, std::function<void()> notShown)> revealInFinder;
    std::shared_ptr<TextClipboard> clipboard;

    static RootDependencies production();
};

// The program's ledger of charged requests (ChargeLedger), made on first use
// and kept for the process: its file in the user's data folder, or in memory
// only in the scripted mode (whose back-end lives as long as the process).
ChargeLedger *chargeLedgerOfTheProgram(bool scripted);
