#pragma once

#include "client/Clock.h"
#include "credits/BillView.h"
#include "pickers/MaterialPickers.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AccountsStore;
class PayService;
class TabStrip;
class QLabel;
class QVBoxLayout;
class VideoBoardStore;
class OutputStore;
class VideoLaunchStore;
class VideoLaunchView;

// The video section: a header with the title and the tabs (launch, board,
// output) and the screen of the selected tab below it. It owns no data: the
// root view hands in the stores of the signed-in period and keeps the
// selected tab (told through onTabChanged). Only the selected screen
// exists; switching tabs discards the others with their view state.
// Building the section is "coming on screen": it loads the roster if
// needed, and the board's task list is refreshed on each tab other than
// the board (the board tab's badge counts those tasks).
class VideoView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoView)

public:
    enum class Tab { Launch, Board, Output };

    struct Context
    {
        AccountsStore *accounts = nullptr;
        VideoLaunchStore *launch = nullptr;
        VideoBoardStore *board = nullptr;
        // The finished videos: polled each time the section is built; today's
        // count is the output tab's badge.
        OutputStore *output = nullptr;
        // Required: the period's clock.
        Clock *clock = nullptr;
        // Required: the period's mode (no picture loads in the scripted one).
        std::optional<bool> scriptedMode;
        // Where the board's bill sheet exports (none: the program's picker
        // in the period's mode).
        PickExportURL pickExportURL;
        // The payment service of each recharge panel (the period's).
        std::function<std::shared_ptr<PayService>()> payService;
        // The launch tab's material pickers: the period's services and
        // assets store.
        MaterialPickerContext pickers;
    };

    VideoView(Context context, Tab tab, QWidget *parent = nullptr);
    ~VideoView() override;

    static const QList<Tab> &allTabs();

    Tab tab() const { return m_tab; }
    // Selects a tab (the tab buttons, the root view's routes).
    void setTab(Tab tab);

    // The board's relaunch of a failed task: marks the copy's row on the
    // launch store (by id, else by text) and shows the launch tab.
    void relaunch(const QString &scriptText, quint64 oralTextId);
    // The board's outputs link.
    void openOutputs();

    // The screen of the selected tab.
    QWidget *tabContent() const { return m_content; }
    // The launch tab while it is shown.
    VideoLaunchView *launchView() const;

Q_SIGNALS:
    // The selected tab changed.
    void tabChanged(VideoView::Tab tab);
    // The launch tab's way to the copy review.
    void goReviewRequested();

private:
    void buildHeader(QVBoxLayout *column);
    void showTabContent();
    void refreshHeader();
    void refreshBadges();
    void onSubmitted(quint64 batchId);
    void refreshBoardTasksUnlessBoard();

    Context m_context;
    QPointer<VideoLaunchStore> m_launch;
    QPointer<VideoBoardStore> m_board;
    Tab m_tab;

    TabStrip *m_tabs = nullptr;
    QLabel *m_source = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_content = nullptr;
};
