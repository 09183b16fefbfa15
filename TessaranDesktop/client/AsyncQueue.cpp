#include "client/AsyncQueue.h"

#include "client/APIError.h"
#include "client/LaunchArgs.h"

AsyncQueue::AsyncQueue(qint64 delayMs, Clock *clock)
    : m_delayMs(delayMs < 0 ? mockDelayMs() : delayMs)
    , m_clock(Clock::required(clock, "AsyncQueue"))
{
}

AsyncQueue::AsyncQueue() = default;

QCoro::Task<void> AsyncQueue::delay(CancelToken cancel)
{
    const qint64 delayMs = m_delayMs;
    if (cancel.isCancelled())
        throw APIError::cancelled();
    if (delayMs <= 0)
        co_return;
    const bool slept = co_await sleepFor(delayMs, cancel, m_clock);
    if (!slept)
        throw APIError::cancelled();
}

QCoro::Task<Limiter::Permit> AsyncQueue::enter(CancelToken cancel)
{
    // The queue may go with its service while this call waits: the queue is
    // touched only before the first suspension; after it, only the permit
    // and the limiter state it shares.
    Limiter::Permit permit = co_await m_limiter.acquire(cancel);
    co_await yieldToEventLoop();
    if (cancel.isCancelled())
        throw APIError::cancelled();
    co_return permit;
}
