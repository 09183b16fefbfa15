/*
 * Wires the review desk together and keeps it in step with the stores. Changes come in as store
 * and batch signals: changed groups and jobs are gathered into one refresh on the next turn, while
 * narrower signals refresh just the parts they touch. Picks, paging and filing go the other way,
 * as calls on the ReviewStore, and no group is edited here. Content goes through scheduleRefresh
 * and geometry through schedulePositions, and a refresh of the frames ends by asking for the
 * second. Changed jobs are filed only while the desk is visible, or when it is next shown.
 */
#include "review/ReviewView.h"

#include "accounts/AccountsStore.h"
#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Spawn.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingService.h"
#include "review/EditSheet.h"
#include "review/RefineSheet.h"
#include "review/ReviewBandColumn.h"
#include "review/ReviewDeskHeader.h"
#include "review/ReviewDeskLooks.h"
#include "review/ReviewEmptyState.h"
#include "review/ReviewFrameBuilder.h"
#include "review/ReviewLaunchBar.h"
#include "review/ReviewTitle.h"
#include "review/ReviewWidgets.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/Divider.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace ReviewWidgets;
using ReviewDeskLooks::fillBackground;

namespace {

// The brand-inked outlined button that loads an older page.
LabelButton::Look loadMoreLook(bool enabled)
{
    // The look depends on the enabled state passed in, not on the button, so refreshPaging has to
    // ask for it again whenever that state changes.
    LabelButton::Look look = ReviewDeskLooks::outlinedLook(QFont::DemiBold, 15, 9, false, enabled);
    if (enabled)
        look.text = DSColor::brandDeep();
    return look;
}

} // namespace

// Builds the widgets first and connects the stores afterwards, because the connected lambdas use
// m_frames, m_paging and the bars without testing them for null.
ReviewView::ReviewView(ReviewStore *store, AccountsStore *accounts, CopyBatchStore *batch,
                       std::optional<RefineServices> refine, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_accounts(accounts)
    , m_batch(batch)
    , m_refine(RefineServices::checked(std::move(refine), "ReviewView"))
{
    setObjectName(QStringLiteral("review.view"));

    auto *column = bareColumn(this, 0);
    m_header = new ReviewDeskHeader(store, batch, &m_jobShapes, this);
    connect(m_header, &ReviewDeskHeader::allPendingAsked, this, &ReviewView::toggleAllPending);
    connect(m_header, &ReviewDeskHeader::pickFirstAsked, this, &ReviewView::pickFirst);
    column->addWidget(m_header);
    column->addWidget(makeDivider(DSColor::faintRule(), this));
    NoticeBand::Style errorStyle;
    errorStyle.marked = false;
    m_error = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("review.error"), errorStyle, this);
    column->addWidget(m_error);

    m_body = new QStackedWidget(this);
    // Has to be the first page added: refreshFrames goes back to the matrix as m_body->widget(0).
    // The call also makes m_frames and m_column, which the connections below rely on.
    m_body->addWidget(buildMatrix());
    m_empty = new ReviewEmptyState(this);
    connect(m_empty, &ReviewEmptyState::goLaunchAsked, this, &ReviewView::goLaunchAsked);
    connect(m_empty, &ReviewEmptyState::allPendingAsked, this, &ReviewView::showAllPending);
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);
    column->addWidget(makeDivider(DSColor::faintRule(), this));
    m_launchBar = new ReviewLaunchBar(store, this);
    connect(m_launchBar, &ReviewLaunchBar::launchVideoAsked, this, &ReviewView::launchVideoAsked);
    column->addWidget(m_launchBar);
    installShortcuts();

    // Single shot, so that isActive() can serve schedulePositions as the mark of a round already
    // asked for: ten resizes in one turn lead to one updatePositions.
    m_positionsTimer = new QTimer(this);
    m_positionsTimer->setSingleShot(true);
    m_positionsTimer->setInterval(0);
    connect(m_positionsTimer, &QTimer::timeout, this, &ReviewView::updatePositions);

    connect(store, &ReviewStore::groupsChanged, this, &ReviewView::scheduleRefresh);
    // Only the picking is switched while a card is busy; the frames need no new groups for that,
    // so no full refresh is asked for.
    connect(store, &ReviewStore::busyCardIdChanged, this, [this]() {
        m_frames->setPickEnabled(!m_store->busyCardId().has_value());
    });
    connect(store, &ReviewStore::onlyPendingChanged, this, [this]() {
        refreshFrames();
        refreshHeader();
        schedulePositions();
    });
    connect(store, &ReviewStore::errorMsgChanged, this, &ReviewView::refreshError);
    // The frames are left out, since refreshFrames reads nothing of the recovering state; the
    // paging row and the empty state do.
    connect(store, &ReviewStore::recoveringChanged, this, [this]() {
        refreshHeader();
        refreshPaging();
        refreshEmpty();
    });
    connect(store, &ReviewStore::historyPagingChanged, this, [this]() {
        refreshHeader();
        refreshPaging();
    });
    connect(store, &ReviewStore::viewingAllPendingChanged, this, &ReviewView::refreshHeader);
    connect(store, &ReviewStore::unlockMultiChanged, this, &ReviewView::refreshLaunchBar);
    connect(batch, &CopyBatchStore::jobsChanged, this, [this]() {
        // Filed with the refresh of the next turn, once for all the job
        // changes of this one (a desk off screen files nothing: showing it
        // files the batch). The source lines and the header follow the
        // jobs too.
        m_syncDue = true;
        scheduleRefresh();
    });
    connect(batch, &CopyBatchStore::runningChanged, this, &ReviewView::refreshHeader);

    // The store may already hold groups, for which no signal will come, so the first refresh is
    // made directly. Nothing is filed here: showEvent does that.
    refreshGroups();
    refreshError();
    refreshShortcuts();
}

// The members go before the child widgets, which QWidget's destructor deletes. Among the members
// m_frames goes before m_column, whose pointer it was given, because it is declared later; keep
// that order in the class.
ReviewView::~ReviewView() = default;

// MARK: building

QWidget *ReviewView::buildMatrix()
{
    auto *page = new QWidget(this);
    auto *column = bareColumn(page, 0);
    m_scroll = new QScrollArea(page);
    m_scroll->setObjectName(QStringLiteral("review.matrix"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport's width the same when the content grows past
    // its height; otherwise the wrapped text could be laid out again at another width.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    m_matrix = new QWidget();
    m_matrix->setObjectName(QStringLiteral("review.matrix.content"));
    m_matrixLayout = new QVBoxLayout(m_matrix);
    m_matrixLayout->setContentsMargins(24, 18, 24, 18);
    m_matrixLayout->setSpacing(14);

    m_paging = new QWidget(m_matrix);
    m_paging->setObjectName(QStringLiteral("review.paging"));
    auto *pagingRow = bareRow(m_paging, 12);
    m_pagingProgress = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), m_paging,
                                 QStringLiteral("review.paging.progress"));
    pagingRow->addWidget(m_pagingProgress);
    pagingRow->addStretch(1);
    pagingRow->addSpacing(8);
    m_pagingSpinner = new ActivityIndicator(12, m_paging);
    pagingRow->addWidget(m_pagingSpinner);
    m_loadMore = Buttons::make(QString(), loadMoreLook(true), QStringLiteral("review.paging.loadmore"), m_paging);
    connect(m_loadMore, &QAbstractButton::clicked, this, &ReviewView::loadMoreHistory);
    pagingRow->addWidget(m_loadMore);
    m_matrixLayout->addWidget(m_paging);
    // Takes up the spare height, so that a few groups stay at the top instead of spreading over
    // the viewport.
    m_matrixLayout->addStretch(1);
    m_scroll->setWidget(m_matrix);
    // The frames keep their places when the desk grows or shrinks at the
    // bottom (a frame below the shown part built, given its cards or
    // measured): only the part uncovered is painted again, not every card
    // shown. The content paints nothing of its own but its background.
    m_matrix->setAttribute(Qt::WA_StaticContents);
    column->addWidget(m_scroll, 1);

    auto *strip = new QWidget(page);
    strip->setObjectName(QStringLiteral("review.scrollstrip"));
    strip->setFixedHeight(25);
    fillBackground(strip, DSColor::bar());
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(24, 5, 24, 5);
    m_scrollHint = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), strip, QStringLiteral("review.scrollhint"));
    stripRow->addWidget(m_scrollHint, 0, Qt::AlignCenter);
    column->addWidget(strip);

    // The column comes first, since the builder is given a pointer to it.
    m_column = std::make_unique<ReviewBandColumn>(m_scroll, m_matrix, m_matrixLayout);
    m_frames = std::make_unique<ReviewFrameBuilder>(m_matrix, m_matrixLayout, m_column.get());
    // Frames are made over several turns and long after this method has run, so each is connected
    // when the builder announces it rather than in a loop here.
    connect(m_frames.get(), &ReviewFrameBuilder::frameMade, this, [this](ReviewGroupFrame *frame) {
        connect(frame, &ReviewGroupFrame::pickToggleRequested, this, &ReviewView::togglePick);
        connect(frame, &ReviewGroupFrame::refineRequested, this, &ReviewView::openRefine);
        connect(frame, &ReviewGroupFrame::editRequested, this, &ReviewView::openEdit);
        connect(frame, &ReviewGroupFrame::expandToggleRequested, this, &ReviewView::toggleExpanded);
    });
    // The viewport tells of a changed visible area and the content of a changed layout;
    // eventFilter turns both into a request for new positions.
    m_scroll->viewport()->installEventFilter(this);
    m_matrix->installEventFilter(this);
    // Scrolling judges the positions at once, while resizes and relayouts wait for the timer.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReviewView::updatePositions);
    return page;
}

void ReviewView::installShortcuts()
{
    // A window shortcut fires whichever widget of the active window has the focus, so the keys
    // have to be switched off explicitly; m_shortcuts keeps them for refreshShortcuts.
    const auto add = [this](QKeySequence keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
        m_shortcuts.append(shortcut);
    };
    // Qt numbers the digit keys in sequence, so n = 2 gives Key_0 + 2, which is Key_2. The lambda
    // copies n, as the loop variable is gone when the key is pressed.
    for (int n = 1; n <= 3; ++n)
        add(QKeySequence(Qt::Key(Qt::Key_0 + n)), [this, n]() { pressDigit(n); });
    add(QKeySequence(Qt::Key_E), [this]() { pressEdit(); });
    add(QKeySequence(Qt::Key_R), [this]() { pressRefine(); });
    add(QKeySequence(Qt::Key_Left), [this]() { moveFocus(-1); });
    add(QKeySequence(Qt::Key_Right), [this]() { moveFocus(1); });
}

// MARK: derived values

QList<ReviewStore::Group> ReviewView::visibleGroups() const
{
    // The test is the frame builder's own. Positions in this list differ from those in
    // m_store->groups() once a group is filtered out, so m_focusIndex must not be used on it.
    QList<ReviewStore::Group> shown;
    for (const ReviewStore::Group &group : m_store->groups()) {
        if (ReviewFrameBuilder::shows(group, m_store->onlyPending()))
            shown.append(group);
    }
    return shown;
}

bool ReviewView::allPendingMode() const
{
    return m_header->allPendingMode();
}

bool ReviewView::showsFailuresInline() const
{
    return m_header->showsFailuresInline();
}

QString ReviewView::generatingFullText() const
{
    return m_header->generatingFullText();
}

std::optional<QString> ReviewView::scrollHint() const
{
    // The counts of ReviewTitle::belowViewportCounts over the shown groups,
    // read from the frames below the visible area only: all groups are
    // shown unless only the pending ones are (no confirmed card among them
    // then), and an account with a confirmed card is left out.
    const bool onlyPending = m_store->onlyPending();
    QSet<quint64> accounts;
    int pending = 0;
    for (const ReviewGroupFrame *frame : m_column->framesBelow()) {
        const ReviewStore::Group &group = frame->group();
        if (!onlyPending && m_store->accountHasConfirmed(group.tpaId))
            continue;
        // A set, because an account can have several groups, while the cards of each are added up:
        // two groups of one account with 3 and 2 cards give 1 account and 5 pending.
        accounts.insert(group.tpaId);
        pending += int(group.cards.size());
    }
    return ReviewTitle::scrollHintText(int(accounts.size()), pending);
}

const ReviewJobShapes::Shapes &ReviewView::jobShapes() const
{
    // The header was given a pointer to the same m_jobShapes, so both read the jobs through one
    // object; it is mutable so that this const method can ask it.
    return m_jobShapes.of(m_batch->jobs());
}

int ReviewView::matrixViewportHeight() const
{
    return m_scroll->viewport()->height();
}

// MARK: actions

void ReviewView::sync()
{
    // Cleared even when nothing is filed. An empty batch returns before ingest, which leaves the
    // store's groups as they are.
    m_syncDue = false;
    if (!m_store || m_batch->jobs().isEmpty())
        return;
    m_store->ingest(m_batch->jobs(), m_accounts->accounts());
}

void ReviewView::toggleAllPending()
{
    // Going back needs a batch to go back to. Without jobs a second press falls through and loads
    // the pending copies again, and the mode stays on.
    if (m_store->viewingAllPending() && !m_batch->jobs().isEmpty()) {
        m_store->setViewingAllPending(false);
        sync();
        return;
    }
    showAllPending();
}

void ReviewView::showAllPending()
{
    const QList<TPAccount> accounts = m_accounts->accounts();
    // The mode is set before the load starts, so the header changes at once and does not wait for
    // the history. The load is asked for with true here, where the listing is opened; the calls
    // for further pages pass false.
    m_store->setViewingAllPending(true);
    spawn(m_store->loadPendingHistory(accounts, true), "ReviewView.showAllPending");
}

void ReviewView::pickFirst()
{
    spawn(m_store->confirmFirstPerAccount(), "ReviewView.pickFirst");
}

void ReviewView::loadMoreHistory()
{
    if (!m_store->historyHasMore())
        return;
    spawn(m_store->loadPendingHistory(m_accounts->accounts(), false), "ReviewView.loadMore");
}

void ReviewView::autoLoadIfNeeded(int rowTop)
{
    // rowTop is the paging row's top in viewport coordinates. With a viewport of 600 and a band of
    // 240 the page loads at 840 or less and not at 841; a height of 0 loads nothing.
    const int height = matrixViewportHeight();
    if (height > 0 && rowTop <= height + kAutoLoadBand && m_store->canLoadMoreHistory())
        spawn(m_store->loadPendingHistory(m_accounts->accounts(), false), "ReviewView.autoLoad");
}

void ReviewView::togglePick(quint64 copyId, bool picked)
{
    // picked is the state the card has now, not the one wanted: a picked card is unconfirmed,
    // another one confirmed.
    if (picked)
        spawn(m_store->unconfirm(copyId), "ReviewView.unconfirm");
    else
        spawn(m_store->confirm(copyId), "ReviewView.confirm");
}

void ReviewView::toggleExpanded(quint64 copyId)
{
    // Has to be set before refreshFrames, which passes it to the builder once and clears it.
    m_expandedChanged = true;
    if (m_expandedIds.contains(copyId))
        m_expandedIds.remove(copyId);
    else
        m_expandedIds.insert(copyId);
    refreshFrames();
}

void ReviewView::setFocusIndex(int index)
{
    // Takes the index as given, counted over all of the store's groups. The range is checked where
    // the index is used, in focusedRef and pressDigit, because the groups can become fewer after
    // it was set.
    if (m_focusIndex == index)
        return;
    m_focusIndex = index;
    m_frames->setFocusIndex(m_focusIndex);
}

void ReviewView::openRefine(const ReviewCardRef &card)
{
    // One sheet at a time, of either kind. Without refine services the request is ignored, from a
    // click as from the R key.
    if (m_refineSheet || m_editSheet || !m_refine)
        return;
    m_refineTarget = card;
    auto *sheet = new RefineSheet(m_store, card, m_refine->copywriting, this, [pay = m_refine->pay] { return pay; },
                                  m_refine->balance, m_refine->clock);
    m_refineSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        // Only the sheet still held as the current one may clear the target, so a late signal
        // cannot reset the state of a newer sheet.
        if (m_refineSheet == sheet) {
            m_refineTarget.reset();
            m_refineSheet = nullptr;
        }
        // The sheet is still sending its own signal here, so it is deleted later, from the event
        // loop, and not on the spot.
        sheet->deleteLater();
        refreshShortcuts();
    });
    // The target was set above, which is what turns the keys off; with them on, a digit pressed
    // over the sheet could change a pick behind it.
    refreshShortcuts();
    // open() returns at once, unlike exec(), so everything that follows the closing belongs in the
    // finished handler.
    sheet->open();
}

void ReviewView::openEdit(const ReviewCardRef &card)
{
    // Works as openRefine does, but needs no services, so editing is there even when refining is
    // not.
    if (m_refineSheet || m_editSheet)
        return;
    m_editTarget = card;
    auto *sheet = new EditSheet(m_store, card, this);
    m_editSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        if (m_editSheet == sheet) {
            m_editTarget.reset();
            m_editSheet = nullptr;
        }
        sheet->deleteLater();
        // Comes after the target is reset, since refreshShortcuts reads it; the other way round
        // the keys would stay off.
        refreshShortcuts();
    });
    refreshShortcuts();
    sheet->open();
}

// MARK: keys

std::optional<ReviewCardRef> ReviewView::focusedRef() const
{
    const QList<ReviewStore::Group> &groups = m_store->groups();
    if (m_focusIndex < 0 || m_focusIndex >= groups.size())
        return std::nullopt;
    const ReviewStore::Group &group = groups.at(m_focusIndex);
    if (group.cards.isEmpty())
        return std::nullopt;
    // The first confirmed card stands for the group, else its first card: with only the third of
    // three confirmed chosen becomes 2, with none it stays 0.
    int chosen = 0;
    for (int c = 0; c < group.cards.size(); ++c) {
        if (group.cards.at(c).confirmed) {
            chosen = c;
            break;
        }
    }
    return cardRef(group.cards.at(chosen), group, chosen);
}

void ReviewView::pressDigit(int n)
{
    const QList<ReviewStore::Group> &groups = m_store->groups();
    if (m_focusIndex < 0 || m_focusIndex >= groups.size())
        return;
    const ReviewStore::Group &group = groups.at(m_focusIndex);
    // n counts from 1 and the cards from 0. In a group of two cards the key 3 does nothing; the
    // key of a card already confirmed takes the pick back.
    if (n < 1 || n > group.cards.size())
        return;
    const ReviewStore::Card &card = group.cards.at(n - 1);
    togglePick(card.copy.id, card.confirmed);
}

void ReviewView::pressEdit()
{
    if (const auto ref = focusedRef())
        openEdit(*ref);
}

void ReviewView::pressRefine()
{
    if (const auto ref = focusedRef())
        openRefine(*ref);
}

void ReviewView::moveFocus(int delta)
{
    const int count = int(m_store->groups().size());
    // Also keeps the bounds below valid: with no groups the upper one would be -1, under the lower
    // one, which std::clamp does not allow.
    if (count < 1)
        return;
    // Stops at the ends instead of wrapping: of 4 groups, 3 + 1 gives 4 and is held at 3. An index
    // left too high by a shrunken list is brought back into range the same way.
    setFocusIndex(std::clamp(m_focusIndex + delta, 0, count - 1));
}

void ReviewView::refreshShortcuts()
{
    // Worked out afresh from the visibility and the two targets, so whatever changes one of them
    // has to call this afterwards.
    const bool on = isVisible() && !m_refineTarget && !m_editTarget;
    for (QShortcut *shortcut : std::as_const(m_shortcuts))
        shortcut->setEnabled(on);
}

// MARK: refreshing

void ReviewView::scheduleRefresh()
{
    // The first request of a turn starts the timer and the others find the flag set: fifty job
    // changes lead to one refresh.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this]() { flushRefresh(); });
}

void ReviewView::flushRefresh()
{
    // showEvent may have flushed already; the timer that was started earlier then finds the flag
    // clear and does nothing.
    if (!m_refreshPending)
        return;
    // Filed while the refresh is still due: the groups the filing changes
    // are refreshed now, not on another turn.
    if (m_syncDue && isVisible())
        sync();
    // A hidden desk drops the mark without losing the jobs, because showEvent calls sync()
    // whatever the mark says.
    m_syncDue = false;
    m_refreshPending = false;
    refreshGroups();
}

void ReviewView::refreshGroups()
{
    refreshFrames();
    refreshHeader();
    refreshPaging();
    refreshEmpty();
    refreshLaunchBar();
}

void ReviewView::refreshFrames(bool framesTurn)
{
    const QList<ReviewStore::Group> &groups = m_store->groups();
    const ReviewJobShapes::Shapes &shapes = jobShapes();
    ReviewFrameBuilder::Look look;
    look.kinds = &shapes.kinds;
    // The jobs' kinds changed: every source line is made again; else only
    // those of the groups that changed.
    look.kindsChanged = std::exchange(m_framesShapeRevision, shapes.revision) != shapes.revision;
    look.expanded = &m_expandedIds;
    // Read and cleared in one step, so the builder hears of a change of the expanded cards once
    // and later refreshes do not repeat the work.
    look.expandedChanged = std::exchange(m_expandedChanged, false);
    look.focusIndex = m_focusIndex;
    look.pickEnabled = !m_store->busyCardId().has_value();
    look.onlyPending = m_store->onlyPending();
    look.framesTurn = framesTurn;
    m_frames->refresh(groups, look);
    // The exchange runs only when frames wait, and lets a single timer be under way. Each turn
    // calls back with framesTurn set and asks for another as long as some still wait.
    if (m_frames->framesWaiting() && !std::exchange(m_framesDue, true)) {
        QTimer::singleShot(0, this, [this] {
            m_framesDue = false;
            refreshFrames(true);
        });
    }
    m_hintStale = true;
    // Judged by all of the store's groups, not the filtered ones: a filter that hides every group
    // still leaves the matrix page up.
    m_body->setCurrentWidget(groups.isEmpty() ? m_empty : m_body->widget(0));
    schedulePositions();
}

void ReviewView::refreshHeader()
{
    m_header->refresh();
}

void ReviewView::refreshError()
{
    const std::optional<QString> message = m_store->errorMsg();
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

void ReviewView::refreshPaging()
{
    const int loaded = m_store->historyLoaded();
    const bool shown = loaded >= 1;
    m_paging->setVisible(shown);
    if (!shown) {
        // Unset differs from both true and false, so the next listing is judged afresh even if its
        // paging row appears where the last one stood.
        m_nearBottom.reset();
        return;
    }
    const bool recovering = m_store->recovering();
    m_pagingProgress->setText(ReviewTitle::loadedText(loaded, m_store->historyTotal()));
    m_loadMore->setVisible(m_store->historyHasMore());
    m_loadMore->setEnabled(!recovering);
    // The ink is part of the look and has to follow the enabled state set above; restyle drops the
    // call when nothing differs.
    restyle(m_loadMore, loadMoreLook(!recovering));
    m_pagingSpinner->setVisible(recovering && m_store->historyHasMore());
    m_loadMore->setTitle(m_store->historyHasMore() ? ReviewTitle::loadMoreText(loaded, m_store->historyTotal())
                                                  : QStringLiteral("加载更多"));
    // Showing or hiding the row, or its button, can move what lies around it, so the positions are
    // judged again.
    schedulePositions();
}

void ReviewView::refreshEmpty()
{
    m_empty->setRecovering(m_store->recovering());
}

void ReviewView::refreshLaunchBar()
{
    m_launchBar->refresh();
}

void ReviewView::refreshScrollHint()
{
    // Counted again only when the groups or what lies below changed.
    if (!std::exchange(m_hintStale, false))
        return;
    const std::optional<QString> hint = scrollHint();
    m_scrollHint->setText(hint.value_or(QString()));
    m_scrollHint->setVisible(hint.has_value());
}

// MARK: positions

void ReviewView::schedulePositions()
{
    if (!m_positionsTimer->isActive())
        m_positionsTimer->start();
}

void ReviewView::updatePositions()
{
    // Layout changes still waiting are carried out now; otherwise the positions read below would
    // be those from before the change.
    if (QLayout *layout = m_matrix->layout())
        layout->activate();
    QWidget *viewport = m_scroll->viewport();
    // A height of 0 stands for the empty state, where the paging row must not call for a page.
    const int height = m_body->currentWidget() == m_empty ? 0 : viewport->height();
    // Comes before the judging, as a frame newly built can differ in height from the box that held
    // its place. What is left over gets another round.
    if (buildNearFrames())
        schedulePositions();
    if (m_column->updateBelow(height))
        m_hintStale = true;
    refreshScrollHint();

    // isHidden() tells what refreshPaging set on the row itself, not whether the desk is on
    // screen.
    if (m_paging->isHidden() || height <= 0)
        return;
    // The scroll offset is included: a row at 1200 in the content is at 700 when scrolled by 500.
    const int rowTop = m_paging->mapTo(viewport, QPoint(0, 0)).y();
    const bool near = rowTop <= height + kAutoLoadBand;
    // Acts on a change only, so a row that stays near does not ask on every scroll step. With a
    // limit of 840, a row at 700 asks for a page; pushed to 2000 by the new groups it counts as
    // far, and the next approach asks again.
    if (m_nearBottom == near)
        return;
    m_nearBottom = near;
    autoLoadIfNeeded(rowTop);
}

bool ReviewView::buildNearFrames()
{
    // A desk off screen builds nothing: showing it builds what it shows.
    if (!isVisible() || m_body->currentWidget() == m_empty)
        return false;
    // The scroll value is the content's y at the top of the viewport: 300 with a viewport of 600
    // gives the span from 300 to 900.
    const int shownTop = m_scroll->verticalScrollBar()->value();
    return m_frames->buildNear(shownTop, shownTop + m_scroll->viewport()->height());
}

// MARK: events

void ReviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    sync();
    // The desk comes on screen with its groups, not the empty state first,
    // and with the frames it shows built.
    flushRefresh();
    // The frames need their places before buildNearFrames can tell which of them are near the
    // shown part.
    m_matrix->layout()->activate();
    if (buildNearFrames())
        schedulePositions();
    refreshShortcuts();
    schedulePositions();
}

void ReviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // isVisible() is already false when Qt delivers the hide event, so this turns the keys off.
    refreshShortcuts();
}

void ReviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    schedulePositions();
}

bool ReviewView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && (watched == m_scroll->viewport() || watched == m_matrix)
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // The event is only watched: the base class's answer is returned, and the viewport and the
        // content still handle it themselves.
        schedulePositions();
    }
    return QWidget::eventFilter(watched, event);
}
