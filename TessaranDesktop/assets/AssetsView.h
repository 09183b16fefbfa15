#pragma once

#include "assets/AssetsRecords.h"
#include "assets/ScenePicking.h"
#include "assets/VideoHistoryModel.h"
#include "client/Lifetime.h"
#include "ui/MenuButton.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AssetsStore;
class QLabel;
class TabStrip;
class QVBoxLayout;

// The assets section: a header with the title, the four tab buttons with
// their counts, the filters of the tab and the batch-create button, then the
// selected tab's content (avatar grid, copy list, video history, scene
// gallery). Every bit of state lives in the store, so the section comes back
// as it was left. Each time it is shown it runs `prepare` (the root hands
// the accounts over there), then refreshes the whole store; leaving it stops
// that refresh.
class AssetsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AssetsView)

public:
    using Prepare = std::function<QCoro::Task<void>()>;

    // What the avatar grid shows in its side slot (the invite panel): each
    // time the avatar tab's grid is made, the view's avatarSidePanel gives
    // the factory the grid calls on its first show.
    using SidePanelFactory = std::function<QWidget *(QWidget *parent)>;

    // scriptedMode: the period's mode (no picture is loaded in the scripted
    // one). avatarSidePanel: none leaves the grid's side slot empty.
    AssetsView(AssetsStore *store, bool scriptedMode, QWidget *parent = nullptr, Prepare prepare = {},
               PickSceneFile pickFile = pickSceneImageFile, std::function<SidePanelFactory()> avatarSidePanel = {});
    ~AssetsView() override;

    // The tab's count text: the count once the tab loaded, else "—".
    static QString countText(const AssetsStore &store, AssetsTab tab);
    static QString tabTitle(AssetsTab tab);
    static QString statusFilterTitle(VideoStatusFilter filter);

    QWidget *tabContent() const { return m_content; }
    MenuButton *accountFilterButton() const { return m_accountFilter; }
    MenuButton *statusFilterButton() const { return m_statusFilter; }

Q_SIGNALS:
    // The avatar grid's way to make videos with an avatar.
    void useForVideoRequested(quint64 avatarId);
    // The video history's row buttons (VideoHistoryView's).
    void settleRetryRequested(const VideoHistoryRow &row);
    void videoActionRequested(const VideoHistoryRow &row, VideoHistoryAction action);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> appear();
    // Ends this appearance: a refresh it started is cancelled.
    void stopRefresh();
    void refreshHeader();
    void elideSubtitle();
    void refreshAccountMenu();
    void refreshContent();
    void refreshCopyList();
    QWidget *makeCopyList();

    Lifetime m_lifetime;
    QPointer<AssetsStore> m_store;
    Prepare m_prepare;
    PickSceneFile m_pickFile;
    bool m_scriptedMode;
    std::function<SidePanelFactory()> m_avatarSidePanel;
    quint64 m_appearance = 0;
    bool m_refreshing = false;

    TabStrip *m_tabs = nullptr;
    QLabel *m_subtitle = nullptr;
    MenuButton *m_accountFilter = nullptr;
    MenuButton *m_statusFilter = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    std::optional<AssetsTab> m_contentTab;
    QVBoxLayout *m_copyRows = nullptr;
};
