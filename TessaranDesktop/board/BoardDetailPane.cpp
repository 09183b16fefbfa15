/*
 * Builds the pane's fixed widgets once in the constructor, then lets the store's change signals
 * drive three refresh methods, for the header, the banners and the body. Each reads the store
 * afresh, so the signals carry no data and may arrive in any order or more than once. The body has
 * the costly part: refreshBody compares snapshots and then does nothing, updates the cards in
 * place, builds the detail anew or shows the empty page. Clicks go the other way, either straight
 * to the store as a task or to the board for a confirmation, and their effects come back through
 * the signals.
 */
#include "board/BoardDetailPane.h"

#include "board/BoardChipRow.h"
#include "board/BoardCompositeFooter.h"
#include "board/BoardConfirmLayer.h"
#include "board/BoardFailedCard.h"
#include "board/BoardNavigation.h"
#include "board/BoardPaneTexts.h"
#include "board/BoardSegmentCard.h"
#include "board/BoardTexts.h"
#include "board/BoardView.h"
#include "board/UnsettledSend.h"
#include "board/VideoBoardStore.h"
#include "ui/BareLayout.h"
#include "ui/ClearLayout.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Divider.h"
#include "ui/ElidedLabel.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "ui/WidgetPaint.h"
#include "ui/ProgressBar.h"
#include "ui/RoundedBox.h"
#include "ui/WrappedLabel.h"
#include "credits/BalanceCenter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What the stall banner's refresh does: the selected task's status, then
// the list.
QCoro::Task<void> refreshStalled(VideoBoardStore *store)
{
    // Taken before the first co_await: once the coroutine has been suspended, the store pointer
    // may be used only if the guard still reports it alive.
    const Lifetime::Guard alive = store->lifetimeGuard();
    if (const std::optional<QString> selected = store->selectedTaskId()) {
        // The result is dropped on purpose, since the list is refreshed whatever loading the
        // status returned.
        const bool keep = co_await store->loadStatus(*selected);
        Q_UNUSED(keep);
        if (!alive)
            co_return;
    }
    // Nothing touches the store after this await, so the guard needs no second check.
    co_await store->refreshTasks();
}

// The state of the lost answer of a charged request of that kind (and, for
// a regeneration, that segment), if any.
std::optional<UnsettledSend::State> unsettledState(const QList<UnsettledSend> &unsettled, UnsettledSend::Kind kind,
                                                   qint64 segIndex)
{
    // The first match wins. The segment index counts only for Regenerate; for other kinds it is
    // ignored, which is why placeFailedCard can pass 0 with Rerun.
    for (const UnsettledSend &send : unsettled) {
        if (send.kind == kind && (kind != UnsettledSend::Kind::Regenerate || send.segIndex == segIndex))
            return send.state;
    }
    return std::nullopt;
}

} // namespace

// Order matters here: the three refresh methods write to the widgets without null checks, so they
// are called, and their signals connected, only after the header, banners, stack and footer exist.
BoardDetailPane::BoardDetailPane(BoardView &board, QWidget *parent)
    : QWidget(parent)
    , m_board(board)
{
    setObjectName(QStringLiteral("board.detail"));
    VideoBoardStore &store = m_board.store();
    auto *column = bareColumn(this, 0);

    column->addWidget(buildHeader());
    column->addWidget(makeDivider(DSColor::faintRule(), this));

    // Banners.
    m_error = buildBanner(QStringLiteral("board.error"), NoticeBand::Kind::failure);
    LabelButton::Look retryLook = Buttons::danger(actionPillSize());
    retryLook.fill = DSColor::white();
    m_retry = Buttons::make(QStringLiteral("重试"), retryLook, QStringLiteral("board.error.retry"), m_error);
    m_retry->setAccessibleName(m_retry->text());
    m_retry->setFixedHeight(kActionPillHeight);
    connect(m_retry, &QAbstractButton::clicked, this,
            [this] { spawn(m_board.store().retryLastAction(), "BoardDetail.retry"); });
    m_error->addControl(m_retry);
    LabelButton::Look dismissLook = Buttons::secondary(actionPillSize());
    dismissLook.text = DSColor::inkTertiary();
    LabelButton *dismiss = Buttons::make(QStringLiteral("知道了"), dismissLook, QStringLiteral("board.error.dismiss"), m_error);
    dismiss->setAccessibleName(dismiss->text());
    dismiss->setFixedHeight(kActionPillHeight);
    connect(dismiss, &QAbstractButton::clicked, this, [this] { m_board.store().dismissActionError(); });
    m_error->addControl(dismiss);
    column->addWidget(m_error);

    NoticeBand::Style quiet;
    quiet.ink = DSColor::inkTertiary();
    quiet.markInk = DSColor::inkTertiary();
    quiet.tint = DSColor::field();
    m_sync = buildBanner(QStringLiteral("board.syncError"), NoticeBand::Kind::info, QStringLiteral("↻"), quiet);
    column->addWidget(m_sync);
    m_notice = buildBanner(QStringLiteral("board.notice"), NoticeBand::Kind::info, QStringLiteral("✓"));
    column->addWidget(m_notice);
    m_stall = buildBanner(QStringLiteral("board.composingStall"), NoticeBand::Kind::warning, QStringLiteral("◷"));
    // This text is fixed, so refreshBanners only shows or hides the stall band and leaves its
    // wording alone.
    m_stall->setText(QStringLiteral("拼接比平常久 · 后台会自动恢复"));
    LabelButton::Look refreshLook = Buttons::secondary(actionPillSize());
    refreshLook.fill = DSColor::white();
    refreshLook.text = DSColor::warning();
    m_refresh = Buttons::make(QStringLiteral("刷新这条"), refreshLook, QStringLiteral("board.composing.refresh"), m_stall);
    m_refresh->setAccessibleName(m_refresh->text());
    m_refresh->setFixedHeight(kActionPillHeight);
    connect(m_refresh, &QAbstractButton::clicked, this,
            [this] { spawn(refreshStalled(&m_board.store()), "BoardDetail.refreshStalled"); });
    m_stall->addControl(m_refresh);
    column->addWidget(m_stall);
    m_compositeFailed = buildBanner(QStringLiteral("board.compositeFailed"), NoticeBand::Kind::warning, QStringLiteral("⟲"));
    column->addWidget(m_compositeFailed);
    // The selected task's charged requests whose answer was lost.
    m_unsettled = buildBanner(QStringLiteral("board.unsettled"), NoticeBand::Kind::warning, QStringLiteral("◷"));
    column->addWidget(m_unsettled);

    // Empty state or the scrolling detail.
    m_stack = new QStackedWidget(this);
    // Added to the stack before the scroll area, so it is the current page from the start.
    // buildBody relies on that to recognise the first time cards are shown.
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("board.detail.empty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(6);
    emptyLayout->addStretch(1);
    m_emptyTitle = makePlainLabel(QString(), designFont(13.5, QFont::DemiBold), DSColor::ink(), m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("board.detail.empty.title"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyTitle);
    QLabel *emptyHint = makeWrappedLabel(QStringLiteral("段只有「重抽」,无需逐段确认;抽完点一次「本批次全部合成」。"), 11,
                                         QFont::Normal, DSColor::inkMuted(), m_empty);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
    m_stack->addWidget(m_empty);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("board.detail.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which makes the cards narrow with the pane. With
    // the horizontal scroll bar off, anything wider than the viewport could not be reached by a
    // bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("board.detail.content"));
    m_scrollLayout = bareColumn(content, 0);
    m_scroll->setWidget(content);
    m_stack->addWidget(m_scroll);
    // Pairs with buildBody, which switches the viewport's updates off and starts this timer. With
    // an interval of 0 it fires once in a later turn of the event loop, and switching updates on
    // again schedules the repaint. If it were not started, the viewport would stay unpainted.
    m_paintBody.setSingleShot(true);
    m_paintBody.setInterval(0);
    connect(&m_paintBody, &QTimer::timeout, this, [this] { m_scroll->viewport()->setUpdatesEnabled(true); });
    column->addWidget(m_stack, 1);

    column->addWidget(makeDivider(DSColor::faintRule(), this));
    auto *footerBar = new RoundedBox(DSColor::frostedBar(), 0, this);
    auto *footerLayout = new QVBoxLayout(footerBar);
    footerLayout->setContentsMargins(22, 12, 22, 12);
    m_footer = new BoardCompositeFooter(store, footerBar);
    connect(m_footer, &BoardCompositeFooter::compositeOneRequested, this,
            [this] { m_board.confirmCompositeOne(); });
    connect(m_footer, &BoardCompositeFooter::compositeAllRequested, this,
            [this](bool goesToOutputs, qint64 count, qint64 estimate) {
                // The layer is looked up at the click and not when the pane is built, so the board
                // need not have it ready during this constructor.
                m_board.confirmLayer()->askCompositeAll(m_board.store(), goesToOutputs, count, estimate);
            });
    footerLayout->addWidget(m_footer);
    column->addWidget(footerBar);

    // The list must hold signals of one signature, because auto deduces a single member pointer
    // type for all of them. One with other parameters needs its own connect.
    for (auto signal : {&VideoBoardStore::detailChanged, &VideoBoardStore::tasksChanged,
                        &VideoBoardStore::selectedTaskIdChanged, &VideoBoardStore::busyChanged}) {
        connect(&store, signal, this, &BoardDetailPane::refreshHeader);
        connect(&store, signal, this, &BoardDetailPane::refreshBanners);
    }
    for (auto signal : {&VideoBoardStore::actionErrorChanged, &VideoBoardStore::syncErrorChanged,
                        &VideoBoardStore::noticeChanged, &VideoBoardStore::composingStalledChanged,
                        &VideoBoardStore::unsettledSendsChanged})
        connect(&store, signal, this, &BoardDetailPane::refreshBanners);
    // The body also follows the focused segment and the unsettled sends, as the cards show both.
    // One change in the store may arrive here through several signals; the snapshot test in
    // refreshBody makes the repeats cheap.
    for (auto signal : {&VideoBoardStore::detailChanged, &VideoBoardStore::tasksChanged,
                        &VideoBoardStore::selectedTaskIdChanged, &VideoBoardStore::busyChanged,
                        &VideoBoardStore::focusSegIndexChanged, &VideoBoardStore::unsettledSendsChanged})
        connect(&store, signal, this, &BoardDetailPane::refreshBody);

    // Signals report only later changes, so whatever the store already holds is read here once.
    refreshHeader();
    refreshBanners();
    refreshBody();
}

// Sets m_title, m_chipBox, m_chipRow and m_cancel as well as returning the bar, so it has to run
// before refreshHeader. The caller puts the bar into the column.
QWidget *BoardDetailPane::buildHeader()
{
    auto *bar = new RoundedBox(DSColor::bar(), 0, this);
    bar->setObjectName(QStringLiteral("board.header"));
    bar->setFixedHeight(50);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(22, 0, 22, 0);
    row->setSpacing(11);
    m_title = new ElidedLabel(Qt::ElideRight, bar);
    m_title->setFont(designFont(14, QFont::Bold));
    setTextColor(m_title, DSColor::ink());
    m_title->setObjectName(QStringLiteral("board.title"));
    m_title->setMinimumWidth(60);
    row->addWidget(m_title, 1);
    m_chipBox = new QWidget(bar);
    m_chipRow = bareRow(m_chipBox, 11);
    row->addWidget(m_chipBox);
    row->addSpacing(8);
    row->addStretch(0);

    m_cancel = Buttons::make(QStringLiteral("取消任务(未开始生成,全额退回)"),
                             Buttons::danger({11.5, QFont::DemiBold, 12, 6, 9}), QStringLiteral("board.cancel"), bar);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_board.confirmCancel(); });
    row->addWidget(m_cancel);

    // Cut with "…" where the pane is too narrow for the title, chips, the
    // cancel button and the whole hint (the smallest windows).
    ElidedLabel *hint = makeElidedLabel(QStringLiteral("只有不满意的段才需要点重抽 · 其余不用管"), designFont(11.5),
                                        DSColor::inkMuted(), bar);
    hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    hint->setObjectName(QStringLiteral("board.head.hint"));
    row->addWidget(hint);
    return bar;
}

// The explicit hide keeps the band hidden when the pane itself is shown; only refreshBanners
// brings it up. The caller still has to add it to the column.
NoticeBand *BoardDetailPane::buildBanner(const QString &id, NoticeBand::Kind kind, const QString &mark,
                                         const NoticeBand::Style &style)
{
    auto *banner = new NoticeBand(kind, id, style, this);
    if (!mark.isEmpty())
        banner->setMark(mark);
    banner->hide();
    return banner;
}

void BoardDetailPane::refreshHeader()
{
    const VideoBoardStore &store = m_board.store();
    const BoardFacts facts = store.facts();
    const QString title = detailTitle(facts);
    m_title->setFullText(title);
    m_title->setAccessibleName(title);

    // The chips that show what they showed stay as they are (a poll that
    // changes another task leaves them).
    QList<BoardChipFace> chips;
    // The chips are independent of each other and keep this order, so a cancelled task can also
    // show the pending settlement.
    if (const std::optional<QString> head = headChipText(facts))
        chips.append({QStringLiteral("board.head.chip"), *head, DSColor::brandDeep(), DSColor::brandTint()});
    if (facts.detail && facts.detail->status == QLatin1String("cancelled"))
        chips.append({QStringLiteral("board.cancelled"), QStringLiteral("已取消 · 词元已全额退回"), DSColor::inkTertiary(),
                      DSColor::hairline()});
    if (store.isSettlePending())
        chips.append({QStringLiteral("board.settlepending"), QStringLiteral("等补扣"), DSColor::warning(),
                      DSColor::warningTint()});
    showChips(m_chipBox, m_chipRow, chips, false);
    // An empty box is hidden so that the row leaves no spacing for it beside the title.
    m_chipBox->setVisible(!chips.isEmpty());

    // Whether the task can be cancelled decides if the button is there; a busy store only disables
    // it, so the header does not shift while an action runs.
    m_cancel->setVisible(store.canCancel());
    m_cancel->setEnabled(!store.busy());
}

// The bands are set independently, so several can show at once, except that a sync error gives way
// to an action error. Texts fall back to an empty string, so a hidden band keeps no old message,
// neither on screen nor as its accessible name.
void BoardDetailPane::refreshBanners()
{
    const VideoBoardStore &store = m_board.store();
    const std::optional<QString> error = store.actionError();
    const std::optional<QString> sync = store.syncError();
    const std::optional<QString> notice = store.notice();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_error->setAccessibleName(error.value_or(QString()));
    m_retry->setEnabled(!store.busy());
    m_sync->setVisible(!error && sync);
    const QString syncText = sync ? *sync + QStringLiteral(" · 正在自动重试") : QString();
    m_sync->setText(syncText);
    m_sync->setAccessibleName(syncText);
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
    m_notice->setAccessibleName(notice.value_or(QString()));
    m_stall->setVisible(store.composingStalled());
    m_refresh->setEnabled(!store.busy());
    const std::optional<TaskStatus> detail = store.detail();
    const std::optional<QString> failed = detail ? compositeFailedText(detail->status, detail->errorMsg) : std::nullopt;
    m_compositeFailed->setVisible(failed.has_value());
    m_compositeFailed->setText(failed.value_or(QString()));
    m_compositeFailed->setAccessibleName(failed.value_or(QString()));
    const std::optional<QString> selected = store.selectedTaskId();
    const QList<UnsettledSend> unsettled = selected ? store.unsettledSendsOf(*selected) : QList<UnsettledSend>();
    QStringList lines;
    for (const UnsettledSend &send : unsettled) {
        // Only the index is filled in, for segmentOrdinal to find the place among the sorted
        // segments. This is done for sends of every kind, also those that concern no segment. Two
        // lost answers give two lines in the one band.
        SegStatus segment;
        segment.segIndex = send.segIndex;
        lines.append(unsettledSendText(send, segmentOrdinal(segment, sortedSegments(detail))));
    }
    const QString unsettledText = lines.join(QLatin1Char('\n'));
    m_unsettled->setVisible(!lines.isEmpty());
    m_unsettled->setText(unsettledText);
    m_unsettled->setAccessibleName(unsettledText);
}

// Has four outcomes: nothing changed, so return; no detail, so the empty page; the same shape, so
// updateBody; otherwise buildBody. The last two need a detail and are called from here only after
// that check.
void BoardDetailPane::refreshBody()
{
    const VideoBoardStore &store = m_board.store();
    const QList<TaskListItem> tasks = store.tasks();
    const std::optional<QString> selected = store.selectedTaskId();
    const std::optional<TaskStatus> detail = store.detail();
    const BoardFacts facts{tasks, selected, detail};
    const QList<UnsettledSend> unsettled = selected ? store.unsettledSendsOf(*selected) : QList<UnsettledSend>();
    // The values are matched to Built's fields by position, so a new field must be added in the
    // same place in both. The task list enters only as "not empty", which the empty title needs; a
    // change to another task therefore leaves the snapshot equal.
    const Built built{detail, facts.selectedTask(), store.focusSegIndex(), store.busy(), !tasks.isEmpty(), unsettled};
    // m_built starts without a value and then equals no snapshot, so the first call goes through.
    if (m_built == built)
        return;
    m_built = built;

    if (!detail) {
        if (m_body) {
            m_scrollLayout->removeWidget(m_body);
            retireWidget(m_body);
            // Only m_body is cleared here; the pointers to its parts keep their old values. They
            // must not be used while m_body is null: updateBody is reached only with a body, and
            // buildBody resets or replaces them.
            m_body = nullptr;
        }
        // Without a shape the next detail is built anew, even for the same task. The ratio goes to
        // 0 so that progressRatio() does not report the task shown before.
        m_shape.reset();
        m_ratio = 0;
        m_emptyTitle->setText(tasks.isEmpty() ? QStringLiteral("还没有任务") : QStringLiteral("左边选一条任务"));
        m_stack->setCurrentWidget(m_empty);
        return;
    }

    // Holds what decides which widgets exist, not what they show. With segments 0, 1, 2, a new
    // status on segment 1 keeps the shape and is updated in place; a segment 3 changes it and
    // forces a rebuild.
    Shape shape;
    shape.taskId = selected;
    for (const SegStatus &segment : sortedSegments(detail))
        shape.segments.append(segment.segIndex);
    // Failure and ledger belong to the shape because placeInBody can only append a part that was
    // not there. A failed card arriving later would land below the grid, and a ledger below the
    // closing stretch, so either one needs a rebuild.
    shape.failed = detail->status == QLatin1String("failed");
    shape.ledger = store.ledger().has_value();
    if (m_body && m_shape == shape) {
        // The same task and segments: a poll's news shown in place.
        updateBody(facts, unsettled);
        return;
    }
    m_shape = shape;
    buildBody(facts, unsettled);
}

// Gives one state per segment in the order of sortedSegments, the same order the shape records and
// the cards are made in. updateBody depends on this when it pairs states and cards by position.
QList<BoardSegmentCard::State> BoardDetailPane::cardStates(const TaskStatus &detail,
                                                           const QList<UnsettledSend> &unsettled) const
{
    const VideoBoardStore &store = m_board.store();
    const QList<SegStatus> segments = sortedSegments(detail);
    QList<BoardSegmentCard::State> states;
    for (int i = 0; i < segments.size(); ++i) {
        BoardSegmentCard::State state;
        state.segment = segments.at(i);
        // Position counts from 0 and ordinal from 1, both by place in the sorted list: the first
        // card has position 0 and ordinal 1 whatever its segIndex is. Focus and lost answers are
        // matched by segIndex instead.
        state.position = i;
        state.ordinal = i + 1;
        state.taskStatus = detail.status;
        state.etaMin = detail.etaMin;
        state.focused = segments.at(i).segIndex == store.focusSegIndex();
        state.busy = store.busy();
        state.unsettled = unsettledState(unsettled, UnsettledSend::Kind::Regenerate, segments.at(i).segIndex);
        states.append(state);
    }
    return states;
}

// Makes a new card on every call and lets placeInBody swap it in, so the card needs no way to be
// updated. The 0 is not a segment; unsettledState ignores it for Rerun.
void BoardDetailPane::placeFailedCard(const BoardFacts &facts, const QList<UnsettledSend> &unsettled)
{
    placeInBody(m_failedCard,
                new BoardFailedCard(m_board, facts, unsettledState(unsettled, UnsettledSend::Kind::Rerun, 0), m_body));
}

void BoardDetailPane::placeInBody(QWidget *&slot, QWidget *widget)
{
    if (slot) {
        // replaceWidget hands back the old layout item, which the caller then owns, so it is
        // deleted here. That frees the item but not the widget in it, which is retired separately.
        // The slot is a reference, so the member itself ends up pointing to the new widget.
        delete m_bodyColumn->replaceWidget(slot, widget);
        retireWidget(slot);
    } else {
        m_bodyColumn->addWidget(widget);
    }
    slot = widget;
}

void BoardDetailPane::placeLedger()
{
    // Needs a ledger in the store, as the figures are dereferenced in the next step. buildBody
    // checks for it, and updateBody comes here only when the shape, ledger included, is unchanged.
    // The copy is kept so that updateBody can tell whether the figures moved.
    m_ledgerFigures = m_board.store().ledger();
    placeInBody(m_ledger, new BoardLedgerRow(*m_ledgerFigures, m_body));
}

void BoardDetailPane::buildBody(const BoardFacts &facts, const QList<UnsettledSend> &unsettled)
{
    const VideoBoardStore &store = m_board.store();
    const TaskStatus &detail = *facts.detail;
    if (m_body) {
        m_scrollLayout->removeWidget(m_body);
        retireWidget(m_body);
    }
    // These pointed into the old body. Left set, they would make placeInBody look in the new
    // column for a widget that is not there, and the new card or ledger would not be placed.
    m_failedCard = nullptr;
    m_ledger = nullptr;
    m_cards.clear();

    // Made without a parent and filled first; adding it to the scroll layout further down gives it
    // its parent and puts the finished body on the page.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("board.detail.body"));
    m_bodyColumn = new QVBoxLayout(m_body);
    m_bodyColumn->setContentsMargins(22, 18, 22, 14);
    m_bodyColumn->setSpacing(12);

    // Headline.
    auto *headline = new QHBoxLayout;
    headline->setSpacing(11);
    m_ratio = headlineRatio(facts);
    m_progress = new ProgressBar(5, m_body);
    m_progress->setObjectName(QStringLiteral("board.progress"));
    m_progress->setFraction(m_ratio);
    headline->addWidget(m_progress, 1, Qt::AlignVCenter);
    m_headline = makePlainLabel(headlineText(facts), designFont(11.5), DSColor::inkTertiary(), m_body);
    m_headline->setObjectName(QStringLiteral("board.headline"));
    headline->addWidget(m_headline);
    m_bodyColumn->addLayout(headline);

    if (detail.status == QLatin1String("failed"))
        placeFailedCard(facts, unsettled);

    // Segment grid: two equal columns that share the pane's width, however
    // narrow; a card narrows by wrapping its parts, down to its widest part
    // (see BoardSegmentCard).
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(kGridSpacing);
    m_grid->setVerticalSpacing(kGridSpacing);
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(1, 1);
    const QList<BoardSegmentCard::State> states = cardStates(detail, unsettled);
    for (int i = 0; i < states.size(); ++i) {
        auto *card = new BoardSegmentCard(m_board, states.at(i), m_body);
        // Ignored takes the card's own width hints out of the layout, so the equal stretches alone
        // split the width and a long text cannot widen its column. It also drops the card's
        // minimum, which fitGridColumns puts back on the columns.
        card->setSizePolicy(QSizePolicy::Ignored, card->sizePolicy().verticalPolicy());
        // Fills row by row: i = 3 goes to row 1, column 1, and i = 4 to row 2, column 0. An odd
        // last card leaves the right cell empty.
        m_grid->addWidget(card, i / 2, i % 2);
        m_cards.append(card);
    }
    fitGridColumns();
    m_bodyColumn->addLayout(m_grid);

    if (store.ledger())
        placeLedger();
    // Takes up the spare height, so a short detail stays at the top. It has to come last.
    m_bodyColumn->addStretch(1);

    // Cards that come where none were shown are painted from the turn after
    // the one they were made and laid out in (which paints the rest of what
    // the read changed); cards made again over shown ones are painted at
    // once, so the pane never shows a frame without them.
    const bool first = m_stack->currentWidget() != m_scroll;
    m_scrollLayout->addWidget(m_body);
    m_stack->setCurrentWidget(m_scroll);
    if (first) {
        m_scroll->viewport()->setUpdatesEnabled(false);
        m_paintBody.start();
    }
}

// Gives both columns the largest minimum among all cards, so they stay equal. With minimums of 150
// and 180 both get 180, and the grid needs 180 + 11 + 180 = 371. Without cards the minimum is 0.
// It must run again after the cards change, since new content can alter their minimums.
void BoardDetailPane::fitGridColumns()
{
    int leastCard = 0;
    for (BoardSegmentCard *card : std::as_const(m_cards))
        leastCard = std::max(leastCard, card->minimumSizeHint().width());
    for (int column = 0; column < 2; ++column) {
        // Setting a minimum invalidates the layout even when the value is the same, so an
        // unchanged width is skipped.
        if (m_grid->columnMinimumWidth(column) != leastCard)
            m_grid->setColumnMinimumWidth(column, leastCard);
    }
}

// Valid only while the shape is the one buildBody last used: there must be as many cards as
// states, in the same order. The cards are kept and given new states, while the failed card is
// made anew each time.
void BoardDetailPane::updateBody(const BoardFacts &facts, const QList<UnsettledSend> &unsettled)
{
    const TaskStatus &detail = *facts.detail;
    m_ratio = headlineRatio(facts);
    m_progress->setFraction(m_ratio);
    m_headline->setText(headlineText(facts));
    if (m_failedCard)
        placeFailedCard(facts, unsettled);
    const QList<BoardSegmentCard::State> states = cardStates(detail, unsettled);
    for (int i = 0; i < states.size(); ++i)
        m_cards.at(i)->setState(states.at(i));
    fitGridColumns();
    // The row is replaced only when its figures differ from the copy taken in placeLedger.
    // m_ledger is set only if the body was built with a ledger.
    if (m_ledger && m_board.store().ledger() != m_ledgerFigures)
        placeLedger();
}
