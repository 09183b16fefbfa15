/*
 * Sends a video task's requests as coroutines and keeps the ledger in step with what is known of
 * the charged ones. A charged request passes through recordSending(), goes to the video service,
 * and has its answer, or the loss of it, written down by note(). Lost requests are given to the
 * pacer, which calls readEvidence(); the status reads it starts come back through sawStatus(),
 * which settles what they prove. The store may be destroyed during a co_await, so coroutines take
 * a lifetime guard first and test it before touching members again. The store's busy flag, set by
 * beginAction(), keeps two actions from overlapping.
 */
#include "board/BoardActions.h"

#include "board/BoardTexts.h"
#include "board/VideoBoardStore.h"
#include "client/APIError.h"
#include "client/ChargeLedger.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videoservice/VideoService.h"

#include <QPointer>

#include <utility>

namespace {

const QString kComposingNotice = QStringLiteral("已在合成中");
const QString kRerunMayRunText =
    QStringLiteral("这篇文案还有一次重跑没确认是否已经发起,先不转去重新发起 · 请在左边任务列表里找找它的新任务");
// Keys inside a rerun's ledger entry. The entries are read back from the ledger's file, so with a
// changed key an entry already written would read as copy 0 and not made.
const QString kCopyId = QStringLiteral("copy_id");
const QString kMade = QStringLiteral("made");

// HTTP 404 and 405 to a rerun: the server's clear word that it offers no
// rerun of the task.
bool offersNoRerun(const std::exception_ptr &error)
{
    // An exception_ptr can be examined only by throwing it again. No error, another exception type
    // and an APIError that is not HTTP all end in false.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError.isHttp() && (apiError.status() == 404 || apiError.status() == 405);
    } catch (...) {
    }
    return false;
}

// Notes the answer to a charged request in the ledger (error: its failure,
// none when made; clear: a failure that is a clear answer), also once the
// store went: made, refused or never sent settles it, except that a refusal
// of a sending again gives back the earlier sending's entry, whose outcome
// stays unknown; lost keeps it. True when lost.
bool note(ChargeLedger *ledger, const UnsettledSend &send, const std::exception_ptr &error, bool clear,
          const std::optional<LedgerEntry> &earlier)
{
    // clear overrides isAnswerLost(). recordSending() relies on that for a request that was not
    // sent: it passes a cancellation, which would otherwise count as a lost answer.
    const bool lost = !clear && isAnswerLost(error);
    if (ledger && (lost || (error && earlier))) {
        // recordSending() settled the earlier entry to make room for the new one under the same
        // key. Recording it again overwrites the refused sending, and the mark below makes status
        // reads test it once more. When this sending itself is lost, its own entry stays and the
        // earlier one is not restored.
        if (!lost)
            spawn(ledger->record(*earlier), "BoardActions.keepEarlier");
        ledger->markLost(send.ledgerKind(), send.ledgerKey());
    } else if (ledger) {
        ledger->settle(send.ledgerKind(), send.ledgerKey());
    }
    return lost;
}

std::optional<SegStatus> segmentIn(const std::optional<TaskStatus> &status, qint64 segIndex)
{
    // A segment whose status is empty counts as not found, so recordSending() reads the task
    // rather than take a count from it. A missing task status gives an empty list and the same
    // result.
    for (const SegStatus &segment : status ? status->segments : QList<SegStatus>()) {
        if (segment.segIndex == segIndex && !segment.status.isEmpty())
            return segment;
    }
    return std::nullopt;
}

} // namespace

BoardActions::BoardActions(VideoBoardStore &store, VideoBoardStore::StepKey key, ChargeLedger &ledger)
    : m_store(store)
    , m_key(key)
    , m_ledger(ledger)
{
    // Builds the pacer, which takeUpLedger() and the other methods use without a null check, so it
    // comes before the ledger's signals are connected.
    setEvidenceTuning(EvidencePacer::Tuning{.settleWindowMs = VideoBoardStore::kSettleWindowMs});
    connect(&m_ledger, &ChargeLedger::loadedChanged, this, &BoardActions::takeUpLedger);
    // The signal names the kind of entry that changed. Kinds that are not the board's are ignored,
    // so they cause no update of its list.
    connect(&m_ledger, &ChargeLedger::changed, this, [this](const QString &kind) {
        if (UnsettledSend::ledgerKinds().contains(kind))
            Q_EMIT m_store.unsettledSendsChanged();
    });
}

BoardActions::~BoardActions()
{
    // The store's end (a sign-out, a quit) cancels its requests on the wire:
    // their answers are lost.
    disconnect(&m_ledger, nullptr, this, nullptr);
    // Requests still on the wire are not marked lost yet, so the list has to include them, hence
    // false. heldEntries() returns copies, which keeps the loop sound while markLost() changes the
    // ledger. The ledger is disconnected first so that its signals cannot reach a store that is
    // being destroyed.
    for (const auto &[send, entry] : heldEntries(false)) {
        if (m_ledger.isOnWire(entry.kind, entry.key))
            m_ledger.markLost(entry.kind, entry.key);
    }
}

void BoardActions::setEvidenceTuning(const EvidencePacer::Tuning &tuning)
{
    // Replacing the pacer drops the ids the old one was reading for. The queued takeUpLedger()
    // below adds them again from the ledger, which is where the lost requests are really kept.
    m_pacer = std::make_unique<EvidencePacer>(
        m_store.clock(), [this](QStringList ids) { return readEvidence(std::move(ids)); }, tuning);
    connect(m_pacer.get(), &EvidencePacer::phaseChanged, this, [this] { Q_EMIT m_store.unsettledSendsChanged(); });
    // Read for from the next turn on (the store is still being made), and
    // once the ledger's file is read.
    QMetaObject::invokeMethod(this, &BoardActions::takeUpLedger, Qt::QueuedConnection);
}

// ---- unsettled requests ----

QList<std::pair<UnsettledSend, LedgerEntry>> BoardActions::heldEntries(bool lostOnly) const
{
    // An entry that UnsettledSend::of() cannot turn into a request is skipped. The result is a
    // copy, so callers may settle or mark entries while they go through it.
    QList<std::pair<UnsettledSend, LedgerEntry>> out;
    for (const QString &kind : UnsettledSend::ledgerKinds()) {
        for (const LedgerEntry &entry : m_ledger.entries(kind)) {
            const std::optional<UnsettledSend> send = UnsettledSend::of(entry);
            if (send && (!lostOnly || m_ledger.isLost(kind, entry.key)))
                out.append({*send, entry});
        }
    }
    return out;
}

void BoardActions::takeUpLedger()
{
    // Takes up what is already marked lost in the ledger, such as requests from an earlier run. It
    // does nothing for requests still waiting for their answer.
    for (const auto &[send, entry] : heldEntries(true))
        m_pacer->add(send.id());
    Q_EMIT m_store.unsettledSendsChanged();
}

QList<UnsettledSend> BoardActions::unsettledSends() const
{
    QList<UnsettledSend> sends;
    // The pair is copied, not bound by reference, because the state is filled in here on the way
    // out. A recorded made flag wins over the pacer's phase. Otherwise Stopped and Unknown both
    // show as Unknown, the one state from which sendAgain() acts, and the remaining phases show as
    // Checking.
    for (auto [send, entry] : heldEntries(true)) {
        const EvidencePacer::Phase phase = m_pacer->phase(send.id());
        send.stopped = phase == EvidencePacer::Phase::Stopped;
        send.state = entry.data.value(kMade).toBool() ? UnsettledSend::State::Made
                     : send.stopped || phase == EvidencePacer::Phase::Unknown ? UnsettledSend::State::Unknown
                                                                              : UnsettledSend::State::Checking;
        sends.append(send);
    }
    return sends;
}

bool BoardActions::isUnsettled(const UnsettledSend &send) const
{
    // Until the ledger's file is read, any request may be one of it.
    return !m_ledger.isLoaded() || m_ledger.contains(send.ledgerKind(), send.ledgerKey());
}

void BoardActions::keepChecking(const UnsettledSend &send)
{
    // Callers re-read the task before they come here, and that read may have settled the request
    // through sawStatus(). It is then no longer lost and must not be given to the pacer.
    if (m_ledger.isLost(send.ledgerKind(), send.ledgerKey()))
        m_pacer->add(send.id(), true);
}

QCoro::Task<void> BoardActions::readEvidence(QStringList ids)
{
    const auto alive = m_store.lifetimeGuard();
    QStringList read;
    // What each read shows settles its requests through sawStatus().
    for (const QString &id : std::as_const(ids)) {
        // Takes the task id out of a request id: the text after the first space, up to the first
        // slash. For example "x 42/3" gives "42/3" and then "42". Requests for two segments of one
        // task therefore share a single read.
        const QString taskId = id.section(QLatin1Char(' '), 1).section(QLatin1Char('/'), 0, 0);
        if (taskId.isEmpty() || read.contains(taskId))
            continue;
        read.append(taskId);
        // Tasks are read one after another. The pacer's task is finished only when the last read
        // is, or when the store has gone.
        co_await m_store.rereadStatus(m_key, taskId);
        if (!alive)
            co_return;
    }
}

void BoardActions::sawStatus(const QString &taskId, const TaskStatus &read)
{
    // Only lost requests are tested. One still on the wire is left to its own answer, so a status
    // read that overtakes the answer does not settle it first.
    for (const auto &[send, entry] : heldEntries(true)) {
        if (send.taskId != taskId || !showsMade(send, entry.data, read))
            continue;
        m_ledger.settle(entry.kind, entry.key);
        m_pacer->remove(send.id());
        // performAction() records the spend when the answer arrives, and this covers the case
        // where it did not. The entry is settled just before, so a later read cannot record the
        // same spend twice.
        if (send.kind == UnsettledSend::Kind::Regenerate)
            recordRegenSpend(taskId, send.segIndex);
    }
}

QCoro::Task<BoardActions::Sending> BoardActions::recordSending(UnsettledSend send, QJsonObject data)
{
    // Both are local so that they can be used after a co_await: the store, and this object with
    // it, may be gone by then, and m_ledger with them. The QPointer turns null if the ledger
    // itself is destroyed.
    const auto alive = m_store.lifetimeGuard();
    const QPointer<ChargeLedger> ledger = &m_ledger;
    // Only the user's sending again finds an entry: its earlier sending.
    Sending sending{false, m_ledger.find(send.ledgerKind(), send.ledgerKey())};
    if (send.kind == UnsettledSend::Kind::Regenerate) {
        // Its evidence is measured against the segment as read at sending.
        const bool shown = m_store.selectedTaskId() == send.taskId;
        // The store's detail belongs to the selected task. For another task, a segment with the
        // same index would give the wrong count, so the status is read instead.
        std::optional<SegStatus> segment = segmentIn(shown ? m_store.detail() : std::nullopt, send.segIndex);
        if (!segment) {
            const std::optional<TaskStatus> read = co_await m_store.rereadStatus(m_key, send.taskId);
            if (!alive)
                co_return sending;
            segment = segmentIn(read, send.segIndex);
        }
        // The read may have shown the earlier sending made: nothing to send.
        if (!segment || (sending.earlier && !isUnsettled(send)))
            co_return sending;
        // Stored as the baseline for showsMade(), which gets this data together with a later
        // status. It has to be the count from before the request goes out; one read afterwards
        // might already include this regeneration.
        data.insert(QStringLiteral("regen_count"), segment->regenCount);
    }
    // The user's warned sending again lets the earlier sending go before
    // this one is written (a refusal puts it back, see note()).
    if (sending.earlier)
        m_ledger.settle(send.ledgerKind(), send.ledgerKey());
    LedgerEntry entry{send.ledgerKind(), send.ledgerKey(), data, m_store.clock()->now(), {}};
    // Waits until the entry is recorded before the caller may send, so a request that goes out has
    // its entry even if the program ends before the answer.
    co_await m_ledger.record(std::move(entry));
    // The store went before it was sent: never sent.
    if (!alive)
        note(ledger, send, std::make_exception_ptr(APIError::cancelled()), true, sending.earlier);
    sending.go = bool(alive);
    co_return sending;
}

bool BoardActions::rerunMayRun(const QString &taskId, quint64 copyId) const
{
    // Includes reruns still on the wire, not just lost ones. An entry without a copy id reads as
    // 0, so copyId 0 is kept from matching: otherwise a task without a copy would match such
    // entries of unrelated tasks.
    for (const auto &[send, entry] : heldEntries(false)) {
        if (send.kind == UnsettledSend::Kind::Rerun
            && (send.taskId == taskId || (copyId != 0 && entry.data.value(kCopyId).toInteger() == qint64(copyId))))
            return true;
    }
    return false;
}

void BoardActions::recordRegenSpend(const QString &taskId, qint64 segIndex)
{
    m_store.balanceCenter().recordSpend(QStringLiteral("段重抽扣费(task ") + taskId + QStringLiteral(" 第 ")
                                     + QString::number(segIndex) + QStringLiteral(" 段)"));
}

// ---- actions ----

QCoro::Task<BoardActions::Performed> BoardActions::performAction(FailedAction action, bool again)
{
    // Refused means that nothing was started, and sendCharged() then skips the list reload. From
    // here on, each way out with the store still alive has to call endAction(), or the board stays
    // busy.
    if (!m_store.beginAction(m_key))
        co_return Performed::Refused;
    const auto alive = m_store.lifetimeGuard();
    m_store.setActionError(std::nullopt);
    const std::optional<UnsettledSend> charged = action.charged;
    const QPointer<ChargeLedger> ledger = &m_ledger;
    Sending sending;
    if (charged) {
        sending = co_await recordSending(*charged, {});
        if (!alive)
            co_return Performed::Failed;
        // No entry was written, either because the segment could not be read or because the read
        // proved the earlier sending made. The request is dropped without an error text.
        if (!sending.go) {
            m_store.endAction(m_key);
            co_return Performed::Failed;
        }
    }
    std::exception_ptr error;
    try {
        // The body is called inside the try block, so an exception thrown while the request is
        // being built is handled like one from the request itself.
        QCoro::Task<void> request = action.body(m_store.lifetimeToken());
        co_await std::move(request);
    } catch (...) {
        error = std::current_exception();
    }
    // Comes before the lifetime check on purpose: the ledger must learn the outcome even when the
    // store has gone, so it uses local copies only. An uncharged action is never lost here; its
    // failures take the path of a clear refusal.
    const bool lost = charged && note(ledger, *charged, error, false, sending.earlier);
    if (!alive)
        co_return Performed::Failed;
    // Copied out because action may be moved into keepFailedAction() below, while both values are
    // still needed after that.
    const QString taskId = action.taskId;
    const bool expectsComposing = action.expectsComposing;
    if (!error) {
        if (charged) {
            // Matters when this was a sending again: the pacer may still hold the id from the
            // earlier one. Nothing is left to find out, so it is taken off.
            m_pacer->remove(charged->id());
            if (charged->kind == UnsettledSend::Kind::Regenerate)
                recordRegenSpend(taskId, charged->segIndex);
        }
        // Throws away a retry kept from an earlier failure, so that retryLastAction() cannot
        // repeat it after this success.
        m_store.takeFailedAction(m_key);
        m_store.endAction(m_key);
        co_await m_store.rereadStatus(m_key, taskId);
        co_return Performed::Done;
    }
    if (!lost) {
        // A clear refusal, or never sent. Sent again, it tells nothing of
        // the first sending: no retry of it is kept, so only another
        // confirmed act sends it.
        action.errorText = apiErrorText(error);
        if (again)
            m_store.setActionError(action.errorText);
        else
            m_store.keepFailedAction(m_key, std::move(action));
    }
    m_store.endAction(m_key);
    const std::optional<TaskStatus> read = co_await m_store.rereadStatus(m_key, taskId);
    if (!alive)
        co_return Performed::Failed;
    // Composing: the server had begun (a refusal is taken back).
    const bool composing = expectsComposing && read && read->status == QLatin1String("composing");
    if (composing)
        m_store.setNotice(kComposingNotice);
    if (lost) {
        // Unknown: read at once (just now), then at the board's pace.
        keepChecking(*charged);
        co_return Performed::Unsettled;
    }
    if (composing)
        m_store.dismissActionError();
    co_return composing ? Performed::Done : Performed::Failed;
}

QCoro::Task<void> BoardActions::perform(QString taskId, bool expectsComposing, Body body)
{
    FailedAction action{std::move(taskId), expectsComposing, std::move(body), std::nullopt, {}};
    co_await performAction(std::move(action), false);
}

QCoro::Task<void> BoardActions::retryLastAction()
{
    if (m_store.busy())
        co_return;
    const auto alive = m_store.lifetimeGuard();
    // Takes the action out of the store, so a second click finds nothing to repeat. If the retry
    // fails clearly, performAction() puts it back.
    std::optional<FailedAction> kept = m_store.takeFailedAction(m_key);
    // A charged request sent again since and unsettled: retrying it could
    // charge twice, so the retry only reloads.
    if (kept && kept->charged && isUnsettled(*kept->charged))
        kept.reset();
    if (!kept) {
        m_store.setActionError(std::nullopt);
        if (const std::optional<QString> selected = m_store.selectedTaskId()) {
            const QString taskId = *selected;
            co_await m_store.rereadStatus(m_key, taskId);
            if (!alive)
                co_return;
        }
        co_await m_store.refreshTasks();
        co_return;
    }
    co_await performAction(std::move(*kept), false);
}

QCoro::Task<void> BoardActions::regenerate(qint64 segIndex)
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    if (m_store.busy() || !selected)
        co_return;
    // Only a segment that succeeded, is not discarded and is below the regeneration limit may be
    // sent. At regenCount equal to kMaxRegenerations the call returns without a message.
    const std::optional<SegStatus> found = m_store.segment(segIndex);
    if (!found || found->discarded || found->status != QLatin1String("succeeded")
        || found->regenCount >= kMaxRegenerations)
        co_return;
    const UnsettledSend charged{UnsettledSend::Kind::Regenerate, *selected, segIndex};
    // An earlier sending may have been made: only sendAgain() sends.
    if (!isUnsettled(charged))
        co_await sendCharged(charged, false);
}

QCoro::Task<void> BoardActions::sendCharged(UnsettledSend charged, bool again)
{
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    const QString taskId = charged.taskId;
    const qint64 segIndex = charged.segIndex;
    const bool composite = charged.kind == UnsettledSend::Kind::Composite;
    // Captures values and a shared service, not this, because the action may be kept in the store
    // and run later by retryLastAction(). The task id stays the one from the start even if the
    // selection has changed by then.
    Body body = [video, taskId, segIndex, composite](CancelToken token) {
        return composite ? video->compositeTask(taskId, std::move(token))
                         : video->regenerateSegment(taskId, segIndex, std::move(token));
    };
    FailedAction action{taskId, composite, std::move(body), charged, {}};
    const Performed performed = co_await performAction(std::move(action), again);
    // Runs for lost and failed composites as well, since the task may have moved on regardless of
    // the answer. A regeneration needs no list reload: performAction() has re-read its task.
    if (!alive || !composite || performed == Performed::Refused)
        co_return;
    co_await m_store.refreshTasks();
}

QCoro::Task<void> BoardActions::setSegmentDiscarded(qint64 segIndex, bool discarded)
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    if (m_store.busy() || !selected || !m_store.segment(segIndex))
        co_return;
    const QString taskId = *selected;
    const std::shared_ptr<VideoService> video = m_store.video();
    // Carries the wanted state rather than a toggle, so a retry asks for the same result as the
    // first attempt. It is not charged and has no ledger entry.
    Body body = [video, taskId, segIndex, discarded](CancelToken token) {
        return video->discardSegment(taskId, segIndex, discarded, std::move(token));
    };
    FailedAction action{taskId, false, std::move(body), std::nullopt, {}};
    co_await performAction(std::move(action), false);
}

QCoro::Task<void> BoardActions::compositeSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    if (m_store.busy() || !selected || !m_store.selectedCompositeReady())
        co_return;
    const UnsettledSend charged{UnsettledSend::Kind::Composite, *selected};
    if (!isUnsettled(charged))
        co_await sendCharged(charged, false);
}

QCoro::Task<void> BoardActions::compositeAll()
{
    if (m_store.compositeSummary().kind != CompositeSummary::Kind::Ready)
        co_return;
    // A task whose composite is unsettled is sent again only by its own
    // confirmed act.
    QStringList ids = m_store.compositeReadyTaskIds();
    // While the ledger is not loaded, isUnsettled() is true for every task. The list then becomes
    // empty and nothing is sent.
    ids.removeIf([this](const QString &id) { return isUnsettled({UnsettledSend::Kind::Composite, id}); });
    if (ids.isEmpty() || !m_store.beginAction(m_key))
        co_return;
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    const QPointer<ChargeLedger> ledger = &m_ledger;
    m_store.setActionError(std::nullopt);
    QList<UnsettledSend> lost;
    // One busy period covers the whole batch, and a failure does not stop it. With three tasks
    // where the first is lost, the second refused and the third made, the second's error stays on
    // show and the first is re-read below. Of several refusals, the last one's text remains.
    for (const QString &id : std::as_const(ids)) {
        const UnsettledSend charged{UnsettledSend::Kind::Composite, id};
        // sending.go need not be tested: a composite is written without a segment read, so go is
        // false only when the store has gone.
        const Sending sending = co_await recordSending(charged, {});
        if (!alive)
            co_return;
        std::exception_ptr error;
        try {
            co_await video->compositeTask(id, m_store.lifetimeToken());
        } catch (...) {
            error = std::current_exception();
        }
        const bool answerLost = note(ledger, charged, error, false, sending.earlier);
        if (!alive)
            co_return;
        if (answerLost)
            lost.append(charged);
        else if (error)
            m_store.setActionError(apiErrorText(error));
    }
    m_store.endAction(m_key);
    for (const UnsettledSend &charged : std::as_const(lost)) {
        co_await m_store.rereadStatus(m_key, charged.taskId);
        if (!alive)
            co_return;
        keepChecking(charged);
    }
    co_await m_store.refreshTasks();
    if (!alive)
        co_return;
    if (const std::optional<QString> selected = m_store.selectedTaskId()) {
        const QString taskId = *selected;
        co_await m_store.rereadStatus(m_key, taskId);
    }
}

QCoro::Task<std::optional<qint64>> BoardActions::cancelSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    const std::optional<TaskStatus> detail = m_store.detail();
    // An empty result covers everything but a confirmed cancel, including a request that was
    // itself cancelled, which shows no error text. A refund of 0 is still a success.
    if (!selected || !detail || !detail->cancellable || !m_store.beginAction(m_key))
        co_return std::nullopt;
    const auto alive = m_store.lifetimeGuard();
    const QString taskId = *selected;
    const std::shared_ptr<VideoService> video = m_store.video();
    m_store.setActionError(std::nullopt);
    qint64 refunded = 0;
    std::exception_ptr error;
    try {
        refunded = co_await video->cancelTask(taskId, m_store.lifetimeToken());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive)
        co_return std::nullopt;
    if (error) {
        if (!isCancellation(error))
            m_store.setActionError(apiErrorText(error));
        m_store.endAction(m_key);
        co_return std::nullopt;
    }
    co_await m_store.rereadStatus(m_key, taskId);
    if (!alive)
        co_return std::nullopt;
    co_await m_store.refreshTasks();
    if (!alive)
        co_return std::nullopt;
    m_store.endAction(m_key);
    co_return refunded;
}

QCoro::Task<std::optional<RerunOutcome>> BoardActions::rerunSelected()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    const std::optional<TaskStatus> detail = m_store.detail();
    if (!selected || !detail || m_store.busy())
        co_return std::nullopt;
    if (rerunState(*detail).kind != RerunState::Kind::Available)
        co_return std::nullopt;
    // An earlier rerun of it may have been made: only sendAgain() sends.
    if (isUnsettled({UnsettledSend::Kind::Rerun, *selected}))
        co_return std::nullopt;
    const auto alive = m_store.lifetimeGuard();
    // Passes copies of the id and the detail, so a change of selection while the rerun is under
    // way does not affect it.
    const std::optional<RerunOutcome> outcome = co_await rerun(*selected, *detail, false);
    if (!alive)
        co_return std::nullopt;
    co_return outcome;
}

QCoro::Task<std::optional<RerunOutcome>> BoardActions::rerun(QString taskId, TaskStatus failed, bool again)
{
    // Does not use performAction(), because the outcome names a new task to select or a relaunch.
    // The busy flag is held until the new task is selected, not just until the answer.
    if (!m_store.beginAction(m_key))
        co_return std::nullopt;
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    const QPointer<ChargeLedger> ledger = &m_ledger;
    m_store.setActionError(std::nullopt);
    m_store.setNotice(std::nullopt);
    const UnsettledSend send{UnsettledSend::Kind::Rerun, taskId};
    QJsonObject data{{kCopyId, qint64(failed.oralTextId)}};
    const Sending sending = co_await recordSending(send, data);
    if (!alive)
        co_return std::nullopt;
    RerunResult result;
    std::exception_ptr error;
    try {
        result = co_await video->rerunTask(taskId, m_store.lifetimeToken());
    } catch (...) {
        error = std::current_exception();
    }
    // A 404 or 405 is settled as a refusal whatever isAnswerLost() says of it, so the copy can be
    // offered for relaunch below.
    const bool lost = note(ledger, send, error, offersNoRerun(error), sending.earlier);
    if (!alive)
        co_return std::nullopt;

    if (lost) {
        // Unknown: made only once the failed task names its rerun.
        const std::optional<TaskStatus> read = co_await m_store.rereadStatus(m_key, taskId);
        if (!alive)
            co_return std::nullopt;
        // 0 means that the failed task names no rerun. An id of 812 is opened as task "812", just
        // as if the answer had arrived. Whether the storyboard was split again is known only from
        // the lost answer, so false is reported.
        if (read && read->rerunTaskId != 0) {
            const QString rerunId = QString::number(read->rerunTaskId);
            co_await m_store.refreshTasks();
            if (!alive)
                co_return std::nullopt;
            co_await m_store.selectTask(rerunId);
            if (!alive)
                co_return std::nullopt;
            m_store.endAction(m_key);
            co_return RerunOutcome::started(rerunId, false);
        }
        keepChecking(send);
        m_store.endAction(m_key);
        co_return std::nullopt;
    }
    if (error) {
        m_store.endAction(m_key);
        // note() has settled this rerun's own entry by now, so a match in rerunMayRun() comes from
        // another request. A sending again stops here regardless, because its earlier sending may
        // have gone through.
        if (isRerunUnavailable(error)) {
            // The copy goes back to the launch tab only while no rerun of it
            // may be running.
            if (again || rerunMayRun(taskId, failed.oralTextId)) {
                m_store.setActionError(kRerunMayRunText);
                co_return std::nullopt;
            }
            co_return RerunOutcome::relaunch(relaunchHint(failed));
        }
        m_store.setActionError(apiErrorText(error));
        co_return std::nullopt;
    }

    // A shortage arrives as a normal answer and not as an exception, so it has to be tested before
    // the task id is read.
    if (result.create.insufficient) {
        m_store.setActionError(rerunShortageText(result.create.shortageTokens));
        m_store.endAction(m_key);
        co_return std::nullopt;
    }
    const QString newId = result.create.taskId.trimmed();
    if (newId.isEmpty()) {
        // Made, without its new task: the failed task is read until it names
        // it, and meanwhile the rerun is not offered again.
        m_store.setActionError(QStringLiteral("已发起,但没拿到新任务号,请刷新列表确认"));
        // note() has already settled the entry, so it is written anew with the made flag.
        // unsettledSends() then reports Made, which sendAgain() does not accept, and
        // rerunSelected() stops because the entry exists.
        data.insert(kMade, true);
        co_await recordSending(send, data);
        if (!alive)
            co_return std::nullopt;
        // sawStatus() and unsettledSends() look at lost entries only. Without this mark the entry
        // would not be shown, and no status read could settle it.
        m_ledger.markLost(send.ledgerKind(), send.ledgerKey());
        keepChecking(send);
        co_await m_store.refreshTasks();
        if (alive)
            m_store.endAction(m_key);
        co_return std::nullopt;
    }
    m_pacer->remove(send.id());
    co_await m_store.refreshTasks();
    if (!alive)
        co_return std::nullopt;
    co_await m_store.selectTask(newId);
    if (!alive)
        co_return std::nullopt;
    m_store.setNotice(result.resplit ? QStringLiteral("已按原参数重新发起。⚠️ 上次这条是在分镜阶段失败的,原分镜稿没留下来,这次是「重新分的镜」 "
                                                      "—— 画面风格可能与上次不同。")
                                     : QStringLiteral("已按原参数重新发起,分镜与上次完全一致。新任务已经在跑了。"));
    m_store.endAction(m_key);
    co_return RerunOutcome::started(newId, result.resplit);
}

QCoro::Task<void> BoardActions::sendAgain(UnsettledSend send)
{
    // Looks the request up again instead of relying on the caller's copy, whose state may be out
    // of date. It goes on only from Unknown, so a request still being checked or known to be made
    // is not sent twice.
    const std::optional<UnsettledSend> kept = m_store.unsettledSend(send.kind, send.taskId, send.segIndex);
    if (!kept || kept->state != UnsettledSend::State::Unknown || m_store.busy())
        co_return;
    if (kept->kind != UnsettledSend::Kind::Rerun) {
        co_await sendCharged(*kept, true);
        co_return;
    }
    // The failed task's full status may not be at hand, so only the copy id is filled in from the
    // ledger. That is enough because rerun() with again set returns before it would build a
    // relaunch hint from the other fields.
    TaskStatus failed;
    const std::optional<LedgerEntry> entry = m_ledger.find(kept->ledgerKind(), kept->ledgerKey());
    failed.oralTextId = entry ? quint64(entry->data.value(kCopyId).toInteger()) : 0;
    const std::optional<RerunOutcome> outcome = co_await rerun(kept->taskId, failed, true);
    Q_UNUSED(outcome);
}
