#pragma once

#include "accounts/TPAccount.h"
#include "board/VideoPlayTarget.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"
#include "square/SquareModel.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AccountsStore;
class ActivityIndicator;
class VideoPlayerSheet;

class ElidedLabel;
class IconView;
class LabelButton;
class MenuButton;
class NoticeBand;
class QLabel;
class QLineEdit;
class QScrollArea;
class QShortcut;
class QStackedWidget;
class SquareButton;
class SquareCardGrid;
class PictureCache;
class SquareStore;
class SquareTagRows;

// The headline of an empty result.
QString squareEmptyHeadline(const SquareEmpty &reason);

// The trending square screen: the header (account picker, search box,
// refresh spinner, board and window menus, refresh), the tag rows, the
// search-active hint, the error strip and the play-failed line, the main area
// (first-load placeholder, card grid with its footer, or the empty state) and
// the basket bar; it presents the preview player while the store plays
// something. Everything comes from the period's SquareStore; each control
// spawns one store operation, which runs on the store's tokens.
//
// The view is built each time the square tab is shown. Its appear task
// boots the store with the accounts (again whenever the account list
// changes), then submits the launch keyword ("-uiTestSquareKeyword") once
// for this view; the task ends with the view, the boot runs on.
class SquareView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareView)

public:
    // Makes the preview sheet of a target (not yet shown); the view follows
    // its failed signal. Tests give a sheet over a fake player.
    using SheetFactory = std::function<VideoPlayerSheet *(const VideoPlayTarget &, QWidget *parent)>;

    // clock: the period's (the preview sheet's and the card grid's);
    // scriptedMode: the period's mode (no avatar picture loads in the
    // scripted one).
    SquareView(SquareStore *store, AccountsStore *accounts, Clock *clock, bool scriptedMode,
               std::optional<QString> launchKeyword = launchArgumentValue(QStringLiteral("-uiTestSquareKeyword")),
               QWidget *parent = nullptr, SheetFactory sheetFactory = {}, PictureCache *pictures = nullptr);
    ~SquareView() override;

    // View state.
    QString draftKeyword() const;
    bool subPanelOpen() const;
    bool didInjectSearch() const { return m_didInjectSearch; }

    SquareCardGrid *grid() const { return m_grid; }
    SquareTagRows *tagRows() const { return m_tags; }
    // The open preview sheet, none while nothing plays.
    QDialog *playerSheet() const { return m_sheet; }

    // The search box's clear button and the empty state's "清空搜索": the
    // field empties at once, then the store clears its search.
    void clearSearch();

Q_SIGNALS:
    // The basket bar's "开始复刻 ›" with a basket that is not empty. The
    // receiver may replace this view.
    void startReplicateRequested(const QList<SquareBasketItem> &basket);

private:
    QWidget *buildHeader();
    QWidget *buildSearchHint();
    QWidget *buildErrorStrip();
    QWidget *buildPlayFailedStrip();
    QWidget *buildMainArea();
    QWidget *buildLoadingState();
    QWidget *buildEmptyState();
    QWidget *buildBasketBar();

    void refreshAccounts();
    void refreshFilters();
    void refreshState();
    void refreshEmpty();
    void refreshBasket();
    void refreshPlayback();
    void onAccountsChanged();
    void startAppear();
    QCoro::Task<void> appear(QList<TPAccount> accounts, quint64 generation);

    Lifetime m_lifetime;
    SquareStore *m_store;
    Clock *m_clock;
    bool m_scriptedMode;
    AccountsStore *m_accountsStore;
    std::optional<QString> m_launchKeyword;
    SheetFactory m_sheetFactory;
    PictureCache *m_pictures;
    bool m_didInjectSearch = false;
    QList<TPAccount> m_accounts;
    quint64 m_appearGeneration = 0;

    // Header.
    QWidget *m_accountAvatarSlot = nullptr;
    QWidget *m_accountAvatar = nullptr;
    std::optional<std::pair<QString, std::optional<QString>>> m_avatarShown;
    MenuButton *m_accountMenu = nullptr;
    QWidget *m_searchBox = nullptr;
    IconView *m_magnifier = nullptr;
    QLineEdit *m_search = nullptr;
    SquareButton *m_searchClear = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    MenuButton *m_boardMenu = nullptr;
    MenuButton *m_windowMenu = nullptr;
    SquareButton *m_refresh = nullptr;
    QShortcut *m_reloadShortcut = nullptr;

    SquareTagRows *m_tags = nullptr;
    QWidget *m_searchHint = nullptr;
    QLabel *m_searchPill = nullptr;
    NoticeBand *m_errorStrip = nullptr;
    LabelButton *m_errorRetry = nullptr;
    NoticeBand *m_playFailed = nullptr;

    QStackedWidget *m_main = nullptr;
    QScrollArea *m_loading = nullptr;
    SquareCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    SquareButton *m_emptyAction = nullptr;
    std::function<void()> m_emptyRun;

    QLabel *m_basketTitle = nullptr;
    ElidedLabel *m_basketHint = nullptr;
    SquareButton *m_basketClear = nullptr;
    SquareButton *m_basketStart = nullptr;

    QPointer<QDialog> m_sheet;
    QString m_sheetTargetId;
};
