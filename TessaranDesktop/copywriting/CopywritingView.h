#pragma once

#include "client/Clock.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"
#include "copywriting/CopyLaunchRules.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingRecords.h"
#include "review/RefineServices.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <tuple>
#include <optional>

class AccountChipsView;
class AccountPrefsStore;
class AccountsStore;
class BalanceCenter;
class CopyBatchStore;
class HistoryStore;
class LinkInfoStore;
class PictureCache;
class QButtonGroup;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ReviewStore;
class SquareStore;
struct SquareBasketItem;
struct TPAccount;

// The copywriting section: the header with its four tabs, the batch notice
// and the launch form (choosing accounts, the writing mode and its sources
// or ideas, the start panel). The stores belong to the root view; the view
// state (tab, ideas, overrides, hit catalog, batch start time, notice
// dismissal) lives as long as this view. The review, square and history
// tabs host their views as those arrive; until then they are empty.
class CopywritingView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopywritingView)

public:
    enum class Tab { launch, review, square, history };
    using BlockReason = CopyLaunch::BlockReason;

    struct Stores
    {
        AccountsStore *accounts = nullptr;
        CopyBatchStore *batch = nullptr;
        ReviewStore *review = nullptr;
        AccountPrefsStore *accountPrefs = nullptr;
        LinkInfoStore *linkInfo = nullptr;
        CopyLaunchState *launch = nullptr;
        BalanceCenter *balance = nullptr;
        // The trending square shown as the square tab (none: the tab stays empty).
        SquareStore *square = nullptr;
        HistoryStore *history = nullptr;
        // What the review desk's and the history's refine dialogs read
        // through (the period's services).
        RefineServices refine;
        // The period's pictures, handed to the square's cards (none: the
        // cache provided to the view's window).
        PictureCache *pictures = nullptr;
    };

    // initialIdea: the unified idea to start with ("-uiTestIdeaText").
    CopywritingView(Stores stores, std::function<void(std::optional<HistoryRow>)> onMakeVideo,
                    std::function<void()> onGoAccounts, Clock *clock = &Clock::system(),
                    std::optional<QString> initialIdea = launchArgumentValue(QStringLiteral("-uiTestIdeaText")),
                    QWidget *parent = nullptr);
    ~CopywritingView() override;

    // View state.
    Tab tab() const { return m_tab; }
    void selectTab(Tab tab);
    const QString &unifiedIdea() const { return m_unifiedIdea; }
    void setUnifiedIdea(const QString &text);
    const QHash<quint64, QString> &overrides() const { return m_overrides; }
    // Empty text removes the account's entry; anything else is kept as typed.
    void setOverrideText(quint64 accountId, const QString &text);
    bool showAllOverrides() const { return m_showAllOverrides; }
    void toggleShowAllOverrides();
    std::optional<quint64> editingOverride() const { return m_editingOverride; }
    void toggleOverrideEditing(quint64 accountId);
    bool pickingReady() const { return m_pickingReady; }
    const std::optional<QString> &readyNote() const { return m_readyNote; }
    const CopySourceCatalog &hitCatalog() const { return m_hitCatalog; }
    const std::optional<QDateTime> &batchStartedAt() const { return m_batchStartedAt; }
    bool batchNoticeDismissed() const { return m_batchNoticeDismissed; }

    // Derived values.
    std::optional<qsizetype> reviewBadgeCount() const;
    QList<CopySource> hitSources() const;
    QList<TPAccount> selectableAccounts() const;
    QList<TPAccount> selectedAccounts() const;
    std::optional<BlockReason> blockReason(const TPAccount &account) const;
    qint64 routeCount() const;
    bool startDisabled() const;

    // Actions.
    void toggleSelectAll();
    void selectByTag(const QString &tag);
    void selectReadyAccounts();
    void removeSource(const CopySource &source);
    void startBatch();
    void resendFailed();
    void dismissBatchNotice();
    void reviewGoLaunch();
    void reviewLaunchVideo();
    // The square's hand-over: replicate mode, the square's account chosen
    // when the form has none, the items not picked yet appended as sources
    // (from the hit catalog when it knows them), the square's basket
    // emptied, then the launch tab.
    void startReplicate(const QList<SquareBasketItem> &items);
    // Square cards seen while the square tab is shown.
    void addSquareCards(const CopySourceCatalog &cards);
    // The square tab's screen while it is shown, else none.
    QWidget *squareView() const { return m_squareView; }
    // The square view feeding the hit catalog; cut when the view goes, which
    // may outlive this view until its deferred deletion.
    QMetaObject::Connection m_squareCards;

    // Re-evaluates the notice line now (the 5 s timeline calls it too).
    void refreshNotice();

protected:
    // The section's first showing reads the copy history when it was never
    // read, so the 历史 tab's count shows before the tab is opened.
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader(QVBoxLayout *column);
    QWidget *buildLaunchTab();
    QWidget *buildAccountStep();
    QWidget *buildModeStep();
    QWidget *buildReplicateBlock();
    QWidget *buildIdeaBlock();
    QWidget *buildRandomBlock();
    QWidget *buildStartPanel();
    QWidget *buildNoticeBar();

    // The block reason of every listed account, worked out when the list or
    // the statuses change (not on every selection change).
    void recomputeReasons();
    void refreshAll();
    void refreshTabs();
    void refreshAccountStep();
    void refreshChips();
    void refreshTagMenu();
    void refreshModeStep();
    void refreshHitRows();
    void refreshIdeaBlock();
    void refreshOverrideRows();
    void refreshStartPanel();
    // The batch's jobs changed: what follows from it runs once on the next
    // turn, however many jobs changed in this one (a batch's answers come
    // in bursts).
    void onJobsChanged();
    void applyJobs();
    void scheduleNoticeTick();
    QCoro::Task<void> runSelectReady();
    // Builds the square screen when the square tab is shown, drops it when
    // another tab is.
    void refreshSquarePage();

    Lifetime m_lifetime;
    Stores m_stores;
    std::function<void(std::optional<HistoryRow>)> m_onMakeVideo;
    std::function<void()> m_onGoAccounts;
    Clock *m_clock;

    Tab m_tab = Tab::launch;
    QString m_unifiedIdea;
    QHash<quint64, QString> m_overrides;
    bool m_showAllOverrides = false;
    std::optional<quint64> m_editingOverride;
    bool m_pickingReady = false;
    std::optional<QString> m_readyNote;
    CopySourceCatalog m_hitCatalog;
    std::optional<QDateTime> m_batchStartedAt;
    bool m_batchNoticeDismissed = false;
    bool m_starting = false;
    bool m_jobsDue = false;
    bool m_shownOnce = false;
    std::optional<Clock::TimerId> m_noticeTick;
    QHash<quint64, std::optional<BlockReason>> m_reasons;
    // What the rebuilt lists show now; unchanged lists are not rebuilt.
    std::optional<QList<CopySource>> m_shownSources;
    std::optional<std::tuple<QList<quint64>, std::optional<quint64>, bool>> m_shownOverrides;
    std::optional<QList<CopyLaunch::PersonaKindEntry>> m_shownKinds;
    // The looks last given by a style sheet (setting one re-polishes).
    std::optional<bool> m_startLookDisabled;
    std::optional<bool> m_readyLookBusy;

    // Widgets.
    QList<QPushButton *> m_tabButtons;
    QList<QLabel *> m_tabBadges;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeIcon = nullptr;
    QLabel *m_noticeText = nullptr;
    QPushButton *m_noticeResend = nullptr;
    QPushButton *m_noticeClose = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_squarePage = nullptr;
    QWidget *m_squareView = nullptr;
    // The history filters in the header, shown with the history tab.
    QWidget *m_historyFilters = nullptr;

    QLabel *m_stepTitle = nullptr;
    QPushButton *m_selectAll = nullptr;
    QToolButton *m_tagButton = nullptr;
    QMenu *m_tagMenu = nullptr;
    QPushButton *m_selectReady = nullptr;
    QLabel *m_readyNoteLabel = nullptr;
    AccountChipsView *m_chips = nullptr;

    QButtonGroup *m_modeGroup = nullptr;
    QStackedWidget *m_modeBlocks = nullptr;
    QPlainTextEdit *m_linksEdit = nullptr;
    QLabel *m_hitSummary = nullptr;
    QWidget *m_hitRows = nullptr;
    QVBoxLayout *m_hitRowsLayout = nullptr;
    QPlainTextEdit *m_ideaEdit = nullptr;
    QLabel *m_ideaScope = nullptr;
    QLabel *m_ideaCounter = nullptr;
    QWidget *m_overrideSection = nullptr;
    QPushButton *m_overrideToggle = nullptr;
    QWidget *m_overrideRows = nullptr;
    QVBoxLayout *m_overrideRowsLayout = nullptr;

    QLabel *m_summaryAccounts = nullptr;
    QLabel *m_summaryModeLabel = nullptr;
    QLabel *m_summaryTexts = nullptr;
    QWidget *m_personaSection = nullptr;
    QVBoxLayout *m_personaRows = nullptr;
    QLabel *m_blockedLine = nullptr;
    QLabel *m_costTotal = nullptr;
    QLabel *m_costNote = nullptr;
    QPushButton *m_startButton = nullptr;
    QLabel *m_footnote = nullptr;
};
