/*
 * Builds the task board from the batch column and the detail pane, and turns what is asked there
 * into calls on the VideoBoardStore. Acts that spend or destroy first put a question to the
 * confirm layer, and the action stored with it spawns the store's coroutine. When an earlier
 * rerun, regeneration or composition is still unsettled, the request goes to askAgain instead,
 * whose answer returns through sendAgain with a key. The store is told when the board is shown and
 * when it goes, and blocked() gathers the state of the layers and sheets for the shortcuts.
 */
#include "board/BoardView.h"

#include "board/BoardBatchColumn.h"
#include "board/BoardConfirmLayer.h"
#include "credits/BalanceCenter.h"
#include "board/BoardDetailPane.h"
#include "client/PeriodMode.h"
#include "board/BoardFacts.h"
#include "board/BoardPaneTexts.h"
#include "board/BoardTexts.h"
#include "board/BoardShortcutLayer.h"
#include "board/VideoBoardStore.h"
#include "board/UnsettledSend.h"
#include "board/VideoPlayerSheet.h"
#include "client/DSColor.h"
#include "client/Spawn.h"
#include "credits/BillStore.h"
#include "credits/PayService.h"
#include "ui/AgainConfirmLayer.h"
#include "ui/BareLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace {

// The board's tasks: each awaits one store call. They hold the store by
// pointer only until their first suspension (the store ends its own work
// when it goes) and the board through its lifetime guard.

QCoro::Task<void> runRerun(BoardView *view, VideoBoardStore *store, Lifetime::Guard board, TaskStatus status)
{
    // The call is made before the first suspension; afterwards the board is touched only if its
    // guard still holds. The status is a parameter by value, so it outlives the caller's
    // reference.
    const std::optional<RerunOutcome> outcome = co_await store->rerunSelected();
    if (!board || !outcome || outcome->kind != RerunOutcome::Kind::Relaunch)
        co_return;
    // Worked out from the status as it was when the rerun was confirmed, not from whatever task is
    // selected by now.
    const std::optional<RelaunchTarget> target = relaunchTarget(status, outcome->hint);
    if (target)
        Q_EMIT view->relaunchRequested(*target);
}

// The store does the work; the refunded amount it returns is not used here.
QCoro::Task<void> runCancel(VideoBoardStore *store)
{
    const std::optional<qint64> refunded = co_await store->cancelSelected();
    Q_UNUSED(refunded);
}

// Selects the row's task first, because the rerun decision needs the full detail, which the store
// holds for the selected task. Then it either moves on to the rerun that already exists or asks to
// confirm a new one.
QCoro::Task<void> runRelaunchRow(VideoBoardStore *store, Lifetime::Guard board, QString taskId,
                                 std::function<void(const TaskStatus &)> confirmRerun)
{
    // Taken before the wait, since the store may be destroyed during it and must not be read
    // afterwards.
    const Lifetime::Guard storeAlive = store->lifetimeGuard();
    co_await store->selectTask(taskId);
    if (!storeAlive)
        co_return;
    const std::optional<TaskStatus> detail = store->detail();
    // Another task may have been selected during the wait; its detail must not be used to rerun
    // this one.
    if (!detail || store->selectedTaskId() != taskId)
        co_return;
    const RerunState state = rerunState(*detail);
    if (state.kind == RerunState::Kind::RerunOf) {
        co_await store->selectTask(state.taskId);
        co_return;
    }
    // The callback captures the board, so the board's guard has to be checked before it is called.
    if (state.kind == RerunState::Kind::Available && board && confirmRerun)
        confirmRerun(*detail);
}

} // namespace

// The store, the clock and the export picker are required; the probe, player, pay service and
// rename seed may be missing and are handled where they are used. The context is moved into
// m_context first, so later code reads the member and not the parameter.
BoardView::BoardView(Context context, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_scriptedMode(requiredMode(m_context.scriptedMode, "BoardView"))
    , m_store(m_context.store)
{
    Q_ASSERT(m_store);
    Clock::required(m_context.clock, "BoardView");
    // Stops at construction, where the owner's omission is easy to trace, rather than later when
    // the bill is opened.
    if (!m_context.pickExportURL)
        qFatal("BoardView: no export picker; its owner hands it the period's");
    setObjectName(QStringLiteral("video.board"));
    // A click takes the focus (out of the rename field); Tab passes over it.
    setFocusPolicy(Qt::ClickFocus);

    auto *root = bareRow(this, 0);

    // The column and the pane receive the board before m_confirmLayer exists, so their
    // constructors must not call ask(), confirm() or blocked(), which dereference it.
    m_column = new BoardBatchColumn(*this, this);
    root->addWidget(m_column);

    auto *divider = new QWidget(this);
    divider->setFixedWidth(1);
    // A plain QWidget does not fill itself with its palette's Window colour unless told to;
    // without this the rule would not show.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, DSColor::faintRule());
    divider->setPalette(palette);
    root->addWidget(divider);

    m_detail = new BoardDetailPane(*this, this);
    // The stretch factor gives the pane the width the column and the rule leave over.
    root->addWidget(m_detail, 1);

    // Passed as a function rather than a value, so the layer gets the state of the moment it asks.
    m_shortcuts = new BoardShortcutLayer(*m_store, this, [this] { return blocked(); });
    connect(m_shortcuts, &BoardShortcutLayer::regenerateRequested, this, &BoardView::confirmRegenerate);
    connect(m_shortcuts, &BoardShortcutLayer::previewRequested, this, &BoardView::play);
    // "j" and "k" walk the task list: the keyboard goes onto it, and a
    // screen reader reads the task they reached.
    connect(m_shortcuts, &BoardShortcutLayer::taskStepped, m_column, &BoardBatchColumn::focusTaskList);

    // Must come before the confirm layer, which is given a reference to the probe. The default one
    // is a child of the board and goes with it.
    if (!m_context.probe) {
        auto *own = new LiveBalanceProbe(m_store->balanceCenter(), m_context.clock, this);
        own->timeoutSeconds = 3;
        m_context.probe = own;
    }
    m_confirmLayer = new BoardConfirmLayer(this, *m_context.probe);
    connect(m_confirmLayer, &BoardConfirmLayer::openOutputsRequested, this, &BoardView::openOutputs);
    // Evidence that a request was made withdraws the offer to send it again.
    connect(m_store.data(), &VideoBoardStore::unsettledSendsChanged, this, &BoardView::withdrawSettledOffer);

    // Coming on screen.
    m_store->screenShown();
}

BoardView::~BoardView()
{
    // Ended first, so that a coroutine resuming from here on finds its guard false and leaves the
    // board alone.
    m_lifetime.end();
    // The store may already be gone by now, so the pointer is checked.
    if (m_store)
        m_store->screenGone();
    // Deleted here rather than by QWidget's destructor, which deletes the children after this
    // class's own members are gone.
    if (m_player)
        delete m_player.data();
    if (m_billSheet)
        delete m_billSheet.data();
}

// The action may run long after the caller has returned, so callers capture copies and not
// references to their arguments.
void BoardView::ask(const BoardConfirm &confirm, std::function<void()> action)
{
    m_confirmLayer->ask(confirm, std::move(action));
}

std::optional<BoardConfirm> BoardView::confirm() const
{
    return m_confirmLayer->confirm();
}

void BoardView::selectTask(const QString &taskId)
{
    spawn(m_store->selectTask(taskId), "BoardView.selectTask");
}

// Unlike selectTask, this goes on after the selection: the coroutine calls confirmRerun with the
// detail once it is there.
void BoardView::relaunchRow(const QString &taskId)
{
    spawn(runRelaunchRow(m_store.data(), m_lifetime.guard(), taskId,
                         [this](const TaskStatus &status) { confirmRerun(status); }),
          "BoardView.relaunchRow");
}

void BoardView::confirmRerun(const TaskStatus &status)
{
    // Checked again here, because the status may come from a path that did not look at its rerun
    // state.
    if (rerunState(status).kind != RerunState::Kind::Available)
        return;
    // A status without its own id is taken to be that of the selected task; the id is needed to
    // find an unsettled send.
    const QString taskId = status.taskId.isEmpty() ? m_store->selectedTaskId().value_or(QString()) : status.taskId;
    // An earlier rerun may have been made: only a warned, confirmed act
    // sends it again, once it could not be checked.
    if (const std::optional<UnsettledSend> unsettled = m_store->unsettledSend(UnsettledSend::Kind::Rerun, taskId)) {
        askAgain(*unsettled);
        return;
    }
    BoardConfirm confirm;
    confirm.id = QStringLiteral("rerun-") + taskId;
    confirm.title = QStringLiteral("用原参数重跑这条");
    confirm.body = rerunConfirmText(status.scriptText, status.costPreCharged, !status.segments.isEmpty());
    confirm.okTitle = QStringLiteral("重跑这条");
    confirm.spends = true;
    // The status is copied into the action, so the rerun concerns the task the question described
    // even if the selection moves on.
    ask(confirm, [this, status] { startRerun(status); });
}

void BoardView::startRerun(const TaskStatus &status)
{
    spawn(runRerun(this, m_store.data(), m_lifetime.guard(), status), "BoardView.rerun");
}

void BoardView::confirmCancel()
{
    if (!m_store->canCancel())
        return;
    BoardConfirm confirm;
    confirm.id = QStringLiteral("cancel");
    confirm.title = QStringLiteral("取消这条任务");
    confirm.body = QStringLiteral("这条还没开始生成,取消后预扣的词元全额退回。确定取消?");
    confirm.okTitle = QStringLiteral("取消任务");
    confirm.danger = true;
    // The action captures the store and not the board, since cancelling needs nothing from the
    // view.
    VideoBoardStore *store = m_store.data();
    ask(confirm, [store] { spawn(runCancel(store), "BoardView.cancel"); });
}

void BoardView::confirmRegenerate(const SegStatus &segment)
{
    if (!mayAskRegenerate(segment))
        return;
    const std::optional<QString> selected = m_store->selectedTaskId();
    if (!selected)
        return;
    // Looked up by task and segment, so an unsettled regeneration of one segment does not hold
    // back another.
    if (const std::optional<UnsettledSend> unsettled =
            m_store->unsettledSend(UnsettledSend::Kind::Regenerate, *selected, segment.segIndex)) {
        askAgain(*unsettled);
        return;
    }
    // The ordinal is what the user reads; segIndex remains the key in the confirm's id and in the
    // request.
    const qint64 ordinal = segmentOrdinal(segment, sortedSegments(m_store->detail()));
    BoardConfirm confirm;
    confirm.id = QStringLiteral("regen-") + QString::number(segment.segIndex);
    confirm.title = QStringLiteral("重抽第 ") + QString::number(ordinal) + QStringLiteral(" 段");
    confirm.body = regenerateConfirmBody(segment);
    confirm.okTitle = QStringLiteral("重抽这段");
    confirm.spends = true;
    // Goes to a dedicated entry of the layer, which receives the store and the segment index
    // instead of an action.
    m_confirmLayer->askRegenerate(*m_store, confirm, segment.segIndex);
}

void BoardView::confirmCompositeOne()
{
    const std::optional<QString> selected = m_store->selectedTaskId();
    if (!selected)
        return;
    if (const std::optional<UnsettledSend> unsettled = m_store->unsettledSend(UnsettledSend::Kind::Composite, *selected)) {
        askAgain(*unsettled);
        return;
    }
    m_confirmLayer->askCompositeOne(*m_store);
}

// Shows the warned question for a send whose outcome could not be checked. The offer is kept in
// m_asked under a fresh key until it is confirmed, replaced or withdrawn.
void BoardView::askAgain(const UnsettledSend &send)
{
    // Still being checked, or made: nothing to send.
    if (send.state != UnsettledSend::State::Unknown)
        return;
    // The store's detail describes the selected task, so it is used only when the send belongs to
    // that task.
    const std::optional<TaskStatus> detail = m_store->selectedTaskId() == send.taskId ? m_store->detail() : std::nullopt;
    // A stand-alone record with just the index filled in, enough to ask for the segment's ordinal.
    SegStatus segment;
    segment.segIndex = send.segIndex;
    const qint64 ordinal = segmentOrdinal(segment, sortedSegments(detail));
    std::optional<TaskListItem> row;
    for (const TaskListItem &task : m_store->tasks()) {
        if (task.taskId == send.taskId) {
            row = task;
            break;
        }
    }
    const BoardConfirm text = sendAgainConfirm(send, unsettledTaskNaming(row, send.taskId), ordinal);
    // The layer gets its button title when it is constructed, so a different title needs a new
    // layer; with the same title the existing one is reused.
    if (m_again && m_againOk != text.okTitle) {
        delete m_again;
        m_again = nullptr;
    }
    if (!m_again) {
        m_again = new AgainConfirmLayer(this, QStringLiteral("board.again"), text.okTitle);
        m_againOk = text.okTitle;
        connect(m_again, &AgainConfirmLayer::confirmed, this, &BoardView::sendAgain);
    }
    m_asked = send;
    // The key goes up with each question, so an answer to an earlier one no longer matches in
    // sendAgain.
    m_again->ask(++m_askedKey, text.title, text.body);
}

void BoardView::sendAgain(quint64 key)
{
    if (!m_asked || key != m_askedKey || !m_store)
        return;
    // The exchange empties m_asked before the send starts, so a second confirmation with the same
    // key finds nothing to send.
    spawn(m_store->sendAgain(*std::exchange(m_asked, std::nullopt)), "BoardView.sendAgain");
}

void BoardView::withdrawSettledOffer()
{
    // Does nothing unless the question on screen is the one m_asked belongs to.
    if (!m_asked || !m_again || m_again->askedKey() != m_askedKey)
        return;
    const std::optional<UnsettledSend> now = m_store->unsettledSend(m_asked->kind, m_asked->taskId, m_asked->segIndex);
    // Still unknown means the offer stands; a record that is gone or in another state withdraws
    // it.
    if (now && now->state == UnsettledSend::State::Unknown)
        return;
    m_asked.reset();
    m_again->withdraw();
    // Not the control that asked: pressed again, it may charge now.
    if (auto *toggle = findChild<QWidget *>(QStringLiteral("board.batch.picker")); toggle && toggle->isVisible())
        toggle->setFocus(Qt::OtherFocusReason);
}

void BoardView::confirmDiscard(const SegStatus &segment)
{
    const qint64 ordinal = segmentOrdinal(segment, sortedSegments(m_store->detail()));
    BoardConfirm confirm;
    confirm.id = QStringLiteral("discard-") + QString::number(segment.segIndex);
    confirm.title = QStringLiteral("舍弃第 ") + QString::number(ordinal) + QStringLiteral(" 段");
    confirm.body = QStringLiteral("舍弃后这段不进合成,整条会短一点。想回头的话,再点一次「恢复这段」就行。");
    confirm.okTitle = QStringLiteral("舍弃这段");
    confirm.danger = true;
    VideoBoardStore *store = m_store.data();
    // Copied out because the segment is a reference that may not last until the question is
    // answered.
    const qint64 segIndex = segment.segIndex;
    ask(confirm, [store, segIndex] { spawn(store->setSegmentDiscarded(segIndex, true), "BoardView.discard"); });
}

// Sent without a question, since a restored segment can be discarded again.
void BoardView::restoreSegment(qint64 segIndex)
{
    spawn(m_store->setSegmentDiscarded(segIndex, false), "BoardView.restore");
}

void BoardView::switchBatch(quint64 batchId)
{
    spawn(m_store->pickBatch(batchId), "BoardView.switchBatch");
}

void BoardView::commitRename(quint64 batchId, const QString &name)
{
    spawn(m_store->commitRename(batchId, name), "BoardView.rename");
}

// Shows one player at a time: a sheet already open is replaced, and an empty target just closes
// it.
void BoardView::play(std::optional<VideoPlayTarget> target)
{
    if (m_player) {
        QDialog *old = m_player.data();
        // Cleared before the old sheet is hidden, so that its finished handler would no longer
        // match and could not reset the new target.
        m_player = nullptr;
        old->hide();
        old->deleteLater();
    }
    m_playing = std::move(target);
    if (!m_playing)
        return;
    QDialog *sheet = m_context.player ? m_context.player(*m_playing, this)
                                      : new VideoPlayerSheet(*m_playing, *m_context.clock, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Compares identities, because a replaced sheet may finish after its successor has been
        // stored.
        if (m_player == sheet) {
            m_player = nullptr;
            m_playing.reset();
        }
    });
    m_player = sheet;
    sheet->open();
}

// Closes a bill already open, then opens a new one with a fresh store; without a pay service it
// stops after the closing.
void BoardView::openBill()
{
    if (m_billSheet) {
        m_billSheet->reject();
        m_billSheet = nullptr;
        m_billStore = nullptr;
    }
    if (!m_context.payService)
        return;
    auto *store = new BillStore(m_context.payService(), 50);
    auto *sheet = new BillView(store, m_context.pickExportURL, m_context.clock, this);
    sheet->setObjectName(QStringLiteral("board.bill"));
    // The view needs the store at construction, so the parent is set afterwards; from then on the
    // store is destroyed with the sheet.
    store->setParent(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_billSheet == sheet) {
            m_billSheet = nullptr;
            m_billStore = nullptr;
        }
    });
    m_billSheet = sheet;
    m_billStore = store;
    sheet->open();
}

// True while a confirmation, a send-again question, the player or the bill is up. The finished
// handlers of both sheets clear their members, without which this would stay true after closing.
bool BoardView::blocked() const
{
    return m_confirmLayer->confirm().has_value() || (m_again && m_again->askedKey()) || m_playing.has_value()
        || m_billSheet || m_billStore;
}

void BoardView::openOutputs()
{
    Q_EMIT openOutputsRequested();
}

std::optional<QString> BoardView::renameSeed() const
{
    // Without a seed function in the context there is no seed, the same answer as a function that
    // returns none.
    return m_context.renameSeed ? m_context.renameSeed() : std::nullopt;
}
