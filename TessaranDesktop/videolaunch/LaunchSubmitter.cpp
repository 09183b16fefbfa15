#include "videolaunch/LaunchSubmitter.h"

#include "client/BoundedRun.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videolaunch/LaunchSettler.h"
#include "videolaunch/LaunchTexts.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/VideoService.h"

#include <QSet>

#include <algorithm>

namespace {

using SubmitState = VideoLaunchStore::SubmitState;

} // namespace

LaunchSubmitter::LaunchSubmitter(VideoLaunchStore &store)
    : m_store(store)
{
}

LaunchSubmitter::~LaunchSubmitter() = default;

QCoro::Task<void> LaunchSubmitter::refreshBalance()
{
    const auto alive = m_store.m_lifetime.guard();
    qint64 balance = -1;
    try {
        balance = co_await m_store.m_video->fetchTokenBalance(m_store.m_lifetime.token());
    } catch (...) {
        balance = -1;
    }
    if (!alive)
        co_return;
    m_store.setBalance(balance);
}

QCoro::Task<bool> LaunchSubmitter::refreshLiveBalance()
{
    const auto alive = m_store.m_lifetime.guard();
    // Published to the centre only in the sign-in period it was read for.
    const BalanceCenter::ReadTicket ticket = m_store.m_balanceCenter->beginRead();
    std::optional<qint64> balance;
    try {
        balance = co_await m_store.m_video->fetchTokenBalance(m_store.m_lifetime.token());
    } catch (...) {
        balance.reset();
    }
    if (!alive || !balance || ticket.period != SessionPeriod::current())
        co_return false;
    m_store.setBalance(*balance);
    m_store.m_balanceCenter->publishRead(ticket, *balance);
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
    if (m_store.m_submitting)
        co_return;
    const auto alive = m_store.m_lifetime.guard();
    // One creation per copy, however many rows name it.
    QList<quint64> ids;
    QSet<quint64> chosen;
    for (const VideoLaunchStore::Row &row : std::as_const(m_store.m_rows)) {
        if (row.isSubmittable() && !chosen.contains(row.copyId)) {
            chosen.insert(row.copyId);
            ids.append(row.copyId);
        }
    }
    if (limit)
        ids = ids.mid(0, std::max(0, *limit));
    if (ids.isEmpty())
        co_return;

    m_store.setSubmitting(true);
    m_store.setErrorMsg(std::nullopt);
    for (const quint64 copyId : std::as_const(ids))
        m_store.writeSubmit(copyId, SubmitState::submitting());

    const quint64 batchId = co_await openSubmitBatch(ids);
    if (!alive)
        co_return;
    auto createOne = [this, batchId](quint64 copyId) { return submitOne(copyId, batchId); };
    co_await runBounded(ids, VideoLaunchStore::createTaskLimit, m_store.m_lifetime.token(), createOne);
    if (!alive)
        co_return;
    m_store.setSubmitting(false);

    bool anyDone = false;
    bool anyShort = false;
    bool anyChecking = false;
    for (const quint64 copyId : std::as_const(ids)) {
        const auto index = m_store.rowIndex(copyId);
        if (!index)
            continue;
        const SubmitState &state = m_store.m_rows.at(*index).submit;
        anyDone = anyDone || state.isDone();
        anyShort = anyShort || state.isInsufficient();
        anyChecking = anyChecking || state.isChecking();
    }
    if (anyDone) {
        m_store.m_balanceCenter->recordSpend(QStringLiteral("视频批量提交预扣(本批 ") + QString::number(ids.size())
                                             + QStringLiteral(" 条)"));
    }
    if (anyShort) {
        ++m_store.m_rechargePromptSeq;
        Q_EMIT m_store.rechargePromptSeqChanged();
    }
    // A row being checked may still have to go: the tab stays.
    if (m_store.submittableRows().isEmpty() && !anyChecking) {
        m_store.m_submittedBatchId = batchId;
        ++m_store.m_submittedSeq;
        Q_EMIT m_store.submittedSeqChanged();
    }
}

QCoro::Task<quint64> LaunchSubmitter::openSubmitBatch(QList<quint64> copyIds)
{
    const auto alive = m_store.m_lifetime.guard();
    QList<quint64> accounts;
    for (const quint64 copyId : std::as_const(copyIds)) {
        if (const auto index = m_store.rowIndex(copyId))
            accounts.append(m_store.m_rows.at(*index).tpaId);
    }
    const QString kind = QStringLiteral("video");
    try {
        const BatchNaming batch = co_await m_store.m_video->createBatch(kind, QString(), QString(), copyIds.size(),
                                                                       accounts, m_store.m_lifetime.token());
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
    const auto alive = m_store.m_lifetime.guard();
    const auto index = m_store.rowIndex(copyId);
    if (!index) {
        settleLostSubmit(copyId, false);
        co_return;
    }
    // A creation of this copy is on the wire: its answer writes the row.
    if (m_store.m_settler->isOnWire(copyId))
        co_return;
    const quint64 tpaId = m_store.m_rows.at(*index).tpaId;
    const QJsonObject body = buildCreateTaskBody(m_store.m_rows.at(*index), batchId);
    // Kept before it goes: a sign-out (or a crash) while it is on the wire
    // leaves it for the next period to settle.
    const QDateTime sentAt = m_store.m_clock->now();
    m_store.m_settler->sendOut(UnsettledCreate{copyId, tpaId, batchId, sentAt, lostSubmitText(), sentAt});
    bool recorded = false;
    CreateTaskResult result;
    std::exception_ptr failure;
    try {
        result = co_await m_store.m_video->createTask(body, m_store.m_lifetime.token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_store.m_settler->answered(copyId);
    bool business = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const APIError &error) {
            business = error.isBusiness();
        } catch (...) {
        }
    }
    if (!failure || business) {
        m_store.m_settler->forget(copyId);
        if (m_store.rowIndex(copyId)) {
            if (!failure) {
                m_store.writeSubmit(copyId, result.insufficient ? SubmitState::insufficient(result.shortageTokens)
                                                                : SubmitState::done(result.taskId));
            } else {
                m_store.writeSubmit(copyId, SubmitState::failed(apiErrorText(failure)));
            }
            recorded = true;
        }
    } else {
        // The back-end may have made the task (and charged) before the answer
        // was lost: the row is not sent again until the task list settles it.
        const QString message = apiErrorText(failure);
        m_store.m_settler->keep(UnsettledCreate{copyId, tpaId, batchId, m_store.m_clock->now(), message, sentAt});
        if (m_store.rowIndex(copyId)) {
            m_store.writeSubmit(copyId, SubmitState::checking(message));
            recorded = true;
        }
        m_store.m_settler->start();
    }
    settleLostSubmit(copyId, recorded);
}

void LaunchSubmitter::settleLostSubmit(quint64 copyId, bool outcomeRecorded)
{
    if (outcomeRecorded)
        return;
    const auto index = m_store.rowIndex(copyId);
    if (index && m_store.m_rows.at(*index).submit.isSubmitting())
        m_store.writeSubmit(copyId, SubmitState::failed(lostSubmitText()));
}
