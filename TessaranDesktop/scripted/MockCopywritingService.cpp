/*
 * Plays the copywriting back-end from counters and hashes in memory. Calls that read or change the
 * shared counter, the confirmations or the edits first take a turn of m_queue and hold it until
 * they return. The listings wait on m_delayed instead, as they only combine sample rows with the
 * ledger of used copies. A refinement runs as a spawned coroutine that feeds the caller's stream
 * and takes a separate turn for each frame, so other calls can run between its pieces.
 */
#include "scripted/MockCopywritingService.h"

#include "client/APIError.h"
#include "client/LaunchArgs.h"
#include "client/Spawn.h"
#include "scripted/MockCopyUse.h"
#include "scripted/MockCopywritingSamples.h"

#include <QNetworkReply>

bool MockCopywritingService::holdGeneratingFlag()
{
    // The local static is set at the first call; later calls repeat that answer for the life of
    // the process.
    static const bool value = hasLaunchFlag(QStringLiteral("-uiTestHoldGenerating"));
    return value;
}

bool MockCopywritingService::lowCreditFlag()
{
    static const bool value = hasLaunchFlag(QStringLiteral("-uiTestLowCredit"));
    return value;
}

bool MockCopywritingService::lostAnswersFlag()
{
    static const bool value = hasLaunchFlag(QStringLiteral("-uiTestLostAnswers"));
    return value;
}

std::shared_ptr<MockCopywritingService> MockCopywritingService::create(Clock *clock)
{
    Options options;
    options.clock = clock;
    return create(std::move(options));
}

std::shared_ptr<MockCopywritingService> MockCopywritingService::create(Options options)
{
    // The constructor is private, which rules out std::make_shared. Ownership by a shared_ptr is
    // needed from the start, since the calls use shared_from_this().
    return std::shared_ptr<MockCopywritingService>(new MockCopywritingService(std::move(options)));
}

// An option that is set wins; the launch flag is only asked when it is absent. The clock goes
// through Clock::required while m_options, the first member, is initialised, and so before either
// queue receives it.
MockCopywritingService::MockCopywritingService(Options options)
    : m_options((Clock::required(options.clock, "MockCopywritingService"), options))
    , m_holdGenerating(options.holdGenerating.value_or(holdGeneratingFlag()))
    , m_copyUse(options.copyUse ? options.copyUse : MockCopyUse::shared())
    , m_refineCredit(options.refineCredit ? options.refineCredit : lowCreditFlag() ? std::optional<int>(2) : std::nullopt)
    , m_lostAnswers(options.lostAnswers.value_or(lostAnswersFlag()))
    , m_delayed(options.delayMs, options.clock)
    , m_queue(0, options.clock)
{
}

int MockCopywritingService::holdStatus(const QString &hash)
{
    // The slot is the number of hashes seen before this one, so the first gets 0 and the second 1.
    // A hash already known keeps its slot, which makes its status the same at every poll.
    if (!m_holdSlot.contains(hash))
        m_holdSlot.insert(hash, int(m_holdSlot.size()));
    switch (m_holdSlot.value(hash)) {
    case 0:
        return 1;
    case 1:
        return 0;
    default:
        return 2;
    }
}

QCoro::Task<QString> MockCopywritingService::start(GenRequest request, CancelToken cancel)
{
    // Holds the instance across the suspensions. It is declared before the turn, so the turn is
    // destroyed first, while the queue it came from still exists.
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter(cancel);
    // Under the lost answers the first start is carried out and its answer
    // is lost, as with a dropped connection.
    const bool lost = m_lostAnswers && m_startsTried++ == 0;
    const auto dropped = [] {
        return APIError::network(QStringLiteral("Connection closed"), QNetworkReply::RemoteHostClosedError);
    };
    ++m_seq;
    // The number comes from the counter shared with byHash: a first start for account 2 gives
    // "mockhash-2-1", a poll moves the counter to 4, and the next start ends in 5.
    const QString hash = QStringLiteral("mockhash-") + QString::number(request.tpaId) + u'-' + QString::number(m_seq);
    m_hashes.insert(hash, request.tpaId);
    if (lost)
        throw dropped();
    co_return hash;
}

QCoro::Task<quint64> MockCopywritingService::addInspire(QString lines, CancelToken cancel)
{
    Q_UNUSED(lines);
    // Touches no state: outside the serialization, one turn of the loop.
    co_await yieldToEventLoop();
    if (cancel.isCancelled())
        throw APIError::cancelled();
    co_return quint64(777);
}

QCoro::Task<OralHashPage> MockCopywritingService::byHash(QString hash, CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter(cancel);
    // Advanced before the hold check, so a held poll uses up numbers too, although it returns no
    // copies.
    m_seq += 3;
    const quint64 s = m_seq;
    if (m_holdGenerating) {
        const int status = holdStatus(hash);
        // Only the first two hashes polled stop here, with an empty page; later ones have status 2
        // and fall through to the sample copies.
        if (status == 0 || status == 1)
            co_return OralHashPage{{}, status};
    }
    co_return OralHashPage{MockCopywritingSamples::sampleCopies(s), 2};
}

QCoro::Task<void> MockCopywritingService::confirm(quint64 oralTextId, bool confirmed, CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter(cancel);
    if (confirmed)
        m_confirmedIds.insert(oralTextId);
    else
        m_confirmedIds.remove(oralTextId);
}

QCoro::Task<void> MockCopywritingService::saveEdit(quint64 id, QString title, QString text, CancelToken cancel)
{
    Q_UNUSED(title);
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter(cancel);
    // Readable through edited() only; the listings are built from the samples and do not show it.
    m_edited.insert(id, text);
}

QCoro::Task<QList<HistoryRow>> MockCopywritingService::list(quint64 tpaId, int index, int size, CancelToken cancel)
{
    const auto self = shared_from_this();
    co_await m_delayed.delay(cancel);
    // Every scripted call suspends at least once, also without a delay.
    co_await yieldToEventLoop();
    // Checked after the last suspension, so a cancel that arrives during the yield still ends the
    // call.
    if (cancel.isCancelled())
        throw APIError::cancelled();
    co_return MockCopywritingSamples::pageHistoryRows(m_copyUse->applied(MockCopywritingSamples::makeSampleHistoryRows(tpaId)),
                                                      index, size);
}

QCoro::Task<FilteredHistory> MockCopywritingService::listFiltered(quint64 tpaId, int index, int size,
                                                                  QList<qint64> types, int hasVideo, QString title,
                                                                  CancelToken cancel)
{
    const auto self = shared_from_this();
    co_await m_delayed.delay(cancel);
    co_await yieldToEventLoop();
    if (cancel.isCancelled())
        throw APIError::cancelled();
    using namespace MockCopywritingSamples;
    const QList<HistoryRow> all = m_copyUse->applied(makeSampleHistoryRows(tpaId));
    FilteredHistory result;
    // The page is cut before the filter, so it can hold fewer rows than size while more matches
    // exist. For all accounts, index 1, size 3 and type 2, the page is account 1's three rows, of
    // which one stays; total counts all three matches.
    result.rows = filterHistoryRows(pageHistoryRows(all, index, size), types, hasVideo, title);
    result.total = filterHistoryRows(all, types, hasVideo, title).size();
    co_return result;
}

RefineStream MockCopywritingService::refine(quint64 oralTextId, QString feedback, int round, CancelToken cancel)
{
    Q_UNUSED(feedback);
    Q_UNUSED(round);
    auto [stream, continuation] = RefineStream::make(cancel);
    // The shared_ptr passed as a parameter lives in the coroutine's frame and keeps the service
    // alive until the refinement ends, even if the caller drops the stream.
    spawn(runRefine(shared_from_this(), oralTextId, continuation), "MockCopywritingService.refine");
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(stream);
}

QCoro::Task<void> MockCopywritingService::runRefine(std::shared_ptr<MockCopywritingService> self, quint64 oralTextId,
                                                    RefineContinuation continuation)
{
    // Runs to its end whoever listens: frames of a stream that has ended are
    // dropped, and the round is still counted.
    if (self->m_refineCredit && self->m_refinesPaid >= *self->m_refineCredit) {
        // A refused round leaves before the tried counter moves, so it does not shift which later
        // refinements lose their answer.
        const auto turn = co_await self->m_queue.enter();
        continuation.yield(RefineFrame::needRecharge(QStringLiteral("余额不足")));
        continuation.finish();
        co_return;
    }
    // Under the lost answers: the 1st, 7th … not carried out, the 4th, 10th …
    // carried out, each ending as a dropped connection does.
    const qint64 tried = self->m_refinesTried++;
    const bool lost = self->m_lostAnswers && tried % 3 == 0;
    const std::exception_ptr dropped = std::make_exception_ptr(
        APIError::network(QStringLiteral("Connection closed"), QNetworkReply::RemoteHostClosedError));
    // tried counts the refinements before this one: 0 and 6 give an even quotient and end here, 3
    // and 9 an odd one and go on.
    if (lost && (tried / 3) % 2 == 0) {
        const auto turn = co_await self->m_queue.enter();
        continuation.finish(dropped);
        co_return;
    }
    // Nothing suspends between the credit check and this increment, so two overlapping refinements
    // cannot both spend the last paid round.
    ++self->m_refinesPaid;
    QString joined;
    for (const QString &piece : MockCopywritingSamples::refinePieces()) {
        {
            // The inner scope ends the turn before the sleep; held any longer, it would block the
            // other queued calls for the whole step.
            const auto turn = co_await self->m_queue.enter();
            continuation.yield(RefineFrame::text(piece));
        }
        joined += piece;
        // The empty token keeps a cancel from cutting the sleep short. The last piece is followed
        // by a sleep as well, so the end comes at least 300 ms after the start.
        co_await sleepFor(refineStepMs, CancelToken(), self->m_options.clock);
    }
    const auto turn = co_await self->m_queue.enter();
    // Counted per copy from the service's own record, not from the round the caller passed to
    // refine; the first completed refinement gives 1.
    const qint64 round = self->m_refineRounds.value(oralTextId, 0) + 1;
    self->m_refineRounds.insert(oralTextId, round);
    // Placed after the count, so this loss takes away only the done frame: the pieces were sent,
    // and the round stays paid and counted.
    if (lost) {
        continuation.finish(dropped);
        co_return;
    }
    continuation.yield(RefineFrame::done(oralTextId + 100000, QStringLiteral("修改版·文案"), joined, round));
    continuation.finish();
}
