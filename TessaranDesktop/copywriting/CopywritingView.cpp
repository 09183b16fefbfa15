/*
 * Ties the four tabs, the batch notice and the shared stores into one section. A change of jobs is
 * gathered by onJobsChanged and worked through by applyJobs, which feeds the review store and then
 * refreshes the badges, start panel and notice. A start goes from startBatch straight to
 * sendBatch, or first through askAgain and confirmAgain when an account's outcome is unknown.
 * selectTab is the one way to change tab, for clicks and code alike.
 */
#include "copywriting/CopywritingView.h"

#include "accounts/AccountsStore.h"
#include "ui/BareLayout.h"
#include "ui/TabStrip.h"
#include "client/PeriodMode.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "copywriting/CopyAccountStep.h"
#include "copywriting/CopyBatchNotice.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopyHistoryTab.h"
#include "copywriting/CopyIdeaBlock.h"
#include "copywriting/CopyLaunchTab.h"
#include "copywriting/CopyReviewTab.h"
#include "copywriting/CopySquareTab.h"
#include "copywriting/CopyStartPanel.h"
#include "copywriting/CopyWidgets.h"
#include "review/HistoryFilterBar.h"
#include "review/HistoryStore.h"
#include "review/ReviewStore.h"
#include "square/SquareStore.h"
#include "ui/AgainConfirmLayer.h"
#include "ui/RoundedBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using BatchMath::CopyMode;

QString tabTitle(CopywritingView::Tab tab)
{
    switch (tab) {
    case CopywritingView::Tab::launch:
        return QStringLiteral("批量发起");
    case CopywritingView::Tab::review:
        return QStringLiteral("审核");
    case CopywritingView::Tab::square:
        return QStringLiteral("爆款广场");
    case CopywritingView::Tab::history:
        return QStringLiteral("历史");
    }
    return QString();
}

QString tabId(CopywritingView::Tab tab)
{
    switch (tab) {
    case CopywritingView::Tab::launch:
        return QStringLiteral("copy.tab.launch");
    case CopywritingView::Tab::review:
        return QStringLiteral("copy.tab.review");
    case CopywritingView::Tab::square:
        return QStringLiteral("copy.tab.square");
    case CopywritingView::Tab::history:
        return QStringLiteral("copy.tab.history");
    }
    return QString();
}

const QList<CopywritingView::Tab> kTabs{CopywritingView::Tab::launch, CopywritingView::Tab::review,
                                        CopywritingView::Tab::square, CopywritingView::Tab::history};

} // namespace

CopywritingView::CopywritingView(Stores stores, Clock *clock, std::optional<QString> initialIdea, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_clock(Clock::required(clock, "CopywritingView"))
{
    requiredMode(m_stores.scriptedMode, "CopywritingView");
    setObjectName(QStringLiteral("copy.view"));
    auto *column = bareColumn(this, 0);
    // The header comes before the pages because buildPages puts the history filters into it and
    // refreshTabs needs its tab strip.
    m_header = buildHeader();
    column->addWidget(m_header);
    auto *divider = new RoundedBox(DSColor::hairline(), 0, this);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    m_notice = new CopyBatchNotice(m_stores, m_clock, this);
    connect(m_notice, &CopyBatchNotice::resent, this, [this]() { selectTab(Tab::launch); });
    column->addWidget(m_notice);

    m_pages = new QStackedWidget(this);
    buildPages(initialIdea.value_or(QString()));
    column->addWidget(m_pages, 1);

    connect(m_stores.batch, &CopyBatchStore::jobsChanged, this, &CopywritingView::onJobsChanged);
    connect(m_stores.batch, &CopyBatchStore::runningChanged, m_notice, &CopyBatchNotice::refresh);
    connect(m_stores.review, &ReviewStore::groupsChanged, this, &CopywritingView::refreshTabs);
    connect(m_stores.batch, &CopyBatchStore::unknownAccountsChanged, this, &CopywritingView::refreshAgain);
    connect(m_stores.launch, &CopyLaunchState::selectedChanged, this, &CopywritingView::refreshAgain);
    refreshTabs();

    // The accounts load when the section comes on screen and they are not loaded.
    if (!m_stores.accounts->loaded())
        spawn(m_stores.accounts->load(), "CopywritingView.loadAccounts");
}

CopywritingView::~CopywritingView()
{
    // The history load begun in showEvent carries this lifetime's token and runs in a store that
    // outlives the view, so the lifetime is ended here.
    m_lifetime.end();
}

void CopywritingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    // Set before the load is considered, so a load that fails or is skipped is not tried again
    // here; Qt sends a show event each time the widget is shown.
    m_shownOnce = true;
    HistoryStore *history = m_stores.history;
    if (history && !history->total() && !history->loading())
        spawn(history->load(m_lifetime.token()), "CopywritingView.loadHistoryCount");
}

// MARK: header and tabs

QWidget *CopywritingView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("copy.header"));
    header->setFixedHeight(50);
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, DSColor::surface());
    header->setPalette(palette);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(16);
    row->addWidget(makeLabel(QStringLiteral("文案"), 15, QFont::Bold, DSColor::ink(), header,
                             QStringLiteral("content.copywriting")));
    m_tabs = new TabStrip(header);
    for (const Tab tab : kTabs) {
        m_tabs->addTab(tabTitle(tab), int(tab), tabId(tab));
        m_tabs->addBadge(int(tab), DSColor::warning());
    }
    connect(m_tabs, &TabStrip::chosen, this, [this](int tab) { selectTab(Tab(tab)); });
    row->addWidget(m_tabs);
    // buildPages appends the history filters after this stretch, which pushes them to the far end
    // of the header.
    row->addStretch(1);
    return header;
}

void CopywritingView::buildPages(QString initialIdea)
{
    // Pages are added in enum order (launch 0, review 1, square 2, history 3) because selectTab
    // uses int(tab) as the page index. A page added in between would shift the later ones and open
    // the wrong tab.
    m_launchTab = new CopyLaunchTab(m_stores, m_clock, std::move(initialIdea), m_pages);
    connect(m_launchTab, &CopyLaunchTab::pickHitsRequested, this, [this]() { selectTab(Tab::square); });
    connect(m_launchTab, &CopyLaunchTab::startRequested, this, &CopywritingView::startBatch);
    m_pages->addWidget(m_launchTab);

    auto *reviewTab = new CopyReviewTab(m_stores, m_pages);
    connect(reviewTab, &CopyReviewTab::launchVideoAsked, this, &CopywritingView::reviewLaunchVideo);
    connect(reviewTab, &CopyReviewTab::goLaunchAsked, this, &CopywritingView::reviewGoLaunch);
    m_pages->addWidget(reviewTab);

    m_squareTab = new CopySquareTab(m_stores, m_clock, m_pages);
    connect(m_squareTab, &CopySquareTab::startReplicateRequested, this, &CopywritingView::startReplicate);
    m_pages->addWidget(m_squareTab);

    // The history's count shows on its tab; its filters sit in the header.
    if (HistoryStore *history = m_stores.history)
        connect(history, &HistoryStore::rowsChanged, this, &CopywritingView::refreshTabs);
    auto *historyTab = new CopyHistoryTab(m_stores, m_clock, m_pages);
    connect(historyTab, &CopyHistoryTab::makeVideoRequested, this,
            [this](const HistoryRow &row) { Q_EMIT makeVideoRequested(row); });
    connect(historyTab, &CopyHistoryTab::renewRequested, this, &CopywritingView::goAccountsRequested);
    m_pages->addWidget(historyTab);
    if (HistoryStore *history = m_stores.history) {
        m_historyFilters = new HistoryFilterBar(history, m_header);
        // m_tab is still launch while the section is being built, so the filters start hidden;
        // selectTab shows and hides them from then on.
        m_historyFilters->setVisible(m_tab == Tab::history);
        m_header->layout()->addWidget(m_historyFilters);
    }
}

void CopywritingView::selectTab(Tab tab)
{
    m_tab = tab;
    m_pages->setCurrentIndex(int(tab));
    m_squareTab->setViewShown(tab == Tab::square);
    if (m_historyFilters)
        m_historyFilters->setVisible(tab == Tab::history);
    refreshTabs();
}

void CopywritingView::refreshTabs()
{
    const std::optional<qsizetype> reviewBadge = reviewBadgeCount();
    // selectTab also runs from code, such as after a batch start, so the strip is told the tab
    // even when nobody clicked it.
    m_tabs->setCurrent(int(m_tab));
    m_tabs->setCount(int(Tab::review), reviewBadge);
    if (m_stores.history)
        m_tabs->setCount(int(Tab::history), m_stores.history->total()); // arrives with the history list
}

std::optional<qsizetype> CopywritingView::reviewBadgeCount() const
{
    return CopyLaunch::reviewBadgeCount(m_stores.batch->jobs(), !m_stores.review->groups().isEmpty(),
                                        m_stores.review->pendingCount());
}

// MARK: the tabs' state

const QString &CopywritingView::unifiedIdea() const
{
    // The view passes on the form's reference and keeps no copy that could fall out of step.
    return m_launchTab->form().unifiedIdea();
}

const QHash<quint64, QString> &CopywritingView::overrides() const
{
    return m_launchTab->form().overrides();
}

void CopywritingView::setOverrideText(quint64 accountId, const QString &text)
{
    m_launchTab->ideaBlock()->setOverrideText(accountId, text);
}

bool CopywritingView::pickingReady() const
{
    return m_launchTab->accountStep()->pickingReady();
}

const std::optional<QString> &CopywritingView::readyNote() const
{
    return m_launchTab->accountStep()->readyNote();
}

void CopywritingView::selectReadyAccounts()
{
    m_launchTab->accountStep()->selectReadyAccounts();
}

QList<CopySource> CopywritingView::hitSources() const
{
    return m_launchTab->form().hitSources();
}

QList<TPAccount> CopywritingView::selectableAccounts() const
{
    return m_launchTab->form().selectableAccounts();
}

const std::optional<QDateTime> &CopywritingView::batchStartedAt() const
{
    return m_notice->startedAt();
}

bool CopywritingView::batchNoticeDismissed() const
{
    return m_notice->dismissed();
}

void CopywritingView::resendFailed()
{
    m_notice->resendFailed();
}

void CopywritingView::dismissBatchNotice()
{
    m_notice->dismiss();
}

void CopywritingView::refreshNotice()
{
    m_notice->refresh();
}

void CopywritingView::addSquareCards(const CopySourceCatalog &cards)
{
    m_squareTab->addCards(cards);
}

// MARK: what ties the tabs together

void CopywritingView::startBatch()
{
    // A second click before the first start has been drawn finds the batch
    // running and does nothing.
    if (m_launchTab->form().startDisabled())
        return;
    const QStringList unknown = unknownAccountNames();
    if (!unknown.isEmpty()) {
        askAgain(unknown);
        return;
    }
    sendBatch();
}

// Several jobs can belong to one account, so names are gathered by account id: jobs for 7, 9 and
// 7, all of unknown outcome, give two names, 7's first. Two accounts that share a name are both
// listed.
QStringList CopywritingView::unknownAccountNames() const
{
    QStringList names;
    QSet<quint64> seen;
    for (const GenJob &job : m_launchTab->form().startJobs()) {
        if (!m_stores.batch->accountOutcomeUnknown(job.tpaId) || seen.contains(job.tpaId))
            continue;
        seen.insert(job.tpaId);
        names.append(job.accountName);
    }
    return names;
}

// Serves both a new question and an update of the open one. The layer is made and connected once;
// m_again is a QPointer, so it turns null if the layer is deleted and the next ask makes a new
// one.
void CopywritingView::askAgain(const QStringList &names)
{
    if (!m_again) {
        m_again = new AgainConfirmLayer(this, QStringLiteral("copy.again"), CopyLaunch::againStartOkText());
        // The card is gone before the batch starts, so a second click lands
        // on the section, where starting waits for the batch.
        connect(m_again, &AgainConfirmLayer::confirmed, this, &CopywritingView::confirmAgain);
        // As the card goes the focus lands on the launch tab, shown already,
        // where Return starts nothing (开始生成 would start a charged batch
        // once the question is settled).
        m_again->setSafeFocus(m_tabs->choice(int(Tab::launch)));
    }
    // The number moves on only when no question is open. The first ask takes m_asks from 0 to 1;
    // when refreshAgain changes the names on the open card it stays 1, so confirming that card
    // still matches.
    if (!m_again->askedKey())
        ++m_asks;
    m_again->ask(m_asks, CopyLaunch::againStartTitle(), CopyLaunch::againStartBody(names));
}

void CopywritingView::confirmAgain(quint64 ask)
{
    // A confirmation of an earlier question is dropped, and so is one that arrives after the form
    // has become unable to start.
    if (ask != m_asks || m_launchTab->form().startDisabled())
        return;
    sendBatch();
}

void CopywritingView::refreshAgain()
{
    if (!m_again || !m_again->askedKey())
        return;
    // A form that cannot start counts as having no unknown accounts, so the question is withdrawn
    // then too, as it is when those accounts are deselected.
    const QStringList unknown = m_launchTab->form().startDisabled() ? QStringList() : unknownAccountNames();
    if (unknown.isEmpty()) {
        m_again->withdraw();
        return;
    }
    askAgain(unknown);
}

void CopywritingView::sendBatch()
{
    const QList<GenJob> jobs = m_launchTab->form().startJobs();
    m_starting = true;
    m_stores.batch->start(jobs);
    m_starting = false;
    // The review store takes in the jobs here instead of waiting for the queued applyJobs, so it
    // has them before selectTab shows the review tab. It gets the batch's own list as it stands
    // after start, not the local one.
    m_stores.review->ingest(m_stores.batch->jobs(), m_stores.accounts->accounts());
    m_notice->batchStarted();
    selectTab(Tab::review);
    m_notice->refresh();
    m_launchTab->startPanel()->refresh();
}

// The first signal of a turn sets the flag and queues applyJobs; the rest return at once, so 20
// signals lead to one pass. The queued call is bound to this view, and Qt drops it if the view is
// destroyed first.
void CopywritingView::onJobsChanged()
{
    if (m_jobsDue)
        return;
    m_jobsDue = true;
    QMetaObject::invokeMethod(this, &CopywritingView::applyJobs, Qt::QueuedConnection);
}

void CopywritingView::applyJobs()
{
    if (!m_jobsDue)
        return;
    // Cleared before the work, so a change of jobs made during it queues another pass instead of
    // being lost.
    m_jobsDue = false;
    // The review store needs loaded accounts, at least one job and no recovery under way. An
    // emptied batch is therefore not passed on from here, while the badges, start panel and notice
    // below are refreshed in any case.
    if (!m_starting && m_stores.accounts->loaded() && !m_stores.batch->jobs().isEmpty()
        && !m_stores.review->recovering())
        m_stores.review->ingest(m_stores.batch->jobs(), m_stores.accounts->accounts());
    refreshTabs();
    m_launchTab->startPanel()->refresh();
    m_notice->refresh();
}

void CopywritingView::reviewGoLaunch()
{
    // Emptied before the tab changes, because selectTab recounts the review badge from the batch's
    // jobs.
    m_stores.batch->setJobs({});
    selectTab(Tab::launch);
}

void CopywritingView::reviewLaunchVideo()
{
    Q_EMIT makeVideoRequested(std::nullopt);
}

void CopywritingView::startReplicate(const QList<SquareBasketItem> &items)
{
    SquareStore *square = m_stores.square;
    m_stores.launch->setMode(CopyMode::replicate);
    const std::optional<quint64> squareAccountId = square ? square->accountId() : std::nullopt;
    // An account already chosen wins: with none selected and the square on account 12 the form
    // gets {12}, while a selection of {5} stays as it is.
    if (m_stores.launch->selected().isEmpty() && squareAccountId)
        m_stores.launch->setSelected({*squareAccountId});
    m_stores.launch->setPicks(appendBasketItems(items, m_squareTab->catalog(), m_stores.launch->picks()));
    // The items come by reference, so the basket is emptied only after they have been turned into
    // picks.
    if (square)
        square->clearBasket();
    selectTab(Tab::launch);
}
