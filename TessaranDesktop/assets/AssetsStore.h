#pragma once

#include "accounts/TPAccount.h"
#include "assets/AssetsRecords.h"
#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "client/Limiter.h"
#include "client/NewestWins.h"
#include "copywriting/CopywritingRecords.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AssetUploadFlow;
class AssetsUploading;
class CopywritingService;
class VideoHistoryReader;
class VideoService;

// The data of the assets library: avatar cards, copy rows, the video task
// history with its settlement facts, the user's scenes with the accounts
// that use them, and the one upload flow for photos, voices and scene
// images. Main thread only.
//
// Operations never throw: failures end up in errorMsg (lists) or in the
// upload flow's failed phase. Loads started by load() and refreshAll() carry
// a load token: cancelLoading() (the section left) stops them, and they then
// publish nothing. Uploads, their follow-ups and scene changes carry the
// store's lifetime token; the destructor stops everything. Overlapping runs
// of one loader publish newest-started first. Per-account reads and status
// reads run at most 4 at a time each.
enum class SceneGoneAction;

class AssetsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AssetsStore)

public:
    static constexpr int kReadWidth = 4;

    // uploader may be null: the video service uploads when it can, else every
    // upload fails with a fixed business error. clock gives the time of the
    // day texts and times the follow-up polls (required: the period's).
    AssetsStore(std::shared_ptr<VideoService> video, std::shared_ptr<AssetsUploading> uploader,
                std::shared_ptr<CopywritingService> copywriting, Clock *clock, QObject *parent = nullptr);
    ~AssetsStore() override;

    // Published state.
    AssetsTab tab() const { return m_tab; }
    void setTab(AssetsTab tab);
    int inviteFocusTick() const { return m_inviteFocusTick; }
    void raiseInviteFocus();
    std::optional<quint64> accountFilter() const { return m_accountFilter; }
    VideoStatusFilter statusFilter() const { return m_statusFilter; }
    void setStatusFilter(VideoStatusFilter filter);
    const QList<AvatarCard> &avatars() const { return m_avatars; }
    const QList<HistoryRow> &copyRows() const { return m_copyRows; }
    std::optional<qint64> copyTotal() const { return m_copyTotal; }
    const QList<SceneCard> &scenes() const { return m_scenes; }
    const QList<VideoHistoryRow> &videos() const { return m_videos; }
    // The last video history read ended before the task list's announced
    // total: the rows are `read` of `total` tasks (changes with videos).
    struct VideosCut
    {
        qint64 read = 0;
        qint64 total = 0;

        bool operator==(const VideosCut &) const = default;
    };
    const std::optional<VideosCut> &videosCut() const { return m_videosCut; }
    bool loading() const { return m_loading; }
    const QSet<AssetsTab> &loadedTabs() const { return m_loadedTabs; }
    bool avatarsLoading() const { return m_avatarsLoads > 0; }
    const std::optional<QString> &avatarsError() const { return m_avatarsError; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    void clearError();
    // Says in errorMsg that the scene an action was for has left the list.
    void reportSceneGone(SceneGoneAction action, const QString &unsavedName = QString());
    const UploadFlow &upload() const;
    const QList<TPAccount> &accounts() const { return m_accounts; }
    void setAccounts(QList<TPAccount> accounts);
    // The time the store's texts are made against.
    QDateTime now() const { return m_clock->now(); }

    // Plain state.
    const QSet<quint64> &pendingSceneIds() const { return m_pendingSceneIds; }
    double pollInterval() const { return m_pollInterval; }
    void setPollInterval(double seconds) { m_pollInterval = seconds; }
    double pollTimeout() const { return m_pollTimeout; }
    void setPollTimeout(double seconds) { m_pollTimeout = seconds; }
    int pageSize() const { return m_pageSize; }
    void setPageSize(int size) { m_pageSize = size; }
    int maxPages() const { return m_maxPages; }
    void setMaxPages(int pages) { m_maxPages = pages; }
    bool bulkRound() const { return m_bulkRound; }
    const QHash<QString, TaskStatus> &statusCache() const;
    const QHash<quint64, quint64> &accountDefaultAvatar() const { return m_accountDefaultAvatar; }
    const QHash<quint64, GenPrefs> &accountPrefs() const { return m_accountPrefs; }
    std::shared_ptr<VideoService> video() const { return m_video; }
    std::shared_ptr<AssetsUploading> uploader() const { return m_uploader; }
    std::shared_ptr<CopywritingService> copywriting() const { return m_copywriting; }

    // Derived lists, computed on each read.
    QList<AssetAccountOption> accountOptions() const;
    QString accountFilterLabel() const;
    QList<AvatarCard> filteredAvatars() const;
    QList<HistoryRow> filteredCopyRows() const;
    QList<VideoHistoryRow> filteredVideos() const;
    qint64 tabCount(AssetsTab tab) const;
    std::optional<AvatarCard> avatarCard(quint64 id) const;
    AvatarCard makeAvatarCard(const AvatarItem &item) const;
    // The history rows of task list items (those with a task id), with the
    // cached status records and those of loadOnly.
    QList<VideoHistoryRow> makeVideoRows(const QList<TaskListItem> &items,
                                         const QHash<QString, TaskStatus> &loadOnly = {}) const;
    // "今天 HH:mm", "昨天 HH:mm" or "MM-dd HH:mm" by the store's now; raw
    // unchanged without a date.
    QString createdAtText(const std::optional<QDateTime> &date, const QString &raw) const;

    // Loading. load() and refreshAll() are dropped while a load runs.
    QCoro::Task<void> load(AssetsTab tab);
    QCoro::Task<void> refreshAll();
    // Stops the running load or refresh; it publishes nothing.
    void cancelLoading();
    QCoro::Task<void> setAccountFilter(std::optional<quint64> id);
    QCoro::Task<void> refreshAccountMaterials();
    QCoro::Task<void> loadAvatars();
    QCoro::Task<void> loadCopyRows();
    QCoro::Task<void> loadScenes(quint64 tpaId);
    QCoro::Task<void> loadVideos();
    // The status records of these tasks, at most 4 reads at a time; failed
    // reads are left out.
    QCoro::Task<QHash<QString, TaskStatus>> fetchStatuses(QStringList taskIds);

    // Uploads: a pick checks the files and returns true when the flow is now
    // picked; it is refused while any upload is uploading or processing.
    bool pickTriview(QStringList files);
    QCoro::Task<void> uploadTriview(quint64 avatarId);
    bool pickVoice(QString file, qint64 seconds);
    QCoro::Task<void> uploadVoice(quint64 avatarId, qint64 seconds, QString source);
    bool pickScene(QString file);
    // The new scene's id once the upload was accepted; none when nothing was
    // uploaded.
    QCoro::Task<std::optional<quint64>> uploadScene(quint64 tpaId, QString name);
    // Back to the resting flow; refused (false) while uploading or processing.
    bool resetUpload();

    // Scenes.
    QCoro::Task<void> deleteScene(quint64 id);
    QCoro::Task<void> renameScene(quint64 id, QString name);
    QCoro::Task<void> setAccountDefaultScene(quint64 sceneId, quint64 tpaId);

    // The key to the store's own steps (below): only the store makes one,
    // and it hands one to each helper it makes (the upload flow and the
    // video history). Views, which hold the store, have none.
    class StepKey
    {
        friend class AssetsStore;
        StepKey() = default;
    };

    // The store's own steps, taken by its helpers with their key.

    // Turns false when the store goes; the token is then cancelled.
    Lifetime::Guard lifetimeGuard() const { return m_lifetime.guard(); }
    const CancelToken &lifetimeToken() const { return m_lifetime.token(); }
    Clock *clock() const { return m_clock; }
    // The upload flow changed: publishes it (uploadChanged).
    void publishUpload(const StepKey &);
    // A scene just uploaded is listed, as standardizing, until a scene list
    // read lists it; nothing for id 0 or a listed scene.
    void addPendingScene(const StepKey &, quint64 id, const QString &name);
    // A read of the video history: its rows are published and the tab
    // loaded; outside a bulk round the error shown goes.
    void publishVideos(const StepKey &, QList<VideoHistoryRow> rows, std::optional<VideosCut> cut = std::nullopt);
    // A list read failed: errorMsg shows the text.
    void reportError(const StepKey &, const QString &text);

Q_SIGNALS:
    void tabChanged();
    void inviteFocusTickChanged();
    void accountFilterChanged();
    void statusFilterChanged();
    void avatarsChanged();
    void copyRowsChanged(); // rows and total
    void scenesChanged();
    void videosChanged(); // rows and cut
    void loadingChanged();
    void loadedTabsChanged();
    void avatarsLoadingChanged();
    void avatarsErrorChanged();
    void errorMsgChanged();
    void uploadChanged();
    void accountsChanged();

private:
    struct Materials
    {
        QHash<quint64, quint64> defaults;
        QHash<quint64, GenPrefs> prefs;
    };

    QCoro::Task<void> runLoad(AssetsTab tab);
    QCoro::Task<void> runRefreshAll();
    // Starts a load run with a fresh load token; false when one runs.
    bool beginLoad(bool bulk);
    // Ends the run unless it was cancelled or superseded; true when a copy
    // reload dropped during the run is owed now.
    bool endLoad(quint64 run);
    QCoro::Task<void> materialsWith(CancelToken token);
    QCoro::Task<void> avatarsWith(CancelToken token);
    QCoro::Task<void> copyRowsWith(CancelToken token);
    QCoro::Task<void> scenesWith(quint64 tpaId, CancelToken token);
    QList<SceneCard> makeSceneCards(const QList<SceneItem> &items) const;

    void setError(std::optional<QString> text);
    void setLoading(bool loading);
    void markLoaded(AssetsTab tab);
    void changeAvatarsLoads(int delta);

    Lifetime m_lifetime;
    std::shared_ptr<VideoService> m_video;
    std::shared_ptr<AssetsUploading> m_uploader;
    std::shared_ptr<CopywritingService> m_copywriting;
    Clock *m_clock;

    AssetsTab m_tab = AssetsTab::avatar;
    int m_inviteFocusTick = 0;
    std::optional<quint64> m_accountFilter;
    VideoStatusFilter m_statusFilter = VideoStatusFilter::all;
    QList<AvatarCard> m_avatars;
    QList<HistoryRow> m_copyRows;
    std::optional<qint64> m_copyTotal;
    QList<SceneCard> m_scenes;
    QSet<quint64> m_pendingSceneIds;
    QList<VideoHistoryRow> m_videos;
    std::optional<VideosCut> m_videosCut;
    bool m_loading = false;
    QSet<AssetsTab> m_loadedTabs;
    int m_avatarsLoads = 0;
    int m_sceneReads = 0; // scene list reads awaiting their answer
    std::optional<QString> m_avatarsError;
    std::optional<QString> m_errorMsg;
    QList<TPAccount> m_accounts;

    double m_pollInterval = 2.0;
    double m_pollTimeout = 180.0;
    int m_pageSize = 50;
    int m_maxPages = 20;
    bool m_bulkRound = false;
    QHash<quint64, quint64> m_accountDefaultAvatar;
    QHash<quint64, GenPrefs> m_accountPrefs;

    // The running load's token; cancelled by cancelLoading().
    CancelToken m_loadToken;
    quint64 m_loadRun = 0;
    bool m_copyReloadOwed = false;
    NewestWins m_avatarsOrder;
    NewestWins m_copyOrder;
    NewestWins m_scenesOrder;
    NewestWins m_materialsOrder;
    Limiter m_accountReads{kReadWidth};
    // The video history and the upload flow.
    std::unique_ptr<VideoHistoryReader> m_videoHistory;
    std::unique_ptr<AssetUploadFlow> m_uploads;
};

