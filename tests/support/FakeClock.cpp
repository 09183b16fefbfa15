/*
 * Simulates time with two values, a date and an elapsed count, which advance() moves together
 * while setNow() changes the date alone. Pending callbacks are kept sorted by deadline and id, and
 * a second map from id to deadline lets cancel() rebuild that key. runDue() and advanceUntil()
 * both work through advance(), so callbacks and queued events follow one path.
 */
#include "FakeClock.h"

#include <QCoreApplication>

namespace {
// Each turn runs the events posted before it; a chain of queued resumptions
// (a resumed coroutine posting the next step) needs several.
constexpr int kEventTurns = 10;
} // namespace

FakeClock::FakeClock()
    : m_now(QDate(2024, 1, 1), QTime(12, 0))
{
}

FakeClock::~FakeClock() = default;

QDateTime FakeClock::now() const
{
    return m_now;
}

qint64 FakeClock::elapsedMs() const
{
    return m_elapsed;
}

Clock::TimerId FakeClock::schedule(qint64 delayMs, std::function<void()> fn)
{
    const TimerId id = ++m_nextId;
    const qint64 deadline = m_elapsed + std::max<qint64>(delayMs, 0);
    m_pending.emplace(std::make_pair(deadline, id), std::move(fn));
    m_deadlines.emplace(id, deadline);
    return id;
}

void FakeClock::cancel(TimerId id)
{
    const auto it = m_deadlines.find(id);
    // An id that has already run or was cancelled is no longer here, so cancelling it again does
    // nothing.
    if (it == m_deadlines.end())
        return;
    m_pending.erase(std::make_pair(it->second, id));
    m_deadlines.erase(it);
}

void FakeClock::setNow(const QDateTime &now)
{
    m_now = now;
}

void FakeClock::advance(qint64 ms)
{
    const qint64 target = m_elapsed + std::max<qint64>(ms, 0);
    processQueuedEvents();
    while (!m_pending.empty() && m_pending.begin()->first.first <= target) {
        auto node = m_pending.extract(m_pending.begin());
        const auto [deadline, id] = node.key();
        m_deadlines.erase(id);
        // Skipped for a callback due at the current time, such as one scheduled with delay 0.
        if (deadline > m_elapsed) {
            m_now = m_now.addMSecs(deadline - m_elapsed);
            m_elapsed = deadline;
        }
        // The callback may schedule or cancel others: it runs detached.
        std::function<void()> fn = std::move(node.mapped());
        fn();
        processQueuedEvents();
    }
    // Covers the rest of the span: from 100, advance(50) with a deadline at 120 adds 20 before the
    // callback and 30 here.
    m_now = m_now.addMSecs(target - m_elapsed);
    m_elapsed = target;
}

void FakeClock::runDue()
{
    advance(0);
}

bool FakeClock::advanceUntil(const std::function<bool()> &predicate, qint64 stepMs, qint64 maxMs)
{
    stepMs = std::max<qint64>(stepMs, 1);
    qint64 passed = 0;
    while (!predicate()) {
        if (passed >= maxMs)
            return false;
        // The last step is shortened to end at maxMs: steps of 40 up to 100 go 40, 40, 20.
        const qint64 step = std::min(stepMs, maxMs - passed);
        advance(step);
        passed += step;
    }
    return true;
}

int FakeClock::pendingCount() const
{
    return int(m_pending.size());
}

qint64 FakeClock::nextDeadlineMs() const
{
    return m_pending.empty() ? -1 : m_pending.begin()->first.first;
}

void FakeClock::processQueuedEvents()
{
    if (!QCoreApplication::instance())
        return;
    for (int i = 0; i < kEventTurns; ++i)
        QCoreApplication::processEvents();
}
