#pragma once

#include "accounts/BenchAccount.h"
#include "assets/AssetsRecords.h"
#include "board/VideoPlayTarget.h"
#include "client/Lifetime.h"
#include "videolaunch/VideoRowRef.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AccountsService;
class AssetsStore;
class VideoLaunchStore;
class VideoService;

// The state of the reference picker of one launch row: the side and tab
// shown, the account's reference history and the user's scenes (read when the
// picker opens), the analysed benchmark accounts with the picked one's
// videos, the pasted link, the preview address being fetched and the scene
// upload. Picks go to the launch store; a history or scene pick closes the
// picker once the store has applied it, a link or benchmark pick at once.
// Main thread only.
//
// The opening load, benchmark video loads and previews carry the model's
// lifetime token: destroying the model aborts them. Picks run in the launch
// store and outlive the model; a scene upload keeps the model's assets store
// alive until it has ended or the sign-in period ends, whichever comes first.
class ReferencePickerModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReferencePickerModel)

public:
    enum class Side { video, scene };
    enum class Tab { history, bench, link };

    static constexpr int sceneLimit = 50;

    using PickSceneFile = std::function<std::optional<QString>()>;
    using MakeAssets = std::function<std::shared_ptr<AssetsStore>()>;

    // link: the initial link text ("-uiTestRefLink" for the openers).
    // makeAssets: gives the model the period's assets store, asked for on
    // first use.
    ReferencePickerModel(VideoLaunchStore *store, VideoRowRef target, ReferenceFocus focus,
                         std::shared_ptr<VideoService> service, std::shared_ptr<AccountsService> accounts,
                         PickSceneFile pickSceneFile, std::optional<QString> link, MakeAssets makeAssets,
                         QObject *parent = nullptr);
    ~ReferencePickerModel() override;

    // "ref.sheet.side." / "ref.sheet.tab." + these.
    static QString sideName(Side side);
    static QString tabName(Tab tab);
    static QString sideTitle(Side side);
    static QString tabTitle(Tab tab);

    const VideoRowRef &target() const { return m_target; }
    Side side() const { return m_side; }
    Tab tab() const { return m_tab; }
    void setSide(Side side);
    void setTab(Tab tab);
    const QList<RefItem> &history() const { return m_history; }
    const QList<SceneItem> &scenes() const { return m_scenes; }
    const QString &link() const { return m_link; }
    void setLink(const QString &link);
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &errorLine() const { return m_errorLine; }
    const QList<BenchAccount> &benchAccounts() const { return m_benchAccounts; }
    std::optional<quint64> benchPicked() const { return m_benchPicked; }
    const QList<BenchVideoItem> &benchVideos() const { return m_benchVideos; }
    bool benchLoading() const { return m_benchLoading; }
    const std::optional<QString> &benchError() const { return m_benchError; }
    const std::optional<QString> &previewingAwemeId() const { return m_previewingAwemeId; }
    const std::optional<VideoPlayTarget> &playing() const { return m_playing; }
    // The preview player closed.
    void clearPlaying();
    std::optional<quint64> justAdded() const { return m_justAdded; }
    // The model's assets store, asked for on first use.
    std::shared_ptr<AssetsStore> assets();

    // The opening load: history, scenes, then the benchmark accounts (and
    // the first one's videos).
    void start();
    QCoro::Task<void> load();
    // The opening load has ended (benchmark videos included).
    bool loadFinished() const { return m_loadFinished; }
    QCoro::Task<void> loadBenchAccounts();
    QCoro::Task<void> loadBenchVideos(quint64 accountId);

    // The material the row uses now, from the store's live row; 0 for none.
    quint64 currentReferenceId() const;
    quint64 currentSceneId() const;
    static bool isReady(const RefItem &item) { return item.status == 1; }

    void applyHistoryVideo(const RefItem &item);
    void applySceneImage(const SceneItem &item);
    bool canUseLink() const;
    void useLink();
    void selectBench(quint64 accountId);
    void pickBenchVideo(const BenchVideoItem &video);
    void previewBench(const BenchVideoItem &video);

    // The assets store's flow when it is a scene upload.
    std::optional<UploadFlow> sceneUploadFlow() const;
    bool sceneFlowBusy() const;
    bool sceneFlowFailed() const;
    bool canAddScene() const;
    void addScene();
    QString sceneNote() const;

Q_SIGNALS:
    void changed();
    // The picker is done: its sheet closes.
    void dismissRequested();

private:
    // A tab's identifier part and its title.
    static std::pair<QString, QString> tabTexts(Tab tab);
    // The target row's preferences; none without the store or the row.
    const GenPrefs *targetPrefs() const;
    QCoro::Task<void> runApply(QString refMode, quint64 refAssetId, quint64 sceneId, QString sceneType);
    QCoro::Task<void> runPreview(BenchVideoItem video, quint64 accountId);
    QCoro::Task<void> runAddScene();
    void notify() { Q_EMIT changed(); }

    Lifetime m_lifetime;
    QPointer<VideoLaunchStore> m_store;
    VideoRowRef m_target;
    std::shared_ptr<VideoService> m_service;
    std::shared_ptr<AccountsService> m_accounts;
    PickSceneFile m_pickSceneFile;
    MakeAssets m_makeAssets;
    std::shared_ptr<AssetsStore> m_assets;

    Side m_side = Side::video;
    Tab m_tab = Tab::history;
    QList<RefItem> m_history;
    QList<SceneItem> m_scenes;
    QString m_link;
    bool m_loading = true;
    bool m_busy = false;
    bool m_started = false;
    bool m_loadFinished = false;
    std::optional<QString> m_errorLine;
    QList<BenchAccount> m_benchAccounts;
    std::optional<quint64> m_benchPicked;
    QList<BenchVideoItem> m_benchVideos;
    bool m_benchLoading = false;
    std::optional<QString> m_benchError;
    std::optional<QString> m_previewingAwemeId;
    std::optional<VideoPlayTarget> m_playing;
    std::optional<quint64> m_justAdded;
};
