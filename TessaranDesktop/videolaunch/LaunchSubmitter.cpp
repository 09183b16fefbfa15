#include "videolaunch/LaunchSubmitter.h"

#include "client/APIError.h"
#include "client/BoundedRun.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videolaunch/LaunchSettler.h"
#include "videolaunch/LaunchTexts.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/VideoService.h"

#include <algorithm>

namespace {

using SubmitState = VideoLaunchStore::SubmitState;

} // namespace

LaunchSubmitter::LaunchSubmitter(VideoLaunchStore &store, VideoLaunchStore::StepKey key, LaunchSettler &settler)
    : m_store(store)
    , m_key(key)
    , m_settler(settler)
{
}

LaunchSubmitter::~LaunchSubmitter() = default;

QCoro::Task<void> LaunchSubmitter::refreshBalance()
{
    const auto alive = m_store.lifetimeGuard();
    qint64 balance = -1;
    try {
        balance = co_await m_store.video()->fetchTokenBalance(m_store.lifetimeToken());
    } catch (...) {
        balance = -1;
    }
    if (!alive)
        co_return;
    m_store.showBalance(m_key, balance);
}

QCoro::Task<bool> LaunchSubmitter::refreshLiveBalance()
{
    const auto alive = m_store.lifetimeGuard();
    // Published to the centre only in the sign-in period it was read for.
    const BalanceCenter::ReadTicket ticket = m_store.balanceCenter().beginRead();
    std::optional<qint64> balance;
    try {
        balance = co_await m_store.video()->fetchTokenBalance(m_store.lifetimeToken());
    } catch (...) {
        balance.reset();
    }
    if (!alive || !balance || ticket.period != SessionPeriod::current())
        co_return false;
    m_store.showBalance(m_key, *balance);
    m_store.balanceCenter().publishRead(ticket, *balance);
    co_return true;
}

QCoro::Task<void> LaunchSubmitter::submitAffordable(int limit)
{
    const int count = std::min(m_store.affordableCount(), std::max(0, limit));
    if (count == 0) {
        m_store.setErrorMsg(QStringLiteral("按逐行预扣算,当前余额一条也发不起 · 请先充值再提交"));
        co_return;
    }
    co_await submit(count);
}

QCoro::Task<void> LaunchSubmitter::submit(std::optional<int> limit)
{
    const QList<quint64> ids = m_store.beginSubmit(m_key, limit);
    if (ids.isEmpty())
        co_return;
    const auto alive = m_store.lifetimeGuard();
    const quint64 batchId = co_await openSubmitBatch(ids);
    if (!alive)
        co_return;
    auto createOne = [this, batchId](quint64 copyId) { return submitOne(copyId, batchId); };
    co_await runBounded(ids, VideoLaunchStore::createTaskLimit, m_store.lifetimeToken(), createOne);
    if (!alive)
        co_return;
    m_store.finishSubmit(m_key, ids, batchId);
}

QCoro::Task<quint64> LaunchSubmitter::openSubmitBatch(QList<quint64> copyIds)
{
    const auto alive = m_store.lifetimeGuard();
    QList<quint64> accounts;
    for (const quint64 copyId : std::as_const(copyIds)) {
        if (const VideoLaunchStore::Row *row = m_store.findRow(copyId))
            accounts.append(row->tpaId);
    }
    const QString kind = QStringLiteral("video");
    try {
        const BatchNaming batch = co_await m_store.video()->createBatch(kind, QString(), QString(), copyIds.size(),
                                                                      accounts, m_store.lifetimeToken());
        if (!alive)
            co_return quint64(0);
        co_return batch.id;
    } catch (...) {
        // The tasks are created without a batch.
    }
    co_return quint64(0);
}

QCoro::Task<void> LaunchSubmitter::submitOne(quint64 copyId, quint64 batchId)
{
    const auto alive = m_store.lifetimeGuard();
    const VideoLaunchStore::Row *row = m_store.findRow(copyId);
    // Gone from the rows, or a creation of this copy is on the wire (its
    // answer writes the row).
    if (!row || m_settler.isOnWire(copyId))
        co_return;
    const CreateTaskRequest request = row->taskRequest();
    const QJsonObject body = buildCreateTaskBody(request, batchId);
    // Kept before it goes: a sign-out (or a crash) while it is on the wire
    // leaves it for the next period to settle.
    UnsettledCreate create{copyId, request.tpaId, batchId, m_store.clock()->now(), lostSubmitText()};
    co_await m_settler.sendOut(std::move(create));
    if (!alive)
        co_return;
    CreateTaskResult result;
    std::exception_ptr failure;
    try {
        result = co_await m_store.video()->createTask(body, m_store.lifetimeToken());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return; // the store's end lost what it had on the wire
    if (!failure) {
        m_settler.forget(copyId);
        m_store.setSubmitState(m_key, copyId, result.insufficient ? SubmitState::insufficient(result.shortageTokens)
                                                                  : SubmitState::done(result.taskId));
        co_return;
    }
    // Refused, or never sent (nothing left the machine): the plain error,
    // and the next submit sends it.
    if (classifyFailure(failure) != RequestFailure::Lost) {
        m_settler.forget(copyId);
        m_store.setSubmitState(m_key, copyId, SubmitState::failed(apiErrorText(failure)));
        co_return;
    }
    // The back-end may have made the task (and charged) before the answer
    // was lost: the row is not sent again until evidence settles it, or the
    // user releases it.
    const QString message = apiErrorText(failure);
    m_store.setSubmitState(m_key, copyId, SubmitState::checking(message));
    m_settler.lost(copyId, message);
}
