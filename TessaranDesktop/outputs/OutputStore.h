#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "outputs/DownloadManager.h"
#include "outputs/OutputEvents.h"
#include "outputs/OutputItem.h"
#include "videoservice/TaskRecords.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BalanceCenter;
class BannerPoster;
class OutputActions;
class QSettings;
class TextClipboard;
class VideoService;

// The finished videos ("成片") of the signed-in user. It polls the first page
// of the task list (at most pageSize tasks kept, whatever the page holds)
// every 20 s, reads each newly settled task's status once while the page
// lists it (at most 4 at a time; a failed read is asked again next cycle),
// keeps each item's download state in step with its download manager,
// downloads new videos on its own when automatic download is on, and
// announces new videos, refunded failures and finished batches through its
// banner poster (nothing in its first cycle). Main thread only; one per
// sign-in period.
//
// Cycles, status reads and downloads carry the store's lifetime; the poll
// loop sleeps on its own token, which cancelPolling() (sign-out and the
// unauthorized hook) cancels. Destroying the store aborts its transfers.
class OutputStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputStore)

public:
    static constexpr int pageSize = 50;
    static constexpr qint64 pollIntervalMs = 20000;
    static constexpr int statusReadWidth = 4;
    static constexpr bool notifyOnNewItems = OutputEvents::notifyOnNewItems;

    inline static const QString rootPathKey = QStringLiteral("video.output.rootPath");
    inline static const QString autoDownloadKey = QStringLiteral("video.output.autoDownload");
    inline static const QString groupByAccountKey = QStringLiteral("video.output.groupByAccount");

    // Shows a file or folder in the file manager; runs notShown (on a later
    // turn) when nothing could show it.
    using Reveal = std::function<void(const QString &path, std::function<void()> notShown)>;

    // downloads: the manager the downloads go through (required: none stops
    // the program; the root makes one of two over makeFileDownloader()).
    // defaults holds the three stored settings; defaultRoot is the folder
    // used while none is stored. balance records the spends (the period's);
    // clock is the period's (none stops the program).
    // clipboard: none is the system clipboard.
    OutputStore(std::shared_ptr<VideoService> video, std::unique_ptr<DownloadManager> downloads, QSettings &defaults,
                QString defaultRoot, BalanceCenter &balance, Clock *clock,
                std::shared_ptr<TextClipboard> clipboard = nullptr, QObject *parent = nullptr);
    ~OutputStore() override;

    // The period's clock (the preview sheets' of its view too).
    Clock *clock() const { return m_clock; }
    // Where banners go (none: nowhere). Set before the first cycle.
    void setBannerPoster(std::shared_ptr<BannerPoster> poster);
    // The file manager request; by default FileRevealer::reveal.
    Reveal revealInFinder;
    // Items at these first positions are never downloaded on their own
    // (1 with "-uiTestMockLogin" and "-uiTestOutputIdleHead", else 0).
    int idleHeadCount;

    static int outputIdleHeadCount(const QStringList &arguments);

    OutputTab tab() const { return m_tab; }
    void setTab(OutputTab tab);
    const QList<OutputItem> &items() const { return m_items; }
    bool loading() const { return m_loading; }
    std::optional<QString> errorMsg() const { return m_errorMsg; }
    std::optional<QString> notice() const { return m_notice; }
    // Whether the notice reports something that did not happen (a folder no
    // program opened, a copy that found nothing to copy), else a success.
    bool noticeIsFailure() const { return m_noticeIsFailure; }
    void setNotice(std::optional<QString> notice);
    void setFailureNotice(const QString &notice);
    bool autoDownload() const { return m_autoDownload; }
    bool groupByAccount() const { return m_groupByAccount; }
    // The download folder's absolute path.
    QString root() const { return m_root; }
    bool loadedOnce() const { return m_loadedOnce; }
    DownloadManager &downloads() const { return *m_downloads; }
    const QHash<QString, TaskStatus> &statusCache() const { return m_statusCache; }

    // Starts the poll loop unless one runs: a cycle at once, then one every
    // 20 s after the previous ended.
    void startPolling();
    // Stops the loop (its sleep wakes and it ends); a cycle in flight runs
    // to its end.
    void cancelPolling();
    bool isPolling() const { return m_pollLoop.has_value(); }

    // One cycle; returns at once while one runs. Never throws.
    QCoro::Task<void> refresh();

    // today: the items finished on the clock's day (an item without a
    // finish time counts as finished now); all: every item.
    QList<OutputItem> visibleItems() const;
    // The items of the today list, whatever the tab.
    QList<OutputItem> todayItems() const;
    // The item of the task id, or none; valid until the items next change.
    const OutputItem *findItem(const QString &taskId) const;
    int todayCount() const;
    // Today's items (as for the today list) whose download is not done.
    int todayPendingCount() const;

    // The steps of a cycle once the list (and the statuses it lacked) came:
    // the items rebuilt, sorted and published with their download states,
    // the events announced, automatic downloads queued.
    void applyTaskList(const QList<TaskListItem> &tasks);
    // Copies the download manager's states into the items; publishes only
    // when one changed.
    void applyDownloadStates();
    // Copies one task id's state into its items in place; publishes
    // downloadStateChanged (not itemsChanged) when it changed.
    void applyDownloadState(const QString &taskId);
    // Queues every item not downloading, paused, done or queued.
    void autoDownloadAll();
    // The item's file under the current settings.
    QString destinationPath(const OutputItem &item) const;
    // Queues one item; an unusable address sets errorMsg, and so does every
    // download after refuseDownloads.
    void enqueueDownload(const OutputItem &item);
    // No download starts from now on; asking for one sets errorMsg to message.
    void refuseDownloads(QString message);

    // Settings (stored on change).
    void setAutoDownload(bool on);
    void setGroupByAccount(bool on);
    void setRoot(const QString &folderPath);
    // "<root>/" or "<root>/〈完成日期〉/〈账号名〉/", home shown as "~".
    QString folderLayoutText() const;
    static QString abbreviatedHomePath(const QString &path, const QString &home);

    // Per-item actions by task id.
    void download(const QString &taskId);
    void downloadTodayAll();
    // Reveals the item's file, or its planned folder; when nothing can
    // show it, the notice tells where it is (folderNotShownText).
    void showInFinder(const QString &taskId);
    void copyScript(const QString &taskId);
    static QString folderNotShownText(const QString &path);
    // Turns false when the store goes (for work its actions leave running).
    Lifetime::Guard lifetimeGuard() const { return m_lifetime.guard(); }

    // "今天 14:05 合成", "昨天 23:50 合成", "03-07 14:05 合成", raw + " 合成",
    // "已合成".
    static QString finishDateText(const std::optional<QDateTime> &date, const QString &raw, const QDateTime &now);
    // a before b: later finish first (none counts as the distant past), then
    // the larger task id.
    static bool newestFirst(const OutputItem &a, const OutputItem &b);

Q_SIGNALS:
    void tabChanged();
    void itemsChanged();
    // Only the download state of the items of taskId changed (to state):
    // the list, its order and every other field are as they were.
    void downloadStateChanged(const QString &taskId, const DownloadState &state);
    void loadingChanged();
    void errorMsgChanged();
    void noticeChanged();
    void autoDownloadChanged();
    void groupByAccountChanged();
    void rootChanged();
    void loadedOnceChanged();

private:
    QCoro::Task<void> runPollLoop(CancelToken loop);
    static QCoro::Task<void> fetchStatus(std::shared_ptr<VideoService> video, QString taskId, CancelToken token,
                                         std::shared_ptr<QHash<QString, TaskStatus>> into);
    // Drops the status records of tasks the page no longer lists.
    void keepStatusesOf(const QList<TaskListItem> &tasks);
    std::optional<OutputItem> makeOutputItem(const TaskListItem &task, const QDate &today) const;
    static QString finishDateTextOn(const std::optional<QDateTime> &date, const QString &raw, const QDate &today);
    void setItems(QList<OutputItem> items);
    void setLoading(bool loading);
    void setErrorMsg(std::optional<QString> message);
    // Today's local day as instants [start, end) and the clock's now.
    struct TodayBounds
    {
        qint64 start;
        qint64 end;
        qint64 now;
    };
    TodayBounds todayBounds() const;
    static bool isToday(const OutputItem &item, const TodayBounds &bounds);

    Lifetime m_lifetime; // first: ended before anything else goes
    std::shared_ptr<VideoService> m_video;
    std::unique_ptr<DownloadManager> m_downloads;
    QSettings &m_defaults;
    Clock *m_clock;
    // The events of each cycle, and the actions on one item.
    OutputEvents m_events;
    std::unique_ptr<OutputActions> m_actions;

    OutputTab m_tab = OutputTab::Today;
    QList<OutputItem> m_items;
    bool m_loading = false;
    std::optional<QString> m_errorMsg;
    std::optional<QString> m_downloadRefusal;
    std::optional<QString> m_notice;
    bool m_noticeIsFailure = false;
    bool m_autoDownload = true;
    bool m_groupByAccount = true;
    QString m_root;
    bool m_loadedOnce = false;
    std::optional<CancelToken> m_pollLoop;

    // The status records of the tasks the last page read lists (at most
    // pageSize): a task that leaves the page takes its record along.
    QHash<QString, TaskStatus> m_statusCache;
    QSet<QString> m_seenTaskIds;
};
