#pragma once

#include "client/Clock.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"
#include "copywriting/CopyLaunchRules.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingRecords.h"
#include "copywriting/CopywritingStores.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class AgainConfirmLayer;
class CopyBatchNotice;
class CopyLaunchTab;
class CopySquareTab;
class TabStrip;
class QStackedWidget;
struct SquareBasketItem;
struct TPAccount;

// The copywriting section's frame: the header with its four tabs and their
// badges, the batch notice and the stack of the tabs (launch form, review
// desk, trending square, copy history), each a view of its own over the
// stores this view hands them. The frame ties the tabs together: a started
// batch goes to the review tab, the square's basket to the launch form, the
// review desk and a resend back to it. The stores belong to the root view;
// the view state (tab, the form's ideas and overrides, the square's
// catalog, the batch's start time, notice dismissal) lives as long as this
// view.
class CopywritingView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopywritingView)

public:
    enum class Tab { launch, review, square, history };
    using Stores = CopywritingStores;

    // initialIdea: the unified idea to start with ("-uiTestIdeaText").
    CopywritingView(Stores stores, Clock *clock,
                    std::optional<QString> initialIdea = launchArgumentValue(QStringLiteral("-uiTestIdeaText")),
                    QWidget *parent = nullptr);
    ~CopywritingView() override;

    Tab tab() const { return m_tab; }
    void selectTab(Tab tab);
    std::optional<qsizetype> reviewBadgeCount() const;

    // The launch form's state and actions.
    const QString &unifiedIdea() const;
    const QHash<quint64, QString> &overrides() const;
    // Empty text removes the account's entry; anything else is kept as typed.
    void setOverrideText(quint64 accountId, const QString &text);
    bool pickingReady() const;
    const std::optional<QString> &readyNote() const;
    void selectReadyAccounts();
    QList<CopySource> hitSources() const;
    QList<TPAccount> selectableAccounts() const;

    // The batch notice.
    const std::optional<QDateTime> &batchStartedAt() const;
    bool batchNoticeDismissed() const;
    void resendFailed();
    void dismissBatchNotice();
    // Re-evaluates the notice line now (the 5 s timeline calls it too).
    void refreshNotice();

    // What ties the tabs together. Starting a batch that includes an
    // account whose latest route is of unknown outcome (it may have been
    // made and charged) sends nothing yet: a confirmation names those
    // accounts, and only confirming starts the batch, once, with the
    // choices as they are then; it is withdrawn when evidence settles them.
    void startBatch();
    void reviewGoLaunch();
    void reviewLaunchVideo();
    // The square's hand-over: replicate mode, the square's account chosen
    // when the form has none, the items not picked yet appended as sources
    // (from the square's catalog when it knows them), the square's basket
    // emptied, then the launch tab.
    void startReplicate(const QList<SquareBasketItem> &items);
    // Square cards seen while the square tab is shown.
    void addSquareCards(const CopySourceCatalog &cards);

Q_SIGNALS:
    // On to making videos: of a history row's copy, or (none) of the copies
    // the review desk picked.
    void makeVideoRequested(std::optional<HistoryRow> row);
    // A history row's way to renew its account.
    void goAccountsRequested();

protected:
    // The section's first showing reads the copy history when it was never
    // read, so the 历史 tab's count shows before the tab is opened.
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    void buildPages(QString initialIdea);
    void refreshTabs();
    // The batch's jobs changed: what follows from it runs once on the next
    // turn, however many jobs changed in this one (a batch's answers come
    // in bursts).
    void onJobsChanged();
    void applyJobs();
    // The names of the accounts a start would send to whose latest route is
    // of unknown outcome, in job order.
    QStringList unknownAccountNames() const;
    void sendBatch();
    void askAgain(const QStringList &names);
    void confirmAgain(quint64 ask);
    // The confirmation follows the accounts it names.
    void refreshAgain();

    Lifetime m_lifetime;
    Stores m_stores;
    Clock *m_clock;

    Tab m_tab = Tab::launch;
    bool m_starting = false;
    bool m_jobsDue = false;
    bool m_shownOnce = false;

    // Widgets.
    QWidget *m_header = nullptr;
    TabStrip *m_tabs = nullptr;
    CopyBatchNotice *m_notice = nullptr;
    QStackedWidget *m_pages = nullptr;
    CopyLaunchTab *m_launchTab = nullptr;
    CopySquareTab *m_squareTab = nullptr;
    // The history filters in the header, shown with the history tab.
    QWidget *m_historyFilters = nullptr;
    // The confirmation before starting again, made when first asked; each
    // ask is numbered, so only the current one's confirmation starts.
    QPointer<AgainConfirmLayer> m_again;
    quint64 m_asks = 0;
};
